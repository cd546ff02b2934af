#pragma once
// One level of a pyramid joined back into a single picture, for clients that ask for the whole image.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "imaging/TileCodec.h"

namespace pyratile {

// Path without extension of tile (column, row) of the level.
using LevelTilePath = std::function<std::string(uint32_t column, uint32_t row)>;

// Decodes the columns x rows tiles of a width x height level, each tileSize pixels a side but at the
// edges, in the tiles' format, and writes them as one picture in that format to output + its extension,
// and with twin in its format too. A missing tile leaves its area black, as a run that could not read its
// source whole leaves it. Throws ImagingError when a tile cannot be decoded or a picture cannot be written.
void SaveWholeLevel(const LevelTilePath& tilePath, uint32_t columns, uint32_t rows, uint32_t width, uint32_t height,
                    uint32_t tileSize, const std::string& output, const TileOptions& tiles,
                    const std::optional<TileOptions>& twin = std::nullopt);

}  // namespace pyratile
