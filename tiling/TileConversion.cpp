#include "tiling/TileConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/Image.h"
#include "imaging/Jpeg.h"
#include "source/VelmarUtils.h"
#include "tiling/TilingError.h"
#include "viewers/Layout.h"

namespace pyratile {

namespace {

// Deletes the strip however the conversion ends.
struct StripRemover {
  std::string path;
  ~StripRemover() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

// Fills tile with the strip's rows; missing bytes leave it white.
void ReadStrip(const std::string& stripPath, uint16_t tileWidth, uint16_t tileHeight, RgbImage& tile) {
  tile.Width = tileWidth;
  tile.Height = tileHeight;
  tile.Pixels.resize(std::size_t{tileWidth} * tileHeight * 3);
  FileHandle strip(std::fopen(stripPath.c_str(), "rb"));
  if (!strip) throw TilingError("Cannot read the strip file " + ShownPath(stripPath) + ": " + std::strerror(errno));
  // The strip's rows are packed exactly like the image's, so one read fills the whole tile.
  const std::size_t read = std::fread(tile.Pixels.data(), 1, tile.Pixels.size(), strip.get());
  if (read < tile.Pixels.size() && std::ferror(strip.get()))
    throw TilingError("Cannot read the strip file " + ShownPath(stripPath) + ": " + std::strerror(errno));
  std::fill(tile.Pixels.begin() + static_cast<std::ptrdiff_t>(read), tile.Pixels.end(), uint8_t{255});
}

}  // namespace

void ConvertTile(const std::string& stripName, uint16_t tileWidth, uint16_t tileHeight, int quality,
                 ConversionWorkspace& workspace) {
  const std::string stripPath = stripName + kStripExtension;
  RgbImage& tile = workspace.Tile;
  try {
    ReadStrip(stripPath, tileWidth, tileHeight, tile);
  } catch (...) {
    std::remove(stripPath.c_str());
    throw;
  }
  ConvertTile(stripName, tile, quality, workspace.Encoder, true);
}

void ConvertTile(const std::string& stripName, RgbView tile, int quality, JpegEncoder& encoder, bool staleStrip) {
  StripRemover remover{staleStrip ? stripName + kStripExtension : std::string()};
  try {
    encoder.Save(tile, stripName + kTileExtension, quality);
  } catch (const ImagingError& error) {
    throw TilingError(error.what());
  }
}

void ConvertTile(const std::string& stripName, const TileSource& tile, int quality, ConversionWorkspace& workspace,
                 bool staleStrip) {
  if (tile.IsRows()) {
    ConvertTile(stripName, RgbView(tile.First, tile.Width, tile.Height, static_cast<std::size_t>(tile.StepY)), quality,
                workspace.Encoder, staleStrip);
    return;
  }
  RgbImage& gathered = workspace.Tile;
  gathered.Width = tile.Width;
  gathered.Height = tile.Height;
  gathered.Pixels.resize(std::size_t{tile.Width} * tile.Height * 3);
  CopyTile(tile, gathered.Pixels.data());
  ConvertTile(stripName, gathered, quality, workspace.Encoder, staleStrip);
}

void ConvertTile(const std::string& stripName, uint16_t tileWidth, uint16_t tileHeight, int quality) {
  ConversionWorkspace workspace;
  ConvertTile(stripName, tileWidth, tileHeight, quality, workspace);
}

std::string ConversionStatus(uint32_t column, uint32_t row, const TileGrid& grid) {
  return "Converting tile to JPG (X=" + FormatThousands(column) + "/" + FormatThousands(grid.Columns) +
         " Y=" + FormatThousands(row) + "/" + FormatThousands(grid.Rows) + ")";
}

}  // namespace pyratile
