#include "viewers/WholeImage.h"

#include "imaging/Image.h"
#include "imaging/Jpeg.h"
#include "viewers/Layout.h"

namespace pyratile {

void SaveWholeLevel(const LevelTilePath& tilePath, uint32_t columns, uint32_t rows, uint32_t width, uint32_t height,
                    uint32_t tileSize, const std::string& output, int quality) {
  RgbImage canvas = MakeCanvas(width, height);
  JpegDecoder decoder;
  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t column = 0; column < columns; ++column) {
      decoder.Open(tilePath(column, row) + kTileExtension);
      decoder.DecodeInto(canvas, column * tileSize, row * tileSize);
    }
  }
  JpegEncoder().Save(canvas, output, quality);
}

}  // namespace pyratile
