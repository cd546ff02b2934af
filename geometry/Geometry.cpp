/*
 * Works out tile counts and sizes for image pyramids from integers alone. MakeTileGrid cuts one
 * image into tiles, the counting functions find how many halvings a size needs, and FillLevelTable
 * and PyramidTileCount walk the levels from the largest down. Rounding differs between them, so
 * their results are not interchangeable.
 */
#include "geometry/Geometry.h"

#include <algorithm>

namespace pyratile {

namespace {
// A zero divisor (an empty image or no tile size) gives no tiles rather than a fault.
uint32_t CeilDiv(uint32_t value, uint32_t divisor) {
  // Adding one for a remainder, instead of divisor - 1 beforehand, cannot overflow near 2^32.
  return divisor == 0 ? 0 : value / divisor + (value % divisor != 0 ? 1 : 0);
}
}  // namespace

// Columns count from 1; an EdgeWidth of 0 means the last one is full.
uint32_t TileGrid::ColumnWidth(uint32_t c) const { return (c == Columns && EdgeWidth > 0) ? EdgeWidth : TileWidth; }

uint32_t TileGrid::RowHeight(uint32_t b) const { return (b == Rows && EdgeHeight > 0) ? EdgeHeight : TileHeight; }

uint32_t HalvedSide(uint32_t side, Halving halving) {
  // A side of 5 becomes 3 with Up and 2 otherwise; 1 stays 1.
  return halving == Halving::Up ? side - side / 2 : std::max<uint32_t>(side / 2, 1);
}

TileGrid MakeTileGrid(uint32_t width, uint32_t height, uint16_t requestedTile) {
  TileGrid grid;
  grid.TileWidth = static_cast<uint16_t>(std::min<uint32_t>(requestedTile, width));
  grid.TileHeight = static_cast<uint16_t>(std::min<uint32_t>(requestedTile, height));
  if (grid.TileWidth == 0 || grid.TileHeight == 0) return grid;
  grid.EdgeWidth = width % grid.TileWidth;
  grid.EdgeHeight = height % grid.TileHeight;
  grid.Columns = CeilDiv(width, grid.TileWidth);
  grid.Rows = CeilDiv(height, grid.TileHeight);
  return grid;
}

int32_t CountLevels(int32_t width, uint32_t height, uint32_t tile) {
  uint32_t longer = std::max(static_cast<uint32_t>(width), height);
  int32_t count = 0;
  while (longer > tile) {
    longer /= 2;
    ++count;
  }
  return count;
}

// Can exceed CountLevels, which rounds down: 513 pixels with 256 tiles make 2 tiers but 1 level.
uint16_t CountTiers(uint32_t width, uint32_t height, uint32_t tile) {
  uint16_t tiers = 0;
  if (tile == 0) return tiers;
  // Compared in 64 bits: the span of a tile doubles past 2^32 before a 2^32-pixel side fits.
  while (std::max(width, height) > (uint64_t{tile} << tiers)) ++tiers;
  return tiers;
}

int32_t DeepZoomMaxLevel(uint32_t width, uint32_t height) {
  const uint64_t longer = std::max(width, height);
  int32_t level = 0;
  while ((uint64_t{1} << level) < longer) ++level;
  return level;
}

void FillLevelTable(LevelTable& table, uint16_t levels, uint32_t width, uint32_t height, uint32_t tile,
                    Halving halving) {
  // The table only grows, so entries above levels may remain from an earlier fill.
  if (table.entries_.size() < std::size_t{levels} + 1) table.entries_.resize(std::size_t{levels} + 1);
  for (int level = levels; level >= 0; --level) {
    const uint32_t cols = CeilDiv(width, tile);
    const uint32_t rows = CeilDiv(height, tile);
    table.entries_[level] = {static_cast<int32_t>(cols * rows), cols, rows};
    width = halving == Halving::Up ? HalvedSide(width, halving) : width / 2;
    height = halving == Halving::Up ? HalvedSide(height, halving) : height / 2;
  }
}

int64_t PyramidTileCount(uint32_t columns, uint32_t rows, uint16_t levels) {
  int64_t total = int64_t{columns} * rows;
  for (uint16_t level = 0; level < levels; ++level) {
    // Halves tile counts, not pixels: 4 x 3 with two levels gives 12 + 4 + 1 = 17.
    columns = HalvedSide(columns, Halving::Up);
    rows = HalvedSide(rows, Halving::Up);
    total += int64_t{columns} * rows;
  }
  return total;
}

}  // namespace pyratile
