#include "viewers/PtiffLayout.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "imaging/PyramidTiff.h"
#include "source/VelmarUtils.h"
#include "viewers/Layout.h"

namespace pyratile {

namespace {

// The root the tiles are named under: no folder is ever made there, the names only say which tile a
// file is.
std::string TileFolderName(const std::string& sourceFileName) {
  std::string name(1, '.');
  return name.append(SourceStem(sourceFileName)).append(".tif.tiles");
}

std::string TileName(const std::string& root, uint32_t level, uint32_t column, uint32_t row) {
  return root + std::to_string(level) + "_" + std::to_string(column) + "_" + std::to_string(row);
}

// The level, column and row of the name TileName gave below root, with any extension.
bool ParseTileName(std::string_view name, std::string_view root, uint32_t (&place)[3]) {
  if (name.substr(0, root.size()) != root) return false;
  const char* at = name.data() + root.size();
  const char* end = name.data() + name.size();
  for (int part = 0; part < 3; ++part) {
    const auto [next, error] = std::from_chars(at, end, place[part]);
    if (error != std::errc() || next == end || *next != (part < 2 ? '_' : '.')) return false;
    at = next + 1;
  }
  return true;
}

// The tiles' target: every tile the run makes goes into the spool as it is encoded, and nowhere on the
// disk under its name. Only the TIFF is a file of the run's target.
class TileSpoolTarget final : public OutputTarget {
 public:
  TileSpoolTarget(const LayoutInput& input, const std::string& tiff)
      : outer_(TargetOf(input.Tiles.Target)),
        tiff_(tiff),
        root_(input.OutputDir + TileFolderName(input.SourceFileName) + kPathSeparator),
        spool_(Pyramid(input, input.Height), outer_.ScratchFolder(tiff) + FileNameOf(tiff)) {}

  // Made from the pixels, every tile is cut whole-size, as TIFF keeps them; tiles the smaller levels
  // are made from keep their size, and the spool pads them.
  static PyramidTiffOptions Pyramid(const LayoutInput& input, uint32_t height) {
    return {.TileSize = input.RequestedTile,
            .Quality = input.Tiles.Quality,
            .JpegChroma = input.Tiles.JpegChroma,
            .Density = input.Density,
            .Width = input.Width,
            .Height = height,
            .Levels = CountTiers(input.Width, input.Height, input.RequestedTile)};
  }

  void Write(const std::string& path, std::string_view bytes) override {
    uint32_t place[3];
    if (!ParseTileName(path, root_, place) || place[0] > UINT16_MAX)
      throw std::runtime_error("Cannot write " + ShownPath(path) + " into " + ShownPath(tiff_) +
                               ": it is no tile of it");
    spool_.Put(static_cast<uint16_t>(place[0]), place[1], place[2],
               {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, path);
  }
  void Take(int, const std::string& path) override {
    throw std::runtime_error("Cannot write " + ShownPath(path) + " into " + ShownPath(tiff_) + ": it is no tile of it");
  }
  void MakeFolder(const std::string&) override {}
  // No tile is read back: the levels are made from the pixels or from the tiles' bytes in memory.
  std::optional<std::string> Read(const std::string&) const override { return std::nullopt; }
  void Remove(const std::string&) override {}
  std::string SingleFile() const override { return tiff_; }
  std::string ScratchFolder(const std::string&) const override { return outer_.ScratchFolder(tiff_); }

  const std::string& Root() const { return root_; }
  const PyramidTileSpool& Spool() const { return spool_; }
  OutputTarget& Outer() const { return outer_; }

 private:
  OutputTarget& outer_;
  const std::string tiff_;
  const std::string root_;
  PyramidTileSpool spool_;
};

// Made before the layout, which hands the run the spool as its tiles' target.
struct SpooledTiles {
  SpooledTiles(const LayoutInput& input, const std::string& tiff) : spooled_(input, tiff) {}
  TileSpoolTarget spooled_;
};

LayoutInput IntoSpool(LayoutInput input, OutputTarget& spool) {
  if (input.LevelsFromPixels) input.Tiles.PadTo = input.RequestedTile;
  input.Tiles.Target = &spool;
  return input;
}

class PtiffLayout final : private SpooledTiles, public OutputLayout {
 public:
  explicit PtiffLayout(const LayoutInput& input)
      : SpooledTiles(input, PyramidTiffPath(input.OutputDir, input.SourceFileName)),
        OutputLayout(IntoSpool(input, spooled_), {TileFolderName(input.SourceFileName)}),
        tiff_(PyramidTiffPath(in_.OutputDir, in_.SourceFileName)) {
    // Halvings rounding up, down to the first level that one tile holds, as servers expect the last.
    levels_ = CountTiers(in_.Width, in_.Height, in_.RequestedTile);
  }

  std::string TilePath(uint32_t step, uint32_t column, uint32_t row) const override {
    return TileName(spooled_.Root(), step, column, row);
  }
  // No strip goes on the disk either: a full-resolution tile is named as such.
  std::string StripPath(uint32_t column, uint32_t row) override { return TilePath(0, column, row); }
  LevelNaming ScalerNaming() const override {
    return {true, true, [root = spooled_.Root()](uint32_t level, uint32_t column, uint32_t row) {
              return TileName(root, level, column, row);
            }};
  }
  std::vector<std::string> DescriptorPaths() const override { return {tiff_}; }

  // Every tile goes into the TIFF: none is dropped. The TIFF is written without a name and put in the
  // run's target once whole. Stopped, the run leaves no TIFF but one whole from before.
  int64_t CompleteLevels(uint32_t writtenRows) override {
    // Rows of tiles after a source row that could not be read are not made.
    const PyramidTiffOptions pyramid =
        TileSpoolTarget::Pyramid(in_, std::min(in_.Height, writtenRows * uint32_t{in_.Grid.TileHeight}));
    if (in_.ShowStatus) in_.ShowStatus("Writing " + PyramidTiffPath("", in_.SourceFileName));
    OutputTarget& target = spooled_.Outer();
    const UniqueFd tiff = WritePyramidTiff(tiff_, target.ScratchFolder(tiff_) + FileNameOf(tiff_), pyramid,
                                           spooled_.Spool(), in_.KeepGoing);
    if (tiff.IsOpen()) target.Take(tiff.Get(), tiff_);
    return 0;
  }
  // No pack: the TIFF is for a server, whose clients bring their own viewer.
  void WriteViewerFiles(const PageDetails&, int64_t) override {}

 private:
  const std::string tiff_;
};

}  // namespace

std::string PyramidTiffPath(const std::string& outputDir, const std::string& sourceFileName) {
  return outputDir + SourceStem(sourceFileName) + ".tif";
}

std::unique_ptr<OutputLayout> MakePtiffLayout(const LayoutInput& input) { return std::make_unique<PtiffLayout>(input); }

}  // namespace pyratile
