/*
 * Gathers a level's stored rows into a band of tile lines plus overlap, then locates the band's
 * tiles in place. Add, or NextRow followed by Take, fills the band until it returns true; only
 * then are Tile's pixels complete. Advance moves on, carrying the shared lines over, so each row
 * comes in only once. nextRow_ counts rows over the whole level, not within the band.
 */
#include "tiling/LevelBand.h"

#include <algorithm>
#include <cstring>

namespace pyratile {

// Subtracts at most first itself, so the unsigned start cannot wrap below 0. Index 1, step 256,
// overlap 1 and length 300 give [255, 300).
Span TileSpan(uint32_t index, uint32_t step, uint16_t overlap, uint32_t length) {
  const uint64_t first = uint64_t{index} * step;
  const uint64_t end = std::min<uint64_t>(first + step, length);
  return {static_cast<uint32_t>(first - std::min<uint64_t>(first, overlap)),
          static_cast<uint32_t>(std::min<uint64_t>(end + overlap, length))};
}

std::size_t BandBufferBytes(const LevelShape& shape) {
  // A transposed stored row is an upright column, so a band of them is one tile column.
  const uint32_t lines = shape.Turn.Transposed ? shape.Grid.TileWidth : shape.Grid.TileHeight;
  return std::min<std::size_t>(lines + 2u * shape.Overlap, shape.StoredHeight) * shape.StoredWidth * 3;
}

LevelBand::LevelBand(const LevelShape& shape, bool doubleBuffered)
    : shape_(shape),
      order_(shape.Turn, shape.StoredHeight, shape.Turn.Transposed ? shape.Grid.TileWidth : shape.Grid.TileHeight),
      rowBytes_(std::size_t{shape.StoredWidth} * 3) {
  buffers_[0] = LargeBuffer(BandBufferBytes(shape));
  if (doubleBuffered) buffers_[1] = LargeBuffer(BandBufferBytes(shape));
  Hold(0);
}

void LevelBand::Hold(uint32_t band) {
  const SourceBand lines = order_.Band(band);
  held_ = {lines.Index, lines.First - std::min<uint32_t>(lines.First, shape_.Overlap),
           static_cast<uint32_t>(std::min<uint64_t>(uint64_t{lines.End} + shape_.Overlap, shape_.StoredHeight))};
}

bool LevelBand::Add(const uint8_t* row) {
  std::memcpy(NextRow(), row, rowBytes_);
  return Take();
}

uint32_t LevelBand::TileCount() const { return shape_.Turn.Transposed ? shape_.Grid.Rows : shape_.Grid.Columns; }

LevelTile LevelBand::Tile(uint32_t i) const {
  const TileGrid& grid = shape_.Grid;
  const uint32_t column = shape_.Turn.Transposed ? held_.Index : i;
  const uint32_t row = shape_.Turn.Transposed ? i : held_.Index;
  const uint32_t width = grid.TileWidth * (grid.Columns - 1) + grid.ColumnWidth(grid.Columns);
  const uint32_t height = grid.TileHeight * (grid.Rows - 1) + grid.RowHeight(grid.Rows);
  const Span x = TileSpan(column, grid.TileWidth, shape_.Overlap, width);
  const Span y = TileSpan(row, grid.TileHeight, shape_.Overlap, height);
  return {column, row,
          LocateTile(shape_.Turn, shape_.StoredWidth, shape_.StoredHeight, held_, buffers_[filling_].data(),
                     static_cast<std::ptrdiff_t>(rowBytes_), x.First, y.First, x.End - x.First, y.End - y.First)};
}

bool LevelBand::Advance() {
  const SourceBand done = held_;
  if (++band_ == order_.Count()) return false;
  Hold(band_);
  // The lines both bands hold: the overlap below the band done, above the next one.
  const uint32_t shared = done.End - held_.First;
  const int next = NextBuffer();
  // One buffer moves the lines up within itself.
  std::memmove(buffers_[next].data(), buffers_[filling_].data() + std::size_t{held_.First - done.First} * rowBytes_,
               shared * rowBytes_);
  // Switched only after the copy, which still reads from the old buffer.
  filling_ = next;
  // With 256-line bands, overlap 1 and 257 rows, [0, 257) is followed by [255, 257): both lines
  // are carried over, nextRow_ is already 257, and no later Take would report the band complete.
  return nextRow_ == held_.End;
}

}  // namespace pyratile
