#pragma once
// The XMP packet a source file carries, where each format keeps it: JPEG in an APP1 segment, TIFF in tag
// 700, PNG in an iTXt chunk named XML:com.adobe.xmp, Photoshop in image resource 1060.

#include <string>

#include "source/FileInfo.h"

namespace pyratile {

// The packet's text; empty when the file carries none, or cannot be read far enough to find it.
std::string ReadXmpPacket(const std::string& path, TSourceKind kind);

}  // namespace pyratile
