#pragma once
// Streams the source row by row into a band of rows, one tile row of the picture, and turns every
// finished band into its tiles: from memory, or from a temporary file where a band is too wide for its
// buffer. A stopped run leaves nothing but whole tiles: those not made are simply missing. A source stored
// turned is published upright: its band of stored rows is one tile row of the picture, or one tile column
// when the orientation transposes, held whole, and its tiles are written in the order the rows make them.
// With the levels made from the pixels, the rows are read straight into their full-resolution band
// instead, and they cut every level's tiles, the full resolution's included. With the levels made from
// the tiles, every full-resolution tile's bytes go on to the scaling as it is reported, and the blocks
// it completes go to the same workers, reported in the same order, level after level.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/UniqueFd.h"
#include "geometry/Geometry.h"
#include "imaging/Image.h"
#include "source/VelmarManager.h"
#include "tiling/ConvertedRows.h"
#include "tiling/LargeBuffer.h"
#include "tiling/LevelScaling.h"
#include "tiling/OrientedBand.h"
#include "tiling/PixelLevels.h"
#include "tiling/RunHost.h"
#include "tiling/TileConversion.h"
#include "tiling/TileReports.h"
#include "tiling/WorkerPool.h"

namespace pyratile {

// The source rows held for the band being read stay below this, unless one row is larger; when the
// band's rows do not fit, they go to a temporary file, one for the picture's whole width, whenever the
// buffer is full. A band is handed to the workers whole, and the next one is read into a second buffer,
// or a second file, meanwhile.
inline constexpr std::size_t kStripBufferBudget = std::size_t{32} << 20;

// Names the tile of 0-based column and row of the full-resolution level, without extension; may
// create the folder the tile lies in.
using StripNamer = std::function<std::string(uint32_t column, uint32_t row)>;

// Tiles are converted on a pool of threads while the next band is read; their status texts, bar
// positions and turns still come one tile after the other, in order, on the calling thread.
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

  // Names the tiles of band 1 and exports until the last source row, a read failure ("Read file
  // error") or Stop. Throws TilingError when a band's file cannot be created or written.
  void Export();
  // Converts the band still open, unless Stop was requested, and lets go of the bands' buffers and files.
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
  // A tile handed to the workers, encoded from the band's buffer or, where the band went to its file,
  // from there.
  struct HandedStrip {
    std::string StripName;
    TileSource Tile;  // no pixels: the band is in the file
    FileTile InFile;
    EncodedTile Encoded;  // the tile's bytes, where the levels are made from the tiles
  };
  // A block of a smaller level handed to the workers, and the bytes of the tile it made.
  struct HandedBlock {
    ScaleBlock Block;
    EncodedTile Made;
  };

  // Names the tiles of the band-th band read (1-based) and empties the buffer for its rows.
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
  // Appends the held rows to the band's file, emptied when the band had none there yet, and empties the buffer.
  void FlushBand();
  // Hands the strip to the workers: from the buffer, or from the file when the band went there. A strip
  // of the last band, converted at closing, gives no turn and sees no Stop.
  void StartConversion(uint32_t strip, bool lastBand);
  // On the run's thread once the tile (1-based column and row) is made: its text and bar, and its bytes
  // to the scaling.
  void ShowStrip(uint32_t column, uint32_t row, bool lastBand, EncodedTile encoded);
  // Reports the conversions that are done, in order, and waits for more as told: until the bands'
  // strips are all made (their buffers are free then; the smaller levels' blocks hold their own bytes),
  // or until nothing is left. A turn after a tile may see Stop: then the conversions not started are
  // dropped with their strips.
  enum class Wait { None, ForStrips, ForAll };
  void ReportConversions(Wait wait);
  // Hands the blocks the scaling found complete to the workers.
  void StartBlocks();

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
  LevelScaling* scaling_;
  std::vector<ScaleWorkspace> scaleWorkspaces_;  // one per worker with the scaling; outlives the pool's jobs
  std::vector<ScaleBlock> readyBlocks_;
  bool closing_ = false;  // the full resolution's last band is being made
  WorkerPool pool_;
  TileReports reports_;
  std::size_t stripsPending_ = 0;  // the full resolution's tiles handed out, not yet reported
  uint32_t width_;                 // of the stored rows
  uint32_t height_;
  Orientation orientation_;
  bool upright_;
  BandOrder order_;
  SourceBand current_;      // the stored rows of the band being read
  uint32_t stripsPerBand_;  // tiles a band of stored rows makes
  int64_t tilesReported_ = 0;
  std::unique_ptr<ConvertedRows> converted_;  // none: the rows are 8-bit sRGB already
  std::size_t bytesPerPixel_;                 // of the rows as they come
  std::size_t rowBytes_;                      // of a row in the band's buffer: 3 bytes a pixel
  uint32_t bufferRows_;                       // rows the band's buffer holds
  std::vector<std::string> names_;            // of the band's tiles, without extension
  UniqueFd bandFiles_[2];                     // created when a band first does not fit its buffer
  int file_ = 0;                              // the file the band goes to when it does not fit
  uint32_t fileRows_ = 0;                     // of the band, in its file
  int filling_ = 0;                           // the buffer the band is read into
  uint32_t heldRows_ = 0;                     // of the band, in the buffer
  uint32_t readRows_ = 0;                     // of the band, in the buffer or read into it ahead of being taken
  int readError_ = 0;                         // errno of the read that ended readRows_ short
  bool bandOpen_ = false;                     // its strips are named and take rows
  bool bandFlushed_ = false;                  // some of its rows went to the band's file
  uint32_t band_ = 1;
  uint32_t sourceRow_ = 0;
  bool readFailed_ = false;
  std::string readFailure_;
};

}  // namespace pyratile
