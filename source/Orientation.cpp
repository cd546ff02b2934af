/*
 * Turns an orientation value into a transposition and two reversals, and finds that value in an
 * EXIF block. The parser checks each offset against the block's size before reading there, and
 * falls back to upright as soon as something does not fit. The size functions look only at the
 * transposition, since reversals leave width and height alone.
 */
#include "source/Orientation.h"

#include <cstring>
#include <iterator>

namespace pyratile {

Orientation OrientationOf(uint8_t value) {
  // Transposed, rows reversed, columns reversed; value 1 and unknown values upright.
  static constexpr Orientation kByValue[] = {{},
                                             {},
                                             {false, false, true},
                                             {false, true, true},
                                             {false, true, false},
                                             {true, false, false},
                                             {true, true, false},
                                             {true, true, true},
                                             {true, false, true}};
  return value < std::size(kByValue) ? kByValue[value] : Orientation{};
}

uint8_t ValidOrientation(uint32_t value) { return value >= 1 && value <= 8 ? static_cast<uint8_t>(value) : kUpright; }

// A stored 4000 x 3000 image with value 6 is transposed and published as 3000 x 4000; value 3 only
// reverses and keeps 4000 x 3000.
uint32_t PublishedWidth(uint32_t width, uint32_t height, uint8_t orientation) {
  return OrientationOf(orientation).Transposed ? height : width;
}

uint32_t PublishedHeight(uint32_t width, uint32_t height, uint8_t orientation) {
  return OrientationOf(orientation).Transposed ? width : height;
}

uint8_t ExifOrientation(const uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 6;  // "Exif\0\0"
  if (size < kHeader + 8 || std::memcmp(data, "Exif\0\0", kHeader) != 0) return kUpright;
  const uint8_t* tiff = data + kHeader;
  const std::size_t length = size - kHeader;
  const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
  if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I')) return kUpright;
  const auto read16 = [&](std::size_t at) {
    return static_cast<uint32_t>(bigEndian ? tiff[at] << 8 | tiff[at + 1] : tiff[at + 1] << 8 | tiff[at]);
  };
  const auto read32 = [&](std::size_t at) {
    return bigEndian ? read16(at) << 16 | read16(at + 2) : read16(at + 2) << 16 | read16(at);
  };
  if (read16(2) != 42) return kUpright;
  const std::size_t ifd = read32(4);
  // length is at least 8 after the size check above, so the subtraction cannot wrap.
  if (ifd > length - 2) return kUpright;
  const uint32_t entries = read16(ifd);
  for (uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = ifd + 2 + std::size_t{i} * 12;
    // The entry count comes from the file and may promise more than the block holds.
    if (entry + 12 > length) return kUpright;
    constexpr uint32_t kOrientationTag = 0x0112, kShort = 3;
    // A SHORT fills the first two bytes of the value field in either byte order.
    if (read16(entry) == kOrientationTag)
      return read16(entry + 2) == kShort ? ValidOrientation(read16(entry + 8)) : kUpright;
  }
  return kUpright;
}

}  // namespace pyratile
