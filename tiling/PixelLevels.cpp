#include "tiling/PixelLevels.h"

#include <algorithm>


namespace pyratile {

namespace {

int BarOf(uint16_t step) { return std::min<int>(step, kLevelBarCount - 1); }

}  // namespace

PixelLevels::PixelLevels(const PixelPyramid& pyramid, uint32_t width, uint32_t height, Orientation turn,
                         const TileGrid& grid, const TileOptions& tiles, bool staleStrips, WorkerPool& pool,
                         std::vector<ConversionWorkspace>& workspaces, RunHost& host)
    : pyramid_(pyramid),
      tiles_(tiles),
      staleStrips_(staleStrips),
      pool_(pool),
      workspaces_(workspaces),
      host_(host),
      barTiles_(kLevelBarCount),
      fullResolutionRows_(grid.Rows) {
  cascade_ = std::make_unique<HalvingCascade>(
      width, height, pyramid.Levels, pyramid.Filter, turn,
      [this](uint16_t level, uint32_t, const uint8_t* pixels) { AddLevelRow(level, pixels); });
  levels_.reserve(pyramid.Levels + 1u);
  std::vector<int64_t> barMaxima(kLevelBarCount);
  for (uint16_t step = 0; step <= pyramid.Levels; ++step) {
    LevelShape shape{cascade_->LevelWidth(step), cascade_->LevelHeight(step), turn, grid, pyramid.Overlap};
    if (step > 0) {
      shape.Grid = MakeTileGrid(turn.Transposed ? shape.StoredHeight : shape.StoredWidth,
                                turn.Transposed ? shape.StoredWidth : shape.StoredHeight, pyramid.TileSize);
      barMaxima[BarOf(step)] += int64_t{shape.Grid.Columns} * shape.Grid.Rows;
    }
    // The full resolution's tiles are encoded while its next band fills. The smaller levels complete a
    // band ever more rarely, and with few tiles: they wait for them, halving what their bands hold.
    levels_.emplace_back(shape, step == 0);
  }
  for (int bar = 1; bar < kLevelBarCount; ++bar)
    if (barMaxima[bar] > 0) host_.SetBarMaximum(bar, barMaxima[bar]);
}

void PixelLevels::TakeRow() {
  if (stopped_) return;
  LevelBand& full = levels_[0];
  // Halved first: completing the band goes on to the next one, in the other buffer.
  cascade_->Add(full.NextRow(), 0, 1);
  if (!stopped_) CutCompleteBands(0, full.Take());
}

void PixelLevels::AddLevelRow(uint16_t step, const uint8_t* row) {
  if (!stopped_) CutCompleteBands(step, levels_[step].Add(row));
}

void PixelLevels::CutCompleteBands(uint16_t step, bool complete) {
  LevelBand& level = levels_[step];
  for (; complete && !stopped_; complete = level.Advance()) {
    CutBand(step);
    // The next band fills the buffer of the band before this one, or this band's own: its tiles must be done.
    Release(step, level.NextBuffer());
  }
}

void PixelLevels::CutBand(uint16_t step) {
  const LevelBand& level = levels_[step];
  for (uint32_t i = 0; i < level.TileCount(); ++i) {
    const LevelTile tile = level.Tile(i);
    if (step == 0 && tile.Row >= fullResolutionRows_) continue;
    pending_.push_back({step, level.Buffer(), tile.Column, tile.Row});
    // A smaller level's band has one buffer, which its next row waits for: its tiles go first, and
    // the full resolution's keep the workers busy meanwhile.
    pool_.Submit([name = pyramid_.NameTile(step, tile.Column, tile.Row), pixels = tile.Pixels,
                  stale = staleStrips_ && step == 0, this](unsigned worker) {
      ConvertTile(name, pixels, tiles_, workspaces_[worker], stale);
    }, step > 0);
  }
  Report(false);
}

void PixelLevels::Release(uint16_t step, int buffer) {
  for (std::size_t i = 0; !stopped_;) {
    while (i < pending_.size() && (pending_[i].Step != step || pending_[i].Buffer != buffer || pool_.Ended(i))) ++i;
    if (i == pending_.size()) return;
    pool_.WaitFor(i);
    // A turn for every tile done in order, which may see Stop; those reported leave the front.
    const std::size_t pending = pending_.size();
    Report(false);
    i -= std::min(i, pending - pending_.size());
  }
}

void PixelLevels::Report(bool wait) {
  while (!stopped_ && !pending_.empty() && (wait || pool_.OldestDone())) ReportOldest();
}

void PixelLevels::ReportOldest() {
  const Pending tile = pending_.front();
  if (tile.Step == 0) host_.SetStatus(ConversionStatus(tile.Column + 1, tile.Row + 1, levels_[0].Shape().Grid, tiles_.Format));
  pool_.CollectOldest();
  pending_.pop_front();
  ++tilesReported_;
  const int bar = BarOf(tile.Step);
  host_.SetBarPosition(bar, ++barTiles_[bar]);
  host_.ProcessEvents();
  if (host_.StopRequested()) Abandon();
}

void PixelLevels::Abandon() {
  stopped_ = true;
  pool_.Abandon();
  pending_.clear();
}

}  // namespace pyratile
