#pragma once
// Streams the source row by row into a band of rows, one strip per tile column, and turns every
// finished band into JPEG tiles: from memory, or through the strips' files where a band is too wide
// for its buffer. A stopped run leaves no strip: the tiles not made are simply missing. A source stored
// turned is published upright: its band of stored rows is one tile row of the picture, or one tile column
// when the orientation transposes, held whole, and its tiles are written in the order the rows make them.
// With the levels made from the pixels, the rows are read straight into their full-resolution band
// instead, and they cut every level's tiles, the full resolution's included.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geometry/Geometry.h"
#include "imaging/Image.h"
#include "source/VelmarManager.h"
#include "tiling/ConvertedRows.h"
#include "tiling/LargeBuffer.h"
#include "tiling/OrientedBand.h"
#include "tiling/PixelLevels.h"
#include "tiling/RunHost.h"
#include "tiling/TileConversion.h"
#include "files/UniqueFd.h"
#include "tiling/WorkerPool.h"

namespace pyratile {

// One strip of the full-resolution level: the part of a band of source rows that becomes one tile. Its
// rows wait in the band's buffer; FileStream is opened only when the band is wider than the buffer
// holds and they must go to the file.
struct TStreamRec {
  UniqueFd FileStream;
  std::string StripName;  // without extension
};

// The source rows held for the band being read stay below this, unless one row is larger; when the
// band's rows do not fit, they go to the strip files whenever the buffer is full. A band that fits is
// handed to the workers whole, and the next one is read into a second buffer meanwhile.
inline constexpr std::size_t kStripBufferBudget = std::size_t{32} << 20;

// Names the strip of 0-based column and row of the full-resolution level, without extension; may
// create the folder the strip lies in.
using StripNamer = std::function<std::string(uint32_t column, uint32_t row)>;

// Tiles are converted on a pool of threads while the next band is read; their status texts, bar
// positions and turns still come one tile after the other, in order, on the calling thread.
class StripExport {
 public:
  // grid: of the picture upright, as source.Info.Orientation turns the stored rows.
  // keepColours: the source's samples are published as they are, its colour profile ignored.
  // background: what transparent pixels are laid over. staleStrips: strips a stopped run left may lie where
  // this run's strips are named. pyramid: the levels made from the pixels, or none (no strip is named then).
  // Throws TilingError when the profile cannot be used.
  StripExport(TVelmar& source, const TileGrid& grid, StripNamer nameStrip, const TileOptions& tiles, unsigned threads,
              bool keepColours, Background background, bool staleStrips, RunHost& host,
              const PixelPyramid* pyramid = nullptr);
  ~StripExport();

  // Opens the strips of band 1 and exports until the last source row, a read failure ("Read file
  // error") or Stop. Throws TilingError when a strip cannot be created or written.
  void Export();
  // Writes, closes and converts the strips still open; when Stop was requested, removes them instead.
  void Close();

  bool ReadFailed() const { return readFailed_; }
  // After a read failure: the 0-based source row that could not be read, and why.
  uint32_t SourceRow() const { return sourceRow_; }
  const std::string& ReadFailure() const { return readFailure_; }
  // Tile rows the export writes (after Close, unless stopped): all of them, or up to the one a read
  // failure cut short. A turned source cut short is published whole, white from where it could not be read.
  uint32_t WrittenRows() const { return upright_ ? std::min(band_, grid_.Rows) : grid_.Rows; }
  // With the levels made from the pixels: the tiles written, every level's.
  int64_t PyramidTiles() const { return levels_ ? levels_->Tiles() : 0; }

 private:
  // A strip handed to the workers. A band that never went to the files keeps its pixels in memory and
  // its strips have no file: the tile is encoded from the buffer.
  struct HandedStrip {
    std::string StripName;
    TileSource Tile;  // no pixels: the strip is on disk
    std::atomic<bool> Started = false;
  };
  struct Conversion {
    uint32_t Column;  // 1-based, as Row
    uint32_t Row;
    bool LastBand;  // converted at closing: no turn, no Stop test
    std::shared_ptr<HandedStrip> Strip;
  };

  // Names the strips of the band-th band read (1-based) and empties the buffer for its rows.
  void OpenBand(uint32_t band);
  bool BandComplete() const;
  // The tile (1-based column and row) that the band's strip i (1-based) becomes.
  uint32_t TileColumn(uint32_t strip) const { return orientation_.Transposed ? current_.Index + 1 : strip; }
  uint32_t TileRow(uint32_t strip) const { return orientation_.Transposed ? strip : current_.Index + 1; }
  // Reads the next source row into the band's buffer; false when it could not be read whole.
  bool ReadRow();
  // The levels take the stored rows left unread after a read failure, white, and every tile is reported.
  void CloseLevels();
  void CompleteBand();
  // The pixels of strip (1-based) that the buffer holds.
  TileSource HeldTile(uint32_t strip) const;
  // Converts, or keeps unconverted after Stop, every strip of the band whose rows are all held.
  void FinishHeldBand(bool lastBand);
  // Appends the held rows of every strip to its file and empties the buffer.
  void FlushBand();
  // Appends the strip's held rows to its file, creating it when the band had none there yet.
  void WriteHeldRows(uint32_t strip);
  // Writes the held rows and closes the file: the strip is whole on disk.
  void KeepStrip(uint32_t strip);
  // A strip whose tile will not be made: its file, when it has one, is closed and removed.
  void DropStrip(uint32_t strip);
  // Hands the strip to the workers: from the buffer, or from its file when the band went there.
  void StartConversion(uint32_t strip, bool lastBand);
  // Reports the conversions that are done, in order; with wait, all of them. A turn after a tile of
  // a completed band may see Stop: then the conversions not started are dropped with their strips.
  void ReportConversions(bool wait);
  void AbandonConversions();

  TVelmar& source_;
  const TileGrid& grid_;
  StripNamer nameStrip_;
  const TileOptions tiles_;
  bool staleStrips_;
  RunHost& host_;
  std::vector<ConversionWorkspace> workspaces_;  // one per worker; outlives the pool's jobs
  // The band being read and the band its tiles are being made from; outlive the pool's jobs.
  LargeBuffer bands_[2];
  std::unique_ptr<PixelLevels> levels_;  // outlives the pool's jobs too
  WorkerPool pool_;
  std::deque<Conversion> conversions_;  // handed to the pool, not yet reported
  bool stopSeen_ = false;
  uint32_t width_;   // of the stored rows
  uint32_t height_;
  Orientation orientation_;
  bool upright_;
  BandOrder order_;
  SourceBand current_;     // the stored rows of the band being read
  uint32_t stripsPerBand_;  // tiles a band of stored rows makes
  int64_t tilesReported_ = 0;
  std::unique_ptr<ConvertedRows> converted_;  // none: the rows are 8-bit sRGB already
  std::size_t bytesPerPixel_;                 // of the rows as they come
  std::size_t rowBytes_;                      // of a row in the band's buffer: 3 bytes a pixel
  uint32_t bufferRows_;                       // rows the band's buffer holds
  std::vector<TStreamRec> strips_;
  int filling_ = 0;          // the buffer the band is read into
  uint32_t heldRows_ = 0;    // of the band, in the buffer
  uint32_t readRows_ = 0;    // of the band, in the buffer or read into it ahead of being taken
  int readError_ = 0;        // errno of the read that ended readRows_ short
  bool bandOpen_ = false;    // its strips are named and take rows
  bool bandFlushed_ = false; // some of its rows went to the strip files
  std::vector<uint8_t> gathered_;  // one strip's held rows, packed for its file
  uint32_t band_ = 1;
  uint32_t sourceRow_ = 0;
  bool readFailed_ = false;
  std::string readFailure_;
};

}  // namespace pyratile
