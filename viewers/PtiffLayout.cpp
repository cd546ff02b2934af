#include "viewers/PtiffLayout.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "imaging/PyramidTiff.h"
#include "source/VelmarUtils.h"
#include "viewers/Layout.h"

namespace pyratile {

namespace {

std::string WorkingFolderName(const std::string& sourceFileName) {
  std::string name(1, '.');
  return name.append(SourceStem(sourceFileName)).append(".tif.tiles");
}

// Made from the pixels, every tile is cut whole-size, as TIFF keeps them, and goes in as it is encoded;
// tiles the smaller levels are made from keep their size, and the TIFF pads its edge tiles itself. The
// tiles go on the disk whatever the run's target: the assembly reads every level's tiles back in turn,
// each level after the one above, where the run makes them interleaved.
LayoutInput TilesOnDisk(LayoutInput input) {
  if (input.LevelsFromPixels) input.Tiles.PadTo = input.RequestedTile;
  input.Tiles.Target = nullptr;
  return input;
}

std::string TileName(const std::string& root, uint32_t level, uint32_t column, uint32_t row) {
  return root + std::to_string(level) + "_" + std::to_string(column) + "_" + std::to_string(row);
}

class PtiffLayout final : public OutputLayout {
 public:
  explicit PtiffLayout(const LayoutInput& input)
      : OutputLayout(TilesOnDisk(input), {WorkingFolderName(input.SourceFileName)}),
        target_(TargetOf(input.Tiles.Target)),
        tiff_(PyramidTiffPath(in_.OutputDir, in_.SourceFileName)) {
    // Halvings rounding up, down to the first level that one tile holds, as servers expect the last.
    levels_ = CountTiers(in_.Width, in_.Height, in_.RequestedTile);
  }
  // The tiles that did not go into the TIFF, and with them what a killed run left there; never what a
  // link planted under the folder's name leads to (the run refuses such a link before it writes).
  ~PtiffLayout() override {
    const std::filesystem::path folder = std::filesystem::path(TileRoot()).parent_path();
    std::error_code error;
    if (std::filesystem::symlink_status(folder, error).type() == std::filesystem::file_type::directory)
      std::filesystem::remove_all(folder, error);
  }

  // Every tile lies in the working folder, which the run makes before the first.
  std::string TilePath(uint32_t step, uint32_t column, uint32_t row) const override {
    return TileName(TileRoot(), step, column, row);
  }
  std::string StripPath(uint32_t column, uint32_t row) override { return TilePath(0, column, row); }
  LevelNaming ScalerNaming() const override {
    return {true, true, [root = TileRoot()](uint32_t level, uint32_t column, uint32_t row) {
              return TileName(root, level, column, row);
            }};
  }
  std::vector<std::string> DescriptorPaths() const override { return {tiff_}; }

  // Every tile goes into the TIFF: none is dropped. The TIFF is made in the working folder, then put in
  // the run's target. Stopped, the run leaves no TIFF but one whole from before.
  int64_t CompleteLevels(uint32_t writtenRows) override {
    const PyramidTiffOptions pyramid{.TileSize = in_.RequestedTile,
                                     .Quality = in_.Tiles.Quality,
                                     .JpegChroma = in_.Tiles.JpegChroma,
                                     .Density = in_.Density,
                                     .Width = in_.Width,
                                     // Rows of tiles after a source row that could not be read are not made.
                                     .Height = std::min(in_.Height, writtenRows * uint32_t{in_.Grid.TileHeight}),
                                     .Levels = levels_};
    const std::string extension = Extension();
    if (in_.ShowStatus) in_.ShowStatus("Writing " + PyramidTiffPath("", in_.SourceFileName));
    const std::string assembled = TileRoot() + FileNameOf(tiff_);
    const bool whole = WritePyramidTiff(
        assembled, pyramid,
        [this, &extension](uint16_t level, uint32_t column, uint32_t row) {
          return TilePath(level, column, row) + extension;
        },
        in_.KeepGoing);
    if (whole) target_.Move(assembled, tiff_);
    return 0;
  }
  // No pack: the TIFF is for a server, whose clients bring their own viewer.
  void WriteViewerFiles(const PageDetails&, int64_t) override {}

 private:
  OutputTarget& target_;  // of the TIFF
  const std::string tiff_;
};

}  // namespace

std::string PyramidTiffPath(const std::string& outputDir, const std::string& sourceFileName) {
  return outputDir + SourceStem(sourceFileName) + ".tif";
}

std::unique_ptr<OutputLayout> MakePtiffLayout(const LayoutInput& input) { return std::make_unique<PtiffLayout>(input); }

}  // namespace pyratile
