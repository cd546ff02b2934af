#pragma once
// Fills the IIIF page template with the call that opens one image's info.json, and the picture's name.

#include <string>
#include <string_view>

namespace pyratile {

// The page made from the template of "IIIF.html": pointed at imageFolder + "/info.json", its heading
// and tab title showing pictureName, CR LF after every line; a template without lines comes back as it is.
std::string FillIiifPage(std::string_view templateText, const std::string& imageFolder, const std::string& pictureName);

}  // namespace pyratile
