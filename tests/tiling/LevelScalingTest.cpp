#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <utility>

#include "imaging/Jpeg.h"
#include "imaging/Resize.h"
#include "source/VelmarUtils.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SourceFixtures.h"
#include "tiling/LevelScaling.h"
#include "tiling/TilingError.h"
#include "viewers/DeepZoomLayout.h"
#include "viewers/Layout.h"
#include "viewers/PanoJSLayout.h"
#include "viewers/ZoomifyLayout.h"

namespace pyratile {
namespace {

using testing::ReadBytes;
using testing::RecordedBar;
using testing::RecordingHost;
using testing::ScratchFolder;
using testing::WriteBytes;

// Equality and the stream operator below let EXPECT_EQ compare whole sizes and print them as "136
// x 196" when they differ.
struct Size {
  uint32_t Width = 0;
  uint32_t Height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size) { return out << size.Width << " x " << size.Height; }

// Decodes the whole file, so a size check also fails on a tile that exists but cannot be read as a
// JPEG.
Size SizeOf(const std::string& path) {
  const RgbImage image = LoadJpeg(path);
  return {image.Width, image.Height};
}

bool Mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Matches the complete status text, at whatever point of the run it was shown.
bool Shown(const RecordingHost& host, const std::string& status) {
  return std::find(host.Statuses.begin(), host.Statuses.end(), status) != host.Statuses.end();
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Writes the full-resolution tiles of a width x height image cut into tile x tile pieces. Every tile of
// one size has the same bytes, so a large grid costs one encode per size.
void WriteLevel(uint32_t width, uint32_t height, uint32_t tile,
                const std::function<std::string(uint32_t column, uint32_t row)>& name, uint8_t shade = 128) {
  const TileGrid grid = MakeTileGrid(width, height, uint16_t(tile));
  // Keyed by width and height. A grid has at most four sizes: inner tiles, the last column, the
  // last row and their corner.
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> encoded;
  // The encoder's temporary file stays out of the folder under test, where NoLevelsTouchesNothing
  // counts the entries.
  ScratchFolder scratch;
  for (uint32_t row = 0; row < grid.Rows; ++row) {
    for (uint32_t column = 0; column < grid.Columns; ++column) {
      // ColumnWidth and RowHeight count from 1, the loops from 0.
      const std::pair size{grid.ColumnWidth(column + 1), grid.RowHeight(row + 1)};
      auto found = encoded.find(size);
      if (found == encoded.end()) {
        SaveJpeg(MakeCanvas(size.first, size.second, shade), scratch / "tile.jpg", 90);
        found = encoded.emplace(size, ReadBytes(scratch / "tile.jpg")).first;
      }
      // The name callback gives a path without extension. That is why callers pass the layout's
      // tile name functions and not helpers such as PanoJS::Tile, which already add ".jpg".
      WriteBytes(name(column, row) + ".jpg", found->second);
    }
  }
}

// A scratch folder with tiles under PanoJS names, where level 0 is the full resolution and higher
// numbers are smaller. Folder must stay declared before Prefix, because members are initialised in
// that order and Prefix is built from Folder.
struct PanoJS {
  ScratchFolder Folder;
  std::string Prefix = Folder / "pano_";
  std::string Tile(uint32_t level, uint32_t column, uint32_t row) const {
    return PanoJSTileName(Prefix, level, column, row) + ".jpg";
  }
  void WriteFullResolution(uint32_t width, uint32_t height, uint32_t tile) const {
    WriteLevel(width, height, tile, [&](uint32_t c, uint32_t r) { return PanoJSTileName(Prefix, 0, c, r); });
  }
};

const ScaleSettings kNearest{0, {.Quality = 90}};

// Feeds the full resolution's tiles on the disk to the scaling in rows, as the export reports them, and
// makes every block it finds complete at once, on this thread.
void ScaleLevels(uint32_t columns, uint32_t rows, uint16_t levels, const LevelNaming& naming,
                 const ScaleSettings& settings, RunHost& host) {
  LevelScaling scaling(columns, rows, levels, naming, settings, host);
  if (!scaling.Scales()) return;
  ScaleWorkspace workspace;
  std::vector<ScaleBlock> ready;
  const std::string extension(TileExtension(settings.Tiles.Format));
  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t column = 0; column < columns; ++column) {
      const std::string name = naming.TileName(naming.Level(0, levels), column, row) + extension;
      scaling.Take(column, row, std::make_shared<const std::vector<uint8_t>>(ReadBytes(name)), ready);
      while (!ready.empty()) {
        const ScaleBlock block = std::move(ready.front());
        ready.erase(ready.begin());
        scaling.Made(block, ScaleTile(block, scaling.Settings(), workspace), true, ready);
      }
    }
  }
}

TEST(LevelScaling, WorkedExampleOf10000By5000WithTile256) {
  PanoJS pano;
  pano.WriteFullResolution(10000, 5000, 256);
  RecordingHost host;
  ScaleLevels(40, 20, 6, PanoJSLevelNaming(pano.Prefix), kNearest, host);

  // A text for every row of every level, each as soon as its first block is made.
  EXPECT_EQ(host.Statuses.front(), "Level 2 - scaling row 1+2/20");
  EXPECT_EQ(host.LastStatus(), "Level 7 - scaling row 1+2/1");
  EXPECT_EQ(host.Statuses.size(), 10u + 5 + 3 + 2 + 1 + 1);
  EXPECT_TRUE(Shown(host, "Level 4 - scaling row 5+6/5"));
  EXPECT_FALSE(Shown(host, "Level 8 - scaling row 1+2/1"));

  // Step 1 writes 20 x 10 tiles; tile (19, 9) comes from 256 x 256, 16 x 256, 256 x 136 and 16 x 136.
  EXPECT_TRUE(Exists(pano.Tile(1, 0, 0)));
  EXPECT_FALSE(Exists(pano.Tile(1, 20, 0)));
  EXPECT_FALSE(Exists(pano.Tile(1, 0, 10)));
  EXPECT_EQ(SizeOf(pano.Tile(1, 19, 9)), (Size{136, 196}));
  EXPECT_EQ(SizeOf(pano.Tile(1, 0, 0)), (Size{256, 256}));
  EXPECT_EQ(SizeOf(pano.Tile(6, 0, 0)), (Size{156, 78}));
  EXPECT_FALSE(Exists(pano.Tile(7, 0, 0)));

  // Each bar counts the tiles of its step's source level and ends full.
  const std::vector<int64_t> sourceTiles = {800, 200, 50, 15, 6, 2};
  for (int bar = 1; bar <= 6; ++bar) {
    EXPECT_EQ(host.Bars[bar].Maximum, sourceTiles[bar - 1]) << bar;
    EXPECT_EQ(host.Bars[bar].Position, sourceTiles[bar - 1]) << bar;
  }
}

TEST(LevelScaling, OddColumnAndRowCountsUseTheSourcesThatExistInTheirPlaces) {
  // 3 x 3 tiles of 16: each source tile one shade, so the output shows where each one went.
  PanoJS pano;
  const uint8_t shades[3][3] = {{20, 60, 100}, {140, 180, 220}, {40, 80, 120}};
  for (uint32_t row = 0; row < 3; ++row) {
    for (uint32_t column = 0; column < 3; ++column) {
      SaveJpeg(MakeCanvas(16, 16, shades[row][column]), pano.Tile(0, column, row), 95);
    }
  }
  RecordingHost host;
  // Three columns give two: source columns 0 and 1 make output column 0, and column 2 alone makes
  // output column 1 at half width. Rows go the same way.
  ScaleLevels(3, 3, 2, PanoJSLevelNaming(pano.Prefix), kNearest, host);

  EXPECT_EQ(SizeOf(pano.Tile(1, 0, 0)), (Size{16, 16}));
  EXPECT_EQ(SizeOf(pano.Tile(1, 1, 0)), (Size{8, 16}));  // top-left and bottom-left only
  EXPECT_EQ(SizeOf(pano.Tile(1, 0, 1)), (Size{16, 8}));
  EXPECT_EQ(SizeOf(pano.Tile(1, 1, 1)), (Size{8, 8}));
  // The second step joins widths 16 and 8 into 24 and halves that to 12, so a half-width tile must
  // not be stretched to a full one.
  EXPECT_EQ(SizeOf(pano.Tile(2, 0, 0)), (Size{12, 12}));

  // Reads the red sample, which is enough because the tiles are grey.
  const auto shadeAt = [](const std::string& path, uint32_t x, uint32_t y) { return LoadJpeg(path).Row(y)[x * 3]; };
  // Points 2 and 13 lie well inside the two 8-pixel halves of the output tile. The tolerance of 4
  // allows for two rounds of JPEG loss.
  EXPECT_NEAR(shadeAt(pano.Tile(1, 0, 0), 2, 2), shades[0][0], 4);
  EXPECT_NEAR(shadeAt(pano.Tile(1, 0, 0), 13, 2), shades[0][1], 4);
  EXPECT_NEAR(shadeAt(pano.Tile(1, 0, 0), 2, 13), shades[1][0], 4);
  EXPECT_NEAR(shadeAt(pano.Tile(1, 0, 0), 13, 13), shades[1][1], 4);
  // This tile comes from source column 2 alone, so rows 0 and 1 of that column lie one above the
  // other across its whole width.
  EXPECT_NEAR(shadeAt(pano.Tile(1, 1, 0), 4, 2), shades[0][2], 4);
  EXPECT_NEAR(shadeAt(pano.Tile(1, 1, 0), 4, 13), shades[1][2], 4);
  EXPECT_NEAR(shadeAt(pano.Tile(1, 1, 1), 4, 4), shades[2][2], 4);
}

TEST(LevelScaling, AOnePixelColumnGivesTheNextLevelAColumnOfOnePixelTiles) {
  PanoJS pano;
  pano.WriteFullResolution(513, 300, 256);
  RecordingHost host;
  // 513 pixels make columns of 256, 256 and 1. The third has no partner, and half of 1 rounds down
  // to 0, so its width has to be held at 1. Level 1 is then 256 + 1 wide, and the expectations
  // below want no level after it even though two columns remain.
  ScaleLevels(3, 2, uint16_t(CountLevels(513, 300, 256)), PanoJSLevelNaming(pano.Prefix), kNearest, host);
  EXPECT_EQ(SizeOf(pano.Tile(1, 0, 0)), (Size{256, 150}));
  EXPECT_EQ(SizeOf(pano.Tile(1, 1, 0)), (Size{1, 150}));
  EXPECT_FALSE(Exists(pano.Tile(1, 0, 1)));
  EXPECT_FALSE(Exists(pano.Tile(2, 0, 0)));
}

TEST(LevelScaling, HeightsHalvedToOnePixelStayOnePixel) {
  PanoJS pano;
  pano.WriteFullResolution(2048, 3, 128);
  RecordingHost host;
  const uint16_t levels = uint16_t(CountLevels(2048, 3, 128));
  ASSERT_EQ(levels, 4);
  ScaleLevels(16, 1, levels, PanoJSLevelNaming(pano.Prefix), ScaleSettings{3, {.Quality = 90}}, host);
  for (uint32_t level = 1; level <= levels; ++level) {
    const uint32_t columns = 16u >> level;
    for (uint32_t column = 0; column < columns; ++column) {
      EXPECT_EQ(SizeOf(pano.Tile(level, column, 0)), (Size{128, 1})) << level << "," << column;
    }
    EXPECT_FALSE(Exists(pano.Tile(level, columns, 0)));
    EXPECT_FALSE(Exists(pano.Tile(level, 0, 1)));
  }
}

TEST(LevelScaling, DeepZoomGoesDownToOnePixelAndBarTenServesEveryLaterStep) {
  ScratchFolder folder;
  const std::string root = folder.Path() + kPathSeparator;
  const uint16_t maxLevel = uint16_t(DeepZoomMaxLevel(1100, 300));
  ASSERT_EQ(maxLevel, 11);
  WriteLevel(1100, 300, 256, [&](uint32_t c, uint32_t r) { return DeepZoomTileName(root, maxLevel, c, r); });

  RecordingHost host;
  ScaleLevels(5, 2, maxLevel, DeepZoomLevelNaming(root), ScaleSettings{2, {.Quality = 90}}, host);

  const auto tile = [&](uint32_t level, uint32_t c, uint32_t r) {
    return DeepZoomTileName(root, level, c, r) + ".jpg";
  };
  EXPECT_EQ(SizeOf(tile(10, 0, 0)), (Size{256, 150}));
  EXPECT_EQ(SizeOf(tile(10, 2, 0)), (Size{38, 150}));
  // The format's sizes: ceil(1100 / 2^k) x ceil(300 / 2^k).
  EXPECT_EQ(SizeOf(tile(8, 0, 0)), (Size{138, 38}));
  EXPECT_EQ(SizeOf(tile(3, 0, 0)), (Size{5, 2}));
  EXPECT_EQ(SizeOf(tile(1, 0, 0)), (Size{2, 1}));
  EXPECT_EQ(SizeOf(tile(0, 0, 0)), (Size{1, 1}));
  EXPECT_FALSE(Exists(tile(0, 1, 0)));
  EXPECT_EQ(host.LastStatus(), "Level 12 - scaling row 1+2/1");

  // Steps 10 and 11 share bar 10, which counts the tiles both halve.
  EXPECT_EQ(host.Bars[10].Maximum, 2);
  EXPECT_EQ(host.Bars[10].Position, 2);
  EXPECT_EQ(host.Bars[9].Maximum, 1);
}

TEST(LevelScaling, ZoomifyNumbersLevelsFromTheSmallestAndGroupsTiles) {
  ScratchFolder folder;
  const std::string root = folder.Path() + kPathSeparator;
  LevelTable table;
  const uint16_t levels = uint16_t(CountLevels(600, 300, 256));
  // The source tile names and the level naming both take this table, so it has to be filled before
  // either is used.
  FillLevelTable(table, levels, 600, 300, 256);
  WriteLevel(600, 300, 256, [&](uint32_t c, uint32_t r) { return ZoomifyTileName(root, levels, c, r, table); });

  RecordingHost host;
  ScaleLevels(3, 2, levels, ZoomifyLevelNaming(root, table), kNearest, host);
  const std::string group = root + "TileGroup0" + kPathSeparator;
  EXPECT_EQ(SizeOf(group + "1-0-0.jpg"), (Size{256, 150}));
  EXPECT_EQ(SizeOf(group + "1-1-0.jpg"), (Size{44, 150}));
  // Level 1 is 256 + 44 = 300 wide and 150 high, which gives 150 x 75. The file name reads level,
  // column, row.
  EXPECT_EQ(SizeOf(group + "0-0-0.jpg"), (Size{150, 75}));
  // Statuses count upwards from 2 as for the other layouts, although Zoomify's own level numbers
  // fall from 2 to 0.
  EXPECT_EQ(host.Statuses.front(), "Level 2 - scaling row 1+2/2");
  EXPECT_EQ(host.LastStatus(), "Level 3 - scaling row 1+2/1");
}

// The tiers take the format's sizes, ceil(side / 2^k): a 10000 x 123 picture's smallest tier is 157 x 2,
// not one pixel short on each side (a client that sizes tiers so would draw half of it blank).
TEST(LevelScaling, ZoomifyTiersTakeTheFormatsSizes) {
  ScratchFolder folder;
  const std::string root = folder.Path() + kPathSeparator;
  LevelTable table;
  const uint16_t tiers = CountTiers(10000, 123, 256);
  ASSERT_EQ(tiers, 6);
  FillLevelTable(table, tiers, 10000, 123, 256, Halving::Up);
  WriteLevel(10000, 123, 256, [&](uint32_t c, uint32_t r) { return ZoomifyTileName(root, tiers, c, r, table); });

  RecordingHost host;
  ScaleLevels(40, 1, tiers, ZoomifyLevelNaming(root, table), kNearest, host);
  EXPECT_EQ(SizeOf(ZoomifyTileName(root, 5, 19, 0, table) + ".jpg"), (Size{5000 - 19 * 256, 62}));
  EXPECT_EQ(SizeOf(ZoomifyTileName(root, 0, 0, 0, table) + ".jpg"), (Size{157, 2}));
}

TEST(LevelScaling, NoLevelsTouchesNothing) {
  PanoJS pano;
  pano.WriteFullResolution(200, 100, 256);
  RecordingHost host;
  ScaleLevels(1, 1, 0, PanoJSLevelNaming(pano.Prefix), kNearest, host);
  EXPECT_TRUE(host.Statuses.empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pano.Folder.Path()), {}), 1);
}

TEST(LevelScaling, ATileThatFailsToDecodeOrCannotBeWrittenEndsScalingNamingTheTileMade) {
  {
    PanoJS pano;
    pano.WriteFullResolution(64, 32, 16);
    const std::string broken = pano.Tile(0, 2, 1);
    const std::vector<uint8_t> bytes = ReadBytes(broken);
    WriteBytes(broken, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    RecordingHost host;
    try {
      ScaleLevels(4, 2, 2, PanoJSLevelNaming(pano.Prefix), kNearest, host);
      ADD_FAILURE() << "a truncated tile was scaled";
    } catch (const TilingError& error) {
      EXPECT_TRUE(Mentions(error.what(), pano.Tile(1, 1, 0))) << error.what();
    }
  }
  {
    ScratchFolder folder;
    const std::string root = folder.Path() + kPathSeparator;
    WriteLevel(2, 2, 2, [&](uint32_t c, uint32_t r) { return DeepZoomTileName(root, 1, c, r); });
    WriteBytes(root + "0", {1});  // a file where the folder of level 0 must go
    RecordingHost host;
    try {
      ScaleLevels(1, 1, 1, DeepZoomLevelNaming(root), kNearest, host);
      ADD_FAILURE() << "a tile was written below a file";
    } catch (const TilingError& error) {
      EXPECT_TRUE(Mentions(error.what(), root + "0" + kPathSeparator + "0_0.jpg")) << error.what();
    }
  }
}

// Each pixel its own value, so that a misplaced row or column shows.
RgbImage Numbered(uint32_t width, uint32_t height, uint8_t first) {
  RgbImage image = MakeCanvas(width, height);
  // Counts samples, not pixels, so the three channels of a pixel differ too. Values wrap after
  // 255.
  for (std::size_t i = 0; i < image.Pixels.size(); ++i) image.Pixels[i] = uint8_t(first + i);
  return image;
}

TEST(ScaleTile, GivesWhatJoiningTheFourDecodedTilesOnABlackCanvasGivesWhateverTheWorkspaceHeld) {
  struct Block {
    Size Sizes[4];  // top-left, top-right, bottom-left, bottom-right; 0 x 0: no tile
    bool TopLeftBroken = false;
  };
  const Block blocks[] = {
      {{{40, 35}, {40, 35}, {40, 35}, {40, 35}}},     // whole, and more than one batch of rows
      {{{4, 3}, {1, 3}, {4, 2}, {1, 2}}},             // narrow right column, low bottom row
      {{{4, 3}, {0, 0}, {4, 2}, {0, 0}}},             // no right column
      {{{4, 3}, {4, 3}, {0, 0}, {0, 0}}},             // no bottom row
      {{{4, 3}, {0, 0}, {0, 0}, {0, 0}}},             // one tile
      {{{4, 3}, {4, 3}, {4, 2}, {0, 0}}},             // the bottom-right corner stays black
      {{{4, 3}, {2, 1}, {1, 2}, {2, 2}}},             // neighbours smaller than their row and column
      {{{4, 3}, {2, 5}, {6, 2}, {3, 3}}},             // and larger: clipped
      {{{24, 20}, {9, 37}, {31, 6}, {5, 30}}},        // clipped across a batch of rows
      {{{24, 20}, {9, 20}, {40, 6}, {12, 6}}},        // wider than the canvas, inside its rows
      {{{0, 0}, {3, 2}, {2, 3}, {1, 1}}},             // no top-left: the others overlap at the corner
      {{{0, 0}, {30, 2}, {2, 3}, {1, 1}}},            // no canvas, but tiles to decode
      {{{24, 20}, {9, 37}, {31, 6}, {5, 30}}, true},  // throws, and the next block gets no leftovers
      {{{4, 3}, {2, 1}, {1, 2}, {2, 2}}},
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
  };
  ScratchFolder folder;
  const ScaleSettings bilinear{1, {.Quality = 100}};  // every source pixel counts
  ScaleWorkspace workspace;                           // one throughout, as a worker keeps it
  int absent = 0;
  for (const Block& block : blocks) {
    std::string paths[4];
    RgbImage tiles[4];
    for (int i = 0; i < 4; ++i) {
      const auto [width, height] = block.Sizes[i];
      paths[i] = folder / ("tile" + std::to_string(i) + ".jpg");
      std::filesystem::remove(paths[i]);
      if (width == 0) {
        // No tile: by turns no bytes and bytes that are no JPEG.
        if (absent++ % 2 == 1) WriteBytes(paths[i], {'n', 'o'});
        continue;
      }
      SaveJpeg(Numbered(width, height, uint8_t(60 * i + 1)), paths[i], 95);
      tiles[i] = LoadJpeg(paths[i]);
    }
    std::ostringstream shown;
    for (const Size& size : block.Sizes) shown << size << ", ";
    SCOPED_TRACE(shown.str());
    const std::string output = folder / "scaled.jpg";
    std::filesystem::remove(output);
    if (block.TopLeftBroken) {
      const std::vector<uint8_t> bytes = ReadBytes(paths[0]);
      WriteBytes(paths[0], std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    }
    ScaleBlock scaled{.Output = output};
    for (int i = 0; i < 4; ++i)
      if (Exists(paths[i])) scaled.Sources[i] = std::make_shared<const std::vector<uint8_t>>(ReadBytes(paths[i]));
    if (block.TopLeftBroken) {
      EXPECT_THROW(ScaleTile(scaled, bilinear, workspace), TilingError);
      continue;
    }
    ScaleTile(scaled, bilinear, workspace);

    RgbImage canvas = MakeCanvas(tiles[0].Width + tiles[1].Width, tiles[0].Height + tiles[2].Height);
    CopyRect(tiles[0], canvas, 0, 0);
    CopyRect(tiles[1], canvas, tiles[0].Width, 0);
    CopyRect(tiles[2], canvas, 0, tiles[0].Height);
    CopyRect(tiles[3], canvas, tiles[0].Width, tiles[0].Height);
    if (canvas.Empty()) {
      EXPECT_FALSE(Exists(output));
      continue;
    }
    const RgbImage expected =
        Resize(canvas, std::max(canvas.Width / 2, 1u), std::max(canvas.Height / 2, 1u), ResizeFilter::Bilinear);
    SaveJpeg(expected, folder / "expected.jpg", 100);
    EXPECT_EQ(ReadBytes(output), ReadBytes(folder / "expected.jpg"));
  }
}

TEST(ScaleTile, UsesTheFilterAndQualityOfItsSettings) {
  // Alternating black and white columns: point sampling keeps only the white ones, a kernel averages.
  ScratchFolder folder;
  RgbImage stripes = MakeCanvas(16, 16);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; x += 2) std::fill_n(stripes.Row(y) + x * 3, 3, uint8_t(255));
  }
  SaveJpeg(stripes, folder / "tile.jpg", 100);
  const auto scale = [&](int filter, int quality, const std::string& output) {
    const auto tile = std::make_shared<const std::vector<uint8_t>>(ReadBytes(folder / "tile.jpg"));
    ScaleWorkspace workspace;
    ScaleTile({.Sources = {tile, tile, tile, tile}, .Output = folder / output},
              ScaleSettings{filter, {.Quality = quality}}, workspace);
    const RgbImage image = LoadJpeg(folder / output);
    EXPECT_EQ(image.Width, 16u);
    double sum = 0;
    for (uint8_t byte : image.Pixels) sum += byte;
    return sum / double(image.Pixels.size());
  };
  EXPECT_GT(scale(0, 100, "nearest.jpg"), 230);
  EXPECT_NEAR(scale(1, 100, "bilinear.jpg"), 128, 20);
  scale(0, 5, "coarse.jpg");
  EXPECT_LT(std::filesystem::file_size(folder / "coarse.jpg"), std::filesystem::file_size(folder / "nearest.jpg"));
}

}  // namespace
}  // namespace pyratile
