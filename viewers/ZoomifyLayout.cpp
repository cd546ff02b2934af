/*
 * Lays a pyramid out as numbered tile groups with a descriptor beside them. A tile's folder
 * depends on how many tiles come before it in the whole pyramid, so the level table must be filled
 * before any tile is named. ZoomifyTileName and ZoomifyTilePath build the same path from the same
 * helpers, and only the first creates the group's folder.
 */
#include "viewers/ZoomifyLayout.h"

#include "source/VelmarUtils.h"
#include "viewers/DescriptorFile.h"
#include "viewers/ZoomifyDescriptor.h"

namespace pyratile {

namespace {

std::string TileGroupName(const std::string& root, uint16_t level, uint32_t p, uint32_t q, const LevelTable& table) {
  return root + "TileGroup" + std::to_string(TileGroupNumber(table, level, p, q));
}

std::string ZoomifyFileName(uint16_t level, uint32_t column, uint32_t row) {
  return std::to_string(level) + "-" + std::to_string(column) + "-" + std::to_string(row);
}

class ZoomifyLayout final : public OutputLayout {
 public:
  explicit ZoomifyLayout(const LayoutInput& input) : OutputLayout(input, {"img"}) {
    // The Zoomify format's tiers: halvings rounding up, down to a single tile.
    levels_ = CountTiers(in_.Width, in_.Height, in_.RequestedTile);
  }

  // Zoomify clients number the tiles with the tile size the descriptor gives, the size the tiles are
  // cut at, also for a source narrower than it.
  void FillLevelTable() const override {
    // The qualifier reaches the free function, which this method's own name hides. Tile size and
    // rounding must agree with the CountTiers call in the constructor, or levels and group numbers
    // would no longer fit each other.
    pyratile::FillLevelTable(*in_.Table, levels_, in_.Width, in_.Height, in_.RequestedTile, Halving::Up);
  }
  std::string TilePath(uint32_t step, uint32_t column, uint32_t row) const override {
    // Step 0 is level levels_, the full size, and step levels_ is level 0.
    return ZoomifyTilePath(TileRoot(), static_cast<uint16_t>(levels_ - step), column, row, *in_.Table);
  }
  LevelNaming ScalerNaming() const override { return ZoomifyLevelNaming(TileRoot(), *in_.Table, in_.Tiles.Target); }
  std::vector<std::string> DescriptorPaths() const override {
    const std::string path = ZoomifyPropertiesPath(TileRoot());
    return {path, DescriptorScriptPath(path)};
  }
  void WriteViewerFiles(const PageDetails& details, int64_t tileCount) override {
    WriteZoomifyProperties(in_.Width, in_.Height, static_cast<uint32_t>(tileCount), in_.RequestedTile, TileRoot(),
                           Output());
    ExtractPack(details);
  }
};

}  // namespace

// Counts the tiles of all smaller levels, then the full rows above this one, then those to its
// left; dividing by 256 gives the group. With levels of 1, 4, 12 and 48 tiles below a level 4 of
// 16 columns, p 16 and q 12 give 65 + 176 + 15 = 256, so group 1, while p 15 gives 255, the last
// tile of group 0. A p of 0 would wrap around, hence the 1-based arguments.
uint32_t TileGroupNumber(const LevelTable& table, uint16_t level, uint32_t p, uint32_t q) {
  uint32_t index = 0;
  for (uint16_t below = 0; below < level; ++below) index += static_cast<uint32_t>(table[below].TileCount);
  if (q > 1) index += (q - 1) * table[level].ColCount;
  index += p - 1;
  return index >> 8;
}

std::string ZoomifyTileName(const std::string& root, uint16_t level, uint32_t column, uint32_t row,
                            const LevelTable& table, KnownFolders* known) {
  // Callers count columns and rows from 0, TileGroupNumber from 1; the file's name keeps the
  // 0-based numbers.
  const std::string folder = TileGroupName(root, level, column + 1, row + 1, table);
  EnsureFolderOf(known, folder);
  return folder + kPathSeparator + ZoomifyFileName(level, column, row);
}

std::string ZoomifyTilePath(const std::string& root, uint16_t level, uint32_t column, uint32_t row,
                            const LevelTable& table) {
  return TileGroupName(root, level, column + 1, row + 1, table) + kPathSeparator + ZoomifyFileName(level, column, row);
}

LevelNaming ZoomifyLevelNaming(const std::string& root, const LevelTable& table, OutputTarget* target) {
  // The table is held by reference and read again for each name, whereas root is copied.
  return {
      false, true,
      [root, &table, known = std::make_shared<KnownFolders>(target)](uint32_t level, uint32_t column, uint32_t row) {
        return ZoomifyTileName(root, static_cast<uint16_t>(level), column, row, table, known.get());
      }};
}

std::unique_ptr<OutputLayout> MakeZoomifyLayout(const LayoutInput& input) {
  return std::make_unique<ZoomifyLayout>(input);
}

}  // namespace pyratile
