#pragma once
// One tiling run of a sphere into a cube layout, from the open source to the finished faces and their
// viewer files.

#include <cstdint>

#include "tiling/TilingRun.h"

namespace pyratile {

// Tiles the sphere the source is, or is said to be, in the cube layout. Returns how it ended; throws
// TilingError for a source that is no sphere or projection data that contradicts itself, before
// anything is written, and std::runtime_error for a file that cannot be written. Every file goes into target.
RunOutcome TileCube(const LayoutKind& kind, TVelmar& source, const RunSettings& settings, RunHost& host,
                    RunResult& result, uint16_t tile, OutputTarget& target);

}  // namespace pyratile
