#pragma once
// One output layout of the pyramid: how many levels it has, what its tiles and their folders are named,
// which viewer files describe it, and what it adds once the levels are built. The run knows a layout
// only through this; each layout lives in a file of its own and is registered in viewers/Layouts.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/Folders.h"
#include "geometry/Geometry.h"
#include "imaging/TileCodec.h"
#include "source/FileInfo.h"
#include "viewers/IiifImage.h"
#include "viewers/IiifManifest.h"
#include "viewers/PageName.h"

namespace pyratile {

// What a layout is made for: the picture as published, how it is cut, where it goes, and what the
// user chose for it.
struct LayoutInput {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint16_t RequestedTile = 0;  // the tile size asked for; the grid's tiles may be narrower or lower
  TileGrid Grid;               // of the full resolution
  std::string OutputDir;       // ends in kPathSeparator
  std::string SourceFileName;  // without folder
  std::string Pack;            // the viewer pack its page comes from
  TileOptions Tiles;           // of the tiles, and of the pictures the layout makes itself
  IiifVersion Iiif = IiifVersion::V3;
  std::string IiifId;             // empty: from IiifBase, or relative for a page beside it
  std::string IiifBase;           // the absolute URL the output folder is published at
  IiifDescription Manifest;       // what the IIIF manifest says beyond the picture's name and credit
  uint16_t Overlap = 0;           // Deep Zoom: pixels of its neighbours every tile carries
  PixelDensity Density;           // of the picture as published
  bool LevelsFromPixels = false;  // no tile is read back to make the smaller levels
  unsigned Threads = 0;           // for what CompleteLevels makes; 0: one per core
  LevelTable* Table = nullptr;    // the caller's level table, for the layouts that fill it
  // For what CompleteLevels does at length: tells it, and asks whether to go on (false once Stop is
  // pressed; the run then ends as stopped). Empty: nothing is told, and the work goes on.
  std::function<void(const std::string&)> ShowStatus;
  std::function<bool()> KeepGoing;
};

// How the scaler numbers a layout's levels and names their tiles.
struct LevelNaming {
  bool CountsFromFullResolution = false;  // level 0 is the full resolution; else the smallest level
  bool HalvesRoundUp = false;             // an odd side keeps its last pixel; else it drops it
  // Path without extension of a tile of a level, its folders created when missing; empty where the
  // level has no such tile. Called on one thread.
  std::function<std::string(uint32_t level, uint32_t column, uint32_t row)> TileName;

  // The layout's number of the level `step` halvings below the full resolution, of `levels` below it.
  uint32_t Level(uint32_t step, uint32_t levels) const { return CountsFromFullResolution ? step : levels - step; }
};

class OutputLayout {
 public:
  // tileFolders: the folders from the output folder down to where the full-resolution tiles (or their
  // groups or level folders) lie.
  OutputLayout(LayoutInput input, std::vector<std::string> tileFolders);
  virtual ~OutputLayout() = default;
  OutputLayout(const OutputLayout&) = delete;
  OutputLayout& operator=(const OutputLayout&) = delete;

  const std::string& OutputDir() const { return in_.OutputDir; }
  // How the tiles are written, and their files' extension.
  const TileOptions& Tiles() const { return in_.Tiles; }
  // Where the run's files go.
  OutputTarget& Output() const { return TargetOf(in_.Tiles.Target); }
  std::string Extension() const { return std::string(TileExtension(in_.Tiles.Format)); }
  // The extensions the tiles and pictures are written with, Extension() first: a layout may write each
  // in another format too.
  virtual std::vector<std::string> Extensions() const { return {Extension()}; }
  // Levels below the full resolution.
  uint16_t Levels() const { return levels_; }

  // Why the grid cannot be named in this layout, shown to the user as it stands; empty when it can.
  virtual std::string GridProblem() const { return {}; }
  // Fills the caller's level table where the layout's names hang on it.
  virtual void FillLevelTable() const {}

  // The folders from the output folder down to where the full-resolution tiles (or their groups or
  // level folders) lie, and that folder itself, ending in kPathSeparator.
  const std::vector<std::string>& TileFolderNames() const { return tileFolders_; }
  const std::string& TileRoot() const { return root_; }
  // Where the names of the full-resolution tiles begin, as the window and the pages know it.
  virtual std::string TilePrefix() const { return TileRoot(); }

  // Path without extension of a tile; step 0 is the full resolution. Creates nothing.
  virtual std::string TilePath(uint32_t step, uint32_t column, uint32_t row) const = 0;
  // Every name, without extension, the tile is written under: its own first, then its copies under
  // other requests. Creates nothing.
  virtual std::vector<std::string> TileNames(uint32_t step, uint32_t column, uint32_t row) const {
    return {TilePath(step, column, row)};
  }
  // The pictures, without extension, that are no tile's but CompleteLevels writes. Creates nothing.
  virtual std::vector<std::string> PictureNames() const { return {}; }
  // The strip of a full-resolution tile, without extension, its folders created when missing.
  virtual std::string StripPath(uint32_t column, uint32_t row);
  virtual LevelNaming ScalerNaming() const = 0;

  // After the levels are built from writtenRows full-resolution tile rows: writes what the layout adds
  // and removes what it drops. Returns how many tiles went. Throws std::runtime_error when a file
  // cannot be written.
  virtual int64_t CompleteLevels(uint32_t /*writtenRows*/) { return 0; }
  // Whether everything below TileRoot() is this run's, so that its bytes are counted whole.
  virtual bool OwnsTileRoot() const { return false; }
  // Whether the run may stop at the full resolution with no viewer files, as the host chooses.
  virtual bool ViewerIsOptional() const { return false; }

  // Path without extension of the link-preview tile: the first level whose whole picture fits one tile.
  virtual std::string PreviewTile() const { return TilePath(levels_, 0, 0); }
  // The descriptors (and their script twins) WriteViewerFiles writes beside the pack's members.
  virtual std::vector<std::string> DescriptorPaths() const { return {}; }
  // Writes the descriptors and unpacks the pack, its page filled in for the picture. Throws
  // std::runtime_error at the first file that cannot be written.
  virtual void WriteViewerFiles(const PageDetails& details, int64_t tileCount);
  // The IIIF manifest written, as a collection lists it; empty for none.
  virtual std::string ManifestId() const { return {}; }

 protected:
  // Fills in a page of the pack before it is written.
  virtual void FillPage(const std::string& name, std::string& content, const PageDetails& details) const;
  void ExtractPack(const PageDetails& details) const;

  const LayoutInput in_;
  const std::vector<std::string> tileFolders_;
  const std::string root_;
  uint16_t levels_ = 0;
  KnownFolders known_;  // of the strips' names and of what CompleteLevels writes
};

}  // namespace pyratile
