#pragma once
// What a probe learns about a source file.

#include <cstdint>
#include <string>
#include <utility>

#include "source/Orientation.h"

namespace pyratile {

// The largest width or height of a source that is tiled; the window and the command line refuse larger
// ones, and a reader whose library would allocate by the width refuses them before it does.
inline constexpr uint32_t kLargestSourceSide = 100000000;

// TIFF's ResolutionUnit values: none (only the aspect), per inch, per centimetre.
enum class ResolutionUnit : uint16_t { None = 1, Inch = 2, Centimetre = 3 };

// Pixels per unit of the stored pixels, as the source says them; none where X or Y is 0.
struct PixelDensity {
  double X = 0;
  double Y = 0;
  ResolutionUnit Unit = ResolutionUnit::Inch;
};

enum TSourceKind : uint8_t {
  skNone = 0,
  skKro = 1,
  skRaw = 2,
  skTiff = 3,
  skPsd = 4,
  skPng = 5,
  skJpeg = 6,
  skJp2 = 7
};

struct TFileInfo {
  std::string FileName;
  int64_t FileSize = -1;
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitsPerChannel = 0;
  uint8_t Channels = 0;
  uint8_t BytesPerPixel = 0;
  int32_t RowSize = 0;
  TSourceKind Kind = skNone;
  // Width and Height are those of the stored pixels; this turns them upright (source/Orientation.h).
  uint8_t Orientation = 1;
  PixelDensity Density;
  bool Valid = false;
};

// The size of the picture the source publishes: its stored size turned upright.
inline uint32_t PublishedWidth(const TFileInfo& info) {
  return PublishedWidth(info.Width, info.Height, info.Orientation);
}
inline uint32_t PublishedHeight(const TFileInfo& info) {
  return PublishedHeight(info.Width, info.Height, info.Orientation);
}
// The density of the picture the source publishes: a turned picture's rows are the stored columns.
inline PixelDensity PublishedDensity(const TFileInfo& info) {
  PixelDensity density = info.Density;
  if (OrientationOf(info.Orientation).Transposed) std::swap(density.X, density.Y);
  return density;
}

}  // namespace pyratile
