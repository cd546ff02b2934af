/*
 * Supplies what layouts share: the tile root, the strips' folders and the unpacking of the viewer
 * pack. ExtractPack's callback calls the virtual FillPage, so a layout changes its page by
 * overriding that alone.
 */
#include "viewers/OutputLayout.h"

#include "source/VelmarUtils.h"
#include "viewers/ViewerPack.h"

namespace pyratile {

namespace {

std::string FolderBelow(std::string folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) folder += name + std::string(1, kPathSeparator);
  return folder;
}

}  // namespace

// Members are initialised in the order the class declares them, and this relies on it: root_ reads
// in_ and tileFolders_, since the parameters are already moved from.
OutputLayout::OutputLayout(LayoutInput input, std::vector<std::string> tileFolders)
    : in_(std::move(input)),
      tileFolders_(std::move(tileFolders)),
      root_(FolderBelow(in_.OutputDir, tileFolders_)),
      known_(in_.Tiles.Target) {}

std::string OutputLayout::StripPath(uint32_t column, uint32_t row) {
  std::string path = TilePath(0, column, row);
  known_.Ensure(FolderOf(path));
  return path;
}

void OutputLayout::WriteViewerFiles(const PageDetails& details, int64_t) { ExtractPack(details); }

void OutputLayout::FillPage(const std::string&, std::string& content, const PageDetails& details) const {
  content = NamedPage(content, details);
}

void OutputLayout::ExtractPack(const PageDetails& details) const {
  ExtractViewerPack(
      in_.Pack, in_.OutputDir, [&](const std::string& name, std::string& content) { FillPage(name, content, details); },
      Output());
}

}  // namespace pyratile
