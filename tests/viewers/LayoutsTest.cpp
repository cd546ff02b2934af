#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "viewers/Layouts.h"
#include "viewers/ViewerPack.h"

namespace pyratile {
namespace {

const char* const kLayoutNames[] = {"panojs", "zoomify", "deepzoom", "iiif", "xyz"};

TEST(LayoutsTest, EveryLayoutIsFoundByItsNameAndItsPackHoldsItsPage) {
  for (const char* name : kLayoutNames) {
    const LayoutKind& layout = FindLayout(name);
    EXPECT_STREQ(layout.Name, name);
    // The page name is kept both in the layout and with the pack; the two must agree.
    EXPECT_EQ(ViewerPackPage(layout.Pack), layout.Page) << name;
  }
  // An unknown name throws and does not fall back to some default layout.
  EXPECT_THROW(FindLayout("none"), std::invalid_argument);
  EXPECT_THROW(FindLayout(""), std::invalid_argument);
}

// A 513 x 300 picture cut at 256 in /out/ from "pano.tif": each layout's levels, tile names and
// preview, as its viewers expect them.
TEST(LayoutsTest, NameThePictureAsTheirViewersExpect) {
  struct Case {
    const char* Name;
    bool TakesTileSize;
    uint16_t Levels;
    const char* Prefix;
    const char* Tile;     // step 0, column 1, row 0
    const char* Smaller;  // step 1, column 0, row 0
    const char* Preview;
  };
  const Case cases[] = {
      {"panojs", true, 1, "/out/img/pano_00000_", "/out/img/pano_00000_00001_00000", "/out/img/pano_00001_00000_00000",
       "/out/img/pano_00001_00000_00000"},
      // Tiers 513 x 300, 257 x 150 and 129 x 75: 1 + 2 tiles lie below the full resolution's first.
      {"zoomify", false, 2, "/out/img/", "/out/img/TileGroup0/2-1-0", "/out/img/TileGroup0/1-0-0",
       "/out/img/TileGroup0/0-0-0"},
      // Down to 1 x 1 pixels, while the preview is the first level that fits a tile.
      {"deepzoom", false, 10, "/out/ClientBin/GeneratedImages/dzc_output_images/img_files/",
       "/out/ClientBin/GeneratedImages/dzc_output_images/img_files/10/1_0",
       "/out/ClientBin/GeneratedImages/dzc_output_images/img_files/9/0_0",
       "/out/ClientBin/GeneratedImages/dzc_output_images/img_files/9/0_0"},
      {"iiif", true, 2, "/out/pano/", "/out/pano/256,0,256,256/256,256/0/default",
       "/out/pano/0,0,512,300/256,150/0/default", "/out/pano/full/129,75/0/default"},
      // Zoom 2 the full resolution, zoom 0 the first that one tile holds; the row's folder before the column.
      {"xyz", false, 2, "/out/tiles/", "/out/tiles/2/0/1", "/out/tiles/1/0/0", "/out/tiles/0/0/0"},
  };
  for (const Case& expected : cases) {
    SCOPED_TRACE(expected.Name);
    const LayoutKind& kind = FindLayout(expected.Name);
    LevelTable table;
    const std::unique_ptr<OutputLayout> layout = kind.Make({.Width = 513,
                                                            .Height = 300,
                                                            .RequestedTile = 256,
                                                            .Grid = MakeTileGrid(513, 300, 256),
                                                            .OutputDir = "/out/",
                                                            .SourceFileName = "pano.tif",
                                                            .Pack = kind.Pack,
                                                            .Table = &table});
    layout->FillLevelTable();
    EXPECT_EQ(kind.TakesTileSize, expected.TakesTileSize);
    EXPECT_EQ(layout->Levels(), expected.Levels);
    EXPECT_EQ(layout->TilePrefix(), expected.Prefix);
    EXPECT_EQ(layout->TilePath(0, 1, 0), expected.Tile);
    EXPECT_EQ(layout->TilePath(1, 0, 0), expected.Smaller);
    EXPECT_EQ(layout->PreviewTile(), expected.Preview);
    EXPECT_TRUE(layout->GridProblem().empty());
  }
}

TEST(LayoutsTest, PanoJSRefusesAGridItsNamesCannotNumber) {
  const LayoutKind& kind = FindLayout("panojs");
  for (const uint32_t width : {12'800'000u, 12'800'001u}) {
    const std::unique_ptr<OutputLayout> layout = kind.Make({.Width = width,
                                                            .Height = 1,
                                                            .RequestedTile = 128,
                                                            .Grid = MakeTileGrid(width, 1, 128),
                                                            .OutputDir = "/out/",
                                                            .SourceFileName = "pano.tif",
                                                            .Pack = kind.Pack});
    // 100000 columns are numbered 0 to 99999; one more is not.
    EXPECT_EQ(layout->GridProblem().empty(), width == 12'800'000u) << layout->GridProblem();
  }
}

}  // namespace
}  // namespace pyratile
