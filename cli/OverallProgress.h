#pragma once
// One percentage for a whole run, across its phases, from the run's bars: bar 0 counts the export's
// tiles, each scaling step sets a level bar's maximum to the tiles it reads (steps beyond the last bar
// share it) and counts them. A step not started yet is estimated at a quarter of the one before it;
// beyond the last bar, one more step is always expected, so that a hundred comes only with the end.
// Levels made along with the export set every level bar's maximum before the export's first tile: then
// the percentage is simply the tiles of all bars done.

#include <array>
#include <cstdint>

#include "tiling/RunHost.h"

namespace pyratile::cli {

class OverallProgress {
 public:
  // A new run; scales: whether smaller levels follow the export.
  void Reset(bool scales);
  void ShowBar(int bar);
  void SetBarMaximum(int bar, int64_t maximum);
  void SetBarPosition(int bar, int64_t position);
  // 0 to 100; never less than a percentage given before in the same run.
  int Percent();
  // Whether the run has reported a tile done, whatever the bars show since (a stop empties bar 0).
  bool TilesReported() const { return tilesReported_; }

 private:
  bool scales_ = false;
  bool alongside_ = false;                           // the levels are made along with the export
  std::array<int64_t, kLevelBarCount> maxima_{};     // bar 0: the export's tiles
  std::array<int64_t, kLevelBarCount> positions_{};  // bar 0: the export's tiles done
  int shownSteps_ = 0;                               // level bars shown: the scaling steps, at least
  int startedSteps_ = 0;                             // scaling steps begun
  int64_t scaledDone_ = 0;                           // tiles of the scaling steps before the current one
  int64_t stepTiles_ = 0;                            // of the current scaling step
  int64_t stepDone_ = 0;
  int shown_ = 0;
  bool tilesReported_ = false;
};

}  // namespace pyratile::cli
