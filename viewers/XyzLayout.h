#pragma once
// The z/y/x layout of web maps: tiles/Z/Y/X.jpg, zoom 0 the smallest level, where one 256-pixel tile holds
// the whole picture, each zoom twice the one before (sides rounded up), the picture at the top left of
// every zoom. Edge tiles are cut to the picture, as every other layout's are: no pixel is invented or
// encoded twice, and the page shows them at their own size.

#include <cstdint>
#include <memory>
#include <string>

#include "files/Folders.h"
#include "viewers/OutputLayout.h"

namespace pyratile {

// Path without extension of a tile at a zoom, its row's folder created when missing (once per run, when
// the run's known folders are given).
std::string XyzTileName(const std::string& root, uint32_t zoom, uint32_t column, uint32_t row,
                        KnownFolders* known = nullptr);

std::unique_ptr<OutputLayout> MakeXyzLayout(const LayoutInput& input);

}  // namespace pyratile
