#include "tiling/TileConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/Image.h"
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

// Writes the tile's file from its pixels; with staleStrip, the strip of that name goes whatever happened.
void EncodeTile(const std::string& stripName, RgbView tile, const TileOptions& options, TileEncoder& encoder,
                bool staleStrip) {
  StripRemover remover{staleStrip ? stripName + kStripExtension : std::string()};
  try {
    encoder.Save(tile, stripName + std::string(TileExtension(options.Format)), options);
  } catch (const ImagingError& error) {
    throw TilingError(error.what());
  }
}

}  // namespace

void ConvertTile(const std::string& stripName, uint16_t tileWidth, uint16_t tileHeight, const TileOptions& options,
                 ConversionWorkspace& workspace) {
  const std::string stripPath = stripName + kStripExtension;
  RgbImage& tile = workspace.Tile;
  try {
    ReadStrip(stripPath, tileWidth, tileHeight, tile);
  } catch (...) {
    std::remove(stripPath.c_str());
    throw;
  }
  EncodeTile(stripName, tile, options, workspace.Encoder, true);
}

void ConvertTile(const std::string& stripName, const TileSource& tile, const TileOptions& options,
                 ConversionWorkspace& workspace, bool staleStrip) {
  // Gathered even when its rows could be encoded where they lie: the coder reads a few rows at a time,
  // each a band's width from the next, and is about a tenth faster on the tile copied together.
  RgbImage& gathered = workspace.Tile;
  gathered.Width = tile.Width;
  gathered.Height = tile.Height;
  gathered.Pixels.resize(std::size_t{tile.Width} * tile.Height * 3);
  CopyTile(tile, gathered.Pixels.data());
  EncodeTile(stripName, gathered, options, workspace.Encoder, staleStrip);
}

void ConvertTile(const std::string& stripName, uint16_t tileWidth, uint16_t tileHeight, const TileOptions& options) {
  ConversionWorkspace workspace;
  ConvertTile(stripName, tileWidth, tileHeight, options, workspace);
}

std::string ConversionStatus(uint32_t column, uint32_t row, const TileGrid& grid, TileFormat format) {
  return "Converting tile to " + std::string(TileFormatLabel(format)) + " (X=" + FormatThousands(column) + "/" + FormatThousands(grid.Columns) +
         " Y=" + FormatThousands(row) + "/" + FormatThousands(grid.Rows) + ")";
}

}  // namespace pyratile
