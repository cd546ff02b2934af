/*
 * Decodes a level's tiles row by row onto one canvas that holds the whole picture in memory, then
 * encodes that canvas once, or twice with a twin, so that both formats come from the same pixels.
 */
#include "viewers/WholeImage.h"

#include "imaging/Image.h"

namespace pyratile {

void SaveWholeLevel(const LevelTilePath& tilePath, uint32_t columns, uint32_t rows, uint32_t width, uint32_t height,
                    uint32_t tileSize, const std::string& output, const TileOptions& tiles,
                    const std::optional<TileOptions>& twin) {
  const std::string extension(TileExtension(tiles.Format));
  RgbImage canvas = MakeCanvas(width, height);
  TileDecoder decoder;
  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t column = 0; column < columns; ++column) {
      decoder.Open(TargetOf(tiles.Target), tilePath(column, row) + extension, tiles.Format);
      // With 256-pixel tiles, column 2 of row 1 lands at x 512, y 256.
      decoder.DecodeInto(canvas, column * tileSize, row * tileSize);
    }
  }
  TileEncoder encoder;
  encoder.Save(canvas, output + extension, tiles);
  if (twin) encoder.Save(canvas, output + std::string(TileExtension(twin->Format)), *twin);
}

}  // namespace pyratile
