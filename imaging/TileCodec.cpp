/*
 * Routes each tile to the JPEG or WebP codec by the format given and remembers that choice, so
 * that Saved and DecodeInto reach the codec last used. Saving encodes into the codec's own buffer
 * first and then writes those bytes to the target. Reading takes an Open first, then DecodeInto.
 */
#include "imaging/TileCodec.h"

#include <algorithm>
#include <stdexcept>

namespace pyratile {

void TileEncoder::Save(RgbView image, const std::string& path, const TileOptions& options) {
  if (options.PadTo > 0 && !image.Empty() && (image.Width < options.PadTo || image.Height < options.PadTo)) {
    // The larger of the two on each side, so padding never crops: with PadTo 256, a 200 x 300
    // image becomes 256 x 300.
    RepeatEdgesInto(image, std::max<uint32_t>(image.Width, options.PadTo),
                    std::max<uint32_t>(image.Height, options.PadTo), padded_);
    image = padded_;
  }
  if (image.Empty()) return;
  // Saved() picks the encoder by this, so it must be set before the bytes are fetched below.
  saved_ = options.Format;
  if (options.Format == TileFormat::Webp)
    webp_.Encode(image, path, options.Quality);
  else
    jpeg_.Encode(image, path, options.Quality, options.JpegChroma);
  const std::span<const uint8_t> bytes = Saved();
  try {
    TargetOf(options.Target).Write(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  } catch (const std::runtime_error& error) {
    throw ImagingError(error.what());
  }
}

ImageSize TileDecoder::Open(const std::string& path, TileFormat format) {
  opened_ = format;
  return format == TileFormat::Webp ? webp_.Open(path) : jpeg_.Open(path);
}

ImageSize TileDecoder::Open(std::span<const uint8_t> bytes, const std::string& name, TileFormat format) {
  opened_ = format;
  return format == TileFormat::Webp ? webp_.Open(bytes, name) : jpeg_.Open(bytes, name);
}

ImageSize TileDecoder::Open(const OutputTarget& target, const std::string& path, TileFormat format) {
  held_ = target.Read(path).value_or(std::string());
  return Open({reinterpret_cast<const uint8_t*>(held_.data()), held_.size()}, path, format);
}

void TileDecoder::DecodeInto(RgbImage& target, uint32_t x, uint32_t y) {
  if (opened_ == TileFormat::Webp)
    webp_.DecodeInto(target, x, y);
  else
    jpeg_.DecodeInto(target, x, y);
}

}  // namespace pyratile
