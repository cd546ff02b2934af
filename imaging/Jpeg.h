#pragma once
// JPEG files through libjpeg-turbo. Errors from libjpeg never end the process: they become ImagingError.

#include <memory>
#include <span>
#include <string>

#include "imaging/Image.h"

namespace pyratile {

// How finely a JPEG keeps colour. 4:2:0, libjpeg's default and the smaller file, keeps one colour sample
// per 2 x 2 pixels, which blurs colour edges; 4:4:4 keeps one per pixel, for maps, line art and text.
enum class Chroma { Subsampled420, Full444 };

// One libjpeg decompressor and its file buffer, reused from image to image. Not thread-safe: keep
// one per thread.
class JpegDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // The image in the file; empty when the file is missing, cannot be opened or is not a JPEG.
  // Throws ImagingError, naming the file, when a JPEG fails to decode or cannot be read.
  RgbImage Load(const std::string& path);
  // The same into image, whose buffer is kept for the next image; 0 x 0 where the above is empty.
  void Load(const std::string& path, RgbImage& image);

  // Load in two halves, so that a caller can lay out its target from the sizes of several files before
  // decoding them into it. Open reads the file and its header and gives the image's size: 0 x 0 where
  // Load gives an empty image, and also where the file cannot be read or its header fails to decode,
  // which DecodeInto then reports as Load would.
  ImageSize Open(const std::string& path);
  // The same for a file's bytes already in memory, named as a file for the errors.
  ImageSize Open(std::span<const uint8_t> bytes, const std::string& name);
  // Decodes the opened image into target with its top-left corner at (x, y), clipped to the target
  // as CopyRect clips; the clipped part is decoded all the same, so a broken file always throws.
  // Nothing happens after an Open that gave 0 x 0 without a failure.
  void DecodeInto(RgbImage& target, uint32_t x, uint32_t y);

 private:
  ImageSize OpenHeld();

  struct State;
  std::unique_ptr<State> state_;
};

// One libjpeg compressor and its output buffer, reused from image to image. Not thread-safe: keep
// one per thread.
class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Baseline JFIF, three components, libjpeg's quality scaling with baseline tables forced and its
  // defaults otherwise (but for the chroma sampling asked for), replacing any file of that name whole
  // (WriteFileAtomically). An empty image writes nothing. Throws ImagingError naming the file and the
  // system's reason when it cannot be written.
  void Save(RgbView image, const std::string& path, int quality, Chroma chroma = Chroma::Subsampled420);
  // The same file's bytes, kept for Saved() and written nowhere; name is the file's, for the errors.
  void Encode(RgbView image, const std::string& name, int quality, Chroma chroma = Chroma::Subsampled420);
  // The bytes of the file the last Save or Encode made.
  std::span<const uint8_t> Saved() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One-off forms of the above, each with a decoder or encoder of its own.
RgbImage LoadJpeg(const std::string& path);
void SaveJpeg(const RgbImage& image, const std::string& path, int quality);

}  // namespace pyratile
