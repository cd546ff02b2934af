#pragma once
// Fills the PanoJS page template with the viewer call and the title for one image.

#include <cstdint>
#include <string>

#include "viewers/PageTemplate.h"

namespace pyratile {

// Rewrites outputDir + "PanoJS.html" in place. tilePrefix is the full-resolution PanoJS prefix
// (folder, stem, "_00000_"). Throws std::runtime_error when the template cannot be read or the page written.
void WritePanoJSPage(const std::string& outputDir, const std::string& tilePrefix, int32_t width, int32_t height,
                     uint16_t tileWidth);

}  // namespace pyratile
