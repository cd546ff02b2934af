#include "tiling/TilingRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "source/VelmarUtils.h"
#include "tiling/LevelScaling.h"
#include "tiling/OpenFileLimit.h"
#include "tiling/StripExport.h"
#include "tiling/TilingError.h"
#include "viewers/DeepZoomDescriptors.h"
#include "viewers/Layout.h"
#include "viewers/PanoJSPage.h"
#include "viewers/ViewerPack.h"
#include "viewers/ZoomifyDescriptor.h"

namespace pyratile {

namespace {

enum class TileLayout { PanoJS, Zoomify, DeepZoom };

constexpr uint32_t kLargestPanoJSIndex = 99999;

bool IsTileSizeText(const std::string& text) {
  return text == "128" || text == "256" || text == "512" || text == "1024";
}

bool IsExistingFile(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// Creates a folder of the layout when it is missing, and insists that it is there afterwards.
void RequireFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_directory(folder, error)) return;
  fs::create_directory(folder, error);
  if (fs::is_directory(folder)) return;
  const std::string reason = fs::exists(folder) ? std::string("a file of that name is in the way")
                             : error             ? error.message()
                                                 : std::string(std::strerror(ENOENT));
  throw TilingError("Cannot create the folder " + folder + ": " + reason);
}

// Descriptors of the run's source while it is open; closed on every way out of the run.
class OpenSource {
 public:
  explicit OpenSource(TVelmar& source) : source_(&source) {}
  OpenSource(const OpenSource&) = delete;
  OpenSource& operator=(const OpenSource&) = delete;
  ~OpenSource() { Close(); }
  void Close() {
    if (source_) source_->CloseInFile();
    source_ = nullptr;
  }

 private:
  TVelmar* source_;
};

// Refuses, before anything is written, a grid that the layout cannot name or the system cannot hold open.
void CheckGridFits(TileLayout layout, const TileGrid& grid) {
  if (layout == TileLayout::PanoJS && std::max(grid.Columns, grid.Rows) - 1 > kLargestPanoJSIndex)
    throw TilingError("The image is cut into " + FormatThousands(grid.Columns) + " x " + FormatThousands(grid.Rows) +
                      " tiles, but PanoJS tile names hold column and row numbers up to 99999 only. "
                      "Choose a larger tile size.");
  const uint64_t needed = uint64_t{grid.Columns} + kReservedDescriptors;
  const uint64_t allowed = EnsureOpenFileCapacity(needed);
  if (allowed < needed)
    throw TilingError("The image needs " + FormatThousands(grid.Columns) +
                      " strip files open at once, but this system allows only " +
                      FormatThousands(static_cast<int64_t>(allowed)) +
                      " open files. Raise the open-file limit or choose a larger tile size.");
}

// The first error of the viewer's files ends their group silently; the tiles are what counts.
void WriteViewerFiles(const std::function<void()>& write) {
  try {
    write();
  } catch (const std::exception&) {
  }
}

void EndRun(RunHost& host) {
  host.UnlockControls();
  host.SetBusyCursor(false);
  host.SetStopEnabled(false);
}

RunResult Tile(TileLayout layout, TVelmar& source, LevelTable& levelTable, const RunSettings& settings,
               RunHost& host) {
  RunResult result;
  host.ResetProgress();

  // Zoomify and Deep Zoom tiles are always 256 pixels wide.
  std::string tileText = layout == TileLayout::PanoJS ? settings.TileSizeText : "256";
  result.TileSizeValid = IsTileSizeText(tileText);
  if (!result.TileSizeValid) {
    tileText = "256";
    host.SetTileSizeText(tileText);
    result.TileSizeValid = true;
  }

  const TFileInfo& info = source.Info;
  if (!IsExistingFile(settings.SourcePath) || !info.Valid || info.Width == 0 || info.Height == 0) {
    host.ShowMessage("File not found or bad file!");
    host.SetStopEnabled(false);
    return result;
  }

  host.LockControls();
  host.ClearStopRequest();
  host.SetStopEnabled(true);
  host.SetBusyCursor(true);
  host.SetStatus("Preparing data...");

  const uint32_t width = info.Width;
  const uint32_t height = info.Height;
  const TileGrid grid = MakeTileGrid(width, height, static_cast<uint16_t>(StrToIntOrZero(tileText)));
  result.TileWidth = grid.TileWidth;
  result.TileHeight = grid.TileHeight;

  try {
    CheckGridFits(layout, grid);
    if (!source.OpenInFile(settings.SourcePath, host)) {
      result.Outcome = RunOutcome::OpenFailed;
      EndRun(host);
      return result;
    }
    OpenSource openSource(source);

    host.SetBarMaximum(0, int64_t{grid.Columns} * grid.Rows);
    host.SetBarPosition(0, 0);

    const uint16_t levels = static_cast<uint16_t>(layout == TileLayout::DeepZoom
                                                      ? DeepZoomMaxLevel(width, height)
                                                      : CountLevels(static_cast<int32_t>(width), height, grid.TileWidth));
    if (layout != TileLayout::DeepZoom) FillLevelTable(levelTable, levels, width, height, grid.TileWidth);

    host.ShowBar(0);
    for (int bar = 1; bar <= std::min<int>(levels, kLevelBarCount - 1); ++bar) host.ShowBar(bar);

    result.OutputDir =
        settings.OutputDirText.empty() ? FolderOf(settings.SourcePath) : WithTrailingSeparator(settings.OutputDirText);
    const std::string& out = result.OutputDir;
    StripNamer nameStrip;
    switch (layout) {
      case TileLayout::PanoJS: {
        RequireFolder(out + "img");
        const std::string nameBase = out + "img" + kPathSeparator + SourceStem(settings.SourceFileName) + "_";
        result.TilePrefix = nameBase + PadIndex5(0) + "_";
        nameStrip = [nameBase](uint32_t column, uint32_t row) { return PanoJSTileName(nameBase, 0, column, row); };
        break;
      }
      case TileLayout::Zoomify: {
        RequireFolder(out + "img");
        result.TilePrefix = out + "img" + kPathSeparator;
        nameStrip = [root = result.TilePrefix, levels, &levelTable](uint32_t column, uint32_t row) {
          return ZoomifyTileName(root, levels, column, row, levelTable);
        };
        break;
      }
      case TileLayout::DeepZoom: {
        std::string folder = out;
        for (const char* name : {"ClientBin", "GeneratedImages", "dzc_output_images", "img_files"}) {
          folder += name;
          RequireFolder(folder);
          folder += kPathSeparator;
        }
        result.TilePrefix = folder;
        nameStrip = [root = folder, levels](uint32_t column, uint32_t row) {
          return DeepZoomTileName(root, levels, column, row);
        };
        break;
      }
    }

    StripExport strips(source, grid, std::move(nameStrip), settings.Quality, host);
    strips.Export();
    result.ReadFailed = strips.ReadFailed();
    if (host.StopRequested()) {
      host.SetBarPosition(0, 0);
      host.SetStatus("Aborting...");
    }
    strips.Close();
    openSource.Close();

    if (host.StopRequested()) {
      host.SetStatus("Tiling aborted");
      result.Outcome = RunOutcome::Aborted;
      EndRun(host);
      return result;
    }
    host.SetBarPosition(0, int64_t{grid.Columns} * grid.Rows);

    if (layout == TileLayout::PanoJS && !host.PanoJsSelected()) {
      host.SetStatus("Tiling completed (X = " + FormatThousands(grid.Columns) + " / Y = " +
                     FormatThousands(grid.Rows) + ")");
      result.TileCount = int64_t{grid.Columns} * grid.Rows;
      result.Outcome = RunOutcome::Completed;
      EndRun(host);
      return result;
    }

    host.SetStatus("Creating scaled images");
    const ScaleSettings scale{settings.FilterIndex, settings.Quality, settings.Threads};
    const std::string& prefix = result.TilePrefix;
    switch (layout) {
      case TileLayout::PanoJS:
        ScaleLevelsPanoJS(prefix.substr(0, prefix.size() - 6), grid.Columns, grid.Rows, levels, scale, host);
        break;
      case TileLayout::Zoomify:
        ScaleLevelsZoomify(prefix, grid.Columns, grid.Rows, levels, levelTable, scale, host);
        break;
      case TileLayout::DeepZoom:
        ScaleLevelsDeepZoom(prefix, grid.Columns, grid.Rows, levels, scale, host);
        break;
    }
    if (host.StopRequested()) {
      result.Outcome = RunOutcome::Aborted;
      EndRun(host);
      return result;
    }

    result.TileCount = layout == TileLayout::DeepZoom ? PyramidTileCount(grid.Columns, grid.Rows, levels)
                                                      : TotalTiles(levelTable, levels);
    switch (layout) {
      case TileLayout::PanoJS:
        host.SetStatus("Copying PanoJS files");
        WriteViewerFiles([&] {
          ExtractViewerPack("panojs.z", out);
          WritePanoJSPage(out, prefix, static_cast<int32_t>(width), static_cast<int32_t>(height), grid.TileWidth);
        });
        break;
      case TileLayout::Zoomify:
        host.SetStatus("Copying OpenZoom files");
        WriteViewerFiles([&] {
          WriteZoomifyProperties(width, height, static_cast<uint32_t>(result.TileCount), grid.TileWidth, prefix);
          ExtractViewerPack("openzoom.z", out);
        });
        break;
      case TileLayout::DeepZoom:
        host.SetStatus("Copying OpenZoom files");
        WriteViewerFiles([&] {
          ExtractViewerPack("deepzoom.z", out);
          WriteDeepZoomImage(width, height, prefix);
          WriteDeepZoomCollection(width, height, grid.TileWidth, prefix);
        });
        break;
    }
    host.SetViewEnabled(true);
    host.SetStatus("Tiling completed. " + FormatThousands(result.TileCount) + " tiles created");
    result.Outcome = RunOutcome::Completed;
  } catch (const std::exception& error) {
    // A file or folder that cannot be written, or a tile the scaler cannot decode: nothing more is written.
    host.ShowMessage(error.what());
    host.SetStatus("Tiling failed");
    result.Outcome = RunOutcome::Failed;
  }
  EndRun(host);
  return result;
}

}  // namespace

RunResult TilePanoJS(TVelmar& source, LevelTable& levelTable, const RunSettings& settings, RunHost& host) {
  return Tile(TileLayout::PanoJS, source, levelTable, settings, host);
}

RunResult TileZoomify(TVelmar& source, LevelTable& levelTable, const RunSettings& settings, RunHost& host) {
  return Tile(TileLayout::Zoomify, source, levelTable, settings, host);
}

RunResult TileDeepZoom(TVelmar& source, LevelTable& levelTable, const RunSettings& settings, RunHost& host) {
  return Tile(TileLayout::DeepZoom, source, levelTable, settings, host);
}

std::string ElapsedTimeSuffix(int64_t milliseconds) {
  const int64_t seconds = std::max<int64_t>(milliseconds, 0) / 1000 % 86400;
  char text[32];
  std::snprintf(text, sizeof text, ". Elapsed time : %02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace pyratile
