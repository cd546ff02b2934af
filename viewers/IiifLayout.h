#pragma once
// The IIIF layout: a static Image API service in <output>/<stem>/ (see viewers/IiifImage.h), its
// manifest beside info.json, and the page "IIIF.html".

#include <memory>
#include <string>

#include "viewers/IiifImage.h"
#include "viewers/OutputLayout.h"

namespace pyratile {

// The scaler's names below root: level 0 is the full resolution and sizes round up.
LevelNaming IiifLevelNaming(const std::string& root, const IiifImage& image, OutputTarget* target = nullptr);

std::unique_ptr<OutputLayout> MakeIiifLayout(const LayoutInput& input);

}  // namespace pyratile
