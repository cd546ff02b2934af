#pragma once
// What the image file decoders share: the file read whole with the failure it holds for DecodeInto, and
// loading a file by Open and DecodeInto.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/Image.h"

namespace pyratile {

// The file a decoder has opened.
struct EncodedFile {
  std::vector<uint8_t> Bytes;  // the buffer is kept for the next file
  std::string Path;
  std::string Failure;  // what DecodeInto throws for this file; empty when it decodes or is not an image

  // Reads path whole, in one read when its size holds. False when there is no regular file to open,
  // or, with Failure set, when reading it failed.
  bool Read(const std::string& path);
  // Takes bytes already in memory as the file of that name.
  void Assign(std::span<const uint8_t> bytes, const std::string& name);
  // "Cannot decode <path>: <reason>".
  std::string DecodeFailure(std::string_view reason) const;
  // Whether Bytes begin with magic at offset.
  bool StartsWith(std::string_view magic, std::size_t offset = 0) const;
};

// Loads the file into image through a decoder with Open (size, 0 x 0 for what it does not decode) and
// DecodeInto; image keeps its buffer for the next file, and is 0 x 0 where Open gave 0 x 0 or where
// decoding throws.
template <typename Decoder>
void LoadInto(Decoder& decoder, const std::string& path, RgbImage& image) {
  image.Width = image.Height = 0;
  image.Pixels.clear();
  const ImageSize size = decoder.Open(path);
  try {
    image.Pixels.resize(std::size_t{size.Width} * size.Height * 3);
    image.Width = size.Width;
    image.Height = size.Height;
    decoder.DecodeInto(image, 0, 0);
  } catch (...) {
    image.Width = image.Height = 0;
    image.Pixels.clear();
    throw;
  }
}

}  // namespace pyratile
