/*
 * Names tiles by zoom, row and column and fills in the page that opens them as a map. The layout
 * counts its levels once, on construction, and the paths, the scaler's naming and the page all
 * number their zooms from that count. XyzTileName creates the folders on the way to a tile, while
 * TilePath only spells the same path out.
 */
#include "viewers/XyzLayout.h"

#include <vector>

#include "files/TextFile.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kMapPlaceholder = "@6@@@";
constexpr uint32_t kMapTile = 256;

std::string ZoomFolder(const std::string& root, uint32_t zoom) { return root + std::to_string(zoom); }

// The row is a folder and the column the file's name: column 7 of row 5 at zoom 3 is 3/5/7 below
// root.
std::string RowFolder(const std::string& root, uint32_t zoom, uint32_t row) {
  return ZoomFolder(root, zoom) + kPathSeparator + std::to_string(row);
}

class XyzLayout final : public OutputLayout {
 public:
  explicit XyzLayout(const LayoutInput& input) : OutputLayout(input, {"tiles"}) {
    levels_ = CountTiers(in_.Width, in_.Height, kMapTile);
  }

  std::string TilePath(uint32_t step, uint32_t column, uint32_t row) const override {
    // Steps count down from the largest level: step 0 is zoom levels_, where StripPath puts its
    // tiles, and with levels_ 3 step 1 is zoom 2.
    return RowFolder(TileRoot(), levels_ - step, row) + kPathSeparator + std::to_string(column);
  }
  std::string StripPath(uint32_t column, uint32_t row) override {
    return XyzTileName(TileRoot(), levels_, column, row, &known_);
  }
  // A map's zoom levels double: a side halves rounding up, so that the tiles a client computes from the
  // full size are there at every zoom.
  LevelNaming ScalerNaming() const override {
    // The callable holds its own copy of root, and its copies share one record of known folders
    // through the pointer.
    return {false, true,
            [root = TileRoot(), known = std::make_shared<KnownFolders>(in_.Tiles.Target)](
                uint32_t zoom, uint32_t column, uint32_t row) {
              return XyzTileName(root, zoom, column, row, known.get());
            }};
  }
  bool OwnsTileRoot() const override { return true; }

 protected:
  // The page's call that opens the map, after the marked lines every page has.
  void FillPage(const std::string& name, std::string& content, const PageDetails& details) const override {
    if (name != "Leaflet.html") return OutputLayout::FillPage(name, content, details);
    std::vector<std::string> lines = SplitTextLines(content);
    FillPageLines(lines, details);
    // The pattern puts {y} before {x} to match RowFolder, and the last argument, levels_, is the
    // highest zoom there is.
    ReplacePlaceholderLine(lines, kMapPlaceholder,
                           "showXyz('map', '" + TileFolderNames().front() + "/{z}/{y}/{x}" + Extension() + "', " +
                               std::to_string(in_.Width) + ", " + std::to_string(in_.Height) + ", " +
                               std::to_string(levels_) + ");");
    content = TextFileContent(lines);
  }
};

}  // namespace

std::string XyzTileName(const std::string& root, uint32_t zoom, uint32_t column, uint32_t row, KnownFolders* known) {
  // The zoom folder goes first because the row's folder lies inside it.
  EnsureFolderOf(known, ZoomFolder(root, zoom));
  const std::string folder = RowFolder(root, zoom, row);
  EnsureFolderOf(known, folder);
  return folder + kPathSeparator + std::to_string(column);
}

std::unique_ptr<OutputLayout> MakeXyzLayout(const LayoutInput& input) { return std::make_unique<XyzLayout>(input); }

}  // namespace pyratile
