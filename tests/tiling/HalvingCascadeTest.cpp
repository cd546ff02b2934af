#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/Resize.h"
#include "tests/support/ExactHalving.h"
#include "tiling/HalvingCascade.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;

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
    case ResizeFilter::Nearest:
      return "nearest";
    case ResizeFilter::Bilinear:
      return "bilinear";
    case ResizeFilter::Bicubic:
      return "bicubic";
    case ResizeFilter::Lanczos:
      return "lanczos";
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

// Levels down to 1 x 1 and one more, which stays 1 x 1.
uint16_t LevelsToOnePixel(uint32_t width, uint32_t height) {
  uint16_t levels = 1;
  for (uint32_t longer = std::max(width, height); longer > 1; longer = HalvedSide(longer, Halving::Up)) ++levels;
  return levels;
}

// Every level of a cascade fed all rows at once, as stored.
std::vector<RgbImage> CascadeLevels(const RgbImage& stored, uint16_t levels, ResizeFilter filter, Orientation turn) {
  std::vector<RgbImage> made(levels + 1);
  made[0] = stored;
  HalvingCascade cascade(stored.Width, stored.Height, levels, filter, turn,
                         [&](uint16_t level, uint32_t row, const uint8_t* pixels) {
                           RgbImage& image = made[level];
                           if (image.Empty()) image = MakeCanvas(cascade.LevelWidth(level), cascade.LevelHeight(level));
                           std::copy_n(pixels, std::size_t{image.Width} * 3, image.Row(row));
                         });
  cascade.Add(stored.Pixels.data(), std::size_t{stored.Width} * 3, stored.Height);
  return made;
}

// Level k + 1 is level k scaled by exactly 1/2 about the upright picture's top-left corner, for every filter
// and every way the picture may be stored: within one step of rounding of the reference in double precision,
// and for nearest the top left pixel of each 2 x 2 of the upright picture, exactly.
TEST(HalvingCascade, EveryLevelIsTheUprightLevelAboveHalvedExactlyInEveryOrientation) {
  struct Size {
    uint32_t Width, Height;
  };
  // A pixel, strips, odd sides at one level or several, and even ones.
  const std::vector<Size> sizes = {{1, 1}, {1, 37}, {37, 1}, {2, 2}, {3, 5}, {300, 128}, {263, 157}};
  for (const Size size : sizes) {
    const RgbImage picture = NoiseOverGradient(size.Width, size.Height);
    const uint16_t levels = LevelsToOnePixel(size.Width, size.Height);
    for (ResizeFilter filter :
         {ResizeFilter::Nearest, ResizeFilter::Bilinear, ResizeFilter::Bicubic, ResizeFilter::Lanczos}) {
      for (uint8_t value = 1; value <= 8; ++value) {
        const Orientation turn = OrientationOf(value);
        const std::vector<RgbImage> made = CascadeLevels(Stored(picture, turn), levels, filter, turn);
        for (uint16_t level = 1; level <= levels; ++level) {
          SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height) + " " + FilterName(filter) +
                       ", orientation " + std::to_string(value) + ", level " + std::to_string(level));
          ASSERT_FALSE(made[level].Empty());
          const RgbImage expected = ReferenceHalf(Upright(made[level - 1], turn), filter);
          const RgbImage upright = Upright(made[level], turn);
          ASSERT_EQ(upright.Width, expected.Width);
          ASSERT_EQ(upright.Height, expected.Height);
          int largest = 0;
          for (std::size_t i = 0; i < expected.Pixels.size(); ++i)
            largest = std::max(largest, std::abs(int(upright.Pixels[i]) - int(expected.Pixels[i])));
          EXPECT_LE(largest, filter == ResizeFilter::Nearest ? 0 : 1);
        }
      }
    }
  }
}

// Runs the parts each on a thread of its own, all at once.
void SpreadOnThreads(std::size_t parts, const std::function<void(std::size_t)>& part) {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < parts; ++i) threads.emplace_back(part, i);
  for (std::thread& thread : threads) thread.join();
}

// Whatever the chunks the rows come in, and whether the levels are made whole or in ranges of their
// columns at once (levels wide enough for several ranges of filtering, and of picking), the rows are
// the same and come in order, as soon as they can.
TEST(HalvingCascade, RowsGoOutInOrderAsSoonAsTheirTapsHaveComeWhateverTheChunksAndRanges) {
  struct Size {
    uint32_t Width, Height;
  };
  const std::vector<Size> sizes = {{1, 300}, {300, 1}, {3, 5}, {513, 300}, {1025, 1027}, {2600, 300}, {32800, 9}};
  const std::vector<Chunking> chunkings = {
      {"one row", {1}, 0}, {"256 rows", {256}, 0}, {"irregular", {3, 1, 7, 254, 2, 31, 100}, 5}};
  for (const Size size : sizes) {
    const RgbImage source = NoiseOverGradient(size.Width, size.Height);
    const uint16_t levels = LevelsToOnePixel(size.Width, size.Height);
    for (ResizeFilter filter : {ResizeFilter::Nearest, ResizeFilter::Lanczos}) {
      const std::vector<RgbImage> expected = CascadeLevels(source, levels, filter, Orientation{});
      for (const unsigned ways : {1u, 5u})
        for (const Chunking& chunking : chunkings) {
          const std::string label = std::to_string(size.Width) + "x" + std::to_string(size.Height) + " " +
                                    FilterName(filter) + ", " + chunking.Name + ", " + std::to_string(ways) + " ways";
          Received received;
          received.Made.assign(levels + 1, 0);
          received.Levels.resize(levels + 1);
          for (uint16_t level = 1; level <= levels; ++level)
            received.Levels[level] = MakeCanvas(expected[level].Width, expected[level].Height, 77);
          bool inOrder = true;
          HalvingCascade cascade(
              size.Width, size.Height, levels, filter, Orientation{},
              [&](uint16_t level, uint32_t row, const uint8_t* pixels) {
                ASSERT_TRUE(level >= 1 && level <= levels) << label;
                inOrder = inOrder && row == received.Made[level];
                RgbImage& image = received.Levels[level];
                ASSERT_LT(row, image.Height) << label << ", level " << level;
                std::copy_n(pixels, std::size_t{image.Width} * 3, image.Row(row));
                ++received.Made[level];
              },
              ways, SpreadOnThreads);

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

TEST(HalvingCascade, NoLevelsOrAnEmptyImageMakesNoRows) {
  int rows = 0;
  const auto count = [&](uint16_t, uint32_t, const uint8_t*) { ++rows; };
  const RgbImage source = NoiseOverGradient(4, 4);
  HalvingCascade none(4, 4, 0, ResizeFilter::Lanczos, Orientation{}, count);
  none.Add(source.Pixels.data(), 12, 4);
  HalvingCascade empty(0, 0, 3, ResizeFilter::Lanczos, Orientation{}, count);
  empty.Add(source.Pixels.data(), 12, 4);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(none.LevelWidth(0), 4u);
}

}  // namespace
}  // namespace pyratile
