#pragma once
// The six faces of a sphere's cube made from its equirectangular rows as they stream in, read once from
// the first row to the last. Only a short ring of recent rows is held: every face pixel is sampled as
// soon as the rows it reads have all come in, every batch of rows, into a scratch file. A side face's
// row of tiles spans many picture rows (its top edge curves some ten degrees of pitch from its middle to
// its corners), so holding them would grow with the picture's width and height at once; instead each
// band of tile rows is read back from the file and handed to its pyramid as soon as its last pixel is
// in, and its room in the file freed. No band of rows covers a polar face, so the up and down faces are
// tiled from the file once the last row is in. The file is unlinked as soon as it is made: no ending of
// the run, a killed process's included, leaves it.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "files/UniqueFd.h"
#include "sphere/SphereSampler.h"
#include "tiling/PixelLevels.h"
#include "tiling/RunHost.h"
#include "tiling/TileConversion.h"
#include "tiling/TileReports.h"
#include "tiling/WorkerPool.h"

namespace pyratile {

struct CubeSettings {
  SphereCoverage Sphere;
  ResizeFilter Filter = ResizeFilter::Lanczos;
  Background Backdrop;
  uint32_t FaceSide = 0;
  uint16_t TileSize = 512;
  uint16_t Levels = 0;  // below the full resolution
  TileOptions Tiles;
  unsigned Threads = 0;
  std::string ScratchFolder;  // where the faces' scratch file goes, ending in a separator
  // Path without extension of a face's tile at a step below the full resolution (0); may create its folder.
  std::function<std::string(CubeFace face, uint32_t step, uint32_t column, uint32_t row)> NameTile;
};

class CubeBuilder {
 public:
  // Rows of picture pixels, 3 bytes each, delivered in order: fills out with the row and returns true,
  // or false from the first row that cannot be had (the rest are then the background).
  using RowSource = std::function<bool(uint32_t row, uint8_t* out)>;

  // Throws TilingError when the scratch file cannot be made.
  CubeBuilder(const CubeSettings& settings, RunHost& host);
  ~CubeBuilder();
  CubeBuilder(const CubeBuilder&) = delete;
  CubeBuilder& operator=(const CubeBuilder&) = delete;

  // Reads every row and makes every tile. Returns false when Stop ended it.
  bool Build(const RowSource& rows);
  // The first row that could not be read; the picture's height when all were.
  uint32_t RowsRead() const { return rowsRead_; }
  int64_t Tiles() const { return tiles_; }

 private:
  struct Band {
    uint32_t FirstFaceRow = 0;
    uint32_t EndFaceRow = 0;
    uint32_t Ready = 0;  // rows in once every pixel of the band's is sampled (SphereSampler::ReadyRow)
  };

  void PlanBands();
  void TakeRow(uint32_t row, const uint8_t* pixels);
  // The side bands whose pixels are all sampled, read back and handed to their faces.
  void CutReadyBands();
  // The pixels of every face whose rows are all in by rowsIn and were not by the last sampling, into
  // the scratch file.
  void SampleEndingPixels(uint32_t rowsIn);
  void SamplePolarRings(uint32_t before, uint32_t rowsIn, const HeldRows& held);
  void SampleSideRows(uint32_t before, uint32_t rowsIn, const HeldRows& held);
  // Reports every tile handed out and lets the faces' levels go. Returns false when Stop ended it.
  bool FinishFaces(std::initializer_list<CubeFace> faces);
  bool TilePolarFaces();
  // Rows [first, end) of the face, read back from the scratch file into its pyramid.
  void FeedFromScratch(PixelLevels& levels, CubeFace face, uint32_t first, uint32_t end);
  std::unique_ptr<PixelLevels> MakeLevels(CubeFace face);
  HeldRows Held() const;
  bool Stopped();

  CubeSettings settings_;
  RunHost& host_;
  SphereSampler sampler_;
  uint32_t side_;
  WorkerPool samplers_;  // the sampling, beside the tiles' encoding
  WorkerPool encoders_;
  TileReports reports_;  // of every face's tiles, in one queue
  std::vector<ConversionWorkspace> workspaces_;
  std::vector<std::unique_ptr<PixelLevels>> faces_;  // indexed by CubeFace
  std::vector<Band> bands_;
  std::size_t nextBand_ = 0;
  std::vector<uint8_t> ring_;
  uint32_t capacity_ = 0;
  uint32_t rowsIn_ = 0;       // rows the ring has taken
  uint32_t sampledRows_ = 0;  // rows in when the faces were last sampled
  uint32_t batch_ = 0;        // rows between samplings
  uint32_t reach_ = 0;        // rows a pixel reads on either side of its centre, at most
  // Of each side face row: the least and the most rows any of its pixels waits for, on all four faces.
  std::vector<uint32_t> rowReadyLeast_;
  std::vector<uint32_t> rowReadyMost_;
  UniqueFd scratch_;
  uint32_t rowsRead_ = 0;
  int64_t tiles_ = 0;
  bool stopped_ = false;
};

}  // namespace pyratile
