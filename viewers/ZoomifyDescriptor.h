#pragma once
#include <cstdint>
#include <string>

#include "files/OutputTarget.h"

namespace pyratile {

// Writes root + "ImageProperties.xml". Throws std::runtime_error when it cannot be written.
// root + "ImageProperties.xml".
std::string ZoomifyPropertiesPath(const std::string& root);

void WriteZoomifyProperties(uint32_t width, uint32_t height, uint32_t tileCount, uint16_t tileWidth,
                            const std::string& root, OutputTarget& target = FilesAsNamed());

}  // namespace pyratile
