#pragma once
// The pyramidal TIFF layout: one tiled, multi-resolution TIFF, <stem>.tif in the output folder, as IIIF
// image servers (IIPImage, Cantaloupe) serve them. The run's tiles go, as they are encoded, into one
// file without a name (imaging/PyramidTiff.h: PyramidTileSpool), and once every level is there the
// TIFF is written from it into another and put in the run's target; no tile is a file on the disk, and
// however the run ends the kernel frees what it kept.

#include <memory>
#include <string>

#include "viewers/OutputLayout.h"

namespace pyratile {

// The TIFF a run of the source writes into outputDir (ending in kPathSeparator).
std::string PyramidTiffPath(const std::string& outputDir, const std::string& sourceFileName);

std::unique_ptr<OutputLayout> MakePtiffLayout(const LayoutInput& input);

}  // namespace pyratile
