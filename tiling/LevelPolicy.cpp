/*
 * Maps steps to progress bars, the last bar taking every step beyond the others.
 */
#include "tiling/LevelPolicy.h"

#include <algorithm>

namespace pyratile {

int LevelBar(uint32_t step) { return static_cast<int>(std::min<uint32_t>(step, kLevelBarCount - 1)); }

void SetLevelBarMaxima(RunHost& host, const std::vector<int64_t>& counts) {
  std::vector<int64_t> maxima(kLevelBarCount);
  for (uint32_t step = 1; step < counts.size(); ++step) maxima[LevelBar(step)] += counts[step];
  // Bars whose steps have no tiles are left as the host has them.
  for (int bar = 1; bar < kLevelBarCount; ++bar)
    if (maxima[bar] > 0) host.SetBarMaximum(bar, maxima[bar]);
}

}  // namespace pyratile
