#pragma once
// The Zoomify layout: img/TileGroupN/L-C-R.jpg, level 0 the smallest, and img/ImageProperties.xml.

#include <cstdint>
#include <memory>
#include <string>

#include "files/Folders.h"
#include "geometry/Geometry.h"
#include "viewers/OutputLayout.h"

namespace pyratile {

// The tiles of the whole pyramid numbered from the smallest level up, row by row, 256 a group.
// p and q are the 1-based column and row.
uint32_t TileGroupNumber(const LevelTable& table, uint16_t level, uint32_t p, uint32_t q);
// The tile's name, its TileGroup folder created when missing (once per run, when the run's known
// folders are given).
std::string ZoomifyTileName(const std::string& root, uint16_t level, uint32_t column, uint32_t row,
                            const LevelTable& table, KnownFolders* known = nullptr);
// The same name without creating its folder.
std::string ZoomifyTilePath(const std::string& root, uint16_t level, uint32_t column, uint32_t row,
                            const LevelTable& table);

// The scaler's names below root, numbered by the table; the table outlives the naming.
LevelNaming ZoomifyLevelNaming(const std::string& root, const LevelTable& table, OutputTarget* target = nullptr);

std::unique_ptr<OutputLayout> MakeZoomifyLayout(const LayoutInput& input);

}  // namespace pyratile
