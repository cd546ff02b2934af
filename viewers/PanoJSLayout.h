#pragma once
// The PanoJS layout: img/<stem>_LLLLL_CCCCC_RRRRR.jpg for every level, 00000 the full resolution; with
// the viewer "None" the full resolution alone.

#include <cstdint>
#include <memory>
#include <string>

#include "viewers/OutputLayout.h"

namespace pyratile {

// nameBase is the output folder, "img", the stem and "_".
std::string PanoJSTileName(const std::string& nameBase, uint32_t level, uint32_t column, uint32_t row);

// The scaler's names below nameBase.
LevelNaming PanoJSLevelNaming(const std::string& nameBase);

std::unique_ptr<OutputLayout> MakePanoJSLayout(const LayoutInput& input);

}  // namespace pyratile
