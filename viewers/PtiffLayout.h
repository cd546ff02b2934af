#pragma once
// The pyramidal TIFF layout: one tiled, multi-resolution TIFF, <stem>.tif in the output folder, as IIIF
// image servers (IIPImage, Cantaloupe) serve them. The run cuts its tiles into a hidden working folder,
// <output>/.<stem>.tif.tiles/, and once every level is there they are assembled into the file
// (imaging/PyramidTiff.h), which then goes into the run's target; the working folder goes however the
// run ends.

#include <memory>
#include <string>

#include "viewers/OutputLayout.h"

namespace pyratile {

// The TIFF a run of the source writes into outputDir (ending in kPathSeparator).
std::string PyramidTiffPath(const std::string& outputDir, const std::string& sourceFileName);

std::unique_ptr<OutputLayout> MakePtiffLayout(const LayoutInput& input);

}  // namespace pyratile
