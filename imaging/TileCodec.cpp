#include "imaging/TileCodec.h"

#include <algorithm>

namespace pyratile {

void TileEncoder::Save(RgbView image, const std::string& path, const TileOptions& options) {
  if (options.PadTo > 0 && !image.Empty() && (image.Width < options.PadTo || image.Height < options.PadTo)) {
    RepeatEdgesInto(image, std::max<uint32_t>(image.Width, options.PadTo),
                    std::max<uint32_t>(image.Height, options.PadTo), padded_);
    image = padded_;
  }
  saved_ = options.Format;
  if (options.Format == TileFormat::Webp)
    webp_.Save(image, path, options.Quality);
  else
    jpeg_.Save(image, path, options.Quality, options.JpegChroma);
}

ImageSize TileDecoder::Open(const std::string& path, TileFormat format) {
  opened_ = format;
  return format == TileFormat::Webp ? webp_.Open(path) : jpeg_.Open(path);
}

ImageSize TileDecoder::Open(std::span<const uint8_t> bytes, const std::string& name, TileFormat format) {
  opened_ = format;
  return format == TileFormat::Webp ? webp_.Open(bytes, name) : jpeg_.Open(bytes, name);
}

void TileDecoder::DecodeInto(RgbImage& target, uint32_t x, uint32_t y) {
  if (opened_ == TileFormat::Webp)
    webp_.DecodeInto(target, x, y);
  else
    jpeg_.DecodeInto(target, x, y);
}

}  // namespace pyratile
