#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "imaging/Image.h"

namespace pyratile {
namespace {

RgbImage Filled(uint32_t width, uint32_t height, uint8_t value) { return MakeCanvas(width, height, value); }

TEST(Image, CanvasIsZeroFilledAtItsSize) {
  const RgbImage canvas = MakeCanvas(5, 3);
  EXPECT_EQ(canvas.Width, 5u);
  EXPECT_EQ(canvas.Height, 3u);
  ASSERT_EQ(canvas.Pixels.size(), 5u * 3 * 3);
  for (uint8_t byte : canvas.Pixels) EXPECT_EQ(byte, 0);
  EXPECT_TRUE(MakeCanvas(0, 7).Empty());
}

TEST(Image, CopyRectPlacesTheSourceAndClipsToTheTarget) {
  RgbImage target = MakeCanvas(4, 3);
  CopyRect(Filled(3, 2, 9), target, 2, 2);  // only 2 x 1 of it fits
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const uint8_t expected = (x >= 2 && y == 2) ? 9 : 0;
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_EQ(target.Row(y)[x * 3 + channel], expected) << x << "," << y;
      }
    }
  }
}

TEST(Image, CopyRectWithAnEmptyImageOrOutsideTheTargetDoesNothing) {
  RgbImage target = MakeCanvas(2, 2);
  CopyRect(RgbImage{}, target, 0, 0);
  CopyRect(Filled(2, 2, 5), target, 2, 0);
  CopyRect(Filled(2, 2, 5), target, 0, 2);
  EXPECT_EQ(target.Pixels, MakeCanvas(2, 2).Pixels);
  RgbImage empty;
  CopyRect(Filled(2, 2, 5), empty, 0, 0);
  EXPECT_TRUE(empty.Empty());
}

// Each pixel its own value, so that a misplaced copy shows.
RgbImage Numbered(uint32_t width, uint32_t height, uint8_t first) {
  RgbImage image = MakeCanvas(width, height);
  for (std::size_t i = 0; i < image.Pixels.size(); ++i) image.Pixels[i] = uint8_t(first + i);
  return image;
}

TEST(Image, JoinBlockGivesTheCanvasOfFourCopiesWhateverItsBufferHeld) {
  struct Size {
    uint32_t Width, Height;
  };
  // Top-left, top-right, bottom-left, bottom-right.
  const std::vector<std::array<Size, 4>> blocks = {
      {{{4, 3}, {4, 3}, {4, 3}, {4, 3}}},  // whole
      {{{4, 3}, {1, 3}, {4, 2}, {1, 2}}},  // narrow right column, low bottom row
      {{{4, 3}, {0, 0}, {4, 2}, {0, 0}}},  // no right column
      {{{4, 3}, {4, 3}, {0, 0}, {0, 0}}},  // no bottom row
      {{{4, 3}, {0, 0}, {0, 0}, {0, 0}}},  // one tile
      {{{4, 3}, {4, 3}, {4, 2}, {0, 0}}},  // the bottom-right corner stays black
      {{{4, 3}, {2, 1}, {1, 2}, {2, 2}}},  // neighbours smaller than their row and column
      {{{4, 3}, {2, 5}, {6, 2}, {3, 3}}},  // and larger: clipped
      {{{0, 0}, {3, 2}, {2, 3}, {1, 1}}},  // no top-left: the others overlap at the corner
      {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
  };
  for (const auto& sizes : blocks) {
    RgbImage block[4];
    for (int i = 0; i < 4; ++i) block[i] = Numbered(sizes[i].Width, sizes[i].Height, uint8_t(60 * i + 1));
    RgbImage expected = MakeCanvas(block[0].Width + block[1].Width, block[0].Height + block[2].Height);
    CopyRect(block[0], expected, 0, 0);
    CopyRect(block[1], expected, block[0].Width, 0);
    CopyRect(block[2], expected, 0, block[0].Height);
    CopyRect(block[3], expected, block[0].Width, block[0].Height);

    RgbImage canvas = Filled(9, 9, 0xEE);  // what the last block left
    JoinBlock(block, canvas);
    SCOPED_TRACE(std::to_string(sizes[1].Width) + "x" + std::to_string(sizes[1].Height) + " " +
                 std::to_string(sizes[2].Width) + "x" + std::to_string(sizes[2].Height) + " " +
                 std::to_string(sizes[3].Width) + "x" + std::to_string(sizes[3].Height));
    EXPECT_EQ(canvas.Width, expected.Width);
    EXPECT_EQ(canvas.Height, expected.Height);
    EXPECT_EQ(canvas.Pixels, expected.Pixels);
  }
}

}  // namespace
}  // namespace pyratile
