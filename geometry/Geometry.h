#pragma once
// Tile grid of the full-resolution level and the arithmetic of the levels below it.

#include <cstdint>
#include <vector>

namespace pyratile {

struct TileGrid {
  uint16_t TileWidth = 0;
  uint16_t TileHeight = 0;
  uint32_t Columns = 0;
  uint32_t Rows = 0;
  uint32_t EdgeWidth = 0;
  uint32_t EdgeHeight = 0;

  // Width of the tiles in 1-based column c, height of those in 1-based band b.
  uint32_t ColumnWidth(uint32_t c) const;
  uint32_t RowHeight(uint32_t b) const;
};

// The grid of a width x height image cut with the requested tile size (never wider or higher
// than the image). A zero width, height or tile size gives an empty grid.
TileGrid MakeTileGrid(uint32_t width, uint32_t height, uint16_t requestedTile);

// Halvings of the longer side (remainders dropped) until it is at most tile pixels.
int32_t CountLevels(int32_t width, uint32_t height, uint32_t tile);

// Halvings rounding up until both sides are at most tile pixels: the levels of the Zoomify format and
// of IIIF, the last of which is one tile. Level k spans tile * 2^k pixels of the full resolution per tile.
uint16_t CountTiers(uint32_t width, uint32_t height, uint32_t tile);

// The smallest n with 2^n >= max(width, height): the Deep Zoom level that holds the full resolution.
int32_t DeepZoomMaxLevel(uint32_t width, uint32_t height);

// How a level's width and height follow from the level above: remainders dropped, or rounded up.
enum class Halving { Down, Up };

// A side of the level above, halved: rounded up, the last pixel of an odd side kept; or rounded down,
// never below 1. Every level, tile grid and block of the pyramid halves its sides through this.
uint32_t HalvedSide(uint32_t side, Halving halving);

struct TLevelInfo {
  int32_t TileCount = 0;
  uint32_t ColCount = 0;
  uint32_t RowCount = 0;
};

// Levels indexed from the smallest (0) to the full resolution. The table has room for levels 0 to
// 19 and grows when a deeper pyramid needs more; it is never cleared, so entries above the level
// count of the last fill keep what an earlier fill left there.
class LevelTable {
 public:
  LevelTable() : entries_(20) {}
  const TLevelInfo& operator[](std::size_t level) const { return entries_[level]; }
  std::size_t size() const { return entries_.size(); }

  friend void FillLevelTable(LevelTable& table, uint16_t levels, uint32_t width, uint32_t height, uint32_t tile,
                             Halving halving);

 private:
  std::vector<TLevelInfo> entries_;
};

// Writes entries levels down to 0: entry levels is width x height, each lower one halved again.
void FillLevelTable(LevelTable& table, uint16_t levels, uint32_t width, uint32_t height, uint32_t tile,
                    Halving halving = Halving::Down);

// Tiles a scaler really writes: the full-resolution grid plus levels grids, each the one above
// halved with remainders rounded up.
int64_t PyramidTileCount(uint32_t columns, uint32_t rows, uint16_t levels);

}  // namespace pyratile
