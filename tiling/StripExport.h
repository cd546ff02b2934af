#pragma once
// Streams the source row by row into one strip file per tile column and turns every finished band of
// strips into JPEG tiles.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/Image.h"
#include "source/VelmarManager.h"
#include "tiling/ConvertedRows.h"
#include "tiling/Geometry.h"
#include "tiling/RunHost.h"
#include "tiling/TileConversion.h"
#include "tiling/UniqueFd.h"
#include "tiling/WorkerPool.h"

namespace pyratile {

// One strip of the full-resolution level. MemStream holds the column's row segments not yet written:
// at least one segment, more when the strips' shared budget allows, so that a wide source does not
// cost one write per column per row. Bytes still pending when a run fails are dropped.
struct TStreamRec {
  UniqueFd FileStream;
  std::vector<uint8_t> MemStream;
  std::size_t MemCapacity = 0;
  bool Flushed = false;   // some of the band's bytes went to the file already
  std::string StripName;  // without extension
};

// The pending bytes of all strips together stay below this, unless one source row is larger; the band
// handed to the workers holds at most as much again.
inline constexpr std::size_t kStripBufferBudget = std::size_t{32} << 20;

// Names the strip of 0-based column and row of the full-resolution level, without extension; may
// create the folder the strip lies in.
using StripNamer = std::function<std::string(uint32_t column, uint32_t row)>;

// Tiles are converted on a pool of threads while the next band is read; their status texts, bar
// positions and turns still come one tile after the other, in order, on the calling thread.
class StripExport {
 public:
  // keepColours: the source's samples are published as they are, its colour profile ignored. Throws
  // TilingError when the profile cannot be used.
  StripExport(TVelmar& source, const TileGrid& grid, StripNamer nameStrip, int quality, unsigned threads,
              bool keepColours, RunHost& host);
  ~StripExport();

  // Opens the strips of band 1 and exports until the last source row, a read failure ("Read file
  // error") or Stop. Throws TilingError when a strip cannot be created or written.
  void Export();
  // Writes and closes the strips still open; converts them unless Stop was requested.
  void Close();

  bool ReadFailed() const { return readFailed_; }
  // After a read failure: the 0-based source row that could not be read, and why.
  uint32_t SourceRow() const { return sourceRow_; }
  const std::string& ReadFailure() const { return readFailure_; }
  uint32_t Band() const { return band_; }
  // Bands whose tiles the export writes (after Close, unless stopped): all of them, or up to the one a
  // read failure cut short.
  uint32_t WrittenRows() const { return std::min(band_, grid_.Rows); }

 private:
  // A strip handed to the workers. A strip that was never flushed keeps its pixels in memory and its
  // file empty: the tile is encoded from memory, and only when its conversion never starts (Stop) are
  // the pixels written to the file, where they stay.
  struct HandedStrip {
    std::string StripName;
    RgbImage Tile;  // no pixels: the strip is on disk
    std::atomic<bool> Started = false;
  };
  struct Conversion {
    uint32_t Column;
    uint32_t Band;
    bool LastBand;  // converted at closing: no turn, no Stop test
    std::shared_ptr<HandedStrip> Strip;
  };

  void OpenBand(uint32_t band);
  // The next source row as the strips take it; null when it could not be read whole.
  const uint8_t* NextRow();
  void AppendRow(const uint8_t* row);
  void CompleteBand();
  // Closes the strip and hands it to the workers.
  void StartConversion(uint32_t column, uint32_t band, bool lastBand);
  // Reports the conversions that are done, in order; with wait, all of them. A turn after a tile of
  // a completed band may see Stop: then the conversions not started are dropped and their strips stay.
  void ReportConversions(bool wait);
  void AbandonConversions();
  void RecycleBuffer(HandedStrip& strip);

  TVelmar& source_;
  const TileGrid& grid_;
  StripNamer nameStrip_;
  int quality_;
  RunHost& host_;
  std::vector<ConversionWorkspace> workspaces_;  // one per worker; outlives the pool's jobs
  WorkerPool pool_;
  std::deque<Conversion> conversions_;          // handed to the pool, not yet reported
  std::vector<std::vector<uint8_t>> spareBuffers_;  // of reported conversions, for the next band
  bool stopSeen_ = false;
  uint32_t height_;
  std::unique_ptr<ConvertedRows> converted_;  // none: the rows are 8-bit sRGB already
  std::size_t bytesPerPixel_;
  std::vector<TStreamRec> strips_;
  uint32_t band_ = 1;
  uint32_t sourceRow_ = 0;
  bool readFailed_ = false;
  std::string readFailure_;
};

// Appends data to the strip's pending bytes, writing them out first when they would not fit.
void AppendToStrip(TStreamRec& strip, const uint8_t* data, std::size_t size);
// Writes the pending bytes and closes the file. Throws TilingError naming the strip.
void CloseStrip(TStreamRec& strip);

}  // namespace pyratile
