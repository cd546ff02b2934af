// Runs whose smaller levels are halved from the pixels as the rows stream in: every layout's tiles at the
// sizes its format defines, close to the source halved level by level; a turned source; a source cut
// short; tiles that overlap their neighbours. (Stop is the run's, whichever way its levels are made.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "geometry/Geometry.h"
#include "imaging/Jpeg.h"
#include "imaging/Resize.h"
#include "source/VelmarUtils.h"
#include "tests/support/CliProcess.h"
#include "tests/support/ExactHalving.h"
#include "tests/support/FormatFixtures.h"
#include "tests/support/RunFixture.h"
#include "viewers/IiifImage.h"
#include "viewers/Layouts.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;
using namespace pyratile::testing;

// Grey waves a few pixels long across and along, which each filter halves differently, over slopes of
// colour: JPEG keeps both close, where it would blur waves of colour.
Rgba8 Waves(uint32_t x, uint32_t y) {
  const double wave = 30 * std::sin(x / 1.7) + 30 * std::sin(y / 2.3);
  const auto sample = [wave](double slope) { return uint8_t(std::lround(std::clamp(slope + wave, 0.0, 255.0))); };
  return {sample(70 + x / 16.0), sample(100 + y / 16.0), sample(90 + (x + y) / 32.0), 255};
}

// The picture and every level below it, each the one above halved exactly: the pixels a level from the
// pixels must come close to.
std::vector<RgbImage> Halvings(RgbImage picture, uint16_t levels, ResizeFilter filter) {
  std::vector<RgbImage> halvings{std::move(picture)};
  while (halvings.size() <= levels) halvings.push_back(ReferenceHalf(halvings.back(), filter));
  return halvings;
}

// Mean and largest difference of a tile's luma from the part of the picture at left, top: JPEG halves the
// chroma, which in tiles of a few pixels leaves little of it.
struct Difference {
  double Mean = 0;
  double Largest = 0;
};
double Luma(const uint8_t* pixel) { return 0.299 * pixel[0] + 0.587 * pixel[1] + 0.114 * pixel[2]; }
Difference Compare(const RgbImage& tile, const RgbImage& picture, uint32_t left, uint32_t top) {
  Difference difference;
  for (uint32_t y = 0; y < tile.Height; ++y)
    for (uint32_t x = 0; x < tile.Width; ++x) {
      const double d = std::abs(Luma(tile.Row(y) + x * 3) - Luma(picture.Row(top + y) + (left + x) * 3));
      difference.Mean += d;
      difference.Largest = std::max(difference.Largest, d);
    }
  difference.Mean /= double(tile.Width) * tile.Height;
  return difference;
}

class PixelLevelsTest : public RunFixture {
 protected:
  std::unique_ptr<OutputLayout> layout;  // of the last run
  bool iiif = false;

  void SetUp() override {
    RunFixture::SetUp();
    settings.Levels = LevelSource::Pixels;
    settings.Filter = ResizeFilter::Bicubic;
  }

  // A run of the layout of that name, and the layout as the run saw it, for the names of its tiles.
  RunResult Run(const std::string& name) {
    const LayoutKind& kind = FindLayout(name);
    const RunResult result = Tile(kind, source, levelTable, settings, host);
    const uint32_t width = PublishedWidth(source.Info), height = PublishedHeight(source.Info);
    layout = kind.Make({.Width = width,
                        .Height = height,
                        .RequestedTile = 256,
                        .Grid = MakeTileGrid(width, height, 256),
                        .OutputDir = out,
                        .SourceFileName = settings.SourceFileName,
                        .Pack = kind.Pack,
                        .Iiif = settings.Iiif,
                        .Table = &levelTable});
    iiif = name == "iiif";
    return result;
  }

  // The tile of a step (0: the full resolution) without extension; empty where the layout drops it
  // (a IIIF tile that repeats the level above).
  std::string TileName(uint32_t step, uint32_t column, uint32_t row) const {
    const IiifImage image{PublishedWidth(source.Info), PublishedHeight(source.Info), 256, settings.Iiif};
    if (iiif && IiifRepeatsLevelAbove(image, step, column, row)) return {};
    return layout->TilePath(step, column, row);
  }

  // A level whole, its tiles decoded and laid side by side.
  RgbImage LevelPicture(uint32_t step, uint32_t width, uint32_t height) const {
    RgbImage level = MakeCanvas(width, height);
    const TileGrid grid = MakeTileGrid(width, height, 256);
    JpegDecoder decoder;
    for (uint32_t row = 0; row < grid.Rows; ++row)
      for (uint32_t column = 0; column < grid.Columns; ++column)
        CopyRect(decoder.Load(TileName(step, column, row) + ".jpg"), level, column * 256, row * 256);
    return level;
  }

  // Every tile of every level decodes at the size of its place in a grid of 256-pixel tiles over the
  // picture halved rounding up, with overlap pixels of each neighbour, and holds those pixels within the bound.
  void ExpectLevels(const RunResult& result, const std::vector<RgbImage>& levels, double meanBound, double largestBound,
                    uint32_t overlap = 0) {
    ASSERT_EQ(result.LevelCount, levels.size());
    JpegDecoder decoder;
    for (uint32_t step = 0; step < levels.size(); ++step) {
      const RgbImage& level = levels[step];
      const TileGrid grid = MakeTileGrid(level.Width, level.Height, 256);
      for (uint32_t row = 0; row < grid.Rows; ++row)
        for (uint32_t column = 0; column < grid.Columns; ++column) {
          const std::string name = TileName(step, column, row);
          if (name.empty()) continue;
          SCOPED_TRACE(name);
          const RgbImage tile = decoder.Load(name + ".jpg");
          const uint32_t left = column * 256 - (column > 0 ? overlap : 0);
          const uint32_t top = row * 256 - (row > 0 ? overlap : 0);
          ASSERT_EQ(tile.Width, std::min(column * 256 + 256 + overlap, level.Width) - left);
          ASSERT_EQ(tile.Height, std::min(row * 256 + 256 + overlap, level.Height) - top);
          const Difference difference = Compare(tile, level, left, top);
          EXPECT_LT(difference.Mean, meanBound);
          EXPECT_LE(difference.Largest, largestBound);
        }
      // Nothing beyond the grid.
      EXPECT_FALSE(fs::exists(TileName(step, grid.Columns, 0) + ".jpg"));
      EXPECT_FALSE(fs::exists(TileName(step, 0, grid.Rows) + ".jpg"));
    }
  }
};

TEST_F(PixelLevelsTest, EveryLayoutGetsEveryLevelAtItsFormatsSizesFromThePixels) {
  struct Size {
    uint32_t Width, Height;
  };
  for (const std::string name : {"panojs", "zoomify", "deepzoom", "iiif"}) {
    for (const Size size : {Size{1, 300}, Size{513, 300}, Size{1025, 1027}}) {
      SCOPED_TRACE(name + ", " + std::to_string(size.Width) + " x " + std::to_string(size.Height));
      UseOutput(scratch / ("out-" + name + "-" + std::to_string(size.Width)));
      UseKro(size.Width, size.Height, Waves);
      host = RecordingHost{};
      const RunResult result = Run(name);
      ASSERT_EQ(result.Outcome, RunOutcome::Completed);
      EXPECT_TRUE(host.Messages.empty());
      const uint16_t levels = result.LevelCount - 1;
      // Deep Zoom halves down to one pixel; the others until the picture fits one tile.
      if (name == "deepzoom") EXPECT_EQ(levels, DeepZoomMaxLevel(size.Width, size.Height));
      ExpectLevels(result, Halvings(Picture(size.Width, size.Height, Waves), levels, ResizeFilter::Bicubic), 1.0, 4.0);
    }
  }
}

// A picture with odd sides at several levels, and a line near its right and bottom edges: every level
// is the exact halving of the level above, for every filter, within what one JPEG encode loses; the
// error where tiles join is the error elsewhere (no seam), and the line stays where halving puts it.
TEST_F(PixelLevelsTest, EveryFilterHalvesOddSidesExactlyWithNoSeamAtTheJoins) {
  constexpr uint32_t kWidth = 1001, kHeight = 703;
  const auto picture = [](uint32_t x, uint32_t y) {
    if (x == 900 || y == 650) return Rgba8{20, 20, 20, 255};
    return Waves(x, y);
  };
  // At the finest JPEG the tiles can have, so that what is measured is the halving.
  settings.Quality = 100;
  settings.JpegChroma = Chroma::Full444;
  UseKro(kWidth, kHeight, picture);
  for (const int filterIndex : {0, 1, 2, 3}) {
    const ResizeFilter filter = FilterFromIndex(filterIndex);
    SCOPED_TRACE("filter " + std::to_string(filterIndex));
    settings.Filter = filter;
    UseOutput(scratch / ("exact-" + std::to_string(filterIndex)));
    const RunResult result = Run("deepzoom");
    ASSERT_EQ(result.Outcome, RunOutcome::Completed);
    // Each level against the reference halving of the level the run made above it, as a viewer shows them.
    RgbImage above = Picture(kWidth, kHeight, picture);
    for (uint32_t step = 1; step <= 3; ++step) {
      SCOPED_TRACE("level " + std::to_string(step));
      const RgbImage expected = ReferenceHalf(above, filter);
      const RgbImage made = LevelPicture(step, expected.Width, expected.Height);
      EXPECT_GE(Psnr(expected, made), 48.0);
      // Mean error on the two lines either side of every tile join, against everywhere else.
      double joins = 0, interior = 0;
      int64_t joinCount = 0, interiorCount = 0;
      for (uint32_t y = 0; y < made.Height; ++y)
        for (uint32_t x = 0; x < made.Width; ++x) {
          const bool join = (x % 256 == 0 || x % 256 == 255 || y % 256 == 0 || y % 256 == 255) && x > 0 && y > 0 &&
                            x + 1 < made.Width && y + 1 < made.Height;
          double error = 0;
          for (uint32_t c = 0; c < 3; ++c) error += std::abs(made.Row(y)[x * 3 + c] - expected.Row(y)[x * 3 + c]);
          (join ? joins : interior) += error;
          ++(join ? joinCount : interiorCount);
        }
      if (joinCount > 0) EXPECT_LE(joins / joinCount, 1.2 * interior / interiorCount + 0.05);
      above = made;
    }
  }
}

// Each level's tiles reported on its bar as they are written, all of them by the end.
TEST_F(PixelLevelsTest, EachLevelsBarCountsItsTiles) {
  UseKro(1025, 1027, Waves);
  ASSERT_EQ(Run("deepzoom").Outcome, RunOutcome::Completed);
  EXPECT_EQ(host.Bars[0].Position, 25);
  EXPECT_EQ(host.Bars[1].Maximum, 9);  // 513 x 514
  EXPECT_EQ(host.Bars[1].Position, 9);
  EXPECT_EQ(host.Bars[2].Position, 4);
  EXPECT_EQ(host.Bars[10].Maximum, 2);  // levels 10 and 11 below the full resolution: one tile each
  EXPECT_EQ(host.Bars[10].Position, 2);
  EXPECT_EQ(host.LastStatus(), "Tiling completed. 47 tiles created");
}

// The stored rows go into the levels as they come; each level is cut upright. With a symmetric filter the
// levels equal those of the picture stored upright.
TEST_F(PixelLevelsTest, ATurnedSourceGetsTheLevelsOfItsUprightCopy) {
  UseSource("turned.jpg");
  WriteJpeg(settings.SourcePath, {.Width = 700, .Height = 300, .Orientation = 6}, Waves);
  const std::string upright = scratch / "upright.tif";
  const std::string command = "convert '" + settings.SourcePath + "' -auto-orient -compress none '" + upright + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  source.ProbeKind(SourceKindOf(settings.SourcePath), host);
  ASSERT_TRUE(source.Info.Valid);
  UseOutput(scratch / "turned");
  const std::string turnedOut = out;
  const RunResult turned = Run("deepzoom");
  ASSERT_EQ(turned.Outcome, RunOutcome::Completed);

  UseSource("upright.tif");
  source.ProbeKind(SourceKindOf(settings.SourcePath), host);
  UseOutput(scratch / "upright");
  const RunResult straight = Run("deepzoom");
  ASSERT_EQ(straight.Outcome, RunOutcome::Completed);

  ASSERT_EQ(turned.LevelCount, straight.LevelCount);
  JpegDecoder decoder;
  uint32_t width = 300, height = 700;
  for (uint32_t step = 0; step < turned.LevelCount; ++step, width = (width + 1) / 2, height = (height + 1) / 2) {
    const TileGrid grid = MakeTileGrid(width, height, 256);
    for (uint32_t row = 0; row < grid.Rows; ++row)
      for (uint32_t column = 0; column < grid.Columns; ++column) {
        // The same name in both folders.
        const std::string name = TileName(step, column, row).substr(out.size()) + ".jpg";
        SCOPED_TRACE(name);
        const RgbImage one = decoder.Load(turnedOut + name);
        const RgbImage other = decoder.Load(out + name);
        ASSERT_EQ(one.Width, grid.ColumnWidth(column + 1));
        ASSERT_EQ(one.Height, grid.RowHeight(row + 1));
        ASSERT_EQ(other.Width, one.Width);
        ASSERT_EQ(other.Height, one.Height);
        EXPECT_LT(Compare(one, other, 0, 0).Mean, 1.0);
      }
  }
}

// The halving runs on the workers a band at a time, the smaller levels' bands filled a band later: a
// turned source, with overlap, several bands and every filter, writes the same bytes on one thread as on many,
// every level whole. Its last or first band is no higher than the overlap, so the band beside takes it whole.
TEST_F(PixelLevelsTest, TheThreadsChangeNoByte) {
  settings.Overlap = 1;
  for (const uint16_t orientation : {uint16_t{1}, uint16_t{6}}) {
    UseSource("turned-" + std::to_string(orientation) + ".jpg");
    WriteJpeg(settings.SourcePath, {.Width = 1100, .Height = 1025, .Orientation = orientation}, Waves);
    source.ProbeKind(SourceKindOf(settings.SourcePath), host);
    ASSERT_TRUE(source.Info.Valid);
    for (const int filterIndex : {0, 1, 2, 3}) {
      settings.Filter = FilterFromIndex(filterIndex);
      const std::string run = std::to_string(orientation) + "-" + std::to_string(filterIndex);
      std::vector<std::string> outputs;
      for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE("orientation-filter " + run + ", threads " + std::to_string(threads));
        settings.Threads = threads;
        UseOutput(scratch / ("threads-" + run + "-" + std::to_string(threads)));
        const RunResult result = Run("deepzoom");
        ASSERT_EQ(result.Outcome, RunOutcome::Completed);
        uint32_t width = orientation == 6 ? 1025 : 1100, height = orientation == 6 ? 1100 : 1025;
        for (uint32_t step = 0; step < result.LevelCount; ++step, width = (width + 1) / 2, height = (height + 1) / 2) {
          const TileGrid grid = MakeTileGrid(width, height, 256);
          EXPECT_TRUE(fs::exists(TileName(step, grid.Columns - 1, grid.Rows - 1) + ".jpg")) << step;
        }
        outputs.push_back(out);
      }
      int64_t files = 0;
      for (const auto& entry : fs::recursive_directory_iterator(outputs[0])) {
        if (!entry.is_regular_file()) continue;
        const fs::path other = outputs[1] / fs::relative(entry.path(), outputs[0]);
        SCOPED_TRACE(other.string());
        ASSERT_TRUE(fs::exists(other));
        EXPECT_EQ(ReadText(entry.path()), ReadText(other));
        ++files;
      }
      int64_t otherFiles = 0;
      for (const auto& entry : fs::recursive_directory_iterator(outputs[1])) otherFiles += entry.is_regular_file();
      EXPECT_EQ(files, otherFiles);
      EXPECT_GT(files, 30);
    }
  }
}

// Stopped while the levels' tiles are written: every tile there is whole, the run ends aborted with no
// strip and no viewer file.
// A source cut short: the full resolution's tiles up to the band it was cut in, and every smaller level
// whole, white where the rows were not read.
TEST_F(PixelLevelsTest, ASourceCutShortGetsEverySmallerLevelWhole) {
  UseKro(600, 700, Waves);
  fs::resize_file(settings.SourcePath, 20 + 300 * 600 * 4);
  const RunResult result = Run("deepzoom");
  EXPECT_EQ(result.Outcome, RunOutcome::Completed);
  EXPECT_TRUE(result.ReadFailed);
  EXPECT_EQ(result.FailedRow, 300u);
  EXPECT_EQ(host.Messages, std::vector<std::string>{"Read file error"});

  RgbImage read = Picture(600, 700, Waves);
  std::fill(read.Pixels.begin() + 300 * 600 * 3, read.Pixels.end(), uint8_t{255});
  const std::vector<RgbImage> levels = Halvings(read, result.LevelCount - 1, ResizeFilter::Bicubic);
  // The full resolution: tile rows 0 and 1 (cut in row 300, white below), none of row 2.
  JpegDecoder decoder;
  for (uint32_t column = 0; column < 3; ++column) {
    for (uint32_t row = 0; row < 2; ++row)
      EXPECT_LT(Compare(decoder.Load(TileName(0, column, row) + ".jpg"), levels[0], column * 256, row * 256).Mean, 1.0);
    EXPECT_FALSE(fs::exists(TileName(0, column, 2) + ".jpg"));
  }
  for (uint32_t step = 1; step < levels.size(); ++step) {
    const TileGrid grid = MakeTileGrid(levels[step].Width, levels[step].Height, 256);
    for (uint32_t row = 0; row < grid.Rows; ++row)
      for (uint32_t column = 0; column < grid.Columns; ++column) {
        const std::string name = TileName(step, column, row) + ".jpg";
        EXPECT_LT(Compare(decoder.Load(name), levels[step], column * 256, row * 256).Mean, 1.5) << name;
      }
  }
}

// Deep Zoom tiles that carry a pixel, or four, of each neighbour: the same pixels as the neighbour's own,
// on every level.
TEST_F(PixelLevelsTest, OverlappingTilesRepeatTheirNeighboursPixels) {
  UseKro(700, 600, Waves);
  for (const uint16_t overlap : {1, 4}) {
    SCOPED_TRACE("overlap " + std::to_string(overlap));
    settings.Overlap = overlap;
    UseOutput(scratch / ("overlap-" + std::to_string(overlap)));
    const RunResult result = Run("deepzoom");
    ASSERT_EQ(result.Outcome, RunOutcome::Completed);
    ExpectLevels(result, Halvings(Picture(700, 600, Waves), result.LevelCount - 1, ResizeFilter::Bicubic), 1.0, 4.0,
                 overlap);
  }
}

}  // namespace
}  // namespace pyratile
