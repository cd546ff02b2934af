/*
 * Holds what the cube layouts share: working out face sides, creating the folders tiles need, and
 * making smaller pictures from tiles already written. A derived class supplies TilePath, which
 * both MakeTilePath and FaceFromTiles go through, so writing and reading back agree on names. The
 * tiles of a step must therefore be in the output target before a picture is made from that step.
 * Steps index sides_, from 0 at full resolution to Levels() at the smallest.
 */
#include "viewers/CubeLayout.h"

#include <cmath>

#include "files/TextFile.h"
#include "source/VelmarUtils.h"
#include "viewers/Layout.h"
#include "viewers/ViewerPack.h"

namespace pyratile {

std::vector<uint32_t> HalvedSides(uint32_t full, uint32_t tile) {
  // The list starts with full, so it is never empty even when full already fits a tile. With full
  // 3000 and tile 512 it becomes 3000, 1500, 750, 375. tile must be at least 1, since halving
  // upwards never gets below 1.
  std::vector<uint32_t> sides{full};
  while (sides.back() > tile) sides.push_back(HalvedSide(sides.back(), Halving::Up));
  return sides;
}

uint32_t PowerOfTwoTilesSide(double equatorSide, uint16_t tile, uint32_t mostTiles) {
  uint32_t tiles = 1;
  // Distance is measured in log2, so half and double the equator's side count as equally far off.
  // For an equator side of 3000 and tile 512, 2048 is 0.55 away and 4096 is 0.45 away, so the loop
  // stops at 8 tiles and returns 4096. A tie keeps the smaller side.
  while (tiles < mostTiles && std::abs(std::log2(2.0 * tiles * tile / equatorSide)) <
                                  std::abs(std::log2(double(tiles) * tile / equatorSide)))
    tiles *= 2;
  return tiles * tile;
}

// Members are initialised in the order the class declares them: root_ reads stem_, and known_
// reads in_, so those must stay declared first. sides must hold at least one entry, because
// FaceSide and Levels rely on it.
CubeLayout::CubeLayout(const CubeLayoutInput& input, std::vector<uint32_t> sides, uint16_t tile)
    : in_(input),
      stem_(SourceStem(input.SourceFileName)),
      root_(input.OutputDir + stem_ + std::string(1, kPathSeparator)),
      known_(in_.Tiles.Target),
      sides_(std::move(sides)),
      tile_(tile) {}

std::string CubeLayout::MakeTilePath(uint32_t step, CubeFace face, uint32_t column, uint32_t row) {
  std::string path = TilePath(step, face, column, row);
  EnsureFoldersOf(path);
  return path;
}

// path must start with root_, as the search begins just past it. For root "out/pic/" and path
// "out/pic/a/b/0_0" it ensures "out/pic/a/", then "out/pic/a/b/"; what follows the last separator
// is taken as the file's name.
void CubeLayout::EnsureFoldersOf(const std::string& path) {
  // Each folder below the tile root, one level at a time.
  for (std::size_t at = path.find(kPathSeparator, root_.size()); at != std::string::npos;
       at = path.find(kPathSeparator, at + 1))
    known_.Ensure(path.substr(0, at + 1));
}

RgbImage CubeLayout::FaceFromTiles(uint32_t step, CubeFace face) const {
  const uint32_t side = sides_[step];
  RgbImage out = MakeCanvas(side, side);
  TileDecoder decoder;
  RgbImage tile;
  // Rounds up so that a partial last tile counts: side 1200 with tile 512 gives 1711 / 512 = 3.
  const uint32_t tiles = (side + tile_ - 1) / tile_;
  for (uint32_t row = 0; row < tiles; ++row)
    for (uint32_t column = 0; column < tiles; ++column) {
      const std::string path = TilePath(step, face, column, row) + Extension();
      const ImageSize size = decoder.Open(Output(), path, in_.Tiles.Format);
      // Each tile's size comes from its own file because the last column and row can be smaller:
      // 1200 - 2 * 512 leaves 176 pixels. The buffer is sized for three bytes a pixel before
      // decoding into it.
      tile.Width = size.Width;
      tile.Height = size.Height;
      tile.Pixels.resize(std::size_t{size.Width} * size.Height * 3);
      decoder.DecodeInto(tile, 0, 0);
      CopyRect(tile, out, column * tile_, row * tile_);
    }
  return out;
}

uint32_t CubeLayout::StepOfAtLeast(uint32_t side) const {
  // With sides 3000, 1500, 750, 375 and a wanted 512, step 3 is too small and step 2 answers. Step
  // 0 is returned untested, so FacePicture may then have to enlarge.
  for (uint32_t step = Levels(); step > 0; --step)
    if (sides_[step] >= side) return step;
  return 0;
}

RgbImage CubeLayout::FacePicture(uint32_t step, CubeFace face, uint32_t side) const {
  return Resize(FaceFromTiles(step, face), side, side, in_.Filter);
}

void CubeLayout::SavePicture(const RgbImage& image, const std::string& nameWithoutExtension) {
  EnsureFoldersOf(nameWithoutExtension);
  TileEncoder().Save(image, nameWithoutExtension + Extension(), in_.Tiles);
}

void CubeLayout::ExtractPack(const PageDetails& details, const std::string& script) const {
  ExtractViewerPack(
      in_.Pack, in_.OutputDir,
      [&](const std::string& name, std::string& content) {
        if (!name.ends_with(".html")) return;
        std::vector<std::string> lines = SplitTextLines(content);
        // The script goes in after the page details, so FillPageLines never looks through the
        // script's own text.
        FillPageLines(lines, details);
        ReplacePlaceholderLine(lines, kCubePlaceholder, script);
        content = TextFileContent(lines);
      },
      Output());
}

}  // namespace pyratile
