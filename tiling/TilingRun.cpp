#include "tiling/TilingRun.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <system_error>
#include <vector>

#include "source/AtomicFile.h"
#include "source/VelmarUtils.h"
#include "tiling/LevelScaling.h"
#include "tiling/OpenFileLimit.h"
#include "tiling/OutputFolder.h"
#include "tiling/OutputPathCheck.h"
#include "tiling/StripExport.h"
#include "tiling/TilingError.h"
#include "tiling/WorkerPool.h"
#include "viewers/DeepZoomDescriptors.h"
#include "viewers/IiifImage.h"
#include "viewers/IiifPage.h"
#include "viewers/DescriptorFile.h"
#include "viewers/Layout.h"
#include "viewers/PageName.h"
#include "viewers/PanoJSPage.h"
#include "viewers/TextFile.h"
#include "viewers/ViewerPack.h"
#include "viewers/ZoomifyDescriptor.h"

namespace pyratile {

namespace {

enum class TileLayout { PanoJS, Zoomify, DeepZoom, Iiif };

constexpr uint32_t kLargestPanoJSIndex = 99999;

bool IsTileSizeText(const std::string& text) {
  return text == "128" || text == "256" || text == "512" || text == "1024";
}

bool IsExistingFile(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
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
    width_ = PublishedWidth(source_.Info);
    height_ = PublishedHeight(source_.Info);
    requestedTile_ = static_cast<uint16_t>(StrToIntOrZero(tileText));
    grid_ = MakeTileGrid(width_, height_, requestedTile_);
    result_.TileWidth = grid_.TileWidth;
    result_.TileHeight = grid_.TileHeight;
    CheckGridFits(layout_, grid_);
    if (!source_.OpenInFile(settings_.SourcePath, host_)) return RunOutcome::OpenFailed;
    OpenSource openSource(source_);

    const int64_t tileCount = int64_t{grid_.Columns} * grid_.Rows;
    host_.SetBarMaximum(0, tileCount);
    host_.SetBarPosition(0, 0);
    levels_ = CountRunLevels();
    // Zoomify clients number the tiles with the tile size the descriptor gives, the size the tiles are
    // cut at, also for a source narrower than it.
    if (layout_ == TileLayout::PanoJS) FillLevelTable(levelTable_, levels_, width_, height_, grid_.TileWidth);
    if (layout_ == TileLayout::Zoomify) FillLevelTable(levelTable_, levels_, width_, height_, requestedTile_);
    host_.ShowBar(0);
    for (int bar = 1; bar <= std::min<int>(levels_, kLevelBarCount - 1); ++bar) host_.ShowBar(bar);

    NameLayout();
    const OutputFolderLock lock(result_.OutputDir);
    RefuseUnsafeOutput();
    StripExport strips(source_, grid_, CreateTileFolders(), settings_.Quality, settings_.Threads, settings_.KeepColours,
                       settings_.Backdrop, HoldsStrips(FolderOf(result_.TilePrefix)), host_);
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
    writtenRows_ = strips.WrittenRows();
    openSource.Close();
    if (host_.StopRequested()) {
      host_.SetStatus("Tiling aborted");
      return RunOutcome::Aborted;
    }
    host_.SetBarPosition(0, tileCount);
    return FinishViewer();
  }

 private:
  uint16_t CountRunLevels() const {
    switch (layout_) {
      case TileLayout::PanoJS:
        return static_cast<uint16_t>(CountLevels(static_cast<int32_t>(width_), height_, grid_.TileWidth));
      case TileLayout::Zoomify:
        return static_cast<uint16_t>(CountLevels(static_cast<int32_t>(width_), height_, requestedTile_));
      case TileLayout::DeepZoom:
        return static_cast<uint16_t>(DeepZoomMaxLevel(width_, height_));
      case TileLayout::Iiif:
        break;
    }
    return IiifLevelCount(width_, height_, requestedTile_);
  }

  IiifImage Iiif() const { return {width_, height_, requestedTile_, settings_.Iiif}; }

  // The image's folder below the output folder, named after the source.
  std::string IiifFolderName() const {
    const std::string stem = SourceStem(settings_.SourceFileName);
    return stem.empty() ? "image" : stem;
  }

  // Removes the tiles that repeat a request of the level above; returns how many there were.
  int64_t RemoveIiifRepeats(const std::string& root) {
    int64_t removed = 0;
    for (uint32_t level = 1; level <= levels_; ++level) {
      const uint32_t column = IiifColumns(Iiif(), level) - 1;
      const uint32_t row = (writtenRows_ + (1u << level) - 1) / (1u << level) - 1;
      if (!IiifRepeatsLevelAbove(Iiif(), level, column, row)) continue;
      std::error_code error;
      std::filesystem::remove(IiifTileName(root, Iiif(), level, column, row, &knownFolders_) + kTileExtension, error);
      ++removed;
    }
    return removed;
  }

  // Level 0 under the names some clients use instead of the canonical ones (a copy each).
  void WriteIiifAliases(const std::string& root) {
    if (grid_.Columns != 1) return;  // only a tile as wide as the image has one
    for (uint32_t row = 0; row < writtenRows_; ++row) {
      const std::string alias = IiifAliasName(root, Iiif(), 0, 0, row, &knownFolders_);
      if (alias.empty()) continue;
      const std::string tile = IiifTileName(root, Iiif(), 0, 0, row, &knownFolders_) + kTileExtension;
      if (const std::error_code error = WriteFileAtomically(alias + kTileExtension, ReadWholeFile(tile)))
        throw TilingError("Cannot write " + alias + kTileExtension + ": " + error.message());
    }
  }

  // The folders from the output folder down to where the full-resolution tiles (or their groups or
  // level folders) lie.
  std::vector<std::string> TileFolderNames() const {
    if (layout_ == TileLayout::DeepZoom) return {"ClientBin", "GeneratedImages", "dzc_output_images", "img_files"};
    if (layout_ == TileLayout::Iiif) return {IiifFolderName()};
    return {"img"};
  }

  // Sets the output folder and the tile prefix, and how the tiles are named; creates nothing.
  void NameLayout() {
    const std::string& out = result_.OutputDir = settings_.OutputDirText.empty()
                                                     ? FolderOf(settings_.SourcePath)
                                                     : WithTrailingSeparator(settings_.OutputDirText);
    std::string root = out;
    for (const std::string& name : TileFolderNames()) root += name + std::string(1, kPathSeparator);
    switch (layout_) {
      case TileLayout::PanoJS: {
        const std::string nameBase = root + SourceStem(settings_.SourceFileName) + "_";
        result_.TilePrefix = nameBase + PadIndex5(0) + "_";
        tilePath_ = [nameBase](uint32_t step, uint32_t column, uint32_t row) {
          return PanoJSTileName(nameBase, step, column, row);
        };
        return;
      }
      case TileLayout::Zoomify:
        result_.TilePrefix = root;
        tilePath_ = [root, levels = levels_, &table = levelTable_](uint32_t step, uint32_t column, uint32_t row) {
          return ZoomifyTilePath(root, static_cast<uint16_t>(levels - step), column, row, table);
        };
        return;
      case TileLayout::DeepZoom:
        result_.TilePrefix = root;
        tilePath_ = [root, levels = levels_](uint32_t step, uint32_t column, uint32_t row) {
          return DeepZoomTilePath(root, levels - step, column, row);
        };
        return;
      case TileLayout::Iiif:
        // A IIIF tile's name is its request, whose folders are made as the name is formed.
        result_.TilePrefix = root;
        tilePath_ = [root, image = Iiif(), &known = knownFolders_](uint32_t step, uint32_t column, uint32_t row) {
          return IiifTileName(root, image, step, column, row, &known);
        };
        return;
    }
  }

  // The folders that hold the pyramid's tiles and strips; for Zoomify every group up to the highest
  // that a tile of any level falls in.
  std::vector<std::string> PyramidFolders() const {
    // A IIIF name makes its folders as it is formed, and there are no more than the image folder to
    // look at: its tiles lie in folders of their own request below it.
    if (layout_ == TileLayout::Iiif) return {result_.TilePrefix};
    const std::string root = FolderOf(tilePath_(0, 0, 0));
    std::vector<std::string> folders;
    switch (layout_) {
      case TileLayout::PanoJS:
        folders.push_back(root);
        break;
      case TileLayout::Zoomify: {
        const std::string& groupsRoot = result_.TilePrefix;
        uint32_t highest = 0;
        uint32_t columns = grid_.Columns;
        uint32_t rows = grid_.Rows;
        for (uint32_t step = 0; step <= levels_; ++step) {
          highest = std::max(highest, TileGroupNumber(levelTable_, static_cast<uint16_t>(levels_ - step), columns, rows));
          columns = columns / 2 + columns % 2;
          rows = rows / 2 + rows % 2;
        }
        for (uint32_t group = 0; group <= highest; ++group) folders.push_back(TileGroupPath(groupsRoot, group));
        break;
      }
      case TileLayout::DeepZoom:
        for (uint32_t level = 0; level <= levels_; ++level) folders.push_back(FolderOf(tilePath_(levels_ - level, 0, 0)));
        break;
      case TileLayout::Iiif:
        break;
    }
    return folders;
  }

  // Before anything is written: no file of the pyramid, no strip and no viewer file is the source, and
  // no folder of the layout is a link. Each tile's path is looked at only when its folder holds the
  // source under some name.
  void RefuseUnsafeOutput() const {
    OutputPathCheck check(settings_.SourcePath, result_.OutputDir);
    for (const std::string& path : ViewerFilePaths()) check.Check(path);
    bool sourceNear = false;
    for (const std::string& folder : PyramidFolders()) sourceNear = check.MayHoldSource(folder) || sourceNear;
    if (!sourceNear || layout_ == TileLayout::Iiif) return;
    uint32_t columns = grid_.Columns;
    uint32_t rows = grid_.Rows;
    for (uint32_t step = 0; step <= levels_; ++step) {
      for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
          const std::string name = tilePath_(step, column, row);
          check.Check(name + kTileExtension);
          if (step == 0) check.Check(name + kStripExtension);
        }
      }
      columns = columns / 2 + columns % 2;
      rows = rows / 2 + rows % 2;
    }
  }

  std::vector<std::string> ViewerFilePaths() const {
    const std::string& out = result_.OutputDir;
    const std::string& prefix = result_.TilePrefix;
    std::vector<std::string> paths;
    for (const std::string& member : ViewerPackMembers(PackName())) paths.push_back(out + member);
    const auto addDescriptor = [&paths](const std::string& xmlPath) {
      paths.push_back(xmlPath);
      paths.push_back(DescriptorScriptPath(xmlPath));
    };
    // The pages are members of the packs.
    switch (layout_) {
      case TileLayout::PanoJS:
        break;
      case TileLayout::Zoomify:
        addDescriptor(ZoomifyPropertiesPath(prefix));
        break;
      case TileLayout::DeepZoom:
        addDescriptor(DeepZoomImagePath(prefix));
        addDescriptor(DeepZoomCollectionPath(prefix));
        break;
      case TileLayout::Iiif:
        addDescriptor(prefix + "info.json");
        break;
    }
    return paths;
  }

  const char* PackName() const {
    switch (layout_) {
      case TileLayout::PanoJS:
        return "panojs.z";
      case TileLayout::Zoomify:
        return "openzoom.z";
      case TileLayout::Iiif:
        return "iiif.z";
      case TileLayout::DeepZoom:
        break;
    }
    return "deepzoom.z";
  }

  // Creates the layout's fixed tile folders and names the strips, creating their folders as they come.
  StripNamer CreateTileFolders() {
    std::string folder = result_.OutputDir;
    for (const std::string& name : TileFolderNames()) {
      folder += name;
      RequireFolder(folder);
      folder += kPathSeparator;
    }
    return [this](uint32_t column, uint32_t row) {
      std::string path = tilePath_(0, column, row);
      if (layout_ != TileLayout::PanoJS) knownFolders_.Ensure(FolderOf(path));
      return path;
    };
  }

  // The smaller levels, then the viewer's files as one group: its first failure ends the group, and
  // the run reports it beside the tiles it made.
  RunOutcome FinishViewer() {
    if (layout_ == TileLayout::PanoJS && !host_.PanoJsSelected()) {
      host_.SetStatus("Tiling completed (X = " + FormatThousands(grid_.Columns) + " / Y = " +
                      FormatThousands(grid_.Rows) + ")");
      result_.TileCount = int64_t{grid_.Columns} * writtenRows_;
      return RunOutcome::Completed;
    }

    host_.SetStatus("Creating scaled images");
    const ScaleSettings scale{settings_.FilterIndex, settings_.Quality, settings_.Threads};
    const std::string& prefix = result_.TilePrefix;
    // The scalers build on the tiles this run wrote, never on what an earlier run left in the folder.
    const uint32_t columns = grid_.Columns, rows = writtenRows_;
    switch (layout_) {
      case TileLayout::PanoJS:
        ScaleLevelsPanoJS(prefix.substr(0, prefix.size() - 6), columns, rows, levels_, scale, host_);
        break;
      case TileLayout::Zoomify:
        ScaleLevelsZoomify(prefix, columns, rows, levels_, levelTable_, scale, host_);
        break;
      case TileLayout::DeepZoom:
        ScaleLevelsDeepZoom(prefix, columns, rows, levels_, scale, host_);
        break;
      case TileLayout::Iiif:
        ScaleLevelsIiif(prefix, Iiif(), columns, rows, levels_, scale, host_);
        break;
    }
    // Stop pressed after the scaler's last look at it still ends the run as aborted, and says so.
    if (host_.StopRequested()) {
      host_.SetStatus("Tiling aborted");
      return RunOutcome::Aborted;
    }

    result_.TileCount = PyramidTileCount(columns, rows, levels_);
    if (layout_ == TileLayout::Iiif) {
      result_.TileCount -= RemoveIiifRepeats(prefix);
      WriteIiifAliases(prefix);
    }
    const std::string& out = result_.OutputDir;
    const std::string pictureName = settings_.PictureName.empty() ? DefaultPictureName(settings_.SourceFileName)
                                                                  : settings_.PictureName;
    // Each page is named, and given its viewer call, before it is written.
    const PageFill fillPage = [&](const std::string& name, std::string& content) {
      if (name == "PanoJS.html") {
        content = FillPanoJSPage(content, prefix, static_cast<int32_t>(width_), static_cast<int32_t>(height_),
                                 grid_.TileWidth, pictureName);
      } else if (name == "IIIF.html") {
        content = FillIiifPage(content, IiifFolderName(), pictureName);
      } else {
        content = NamedPage(content, pictureName);
      }
    };
    host_.SetStatus(layout_ == TileLayout::PanoJS ? "Copying PanoJS files"
                    : layout_ == TileLayout::Iiif ? "Copying IIIF files"
                                                  : "Copying OpenZoom files");
    std::string failure;
    try {
      switch (layout_) {
        case TileLayout::PanoJS:
          ExtractViewerPack(PackName(), out, fillPage);
          break;
        case TileLayout::Zoomify:
          WriteZoomifyProperties(width_, height_, static_cast<uint32_t>(result_.TileCount), requestedTile_, prefix);
          ExtractViewerPack(PackName(), out, fillPage);
          break;
        case TileLayout::DeepZoom:
          ExtractViewerPack(PackName(), out, fillPage);
          WriteDeepZoomImage(width_, height_, prefix);
          WriteDeepZoomCollection(width_, height_, grid_.TileWidth, prefix);
          break;
        case TileLayout::Iiif: {
          std::string id = settings_.IiifId.empty() ? DefaultIiifId(IiifFolderName()) : settings_.IiifId;
          while (id.size() > 1 && id.back() == '/') id.pop_back();
          WriteIiifInfo(Iiif(), id, levels_, prefix);
          ExtractViewerPack(PackName(), out, fillPage);
          break;
        }
      }
    } catch (const std::exception& error) {
      failure = error.what();
    }
    const std::string completed = "Tiling completed. " + FormatThousands(result_.TileCount) + " tiles created";
    if (!failure.empty()) {
      // The tiles are whole, but there is no page that shows them: nothing for "View" to open.
      result_.ViewerFilesFailed = true;
      host_.SetStatus(completed + ", but the viewer files are incomplete");
      host_.ShowMessage("The tiles are complete, but the viewer files are not: " + failure);
      return RunOutcome::Completed;
    }
    host_.SetViewEnabled(true);
    host_.SetStatus(completed);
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
  uint16_t requestedTile_ = 0;  // the tile size asked for; the grid's tiles may be narrower or lower
  TileGrid grid_;
  uint32_t writtenRows_ = 0;  // tile rows of the full resolution that the export wrote
  uint16_t levels_ = 0;
  // Path without extension of a tile of the pyramid; step 0 is the full resolution. Creates nothing.
  std::function<std::string(uint32_t step, uint32_t column, uint32_t row)> tilePath_;
  KnownFolders knownFolders_;  // of the strips' names
};

RunResult Tile(TileLayout layout, TVelmar& source, LevelTable& levelTable, const RunSettings& settings,
               RunHost& host) {
  RunResult result;
  host.ResetProgress();

  // Zoomify and Deep Zoom tiles are always 256 pixels wide.
  const bool ownTileSize = layout == TileLayout::PanoJS || layout == TileLayout::Iiif;
  std::string tileText = ownTileSize ? settings.TileSizeText : "256";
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
  std::string failure;
  try {
    result.Outcome = TilingRun(layout, source, levelTable, settings, host, result).Run(tileText);
  } catch (const std::bad_alloc&) {
    failure = "There is not enough memory for this run with " + FormatThousands(WorkerCount(settings.Threads)) +
              " worker threads." + host.FewerThreadsAdvice();
  } catch (const std::system_error& error) {
    // std::thread reports a thread the system would not start this way.
    failure = error.code() == std::errc::resource_unavailable_try_again
                  ? "The system would not start the " + FormatThousands(WorkerCount(settings.Threads)) +
                        " worker threads of this run (" + error.code().message() + ")." + host.FewerThreadsAdvice()
                  : std::string(error.what());
  } catch (const std::exception& error) {
    // A file or folder that cannot be written, or a tile the scaler cannot decode.
    failure = error.what();
  }
  if (!failure.empty()) {
    // Nothing more is written.
    host.ShowMessage(failure);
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

RunResult TileIIIF(TVelmar& source, LevelTable& levelTable, const RunSettings& settings, RunHost& host) {
  return Tile(TileLayout::Iiif, source, levelTable, settings, host);
}

std::string ElapsedTimeSuffix(int64_t milliseconds) {
  const int64_t seconds = std::max<int64_t>(milliseconds, 0) / 1000 % 86400;
  char text[32];
  std::snprintf(text, sizeof text, ". Elapsed time : %02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace pyratile
