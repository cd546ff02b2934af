/*
 * Tests ConvertTile, which turns a strip file of bare RGB samples into a JPEG tile. The strip is
 * named by a path without extension: the samples are read from that path with .raw, and the tile
 * appears beside it with .jpg. The tests write a strip into a scratch folder, convert it, and then
 * look at the decoded tile, its file size or the files that remain.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "imaging/Jpeg.h"
#include "source/VelmarUtils.h"
#include "tests/support/SourceFixtures.h"
#include "tiling/TileConversion.h"
#include "tiling/TilingError.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;

// Width times rows pixels of three bytes, without header or padding.
std::vector<uint8_t> SolidStrip(uint32_t width, uint32_t rows, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < width * rows; ++i) bytes.insert(bytes.end(), {r, g, b});
  return bytes;
}

// The default tolerance of 6 leaves room for JPEG's loss.
void ExpectNear(const uint8_t* pixel, int r, int g, int b, int tolerance = 6) {
  EXPECT_NEAR(pixel[0], r, tolerance);
  EXPECT_NEAR(pixel[1], g, tolerance);
  EXPECT_NEAR(pixel[2], b, tolerance);
}

TEST(TileConversionTest, TurnsAnEdgeStripIntoATileOfItsSizeAndDeletesIt) {
  testing::ScratchFolder scratch;
  const std::string strip = scratch / "pano_00000_00003_00002";
  testing::WriteBytes(strip + ".raw", SolidStrip(232, 188, 200, 100, 50));

  ConvertTile(strip, 232, 188, {.Quality = 100});

  EXPECT_FALSE(fs::exists(strip + ".raw"));
  const RgbImage tile = LoadJpeg(strip + ".jpg");
  ASSERT_EQ(tile.Width, 232u);
  ASSERT_EQ(tile.Height, 188u);
  ExpectNear(tile.Row(0), 200, 100, 50);
  // The last pixel of the last row, so a tile cut or shifted at its edge is noticed.
  ExpectNear(tile.Row(187) + 231 * 3, 200, 100, 50);
}

// A strip may hold fewer rows than the tile is high. The checks at rows 96 and 110 keep some
// distance from the border at row 100, where JPEG blurs black into white.
TEST(TileConversionTest, LeavesWhatAShortStripLacksWhite) {
  testing::ScratchFolder scratch;
  const std::string strip = scratch / "short";
  std::vector<uint8_t> bytes = SolidStrip(64, 100, 0, 0, 0);
  bytes.insert(bytes.end(), {0, 0, 0, 0, 0});  // one pixel and a part of the next in row 100
  testing::WriteBytes(strip + ".raw", bytes);

  ConvertTile(strip, 64, 256, {.Quality = 90});

  const RgbImage tile = LoadJpeg(strip + ".jpg");
  ASSERT_EQ(tile.Width, 64u);
  ASSERT_EQ(tile.Height, 256u);
  ExpectNear(tile.Row(50) + 32 * 3, 0, 0, 0);
  ExpectNear(tile.Row(96) + 32 * 3, 0, 0, 0);
  ExpectNear(tile.Row(110) + 32 * 3, 255, 255, 255);
  ExpectNear(tile.Row(255) + 63 * 3, 255, 255, 255);
}

TEST(TileConversionTest, EncodesAtTheQualityItIsGiven) {
  testing::ScratchFolder scratch;
  // Noise hardly compresses, so the quality setting has a strong effect on the file size; both
  // tiles come from the same bytes.
  std::vector<uint8_t> noise(128 * 128 * 3);
  std::srand(7);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(std::rand());
  for (const char* name : {"q5", "q100"}) testing::WriteBytes(scratch / name + ".raw", noise);

  ConvertTile(scratch / "q5", 128, 128, {.Quality = 5});
  ConvertTile(scratch / "q100", 128, 128, {.Quality = 100});

  EXPECT_LT(fs::file_size(scratch / "q5.jpg") * 4, fs::file_size(scratch / "q100.jpg"));
}

TEST(TileConversionTest, ReportsATileThatCannotBeWrittenAndStillDeletesTheStrip) {
  testing::ScratchFolder scratch;
  const std::string strip = scratch / "tile";
  testing::WriteBytes(strip + ".raw", SolidStrip(16, 16, 1, 2, 3));
  fs::create_directory(strip + ".jpg");  // a folder where the tile must go

  try {
    ConvertTile(strip, 16, 16, {.Quality = 100});
    // Reached when ConvertTile returns normally, which would hide the failed write.
    ADD_FAILURE() << "no error";
  } catch (const TilingError& error) {
    // The message has to name the tile, so that a user can tell which path was blocked.
    EXPECT_NE(std::string(error.what()).find(strip + ".jpg"), std::string::npos) << error.what();
  }
  // The strip goes even though the conversion ended in an exception.
  EXPECT_FALSE(fs::exists(strip + ".raw"));
}

}  // namespace
}  // namespace pyratile
