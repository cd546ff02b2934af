/*
 * Arranges a picture's tiles and descriptors as a Deep Zoom pyramid. The rest of the program
 * counts steps down from full resolution, whereas Deep Zoom numbers levels up from the smallest,
 * and TilePath converts between the two. Tiles get their names either from TilePath, which creates
 * nothing, or from the naming given to the scaler, which also ensures the level folder. The
 * descriptors are written separately, by WriteViewerFiles.
 */
#include "viewers/DeepZoomLayout.h"

#include "source/VelmarUtils.h"
#include "viewers/DeepZoomDescriptors.h"
#include "viewers/DescriptorFile.h"

namespace pyratile {

namespace {

std::string DeepZoomFileName(uint32_t column, uint32_t row) {
  return std::to_string(column) + "_" + std::to_string(row);
}

class DeepZoomLayout final : public OutputLayout {
 public:
  explicit DeepZoomLayout(const LayoutInput& input)
      : OutputLayout(input, {"ClientBin", "GeneratedImages", "dzc_output_images", "img_files"}) {
    // This is the level number of the full resolution. If it is 12, step 0 lies in folder 12 and
    // step 3 in folder 9; a step above levels_ would wrap round in the unsigned subtraction.
    levels_ = static_cast<uint16_t>(DeepZoomMaxLevel(in_.Width, in_.Height));
  }

  std::string TilePath(uint32_t step, uint32_t column, uint32_t row) const override {
    return DeepZoomTilePath(TileRoot(), levels_ - step, column, row);
  }
  LevelNaming ScalerNaming() const override { return DeepZoomLevelNaming(TileRoot(), in_.Tiles.Target); }
  // Deep Zoom goes on down to a single pixel: the preview is the first level that fits a tile.
  std::string PreviewTile() const override {
    return TilePath(static_cast<uint32_t>(CountLevels(static_cast<int32_t>(in_.Width), in_.Height, in_.RequestedTile)),
                    0, 0);
  }
  // These must stay the same four files that WriteViewerFiles produces through WriteDescriptor:
  // each XML file and its script.
  std::vector<std::string> DescriptorPaths() const override {
    const std::string image = DeepZoomImagePath(TileRoot());
    const std::string collection = DeepZoomCollectionPath(TileRoot());
    return {image, DescriptorScriptPath(image), collection, DescriptorScriptPath(collection)};
  }
  void WriteViewerFiles(const PageDetails& details, int64_t) override {
    ExtractPack(details);
    WriteDeepZoomImage(in_.Width, in_.Height, TileRoot(), in_.Tiles.Format, in_.Overlap, Output());
    WriteDeepZoomCollection(in_.Width, in_.Height, in_.Grid.TileWidth, TileRoot(), in_.Tiles.Format, in_.Overlap,
                            Output());
  }
};

}  // namespace

std::string DeepZoomTileName(const std::string& root, uint32_t level, uint32_t column, uint32_t row,
                             KnownFolders* known) {
  const std::string folder = root + std::to_string(level);
  EnsureFolderOf(known, folder);
  // This must build the same string as DeepZoomTilePath, or tiles written by the scaler would not
  // be found under the names the layout gives.
  return folder + kPathSeparator + DeepZoomFileName(column, row);
}

std::string DeepZoomTilePath(const std::string& root, uint32_t level, uint32_t column, uint32_t row) {
  return root + std::to_string(level) + kPathSeparator + DeepZoomFileName(column, row);
}

LevelNaming DeepZoomLevelNaming(const std::string& root, OutputTarget* target) {
  // The callable holds its own copy of root and shares ownership of the known folders, so it stays
  // usable after this function returns. Copies of it share one record of folders.
  return {false, true,
          [root, known = std::make_shared<KnownFolders>(target)](uint32_t level, uint32_t column, uint32_t row) {
            return DeepZoomTileName(root, level, column, row, known.get());
          }};
}

std::unique_ptr<OutputLayout> MakeDeepZoomLayout(const LayoutInput& input) {
  return std::make_unique<DeepZoomLayout>(input);
}

}  // namespace pyratile
