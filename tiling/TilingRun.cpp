#include "tiling/TilingRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "source/VelmarUtils.h"
#include "tiling/LevelScaling.h"
#include "tiling/OpenFileLimit.h"
#include "tiling/StripExport.h"
#include "tiling/TilingError.h"
#include "viewers/DeepZoomDescriptors.h"
#include "viewers/Layout.h"
#include "viewers/PageName.h"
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
  std::error_code ignored;
  if (fs::is_directory(folder, ignored)) return;
  const std::string reason = fs::exists(folder, ignored) ? std::string("a file of that name is in the way")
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

// A run whose source passed the checks: cut, convert, scale, write the viewer's files. Returns how it
// ended; throws on any failure to write.
class TilingRun {
 public:
  TilingRun(TileLayout layout, TVelmar& source, LevelTable& levelTable, const RunSettings& settings, RunHost& host,
            RunResult& result)
      : layout_(layout), source_(source), levelTable_(levelTable), settings_(settings), host_(host), result_(result) {}

  RunOutcome Run(const std::string& tileText) {
    width_ = source_.Info.Width;
    height_ = source_.Info.Height;
    grid_ = MakeTileGrid(width_, height_, static_cast<uint16_t>(StrToIntOrZero(tileText)));
    result_.TileWidth = grid_.TileWidth;
    result_.TileHeight = grid_.TileHeight;
    CheckGridFits(layout_, grid_);
    if (!source_.OpenInFile(settings_.SourcePath, host_)) return RunOutcome::OpenFailed;
    OpenSource openSource(source_);

    const int64_t tileCount = int64_t{grid_.Columns} * grid_.Rows;
    host_.SetBarMaximum(0, tileCount);
    host_.SetBarPosition(0, 0);
    levels_ = static_cast<uint16_t>(layout_ == TileLayout::DeepZoom
                                        ? DeepZoomMaxLevel(width_, height_)
                                        : CountLevels(static_cast<int32_t>(width_), height_, grid_.TileWidth));
    if (layout_ != TileLayout::DeepZoom) FillLevelTable(levelTable_, levels_, width_, height_, grid_.TileWidth);
    host_.ShowBar(0);
    for (int bar = 1; bar <= std::min<int>(levels_, kLevelBarCount - 1); ++bar) host_.ShowBar(bar);

    StripExport strips(source_, grid_, PrepareLayout(), settings_.Quality, settings_.Threads, settings_.KeepColours,
                       host_);
    strips.Export();
    result_.ReadFailed = strips.ReadFailed();
    if (result_.ReadFailed) {
      result_.FailedRow = strips.SourceRow();
      result_.ReadFailure = strips.ReadFailure();
    }
    if (host_.StopRequested()) {
      host_.SetBarPosition(0, 0);
      host_.SetStatus("Aborting...");
    }
    strips.Close();
    openSource.Close();
    if (host_.StopRequested()) {
      host_.SetStatus("Tiling aborted");
      return RunOutcome::Aborted;
    }
    host_.SetBarPosition(0, tileCount);
    return FinishViewer();
  }

 private:
  // Creates the layout's tile folders, sets the output folder and the tile prefix, and names the strips.
  StripNamer PrepareLayout() {
    const std::string& out = result_.OutputDir = settings_.OutputDirText.empty()
                                                     ? FolderOf(settings_.SourcePath)
                                                     : WithTrailingSeparator(settings_.OutputDirText);
    switch (layout_) {
      case TileLayout::PanoJS: {
        RequireFolder(out + "img");
        const std::string nameBase = out + "img" + kPathSeparator + SourceStem(settings_.SourceFileName) + "_";
        result_.TilePrefix = nameBase + PadIndex5(0) + "_";
        return [nameBase](uint32_t column, uint32_t row) { return PanoJSTileName(nameBase, 0, column, row); };
      }
      case TileLayout::Zoomify:
        RequireFolder(out + "img");
        result_.TilePrefix = out + "img" + kPathSeparator;
        return [root = result_.TilePrefix, levels = levels_, &table = levelTable_, &known = knownFolders_](
                   uint32_t column, uint32_t row) { return ZoomifyTileName(root, levels, column, row, table, &known); };
      case TileLayout::DeepZoom:
        break;
    }
    std::string folder = out;
    for (const char* name : {"ClientBin", "GeneratedImages", "dzc_output_images", "img_files"}) {
      folder += name;
      RequireFolder(folder);
      folder += kPathSeparator;
    }
    result_.TilePrefix = folder;
    return [root = folder, levels = levels_, &known = knownFolders_](uint32_t column, uint32_t row) {
      return DeepZoomTileName(root, levels, column, row, &known);
    };
  }

  // The smaller levels, then the viewer's files as one group whose failures are ignored.
  RunOutcome FinishViewer() {
    if (layout_ == TileLayout::PanoJS && !host_.PanoJsSelected()) {
      host_.SetStatus("Tiling completed (X = " + FormatThousands(grid_.Columns) + " / Y = " +
                      FormatThousands(grid_.Rows) + ")");
      result_.TileCount = int64_t{grid_.Columns} * grid_.Rows;
      return RunOutcome::Completed;
    }

    host_.SetStatus("Creating scaled images");
    const ScaleSettings scale{settings_.FilterIndex, settings_.Quality, settings_.Threads};
    const std::string& prefix = result_.TilePrefix;
    switch (layout_) {
      case TileLayout::PanoJS:
        ScaleLevelsPanoJS(prefix.substr(0, prefix.size() - 6), grid_.Columns, grid_.Rows, levels_, scale, host_);
        break;
      case TileLayout::Zoomify:
        ScaleLevelsZoomify(prefix, grid_.Columns, grid_.Rows, levels_, levelTable_, scale, host_);
        break;
      case TileLayout::DeepZoom:
        ScaleLevelsDeepZoom(prefix, grid_.Columns, grid_.Rows, levels_, scale, host_);
        break;
    }
    // Stop pressed after the scaler's last look at it still ends the run as aborted, and says so.
    if (host_.StopRequested()) {
      host_.SetStatus("Tiling aborted");
      return RunOutcome::Aborted;
    }

    result_.TileCount = layout_ == TileLayout::DeepZoom ? PyramidTileCount(grid_.Columns, grid_.Rows, levels_)
                                                        : TotalTiles(levelTable_, levels_);
    const std::string& out = result_.OutputDir;
    const std::string pictureName = settings_.PictureName.empty() ? DefaultPictureName(settings_.SourceFileName)
                                                                  : settings_.PictureName;
    // Each page is named, and the PanoJS one given its viewer call, before it is written.
    const PageFill fillPage = [&](const std::string& name, std::string& content) {
      content = name == "PanoJS.html" ? FillPanoJSPage(content, prefix, static_cast<int32_t>(width_),
                                                       static_cast<int32_t>(height_), grid_.TileWidth, pictureName)
                                      : NamedPage(content, pictureName);
    };
    host_.SetStatus(layout_ == TileLayout::PanoJS ? "Copying PanoJS files" : "Copying OpenZoom files");
    try {
      switch (layout_) {
        case TileLayout::PanoJS:
          ExtractViewerPack("panojs.z", out, fillPage);
          break;
        case TileLayout::Zoomify:
          WriteZoomifyProperties(width_, height_, static_cast<uint32_t>(result_.TileCount), grid_.TileWidth, prefix);
          ExtractViewerPack("openzoom.z", out, fillPage);
          break;
        case TileLayout::DeepZoom:
          ExtractViewerPack("deepzoom.z", out, fillPage);
          WriteDeepZoomImage(width_, height_, prefix);
          WriteDeepZoomCollection(width_, height_, grid_.TileWidth, prefix);
          break;
      }
    } catch (const std::exception&) {
      // A missing pack or descriptor leaves the viewer incomplete; the tiles are what counts.
    }
    host_.SetViewEnabled(true);
    host_.SetStatus("Tiling completed. " + FormatThousands(result_.TileCount) + " tiles created");
    return RunOutcome::Completed;
  }

  TileLayout layout_;
  TVelmar& source_;
  LevelTable& levelTable_;
  const RunSettings& settings_;
  RunHost& host_;
  RunResult& result_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  TileGrid grid_;
  uint16_t levels_ = 0;
  KnownFolders knownFolders_;  // of the strips' names
};

RunResult Tile(TileLayout layout, TVelmar& source, LevelTable& levelTable, const RunSettings& settings,
               RunHost& host) {
  RunResult result;
  host.ResetProgress();

  // Zoomify and Deep Zoom tiles are always 256 pixels wide.
  std::string tileText = layout == TileLayout::PanoJS ? settings.TileSizeText : "256";
  if (!IsTileSizeText(tileText)) {
    tileText = "256";
    host.SetTileSizeText(tileText);
  }
  result.TileSizeValid = true;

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
  try {
    result.Outcome = TilingRun(layout, source, levelTable, settings, host, result).Run(tileText);
  } catch (const std::exception& error) {
    // A file or folder that cannot be written, or a tile the scaler cannot decode: nothing more is written.
    host.ShowMessage(error.what());
    host.SetStatus("Tiling failed");
    result.Outcome = RunOutcome::Failed;
  }
  host.UnlockControls();
  host.SetBusyCursor(false);
  host.SetStopEnabled(false);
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
