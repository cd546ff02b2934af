/*
 * Lays a sphere out as a multi-level cubemap for Photo Sphere Viewer and describes it in the
 * page's script. The face side fixes the list of level sides, which the base class keeps and both
 * the tile folders and the script's level list are derived from. Steps count down from the full
 * resolution while the viewer's levels count up, so both places reverse the order.
 */
#include "viewers/PhotoSphereLayout.h"

#include <string>

#include "source/VelmarUtils.h"
#include "viewers/CubeViews.h"
#include "viewers/ScriptText.h"

namespace pyratile {

namespace {

constexpr uint32_t kMostTiles = 16;  // across a face, the adapter's limit

uint32_t FaceSideOf(const CubeLayoutInput& input) {
  return PowerOfTwoTilesSide(EquatorFaceSide(input.Sphere), input.TileSize, kMostTiles);
}

class PhotoSphereLayout final : public CubeLayout {
 public:
  explicit PhotoSphereLayout(const CubeLayoutInput& input)
      : CubeLayout(input, HalvedSides(FaceSideOf(input), input.TileSize), input.TileSize) {}

  std::string TilePath(uint32_t step, CubeFace face, uint32_t column, uint32_t row) const override {
    const char separator = kPathSeparator;
    return root_ + "tiles" + separator + std::to_string(Levels() - step) + separator + FaceLetter(face) +
           std::to_string(row) + "_" + std::to_string(column);
  }
  void WriteViewerFiles(const PageDetails& details) override {
    const ViewLimits limits = LimitsOf(in_.Sphere);
    std::string levels = "[";
    // Runs from Levels() down to 0, testing before the decrement so the unsigned step ends the
    // loop properly. With 512-pixel tiles and a 2048-pixel face the entries are 512 with 1 tile,
    // 1024 with 2 and 2048 with 4.
    for (uint32_t step = Levels() + 1; step-- > 0;)
      levels += std::string(step == Levels() ? "" : ", ") + "{\"faceSize\": " + std::to_string(LevelSides()[step]) +
                ", \"nbTiles\": " + std::to_string(LevelSides()[step] / TileSize()) + "}";
    levels += "]";
    ExtractPack(details, "    const pyratileCube = {\"tiles\": " + JsonString(UrlPath(stem_) + "/tiles/") +
                             ", \"extension\": " + JsonString(Extension()) + ", \"levels\": " + levels + ", \"yaw\": " +
                             JsonNumber(limits.CentreYaw) + ", \"pitch\": " + JsonNumber(limits.CentrePitch) + "};");
  }
};

}  // namespace

std::unique_ptr<CubeLayout> MakePhotoSphereLayout(const CubeLayoutInput& input) {
  return std::make_unique<PhotoSphereLayout>(input);
}

}  // namespace pyratile
