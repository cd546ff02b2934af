#pragma once
// The one export loop: streams the source row by row, through the colour stage, into the room its level
// policy gives (PixelLevels: the levels made from the pixels; TileLevels: from the tiles), band after band
// of the picture's tile rows, or tile columns when the orientation transposes a source stored turned,
// which is published upright. Its tiles, of every level, are converted on a pool of threads while the
// next rows are read; their status texts, bar positions and turns still come one tile after the other,
// in order, on the calling thread, through one queue. A stopped run leaves nothing but whole tiles:
// those not made are simply missing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/Geometry.h"
#include "imaging/Image.h"
#include "source/VelmarManager.h"
#include "tiling/ConvertedRows.h"
#include "tiling/LevelPolicy.h"
#include "tiling/LevelScaling.h"
#include "tiling/OrientedBand.h"
#include "tiling/PixelLevels.h"
#include "tiling/RunHost.h"
#include "tiling/TileConversion.h"
#include "tiling/TileLevels.h"
#include "tiling/TileReports.h"
#include "tiling/WorkerPool.h"

namespace pyratile {

class StripExport {
 public:
  // grid: of the picture upright, as source.Info.Orientation turns the stored rows.
  // keepColours: the source's samples are published as they are, its colour profile ignored.
  // background: what transparent pixels are laid over. staleStrips: strips a stopped run of an earlier
  // version left may lie beside this run's tiles. pyramid: the levels made from the pixels, or none;
  // scaling: else the levels made from the tiles, or none. Throws TilingError when the profile cannot be used.
  StripExport(TVelmar& source, const TileGrid& grid, StripNamer nameStrip, const TileOptions& tiles, unsigned threads,
              bool keepColours, Background background, bool staleStrips, RunHost& host,
              const PixelPyramid* pyramid = nullptr, LevelScaling* scaling = nullptr);
  ~StripExport();

  // Exports until the last source row, a read failure ("Read file error") or Stop. Throws TilingError
  // when a band's file cannot be created or written.
  void Export();
  // Unless Stop was requested: the levels take the rows left unread after a read failure, white, as far
  // as the policy takes them, and every tile is reported. Lets go of the bands' buffers and files.
  void Close();

  bool ReadFailed() const { return readFailed_; }
  // After a read failure: the 0-based source row that could not be read, and why.
  uint32_t SourceRow() const { return sourceRow_; }
  const std::string& ReadFailure() const { return readFailure_; }
  // Tile rows the export writes (after Close, unless stopped): all of them, or up to the one a read
  // failure cut short. A turned source cut short is published whole, white from where it could not be read.
  uint32_t WrittenRows() const { return writtenRows_; }
  // The tiles written, every level's.
  int64_t PyramidTiles() const { return policy_->Tiles(); }

 private:
  // Opens the band-th band read (1-based).
  void OpenBand(uint32_t band);
  bool BandComplete() const;
  // Completes the band; the next one opens unless the rows end at rowsEnd.
  void CompleteBand(uint32_t rowsEnd);
  // Reads the next source row into the policy's room; false when it could not be read whole.
  bool ReadRow();
  // The row read or whitened last goes to the policy.
  void TakeRow(uint32_t rowsEnd);

  TVelmar& source_;
  const TileGrid& grid_;
  RunHost& host_;
  std::vector<ConversionWorkspace> workspaces_;  // of the levels from the pixels; outlive the pool's jobs
  std::unique_ptr<LevelPolicy> policy_;          // outlives the pool's jobs too
  WorkerPool pool_;
  TileReports reports_;
  uint32_t width_;  // of the stored rows
  uint32_t height_;
  bool upright_;
  BandOrder order_;
  SourceBand current_;                        // the stored rows of the band being read
  std::unique_ptr<ConvertedRows> converted_;  // none: the rows are 8-bit sRGB already
  std::size_t bytesPerPixel_;                 // of the rows as they come
  std::size_t rowBytes_;                      // of a row as the policy takes it: 3 bytes a pixel
  uint32_t ahead_ = 0;                        // rows read into the policy's room ahead of being taken
  int readError_ = 0;                         // errno of the read that ended the rows ahead short
  bool bandOpen_ = false;                     // it takes rows
  uint32_t band_ = 1;
  uint32_t sourceRow_ = 0;
  uint32_t writtenRows_ = 0;
  bool readFailed_ = false;
  std::string readFailure_;
};

}  // namespace pyratile
