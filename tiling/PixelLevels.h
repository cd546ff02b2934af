#pragma once
// The whole pyramid made from the pixels as the full resolution's stored rows stream in: every smaller
// level halved from the one above over whole rows, each level held one band of tile lines at a time and
// its tiles encoded on the run's workers as soon as their band is complete. No tile is read back.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/Resize.h"
#include "source/Orientation.h"
#include "geometry/Geometry.h"
#include "tiling/HalvingCascade.h"
#include "tiling/LevelBand.h"
#include "tiling/RunHost.h"
#include "tiling/TileConversion.h"
#include "tiling/WorkerPool.h"

namespace pyratile {

// Path without extension of a tile of the pyramid; step 0 is the full resolution. May create its folder.
using TileNamer = std::function<std::string(uint32_t step, uint32_t column, uint32_t row)>;

// How a run makes its levels from the pixels.
struct PixelPyramid {
  uint16_t Levels = 0;  // below the full resolution, each halved from the one above rounding up
  ResizeFilter Filter = ResizeFilter::Nearest;
  uint16_t TileSize = 256;  // of the smaller levels
  uint16_t Overlap = 0;     // pixels of its neighbours every tile carries on each side that has one
  TileNamer NameTile;
};

// Every level's shape, the full resolution's first, as a run of that pyramid cuts them: width x height
// of the full resolution's stored rows, grid its tiles upright, turned by turn.
std::vector<LevelShape> PixelLevelShapes(const PixelPyramid& pyramid, uint32_t width, uint32_t height,
                                         Orientation turn, const TileGrid& grid);

// About the bytes a run of that pyramid holds at once, which grow with the picture's width: every
// level's band (the full resolution's twice) and the rows each halving filters from.
uint64_t PixelLevelsBytes(const PixelPyramid& pyramid, uint32_t width, uint32_t height, Orientation turn,
                          const TileGrid& grid);

// Tiles are reported in the order their bands complete, on the calling thread: the full resolution's on
// bar 0 with the conversion status texts, each smaller level's on its bar (10 serves every level from 10 on).
class PixelLevels {
 public:
  // width x height: the stored rows of the full resolution; grid: its tiles upright, turned by turn.
  // staleStrips: strips a stopped run left may lie where the full resolution's tiles are named.
  PixelLevels(const PixelPyramid& pyramid, uint32_t width, uint32_t height, Orientation turn, const TileGrid& grid,
              const TileOptions& tiles, bool staleStrips, WorkerPool& pool, std::vector<ConversionWorkspace>& workspaces,
              RunHost& host);

  // Room in the full resolution's band for its next stored rows, so that they are read straight into
  // it: up to Rows of them, one after the other from First on, each then taken with TakeRow.
  struct RowRoom {
    uint8_t* First;
    uint32_t Rows;
  };
  RowRoom NextRows() { return {levels_[0].NextRow(), levels_[0].RowsLeft()}; }
  // Takes the full resolution's next stored row, written where NextRows() said.
  void TakeRow();
  // The full resolution's tiles from the tile row `rows` down are not made (the rows go on making the
  // smaller levels).
  void LimitFullResolution(uint32_t rows) { fullResolutionRows_ = rows; }

  // Reports the tiles whose encoding is done, in order; with wait, all of them.
  void Report(bool wait);
  // After Stop: the tiles not started are never made, and no more are cut.
  void Abandon();
  bool Stopped() const { return stopped_; }

  // Tiles reported, all levels together.
  int64_t Tiles() const { return tilesReported_; }

 private:
  struct Pending {
    uint16_t Step;
    int Buffer;  // of the step's band
    uint32_t Column;
    uint32_t Row;
  };

  void AddLevelRow(uint16_t step, const uint8_t* row);
  // Cuts the step's band when complete, and any band its carried-over lines complete in turn.
  void CutCompleteBands(uint16_t step, bool complete);
  // Hands the tiles of the step's completed band to the workers.
  void CutBand(uint16_t step);
  // Waits until every tile of the step's band in buffer has been made, reporting the tiles done meanwhile.
  void Release(uint16_t step, int buffer);
  void ReportOldest();

  PixelPyramid pyramid_;
  TileOptions tiles_;
  bool staleStrips_;
  WorkerPool& pool_;
  std::vector<ConversionWorkspace>& workspaces_;
  RunHost& host_;
  std::vector<LevelBand> levels_;  // step 0 is the full resolution
  std::vector<int64_t> barTiles_;  // reported on each bar
  std::unique_ptr<HalvingCascade> cascade_;
  std::deque<Pending> pending_;
  uint32_t fullResolutionRows_;
  int64_t tilesReported_ = 0;
  bool stopped_ = false;
};

}  // namespace pyratile
