#pragma once
// Turns one finished strip (".raw", rows of RGB pixels) into its JPEG tile and deletes the strip.

#include <cstdint>
#include <string>

#include "geometry/Geometry.h"
#include "imaging/TileCodec.h"
#include "tiling/OrientedBand.h"

namespace pyratile {

// Reads stripName + ".raw" (tileWidth x tileHeight RGB pixels; missing bytes stay white), writes the tile
// stripName + its format's extension as the options say, then deletes the strip whatever happened.
// Throws TilingError, naming the path, when the tile cannot be written. No shared state: safe on
// worker threads.
void ConvertTile(const std::string& stripName, uint16_t tileWidth, uint16_t tileHeight, const TileOptions& options);
// What a worker keeps from strip to strip: its encoder and the tile it reads the strip into.
struct ConversionWorkspace {
  TileEncoder Encoder;
  RgbImage Tile;
};

// The same with the caller's workspace.
void ConvertTile(const std::string& stripName, uint16_t tileWidth, uint16_t tileHeight, const TileOptions& options,
                 ConversionWorkspace& workspace);

// The same for a tile of a band held in memory, however the band lies: the tile is gathered into the
// workspace and written from there. With staleStrip, a strip file of that name may lie there from a
// stopped run: it is deleted whatever happened.
void ConvertTile(const std::string& stripName, const TileSource& tile, const TileOptions& options,
                 ConversionWorkspace& workspace, bool staleStrip);

// The status text while the tile of 1-based column and row of the full resolution is converted.
std::string ConversionStatus(uint32_t column, uint32_t row, const TileGrid& grid, TileFormat format);

}  // namespace pyratile
