// Sources stored turned, TIFF and JPEG with each of the eight orientations, tiled and compared tile by tile
// with what ImageMagick's -auto-orient makes of the same file.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "imaging/Jpeg.h"
#include "tests/support/FormatFixtures.h"
#include "tests/support/RunFixture.h"
#include "viewers/Layout.h"
#include "viewers/PanoJSLayout.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;

// Steep ramps up and down, across and along, so that a picture mirrored, flipped or shifted by one pixel
// differs; without edges, which JPEG would blur.
uint8_t Zigzag(uint32_t value) { return uint8_t(value % 512 < 256 ? value % 256 : 255 - value % 256); }
Rgba8 Ramps(uint32_t x, uint32_t y) { return {Zigzag(x * 6), Zigzag(y * 6), Zigzag(x * 3 + y * 9), 255}; }

// The pixels of a PPM that ImageMagick writes.
RgbImage ReadPpm(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  std::istringstream header(std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64)));
  std::string magic;
  int maximum = 0;
  RgbImage image;
  header >> magic >> image.Width >> image.Height >> maximum;
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maximum, 255);
  image.Pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
  EXPECT_EQ(image.Pixels.size(), std::size_t{image.Width} * image.Height * 3) << path;
  return image;
}

// The file's picture as ImageMagick shows it: upright, or with keepStored as stored.
RgbImage Reference(const std::string& source, const std::string& scratch, bool keepStored) {
  const std::string ppm = scratch + "reference.ppm";
  const std::string command =
      "convert '" + source + "' " + (keepStored ? "" : "-auto-orient ") + "+repage -depth 8 'ppm:" + ppm + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadPpm(ppm);
}

// The mean difference of a tile's samples from the part of the picture at left, top.
double MeanDifference(const RgbImage& tile, const RgbImage& picture, uint32_t left, uint32_t top) {
  double sum = 0;
  for (uint32_t y = 0; y < tile.Height; ++y)
    for (uint32_t i = 0; i < tile.Width * 3; ++i)
      sum += std::abs(int{tile.Row(y)[i]} - int{picture.Row(top + y)[left * 3 + i]});
  return sum / (double(tile.Width) * tile.Height * 3);
}

struct Case {
  uint32_t Width, Height;  // as stored
  bool Jpeg;
  bool KeepStored;                         // --keep-orientation
  uint16_t Photometric = PHOTOMETRIC_RGB;  // of a TIFF; YCbCr is read through libtiff's conversion to RGBA
};

class OrientationTest : public RunFixture {};

TEST_F(OrientationTest, TilesShowThePictureAsAViewerTurnsIt) {
  settings.TileSize = 128;
  // One tile; tiles of several rows and columns whose band boundary falls inside the picture's last tile
  // row or column when its stored rows run backwards.
  const Case cases[] = {
      {40, 24, false, false},
      {300, 200, false, false},
      {300, 600, false, false},  // five bands, each read while the one before is cut into its tiles
      {40, 24, true, false},
      {300, 200, true, false},
      {300, 200, false, true},
      {300, 200, true, true},
      {300, 200, false, false, PHOTOMETRIC_YCBCR},
  };
  JpegDecoder decoder;
  for (const Case& c : cases) {
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + (c.Jpeg ? " JPEG" : " TIFF") +
                   (c.Photometric == PHOTOMETRIC_YCBCR ? " YCbCr" : "") + (c.KeepStored ? " kept as stored" : "") +
                   ", orientation " + std::to_string(orientation));
      const std::string name = "o" + std::to_string(orientation) + (c.Jpeg ? ".jpg" : ".tif");
      UseSource(name);
      UseOutput(scratch / ("out-" + name + (c.KeepStored ? "-kept" : "") + std::to_string(c.Photometric)));
      if (c.Jpeg) {
        WriteJpeg(settings.SourcePath, {.Width = c.Width, .Height = c.Height, .Orientation = orientation}, Ramps);
      } else {
        ASSERT_TRUE(WriteTiff(
            settings.SourcePath,
            {.Width = c.Width, .Height = c.Height, .Photometric = c.Photometric, .Orientation = orientation}, Ramps));
      }
      source.ProbeKind(SourceKindOf(settings.SourcePath), host);
      ASSERT_TRUE(source.Info.Valid);
      if (c.KeepStored) source.Info.Orientation = kUpright;
      const RgbImage picture = Reference(settings.SourcePath, scratch / "", c.KeepStored);
      EXPECT_EQ(PublishedWidth(source.Info), picture.Width);
      EXPECT_EQ(PublishedHeight(source.Info), picture.Height);

      ASSERT_EQ(Run(Viewer::None).Outcome, RunOutcome::Completed) << host.Messages.back();
      const TileGrid grid = MakeTileGrid(picture.Width, picture.Height, 128);
      for (uint32_t row = 0; row < grid.Rows; ++row) {
        for (uint32_t column = 0; column < grid.Columns; ++column) {
          const std::string tile = PanoJSTileName(out + "img/" + SourceStem(name) + "_", 0, column, row) + ".jpg";
          const RgbImage pixels = decoder.Load(tile);
          ASSERT_EQ(pixels.Width, grid.ColumnWidth(column + 1)) << tile;
          ASSERT_EQ(pixels.Height, grid.RowHeight(row + 1)) << tile;
          EXPECT_LT(MeanDifference(pixels, picture, column * 128, row * 128), 2.0) << tile;
        }
      }
    }
  }
}

// A source stored on its side: its first band of stored rows is the picture's right-hand tile column, 72
// pixels wide; the second, 128 rows from stored row 72 on, its left-hand column.
class TurnedSourceTest : public RunFixture {
 protected:
  RgbImage picture;
  JpegDecoder decoder;

  void SetUp() override {
    RunFixture::SetUp();
    settings.TileSize = 128;
    UseSource("turned.tif");
    ASSERT_TRUE(WriteTiff(settings.SourcePath, {.Width = 300, .Height = 200, .Orientation = 6}, Ramps));
    source.ProbeTiff(host);
    ASSERT_TRUE(source.Info.Valid);
    picture = Reference(settings.SourcePath, scratch / "", false);
    ASSERT_EQ(picture.Width, 200u);
  }

  std::string Tile(uint32_t column, uint32_t row) const {
    return PanoJSTileName(out + "img/turned_", 0, column, row) + ".jpg";
  }

  // When the second band is about to be read, does what the test asks.
  void AtSecondBand(std::function<void(RecordingHost&)> action) {
    host.OnTurn = [action, done = false](RecordingHost& h) mutable {
      if (done || h.LastStatus().rfind("Exporting row 2/2", 0) != 0) return;
      done = true;
      action(h);
    };
  }
};

// Cut short, a turned source is published whole: what was read where it belongs, white where it could
// not be read, so that every tile exists for the smaller levels. The failed row is counted in stored rows.
TEST_F(TurnedSourceTest, CutShortIsPublishedWholeWhiteWhereItCouldNotBeRead) {
  AtSecondBand([this](RecordingHost&) { std::filesystem::resize_file(settings.SourcePath, 4096); });

  const RunResult result = Run(Viewer::PanoJS);

  EXPECT_EQ(result.Outcome, RunOutcome::Completed);
  EXPECT_TRUE(result.ReadFailed);
  EXPECT_EQ(result.FailedRow, 72u);
  for (uint32_t row = 0; row < 3; ++row) {
    const RgbImage read = decoder.Load(Tile(1, row));
    ASSERT_EQ(read.Width, 72u);
    EXPECT_LT(MeanDifference(read, picture, 128, row * 128), 2.0) << row;
    const RgbImage white = decoder.Load(Tile(0, row));
    ASSERT_EQ(white.Width, 128u);
    for (const uint8_t sample : white.Pixels) ASSERT_GE(sample, 250) << row;
  }
  EXPECT_TRUE(std::filesystem::exists(PanoJSTileName(out + "img/turned_", 1, 0, 0) + ".jpg"));
}

// Stopped between bands, the band that was complete keeps its tiles; the rows read of the next one are no
// whole row of any tile, and leave no strip.
TEST_F(TurnedSourceTest, StoppedKeepsTheTilesOfWholeBandsOnly) {
  AtSecondBand([](RecordingHost& h) { h.Stop = true; });

  EXPECT_EQ(Run(Viewer::None).Outcome, RunOutcome::Aborted);

  for (uint32_t row = 0; row < 3; ++row) {
    EXPECT_LT(MeanDifference(decoder.Load(Tile(1, row)), picture, 128, row * 128), 2.0) << row;
    EXPECT_FALSE(std::filesystem::exists(Tile(0, row))) << row;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
    EXPECT_NE(entry.path().extension(), ".raw") << entry.path();
}

}  // namespace
}  // namespace pyratile
