/*
 * Compares what the options ask for, or what the output folder holds, with what a run will do, and
 * words each difference as one sentence. The functions share no state and can be called in any
 * order; std::nullopt means there is nothing to tell, so a caller prints just what it gets. What a
 * layout accepts is asked of LayoutOf, while the IIIF viewers are named where their rules differ.
 */
#include "cli/RunNotices.h"

#include <vector>

#include "source/VelmarUtils.h"
#include "tiling/OutputFolder.h"

namespace pyratile::cli {

namespace {

constexpr int kFixedTileSize = 256;

bool IsTileSize(int size) { return size == 128 || size == 256 || size == 512 || size == 1024; }

// Any viewer but Ptiff and Zoomify comes out as "Deep Zoom", so another layout with fixed tiles
// needs a case of its own here.
const char* LayoutName(Viewer viewer) {
  if (viewer == Viewer::Ptiff) return "pyramidal TIFF";
  return viewer == Viewer::Zoomify ? "Zoomify" : "Deep Zoom";
}

}  // namespace

std::optional<std::string> TileSizeNotice(Viewer viewer, int tileSize, bool given) {
  const std::string size = std::to_string(tileSize);
  if (!LayoutOf(viewer).TakesTileSize) {
    // A size that was not given is no wish of the user's, and 256 is what the tiles have anyway:
    // 512 given for Zoomify is told, 512 as a default is not.
    if (!given || tileSize == kFixedTileSize) return std::nullopt;
    return "tile size " + size + " is not used: " + LayoutName(viewer) + " tiles are always 256";
  }
  if (IsTileSize(tileSize)) return std::nullopt;
  return "tile size " + size + " is not one of 128, 256, 512, 1024: using 256";
}

std::optional<std::string> IiifIdNotice(const CliOptions& options) {
  const bool iiif = options.ViewerChoice == Viewer::Iiif3 || options.ViewerChoice == Viewer::Iiif2;
  // Either option alone silences the notice.
  if (!iiif || !options.IiifId.empty() || !options.IiifBase.empty()) return std::nullopt;
  return "no IIIF manifest is written: manifests need absolute ids, so give --iiif-base URL, the address the output "
         "folder is published at; the image service and the page beside it work without";
}

std::optional<std::string> TileFormatNotice(const CliOptions& options) {
  // JPEG is what a layout with a fixed format writes, so asking for it loses nothing.
  if (options.Format == TileFormat::Jpeg || LayoutOf(options.ViewerChoice).TakesTileFormat) return std::nullopt;
  return std::string("--format ") + FormatWord(options.Format) + " is not used: " + LayoutName(options.ViewerChoice) +
         " tiles are always JPEG, which its viewers expect";
}

std::optional<std::string> ChromaNotice(const CliOptions& options) {
  // Zoomify's tiles stay JPEG and take it.
  if (options.JpegChroma != Chroma::Full444 || options.Format != TileFormat::Webp ||
      !LayoutOf(options.ViewerChoice).TakesTileFormat)
    return std::nullopt;
  // A WebP IIIF service holds the JPEG tiles of level 0 as well, which take it.
  if (options.ViewerChoice == Viewer::Iiif3 || options.ViewerChoice == Viewer::Iiif2)
    return "--chroma 444 is used for the JPEG tiles only: WebP tiles always keep one colour per 2 x 2 pixels";
  return "--chroma 444 is not used: WebP tiles always keep one colour per 2 x 2 pixels; it is for JPEG tiles";
}

std::optional<std::string> EarlierPyramidNotice(const std::string& folder) {
  const std::vector<std::string> found = EarlierPyramidEntries(folder);
  if (found.empty()) return std::nullopt;
  std::string listed;
  for (std::size_t i = 0; i < found.size(); ++i) listed += (i == 0 ? "" : ", ") + found[i];
  return WithTrailingSeparator(folder) + " already holds a pyramid of an earlier run (" + listed +
         "): files this run writes replace those of the same name, any others stay";
}

}  // namespace pyratile::cli
