#pragma once
// What a probe learns about a source file.

#include <cstdint>
#include <string>

#include "source/Orientation.h"

namespace pyratile {

// The largest width or height of a source that is tiled; the window and the command line refuse larger
// ones, and a reader whose library would allocate by the width refuses them before it does.
inline constexpr uint32_t kLargestSourceSide = 100000000;

enum TSourceKind : uint8_t { skNone = 0, skKro = 1, skRaw = 2, skTiff = 3, skPsd = 4, skPng = 5, skJpeg = 6, skJp2 = 7 };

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
  bool Valid = false;
};

// The size of the picture the source publishes: its stored size turned upright.
inline uint32_t PublishedWidth(const TFileInfo& info) { return PublishedWidth(info.Width, info.Height, info.Orientation); }
inline uint32_t PublishedHeight(const TFileInfo& info) { return PublishedHeight(info.Width, info.Height, info.Orientation); }

}  // namespace pyratile
