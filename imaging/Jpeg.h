#pragma once
// JPEG files through libjpeg-turbo. Errors from libjpeg never end the process: they become ImagingError.

#include <memory>
#include <string>

#include "imaging/Image.h"

namespace pyratile {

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

 private:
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
  // defaults otherwise, replacing any file of that name whole (WriteFileAtomically). An empty image
  // writes nothing. Throws
  // ImagingError naming the file and the system's reason when it cannot be written.
  void Save(RgbView image, const std::string& path, int quality);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The decoder and encoder a worker keeps for all the tiles it handles.
struct JpegCoders {
  JpegDecoder Decoder;
  JpegEncoder Encoder;
};

// One-off forms of the above, each with a decoder or encoder of its own.
RgbImage LoadJpeg(const std::string& path);
void SaveJpeg(const RgbImage& image, const std::string& path, int quality);

}  // namespace pyratile
