#pragma once
// What the command line tells the user around a run: the values the run will not use as given and an
// earlier pyramid in the output folder.

#include <optional>
#include <string>

#include "cli/CliOptions.h"
#include "source/FileInfo.h"

namespace pyratile::cli {

// "tile size 300 is not one of 128, 256, 512, 1024: using 256"; for Zoomify and Deep Zoom, whose tiles
// are always 256, a size given otherwise. Nothing when the run uses the size as given.
std::optional<std::string> TileSizeNotice(Viewer viewer, int tileSize, bool given);

// For a IIIF run with neither --iiif-id nor --iiif-base: the ids are relative, which a manifest may not
// carry, so that none is written.
std::optional<std::string> IiifIdNotice(const CliOptions& options);

// Where the layout writes other tiles than the options ask for: Zoomify's are always JPEG.
std::optional<std::string> TileFormatNotice(const CliOptions& options);

// Where the tiles cannot take --chroma 444: lossy WebP always keeps one colour per 2 x 2 pixels.
std::optional<std::string> ChromaNotice(const CliOptions& options);

// Names what an earlier run left in folder (tile folders and pages of any layout), or nothing.
std::optional<std::string> EarlierPyramidNotice(const std::string& folder);

}  // namespace pyratile::cli
