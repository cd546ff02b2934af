#pragma once
// How a run makes its levels, the full resolution's among them: the one export loop (StripExport) reads
// the full resolution's stored rows straight into the room its policy gives, band after band, and the
// policy turns them into tiles handed to the run's workers and reported through the run's one queue.
// From the pixels (PixelLevels) every level is halved from the rows; from the tiles (TileLevels) each
// smaller level is halved from the encoded tiles of the level above.

#include <cstdint>
#include <vector>

#include "tiling/OrientedBand.h"
#include "tiling/RunHost.h"

namespace pyratile {

// The bar that counts the step's tiles: 0 the full resolution's, 1 to 9 the steps 1 to 9, 10 every
// step from 10 on.
int LevelBar(uint32_t step);
// Sets each level bar's maximum to the counts of the steps it serves; counts[step] for every step from 1.
void SetLevelBarMaxima(RunHost& host, const std::vector<int64_t>& counts);

class LevelPolicy {
 public:
  virtual ~LevelPolicy() = default;

  // Room for the full resolution's next stored rows: up to Rows of them, one after the other from First
  // on, each then taken with TakeRow.
  struct RowRoom {
    uint8_t* First;
    uint32_t Rows;
  };

  // The stored rows of band come next, after the band before was completed.
  virtual void OpenBand(const SourceBand& band) = 0;
  virtual RowRoom NextRows() = 0;
  // Takes the next stored row, written where NextRows() said.
  virtual void TakeRow() = 0;
  // The open band has all its rows, or as many as it will get.
  virtual void CompleteBand() = 0;
  // Whether the rows after a read failure, white, still make the levels down to the picture's end;
  // else only to the end of the band cut short, as for the full resolution of an upright source.
  virtual bool TakesEveryRow() const = 0;

  // Stop came between rows: the tiles not yet made are never made, save those that must finish whole.
  virtual void Abandon() = 0;
  // The rows have ended (all read, cut short or stopped): reports the tiles whose rows are free again.
  virtual void ReportBands() = 0;
  // The full resolution has only that many tile rows (all of them, or up to the one a read failure cut
  // short), none after them to come; from now on the run is closing, no turn is given for the tiles of
  // the full resolution and Stop is not looked at for them.
  virtual void LimitRows(uint32_t rows) = 0;
  // Reports every tile left, unless stopped, and lets go of the buffers.
  virtual void Close(bool stopped) = 0;

  // Tiles reported, all levels together.
  virtual int64_t Tiles() const = 0;
};

}  // namespace pyratile
