/*
 * Checks the names, sizes and JSON of a static IIIF image in versions 2.1 and 3.0, along with its
 * manifest, collection and viewer page. An IiifImage and its level count feed nearly all of it:
 * level 0 is full resolution and each further level halves it, rounding up. Tile requests turn
 * into folder paths below a root, so a name has to match the request a client sends, character for
 * character. The level chosen for the whole image also decides the bound in info.json and the
 * picture painted in the manifest.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "files/TextFile.h"
#include "source/VelmarUtils.h"
#include "viewers/IiifImage.h"
#include "viewers/IiifManifest.h"
#include "viewers/IiifPage.h"

namespace pyratile {
namespace {

using testing::TempFolder;

// The count is the index of the smallest level, so an image that fits one tile has 0. 2049 x 2055
// goes through heights 1028, 514, 257 and 129, which makes 4.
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
  // 2049 / 16 is a little over 128 and rounds up to 129; for the same reason a length of 1 never
  // shrinks to 0.
  EXPECT_EQ(IiifScaledLength(2049, 4), 129u);
  EXPECT_EQ(IiifScaledLength(1, 3), 1u);
  const IiifImage image{2049, 2055, 256, IiifVersion::V3};
  // Rounding up again decides the grid: 2049 / 256 needs a ninth column for one pixel, and at
  // level 3 the height of 2055 is 257, one pixel into a second row. At level 4 the width is 129, a
  // single column.
  EXPECT_EQ(IiifColumns(image, 0), 9u);
  EXPECT_EQ(IiifRows(image, 3), 2u);
  EXPECT_EQ(IiifColumns(image, 4), 1u);
}

// Region is in full-resolution pixels, Size in those of the level. An empty Alias means that the
// tile has one name only.
TEST(IiifImage, RegionAndSizeInTheFormEachVersionWrites) {
  struct Case {
    IiifImage Image;
    uint32_t Level, Column, Row;
    std::string Region, Size, Alias;
  };
  const IiifImage v3{513, 300, 256, IiifVersion::V3}, v2{513, 300, 256, IiifVersion::V2};
  const IiifImage narrow3{200, 600, 256, IiifVersion::V3}, narrow2{200, 600, 256, IiifVersion::V2};
  const IiifImage small3{200, 100, 256, IiifVersion::V3}, small2{200, 100, 256, IiifVersion::V2};
  // A tile at level n covers 256 * 2^n source pixels a side. At level 1 of 513 x 300, column 1
  // starts at 512 and has one source pixel left: region 512,0,1,300, size 1 x 150 as the half
  // pixel rounds up. At level 2 the image is 129 x 75, one tile, so the region is "full". Version
  // 2.1 gives the width alone, as in "129,".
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

// The level above is the next finer one, with the lower number. Two tiles clash when both region
// and size come out the same, since those are the whole request.
TEST(IiifImage, AThinCornerThatKeepsItsRequestFromLevelToLevelIsMarkedAsRepeating) {
  // 1025 x 1027 in 2.1: the corner region 1024,1024,1,3 at width 1 at levels 0, 1 and 2.
  const IiifImage v2{1025, 1027, 256, IiifVersion::V2}, v3{1025, 1027, 256, IiifVersion::V3};
  // Level 0 has nothing above it. The corner is column 4 at 256 pixels, column 2 at 512 and column
  // 1 at 1024, each starting at 1024.
  EXPECT_FALSE(IiifRepeatsLevelAbove(v2, 0, 4, 4));
  EXPECT_TRUE(IiifRepeatsLevelAbove(v2, 1, 2, 2));
  EXPECT_TRUE(IiifRepeatsLevelAbove(v2, 2, 1, 1));
  // At level 3 the image is 129 x 129, a single tile whose region is "full", which no finer level
  // uses.
  EXPECT_FALSE(IiifRepeatsLevelAbove(v2, 3, 0, 0));
  // One row up, the region is 512 pixels high, more than a level 0 tile can cover, so the request
  // is new.
  EXPECT_FALSE(IiifRepeatsLevelAbove(v2, 1, 2, 1));
  // Version 3.0 writes the height too, which tells the levels apart as long as it still changes: 3
  // pixels become 2, but 1 stays 1.
  EXPECT_FALSE(IiifRepeatsLevelAbove(v3, 1, 2, 2));                                          // "1,3" and "1,2"
  EXPECT_TRUE(IiifRepeatsLevelAbove(IiifImage{1025, 1025, 256, IiifVersion::V3}, 1, 2, 2));  // "1,1" twice

  TempFolder temp;
  const std::string root = temp.Path();
  EXPECT_EQ(IiifTileName(root, v2, 0, 4, 4), root + "1024,1024,1,3/1,/0/default");
  // Both tiles share one request folder. The repeating one gets the base name "level1", or it
  // would overwrite the "default" of level 0.
  EXPECT_EQ(IiifTileName(root, v2, 1, 2, 2), root + "1024,1024,1,3/1,/0/level1");
}

// 2.1's "w," keeps the region's aspect ratio; 3.0 names the height.
TEST(IiifImage, TheHeightARequestAsksForIsTheRegionsScaledAsItsWidthIn21) {
  // At level 3 a tile covers 2048 source pixels, so row 48 starts at 98304 and 1696 of the 100000
  // remain. Version 3.0 divides them by 8 and gets 212; in 2.1 a region 3 wide asked for at width
  // 1 is scaled by a third, to 565. Where the width divides evenly the two rules agree: 512 x 300
  // at width 256 is 150 high.
  struct Case {
    IiifImage Image;
    uint32_t Level, Column, Row, Height;
  };
  // 3 x 100000 at 256, level 3: the last row's region 0,98304,3,1696 at "1," is 1696 / 3 high, not 1696 / 8.
  for (const Case& c :
       {Case{{3, 100000, 256, IiifVersion::V2}, 3, 0, 48, 565}, Case{{3, 100000, 256, IiifVersion::V3}, 3, 0, 48, 212},
        Case{{1025, 1027, 256, IiifVersion::V2}, 0, 4, 4, 3}, Case{{513, 300, 256, IiifVersion::V2}, 1, 0, 0, 150}}) {
    EXPECT_EQ(IiifAskedHeight(c.Image, c.Level, c.Column, c.Row), c.Height)
        << c.Image.Width << " x " << c.Image.Height << " level " << c.Level;
  }
}

TEST(IiifImage, TileNamesAreRequestPathsWithTheirFolders) {
  TempFolder temp;
  const std::string root = temp.Path("pano/");
  std::filesystem::create_directories(root);
  const IiifImage small{200, 100, 256, IiifVersion::V3};
  // The tile's own name comes first, then its alias. The paths end in the file's base name,
  // without an extension.
  const std::vector<std::string> paths = IiifTilePaths(root, small, 0, 0, 0);
  EXPECT_EQ(paths, (std::vector<std::string>{root + "full/max/0/default", root + "full/200,100/0/default"}));
  // Listing the paths creates nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(root + "full"));
  // Asking for the name does create the folders, but only those of the first path; the alias needs
  // the call of EnsureIiifFolders below.
  EXPECT_EQ(IiifTileName(root, small, 0, 0, 0), paths[0]);
  EXPECT_TRUE(std::filesystem::is_directory(root + "full/max/0"));
  EnsureIiifFolders(root, paths[1]);
  EXPECT_TRUE(std::filesystem::is_directory(root + "full/200,100/0"));
  // A tile without an alias yields a single path.
  EXPECT_EQ(IiifTilePaths(root, IiifImage{513, 300, 256, IiifVersion::V3}, 0, 1, 0),
            std::vector<std::string>{root + "256,0,256,256/256,256/0/default"});
}

TEST(IiifImage, InfoJsonOfBothVersions) {
  // The last argument is the level count: 2 gives the scale factors 1, 2 and 4, and the one listed
  // size is that of level 2, 129 x 75. Nothing bounds the size here, as the whole image is offered
  // at full resolution.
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
  // Quotes and backslashes in the id must be escaped, or the JSON would break. Version 2.1 has no
  // "type" line, so its sizes stand at index 7, one earlier than in 3.0.
  const std::vector<std::string> v2 =
      IiifInfoLines({200, 100, 512, IiifVersion::V2}, "https://example.org/iiif/\"a\\b\"", 0);
  EXPECT_EQ(v2[1], "  \"@context\": \"http://iiif.io/api/image/2/context.json\",");
  EXPECT_EQ(v2[2], "  \"@id\": \"https://example.org/iiif/\\\"a\\\\b\\\"\",");
  EXPECT_EQ(v2[4], "  \"profile\": [\"http://iiif.io/api/image/2/level0.json\"],");
  EXPECT_EQ(v2[7], "  \"sizes\": [{\"width\": 200, \"height\": 100}],");
  // The tile keeps its nominal 512 although the image is only 200 x 100; with no further level the
  // only scale factor is 1.
  EXPECT_EQ(v2[8], "  \"tiles\": [{\"width\": 512, \"height\": 512, \"scaleFactors\": [1]}]");
  // The default id is made fit for a URL: a bare '#' would start a fragment and cut the path
  // short.
  EXPECT_EQ(DefaultIiifId("my pano#1."), "my%20pano%231.");
}

TEST(IiifImage, TheWholeImageIsJoinedAtFullResolutionWithinItsBoundsAndOneLevelDownBeyond) {
  struct Case {
    uint32_t Width, Height;
    uint32_t Level;
    TileFormat Format = TileFormat::Jpeg;
    IiifVersion Version = IiifVersion::V3;
  };
  // 16384 a side and 2^24 pixels: 4096 x 4096 is whole, 4097 x 4096 not; 100000 x 100 is 12500 wide at 3.
  // A WebP file holds no more than 16383 a side. In 2.1 a level is named by its width: 3 x 100000 is 1 wide
  // from level 2 on, its smallest level (9) too, so that the smallest level is the whole image; 100 x 100000
  // is 13 wide at 3, where the smallest level is 1 wide.
  for (const Case& c :
       {Case{4096, 4096, 0}, Case{4097, 4096, 1}, Case{8193, 4097, 1}, Case{16384, 1000, 0}, Case{16385, 10, 1},
        Case{100000, 100, 3}, Case{1, 1, 0}, Case{16384, 1000, 1, TileFormat::Webp},
        Case{16383, 1000, 0, TileFormat::Webp}, Case{1000, 16384, 1, TileFormat::Webp}, Case{3, 100000, 3},
        Case{3, 100000, 9, TileFormat::Jpeg, IiifVersion::V2}, Case{100, 100000, 3, TileFormat::Jpeg, IiifVersion::V2},
        Case{100000, 3, 3, TileFormat::Jpeg, IiifVersion::V2}}) {
    const IiifImage image{c.Width, c.Height, 256, c.Version, c.Format};
    // 8193 x 4097 is over 33 million pixels, while its level 1, 4097 x 2049, is about 8.4 million
    // and fits. The level count is needed for the 2.1 rule: 100000 x 3 stays at level 3 because it
    // is 12500 wide there and 196 at level 9, so the two names differ.
    EXPECT_EQ(IiifWholeImageLevel(image, IiifLevelCount(c.Width, c.Height, 256)), c.Level)
        << c.Width << " x " << c.Height << " " << TileFormatName(c.Format);
  }
}

// A client may spell the one listed size in several ways, with "full" or the explicit region, with
// or without the height. Static files answer only exact names, so each other spelling has to lead
// to the tile's own.
TEST(IiifImage, EveryNameOfTheListedSizeLeadsToItsTile) {
  const auto names = [](const IiifImage& image) {
    std::vector<std::string> listed;
    const uint16_t levels = IiifLevelCount(image.Width, image.Height, image.TileSize);
    // Each alias is written as "region/size -> region/size", the spelling asked for and then the
    // tile that answers it.
    for (const IiifAlias& alias : IiifWholeImageAliases(image, levels))
      listed.push_back(alias.Name.Region + "/" + alias.Name.Size + " -> " + alias.Target.Region + "/" +
                       alias.Target.Size);
    return listed;
  };
  // In 3.0 the tile is full/129,75 already, which leaves only the explicit region as another name;
  // in 2.1 the tile is full/129, and the size with its height is an alias too.
  EXPECT_EQ(names({513, 300, 256, IiifVersion::V3}), (std::vector<std::string>{"0,0,513,300/129,75 -> full/129,75"}));
  EXPECT_EQ(names({513, 300, 256, IiifVersion::V2}),
            (std::vector<std::string>{"full/129,75 -> full/129,", "0,0,513,300/129, -> full/129,"}));
  // One tile: the tile itself, by every name.
  EXPECT_EQ(names({200, 100, 256, IiifVersion::V3}),
            (std::vector<std::string>{"full/200,100 -> full/max", "0,0,200,100/200,100 -> full/max"}));
  // Here the tile's own size is "full", so the bare width "200," becomes one more alias.
  EXPECT_EQ(names({200, 100, 256, IiifVersion::V2}),
            (std::vector<std::string>{"full/200,100 -> full/full", "full/200, -> full/full",
                                      "0,0,200,100/200, -> full/full"}));
  // The joined whole image: "max" in 3.0, "full" in 2.1, where 2.1 names a smaller level by its width.
  EXPECT_EQ(IiifWholeImageRequest({513, 300, 256, IiifVersion::V3}, 2, 0), (IiifRequest{"full", "max"}));
  EXPECT_EQ(IiifWholeImageRequest({513, 300, 256, IiifVersion::V2}, 2, 0), (IiifRequest{"full", "full"}));
  // The last argument is the level that stands for the whole image. Level 1 of 8193 is 4097 wide,
  // rounded up.
  EXPECT_EQ(IiifWholeImageRequest({8193, 4097, 512, IiifVersion::V2}, 5, 1), (IiifRequest{"full", "4097,"}));
}

// 8193 x 4097 has too many pixels to be joined whole, so level 1 stands for it and its width,
// 4097, becomes the bound.
TEST(IiifImage, InfoJsonBoundsTheLargestSizeWhereTheWholeImageIsASmallerLevel) {
  const std::vector<std::string> v3 = IiifInfoLines({8193, 4097, 512, IiifVersion::V3}, "a", 5);
  // In 3.0 the bound is a line of its own before the width, which moves the sizes to index 9. In
  // 2.1 it goes into the profile array instead.
  EXPECT_EQ(v3[6], "  \"maxWidth\": 4097,");
  // Level 5 divides by 32: 8193 gives 257 and 4097 gives 129, both rounded up.
  EXPECT_EQ(v3[9], "  \"sizes\": [{\"width\": 257, \"height\": 129}],");
  const std::vector<std::string> v2 = IiifInfoLines({8193, 4097, 512, IiifVersion::V2}, "a", 5);
  EXPECT_EQ(v2[4], "  \"profile\": [\"http://iiif.io/api/image/2/level0.json\", {\"maxWidth\": 4097}],");
  // 4096 x 4096 is exactly 2^24 pixels and still whole, so the width stands where the bound would
  // be.
  EXPECT_EQ(IiifInfoLines({4096, 4096, 512, IiifVersion::V3}, "a", 3)[6], "  \"width\": 4096,");
  // The smallest level standing for the whole image: every tile still fits the bound.
  EXPECT_EQ(IiifInfoLines({3, 100000, 512, IiifVersion::V2}, "a", 8)[4],
            "  \"profile\": [\"http://iiif.io/api/image/2/level0.json\", {\"maxWidth\": 512}],");
}

TEST(IiifManifest, OneCanvasPaintedWithTheWholeImageAndItsService) {
  // The other ids are built on this one: "/manifest.json", "/canvas" and the image requests are
  // appended to it.
  const std::string id = "https://example.org/p/pano";
  const std::vector<std::string> v3 =
      IiifManifestLines({513, 300, 256, IiifVersion::V3}, 2, id, "Harbour \"dusk\"", "Photo: A. B.");
  // The lines are joined into one text, so the checks below do not depend on the line a fragment
  // falls on.
  const std::string text3 = TextFileContent(v3);
  // The thumbnail is the smallest level, 129 x 75, and the painted body the whole image by its
  // "max" name. The label appears twice, on the manifest and on its canvas, with its quotes
  // escaped each time.
  for (const std::string& expected : {
           std::string("\"id\": \"https://example.org/p/pano/manifest.json\""),
           std::string("\"type\": \"Manifest\""),
           std::string("\"label\": {\"none\": [\"Harbour \\\"dusk\\\"\"]}"),
           std::string("\"requiredStatement\": {\"label\": {\"en\": [\"Attribution\"]}, \"value\": {\"none\": "
                       "[\"Photo: A. B.\"]}}"),
           std::string("\"thumbnail\": [{\"id\": \"https://example.org/p/pano/full/129,75/0/default.jpg\""),
           std::string("\"type\": \"Canvas\", \"label\": {\"none\": [\"Harbour \\\"dusk\\\"\"]}, \"width\": 513, "
                       "\"height\": 300"),
           std::string("\"motivation\": \"painting\""),
           std::string("\"body\": {\"id\": \"https://example.org/p/pano/full/max/0/default.jpg\", \"type\": \"Image\", "
                       "\"format\": \"image/jpeg\", \"width\": 513, \"height\": 300, \"service\": [{\"id\": "
                       "\"https://example.org/p/pano\", \"type\": \"ImageService3\", \"profile\": \"level0\"}]},"),
           std::string("\"target\": \"https://example.org/p/pano/canvas\""),
       }) {
    EXPECT_NE(text3.find(expected), std::string::npos) << expected << "\n" << text3;
  }

  // 2.1 beyond the bounds: painted with the joined level below, by its width; no credit, no attribution.
  const std::string text2 = TextFileContent(IiifManifestLines({8193, 4097, 512, IiifVersion::V2}, 5, id, "P", ""));
  // The canvas keeps the full 8193 x 4097 although the picture painted on it is only 4097 x 2049.
  // The thumbnail is level 5, 257 wide.
  for (const std::string& expected : {
           std::string("\"@type\": \"sc:Manifest\""),
           std::string("\"thumbnail\": {\"@id\": \"https://example.org/p/pano/full/257,/0/default.jpg\""),
           std::string("\"@type\": \"sc:Canvas\", \"label\": \"P\", \"width\": 8193, \"height\": 4097"),
           std::string("\"motivation\": \"sc:painting\", \"on\": \"https://example.org/p/pano/canvas\""),
           std::string("\"resource\": {\"@id\": \"https://example.org/p/pano/full/4097,/0/default.jpg\", "
                       "\"@type\": \"dctypes:Image\", \"format\": \"image/jpeg\", \"width\": 4097, \"height\": 2049"),
       }) {
    EXPECT_NE(text2.find(expected), std::string::npos) << expected << "\n" << text2;
  }
  // An empty credit leaves the key out altogether instead of writing an empty value.
  EXPECT_EQ(text2.find("attribution"), std::string::npos);
}

TEST(IiifManifest, RightsSummaryAndMetadataInEachVersionsWords) {
  // The '=' in the second value has to come through unchanged.
  const IiifDescription description{.Rights = "http://creativecommons.org/licenses/by/4.0/",
                                    .Summary = "Dusk over the harbour",
                                    .Metadata = {{"Date", "1888"}, {"Place", "Le Havre = harbour"}}};
  struct Case {
    IiifVersion Version;
    std::vector<std::string> Lines;
  };
  // Version 3.0 wraps texts in a language map under "none", where 2.1 writes plain strings; the
  // keys "summary" and "rights" become "description" and "license". The order of the three lines
  // is the same in both.
  for (const Case& c :
       {Case{IiifVersion::V3,
             {"  \"summary\": {\"none\": [\"Dusk over the harbour\"]},",
              "  \"metadata\": [{\"label\": {\"none\": [\"Date\"]}, \"value\": {\"none\": [\"1888\"]}}, "
              "{\"label\": {\"none\": [\"Place\"]}, \"value\": {\"none\": [\"Le Havre = harbour\"]}}],",
              "  \"rights\": \"http://creativecommons.org/licenses/by/4.0/\","}},
        Case{IiifVersion::V2,
             {"  \"description\": \"Dusk over the harbour\",",
              "  \"metadata\": [{\"label\": \"Date\", \"value\": \"1888\"}, "
              "{\"label\": \"Place\", \"value\": \"Le Havre = harbour\"}],",
              "  \"license\": \"http://creativecommons.org/licenses/by/4.0/\","}}}) {
    // The credit is empty, so no line for it appears among these three.
    const std::vector<std::string> lines =
        IiifManifestLines({513, 300, 256, c.Version}, 2, "https://example.org/p", "P", "", description);
    // After the label, before the thumbnail.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 8), c.Lines);
    // Finding the thumbnail right behind them shows that nothing else was put in between.
    EXPECT_EQ(lines[8].rfind("  \"thumbnail\": ", 0), 0u) << lines[8];
  }
}

// Strict JSON parsers refuse bytes that are not UTF-8: a text gets U+FFFD for each, an id its %HH.
TEST(IiifManifest, TextsAndIdsThatAreNotUtf8AreWrittenAsValidUtf8) {
  const std::string latin1 = "Caf\xE9 \xC3";  // Latin-1, then a sequence cut short
  // EF BF BD is U+FFFD in UTF-8. Each of the two bad bytes is replaced by itself, and the space
  // between them stays.
  const std::string replaced = "Caf\xEF\xBF\xBD \xEF\xBF\xBD";
  for (const IiifVersion version : {IiifVersion::V2, IiifVersion::V3}) {
    const IiifDescription description{.Summary = latin1, .Metadata = {{latin1, latin1}}};
    const std::string manifest = TextFileContent(
        IiifManifestLines({200, 100, 256, version}, 0, "https://example.org/caf\xE9", latin1, latin1, description));
    // The collection gets the bad bytes in its own id and label and in those of its item.
    const std::string collection =
        TextFileContent(IiifCollectionLines(version, "https://example.org/caf\xE9/collection.json", latin1,
                                            {{"https://example.org/caf\xE9/a/manifest.json", latin1}}));
    for (const std::string& text : {manifest, collection}) {
      EXPECT_TRUE(IsValidUtf8(text)) << text;
      // The raw byte must be gone from ids; the next check wants it as %E9 in the same place.
      EXPECT_EQ(text.find("caf\xE9"), std::string::npos) << text;
      EXPECT_NE(text.find("https://example.org/caf%E9/"), std::string::npos) << text;
      EXPECT_NE(text.find(replaced), std::string::npos) << text;
    }
    // The label, the canvas's, the credit, the summary and the metadata's label and value.
    std::size_t count = 0;
    // Stepping on by one byte cannot count a match twice, because the sought text does not overlap
    // itself.
    for (std::size_t at = manifest.find(replaced); at != std::string::npos; at = manifest.find(replaced, at + 1))
      ++count;
    EXPECT_EQ(count, 6u) << manifest;
  }
}

TEST(IiifManifest, ACollectionListsTheManifestsInEachVersionsForm) {
  // The ids are relative and are written as given.
  const std::vector<IiifCollectionItem> items = {{"a/a/manifest.json", "A"}, {"b/b/manifest.json", "B"}};
  // Every item but the last ends in a comma, as JSON allows none before the closing bracket.
  EXPECT_EQ(IiifCollectionLines(IiifVersion::V3, "collection.json", "Set", items),
            (std::vector<std::string>{
                "{",
                "  \"@context\": \"http://iiif.io/api/presentation/3/context.json\",",
                "  \"id\": \"collection.json\",",
                "  \"type\": \"Collection\",",
                "  \"label\": {\"none\": [\"Set\"]},",
                "  \"items\": [",
                "    {\"id\": \"a/a/manifest.json\", \"type\": \"Manifest\", \"label\": {\"none\": [\"A\"]}},",
                "    {\"id\": \"b/b/manifest.json\", \"type\": \"Manifest\", \"label\": {\"none\": [\"B\"]}}",
                "  ]",
                "}",
            }));
  const std::vector<std::string> v2 = IiifCollectionLines(IiifVersion::V2, "collection.json", "Set", items);
  // Version 2.1 lists its items under "manifests", with '@' before the id and type keys, "sc:"
  // before the type and the label as a plain string.
  EXPECT_EQ(v2[3], "  \"@type\": \"sc:Collection\",");
  EXPECT_EQ(v2[5], "  \"manifests\": [");
  EXPECT_EQ(v2[6], "    {\"@id\": \"a/a/manifest.json\", \"@type\": \"sc:Manifest\", \"label\": \"A\"},");
}

TEST(IiifPage, PointsThePageAtTheImageFolderAndNamesThePicture) {
  // The title and heading are HTML text, so '&' becomes &amp;. The folder goes into a quoted
  // script string within a URL, where %27 keeps its apostrophe from ending the string. Line ends
  // come out as CRLF, whatever the template has.
  EXPECT_EQ(FillIiifPage("<title>@3@@@</title>\n@2@@@\n<script>\n@1@@@\n</script>\n", "it's here", {.Name = "A & B"}),
            "<title>A &amp; B</title>\r\n  <h1>A &amp; B</h1>\r\n<script>\r\n"
            "showIIIF('viewer', 'it%27s%20here/info.json');\r\n</script>\r\n");
}

// Valid sequences pass unchanged, while in an invalid one each byte gets its own %HH: the three
// bytes of the surrogate are encoded, but the 'x' behind them is not.
TEST(IiifImage, AnIdThatIsNotUtf8IsPercentEncodedWhereItIsNot) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://example.org/caf\xC3\xA9", "https://example.org/caf\xC3\xA9"},  // UTF-8 stays as it is
      {"https://example.org/caf\xE9", "https://example.org/caf%E9"},           // Latin-1
      {"a\xC3", "a%C3"},                                                       // cut short
      {"\xED\xA0\x80x", "%ED%A0%80x"},                                         // a surrogate
      {"\xC0\xAF", "%C0%AF"},                                                  // overlong "/"
  };
  for (const IiifVersion version : {IiifVersion::V2, IiifVersion::V3}) {
    for (const auto& [id, written] : cases) {
      const std::vector<std::string> lines = IiifInfoLines({200, 100, 256, version}, id, 0);
      // The id is the third line in both versions; only its key differs.
      EXPECT_EQ(lines[2], std::string(version == IiifVersion::V3 ? "  \"id\": \"" : "  \"@id\": \"") + written + "\",")
          << id;
    }
  }
}

}  // namespace
}  // namespace pyratile
