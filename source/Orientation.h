#pragma once
// Where the stored pixels of a source lie in the upright picture: TIFF's Orientation tag and EXIF's
// (tag 0x0112), values 1 to 8, which say where row 0 and column 0 of the stored image are.

#include <cstddef>
#include <cstdint>

namespace pyratile {

inline constexpr uint8_t kUpright = 1;

struct Orientation {
  bool Transposed = false;       // stored rows are the picture's columns (values 5 to 8)
  bool RowsReversed = false;     // the last stored row is the picture's first row or column
  bool ColumnsReversed = false;  // the last stored column is the picture's first column or row

  bool Upright() const { return !Transposed && !RowsReversed && !ColumnsReversed; }
};

// The orientation a tag value stands for; a value outside 1 to 8 counts as upright.
Orientation OrientationOf(uint8_t value);

// A tag value as read from a file, 1 when it is none of the eight.
uint8_t ValidOrientation(uint32_t value);

// The picture's width and height for a stored image of width x height.
uint32_t PublishedWidth(uint32_t width, uint32_t height, uint8_t orientation);
uint32_t PublishedHeight(uint32_t width, uint32_t height, uint8_t orientation);

// The orientation an EXIF block (the body of a JPEG APP1 marker, from "Exif\0\0" on) gives its image:
// tag 0x0112 of its first IFD; 1 when the block is not EXIF, is damaged or holds no valid value.
uint8_t ExifOrientation(const uint8_t* data, std::size_t size);

}  // namespace pyratile
