#pragma once
// Fills the PanoJS page template with the viewer call, the heading and the tab title for one image.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/TileFormat.h"
#include "viewers/PageName.h"

namespace pyratile {

// Index of the first line that contains placeholder, or -1.
int FindPlaceholderLine(const std::vector<std::string>& lines, const std::string& placeholder);

// The page made from the template of "PanoJS.html": the viewer call and the page's details
// (FillPageLines) filled in, CR LF after every line; a template without lines comes back as it is.
// tilePrefix is the full-resolution PanoJS prefix (folder, stem, "_00000_"); the call names the tiles by
// their bytes, percent-encoded, and their format where it is not JPEG. The heading and the tab title show
// page.Name, or the stem when it is empty.
std::string FillPanoJSPage(std::string_view templateText, const std::string& tilePrefix, int32_t width, int32_t height,
                           uint16_t tileWidth, PageDetails page = {}, TileFormat format = TileFormat::Jpeg);

}  // namespace pyratile
