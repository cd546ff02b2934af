#include "imaging/Image.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace pyratile {

RgbImage MakeCanvas(uint32_t width, uint32_t height, uint8_t fill) {
  RgbImage image;
  image.Width = width;
  image.Height = height;
  image.Pixels.assign(std::size_t{width} * height * 3, fill);
  return image;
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

struct Placement {
  uint32_t X, Y;
  const RgbImage* Image;
};

// Whether the images, placed and clipped as CopyRect places them, leave no pixel of the canvas
// uncovered: every cell between the placements' edges must lie inside one of them.
bool CoverCanvas(const Placement (&placements)[4], uint32_t width, uint32_t height) {
  std::vector<uint32_t> xs{0, width}, ys{0, height};
  for (const Placement& p : placements) {
    xs.insert(xs.end(), {std::min(p.X, width), std::min(p.X + p.Image->Width, width)});
    ys.insert(ys.end(), {std::min(p.Y, height), std::min(p.Y + p.Image->Height, height)});
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1]) continue;
      const bool inside = std::any_of(std::begin(placements), std::end(placements), [&](const Placement& p) {
        return p.X <= xs[i] && xs[i + 1] <= p.X + p.Image->Width && p.Y <= ys[j] && ys[j + 1] <= p.Y + p.Image->Height;
      });
      if (!inside) return false;
    }
  }
  return true;
}

}  // namespace

void JoinBlock(const RgbImage (&block)[4], RgbImage& canvas) {
  const auto& [topLeft, topRight, bottomLeft, bottomRight] = block;
  canvas.Width = topLeft.Width + topRight.Width;
  canvas.Height = topLeft.Height + bottomLeft.Height;
  const Placement placements[4] = {{0, 0, &topLeft},
                                   {topLeft.Width, 0, &topRight},
                                   {0, topLeft.Height, &bottomLeft},
                                   {topLeft.Width, topLeft.Height, &bottomRight}};
  const std::size_t size = std::size_t{canvas.Width} * canvas.Height * 3;
  if (CoverCanvas(placements, canvas.Width, canvas.Height)) {
    canvas.Pixels.resize(size);
  } else {
    canvas.Pixels.assign(size, 0);
  }
  for (const Placement& p : placements) CopyRect(*p.Image, canvas, p.X, p.Y);
}

}  // namespace pyratile
