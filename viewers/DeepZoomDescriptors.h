#pragma once
#include <cstdint>
#include <string>

#include "files/OutputTarget.h"
#include "imaging/TileFormat.h"

namespace pyratile {

// root is the "img_files" folder; the image descriptor goes one folder up, the collection two.
// Both throw std::runtime_error when their file cannot be written. overlap: the pixels of its neighbours
// each tile carries (the collection names it only when there is one).
std::string DeepZoomImagePath(const std::string& root);
std::string DeepZoomCollectionPath(const std::string& root);
// The descriptors name the format of the tiles and the pixels each tile carries of its neighbours.
void WriteDeepZoomImage(uint32_t width, uint32_t height, const std::string& root, TileFormat format = TileFormat::Jpeg,
                        uint16_t overlap = 0, OutputTarget& target = FilesAsNamed());
void WriteDeepZoomCollection(uint32_t width, uint32_t height, uint16_t tileWidth, const std::string& root,
                             TileFormat format = TileFormat::Jpeg, uint16_t overlap = 0,
                             OutputTarget& target = FilesAsNamed());

}  // namespace pyratile
