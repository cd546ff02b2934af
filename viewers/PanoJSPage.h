#pragma once
// Fills the PanoJS page template with the viewer call, the heading and the tab title for one image.

#include <cstdint>
#include <string>
#include <vector>

namespace pyratile {

// Index of the first line that contains placeholder, or -1.
int FindPlaceholderLine(const std::vector<std::string>& lines, const std::string& placeholder);

// outputDir + "PanoJS.html".
std::string PanoJSPagePath(const std::string& outputDir);

// Rewrites outputDir + "PanoJS.html" in place. tilePrefix is the full-resolution PanoJS prefix
// (folder, stem, "_00000_"). The heading and the tab title show pictureName, or the stem when it is
// empty. Throws std::runtime_error when the template cannot be read or the page written.
void WritePanoJSPage(const std::string& outputDir, const std::string& tilePrefix, int32_t width, int32_t height,
                     uint16_t tileWidth, const std::string& pictureName = {});

}  // namespace pyratile
