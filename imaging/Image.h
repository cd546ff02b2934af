#pragma once
// The RGB image type the tiler and the scalers work on: 8-bit red, green, blue, rows packed.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace pyratile {

struct RgbImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Pixels;  // Width * Height * 3 bytes

  bool Empty() const { return Width == 0 || Height == 0; }
  uint8_t* Row(uint32_t y) { return Pixels.data() + std::size_t{y} * Width * 3; }
  const uint8_t* Row(uint32_t y) const { return Pixels.data() + std::size_t{y} * Width * 3; }
};

// Rows of RGB pixels that lie in a larger buffer, such as one tile's part of a band of whole image rows:
// Stride bytes from the start of one row to the next.
struct RgbView {
  const uint8_t* Pixels = nullptr;
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::size_t Stride = 0;

  RgbView() = default;
  RgbView(const uint8_t* pixels, uint32_t width, uint32_t height, std::size_t stride)
      : Pixels(pixels), Width(width), Height(height), Stride(stride) {}
  // The whole image.
  RgbView(const RgbImage& image)  // implicit: every image is a view of itself
      : RgbView(image.Pixels.data(), image.Width, image.Height, std::size_t{image.Width} * 3) {}

  bool Empty() const { return Width == 0 || Height == 0; }
  const uint8_t* Row(uint32_t y) const { return Pixels + y * Stride; }
};

// Raised when an image is recognised but cannot be decoded, or cannot be written; the text names the file.
class ImagingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A width x height image with every byte set to fill (0: black).
RgbImage MakeCanvas(uint32_t width, uint32_t height, uint8_t fill = 0);

// Copies source whole into target with its top-left corner at (x, y), clipped to the target;
// nothing happens when either image is empty.
void CopyRect(const RgbImage& source, RgbImage& target, uint32_t x, uint32_t y);

// Image copied into target, widened to width and heightened to height (neither smaller than it) by
// repeating its last column and row, so that an encoder's blocks across the edge stay smooth.
void RepeatEdgesInto(RgbView image, uint32_t width, uint32_t height, RgbImage& target);

struct ImageSize {
  uint32_t Width = 0;
  uint32_t Height = 0;
};

// Where the images of a 2 x 2 block (top-left, top-right, bottom-left, bottom-right; any may be 0 x 0) go
// when joined: a black canvas of the top row's widths by the left column's heights, each image copied
// into it at its corner, in that order (exactly MakeCanvas and four CopyRect).
struct BlockLayout {
  ImageSize Canvas;
  uint32_t X[4] = {};
  uint32_t Y[4] = {};
  bool Covered = false;  // the four, clipped to the canvas, leave no pixel of it to blacken
};
BlockLayout LayOutBlock(const ImageSize (&sizes)[4]);

}  // namespace pyratile
