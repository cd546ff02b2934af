#pragma once
// What the command line tells the user around a run: the values the run will not use as given, an
// earlier pyramid in the output folder, and the end of a run whose source could not be read whole.

#include <cstdint>
#include <optional>
#include <string>

#include "cli/CliOptions.h"
#include "source/FileInfo.h"

namespace pyratile::cli {

// "tile size 300 is not one of 128, 256, 512, 1024: using 256"; for Zoomify and Deep Zoom, whose tiles
// are always 256, a size given otherwise. Nothing when the run uses the size as given.
std::optional<std::string> TileSizeNotice(Viewer viewer, int tileSize, bool given);

// Names what an earlier run left in folder (tile folders and pages of any layout), or nothing.
std::optional<std::string> EarlierPyramidNotice(const std::string& folder);

// The last line of a run that could not read the source from failedRow (0-based) on.
std::string IncompleteStatus(uint32_t failedRow, const TFileInfo& source);

}  // namespace pyratile::cli
