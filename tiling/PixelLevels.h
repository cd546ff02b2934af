#pragma once
// The whole pyramid made from the pixels as the full resolution's stored rows stream in: every smaller
// level halved from the one above over whole rows, each level held one band of tile lines at a time and
// its tiles encoded on the run's workers as soon as their band is complete. No tile is read back.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geometry/Geometry.h"
#include "imaging/Resize.h"
#include "source/Orientation.h"
#include "tiling/HalvingCascade.h"
#include "tiling/LevelBand.h"
#include "tiling/LevelPolicy.h"
#include "tiling/RunHost.h"
#include "tiling/TileConversion.h"
#include "tiling/TileReports.h"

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
std::vector<LevelShape> PixelLevelShapes(const PixelPyramid& pyramid, uint32_t width, uint32_t height, Orientation turn,
                                         const TileGrid& grid);

// About the bytes a run of that pyramid holds at once, which grow with the picture's width: every
// level's band (the full resolution's twice) and the rows each halving filters from.
uint64_t PixelLevelsBytes(const PixelPyramid& pyramid, uint32_t width, uint32_t height, Orientation turn,
                          const TileGrid& grid);

// Tiles are reported in the order their bands complete, through the run's reports: the full resolution's on
// bar 0 with the conversion status texts, each smaller level's on its bar (LevelBar). The bands of the
// full resolution are its own, whatever bands its caller reads the rows in.
class PixelLevels : public LevelPolicy {
 public:
  // width x height: the stored rows of the full resolution; grid: its tiles upright, turned by turn.
  // staleStrips: strips a stopped run left may lie where the full resolution's tiles are named.
  PixelLevels(const PixelPyramid& pyramid, uint32_t width, uint32_t height, Orientation turn, const TileGrid& grid,
              const TileOptions& tiles, bool staleStrips, TileReports& reports,
              std::vector<ConversionWorkspace>& workspaces, RunHost& host);

  // Room in the full resolution's band for its next stored rows, so that they are read straight into it.
  RowRoom NextRows() override { return {levels_[0].NextRow(), levels_[0].RowsLeft()}; }
  // Takes the full resolution's next stored row, written where NextRows() said.
  void TakeRow() override;
  void OpenBand(const SourceBand&) override {}
  void CompleteBand() override {}
  // The smaller levels are halved from every row.
  bool TakesEveryRow() const override { return true; }
  // The full resolution's tiles from the tile row `rows` down are not made (the rows go on making the
  // smaller levels).
  void LimitRows(uint32_t rows) override { fullResolutionRows_ = rows; }

  // After Stop: the tiles not started are never made, and no more are cut.
  void Abandon() override { reports_.Abandon(); }
  // The bands hold their own rows: every tile cut so far is waited for.
  void ReportBands() override { reports_.ReportAll(); }
  void Close(bool stopped) override { stopped ? Abandon() : reports_.ReportAll(); }

  int64_t Tiles() const override { return tilesReported_; }

 private:
  // Hands the full resolution's rows taken since the last band to a worker, to be halved there.
  void HalveTaken();
  // Waits for the rows halved last and adds them to their levels, in the order the cascade gives them.
  void AddHalvedRows();
  void AddLevelRow(uint16_t step, const uint8_t* row);
  // Cuts the step's band when complete, and any band its carried-over lines complete in turn.
  void CutCompleteBands(uint16_t step, bool complete);
  // Hands the tiles of the step's completed band to the workers.
  void CutBand(uint16_t step);
  // On the run's thread once the step's tile (0-based column and row) is made: its text and bar.
  void Show(uint16_t step, uint32_t column, uint32_t row);

  PixelPyramid pyramid_;
  TileOptions tiles_;
  bool staleStrips_;
  TileReports& reports_;
  std::vector<ConversionWorkspace>& workspaces_;
  RunHost& host_;
  std::vector<LevelBand> levels_;            // step 0 is the full resolution
  std::vector<int64_t> barTiles_;            // reported on each bar
  std::unique_ptr<HalvingCascade> cascade_;  // on one worker at a time, a band of rows per job
  // The full resolution's rows not yet halved, one after the other in its band.
  const uint8_t* firstTaken_ = nullptr;
  uint32_t taken_ = 0;
  uint32_t rowsTaken_ = 0;  // of the image
  bool halving_ = false;    // a job halved rows the run's thread has not added yet
  uint32_t fullResolutionRows_;
  int64_t tilesReported_ = 0;
};

}  // namespace pyratile
