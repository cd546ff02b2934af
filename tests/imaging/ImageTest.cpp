/*
 * Checks the RGB image's storage and copying: a canvas holds three bytes per pixel with no row
 * padding, and CopyRect changes only target pixels that the source overlaps.
 */
#include <gtest/gtest.h>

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
      // Source columns 0 and 1 land in target columns 2 and 3 of row 2; the third column and
      // second row are clipped.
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
  // An offset equal to the width is the first one outside, so this catches an off-by-one in the
  // clipping.
  CopyRect(Filled(2, 2, 5), target, 2, 0);
  CopyRect(Filled(2, 2, 5), target, 0, 2);
  EXPECT_EQ(target.Pixels, MakeCanvas(2, 2).Pixels);
  RgbImage empty;
  CopyRect(Filled(2, 2, 5), empty, 0, 0);
  EXPECT_TRUE(empty.Empty());
}

}  // namespace
}  // namespace pyratile
