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
#include "viewers/Layout.h"

namespace pyratile {
namespace {

// How a layout numbers its levels and names a tile of one of them.
struct LevelLayout {
  bool CountsFromFullResolution = false;  // PanoJS: level 0 is the full resolution
  std::function<std::string(uint32_t level, uint32_t column, uint32_t row)> TileName;
};

// Bars 1 to 9 serve steps 1 to 9; bar 10 serves every step from 10 on.
constexpr int kLastLevelBar = kLevelBarCount - 1;

std::string ScalingStatus(uint16_t step, uint64_t sourceRow, uint32_t sourceRows) {
  return "Level " + std::to_string(step + 1) + " - scaling row " + FormatThousands(int64_t(sourceRow + 1)) +
         "+" + FormatThousands(int64_t(sourceRow + 2)) + "/" + FormatThousands(sourceRows);
}

// Each output row's tiles go to the workers together; their bar steps and turns follow in order, so
// Stop, tested before a row, still lets the row finish and starts nothing after it.
void ScaleLevels(uint32_t columns, uint32_t rows, uint16_t levels, const LevelLayout& layout,
                 const ScaleSettings& settings, RunHost& host) {
  if (levels == 0) return;
  std::vector<ScaleWorkspace> workspaces(WorkerCount(settings.Threads));  // outlives the pool's jobs
  WorkerPool pool(settings.Threads);
  uint32_t sourceColumns = columns;
  uint32_t sourceRows = rows;
  for (uint16_t step = 1; step <= levels; ++step) {
    const uint32_t sourceLevel = layout.CountsFromFullResolution ? step - 1u : levels - step + 1u;
    const uint32_t outputLevel = layout.CountsFromFullResolution ? step : levels - step;
    const int bar = std::min<int>(step, kLastLevelBar);
    const int64_t maximum = int64_t{sourceColumns} * sourceRows;
    if (bar == kLastLevelBar) host.SetBarPosition(bar, 0);
    host.SetBarMaximum(bar, maximum);
    int64_t position = 0;

    for (uint64_t row = 0; 2 * row < sourceRows; ++row) {
      host.SetStatus(ScalingStatus(step, 2 * row, sourceRows));
      host.ProcessEvents();
      if (host.StopRequested()) {
        host.SetStatus("Tiling aborted");
        return;
      }
      const auto top = uint32_t(2 * row);
      // A neighbour beyond the grid is still named, so that its folder exists as for any tile, but
      // never read: only the tiles of this run count.
      const auto sourceTile = [&](uint32_t c, uint32_t r) {
        std::string name = layout.TileName(sourceLevel, c, r);
        return c < sourceColumns && r < sourceRows ? name + kTileExtension : std::string();
      };
      for (uint64_t column = 0; 2 * column < sourceColumns; ++column) {
        const auto left = uint32_t(2 * column);
        pool.Submit([topLeft = sourceTile(left, top), topRight = sourceTile(left + 1, top),
                     bottomLeft = sourceTile(left, top + 1), bottomRight = sourceTile(left + 1, top + 1),
                     output = layout.TileName(outputLevel, uint32_t(column), uint32_t(row)) + kTileExtension,
                     &settings, &workspaces](unsigned worker) {
          ScaleImageFile(topLeft, topRight, bottomLeft, bottomRight, output, settings, workspaces[worker]);
        });
      }
      while (pool.Pending() > 0) {
        try {
          pool.CollectOldest();
        } catch (const ImagingError& error) {
          throw TilingError(error.what());
        }
        // A bar cannot pass its maximum; edge blocks still count four.
        position = std::min(position + 4, maximum);
        host.SetBarPosition(bar, position);
        host.ProcessEvents();
      }
    }
    host.SetBarPosition(bar, maximum);
    sourceColumns = sourceColumns / 2 + sourceColumns % 2;
    sourceRows = sourceRows / 2 + sourceRows % 2;
  }
}

}  // namespace

void ScaleLevelsPanoJS(const std::string& prefix, uint32_t columns, uint32_t rows, uint16_t levels,
                       const ScaleSettings& settings, RunHost& host) {
  const LevelLayout layout{true, [&](uint32_t level, uint32_t column, uint32_t row) {
                             return PanoJSTileName(prefix, level, column, row);
                           }};
  ScaleLevels(columns, rows, levels, layout, settings, host);
}

void ScaleLevelsZoomify(const std::string& prefix, uint32_t columns, uint32_t rows, uint16_t levels,
                        const LevelTable& levelTable, const ScaleSettings& settings, RunHost& host) {
  KnownFolders known;
  const LevelLayout layout{false, [&](uint32_t level, uint32_t column, uint32_t row) {
                             return ZoomifyTileName(prefix, uint16_t(level), column, row, levelTable, &known);
                           }};
  ScaleLevels(columns, rows, levels, layout, settings, host);
}

void ScaleLevelsDeepZoom(const std::string& prefix, uint32_t columns, uint32_t rows, uint16_t levels,
                         const ScaleSettings& settings, RunHost& host) {
  KnownFolders known;
  const LevelLayout layout{false, [&](uint32_t level, uint32_t column, uint32_t row) {
                             return DeepZoomTileName(prefix, level, column, row, &known);
                           }};
  ScaleLevels(columns, rows, levels, layout, settings, host);
}

void ScaleLevelsIiif(const std::string& root, const IiifImage& image, uint32_t columns, uint32_t rows,
                     uint16_t levels, const ScaleSettings& settings, RunHost& host) {
  KnownFolders known;
  // Names exist only inside a level's grid: a region beyond the image has no size.
  const LevelLayout layout{true, [&](uint32_t level, uint32_t column, uint32_t row) {
                             if (column >= IiifColumns(image, level) || row >= IiifRows(image, level)) return std::string();
                             return IiifTileName(root, image, level, column, row, &known);
                           }};
  ScaleSettings roundingUp = settings;
  roundingUp.HalvesRoundUp = true;
  ScaleLevels(columns, rows, levels, layout, roundingUp, host);
}

void ScaleImageFile(const std::string& topLeft, const std::string& topRight, const std::string& bottomLeft,
                    const std::string& bottomRight, const std::string& output, const ScaleSettings& settings,
                    ScaleWorkspace& workspace) {
  const std::string* paths[] = {&topLeft, &topRight, &bottomLeft, &bottomRight};
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    RgbImage& image = workspace.Sources[quadrant];
    if (paths[quadrant]->empty()) {
      image.Width = image.Height = 0;
      image.Pixels.clear();
    } else {
      workspace.Coders.Decoder.Load(*paths[quadrant], image);
    }
  }

  RgbImage& canvas = workspace.Canvas;
  JoinBlock(workspace.Sources, canvas);

  // With no source tile there is nothing to write, as where a read failure left bands uncut; but when
  // the tile's folder has gone, the pyramid is lost and the run must not go on as if complete.
  if (canvas.Width == 0 || canvas.Height == 0) {
    if (!std::filesystem::is_directory(FolderOf(output)))
      throw ImagingError("Cannot write " + ShownPath(output) + ": " + std::strerror(ENOENT));
    return;
  }
  const auto half = [&](uint32_t length) { return settings.HalvesRoundUp ? (length + 1) / 2 : std::max(length / 2, 1u); };
  const uint32_t width = half(canvas.Width);
  const uint32_t height = half(canvas.Height);
  const RgbImage tile = Resize(canvas, width, height, FilterFromIndex(settings.FilterIndex));
  workspace.Coders.Encoder.Save(tile, output, settings.Quality);
}

void ScaleImageFile(const std::string& topLeft, const std::string& topRight, const std::string& bottomLeft,
                    const std::string& bottomRight, const std::string& output, const ScaleSettings& settings) {
  ScaleWorkspace workspace;
  ScaleImageFile(topLeft, topRight, bottomLeft, bottomRight, output, settings, workspace);
}

}  // namespace pyratile
