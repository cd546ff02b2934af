#pragma once
// Marzipano's cube: <stem>/tiles/<z>/<face>/<row>/<column> with z 1 the smallest level, one tile a face,
// and each level after it twice the one before, every side a multiple of the tile size; z 0 is the
// 256-pixel preview, <stem>/preview, the six faces stacked top to bottom in the order b, d, f, l, r, u.

#include <memory>

#include "viewers/CubeLayout.h"

namespace pyratile {

std::unique_ptr<CubeLayout> MakeMarzipanoLayout(const CubeLayoutInput& input);

}  // namespace pyratile
