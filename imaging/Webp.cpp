/*
 * Reads and writes WebP through libwebp, with the pixels as packed RGB bytes. Reading takes two
 * steps: an Open holds the file's bytes and finds the picture's size, then DecodeInto decodes
 * those bytes, straight into the target where the picture fits. A file that cannot be opened gives
 * an empty size, and a failure noted then is thrown by DecodeInto. Encode gathers the finished
 * file in bytes_, which Save writes to disk.
 */
#include "imaging/Webp.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include "files/AtomicFile.h"
#include "source/VelmarUtils.h"

namespace pyratile {
namespace {

const char* DecodeReason(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "corrupt data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "a kind of WebP that is not supported";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the file ends early";
    default:
      return "WebP error";
  }
}

const char* EncodeReason(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "larger than WebP's 16383 x 16383 pixels";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "too much data for one WebP file";
    default:
      return "WebP error";
  }
}

// Libwebp's encoder writes the file in pieces: they go to the end of the caller's buffer.
int AppendBytes(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(picture->custom_ptr);
  try {
    bytes->insert(bytes->end(), data, data + size);
  } catch (...) {
    // Zero makes libwebp stop encoding; an exception must not travel through its C code.
    return 0;
  }
  return 1;
}

// Releases the picture's planes on every way out of Encode, throws included. It holds a reference,
// so it must be declared after the picture.
struct PictureFreer {
  WebPPicture& Picture;
  ~PictureFreer() { WebPPictureFree(&Picture); }
};

}  // namespace

RgbImage WebpDecoder::Load(const std::string& path) {
  RgbImage image;
  Load(path, image);
  return image;
}

void WebpDecoder::Load(const std::string& path, RgbImage& image) { LoadInto(*this, path, image); }

ImageSize WebpDecoder::Open(const std::string& path) {
  // Cleared first, so that a failed Open leaves no earlier picture's size for DecodeInto to act
  // on.
  opened_ = {};
  if (!file_.Read(path)) return {};
  return OpenHeld();
}

ImageSize WebpDecoder::Open(std::span<const uint8_t> bytes, const std::string& name) {
  opened_ = {};
  file_.Assign(bytes, name);
  return OpenHeld();
}

ImageSize WebpDecoder::OpenHeld() {
  // A WebP file has RIFF at byte 0 and WEBP at byte 8, with a length between. Other data returns
  // here without noting a failure.
  if (!file_.StartsWith("RIFF") || !file_.StartsWith("WEBP", 8)) return {};
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(file_.Bytes.data(), file_.Bytes.size(), &features);
  if (status != VP8_STATUS_OK) {
    file_.Failure = file_.DecodeFailure(DecodeReason(status));
    return {};
  }
  opened_ = {uint32_t(features.width), uint32_t(features.height)};
  return opened_;
}

void WebpDecoder::DecodeInto(RgbImage& target, uint32_t x, uint32_t y) {
  if (!file_.Failure.empty()) throw ImagingError(file_.Failure);
  const ImageSize size = opened_;
  if (size.Width == 0) return;
  // Each Open allows one decode: a further call finds width 0 and returns, leaving the target
  // alone.
  opened_ = {};
  // Comparing with the room left avoids a 32-bit sum that could wrap, and x <= target.Width must
  // come first to keep the subtraction from wrapping. A picture 100 wide at x 200 of a 256 wide
  // target has room for 56, so it goes through clipped_.
  const bool inside =
      x <= target.Width && size.Width <= target.Width - x && y <= target.Height && size.Height <= target.Height - y;
  RgbImage& into = inside ? target : clipped_;
  if (!inside) {
    clipped_.Pixels.resize(std::size_t{size.Width} * size.Height * 3);
    clipped_.Width = size.Width;
    clipped_.Height = size.Height;
  }
  const std::size_t offset = inside ? std::size_t{y} * target.Width * 3 + std::size_t{x} * 3 : 0;

  WebPDecoderConfig config;
  WebPInitDecoderConfig(&config);
  config.output.colorspace = MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = into.Pixels.data() + offset;
  config.output.u.RGBA.stride = int(into.Width * 3);
  // The room from the first pixel to the buffer's end. A 56 x 56 picture at 200, 200 of a 256 x
  // 256 target starts at byte 154200 and has 42408 left: exactly 55 strides of 768 and a last row
  // of 168.
  config.output.u.RGBA.size = into.Pixels.size() - offset;
  const VP8StatusCode status = WebPDecode(file_.Bytes.data(), file_.Bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);  // frees nothing of ours: only what libwebp may have allocated
  if (status != VP8_STATUS_OK) throw ImagingError(file_.DecodeFailure(DecodeReason(status)));
  if (!inside) CopyRect(clipped_, target, x, y);
}

WebpEncoder::WebpEncoder(int method) : method_(method) {}

void WebpEncoder::Save(RgbView image, const std::string& path, int quality) {
  if (image.Empty()) return;
  Encode(image, path, quality);
  const std::string_view bytes(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  if (const std::error_code error = WriteFileAtomically(path, bytes))
    throw ImagingError("Cannot write " + ShownPath(path) + ": " + error.message());
}

// The path only names the picture in errors; no file is written here.
void WebpEncoder::Encode(RgbView image, const std::string& path, int quality) {
  if (image.Width > kWebpLongestSide || image.Height > kWebpLongestSide)
    throw ImagingError("Cannot encode " + ShownPath(path) + ": " + EncodeReason(VP8_ENC_ERROR_BAD_DIMENSION));
  WebPConfig config;
  if (!WebPConfigInit(&config)) throw ImagingError("Cannot start the WebP library for " + ShownPath(path));
  config.quality = float(quality);
  config.method = method_;

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) throw ImagingError("Cannot start the WebP library for " + ShownPath(path));
  const PictureFreer freer{picture};
  picture.width = int(image.Width);
  picture.height = int(image.Height);
  // AppendBytes only adds to the end, so bytes left from an earlier picture would stand before
  // this one's.
  bytes_.clear();
  picture.writer = AppendBytes;
  picture.custom_ptr = &bytes_;
  // Straight from RGB to the encoder's YUV: no ARGB copy of the picture.
  const bool encoded = WebPPictureImportRGB(&picture, image.Pixels, int(image.Stride)) && WebPEncode(&config, &picture);
  // Import and encoding both leave their reason in error_code, so one message serves either.
  if (!encoded) throw ImagingError("Cannot encode " + ShownPath(path) + ": " + EncodeReason(picture.error_code));
}

}  // namespace pyratile
