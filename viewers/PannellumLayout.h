#pragma once
// Pannellum's multires cube: <stem>/<level>/<face><row>_<column> with level 1 the smallest and the full
// resolution maxLevel, each level the one above halved with the remainder dropped, the faces of each
// level cut into tiles from the top left; <stem>/fallback/<face> for browsers without WebGL; config.json
// beside the page.

#include <memory>

#include "viewers/CubeLayout.h"

namespace pyratile {

std::unique_ptr<CubeLayout> MakePannellumLayout(const CubeLayoutInput& input);

}  // namespace pyratile
