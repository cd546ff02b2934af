#include "tiling/TileConversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "files/PositionedIo.h"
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

void ConvertTile(const std::string& stripName, const FileTile& tile, const TileOptions& options,
                 ConversionWorkspace& workspace, bool staleStrip) {
  RgbImage& gathered = workspace.Tile;
  gathered.Width = tile.Width;
  gathered.Height = tile.Height;
  const std::size_t rowBytes = std::size_t{tile.Width} * 3;
  gathered.Pixels.assign(rowBytes * tile.Height, uint8_t{255});
  for (uint32_t row = 0; row < tile.Height; ++row) {
    uint8_t* into = gathered.Row(row);
    const uint64_t at = tile.Offset + row * tile.Stride;
    // Rows the band never got end the file early and stay white.
    if (ReadAt(tile.File, into, rowBytes, at) < rowBytes && errno != 0)
      throw TilingError("Cannot read the rows of " + ShownPath(stripName + std::string(TileExtension(options.Format))) +
                        " back from their temporary file: " + std::strerror(errno));
  }
  EncodeTile(stripName, gathered, options, workspace.Encoder, staleStrip);
}

std::string ConversionStatus(uint32_t column, uint32_t row, const TileGrid& grid, TileFormat format) {
  return "Converting tile to " + std::string(TileFormatLabel(format)) + " (X=" + FormatThousands(column) + "/" +
         FormatThousands(grid.Columns) + " Y=" + FormatThousands(row) + "/" + FormatThousands(grid.Rows) + ")";
}

}  // namespace pyratile
