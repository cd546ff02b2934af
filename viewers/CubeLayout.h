#pragma once
// One output layout of a sphere published on a cube: six square faces, each its own pyramid of tiles
// halved level by level, plus the low-resolution pictures and the descriptor its viewer loads first.
// The flat OutputLayout names tiles of one picture by column and row; a cube's tiles are named by face
// as well, its levels end where its viewer says and its previews are made from its smallest levels,
// so the cube layouts stand behind this interface of their own. Each lives in a file of its own and is
// registered in viewers/Layouts.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/Folders.h"
#include "geometry/Geometry.h"
#include "imaging/ColourStage.h"
#include "imaging/Image.h"
#include "imaging/Resize.h"
#include "imaging/TileCodec.h"
#include "sphere/CubeFaces.h"
#include "sphere/SphereCoverage.h"
#include "viewers/PageName.h"

namespace pyratile {

struct CubeLayoutInput {
  SphereCoverage Sphere;
  uint16_t TileSize = 512;     // 256 to 1024
  std::string OutputDir;       // ends in kPathSeparator
  std::string SourceFileName;  // without folder
  std::string Pack;            // the viewer pack its page comes from
  TileOptions Tiles;
  ResizeFilter Filter = ResizeFilter::Lanczos;  // of the previews
  Background Backdrop;                          // what the picture does not cover shows
};

class CubeLayout {
 public:
  virtual ~CubeLayout() = default;
  CubeLayout(const CubeLayout&) = delete;
  CubeLayout& operator=(const CubeLayout&) = delete;

  const std::string& OutputDir() const { return in_.OutputDir; }
  // Where every tile and preview lies: a folder named after the source, ending in kPathSeparator.
  const std::string& TileRoot() const { return root_; }
  const TileOptions& Tiles() const { return in_.Tiles; }
  // Where the run's files go.
  OutputTarget& Output() const { return TargetOf(in_.Tiles.Target); }
  std::string Extension() const { return std::string(TileExtension(in_.Tiles.Format)); }
  uint16_t TileSize() const { return tile_; }
  // The faces' side at each level, the full resolution first: each the one above halved rounding up, as
  // the levels made from the pixels halve.
  const std::vector<uint32_t>& LevelSides() const { return sides_; }
  uint32_t FaceSide() const { return sides_.front(); }
  uint16_t Levels() const { return static_cast<uint16_t>(sides_.size() - 1); }

  // Path without extension of a tile of a face; step 0 is the full resolution. Creates nothing.
  virtual std::string TilePath(uint32_t step, CubeFace face, uint32_t column, uint32_t row) const = 0;
  // The same, its folders created when missing.
  std::string MakeTilePath(uint32_t step, CubeFace face, uint32_t column, uint32_t row);
  // The previews, without extension, that CompletePreviews writes.
  virtual std::vector<std::string> PreviewNames() const { return {}; }
  // After every tile is written: makes the previews from the smallest levels' tiles. Throws
  // std::runtime_error when a tile cannot be read or a preview written.
  virtual void CompletePreviews() {}
  // The descriptors WriteViewerFiles writes beside the pack's members.
  virtual std::vector<std::string> DescriptorPaths() const { return {}; }
  // Writes the descriptors and unpacks the pack, its page filled in for the picture. Throws
  // std::runtime_error at the first file that cannot be written.
  virtual void WriteViewerFiles(const PageDetails& details) = 0;
  // Path without extension of the link-preview picture.
  virtual std::string PreviewPicture() const { return TilePath(Levels(), CubeFace::Front, 0, 0); }

 protected:
  // sides: as LevelSides; tile: the tiles' side.
  CubeLayout(const CubeLayoutInput& input, std::vector<uint32_t> sides, uint16_t tile);

  // The face at that step, from its tiles.
  RgbImage FaceFromTiles(uint32_t step, CubeFace face) const;
  // The face at that step resized to side x side with the run's filter.
  RgbImage FacePicture(uint32_t step, CubeFace face, uint32_t side) const;
  // The first step, from the smallest level up, whose side is at least side (else the full resolution).
  uint32_t StepOfAtLeast(uint32_t side) const;
  void SavePicture(const RgbImage& image, const std::string& nameWithoutExtension);
  // Makes the folders between the tile root and the file at path.
  void EnsureFoldersOf(const std::string& path);
  // Unpacks the pack, the line marked kCubePlaceholder of its page replaced by script.
  void ExtractPack(const PageDetails& details, const std::string& script) const;

  const CubeLayoutInput in_;
  const std::string stem_;
  const std::string root_;
  KnownFolders known_;

 private:
  std::vector<uint32_t> sides_;
  uint16_t tile_;
};

// The line of a cube page's template where the run puts the script that describes its cube.
inline constexpr const char* kCubePlaceholder = "@6@@@";

// Sides halved from full (HalvedSide, rounding up) until at most tile; full first.
std::vector<uint32_t> HalvedSides(uint32_t full, uint32_t tile);
// tile * 2^k for the k whose side lies nearest (by ratio) to the equator's side, from 1 to most tiles.
uint32_t PowerOfTwoTilesSide(double equatorSide, uint16_t tile, uint32_t mostTiles);

}  // namespace pyratile
