#pragma once
// What the names of every output layout share. Folders end in kPathSeparator; tile and strip names are
// returned without their extension (the tile format's for tiles, ".raw" for strips).

#include <cstdint>
#include <string>

namespace pyratile {

inline constexpr const char* kStripExtension = ".raw";

// n (0 to 99999) in exactly five digits.
std::string PadIndex5(uint32_t n);

// The name that stands for the source in the names of tiles, folders, ids and archives: its file name
// less the extension (from the last dot on), whatever the extension's length, "pano.tiff" -> "pano".
// Where that leaves nothing to name a file by, "" (".png"), "." ("..png") or ".." ("...png"), the
// stem is kFallbackStem, so that no folder named after it is the output folder or its parent.
std::string SourceStem(const std::string& sourceFileName);
inline constexpr const char* kFallbackStem = "image";

}  // namespace pyratile
