/*
 * Maps upright picture tiles onto stored rows without rotating any buffer. BandOrder says which
 * rows to read next, LocateTile turns a tile within them into a start pointer and two signed
 * steps, and CopyTile follows those steps to write packed rows.
 */
#include "tiling/OrientedBand.h"

#include <algorithm>
#include <cstring>

namespace pyratile {

// Rounds up, so 1000 rows in bands of 256 make 4; lines must not be 0.
BandOrder::BandOrder(Orientation orientation, uint32_t height, uint32_t lines)
    : reversed_(orientation.RowsReversed), height_(height), lines_(lines), count_((height + lines - 1) / lines) {}

SourceBand BandOrder::Band(uint32_t n) const {
  const uint32_t index = reversed_ ? count_ - 1 - n : n;
  const uint32_t start = index * lines_;
  // The last band is cut at the height, and the 64-bit sum cannot wrap.
  const uint32_t end = std::min<uint64_t>(uint64_t{start} + lines_, height_);
  if (!reversed_) return {index, start, end};
  return {index, height_ - end, height_ - start};
}

TileSource LocateTile(Orientation orientation, uint32_t sourceWidth, uint32_t sourceHeight, const SourceBand& band,
                      const uint8_t* rows, std::ptrdiff_t stride, uint32_t left, uint32_t top, uint32_t width,
                      uint32_t height) {
  // The picture's x runs along the stored rows, and its y across them, or the other way round.
  const uint32_t along = orientation.Transposed ? top : left;
  const uint32_t across = orientation.Transposed ? left : top;
  const uint32_t x = orientation.ColumnsReversed ? sourceWidth - 1 - along : along;
  const uint32_t y = orientation.RowsReversed ? sourceHeight - 1 - across : across;
  const std::ptrdiff_t alongStep = orientation.ColumnsReversed ? -3 : 3;
  const std::ptrdiff_t acrossStep = orientation.RowsReversed ? -stride : stride;
  TileSource tile;
  // y is at least band.First because the tile lies in the band, so the unsigned difference does
  // not wrap.
  tile.First = rows + std::ptrdiff_t{y - band.First} * stride + std::ptrdiff_t{x} * 3;
  tile.StepX = orientation.Transposed ? acrossStep : alongStep;
  tile.StepY = orientation.Transposed ? alongStep : acrossStep;
  tile.Width = width;
  tile.Height = height;
  return tile;
}

void CopyTile(const TileSource& tile, uint8_t* out) {
  const std::size_t rowBytes = std::size_t{tile.Width} * 3;
  for (uint32_t y = 0; y < tile.Height; ++y, out += rowBytes) {
    const uint8_t* from = tile.First + std::ptrdiff_t{y} * tile.StepY;
    // Adjacent pixels in reading order allow whole rows to be copied at once; mirrored or
    // transposed tiles go pixel by pixel.
    if (tile.StepX == 3) {
      std::memcpy(out, from, rowBytes);
      continue;
    }
    for (uint8_t* to = out; to < out + rowBytes; to += 3, from += tile.StepX) std::memcpy(to, from, 3);
  }
}

}  // namespace pyratile
