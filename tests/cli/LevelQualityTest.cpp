// Runs the built pyratile-cli and holds the smaller levels it writes to the exact source pixels halved
// level by level: no loss beyond the full resolution's, no seams along tile joins.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "bench/PyramidQuality.h"
#include "tests/cli/CliFixture.h"

namespace pyratile {
namespace {

using testing::Rgba8;

uint32_t Hash(uint32_t x, uint32_t y) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

// Photograph-like: soft gradients of light under grain, a fine weave and a few hard edges, in one tint.
// The weave is what a filter cut off at a tile's edge gets most wrong. JPEG keeps colour at half
// resolution, so colour that changed from pixel to pixel would be lost at every level alike and hide
// what the levels themselves lose.
Rgba8 Photograph(uint32_t x, uint32_t y) {
  const int grain = int(Hash(x, y) % 25) - 12;
  const int edge = (x / 97 + y / 61) % 5 == 0 ? 50 : 0;
  const double weave = 30 * std::sin(x * 0.57) * std::sin(y * 0.49);
  const int light = int(x * 120 / 1025 + y * 60 / 1027) + 40 + edge + grain + int(std::lround(weave));
  return {uint8_t(std::clamp(light + 20, 0, 255)), uint8_t(std::clamp(light, 0, 255)),
          uint8_t(std::clamp(light - 15, 0, 255)), 255};
}

// The measure the test below relies on: errors counted where they lie, joins told from the interior.
TEST(PyramidQuality, ErrorsCountWhereTheyLie) {
  const RgbImage reference = MakeCanvas(600, 300, 100);
  struct Case {
    const char* Name;
    uint32_t FromX, ToX;  // the columns given an error of 6
    double JoinRms, InteriorRms;
  };
  // Tiles of 256: the joins inside a 600 x 300 level are columns 256 and 512 and row 256, their bands
  // columns 254-257 and 510-513 and rows 254-257; the image's own edges are no joins.
  const double joins = 8 * 300 + 4 * 592, interior = 600 * 300 - joins;
  const Case cases[] = {
      {"none", 0, 0, 0, 0},
      {"all", 0, 600, 6, 6},
      {"at a join", 254, 258, 6 * std::sqrt(4 * 300 / joins), 0},
      {"beside a join", 258, 260, 6 * std::sqrt(2 * 4 / joins), 6 * std::sqrt(2 * 296 / interior)},
      {"at the image's edge", 0, 2, 6 * std::sqrt(2 * 4 / joins), 6 * std::sqrt(2 * 296 / interior)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RgbImage level = reference;
    for (uint32_t y = 0; y < level.Height; ++y) {
      for (uint32_t x = c.FromX; x < c.ToX; ++x) std::fill_n(level.Row(y) + x * 3, 3, uint8_t(106));
    }
    const quality::LevelQuality measured = quality::CompareLevel(level, reference, 256, 2);
    EXPECT_NEAR(measured.Joins.Rms(), c.JoinRms, 1e-9);
    EXPECT_NEAR(measured.Interior.Rms(), c.InteriorRms, 1e-9);
    EXPECT_EQ(measured.All.Samples, 600u * 300 * 3);
    const double errorPixels = double(c.ToX - c.FromX) * 300;
    EXPECT_DOUBLE_EQ(measured.All.Psnr(), 10 * std::log10(255.0 * 255.0 / (36 * errorPixels / (600 * 300))));
  }
}

class LevelQualityTest : public testing::CliFixture {};

TEST_F(LevelQualityTest, SmallerLevelsFromThePixelsLoseNoMoreThanTheFullResolutionAndShowNoSeams) {
  constexpr uint32_t width = 1025, height = 1027;
  const std::string source = scratch / "pano.kro";
  testing::WriteKro(source, width, height, 8, Photograph);
  const RgbImage pixels = testing::Picture(width, height, Photograph);
  const testing::CliRun run =
      Cli({"--levels", "pixels", "-q", "95", "-f", "lanczos", "--viewer", "deepzoom", "-o", scratch / "out", source});
  ASSERT_EQ(run.Exit, 0) << run.Err;

  const std::vector<quality::LevelQuality> levels =
      quality::MeasurePyramid(pixels, scratch / "out", quality::PyramidLayout::DeepZoom, ResizeFilter::Lanczos);
  ASSERT_EQ(levels.size(), 12u);
  const double full = levels[0].All.Psnr();
  for (const quality::LevelQuality& level : levels) {
    SCOPED_TRACE("level " + std::to_string(level.Halvings) + " halvings below the full resolution, " +
                 std::to_string(level.Width) + "x" + std::to_string(level.Height));
    // Deep Zoom's sides: the full resolution's divided by 2^k, rounded up.
    EXPECT_EQ(level.Width, (width - 1) / (1u << level.Halvings) + 1);
    EXPECT_EQ(level.Height, (height - 1) / (1u << level.Halvings) + 1);
    EXPECT_GE(level.All.Psnr(), full - 0.5);
    if (level.Joins.Samples > 0) EXPECT_LE(level.Joins.Rms(), 1.2 * level.Interior.Rms());
  }
}

}  // namespace
}  // namespace pyratile
