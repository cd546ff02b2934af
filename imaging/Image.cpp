#include "imaging/Image.h"

#include <algorithm>
#include <cstring>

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

}  // namespace pyratile
