/*
 * Names a cube's tiles, stacks its small preview strip and writes the script object that tells the
 * page where both lie. The level sides are fixed when the object is made, and steps count down
 * from 0, the full-size face. The folders and the page's level list count the other way, from the
 * smallest, so TilePath and WriteViewerFiles must change together.
 */
#include "viewers/MarzipanoLayout.h"

#include <string>

#include "source/VelmarUtils.h"
#include "viewers/CubeViews.h"
#include "viewers/ScriptText.h"

namespace pyratile {

namespace {

constexpr uint32_t kPreviewSide = 256;
constexpr CubeFace kPreviewOrder[] = {CubeFace::Back, CubeFace::Down,  CubeFace::Front,
                                      CubeFace::Left, CubeFace::Right, CubeFace::Up};

uint32_t FaceSideOf(const CubeLayoutInput& input) {
  return PowerOfTwoTilesSide(EquatorFaceSide(input.Sphere), input.TileSize, 1u << 16);
}

class MarzipanoLayout final : public CubeLayout {
 public:
  explicit MarzipanoLayout(const CubeLayoutInput& input)
      : CubeLayout(input, HalvedSides(FaceSideOf(input), input.TileSize), input.TileSize) {}

  // With Levels() at 3, step 0 lies in folder 4 and step 3 in folder 1; number 0 stays free for
  // the preview. Row comes before column, as in the page's {y}/{x}.
  std::string TilePath(uint32_t step, CubeFace face, uint32_t column, uint32_t row) const override {
    const char separator = kPathSeparator;
    return root_ + "tiles" + separator + std::to_string(Levels() + 1u - step) + separator + FaceLetter(face) +
           separator + std::to_string(row) + separator + std::to_string(column);
  }
  std::vector<std::string> PreviewNames() const override { return {PreviewName()}; }
  void CompletePreviews() override {
    RgbImage strip = MakeCanvas(kPreviewSide, kPreviewSide * 6);
    uint32_t y = 0;
    // Each face starts 256 pixels below the one before: Back at 0, Down at 256, Front at 512, up
    // to Up at 1280.
    for (CubeFace face : kPreviewOrder) {
      CopyRect(FacePicture(StepOfAtLeast(kPreviewSide), face, kPreviewSide), strip, 0, y);
      y += kPreviewSide;
    }
    SavePicture(strip, PreviewName());
  }
  void WriteViewerFiles(const PageDetails& details) override {
    const ViewLimits limits = LimitsOf(in_.Sphere);
    // The preview must come first: an entry's place in this list is its level number, and the tile
    // folders start at 1.
    std::string levels = "[{\"tileSize\": " + std::to_string(kPreviewSide) +
                         ", \"size\": " + std::to_string(kPreviewSide) + ", \"fallbackOnly\": true}";
    // The test comes before the decrement, so the unsigned step ends after 0 instead of wrapping:
    // with Levels() at 3 the body sees 3, 2, 1, 0.
    for (uint32_t step = Levels() + 1; step-- > 0;)
      levels +=
          ", {\"tileSize\": " + std::to_string(TileSize()) + ", \"size\": " + std::to_string(LevelSides()[step]) + "}";
    levels += "]";
    // Only the stem passes through UrlPath; the braces added later are for the viewer to fill in.
    const std::string base = UrlPath(stem_);
    ExtractPack(details,
                "    const pyratileCube = {\"tiles\": " + JsonString(base + "/tiles/{z}/{f}/{y}/{x}" + Extension()) +
                    ", \"preview\": " + JsonString(base + "/preview" + Extension()) + ", \"levels\": " + levels +
                    ", \"faceSize\": " + std::to_string(FaceSide()) + ", \"minYaw\": " + JsonNumber(limits.MinYaw) +
                    ", \"maxYaw\": " + JsonNumber(limits.MaxYaw) + ", \"minPitch\": " + JsonNumber(limits.MinPitch) +
                    ", \"maxPitch\": " + JsonNumber(limits.MaxPitch) + ", \"yaw\": " + JsonNumber(limits.CentreYaw) +
                    ", \"pitch\": " + JsonNumber(limits.CentrePitch) + "};");
  }
  std::string PreviewPicture() const override { return PreviewName(); }

 private:
  std::string PreviewName() const { return root_ + "preview"; }
};

}  // namespace

std::unique_ptr<CubeLayout> MakeMarzipanoLayout(const CubeLayoutInput& input) {
  return std::make_unique<MarzipanoLayout>(input);
}

}  // namespace pyratile
