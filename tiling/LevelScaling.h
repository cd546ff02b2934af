#pragma once
// The smaller zoom levels made from the tiles: each tile of a level is halved from the 2 x 2 block of
// tiles above it, decoded from the bytes the run has just encoded, never read back from the disk. The
// run hands over every tile as it is made, in any order; a block goes to the workers once its tiles are
// all there, and they are let go of then, so that a level holds only the tiles whose block is still open.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geometry/Geometry.h"
#include "imaging/TileCodec.h"
#include "tiling/LevelPolicy.h"
#include "tiling/RunHost.h"
#include "tiling/TileConversion.h"
#include "viewers/OutputLayout.h"

namespace pyratile {

struct ScaleSettings {
  int FilterIndex = 0;         // 0 nearest, 1 bilinear, 2 bicubic, 3 Lanczos
  TileOptions Tiles;           // of the tiles read and written
  bool HalvesRoundUp = false;  // an odd side keeps its last pixel (IIIF sizes); else it drops it
};

// A tile's file as it was encoded.
using EncodedTile = std::shared_ptr<const std::vector<uint8_t>>;

// A 2 x 2 block of the level above, all its tiles there, and the tile of the level below it makes.
struct ScaleBlock {
  uint16_t Step = 0;  // of the tile made: 1 for the level below the full resolution
  uint32_t Column = 0;
  uint32_t Row = 0;
  // Top-left, top-right, bottom-left, bottom-right; none beyond the level's grid. They may be let go of
  // once the block is made.
  EncodedTile Sources[4];
  std::string Output;  // the tile's path, with extension
  bool Feeds = false;  // the tile is itself part of a block of the level below
};

// What a worker keeps from block to block: a decoder per quadrant (all four headers are read before
// any tile is decoded), the canvas, and the encoder and tile of its conversions, the tile here the
// canvas halved. One serves a worker's conversions of the full resolution's tiles as well.
struct ScaleWorkspace : ConversionWorkspace {
  TileDecoder Decoders[4];
  RgbImage Canvas;
};

// Joins the block's tiles (a tile whose bytes are no image of the format leaves its quadrant out),
// halves the canvas with the filter and writes the tile. Returns its bytes where the block feeds the
// level below, else none. Throws TilingError naming the file. No shared state: safe on worker threads.
EncodedTile ScaleTile(const ScaleBlock& block, const ScaleSettings& settings, ScaleWorkspace& workspace);

// Which blocks are complete, level by level, and how their tiles are shown: each step's bar (LevelBar)
// counts the tiles of the level above that it halves.
class LevelScaling {
 public:
  // columns x rows: the full resolution's tiles; levels: below it, numbered, named and halved as the
  // layout's naming says.
  LevelScaling(uint32_t columns, uint32_t rows, uint16_t levels, const LevelNaming& naming,
               const ScaleSettings& settings, RunHost& host);

  const ScaleSettings& Settings() const { return settings_; }
  // Whether the tiles of the full resolution are wanted by Take.
  bool Scales() const { return levels_ > 0; }

  // The tile of the full resolution (step 0) at that 0-based column and row was made: appends the block
  // it completes, if any.
  void Take(uint32_t column, uint32_t row, EncodedTile tile, std::vector<ScaleBlock>& ready);
  // The block's tile was made (its bytes where it feeds): shows it, with the status text when asked,
  // and appends the block of the level below it completes, if any.
  void Made(const ScaleBlock& block, EncodedTile tile, bool showStatus, std::vector<ScaleBlock>& ready);
  // The full resolution has only that many tile rows, none after them to come (a source cut short):
  // appends the blocks that completes.
  void LimitRows(uint32_t rows, std::vector<ScaleBlock>& ready);

 private:
  void Hold(uint16_t step, uint32_t column, uint32_t row, EncodedTile tile, std::vector<ScaleBlock>& ready);
  // Appends the block of the step (>= 1) at that column and row when the tiles it halves are all held.
  void TryBlock(uint16_t step, uint32_t column, uint32_t row, std::vector<ScaleBlock>& ready);
  void ShowBarMaxima();

  uint16_t levels_;
  LevelNaming naming_;
  ScaleSettings settings_;
  RunHost& host_;
  std::string extension_;
  std::vector<uint32_t> columns_;  // of every step's grid, the full resolution's first
  std::vector<uint32_t> rows_;
  std::vector<std::map<std::pair<uint32_t, uint32_t>, EncodedTile>> held_;  // by step, row and column
  std::vector<int64_t> barPositions_;
};

}  // namespace pyratile
