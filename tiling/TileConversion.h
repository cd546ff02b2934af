#pragma once
// Turns the rows of one tile of the full resolution, held in memory or in a band's file, into its tile.

#include <cstdint>
#include <string>

#include "geometry/Geometry.h"
#include "imaging/TileCodec.h"
#include "tiling/OrientedBand.h"

namespace pyratile {

// What a worker keeps from tile to tile: its encoder and the tile it gathers the rows into.
struct ConversionWorkspace {
  TileEncoder Encoder;
  RgbImage Tile;
};

// A tile of a band held in memory, however the band lies: the tile is gathered into the workspace and
// written to stripName + its format's extension as the options say. With staleStrip, a strip file of
// that name (stripName + ".raw") may lie there from a stopped run of an earlier version: it is deleted
// whatever happened. Throws TilingError, naming the path, when the tile cannot be written. No shared
// state: safe on worker threads.
void ConvertTile(const std::string& stripName, const TileSource& tile, const TileOptions& options,
                 ConversionWorkspace& workspace, bool staleStrip);

// A tile of an upright band whose rows went to a file, each Stride bytes after the one above, the
// tile's first pixel at Offset: Width x Height RGB pixels, those the file does not hold white.
struct FileTile {
  int File = -1;
  uint64_t Offset = 0;
  uint64_t Stride = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
};

// The same for a tile of a band in a file. Throws TilingError when the file cannot be read.
void ConvertTile(const std::string& stripName, const FileTile& tile, const TileOptions& options,
                 ConversionWorkspace& workspace, bool staleStrip);

// The status text while the tile of 1-based column and row of the full resolution is converted.
std::string ConversionStatus(uint32_t column, uint32_t row, const TileGrid& grid, TileFormat format);

}  // namespace pyratile
