#pragma once
// Tiles in the run's format: one encoder and one decoder that serve every format, so that the code that
// writes and reads tiles names no format.

#include <cstdint>
#include <span>
#include <string>

#include "files/OutputTarget.h"
#include "imaging/Image.h"
#include "imaging/Jpeg.h"
#include "imaging/TileFormat.h"
#include "imaging/Webp.h"

namespace pyratile {

// How a run encodes its tiles.
struct TileOptions {
  TileFormat Format = TileFormat::Jpeg;
  int Quality = 100;                          // 5-100
  Chroma JpegChroma = Chroma::Subsampled420;  // WebP always keeps 4:2:0
  // 0: every tile as it is cut. Else a tile narrower or lower is widened and heightened to that many
  // pixels, its last column and row repeated, where a format keeps every tile whole (TIFF).
  uint16_t PadTo = 0;
  // Where the tiles, and the files beside them, go; null: each a file of its own, as named.
  OutputTarget* Target = nullptr;
};

// Reused from tile to tile. Not thread-safe: keep one per thread.
class TileEncoder {
 public:
  // Puts image at path (whose extension is the caller's) in the options' target, encoded as JpegEncoder
  // or WebpEncoder save it, with their errors. An empty image puts nothing.
  void Save(RgbView image, const std::string& path, const TileOptions& options);
  // The bytes of the file the last Save wrote.
  std::span<const uint8_t> Saved() const { return saved_ == TileFormat::Webp ? webp_.Saved() : jpeg_.Saved(); }

 private:
  TileFormat saved_ = TileFormat::Jpeg;
  JpegEncoder jpeg_;
  WebpEncoder webp_;
  RgbImage padded_;
};

// Reused from tile to tile. Not thread-safe: keep one per thread. The format is the caller's word: tiles
// are read back by the run that wrote them, and a file of another format under a tile's name counts as
// no tile, as a file that is no image does.
class TileDecoder {
 public:
  // Open and DecodeInto as JpegDecoder and WebpDecoder give them, with the decoder of format.
  ImageSize Open(const std::string& path, TileFormat format);
  // The same for a file's bytes already in memory, named as a file for the errors.
  ImageSize Open(std::span<const uint8_t> bytes, const std::string& name, TileFormat format);
  // The same for the file the run put at path in its target: 0 x 0 where none is there.
  ImageSize Open(const OutputTarget& target, const std::string& path, TileFormat format);
  void DecodeInto(RgbImage& target, uint32_t x, uint32_t y);

 private:
  JpegDecoder jpeg_;
  WebpDecoder webp_;
  TileFormat opened_ = TileFormat::Jpeg;
  std::string held_;  // the bytes read from a target, which the decoder reads while it decodes
};

}  // namespace pyratile
