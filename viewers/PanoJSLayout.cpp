/*
 * Names the tiles of a PanoJS output, checks that the grid fits those names and fills the viewer's
 * page. The layout and the naming given to the scaler both build names through PanoJSTileName, so
 * the levels agree on one pattern.
 */
#include "viewers/PanoJSLayout.h"

#include <algorithm>

#include "source/VelmarUtils.h"
#include "viewers/PanoJSPage.h"

namespace pyratile {

namespace {

constexpr uint32_t kLargestPanoJSIndex = 99999;

class PanoJSLayout final : public OutputLayout {
 public:
  explicit PanoJSLayout(const LayoutInput& input)
      : OutputLayout(input, {"img"}), nameBase_(TileRoot() + SourceStem(in_.SourceFileName) + "_") {
    // FillLevelTable passes the same picture size and tile width again, so the count and the table
    // must change together.
    levels_ = static_cast<uint16_t>(CountLevels(static_cast<int32_t>(in_.Width), in_.Height, in_.Grid.TileWidth));
  }

  std::string GridProblem() const override {
    const TileGrid& grid = in_.Grid;
    // Indexes start at 0: 100000 columns end at 99999 and still fit five digits, 100001 do not.
    // The longer side decides.
    if (std::max(grid.Columns, grid.Rows) - 1 <= kLargestPanoJSIndex) return {};
    return "The image is cut into " + FormatThousands(grid.Columns) + " x " + FormatThousands(grid.Rows) +
           " tiles, but PanoJS tile names hold column and row numbers up to 99999 only. "
           "Choose a larger tile size.";
  }
  void FillLevelTable() const override {
    pyratile::FillLevelTable(*in_.Table, levels_, in_.Width, in_.Height, in_.Grid.TileWidth);
  }
  // For the stem "harbor" this ends in "harbor_00000_"; FillPanoJSPage relies on that ending when
  // it takes the level part off.
  std::string TilePrefix() const override { return nameBase_ + PadIndex5(0) + "_"; }
  std::string TilePath(uint32_t step, uint32_t column, uint32_t row) const override {
    return PanoJSTileName(nameBase_, step, column, row);
  }
  // Every strip lies in img/, which the run makes before the first.
  std::string StripPath(uint32_t column, uint32_t row) override { return TilePath(0, column, row); }
  LevelNaming ScalerNaming() const override { return PanoJSLevelNaming(nameBase_); }
  bool ViewerIsOptional() const override { return true; }

 protected:
  void FillPage(const std::string& name, std::string& content, const PageDetails& details) const override {
    // Only this page holds the viewer call; another page gets the base class's filling.
    if (name != "PanoJS.html") return OutputLayout::FillPage(name, content, details);
    content = FillPanoJSPage(content, TilePrefix(), static_cast<int32_t>(in_.Width), static_cast<int32_t>(in_.Height),
                             in_.Grid.TileWidth, details, in_.Tiles.Format);
  }

 private:
  const std::string nameBase_;
};

}  // namespace

// Level 2, column 13, row 4 below "img/harbor_" give "img/harbor_00002_00013_00004", column before
// row and no extension.
std::string PanoJSTileName(const std::string& nameBase, uint32_t level, uint32_t column, uint32_t row) {
  return nameBase + PadIndex5(level) + "_" + PadIndex5(column) + "_" + PadIndex5(row);
}

LevelNaming PanoJSLevelNaming(const std::string& nameBase) {
  // The function captures its own copy of nameBase, so it can still be called when the string
  // passed in is gone.
  return {true, false, [nameBase](uint32_t level, uint32_t column, uint32_t row) {
            return PanoJSTileName(nameBase, level, column, row);
          }};
}

std::unique_ptr<OutputLayout> MakePanoJSLayout(const LayoutInput& input) {
  return std::make_unique<PanoJSLayout>(input);
}

}  // namespace pyratile
