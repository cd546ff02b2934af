#pragma once
// Rows of a TIFF as interleaved R, G, B(, A) samples, whatever the file's layout: strips or tiles,
// contiguous or separate planes, RGB or a colour model libtiff converts.

#include <cstdint>
#include <memory>
#include <string>

#include <tiffio.h>

namespace pyratile {

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens for reading; null when libtiff cannot make sense of the file.
TiffHandle OpenTiff(const std::string& path);

// Why the rows of this TIFF cannot be delivered as R, G, B(, A); empty when they can. Switches
// JPEG-compressed YCbCr to libtiff's RGB output, so call it on every handle that will be read.
std::string TiffColourProblem(TIFF* tiff);

class TiffRowReader {
 public:
  virtual ~TiffRowReader() = default;

  // A reader delivering rows of width pixels of `channels` samples of `bits` bits (16-bit samples
  // little-endian). Null when the file no longer has that shape or its colour model cannot be read (see
  // TiffColourProblem); throws std::bad_alloc when its working buffers cannot be had.
  static std::unique_ptr<TiffRowReader> Create(TiffHandle tiff, uint32_t width, int channels, int bits);

  // Fills out with row `row`; false on any libtiff failure.
  virtual bool ReadRow(uint32_t row, uint8_t* out) = 0;
};

}  // namespace pyratile
