#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "imaging/Resize.h"
#include "tiling/HalvingCascade.h"

namespace pyratile {
namespace {

// Seeded noise over a diagonal gradient: smooth areas and hard detail, so that every tap's weight shows.
RgbImage NoiseOverGradient(uint32_t width, uint32_t height) {
  RgbImage image = MakeCanvas(width, height);
  uint32_t state = 0x9e3779b9u ^ (width * 7919u + height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t channel = 0; channel < 3; ++channel) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int gradient = int((x * 255u) / std::max(width, 1u) + (y * 255u) / std::max(height, 1u)) / 2;
        const int noise = (state & 0xf00) == 0 ? int(state & 0xff) - 128 : int(state % 41) - 20;  // rare spikes
        image.Row(y)[x * 3 + channel] = uint8_t(std::clamp(gradient + noise + int(channel) * 20, 0, 255));
      }
    }
  }
  return image;
}

uint32_t Halve(uint32_t side, Halving halving) {
  return halving == Halving::Up ? (side + 1) / 2 : std::max(side / 2, 1u);
}

// The chunk sizes rows come in: the same size throughout, or a cycle of irregular ones.
struct Chunking {
  const char* Name;
  std::vector<uint32_t> Sizes;
  std::size_t Padding;  // bytes between rows beyond the pixels
};

// What the sink saw: every level's rows in the order they came, and how many had come when.
struct Received {
  std::vector<RgbImage> Levels;
  std::vector<uint32_t> Made;
};

const char* FilterName(ResizeFilter filter) {
  switch (filter) {
    case ResizeFilter::Nearest: return "nearest";
    case ResizeFilter::Bilinear: return "bilinear";
    case ResizeFilter::Bicubic: return "bicubic";
    case ResizeFilter::Lanczos: return "lanczos";
  }
  return "?";
}

// Row y of a level is made once the level above has the rows its widest taps (Lanczos, radius 3, on a
// level a little more than twice as high) can reach: it never waits for more of the image.
uint32_t RowsMadeBy(uint32_t rowsAbove, uint32_t heightAbove, uint32_t height) {
  uint32_t made = 0;
  while (made < height && std::min(uint64_t(std::ceil(2.01 * made)) + 10, uint64_t{heightAbove}) <= rowsAbove) ++made;
  return made;
}

TEST(HalvingCascade, EveryLevelIsTheLevelAboveResizedWholeWhateverTheChunks) {
  struct Size {
    uint32_t Width, Height;
  };
  // Strips, the smallest squares, odd sides, a tile and a pixel, and sides that are odd at several levels.
  const std::vector<Size> sizes = {{1, 1},     {1, 300},   {300, 1},   {2, 2},     {3, 5},
                                   {513, 300}, {723, 359}, {1025, 1027}};
  const std::vector<Chunking> chunkings = {
      {"one row", {1}, 0}, {"256 rows", {256}, 0}, {"irregular", {3, 1, 7, 254, 2, 31, 100}, 5}, {"all", {~0u}, 0}};
  for (const Size size : sizes) {
    const RgbImage source = NoiseOverGradient(size.Width, size.Height);
    for (ResizeFilter filter :
         {ResizeFilter::Nearest, ResizeFilter::Bilinear, ResizeFilter::Bicubic, ResizeFilter::Lanczos}) {
      for (Halving halving : {Halving::Down, Halving::Up}) {
        // Down to 1 x 1 and one level more, which stays 1 x 1.
        uint32_t longer = std::max(size.Width, size.Height);
        uint16_t levels = 1;
        for (; longer > 1; longer = (longer + 1) / 2) ++levels;
        std::vector<RgbImage> expected = {source};
        for (uint16_t level = 1; level <= levels; ++level) {
          const RgbImage& above = expected.back();
          expected.push_back(Resize(above, Halve(above.Width, halving), Halve(above.Height, halving), filter));
        }

        for (const Chunking& chunking : chunkings) {
          const std::string label = std::to_string(size.Width) + "x" + std::to_string(size.Height) + " " +
                                    FilterName(filter) + (halving == Halving::Up ? " up, " : " down, ") + chunking.Name;
          Received received;
          received.Made.assign(levels + 1, 0);
          received.Levels.resize(levels + 1);
          for (uint16_t level = 1; level <= levels; ++level)
            received.Levels[level] = MakeCanvas(expected[level].Width, expected[level].Height, 77);
          bool inOrder = true;
          HalvingCascade cascade(size.Width, size.Height, levels, filter, halving,
                                 [&](uint16_t level, uint32_t row, const uint8_t* pixels) {
                                   ASSERT_TRUE(level >= 1 && level <= levels) << label;
                                   inOrder = inOrder && row == received.Made[level];
                                   RgbImage& image = received.Levels[level];
                                   ASSERT_LT(row, image.Height) << label << ", level " << level;
                                   std::copy_n(pixels, std::size_t{image.Width} * 3, image.Row(row));
                                   ++received.Made[level];
                                 });
          for (uint16_t level = 0; level <= levels; ++level) {
            ASSERT_EQ(cascade.LevelWidth(level), expected[level].Width) << label << ", level " << level;
            ASSERT_EQ(cascade.LevelHeight(level), expected[level].Height) << label << ", level " << level;
          }

          // The rows, `padding` bytes apart beyond their pixels, in the chunking's sizes.
          const std::size_t stride = std::size_t{size.Width} * 3 + chunking.Padding;
          std::vector<uint8_t> rows(stride * size.Height, 0xee);
          for (uint32_t y = 0; y < size.Height; ++y)
            std::copy_n(source.Row(y), std::size_t{size.Width} * 3, rows.data() + y * stride);
          for (uint32_t added = 0, chunk = 0; added < size.Height; ++chunk) {
            const uint32_t count = std::min(chunking.Sizes[chunk % chunking.Sizes.size()], size.Height - added);
            cascade.Add(rows.data() + added * stride, stride, count);
            added += count;
            received.Made[0] = added;
            for (uint16_t level = 1; level <= levels; ++level) {
              ASSERT_GE(received.Made[level],
                        RowsMadeBy(received.Made[level - 1], expected[level - 1].Height, expected[level].Height))
                  << label << ": level " << level << " waits for more rows than its taps read, after " << added;
            }
          }
          EXPECT_TRUE(inOrder) << label;
          for (uint16_t level = 1; level <= levels; ++level) {
            ASSERT_EQ(received.Made[level], expected[level].Height) << label << ", level " << level;
            ASSERT_EQ(received.Levels[level].Pixels, expected[level].Pixels) << label << ", level " << level;
          }
        }
      }
    }
  }
}

TEST(HalvingCascade, NoLevelsOrAnEmptyImageMakesNoRows) {
  int rows = 0;
  const auto count = [&](uint16_t, uint32_t, const uint8_t*) { ++rows; };
  const RgbImage source = NoiseOverGradient(4, 4);
  HalvingCascade none(4, 4, 0, ResizeFilter::Lanczos, Halving::Up, count);
  none.Add(source.Pixels.data(), 12, 4);
  HalvingCascade empty(0, 0, 3, ResizeFilter::Lanczos, Halving::Down, count);
  empty.Add(source.Pixels.data(), 12, 4);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(none.LevelWidth(0), 4u);
}

}  // namespace
}  // namespace pyratile
