#pragma once
// What a probe learns about a source file.

#include <cstdint>
#include <string>

namespace pyratile {

enum TSourceKind : uint8_t { skNone = 0, skKro = 1, skRaw = 2, skTiff = 3, skPsd = 4, skPng = 5, skJpeg = 6 };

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
  bool Valid = false;
};

}  // namespace pyratile
