#pragma once
// Images for the coder tests, and how far a decoded image lies from what was encoded.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "imaging/Image.h"
#include "imaging/TileCodec.h"

namespace pyratile::testing {

// Smooth colour ramps, gentle however few the pixels: what lossy coders keep well, so a round trip
// stays close.
inline RgbImage Ramps(uint32_t width, uint32_t height) {
  RgbImage image = MakeCanvas(width, height);
  const uint32_t across = std::max(width, 100u), down = std::max(height, 100u);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* pixel = image.Row(y) + x * 3;
      pixel[0] = uint8_t(40 + 160 * x / across);
      pixel[1] = uint8_t(200 - 150 * y / down);
      pixel[2] = 90;
    }
  }
  return image;
}

inline TileFormat OtherFormat(TileFormat format) {
  return format == TileFormat::Jpeg ? TileFormat::Webp : TileFormat::Jpeg;
}

// Opens path and decodes it into a canvas of the size Open gives, as a fresh decoder would.
inline RgbImage LoadTile(TileDecoder& decoder, const std::string& path, TileFormat format) {
  const ImageSize size = decoder.Open(path, format);
  RgbImage image = MakeCanvas(size.Width, size.Height);
  decoder.DecodeInto(image, 0, 0);
  return image;
}

// The largest difference of one sample, over images of the same size.
inline int LargestDifference(const RgbImage& a, const RgbImage& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.Pixels.size(); ++i) largest = std::max(largest, std::abs(a.Pixels[i] - b.Pixels[i]));
  return largest;
}

}  // namespace pyratile::testing
