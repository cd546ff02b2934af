#pragma once
// Lossy WebP files through libwebp, shaped like the JPEG coder beside it: errors become ImagingError.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/Image.h"
#include "imaging/ImageFile.h"

namespace pyratile {

// The widest and tallest picture a WebP file holds.
inline constexpr uint32_t kWebpLongestSide = 16383;

// Decodes WebP files, reusing its file buffer from image to image. Not thread-safe: keep one per thread.
class WebpDecoder {
 public:
  // The image in the file; empty when the file is missing, cannot be opened or is not a WebP.
  // Throws ImagingError, naming the file, when a WebP fails to decode or cannot be read.
  RgbImage Load(const std::string& path);
  // The same into image, whose buffer is kept for the next image; 0 x 0 where the above is empty.
  void Load(const std::string& path, RgbImage& image);

  // Load in two halves, as JpegDecoder has them: Open reads the file and its header and gives the
  // image's size, 0 x 0 where Load gives an empty image and where the file cannot be read or its header
  // fails to decode, which DecodeInto then reports as Load would.
  ImageSize Open(const std::string& path);
  // The same for a file's bytes already in memory, named as a file for the errors.
  ImageSize Open(std::span<const uint8_t> bytes, const std::string& name);
  // Decodes the opened image into target with its top-left corner at (x, y), clipped to the target as
  // CopyRect clips; the clipped part is decoded all the same, so a broken file always throws. Nothing
  // happens after an Open that gave 0 x 0 without a failure.
  void DecodeInto(RgbImage& target, uint32_t x, uint32_t y);

 private:
  ImageSize OpenHeld();

  EncodedFile file_;
  ImageSize opened_;  // 0 x 0 when there is nothing to decode
  RgbImage clipped_;  // the image on its way through CopyRect when it does not lie wholly inside the target
};

// Encodes lossy WebP files, reusing its output buffer from image to image. Not thread-safe: keep one
// per thread.
class WebpEncoder {
 public:
  // libwebp's effort from 0 (fastest) to 6 (smallest file); the default is the one tiles are written
  // with, the others are for measuring it.
  explicit WebpEncoder(int method = kTileMethod);

  // Lossy WebP (VP8, 4:2:0) at quality 0-100, libwebp's defaults otherwise, replacing any file of that
  // name whole (WriteFileAtomically). An empty image writes nothing. Throws ImagingError naming the file
  // and the reason when the image cannot be encoded (larger than kWebpLongestSide) or written.
  void Save(RgbView image, const std::string& path, int quality);
  // The same file's bytes, kept for Saved() and written nowhere; name is the file's, for the errors.
  void Encode(RgbView image, const std::string& name, int quality);
  // The bytes of the file the last Save or Encode made.
  std::span<const uint8_t> Saved() const { return bytes_; }

  static constexpr int kTileMethod = 0;

 private:
  int method_;
  std::vector<uint8_t> bytes_;
};

}  // namespace pyratile
