/*
 * Writes the one-element XML file that gives a Zoomify client the picture's size, tile count and
 * tile size. Its path has a function of its own, so that a caller listing the files gets the very
 * path written here.
 */
#include "viewers/ZoomifyDescriptor.h"

#include "viewers/DescriptorFile.h"

namespace pyratile {

// Root is joined as it stands, so a folder needs its trailing separator.
std::string ZoomifyPropertiesPath(const std::string& root) { return root + "ImageProperties.xml"; }

void WriteZoomifyProperties(uint32_t width, uint32_t height, uint32_t tileCount, uint16_t tileWidth,
                            const std::string& root, OutputTarget& target) {
  WriteDescriptor(ZoomifyPropertiesPath(root),
                  {"<IMAGE_PROPERTIES WIDTH=\"" + std::to_string(width) + "\" HEIGHT=\"" + std::to_string(height) +
                   "\" NUMTILES=\"" + std::to_string(tileCount) + "\" NUMIMAGES=\"1\" VERSION=\"1.8\" TILESIZE=\"" +
                   std::to_string(tileWidth) + "\" />"},
                  target);
}

}  // namespace pyratile
