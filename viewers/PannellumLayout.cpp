/*
 * Lays a sphere out as Pannellum's multires cube and writes the configuration its viewer reads.
 * The face side is settled first, because the base class is built from the level sides and tile
 * size derived from it. Tile paths, fallback pictures and configuration then build on those
 * values, so the names given to the files and the patterns in Config() must change together.
 */
#include "viewers/PannellumLayout.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "files/TextFile.h"
#include "source/VelmarUtils.h"
#include "viewers/CubeViews.h"
#include "viewers/ScriptText.h"

namespace pyratile {

namespace {

// Pannellum's own tool keeps its faces a multiple of 8 pixels and halves them dropping remainders,
// and its viewer places the tiles of a level cubeResolution / 2^k wide. Our levels halve rounding up:
// a face a multiple of 2^k as well, k the halvings down to one tile, makes all three agree exactly.
uint32_t FaceSideOf(const SphereCoverage& sphere, uint16_t tile) {
  const auto equator = static_cast<uint32_t>(EquatorFaceSide(sphere));
  uint32_t unit = 8;
  for (uint32_t side = equator, halvings = 1; side > tile; side = HalvedSide(side, Halving::Up), ++halvings)
    unit = std::max(unit, 1u << halvings);
  // Rounds down to a multiple of unit: an equator side of 10000 with 512-pixel tiles halves five
  // times to 313, so unit is 32 and the face 9984. A side below 8 would round to 0; the outer max
  // lifts it to 8.
  return std::max(unit, unit * (equator / unit));
}
constexpr uint32_t kFallbackSide = 1024;

class PannellumLayout final : public CubeLayout {
 public:
  explicit PannellumLayout(const CubeLayoutInput& input)
      : CubeLayout(
            input, HalvedSides(FaceSideOf(input.Sphere, input.TileSize), input.TileSize),
            static_cast<uint16_t>(std::min<uint32_t>(input.TileSize, FaceSideOf(input.Sphere, input.TileSize)))) {}

  std::string TilePath(uint32_t step, CubeFace face, uint32_t column, uint32_t row) const override {
    return root_ + std::to_string(MaxLevel() - step) + kPathSeparator + FaceLetter(face) + std::to_string(row) + "_" +
           std::to_string(column);
  }
  std::vector<std::string> PreviewNames() const override {
    std::vector<std::string> names;
    for (CubeFace face : kCubeFaces) names.push_back(FallbackName(face));
    return names;
  }
  void CompletePreviews() override {
    // The cap by FaceSide() keeps a small face from being enlarged: a 512-pixel cube gets
    // 512-pixel fallbacks.
    const uint32_t side = std::min(kFallbackSide, FaceSide());
    for (CubeFace face : kCubeFaces) SavePicture(FacePicture(StepOfAtLeast(side), face, side), FallbackName(face));
  }
  std::vector<std::string> DescriptorPaths() const override { return {in_.OutputDir + "config.json"}; }
  void WriteViewerFiles(const PageDetails& details) override {
    // One text serves both readers, since a JSON object is also a JavaScript expression.
    const std::string config = Config();
    Output().Write(DescriptorPaths().front(), config);
    ExtractPack(details, "    const pyratileCube = " + config + ";");
  }

 private:
  // Step 0 is the full resolution and Levels() the last step: with Levels() at 5, steps 0 to 5
  // become levels 6 to 1.
  uint32_t MaxLevel() const { return Levels() + 1u; }
  std::string FallbackName(CubeFace face) const {
    return root_ + "fallback" + kPathSeparator + std::string(1, FaceLetter(face));
  }

  std::string Config() const {
    const SphereCoverage& sphere = in_.Sphere;
    std::string text = "{\n  \"type\": \"multires\",\n  \"hfov\": 100,\n";
    const auto number = [](double value) { return JsonNumber(value); };
    const Background& b = in_.Backdrop;
    text += "  \"backgroundColor\": [" + number(b.Red / 255.0) + ", " + number(b.Green / 255.0) + ", " +
            number(b.Blue / 255.0) + "],\n";
    const ViewLimits limits = LimitsOf(sphere);
    // Limits are written just for a direction the picture does not fill. Each optional part ends
    // with its own comma, so leaving it out keeps the JSON valid.
    if (!sphere.WrapsAround())
      text += "  \"minYaw\": " + number(limits.MinYaw) + ",\n  \"maxYaw\": " + number(limits.MaxYaw) + ",\n";
    if (!sphere.ReachesPoles())
      text += "  \"minPitch\": " + number(limits.MinPitch) + ",\n  \"maxPitch\": " + number(limits.MaxPitch) + ",\n";
    if (!sphere.WrapsAround() || !sphere.ReachesPoles())
      text += "  \"yaw\": " + number(limits.CentreYaw) + ",\n  \"pitch\": " + number(limits.CentrePitch) +
              ",\n  \"avoidShowingBackground\": true,\n";
    // The pattern has %y before %x because TilePath puts the row first. substr(1) drops the
    // extension's dot, which Pannellum adds itself, and would throw on an empty extension.
    text += "  \"multiRes\": {\n    \"basePath\": " + JsonString(UrlPath(stem_)) +
            ",\n    \"path\": \"/%l/%s%y_%x\",\n    \"fallbackPath\": \"/fallback/%s\",\n    \"extension\": " +
            JsonString(Extension().substr(1)) + ",\n    \"tileResolution\": " + std::to_string(TileSize()) +
            ",\n    \"maxLevel\": " + std::to_string(MaxLevel()) +
            ",\n    \"cubeResolution\": " + std::to_string(FaceSide()) + "\n  }\n}\n";
    return text;
  }
};

}  // namespace

std::unique_ptr<CubeLayout> MakePannellumLayout(const CubeLayoutInput& input) {
  return std::make_unique<PannellumLayout>(input);
}

}  // namespace pyratile
