#pragma once
// Fills the IIIF page template with the call that opens one image's info.json, and the picture's name.

#include <string>

namespace pyratile {

// Rewrites outputDir + "IIIF.html" in place, pointing it at imageFolder + "/info.json" and showing
// pictureName. Throws std::runtime_error when the template cannot be read or the page written.
void WriteIiifPage(const std::string& outputDir, const std::string& imageFolder, const std::string& pictureName);

}  // namespace pyratile
