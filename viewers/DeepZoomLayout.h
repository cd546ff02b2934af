#pragma once
// The Deep Zoom layout: ClientBin/GeneratedImages/dzc_output_images/img_files/L/C_R.jpg (level 0 is
// 1 x 1 pixels), the image descriptor img.xml beside img_files and the collection dzc_output.xml above.

#include <cstdint>
#include <memory>
#include <string>

#include "files/Folders.h"
#include "viewers/OutputLayout.h"

namespace pyratile {

// The tile's name, its level folder created when missing (once per run, when the run's known folders
// are given).
std::string DeepZoomTileName(const std::string& root, uint32_t level, uint32_t column, uint32_t row,
                             KnownFolders* known = nullptr);
// The same name without creating its folder.
std::string DeepZoomTilePath(const std::string& root, uint32_t level, uint32_t column, uint32_t row);

// The scaler's names below root.
LevelNaming DeepZoomLevelNaming(const std::string& root, OutputTarget* target = nullptr);

std::unique_ptr<OutputLayout> MakeDeepZoomLayout(const LayoutInput& input);

}  // namespace pyratile
