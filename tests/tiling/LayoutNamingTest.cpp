/*
 * Checks how tile files are named for the three viewer layouts: padded indexes, the stem taken
 * from a source name, and the folder a tile goes into. The Zoomify and Deep Zoom namers also
 * create that folder on disk, so those tests run in a scratch folder and look at it after each
 * call. Zoomify names depend on a level table, which has to be filled before a group can be worked
 * out.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "files/Folders.h"
#include "geometry/Geometry.h"
#include "source/VelmarUtils.h"
#include "tests/support/SourceFixtures.h"
#include "viewers/DeepZoomLayout.h"
#include "viewers/Layout.h"
#include "viewers/PanoJSLayout.h"
#include "viewers/ZoomifyLayout.h"

namespace pyratile {
namespace {

const std::string kSep(1, kPathSeparator);

TEST(LayoutNamingTest, PadsIndexesToFiveDigits) {
  EXPECT_EQ(PadIndex5(0), "00000");
  EXPECT_EQ(PadIndex5(7), "00007");
  EXPECT_EQ(PadIndex5(12), "00012");
  EXPECT_EQ(PadIndex5(99999), "99999");
}

TEST(LayoutNamingTest, StemDropsTheExtensionWhateverItsLength) {
  // Only the last dot counts, so "a.b.psb" keeps "a.b". A stem left empty, "." or ".." becomes
  // "image", since the dots alone would mean the current or parent folder; "..." is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"pano.kro", "pano"},
      {"pano.tiff", "pano"},
      {"c.jpeg", "c"},
      {"a.tif", "a"},
      {"x.kr", "x"},
      {"abc", "abc"},
      {"a.b.psb", "a.b"},
      {"dir/pano.png", "pano"},
      {"caf\xE9.jpg", "caf\xE9"},
      {"....png", "..."},
      // Nothing left to name a folder by.
      {".png", "image"},
      {"..png", "image"},
      {"...png", "image"},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(SourceStem(name), stem) << name;
}

TEST(LayoutNamingTest, NamesPanoJSTiles) {
  // The prefix runs straight into the level, followed by column and row; no extension is added.
  const std::string base = "out" + kSep + "img" + kSep + "pano_";
  EXPECT_EQ(PanoJSTileName(base, 0, 12, 7), base + "00000_00012_00007");
  EXPECT_EQ(PanoJSTileName(base, 6, 0, 0), base + "00006_00000_00000");
}

TEST(LayoutNamingTest, NumbersZoomifyGroupsAcrossThePyramid) {
  LevelTable table;
  // Levels 0 to 6 hold 1, 2, 6, 15, 50, 200 and 800 tiles, so level 5 starts at index 74 and level
  // 6 at 274.
  FillLevelTable(table, 6, 10000, 5000, 256);
  struct Case {
    uint16_t Level;
    uint32_t Column, Row, Group;
  };
  const Case cases[] = {
      {6, 12, 7, 2},                 // index 274 + 7 x 40 + 12 = 566
      {6, 39, 19, 4},                // the last tile, index 1073
      {0, 0, 0, 0},   {5, 1, 9, 0},  // index 74 + 9 x 20 + 1 = 255
      {5, 2, 9, 1},                  // index 256
  };
  for (const Case& c : cases) {
    // The group is the tile's index divided by 256, rounded down: 566 gives 2. Columns and rows
    // count from 1 here but from 0 in tile names, hence the + 1.
    EXPECT_EQ(TileGroupNumber(table, c.Level, c.Column + 1, c.Row + 1), c.Group)
        << c.Level << "-" << c.Column << "-" << c.Row;
  }
}

TEST(LayoutNamingTest, ZoomifyAndDeepZoomNamesCreateTheirFolders) {
  testing::ScratchFolder scratch;
  LevelTable table;
  FillLevelTable(table, 6, 10000, 5000, 256);
  const std::string root = scratch.Path() + kSep;

  EXPECT_EQ(ZoomifyTileName(root, 6, 12, 7, table), root + "TileGroup2" + kSep + "6-12-7");
  EXPECT_EQ(ZoomifyTileName(root, 6, 39, 19, table), root + "TileGroup4" + kSep + "6-39-19");
  EXPECT_EQ(ZoomifyTileName(root, 0, 0, 0, table), root + "TileGroup0" + kSep + "0-0-0");
  EXPECT_TRUE(std::filesystem::is_directory(root + "TileGroup2"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "TileGroup4"));
  // Folders come only from names asked for; no tile of group 3 was named.
  EXPECT_FALSE(std::filesystem::exists(root + "TileGroup3"));

  EXPECT_EQ(DeepZoomTileName(root, 14, 12, 7), root + "14" + kSep + "12_7");
  EXPECT_EQ(DeepZoomTileName(root, 0, 0, 0), root + "0" + kSep + "0_0");
  EXPECT_TRUE(std::filesystem::is_directory(root + "14"));
  EXPECT_TRUE(std::filesystem::is_directory(root + "0"));
}

TEST(LayoutNamingTest, ARunsKnownFoldersAreEachEnsuredOnce) {
  namespace fs = std::filesystem;
  testing::ScratchFolder scratch;
  LevelTable table;
  FillLevelTable(table, 6, 10000, 5000, 256);
  const std::string root = scratch.Path() + kSep;
  KnownFolders known;

  EXPECT_EQ(ZoomifyTileName(root, 6, 12, 7, table, &known), ZoomifyTileName(root, 6, 12, 7, table));
  EXPECT_EQ(DeepZoomTileName(root, 14, 12, 7, &known), DeepZoomTileName(root, 14, 12, 7));
  EXPECT_TRUE(fs::is_directory(root + "TileGroup2"));
  EXPECT_TRUE(fs::is_directory(root + "14"));

  // Once ensured, a folder is not looked for again by the same run; without known folders it is.
  fs::remove(root + "TileGroup2");
  // Removing works because the folders are empty: naming a tile writes no file.
  fs::remove(root + "14");
  // Row 8 has index 274 + 8 x 40 + 12 = 606, still group 2, so this asks for the removed folder
  // again.
  ZoomifyTileName(root, 6, 12, 8, table, &known);
  DeepZoomTileName(root, 14, 0, 0, &known);
  EXPECT_FALSE(fs::exists(root + "TileGroup2"));
  EXPECT_FALSE(fs::exists(root + "14"));
  DeepZoomTileName(root, 14, 0, 0);
  EXPECT_TRUE(fs::is_directory(root + "14"));
  // A folder named for the first time is made.
  DeepZoomTileName(root, 13, 0, 0, &known);
  EXPECT_TRUE(fs::is_directory(root + "13"));
}

}  // namespace
}  // namespace pyratile
