/*
 * Checks the tile and pyramid arithmetic against tables of worked numbers. Levels are numbered
 * from 0, the smallest, up to the full resolution. Two ways of halving appear side by side:
 * FillLevelTable without a Halving argument and CountLevels drop the remainder, while Halving::Up
 * and CountTiers round up. Many cases sit just beside a boundary where the two part ways or where
 * 32-bit arithmetic could wrap.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "geometry/Geometry.h"

namespace pyratile {
namespace {

// The initialisers are positional, so the order of the members matters. An edge size is the
// remainder of the side divided by the tile: 10000 = 39 x 256 + 16 gives 40 columns and an edge of
// 16. It is 0 when the side divides evenly, and also when the image is smaller than the tile,
// where the tile size shrinks to the image instead.
struct GridCase {
  uint32_t Width, Height;
  uint16_t Tile;
  uint16_t TileWidth, TileHeight;
  uint32_t Columns, Rows, EdgeWidth, EdgeHeight;
  uint32_t LastColumnWidth, LastRowHeight;
};

TEST(TileGridTest, CutsTheFullResolutionLevel) {
  const GridCase cases[] = {
      {10000, 5000, 256, 256, 256, 40, 20, 16, 136, 16, 136},
      {1000, 700, 256, 256, 256, 4, 3, 232, 188, 232, 188},
      {300, 200, 512, 300, 200, 1, 1, 0, 0, 300, 200},
      {300, 200, 256, 256, 200, 2, 1, 44, 0, 44, 200},
      {512, 512, 256, 256, 256, 2, 2, 0, 0, 256, 256},
      {200, 5000, 256, 200, 256, 1, 20, 0, 136, 200, 136},
      {10000, 100, 256, 256, 100, 40, 1, 16, 0, 16, 100},
      {256, 256, 256, 256, 256, 1, 1, 0, 0, 256, 256},
      {1, 1, 1024, 1, 1, 1, 1, 0, 0, 1, 1},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height << " / " << c.Tile);
    const TileGrid grid = MakeTileGrid(c.Width, c.Height, c.Tile);
    EXPECT_EQ(grid.TileWidth, c.TileWidth);
    EXPECT_EQ(grid.TileHeight, c.TileHeight);
    EXPECT_EQ(grid.Columns, c.Columns);
    EXPECT_EQ(grid.Rows, c.Rows);
    EXPECT_EQ(grid.EdgeWidth, c.EdgeWidth);
    EXPECT_EQ(grid.EdgeHeight, c.EdgeHeight);
    // Columns and rows count from 1, so the count itself names the last one, which is a full tile
    // wide when the edge is 0.
    EXPECT_EQ(grid.ColumnWidth(grid.Columns), c.LastColumnWidth);
    EXPECT_EQ(grid.RowHeight(grid.Rows), c.LastRowHeight);
    // With a single column, column 1 is also the last and was checked above.
    if (grid.Columns > 1) EXPECT_EQ(grid.ColumnWidth(1), c.TileWidth);
    if (grid.Rows > 1) EXPECT_EQ(grid.RowHeight(1), c.TileHeight);
  }
}

TEST(TileGridTest, ZeroSizesGiveAnEmptyGridAndEmptyLevels) {
  // The first element names the tuple type and the braces after it convert to that type. Each case
  // has a single zero among width, height and tile size.
  for (const auto& [width, height, tile] : {std::tuple{0u, 10u, 256}, {10u, 0u, 256}, {10u, 10u, 0}}) {
    const TileGrid grid = MakeTileGrid(width, height, static_cast<uint16_t>(tile));
    EXPECT_EQ(grid.Columns, 0u);
    EXPECT_EQ(grid.Rows, 0u);
  }
  LevelTable table;
  FillLevelTable(table, 2, 1000, 700, 0);
  for (int level = 0; level <= 2; ++level) EXPECT_EQ(table[level].TileCount, 0) << level;
}

// 10000 with tiles of 256 passes through 5000, 2500, 1250, 625 and 312 to 156, which is 6
// halvings. A side equal to the tile needs none.
TEST(LevelCountTest, HalvesTheLongerSideUntilItFitsOneTile) {
  struct Case {
    int32_t Width;
    uint32_t Height, Tile;
    int32_t Levels;
  };
  const Case cases[] = {
      {10000, 5000, 256, 6},
      {300, 200, 512, 0},
      {300, 200, 256, 1},
      {512, 512, 256, 1},
      {200, 5000, 200, 5},
      {10000, 100, 256, 6},
      {100000, 100, 128, 10},
      {256, 256, 256, 0},
      // (tile + 1) x 2^19 is the first longer side that needs 20 levels below full resolution.
      {67633151, 1, 128, 19},
      {67633152, 1, 128, 20},
      {1, 100000000, 128, 20},
      {100000000, 1, 1024, 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountLevels(c.Width, c.Height, c.Tile), c.Levels) << c.Width << " x " << c.Height << " / " << c.Tile;
  }
}

// 513 with tiles of 256 goes to 257 and then 129, so 2 tiers; dropping the remainder would reach
// 256 after one. The last case has the largest 32-bit side, where adding 1 before halving would
// wrap to 0. A tile size of 0 gives 0 tiers.
TEST(LevelCountTest, ZoomifyTiersHalveRoundingUpUntilOneTileHoldsTheImage) {
  struct Case {
    uint32_t Width, Height, Tile;
    uint16_t Tiers;
  };
  // Where the longer side lies between tile x 2^k and (tile + 1) x 2^k, halving with the remainder
  // dropped stops one level early, at a level two tiles wide.
  const Case cases[] = {{513, 300, 256, 2},   {512, 300, 256, 1}, {4097, 2049, 256, 5},
                        {4096, 2049, 256, 4}, {1, 1, 256, 0},     {10000, 123, 512, 5},
                        {1025, 1027, 512, 2}, {10, 10, 0, 0},     {4294967295u, 1, 1024, 22}};
  for (const Case& c : cases) {
    EXPECT_EQ(CountTiers(c.Width, c.Height, c.Tile), c.Tiers) << c.Width << " x " << c.Height << " / " << c.Tile;
  }
}

TEST(LevelTableTest, ZoomifyTiersRoundHalvesUpSoThatTheSmallestIsOneTile) {
  LevelTable table;
  FillLevelTable(table, 2, 513, 300, 256, Halving::Up);
  // The members are tiles, columns and rows. 513 x 300 gives 3 x 2 tiles, 257 x 150 gives 2 x 1,
  // and 129 x 75 fits in one.
  const TLevelInfo expected[] = {{1, 1, 1}, {2, 2, 1}, {6, 3, 2}};
  for (std::size_t level = 0; level < std::size(expected); ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(table[level].TileCount, expected[level].TileCount);
    EXPECT_EQ(table[level].ColCount, expected[level].ColCount);
    EXPECT_EQ(table[level].RowCount, expected[level].RowCount);
  }
  // A thin level keeps a row.
  LevelTable wide;
  FillLevelTable(wide, CountTiers(100000, 100, 128), 100000, 100, 128, Halving::Up);
  EXPECT_EQ(wide[0].TileCount, 1);
  // Level 3 lies seven halvings below the top: 100 goes 50, 25, 13, 7, 4, 2, 1 and, rounding up,
  // stays at 1 from there on.
  EXPECT_EQ(wide[3].RowCount, 1u);
}

// The level is the number of halvings, rounding up, that bring the longer side to 1 pixel,
// whatever the tile size. 1024 = 2^10 gives 10 and 1025 already needs 11.
TEST(LevelCountTest, DeepZoomNumbersTheFullResolutionLevel) {
  struct Case {
    uint32_t Width, Height;
    int32_t Level;
  };
  const Case cases[] = {{1024, 768, 10}, {1025, 768, 11},   {256, 256, 8},   {2, 1, 1},
                        {1, 1, 0},       {10000, 5000, 14}, {768, 1025, 11}, {100000000, 1, 27}};
  for (const Case& c : cases) {
    EXPECT_EQ(DeepZoomMaxLevel(c.Width, c.Height), c.Level) << c.Width << " x " << c.Height;
  }
}

TEST(LevelTableTest, FillsTheWorkedExample) {
  LevelTable table;
  FillLevelTable(table, 6, 10000, 5000, 256);
  // Level 3 is 1250 x 625 pixels, so 5 columns and 3 rows, 15 tiles. Level 2 drops a remainder:
  // 625 x 312 gives 3 x 2.
  const TLevelInfo expected[] = {{1, 1, 1},   {2, 2, 1},     {6, 3, 2},    {15, 5, 3},
                                 {50, 10, 5}, {200, 20, 10}, {800, 40, 20}};
  for (std::size_t level = 0; level < std::size(expected); ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(table[level].TileCount, expected[level].TileCount);
    EXPECT_EQ(table[level].ColCount, expected[level].ColCount);
    EXPECT_EQ(table[level].RowCount, expected[level].RowCount);
  }
}

TEST(LevelTableTest, UsesTheTileWidthInBothDirectionsAndLetsThinLevelsCountZeroRows) {
  LevelTable narrow;
  FillLevelTable(narrow, 5, 200, 5000, 200);
  // 5000 / 200 = 25 rows; a tile height of 256 would give 20. One level down, 2500 / 200 rounds up
  // to 13.
  EXPECT_EQ(narrow[5].TileCount, 25);
  EXPECT_EQ(narrow[5].ColCount, 1u);
  EXPECT_EQ(narrow[4].TileCount, 13);
  EXPECT_EQ(narrow[0].TileCount, 1);

  LevelTable wide;
  FillLevelTable(wide, 10, 100000, 100, 128);
  // Six halvings take the height from 100 through 50, 25, 12, 6 and 3 to 1. The next one drops it
  // to 0, so the levels below have columns but no rows and no tiles.
  EXPECT_EQ(wide[4].RowCount, 1u);
  for (int level = 3; level >= 0; --level) {
    EXPECT_EQ(wide[level].RowCount, 0u) << level;
    EXPECT_EQ(wide[level].TileCount, 0) << level;
  }
}

// A fill writes only the entries from 0 to its own top level. After the second fill, entries 2 to
// 6 still describe the first image, so code that reuses a table must not read above the level
// count of its last fill.
TEST(LevelTableTest, KeepsEntriesAboveASmallerFill) {
  LevelTable table;
  FillLevelTable(table, 6, 10000, 5000, 256);
  FillLevelTable(table, 1, 300, 200, 256);
  EXPECT_EQ(table[1].TileCount, 2);
  EXPECT_EQ(table[0].TileCount, 1);
  EXPECT_EQ(table[6].TileCount, 800);
  EXPECT_EQ(table[2].TileCount, 6);
}

TEST(LevelTableTest, GrowsForPyramidsDeeperThanTwentyLevels) {
  LevelTable table;
  // A new table has entries 0 to 19. A pyramid with 20 levels below full resolution needs 21.
  EXPECT_EQ(table.size(), 20u);
  const auto levels = static_cast<uint16_t>(CountLevels(100000000, 1, 128));
  FillLevelTable(table, levels, 100000000, 1, 128);
  ASSERT_EQ(table.size(), std::size_t{levels} + 1);
  EXPECT_EQ(table[levels].ColCount, 781250u);
  EXPECT_EQ(table[levels].TileCount, 781250);
  EXPECT_EQ(table[0].ColCount, 1u);
  // Only the full-resolution level is one pixel high; every halving below it has no rows.
  for (uint16_t level = 0; level < levels; ++level) EXPECT_EQ(table[level].TileCount, 0) << level;
}

// Rounding up leaves 0 at 0, while rounding down returns at least 1, even for 0. FillLevelTable
// without a Halving argument does let a thin side reach 0, as the tests above expect, so the two
// can't be swapped. The largest side shows that rounding up doesn't wrap.
TEST(HalvedSideTest, RoundsUpKeepingTheLastPixelOrDownNeverBelowOne) {
  struct Case {
    uint32_t Side, Up, Down;
  };
  const Case cases[] = {{0, 0, 1}, {1, 1, 1},        {2, 1, 1},
                        {3, 2, 1}, {1001, 501, 500}, {4294967295u, 2147483648u, 2147483647u}};
  for (const Case& c : cases) {
    EXPECT_EQ(HalvedSide(c.Side, Halving::Up), c.Up) << c.Side;
    EXPECT_EQ(HalvedSide(c.Side, Halving::Down), c.Down) << c.Side;
  }
}

// The inputs are tile counts, not pixels, and Levels is the number of halvings, so Levels + 1
// grids are summed. 40 x 20 gives 800 + 200 + 50 + 15 + 6 + 2 + 1 = 1074. Once a grid is down to 1
// x 1, each further level adds one tile.
TEST(PyramidTileCountTest, CountsEveryCeilHalvedGridDownToLevelZero) {
  struct Case {
    uint32_t Columns, Rows;
    uint16_t Levels;
    int64_t Tiles;
  };
  const Case cases[] = {
      {1, 1, 0, 1},
      {40, 20, 6, 1074},
      {40, 20, 14, 1074 + 8},  // Deep Zoom of 10000 x 5000: eight more single tiles down to 1 x 1
      {4, 3, 10, 12 + 4 + 1 + 8},
      {3, 1, 2, 3 + 2 + 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PyramidTileCount(c.Columns, c.Rows, c.Levels), c.Tiles) << c.Columns << " x " << c.Rows;
  }
}

}  // namespace
}  // namespace pyratile
