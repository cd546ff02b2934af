#pragma once
// The levels made from the tiles: the full resolution's stored rows are held a band at a time, one tile
// row of the picture (or one tile column when the orientation transposes), and every finished band is
// turned into its tiles: from memory, or from a temporary file where a band is too wide for its buffer.
// Every full-resolution tile's bytes go on to the scaling as it is reported, and the blocks it
// completes go to the same workers, reported in the same order, level after level.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/UniqueFd.h"
#include "geometry/Geometry.h"
#include "source/Orientation.h"
#include "tiling/LargeBuffer.h"
#include "tiling/LevelPolicy.h"
#include "tiling/LevelScaling.h"
#include "tiling/OrientedBand.h"
#include "tiling/RunHost.h"
#include "tiling/TileConversion.h"
#include "tiling/TileReports.h"

namespace pyratile {

// The source rows held for the band being read stay below this, unless one row is larger; when the
// band's rows do not fit, they go to a temporary file, one for the picture's whole width, whenever the
// buffer is full. A band is handed to the workers whole, and the next one is read meanwhile: into a
// second file, or into a buffer half a band larger than a band, from the end the band before leaves free.
inline constexpr std::size_t kStripBufferBudget = std::size_t{32} << 20;

// Names the tile of 0-based column and row of the full-resolution level, without extension; may
// create the folder the tile lies in.
using StripNamer = std::function<std::string(uint32_t column, uint32_t row)>;

// The full resolution's tiles go on bar 0 with the conversion status texts; the scaling shows the
// smaller levels'.
class TileLevels : public LevelPolicy {
 public:
  // width x height: the full resolution's stored rows; grid: its tiles upright, turned by turn.
  // staleStrips: strips a stopped run of an earlier version may lie beside this run's tiles. scaling:
  // the smaller levels, or none.
  TileLevels(uint32_t width, uint32_t height, Orientation turn, const TileGrid& grid, StripNamer nameStrip,
             const TileOptions& tiles, bool staleStrips, LevelScaling* scaling, unsigned threads, TileReports& reports,
             RunHost& host);

  // Names the tiles of the band and empties the buffer for its rows.
  void OpenBand(const SourceBand& band) override;
  // Room in the band's buffer; a full buffer goes to the band's file first.
  RowRoom NextRows() override;
  void TakeRow() override { ++heldRows_; }
  // Converts every strip of the band once those of the band before are all made (the smaller levels'
  // blocks hold their own bytes); the next band's first rows go where it is not meanwhile.
  void CompleteBand() override;
  // A turned source cut short is published whole, white from where it could not be read.
  bool TakesEveryRow() const override { return !upright_; }

  // The band already handed out is converted all the same, as it would have been before the band being
  // read was: its tiles are not reported, but the host keeps its turns meanwhile.
  void Abandon() override;
  void ReportBands() override { ReportStrips(); }
  void LimitRows(uint32_t rows) override;
  void Close(bool stopped) override;

  int64_t Tiles() const override { return tilesReported_; }

 private:
  // A tile handed to the workers, encoded from the band's buffer or, where the band went to its file,
  // from there.
  struct HandedStrip {
    std::string StripName;
    TileSource Tile;  // no pixels: the band is in the file
    FileTile InFile;
    EncodedTile Encoded;  // the tile's bytes, for the scaling
  };
  // A block of a smaller level handed to the workers, and the bytes of the tile it made.
  struct HandedBlock {
    ScaleBlock Block;
    EncodedTile Made;
  };

  // The tile (1-based column and row) that the band's strip i (1-based) becomes.
  uint32_t TileColumn(uint32_t strip) const { return turn_.Transposed ? band_.Index + 1 : strip; }
  uint32_t TileRow(uint32_t strip) const { return turn_.Transposed ? strip : band_.Index + 1; }
  // The pixels of strip (1-based) that the buffer holds.
  TileSource HeldTile(uint32_t strip) const;
  // Where the band's row (0-based) lies in the buffer.
  uint8_t* RowAt(uint32_t row) const;
  // Appends the held rows to the band's file, emptied when the band had none there yet, and empties the buffer.
  void FlushBand();
  // Hands the strip to the workers: from the buffer, or from the file when the band went there. A strip
  // converted while closing gives no turn and sees no Stop.
  void StartConversion(uint32_t strip);
  // On the run's thread once the tile (1-based column and row) is made: its text (that of a tile handed
  // out while closing, or not) and bar, and its bytes to the scaling.
  void ShowStrip(uint32_t column, uint32_t row, bool closing, EncodedTile encoded);
  // Reports the conversions that are done, in order, and waits for the full resolution's until none is
  // left. A turn after a tile may see Stop: then the conversions not started are dropped with their strips.
  void ReportStrips();
  // Hands the blocks the scaling found complete to the workers.
  void StartBlocks();

  uint32_t width_;  // of the stored rows
  uint32_t height_;
  Orientation turn_;
  bool upright_;
  const TileGrid& grid_;
  StripNamer nameStrip_;
  const TileOptions tiles_;
  bool staleStrips_;
  LevelScaling* scaling_;
  TileReports& reports_;
  RunHost& host_;
  // One per worker, for its conversions and its blocks; outlive the pool's jobs.
  std::vector<ScaleWorkspace> workspaces_;
  // A band and half a band more: the band its tiles are being made from, and the next one from the end
  // it leaves free; outlives the pool's jobs.
  LargeBuffer rows_;
  std::vector<ScaleBlock> readyBlocks_;
  bool closing_ = false;           // no turn and no Stop for the full resolution's tiles
  std::size_t stripsPending_ = 0;  // the full resolution's tiles handed out, not yet reported
  int64_t stripsReported_ = 0;
  int64_t tilesReported_ = 0;
  SourceBand band_;                 // the stored rows of the band being read
  uint32_t stripsPerBand_;          // tiles a band of stored rows makes
  std::size_t rowBytes_;            // of a row in the band's buffer: 3 bytes a pixel
  uint32_t bufferRows_;             // rows the band's buffer holds
  uint32_t spareRows_;              // beyond them: half a band, none where bands go to their files
  std::vector<std::string> names_;  // of the band's tiles, without extension
  UniqueFd bandFiles_[2];           // created when a band first does not fit its buffer
  int file_ = 0;                    // the file the band goes to when it does not fit
  uint32_t fileRows_ = 0;           // of the band, in its file
  bool cutting_ = false;            // strips handed out from the buffer may not be made yet
  bool reversed_ = false;           // the band's rows run up from the buffer's end
  uint32_t heldRows_ = 0;           // of the band, in the buffer
  bool bandFlushed_ = false;        // some of its rows went to the band's file
};

}  // namespace pyratile
