#pragma once
// Photo Sphere Viewer's tiled cubemap with several levels: <stem>/tiles/<level>/<face><row>_<column>,
// level 0 the smallest, one tile a face, each level after it twice the one before, at most 16 tiles
// across a face as the viewer allows. The smallest level's faces are the base it shows first.

#include <memory>

#include "viewers/CubeLayout.h"

namespace pyratile {

std::unique_ptr<CubeLayout> MakePhotoSphereLayout(const CubeLayoutInput& input);

}  // namespace pyratile
