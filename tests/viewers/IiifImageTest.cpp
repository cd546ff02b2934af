#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "viewers/IiifImage.h"
#include "viewers/IiifPage.h"
#include "viewers/TextFile.h"

namespace pyratile {
namespace {

using testing::TempFolder;

TEST(IiifImage, LevelsHalveRoundingUpUntilTheWholeImageFitsOneTile) {
  struct Case {
    uint32_t Width, Height, Tile;
    uint16_t Levels;
  };
  // 513 halves to 257, one more than a tile: the level count goes on where a rounded-down halving stops.
  for (const Case& c : {Case{513, 300, 256, 2}, Case{512, 300, 256, 1}, Case{200, 600, 256, 2}, Case{256, 256, 256, 0},
                        Case{200, 100, 256, 0}, Case{2049, 2055, 256, 4}, Case{100000000, 1, 1024, 17}}) {
    EXPECT_EQ(IiifLevelCount(c.Width, c.Height, c.Tile), c.Levels) << c.Width << " x " << c.Height << " / " << c.Tile;
  }
  EXPECT_EQ(IiifScaledLength(2049, 4), 129u);
  EXPECT_EQ(IiifScaledLength(1, 3), 1u);
  const IiifImage image{2049, 2055, 256, IiifVersion::V3};
  EXPECT_EQ(IiifColumns(image, 0), 9u);
  EXPECT_EQ(IiifRows(image, 3), 2u);
  EXPECT_EQ(IiifColumns(image, 4), 1u);
}

TEST(IiifImage, RegionAndSizeInTheFormEachVersionWrites) {
  struct Case {
    IiifImage Image;
    uint32_t Level, Column, Row;
    std::string Region, Size, Alias;
  };
  const IiifImage v3{513, 300, 256, IiifVersion::V3}, v2{513, 300, 256, IiifVersion::V2};
  const IiifImage narrow3{200, 600, 256, IiifVersion::V3}, narrow2{200, 600, 256, IiifVersion::V2};
  const IiifImage small3{200, 100, 256, IiifVersion::V3}, small2{200, 100, 256, IiifVersion::V2};
  const Case cases[] = {
      {v3, 0, 0, 0, "0,0,256,256", "256,256", ""},
      {v3, 0, 2, 1, "512,256,1,44", "1,44", ""},
      {v3, 1, 1, 0, "512,0,1,300", "1,150", ""},  // the one-pixel column keeps its pixel
      {v3, 2, 0, 0, "full", "129,75", ""},
      {v2, 0, 1, 1, "256,256,256,44", "256,", ""},
      {v2, 2, 0, 0, "full", "129,", ""},
      // Unscaled and as wide as the image: "full" in 2.1, and the explicit width that other clients ask for.
      {narrow3, 0, 0, 2, "0,512,200,88", "200,88", ""},
      {narrow2, 0, 0, 2, "0,512,200,88", "full", "200,"},
      {narrow2, 1, 0, 1, "0,512,200,88", "100,", ""},
      {small3, 0, 0, 0, "full", "max", "200,100"},
      {small2, 0, 0, 0, "full", "full", "200,"},
  };
  for (const Case& c : cases) {
    const IiifTileRequest request = IiifTileParameters(c.Image, c.Level, c.Column, c.Row);
    SCOPED_TRACE(c.Region + " " + c.Size);
    EXPECT_EQ(request.Region, c.Region);
    EXPECT_EQ(request.Size, c.Size);
    EXPECT_EQ(request.Alias, c.Alias);
  }
}

TEST(IiifImage, AThinCornerThatKeepsItsRequestFromLevelToLevelIsMarkedAsRepeating) {
  // 1025 x 1027 in 2.1: the corner region 1024,1024,1,3 at width 1 at levels 0, 1 and 2.
  const IiifImage v2{1025, 1027, 256, IiifVersion::V2}, v3{1025, 1027, 256, IiifVersion::V3};
  EXPECT_FALSE(IiifRepeatsLevelAbove(v2, 0, 4, 4));
  EXPECT_TRUE(IiifRepeatsLevelAbove(v2, 1, 2, 2));
  EXPECT_TRUE(IiifRepeatsLevelAbove(v2, 2, 1, 1));
  EXPECT_FALSE(IiifRepeatsLevelAbove(v2, 3, 0, 0));
  EXPECT_FALSE(IiifRepeatsLevelAbove(v2, 1, 2, 1));
  EXPECT_FALSE(IiifRepeatsLevelAbove(v3, 1, 2, 2));  // "1,3" and "1,2"
  EXPECT_TRUE(IiifRepeatsLevelAbove(IiifImage{1025, 1025, 256, IiifVersion::V3}, 1, 2, 2));  // "1,1" twice

  TempFolder temp;
  const std::string root = temp.Path();
  EXPECT_EQ(IiifTileName(root, v2, 0, 4, 4), root + "1024,1024,1,3/1,/0/default");
  EXPECT_EQ(IiifTileName(root, v2, 1, 2, 2), root + "1024,1024,1,3/1,/0/level1");
}

TEST(IiifImage, TileNamesAreRequestPathsWithTheirFolders) {
  TempFolder temp;
  const std::string root = temp.Path("pano/");
  std::filesystem::create_directories(root);
  const IiifImage small{200, 100, 256, IiifVersion::V3};
  EXPECT_EQ(IiifTileName(root, small, 0, 0, 0), root + "full/max/0/default");
  EXPECT_EQ(IiifAliasName(root, small, 0, 0, 0), root + "full/200,100/0/default");
  EXPECT_TRUE(std::filesystem::is_directory(root + "full/200,100/0"));
  EXPECT_EQ(IiifAliasName(root, IiifImage{513, 300, 256, IiifVersion::V3}, 0, 1, 0), "");
}

TEST(IiifImage, InfoJsonOfBothVersions) {
  const std::vector<std::string> v3 = IiifInfoLines({513, 300, 256, IiifVersion::V3}, "pano", 2);
  EXPECT_EQ(v3, (std::vector<std::string>{
                    "{",
                    "  \"@context\": \"http://iiif.io/api/image/3/context.json\",",
                    "  \"id\": \"pano\",",
                    "  \"type\": \"ImageService3\",",
                    "  \"protocol\": \"http://iiif.io/api/image\",",
                    "  \"profile\": \"level0\",",
                    "  \"width\": 513,",
                    "  \"height\": 300,",
                    "  \"sizes\": [{\"width\": 129, \"height\": 75}],",
                    "  \"tiles\": [{\"width\": 256, \"height\": 256, \"scaleFactors\": [1, 2, 4]}]",
                    "}",
                }));
  const std::vector<std::string> v2 =
      IiifInfoLines({200, 100, 512, IiifVersion::V2}, "https://example.org/iiif/\"a\\b\"", 0);
  EXPECT_EQ(v2[1], "  \"@context\": \"http://iiif.io/api/image/2/context.json\",");
  EXPECT_EQ(v2[2], "  \"@id\": \"https://example.org/iiif/\\\"a\\\\b\\\"\",");
  EXPECT_EQ(v2[4], "  \"profile\": [\"http://iiif.io/api/image/2/level0.json\"],");
  EXPECT_EQ(v2[7], "  \"sizes\": [{\"width\": 200, \"height\": 100}],");
  EXPECT_EQ(v2[8], "  \"tiles\": [{\"width\": 512, \"height\": 512, \"scaleFactors\": [1]}]");
  EXPECT_EQ(DefaultIiifId("my pano#1."), "my%20pano%231.");
}

TEST(IiifPage, PointsThePageAtTheImageFolderAndNamesThePicture) {
  EXPECT_EQ(FillIiifPage("<title>@3@@@</title>\n@2@@@\n<script>\n@1@@@\n</script>\n", "it's here", {.Name = "A & B"}),
            "<title>A &amp; B</title>\r\n  <h1>A &amp; B</h1>\r\n<script>\r\n"
            "showIIIF('viewer', 'it%27s%20here/info.json');\r\n</script>\r\n");
}

}  // namespace
}  // namespace pyratile
