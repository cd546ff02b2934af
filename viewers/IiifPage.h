#pragma once
// Fills the IIIF page template with the call that opens one image's info.json, and the picture's name.

#include <string>
#include <string_view>

#include "viewers/PageName.h"

namespace pyratile {

// The page made from the template of "IIIF.html": pointed at imageFolder + "/info.json", with the
// page's details (FillPageLines), CR LF after every line; a template without lines comes back as it is.
std::string FillIiifPage(std::string_view templateText, const std::string& imageFolder, const PageDetails& page);

}  // namespace pyratile
