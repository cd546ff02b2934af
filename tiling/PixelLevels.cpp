#include "tiling/PixelLevels.h"

#include "imaging/ResizeKernels.h"

namespace pyratile {

namespace {

// A tile's tag in the run's reports: its step's band buffer.
int BufferTag(uint16_t step, int buffer) { return 2 * step + buffer; }
constexpr int kHalvingTag = -1;
constexpr int kPrefaultTag = -2;

}  // namespace

std::vector<LevelShape> PixelLevelShapes(const PixelPyramid& pyramid, uint32_t width, uint32_t height, Orientation turn,
                                         const TileGrid& grid) {
  std::vector<LevelShape> shapes;
  shapes.reserve(pyramid.Levels + 1u);
  shapes.push_back({width, height, turn, grid, pyramid.Overlap});
  for (uint16_t step = 1; step <= pyramid.Levels; ++step) {
    LevelShape shape = shapes.back();
    shape.StoredWidth = HalvedSide(shape.StoredWidth, Halving::Up);
    shape.StoredHeight = HalvedSide(shape.StoredHeight, Halving::Up);
    shape.Grid = MakeTileGrid(turn.Transposed ? shape.StoredHeight : shape.StoredWidth,
                              turn.Transposed ? shape.StoredWidth : shape.StoredHeight, pyramid.TileSize);
    shapes.push_back(shape);
  }
  return shapes;
}

uint64_t PixelLevelsBytes(const PixelPyramid& pyramid, uint32_t width, uint32_t height, Orientation turn,
                          const TileGrid& grid) {
  const std::vector<LevelShape> shapes = PixelLevelShapes(pyramid, width, height, turn, grid);
  uint64_t bytes = 0;
  for (std::size_t step = 0; step < shapes.size(); ++step) {
    const LevelShape& shape = shapes[step];
    bytes += (step == 0 ? 2 : 1) * uint64_t{BandBufferBytes(shape)};
    if (step == 0) continue;
    const LevelShape& above = shapes[step - 1];
    // A filter keeps the prepared rows its taps read, in bytes, and two rows of floats as wide.
    const uint64_t rows =
        pyramid.Filter == ResizeFilter::Nearest
            ? 0
            : detail::AxisTaps(above.StoredHeight, shape.StoredHeight, pyramid.Filter, {.Halves = true}).Count() + 8;
    bytes += uint64_t{above.StoredWidth} * 3 * rows + uint64_t{shape.StoredWidth} * 3;
    // The rows a band of the full resolution halves to, waiting to be added (the last band's with the rows
    // its taps held back), twice for the room a growing vector leaves.
    const uint64_t bandRows = BandBufferBytes(shapes[0]) / (std::size_t{width} * 3);
    bytes += 2 * ((bandRows >> step) + rows + 1) * shape.StoredWidth * 3;
  }
  return bytes;
}

PixelLevels::PixelLevels(const PixelPyramid& pyramid, uint32_t width, uint32_t height, Orientation turn,
                         const TileGrid& grid, const TileOptions& tiles, bool staleStrips, TileReports& reports,
                         std::vector<ConversionWorkspace>& workspaces, RunHost& host)
    : pyramid_(pyramid),
      tiles_(tiles),
      staleStrips_(staleStrips),
      reports_(reports),
      workspaces_(workspaces),
      host_(host),
      barTiles_(kLevelBarCount),
      fullResolutionRows_(grid.Rows) {
  // The halving of a band spreads each level's columns over the workers that come free.
  WorkerPool& pool = reports.Pool();
  cascade_ = std::make_unique<HalvingCascade>(
      width, height, pyramid.Levels, pyramid.Filter, turn, HalvingCascade::RowSink{}, pool.Threads(),
      [&pool](std::size_t parts, const std::function<void(std::size_t)>& part) { pool.Spread(parts, part); });
  const std::vector<LevelShape> shapes = PixelLevelShapes(pyramid, width, height, turn, grid);
  levels_.reserve(shapes.size());
  std::vector<int64_t> counts;
  for (uint16_t step = 0; step < shapes.size(); ++step) {
    counts.push_back(int64_t{shapes[step].Grid.Columns} * shapes[step].Grid.Rows);
    // The full resolution's tiles are encoded while its next band fills. The smaller levels complete a
    // band ever more rarely, and with few tiles: they wait for them, halving what their bands hold.
    levels_.emplace_back(shapes[step], step == 0);
  }
  SetLevelBarMaxima(host_, counts);
  // The bands' first touch on the workers, while the first rows are read: faulting in fresh memory is
  // about as slow as copying it, and the reader would take every fault in turn. Faulting in a page the
  // reader has written already changes nothing.
  for (unsigned part = 0; part < pool.Threads(); ++part)
    reports_.Submit(
        [this, part, parts = pool.Threads()](unsigned) {
          for (const LevelBand& level : levels_) level.Prefault(part, parts);
        },
        {.Shown = [] {}, .Turn = false, .Tag = kPrefaultTag});
}

void PixelLevels::TakeRow() {
  if (reports_.Stopped()) return;
  LevelBand& full = levels_[0];
  if (taken_++ == 0) firstTaken_ = full.NextRow();
  ++rowsTaken_;
  if (!full.Take()) return;
  // Handed out first: completing the band goes on to the next one, in the other buffer, which the job
  // before has halved by then.
  HalveTaken();
  if (!reports_.Stopped()) CutCompleteBands(0, true);
}

void PixelLevels::HalveTaken() {
  AddHalvedRows();
  if (reports_.Stopped() || pyramid_.Levels == 0) return;
  const LevelBand& full = levels_[0];
  reports_.Submit([this, rows = firstTaken_, count = taken_, stride = std::size_t{full.Shape().StoredWidth} * 3](
                      unsigned) { cascade_->Halve(rows, stride, count); },
                  {.Shown = [] {}, .Turn = false, .Tag = kHalvingTag}, true);
  halving_ = true;
  taken_ = 0;
  // The image's last rows complete every level (a last band no higher than the overlap is taken whole by
  // the band before).
  if (full.Shape().StoredHeight == rowsTaken_) AddHalvedRows();
}

void PixelLevels::AddHalvedRows() {
  reports_.WaitForTagged(kHalvingTag);
  if (reports_.Stopped() || !halving_) return;
  halving_ = false;
  cascade_->Emit([this](uint16_t level, uint32_t, const uint8_t* pixels) { AddLevelRow(level, pixels); });
}

void PixelLevels::AddLevelRow(uint16_t step, const uint8_t* row) {
  if (!reports_.Stopped()) CutCompleteBands(step, levels_[step].Add(row));
}

void PixelLevels::CutCompleteBands(uint16_t step, bool complete) {
  LevelBand& level = levels_[step];
  for (; complete && !reports_.Stopped(); complete = level.Advance()) {
    CutBand(step);
    // The next band fills the buffer of the band before this one, or this band's own: its tiles must be done.
    reports_.WaitForTagged(BufferTag(step, level.NextBuffer()));
  }
}

void PixelLevels::CutBand(uint16_t step) {
  const LevelBand& level = levels_[step];
  for (uint32_t i = 0; i < level.TileCount(); ++i) {
    const LevelTile tile = level.Tile(i);
    if (step == 0 && tile.Row >= fullResolutionRows_) continue;
    // A smaller level's band has one buffer, which its next row waits for: its tiles go first, and
    // the full resolution's keep the workers busy meanwhile.
    reports_.Submit(
        [name = pyramid_.NameTile(step, tile.Column, tile.Row), pixels = tile.Pixels, stale = staleStrips_ && step == 0,
         this](unsigned worker) { ConvertTile(name, pixels, tiles_, workspaces_[worker], stale); },
        {.Shown = [this, step, column = tile.Column, row = tile.Row] { Show(step, column, row); },
         .Tag = BufferTag(step, level.Buffer())},
        step > 0);
  }
  reports_.ReportDone();
}

void PixelLevels::Show(uint16_t step, uint32_t column, uint32_t row) {
  if (step == 0) host_.SetStatus(ConversionStatus(column + 1, row + 1, levels_[0].Shape().Grid, tiles_.Format));
  ++tilesReported_;
  const int bar = LevelBar(step);
  host_.SetBarPosition(bar, ++barTiles_[bar]);
}

}  // namespace pyratile
