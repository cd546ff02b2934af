#pragma once
// A band of stored source rows seen upright. The picture's lines (its rows, or its columns when the
// orientation transposes) are cut into bands of tile size; each band of lines is a run of consecutive
// stored rows, so one pass over the rows fills one tile row, or one tile column, after the other.

#include <cstddef>
#include <cstdint>

#include "source/Orientation.h"

namespace pyratile {

// The stored rows of one band: [First, End), read in this order as the pass goes on.
struct SourceBand {
  uint32_t Index = 0;  // 0-based: the tile row of the picture, or its tile column when transposed
  uint32_t First = 0;
  uint32_t End = 0;
};

// The bands of a stored image of `height` rows whose lines are cut every `lines` (the tile size across
// the stored rows), in the order the rows come: from the picture's last band to its first when the
// stored rows run backwards.
class BandOrder {
 public:
  BandOrder(Orientation orientation, uint32_t height, uint32_t lines);
  uint32_t Count() const { return count_; }
  // The n-th band read, 0-based.
  SourceBand Band(uint32_t n) const;

 private:
  bool reversed_;
  uint32_t height_;
  uint32_t lines_;
  uint32_t count_;
};

// One tile's pixels of 3 bytes within a band's rows, in the picture's order.
struct TileSource {
  const uint8_t* First = nullptr;  // the tile's top-left pixel
  std::ptrdiff_t StepX = 3;        // bytes to the pixel on its right
  std::ptrdiff_t StepY = 0;        // bytes to the pixel below
  uint32_t Width = 0;
  uint32_t Height = 0;
};

// The tile of the picture at left, top (its pixels) of width x height, within the band whose stored
// rows start at rows (stride bytes apart, up where negative) with row band.First; sourceWidth and sourceHeight are the
// stored image's. The tile lies wholly in the band.
TileSource LocateTile(Orientation orientation, uint32_t sourceWidth, uint32_t sourceHeight, const SourceBand& band,
                      const uint8_t* rows, std::ptrdiff_t stride, uint32_t left, uint32_t top, uint32_t width,
                      uint32_t height);

// Copies the tile into out as packed rows, Width x Height x 3 bytes.
void CopyTile(const TileSource& tile, uint8_t* out);

}  // namespace pyratile
