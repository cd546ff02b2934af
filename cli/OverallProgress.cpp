#include "cli/OverallProgress.h"

#include <algorithm>

#include "tiling/RunHost.h"

namespace pyratile::cli {

void OverallProgress::Reset(bool scales) {
  *this = OverallProgress{};
  scales_ = scales;
}

void OverallProgress::ShowBar(int bar) { shownSteps_ = std::max(shownSteps_, bar); }

void OverallProgress::SetBarMaximum(int bar, int64_t maximum) {
  if (bar > 0 && positions_[0] < maxima_[0]) alongside_ = true;
  maxima_[bar] = maximum;
  if (bar == 0) return;
  // Each maximum given to a level bar starts the next scaling step.
  if (startedSteps_ > 0) scaledDone_ += stepTiles_;
  ++startedSteps_;
  stepTiles_ = maximum;
  stepDone_ = 0;
}

void OverallProgress::SetBarPosition(int bar, int64_t position) {
  positions_[bar] = position;
  tilesReported_ = tilesReported_ || position > 0;
  if (bar > 0) stepDone_ = position;
}

int OverallProgress::Percent() {
  int64_t done = 0, total = 0;
  if (alongside_) {
    for (int bar = 0; bar < kLevelBarCount; ++bar) {
      done += positions_[bar];
      total += maxima_[bar];
    }
  } else {
    const int64_t exportTiles = maxima_[0];
    const bool scaling = startedSteps_ > 0;
    done = (scaling ? exportTiles : positions_[0]) + scaledDone_ + stepDone_;
    total = exportTiles + scaledDone_ + stepTiles_;
    if (scales_) {
      // The first step reads every tile of the export.
      int64_t estimate = scaling ? stepTiles_ : exportTiles * 4;
      for (int step = startedSteps_; step < shownSteps_; ++step) {
        estimate = (estimate + 3) / 4;
        total += estimate;
      }
      // The steps that share the last bar are counted as they come: one more is always expected.
      if (shownSteps_ == kLevelBarCount - 1 && startedSteps_ >= shownSteps_) total += (estimate + 3) / 4;
    }
  }
  if (total > 0) shown_ = std::max(shown_, static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100)));
  return shown_;
}

}  // namespace pyratile::cli
