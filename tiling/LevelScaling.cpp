#include "tiling/LevelScaling.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "imaging/Resize.h"
#include "source/VelmarUtils.h"
#include "tiling/TilingError.h"
#include "tiling/WorkerPool.h"

namespace pyratile {
namespace {

// Bars 1 to 9 serve steps 1 to 9; bar 10 serves every step from 10 on.
constexpr int kLastLevelBar = kLevelBarCount - 1;

std::string ScalingStatus(uint16_t step, uint64_t sourceRow, uint32_t sourceRows) {
  return "Level " + std::to_string(step + 1) + " - scaling row " + FormatThousands(int64_t(sourceRow + 1)) +
         "+" + FormatThousands(int64_t(sourceRow + 2)) + "/" + FormatThousands(sourceRows);
}

// One step: the grid it reads and the level it writes.
struct ScaleStep {
  uint16_t Number = 0;  // 1 for the first step
  uint32_t SourceLevel = 0;
  uint32_t OutputLevel = 0;
  uint32_t SourceColumns = 0;
  uint32_t SourceRows = 0;

  uint32_t OutputColumns() const { return HalvedSide(SourceColumns, Halving::Up); }
  uint32_t OutputRows() const { return HalvedSide(SourceRows, Halving::Up); }
};

std::vector<ScaleStep> PlanSteps(uint32_t columns, uint32_t rows, uint16_t levels, const LevelNaming& naming) {
  std::vector<ScaleStep> steps;
  for (uint16_t number = 1; number <= levels; ++number) {
    steps.push_back({number, naming.Level(number - 1u, levels), naming.Level(number, levels), columns, rows});
    // The grid of the level just built is the source grid of the next step.
    columns = steps.back().OutputColumns();
    rows = steps.back().OutputRows();
  }
  return steps;
}

// Hands the workers output rows in the order they are collected, up to rowsAhead rows beyond the one
// being collected, so that no worker idles at the end of a row or a level. A row goes only once the
// rows of the level above that it reads have been collected: their tiles are on the disk by then.
class RowPipeline {
 public:
  RowPipeline(const std::vector<ScaleStep>& steps, const LevelNaming& naming, const ScaleSettings& settings,
              std::vector<ScaleWorkspace>& workspaces, WorkerPool& pool, uint32_t rowsAhead)
      : steps_(steps),
        naming_(naming),
        settings_(settings),
        extension_(TileExtension(settings.Tiles.Format)),
        workspaces_(workspaces),
        pool_(pool),
        rowsAhead_(rowsAhead) {}

  // Waits for the next tile in order, after submitting what may go ahead of it.
  void CollectNext() {
    while (MaySubmit()) SubmitRow();
    try {
      pool_.CollectOldest();
    } catch (const ImagingError& error) {
      throw TilingError(error.what());
    }
    if (++collected_.Column < steps_[collected_.Step].OutputColumns()) return;
    collected_.Column = 0;
    ++rowsCollected_;
    if (++collected_.Row < steps_[collected_.Step].OutputRows()) return;
    collected_.Row = 0;
    ++collected_.Step;
  }

 private:
  struct Position {
    std::size_t Step = 0;
    uint32_t Row = 0;
    uint32_t Column = 0;
  };

  bool MaySubmit() const {
    if (submitted_.Step == steps_.size() || rowsSubmitted_ > rowsCollected_ + rowsAhead_) return false;
    if (submitted_.Step == 0) return true;
    const std::size_t sourceStep = submitted_.Step - 1;
    const uint32_t lastSourceRow = std::min(2 * submitted_.Row + 1, steps_[sourceStep].OutputRows() - 1);
    return collected_.Step > sourceStep || (collected_.Step == sourceStep && collected_.Row > lastSourceRow);
  }

  void SubmitRow() {
    const ScaleStep& step = steps_[submitted_.Step];
    const uint32_t top = 2 * submitted_.Row;
    // A neighbour beyond the grid is still named, so that its folder exists as for any tile, but
    // never read: only the tiles of this run count.
    const auto sourceTile = [&](uint32_t c, uint32_t r) {
      std::string name = naming_.TileName(step.SourceLevel, c, r);
      return c < step.SourceColumns && r < step.SourceRows ? name + extension_ : std::string();
    };
    for (uint32_t column = 0; column < step.OutputColumns(); ++column) {
      const uint32_t left = 2 * column;
      pool_.Submit([topLeft = sourceTile(left, top), topRight = sourceTile(left + 1, top),
                    bottomLeft = sourceTile(left, top + 1), bottomRight = sourceTile(left + 1, top + 1),
                    output = naming_.TileName(step.OutputLevel, column, submitted_.Row) + extension_,
                    &settings = settings_, &workspaces = workspaces_](unsigned worker) {
        ScaleImageFile(topLeft, topRight, bottomLeft, bottomRight, output, settings, workspaces[worker]);
      });
    }
    ++rowsSubmitted_;
    if (++submitted_.Row < step.OutputRows()) return;
    submitted_.Row = 0;
    ++submitted_.Step;
  }

  const std::vector<ScaleStep>& steps_;
  const LevelNaming& naming_;
  const ScaleSettings& settings_;
  const std::string extension_;
  std::vector<ScaleWorkspace>& workspaces_;
  WorkerPool& pool_;
  const uint32_t rowsAhead_;
  Position submitted_;  // the next row to submit
  Position collected_;  // the next tile to collect
  uint64_t rowsSubmitted_ = 0;
  uint64_t rowsCollected_ = 0;
};

// Rows submitted beyond the one being collected: enough to keep every worker busy across a row's or a
// level's end, few enough that the queue holds only a few rows of file names.
constexpr uint32_t kRowsAhead = 2;

}  // namespace

// Bar steps, status texts and turns follow the tiles in order, as if the tiles were made one after
// the other. Stop, tested before a row, lets the tiles already started finish (with one thread: none)
// and starts no other.
void ScaleLevels(uint32_t columns, uint32_t rows, uint16_t levels, const LevelNaming& naming,
                 const ScaleSettings& requested, RunHost& host) {
  if (levels == 0) return;
  ScaleSettings settings = requested;
  settings.HalvesRoundUp = naming.HalvesRoundUp;
  const std::vector<ScaleStep> steps = PlanSteps(columns, rows, levels, naming);
  std::vector<ScaleWorkspace> workspaces(WorkerCount(settings.Threads));  // outlives the pool's jobs
  WorkerPool pool(settings.Threads);
  // With one thread the jobs run as they are collected: nothing would gain from going ahead.
  RowPipeline pipeline(steps, naming, settings, workspaces, pool, pool.Threads() > 1 ? kRowsAhead : 0);
  for (const ScaleStep& step : steps) {
    const int bar = std::min<int>(step.Number, kLastLevelBar);
    const int64_t maximum = int64_t{step.SourceColumns} * step.SourceRows;
    if (bar == kLastLevelBar) host.SetBarPosition(bar, 0);
    host.SetBarMaximum(bar, maximum);
    int64_t position = 0;

    for (uint32_t row = 0; row < step.OutputRows(); ++row) {
      host.SetStatus(ScalingStatus(step.Number, 2 * uint64_t{row}, step.SourceRows));
      host.ProcessEvents();
      if (host.StopRequested()) {
        pool.Abandon();
        host.SetStatus("Tiling aborted");
        return;
      }
      for (uint32_t column = 0; column < step.OutputColumns(); ++column) {
        pipeline.CollectNext();
        // A bar cannot pass its maximum; edge blocks still count four.
        position = std::min(position + 4, maximum);
        host.SetBarPosition(bar, position);
        host.ProcessEvents();
      }
    }
    host.SetBarPosition(bar, maximum);
  }
}

void ScaleImageFile(const std::string& topLeft, const std::string& topRight, const std::string& bottomLeft,
                    const std::string& bottomRight, const std::string& output, const ScaleSettings& settings,
                    ScaleWorkspace& workspace) {
  // The headers give the canvas its layout; each tile is then decoded straight into its place.
  const std::string* paths[] = {&topLeft, &topRight, &bottomLeft, &bottomRight};
  ImageSize sizes[4];
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    if (!paths[quadrant]->empty()) sizes[quadrant] = workspace.Decoders[quadrant].Open(*paths[quadrant], settings.Tiles.Format);
  }
  const BlockLayout layout = LayOutBlock(sizes);
  RgbImage& canvas = workspace.Canvas;
  canvas.Width = layout.Canvas.Width;
  canvas.Height = layout.Canvas.Height;
  const std::size_t bytes = std::size_t{canvas.Width} * canvas.Height * 3;
  if (layout.Covered) {
    canvas.Pixels.resize(bytes);  // keeps the buffer of the last block
  } else {
    canvas.Pixels.assign(bytes, 0);
  }
  // In order: where tiles overlap, the later one shows.
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    if (!paths[quadrant]->empty()) workspace.Decoders[quadrant].DecodeInto(canvas, layout.X[quadrant], layout.Y[quadrant]);
  }

  // With no source tile there is nothing to write, as where a read failure left bands uncut; but when
  // the tile's folder has gone, the pyramid is lost and the run must not go on as if complete.
  if (canvas.Width == 0 || canvas.Height == 0) {
    if (!std::filesystem::is_directory(FolderOf(output)))
      throw ImagingError("Cannot write " + ShownPath(output) + ": " + std::strerror(ENOENT));
    return;
  }
  const Halving halving = settings.HalvesRoundUp ? Halving::Up : Halving::Down;
  const uint32_t width = HalvedSide(canvas.Width, halving);
  const uint32_t height = HalvedSide(canvas.Height, halving);
  Resize(canvas, width, height, FilterFromIndex(settings.FilterIndex), workspace.Tile);
  workspace.Encoder.Save(workspace.Tile, output, settings.Tiles);
}

void ScaleImageFile(const std::string& topLeft, const std::string& topRight, const std::string& bottomLeft,
                    const std::string& bottomRight, const std::string& output, const ScaleSettings& settings) {
  ScaleWorkspace workspace;
  ScaleImageFile(topLeft, topRight, bottomLeft, bottomRight, output, settings, workspace);
}

}  // namespace pyratile
