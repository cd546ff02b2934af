#include "tiling/TileConversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/Image.h"
#include "imaging/Jpeg.h"
#include "tiling/TilingError.h"
#include "viewers/Layout.h"

namespace pyratile {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Deletes the strip however the conversion ends.
struct StripRemover {
  const std::string& path;
  ~StripRemover() { std::remove(path.c_str()); }
};

}  // namespace

void ConvertTile(const std::string& stripName, uint16_t tileWidth, uint16_t tileHeight, int quality,
                 JpegEncoder& encoder) {
  const std::string stripPath = stripName + kStripExtension;
  const std::string tilePath = stripName + kTileExtension;
  StripRemover remover{stripPath};

  // A strip cut short by a read failure leaves the rest of the tile white.
  RgbImage tile = MakeCanvas(tileWidth, tileHeight, 255);
  {
    std::unique_ptr<std::FILE, FileCloser> strip(std::fopen(stripPath.c_str(), "rb"));
    if (!strip) throw TilingError("Cannot read the strip file " + stripPath + ": " + std::strerror(errno));
    // The strip's rows are packed exactly like the image's, so one read fills the whole tile.
    const std::size_t read = std::fread(tile.Pixels.data(), 1, tile.Pixels.size(), strip.get());
    if (read < tile.Pixels.size() && std::ferror(strip.get()))
      throw TilingError("Cannot read the strip file " + stripPath + ": " + std::strerror(errno));
  }
  try {
    encoder.Save(tile, tilePath, quality);
  } catch (const ImagingError& error) {
    throw TilingError(error.what());
  }
}

void ConvertTile(const std::string& stripName, uint16_t tileWidth, uint16_t tileHeight, int quality) {
  JpegEncoder encoder;
  ConvertTile(stripName, tileWidth, tileHeight, quality, encoder);
}

}  // namespace pyratile
