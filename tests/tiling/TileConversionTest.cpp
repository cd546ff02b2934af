/*
 * Turns single tiles into JPEG files with ConvertTile and checks what lands on disk. The pixels
 * come either from memory, as a TileSource, or from an open band file, as a FileTile with a byte
 * offset and a row stride. Each test works in its own scratch folder, and the tile's name is
 * passed without extension, so the tests add .jpg or .raw themselves.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "files/UniqueFd.h"
#include "imaging/Jpeg.h"
#include "source/VelmarUtils.h"
#include "tests/support/SourceFixtures.h"
#include "tiling/TileConversion.h"
#include "tiling/TilingError.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> SolidStrip(uint32_t width, uint32_t rows, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < width * rows; ++i) bytes.insert(bytes.end(), {r, g, b});
  return bytes;
}

// JPEG is lossy, so each channel may be off by the tolerance even in a flat area.
void ExpectNear(const uint8_t* pixel, int r, int g, int b, int tolerance = 6) {
  EXPECT_NEAR(pixel[0], r, tolerance);
  EXPECT_NEAR(pixel[1], g, tolerance);
  EXPECT_NEAR(pixel[2], b, tolerance);
}

// A band's rows in a file of their own, open for reading.
UniqueFd BandFile(const std::string& path, const std::vector<uint8_t>& rows) {
  testing::WriteBytes(path, rows);
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(TileConversionTest, TakesATileOfABandInAFileAtItsPlaceAcrossTheBand) {
  testing::ScratchFolder scratch;
  // Rows 300 pixels wide: 68 dark ones, then the tile's 232, the edge tile of its band.
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < 188; ++y) {
    const std::vector<uint8_t> left = SolidStrip(68, 1, 10, 10, 10), right = SolidStrip(232, 1, 200, 100, 50);
    rows.insert(rows.end(), left.begin(), left.end());
    rows.insert(rows.end(), right.begin(), right.end());
  }
  const UniqueFd file = BandFile(scratch / "band", rows);
  const std::string name = scratch / "pano_00000_00001_00002";
  ConversionWorkspace workspace;
  // The tile starts 68 * 3 = 204 bytes into each 900-byte row. Ignoring the offset would put the
  // dark 10, 10, 10 in its first pixel; a wrong stride would let dark pixels into later rows.
  ConvertTile(name, FileTile{file.Get(), 68 * 3, 300 * 3, 232, 188}, {.Quality = 100}, workspace, false);

  const RgbImage tile = LoadJpeg(name + ".jpg");
  ASSERT_EQ(tile.Width, 232u);
  ASSERT_EQ(tile.Height, 188u);
  ExpectNear(tile.Row(0), 200, 100, 50);
  ExpectNear(tile.Row(187) + 231 * 3, 200, 100, 50);
}

TEST(TileConversionTest, LeavesWhatTheBandsFileLacksWhite) {
  testing::ScratchFolder scratch;
  std::vector<uint8_t> bytes = SolidStrip(64, 100, 0, 0, 0);
  bytes.insert(bytes.end(), {0, 0, 0, 0, 0});  // one pixel and a part of the next in row 100
  const UniqueFd file = BandFile(scratch / "band", bytes);
  const std::string name = scratch / "short";
  ConversionWorkspace workspace;
  // The file ends at byte 100 * 192 + 5 = 19205, while 256 rows would take 49152.
  ConvertTile(name, FileTile{file.Get(), 0, 64 * 3, 64, 256}, {.Quality = 90}, workspace, false);

  const RgbImage tile = LoadJpeg(name + ".jpg");
  ASSERT_EQ(tile.Width, 64u);
  ASSERT_EQ(tile.Height, 256u);
  ExpectNear(tile.Row(50) + 32 * 3, 0, 0, 0);
  // Rows 96 and 110 keep some distance from the edge at row 100, which compression blurs.
  ExpectNear(tile.Row(96) + 32 * 3, 0, 0, 0);
  ExpectNear(tile.Row(110) + 32 * 3, 255, 255, 255);
  ExpectNear(tile.Row(255) + 63 * 3, 255, 255, 255);
}

TEST(TileConversionTest, EncodesAtTheQualityItIsGiven) {
  testing::ScratchFolder scratch;
  std::vector<uint8_t> noise(128 * 128 * 3);
  // Noise compresses badly, so the quality decides the size; the fixed seed repeats the same bytes
  // on one C library.
  std::srand(7);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(std::rand());
  const TileSource tile{noise.data(), 3, 128 * 3, 128, 128};
  ConversionWorkspace workspace;
  ConvertTile(scratch / "q5", tile, {.Quality = 5}, workspace, false);
  ConvertTile(scratch / "q100", tile, {.Quality = 100}, workspace, false);

  EXPECT_LT(fs::file_size(scratch / "q5.jpg") * 4, fs::file_size(scratch / "q100.jpg"));
}

TEST(TileConversionTest, ReportsATileThatCannotBeWrittenAndStillDeletesAStaleStrip) {
  testing::ScratchFolder scratch;
  const std::string name = scratch / "tile";
  testing::WriteBytes(name + ".raw", SolidStrip(16, 16, 1, 2, 3));
  fs::create_directory(name + ".jpg");  // a folder where the tile must go
  const std::vector<uint8_t> pixels = SolidStrip(16, 16, 1, 2, 3);

  try {
    ConversionWorkspace workspace;
    // The last argument, false in the other tests, asks for the strip's deletion, which must
    // happen although writing the tile throws.
    ConvertTile(name, TileSource{pixels.data(), 3, 16 * 3, 16, 16}, {.Quality = 100}, workspace, true);
    ADD_FAILURE() << "no error";
  } catch (const TilingError& error) {
    EXPECT_NE(std::string(error.what()).find(name + ".jpg"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(fs::exists(name + ".raw"));
}

}  // namespace
}  // namespace pyratile
