#pragma once
// Folders and file names of the three output layouts. Folders end in kPathSeparator; tile and strip
// names are returned without their extension (".jpg" for tiles, ".raw" for strips).

#include <cstdint>
#include <string>
#include <unordered_set>

#include "geometry/Geometry.h"

namespace pyratile {

inline constexpr const char* kTileExtension = ".jpg";
inline constexpr const char* kStripExtension = ".raw";

// n (0 to 99999) in exactly five digits.
std::string PadIndex5(uint32_t n);

// The name that stands for the source in the names of tiles, folders, ids and archives: its file name
// less the extension (from the last dot on), whatever the extension's length, "pano.tiff" -> "pano".
// Where that leaves nothing to name a file by, "" (".png"), "." ("..png") or ".." ("...png"), the
// stem is kFallbackStem, so that no folder named after it is the output folder or its parent.
std::string SourceStem(const std::string& sourceFileName);
inline constexpr const char* kFallbackStem = "image";

// Creates the folder when no folder of that path exists yet; the outcome is left to the first file
// written into it.
void EnsureFolder(const std::string& folder);

// The folders one run has already ensured, so that naming thousands of tiles tests each folder once.
// A folder removed later in the run is not made again: the first tile written into it fails.
class KnownFolders {
 public:
  void Ensure(const std::string& folder);

 private:
  std::unordered_set<std::string> known_;
};

// Ensures the folder once per run where the run's known folders are given, else every time.
void EnsureFolderOf(KnownFolders* known, const std::string& folder);

// PanoJS: nameBase is the output folder, "img", the stem and "_".
std::string PanoJSTileName(const std::string& nameBase, uint32_t level, uint32_t column, uint32_t row);

// Zoomify: the tiles of the whole pyramid numbered from the smallest level up, row by row, 256 a group.
// p and q are the 1-based column and row.
uint32_t TileGroupNumber(const LevelTable& table, uint16_t level, uint32_t p, uint32_t q);
// root + "TileGroup" + the group number + separator, without creating it.
std::string TileGroupPath(const std::string& root, uint32_t group);
// root + "TileGroup" + the group number + separator, created when missing (once per run, when the
// run's known folders are given).
std::string TileGroupFolder(const std::string& root, uint16_t level, uint32_t p, uint32_t q,
                            const LevelTable& table, KnownFolders* known = nullptr);
std::string ZoomifyTileName(const std::string& root, uint16_t level, uint32_t column, uint32_t row,
                            const LevelTable& table, KnownFolders* known = nullptr);
// The same name without creating its folder.
std::string ZoomifyTilePath(const std::string& root, uint16_t level, uint32_t column, uint32_t row,
                            const LevelTable& table);

// Deep Zoom: root + level + separator, created when missing (once per run, as above).
std::string DeepZoomLevelFolder(const std::string& root, uint32_t level, KnownFolders* known = nullptr);
std::string DeepZoomTileName(const std::string& root, uint32_t level, uint32_t column, uint32_t row,
                             KnownFolders* known = nullptr);
// The same name without creating its folder.
std::string DeepZoomTilePath(const std::string& root, uint32_t level, uint32_t column, uint32_t row);

}  // namespace pyratile
