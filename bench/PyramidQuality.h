#pragma once
// How faithful a written pyramid is: each level, joined from its decoded tiles, against a reference made
// from the exact source pixels halved level by level with the same filter and no JPEG in between; and
// whether the error gathers along the tile joins, where filtering tiles apart from their neighbours
// leaves seams.

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/Image.h"
#include "imaging/Resize.h"

namespace pyratile::quality {

enum class PyramidLayout { DeepZoom, Zoomify };

// Squared errors summed, and how many samples they cover.
struct ErrorSum {
  double Squares = 0;
  std::size_t Samples = 0;

  double Rms() const;
  double Psnr() const;  // of 8-bit samples; infinite when there is no error
};

struct LevelQuality {
  uint32_t Halvings = 0;  // 0: the full resolution
  uint32_t Width = 0;
  uint32_t Height = 0;
  ErrorSum All;
  ErrorSum Joins;     // pixels within `band` pixels of a tile join inside the image
  ErrorSum Interior;  // the others
  ErrorSum Once;      // of the reference encoded once, when measured
};

// Compares a level with its reference, sample by sample over the area both cover.
LevelQuality CompareLevel(const RgbImage& level, const RgbImage& reference, uint32_t tileSize, uint32_t band);

// Every level's quality, full resolution first, of the pyramid of a layout written into folder (the
// output folder of a run), against references resized whole from source with filter; with a quality,
// also that of each reference encoded once at it, tile by tile on the level's grid: a level that loses
// more than that lost it to the way it was made, not to JPEG alone. Throws std::runtime_error when it
// finds no tiles or a tile does not decode.
std::vector<LevelQuality> MeasurePyramid(const RgbImage& source, const std::string& folder, PyramidLayout layout,
                                         ResizeFilter filter, uint32_t band = 2, int quality = 0);

}  // namespace pyratile::quality
