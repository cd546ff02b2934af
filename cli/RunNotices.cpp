#include "cli/RunNotices.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "source/VelmarUtils.h"

namespace pyratile::cli {

namespace {

constexpr int kFixedTileSize = 256;

bool IsTileSize(int size) { return size == 128 || size == 256 || size == 512 || size == 1024; }

const char* LayoutName(Viewer viewer) { return viewer == Viewer::Zoomify ? "Zoomify" : "Deep Zoom"; }

}  // namespace

std::optional<std::string> TileSizeNotice(Viewer viewer, int tileSize, bool given) {
  const std::string size = std::to_string(tileSize);
  if (viewer == Viewer::Zoomify || viewer == Viewer::DeepZoom) {
    if (!given || tileSize == kFixedTileSize) return std::nullopt;
    return "tile size " + size + " is not used: " + LayoutName(viewer) + " tiles are always 256";
  }
  if (IsTileSize(tileSize)) return std::nullopt;
  return "tile size " + size + " is not one of 128, 256, 512, 1024: using 256";
}

std::optional<std::string> EarlierPyramidNotice(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  for (const char* tileFolder : {"img", "ClientBin"}) {
    const fs::path path = fs::path(folder) / tileFolder;
    if (fs::is_directory(path, error) && !fs::is_empty(path, error)) found.push_back(std::string(tileFolder) + "/");
  }
  for (const char* page : {"PanoJS.html", "OpenZoom.html", "DeepZoom.html", "IIIF.html"})
    if (fs::exists(fs::path(folder) / page, error)) found.push_back(page);
  if (found.empty()) return std::nullopt;
  std::string listed;
  for (std::size_t i = 0; i < found.size(); ++i) listed += (i == 0 ? "" : ", ") + found[i];
  return WithTrailingSeparator(folder) + " already holds a pyramid of an earlier run (" + listed +
         "): files this run writes replace those of the same name, any others stay";
}

std::string IncompleteStatus(uint32_t failedRow, const TFileInfo& source) {
  // A source stored turned is published whole, its unread rows white wherever they belong in the picture.
  const bool turned = source.Orientation != kUpright;
  return "Pyramid incomplete: the source could not be read from row " + FormatThousands(int64_t{failedRow} + 1) +
         " of " + FormatThousands(source.Height) + (turned ? " (as stored) on, so the picture is white where they belong"
                                                           : " on, so the tiles of the rows below are missing");
}

}  // namespace pyratile::cli
