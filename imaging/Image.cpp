/*
 * Builds, pads and joins packed 8-bit RGB images by copying runs of bytes from row to row.
 * LayOutBlock works from sizes alone: it places four images on a joint canvas and tests whether
 * they hide all of it. That test follows the clipping of CopyRect, so the two must change
 * together.
 */
#include "imaging/Image.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pyratile {

RgbImage MakeCanvas(uint32_t width, uint32_t height, uint8_t fill) {
  RgbImage image;
  image.Width = width;
  image.Height = height;
  image.Pixels.assign(std::size_t{width} * height * 3, fill);
  return image;
}

// The image needs at least one row and one column, or Height - 1 and Width - 1 would wrap. A 5-row
// image heightened to 8 takes rows 5, 6 and 7 from its row 4.
void RepeatEdgesInto(RgbView image, uint32_t width, uint32_t height, RgbImage& target) {
  target.Width = width;
  target.Height = height;
  target.Pixels.resize(std::size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* from = image.Row(std::min(y, image.Height - 1));
    uint8_t* to = target.Row(y);
    std::memcpy(to, from, std::size_t{image.Width} * 3);
    for (uint32_t x = image.Width; x < width; ++x)
      std::memcpy(to + std::size_t{x} * 3, from + std::size_t{image.Width - 1} * 3, 3);
  }
}

void CopyRect(const RgbImage& source, RgbImage& target, uint32_t x, uint32_t y) {
  if (source.Empty() || target.Empty() || x >= target.Width || y >= target.Height) return;
  const uint32_t columns = std::min(source.Width, target.Width - x);
  const uint32_t rows = std::min(source.Height, target.Height - y);
  for (uint32_t row = 0; row < rows; ++row) {
    std::memcpy(target.Row(y + row) + std::size_t{x} * 3, source.Row(row), std::size_t{columns} * 3);
  }
}

namespace {

// Whether the images, placed and clipped as CopyRect places them, leave no pixel of the canvas
// uncovered: every cell between the placements' edges must lie inside one of them.
bool CoverCanvas(const BlockLayout& layout, const ImageSize (&sizes)[4]) {
  const auto [width, height] = layout.Canvas;
  // Ten edges on each axis: two of the canvas and two for each image, clipped to the canvas.
  std::array<uint32_t, 10> xs{0, width}, ys{0, height};
  for (int i = 0; i < 4; ++i) {
    xs[2 + 2 * i] = std::min(layout.X[i], width);
    xs[3 + 2 * i] = std::min(layout.X[i] + sizes[i].Width, width);
    ys[2 + 2 * i] = std::min(layout.Y[i], height);
    ys[3 + 2 * i] = std::min(layout.Y[i] + sizes[i].Height, height);
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      // Equal neighbours enclose no pixel, as where edges line up or an image is 0 x 0.
      if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1]) continue;
      bool inside = false;
      for (int k = 0; k < 4 && !inside; ++k) {
        // No placement edge runs through a cell, so comparing the cell's sides is enough to tell
        // whether an image covers it whole.
        inside = layout.X[k] <= xs[i] && xs[i + 1] <= layout.X[k] + sizes[k].Width && layout.Y[k] <= ys[j] &&
                 ys[j + 1] <= layout.Y[k] + sizes[k].Height;
      }
      if (!inside) return false;
    }
  }
  return true;
}

}  // namespace

BlockLayout LayOutBlock(const ImageSize (&sizes)[4]) {
  const auto& [topLeft, topRight, bottomLeft, bottomRight] = sizes;
  BlockLayout layout{{topLeft.Width + topRight.Width, topLeft.Height + bottomLeft.Height},
                     {0, topLeft.Width, 0, topLeft.Width},
                     {0, 0, topLeft.Height, topLeft.Height}};
  layout.Covered = CoverCanvas(layout, sizes);
  return layout;
}

}  // namespace pyratile
