#pragma once
// Builds every smaller zoom level from the level above it, one 2 x 2 block of tiles at a time.

#include <cstdint>
#include <string>

#include "geometry/Geometry.h"
#include "imaging/TileCodec.h"
#include "tiling/RunHost.h"
#include "viewers/OutputLayout.h"

namespace pyratile {

struct ScaleSettings {
  int FilterIndex = 0;  // 0 nearest, 1 bilinear, 2 bicubic, 3 Lanczos
  TileOptions Tiles;  // of the tiles read and written
  unsigned Threads = 0;
  bool HalvesRoundUp = false;  // an odd side keeps its last pixel (IIIF sizes); else it drops it
};

// Builds levels levels below the full resolution, numbered, named and halved as the layout's naming says
// (settings.HalvesRoundUp is the naming's). Returns when all levels are built
// or when the host asked to stop (status "Tiling aborted"). columns x rows are the full-resolution tiles
// this run wrote: a tile outside that grid, or outside the grid of a level built from it, is never read,
// whatever an earlier run left on the disk. A tile that fails to decode or cannot be written throws
// TilingError.
void ScaleLevels(uint32_t columns, uint32_t rows, uint16_t levels, const LevelNaming& naming,
                 const ScaleSettings& settings, RunHost& host);

// Joins up to four tiles (empty paths, missing or unrecognised files leave their quadrant out), halves the
// canvas with the filter and writes output. No shared state: safe on worker threads.
void ScaleImageFile(const std::string& topLeft, const std::string& topRight, const std::string& bottomLeft,
                    const std::string& bottomRight, const std::string& output, const ScaleSettings& settings);
// What a worker keeps from block to block: a decoder per quadrant (all four headers are read before
// any tile is decoded), its encoder, the canvas and the tile halved from it.
struct ScaleWorkspace {
  TileDecoder Decoders[4];  // top-left, top-right, bottom-left, bottom-right
  TileEncoder Encoder;
  RgbImage Canvas;
  RgbImage Tile;  // the canvas halved
};

// The same with the caller's workspace. Throws ImagingError naming the file.
void ScaleImageFile(const std::string& topLeft, const std::string& topRight, const std::string& bottomLeft,
                    const std::string& bottomRight, const std::string& output, const ScaleSettings& settings,
                    ScaleWorkspace& workspace);

}  // namespace pyratile
