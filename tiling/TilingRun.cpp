#include "tiling/TilingRun.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "files/CountedTarget.h"
#include "source/VelmarUtils.h"
#include "tiling/CubeRun.h"
#include "tiling/LevelScaling.h"
#include "tiling/MemoryLimit.h"
#include "tiling/OutputFolder.h"
#include "tiling/OutputPathCheck.h"
#include "tiling/RunEndings.h"
#include "tiling/StripExport.h"
#include "tiling/TilingError.h"
#include "tiling/WorkerPool.h"
#include "viewers/Layout.h"
#include "viewers/Layouts.h"
#include "viewers/PageName.h"
#include "viewers/ScriptText.h"
#include "viewers/ViewerPack.h"

namespace pyratile {

namespace {

bool IsTileSize(uint16_t size) { return size == 128 || size == 256 || size == 512 || size == 1024; }

// The address space a worker thread's stack takes, and what the rest of a run takes beside the levels'
// bands whatever the picture's width: the source's reader, the colour stage, the encoders.
constexpr uint64_t kWorkerStackBytes = uint64_t{8} << 20;
constexpr uint64_t kRunReserveBytes = uint64_t{32} << 20;

std::string Megabytes(uint64_t bytes) {
  return FormatThousands(static_cast<int64_t>((bytes + (uint64_t{1} << 20) - 1) >> 20)) + " MB";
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

// A run whose source passed the checks: cut, convert, scale, write the viewer's files. Returns how it
// ended; throws on any failure to write.
class TilingRun {
 public:
  TilingRun(const LayoutKind& kind, TVelmar& source, LevelTable& levelTable, const RunSettings& settings, RunHost& host,
            RunResult& result, OutputTarget& target)
      : kind_(kind),
        source_(source),
        levelTable_(levelTable),
        settings_(settings),
        host_(host),
        result_(result),
        target_(target) {}

  RunOutcome Run(uint16_t requestedTile) {
    // "Stop" came before the run began (while the source was probed): nothing is written.
    if (host_.StopRequested()) {
      host_.SetStatus("Tiling aborted");
      return RunOutcome::Aborted;
    }
    width_ = PublishedWidth(source_.Info);
    height_ = PublishedHeight(source_.Info);
    grid_ = MakeTileGrid(width_, height_, requestedTile);
    result_.TileWidth = grid_.TileWidth;
    result_.TileHeight = grid_.TileHeight;
    layout_ = kind_.Make({.Width = width_,
                          .Height = height_,
                          .RequestedTile = requestedTile,
                          .Grid = grid_,
                          .OutputDir = OutputFolderOf(settings_),
                          .SourceFileName = settings_.SourceFileName,
                          .Pack = kind_.Pack,
                          .Tiles = {.Format = kind_.TakesTileFormat ? settings_.Format : TileFormat::Jpeg,
                                    .Quality = settings_.Quality,
                                    .JpegChroma = settings_.JpegChroma,
                                    .Target = &target_},
                          .Iiif = settings_.Iiif,
                          .IiifId = settings_.IiifId,
                          .IiifBase = settings_.IiifBase,
                          .Manifest = settings_.IiifManifest,
                          .Overlap = settings_.Overlap,
                          .Density = PublishedDensity(source_.Info),
                          .LevelsFromPixels = settings_.Levels == LevelSource::Pixels,
                          .Threads = settings_.Threads,
                          .Table = &levelTable_,
                          .ShowStatus = [this](const std::string& status) { host_.SetStatus(status); },
                          .KeepGoing =
                              [this] {
                                host_.ProcessEvents();
                                return !host_.StopRequested();
                              }});
    // Refused before anything is written: a grid that the layout cannot name.
    if (std::string problem = layout_->GridProblem(); !problem.empty()) throw TilingError(problem);
    if (settings_.Levels == LevelSource::Pixels) CheckPixelLevelsFit(requestedTile);
    if (!source_.OpenInFile(settings_.SourcePath, host_, settings_.Threads)) return RunOutcome::OpenFailed;
    OpenSource openSource(source_);

    const int64_t tileCount = int64_t{grid_.Columns} * grid_.Rows;
    host_.SetBarMaximum(0, tileCount);
    host_.SetBarPosition(0, 0);
    levels_ = layout_->Levels();
    layout_->FillLevelTable();
    host_.ShowBar(0);
    for (int bar = 1; bar <= std::min<int>(levels_, kLevelBarCount - 1); ++bar) host_.ShowBar(bar);

    result_.OutputDir = layout_->OutputDir();
    result_.TilePrefix = layout_->TilePrefix();
    const OutputFolderLock lock(result_.OutputDir);
    RefuseUnsafeOutput();
    const StripNamer nameStrip = CreateTileFolders();
    std::optional<PixelPyramid> pyramid;
    std::optional<LevelScaling> scaling;
    if (settings_.Levels == LevelSource::Pixels) {
      pyramid = Pyramid(nameStrip, requestedTile);
    } else if (HasLevels()) {
      // The levels are made from the tiles this run makes, never from what an earlier run left in the folder.
      scaling.emplace(grid_.Columns, grid_.Rows, levels_, layout_->ScalerNaming(),
                      ScaleSettings{.FilterIndex = static_cast<int>(settings_.Filter), .Tiles = layout_->Tiles()},
                      host_);
    }
    StripExport strips(source_, grid_, nameStrip, layout_->Tiles(), settings_.Threads, settings_.KeepColours,
                       settings_.Backdrop, TilesOnDisk() && HoldsStrips(FolderOf(result_.TilePrefix)), host_,
                       pyramid ? &*pyramid : nullptr, scaling ? &*scaling : nullptr);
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
    pixelTiles_ = strips.PyramidTiles();
    openSource.Close();
    if (host_.StopRequested()) {
      host_.SetStatus("Tiling aborted");
      return RunOutcome::Aborted;
    }
    host_.SetBarPosition(0, tileCount);
    return FinishViewer();
  }

 private:
  // The link-preview image of the pages, as a URL path relative to the output folder.
  std::string PreviewTile() const {
    std::string path = layout_->PreviewTile().substr(result_.OutputDir.size()) + layout_->Extension();
    std::replace(path.begin(), path.end(), kPathSeparator, '/');
    return UrlPath(path);
  }

  // Whether the tiles are files of their own on the disk, rather than entries of an archive.
  bool TilesOnDisk() const { return TargetOf(layout_->Tiles().Target).SingleFile().empty(); }

  // Before anything is written: no file of the pyramid, no strip and no viewer file is the source,
  // none lies outside the output folder, and no folder of the layout is a link. Every name of every
  // tile that goes on the disk is looked at, in the order of their folders; of an archive, its name.
  void RefuseUnsafeOutput() const {
    OutputPathCheck check(settings_.SourcePath, result_.OutputDir);
    if (const std::string archive = target_.SingleFile(); !archive.empty())
      check.Check(archive);
    else
      for (const std::string& path : ViewerFilePaths()) check.Check(path);
    if (!TilesOnDisk()) return;
    const std::vector<std::string> extensions = layout_->Extensions();
    ForEachTile(levels_, grid_.Rows, [&check, &extensions](uint32_t step, const std::string& name) {
      for (const std::string& extension : extensions) check.Check(name + extension);
      if (step == 0) check.Check(name + kStripExtension);
    });
    for (const std::string& name : layout_->PictureNames())
      for (const std::string& extension : extensions) check.Check(name + extension);
  }

  // Every name of every tile without extension (a tile's copies under other requests too), from the
  // full resolution of that many tile rows up to the step lastStep.
  void ForEachTile(uint32_t lastStep, uint32_t rows,
                   const std::function<void(uint32_t step, const std::string& name)>& visit) const {
    uint32_t columns = grid_.Columns;
    for (uint32_t step = 0; step <= lastStep; ++step) {
      for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t column = 0; column < columns; ++column)
          for (const std::string& name : layout_->TileNames(step, column, row)) visit(step, name);
      columns = HalvedSide(columns, Halving::Up);
      rows = HalvedSide(rows, Halving::Up);
    }
  }

  // The bytes of the pyramid this run finished: every file it put and left, as the target counted them
  // (Tile puts them through a CountedTarget). Files that an earlier run left beside them do not count.
  int64_t PyramidBytes() const { return target_.HeldBytes().value_or(0); }

  // The pack's members (the pages among them), then the layout's descriptors.
  std::vector<std::string> ViewerFilePaths() const {
    std::vector<std::string> paths;
    for (const std::string& member : ViewerPackMembers(kind_.Pack)) paths.push_back(result_.OutputDir + member);
    for (std::string& path : layout_->DescriptorPaths()) paths.push_back(std::move(path));
    return paths;
  }

  // Creates the layout's fixed tile folders and names the strips, creating their folders as they come.
  StripNamer CreateTileFolders() {
    std::string folder = result_.OutputDir;
    for (const std::string& name : layout_->TileFolderNames()) {
      folder += name;
      RequireFolder(TargetOf(layout_->Tiles().Target), folder);
      folder += kPathSeparator;
    }
    return [&layout = *layout_](uint32_t column, uint32_t row) { return layout.StripPath(column, row); };
  }

  // About the memory a run with the levels from the pixels takes with tiles of that size.
  uint64_t PixelLevelsNeed(uint16_t tile) const {
    const PixelPyramid pyramid{.Levels = layout_->Levels(),
                               .Filter = settings_.Filter,
                               .TileSize = tile,
                               .Overlap = settings_.Overlap,
                               .NameTile = {}};
    return PixelLevelsBytes(pyramid, source_.Info.Width, source_.Info.Height, OrientationOf(source_.Info.Orientation),
                            MakeTileGrid(width_, height_, tile)) +
           uint64_t{WorkerCount(settings_.Threads)} * kWorkerStackBytes + kRunReserveBytes;
  }

  // The levels from the pixels hold bands the whole picture wide. A run they would not fit is refused
  // before anything is written, naming what fits: the levels from the tiles, which hold no such band,
  // or a smaller tile size where the layout takes one and it fits.
  void CheckPixelLevelsFit(uint16_t requestedTile) const {
    const uint64_t left = MemoryLeftToProcess();
    const uint64_t needed = PixelLevelsNeed(requestedTile);
    if (needed <= left) return;
    // Where the worker threads' stacks alone are too many, fewer threads are the way out, and the
    // pool's start says so.
    const uint64_t stacks = uint64_t{WorkerCount(settings_.Threads)} * kWorkerStackBytes;
    if (needed - stacks <= left) return;
    std::string smaller;
    for (const uint16_t tile : {512, 256, 128}) {
      if (!kind_.TakesTileSize || tile >= requestedTile || PixelLevelsNeed(tile) > left) continue;
      smaller = ", or choose a tile size of " + std::to_string(tile) + ", with which they need about " +
                Megabytes(PixelLevelsNeed(tile));
      break;
    }
    throw TilingError("The smaller levels made from the pixels need about " + Megabytes(needed) + " for a picture " +
                      FormatThousands(width_) + " pixels wide, but this run can have only " + Megabytes(left) +
                      " more. Make them from the tiles (--levels tiles), which hold no band of the whole width" +
                      smaller + ".");
  }

  // "None" writes the full resolution only.
  bool HasLevels() const { return !layout_->ViewerIsOptional() || !settings_.FullResolutionOnly; }

  // The levels made from the pixels, every step named as the layout names its tiles. Every layout's
  // levels halve rounding up: the formats' own sizes, and for PanoJS as many tiles per level as its page
  // asks for.
  PixelPyramid Pyramid(const StripNamer& nameStrip, uint16_t requestedTile) const {
    const uint16_t levels = HasLevels() ? levels_ : uint16_t{0};
    return {.Levels = levels,
            .Filter = settings_.Filter,
            .TileSize = requestedTile,
            .Overlap = settings_.Overlap,
            .NameTile = [nameStrip, naming = layout_->ScalerNaming(), levels](uint32_t step, uint32_t column,
                                                                              uint32_t row) {
              if (step == 0) return nameStrip(column, row);
              return naming.TileName(naming.Level(step, levels), column, row);
            }};
  }

  // The viewer's files as one group, the levels being made: its first failure ends the group, and the
  // run reports it beside the tiles it made.
  RunOutcome FinishViewer() {
    if (!HasLevels()) {
      result_.TileCount = int64_t{grid_.Columns} * writtenRows_;
      result_.LevelCount = 1;
      result_.ByteCount = PyramidBytes();
      PublishOutput(target_, host_);
      host_.SetStatus("Tiling completed (X = " + FormatThousands(grid_.Columns) +
                      " / Y = " + FormatThousands(grid_.Rows) + ")");
      return RunOutcome::Completed;
    }

    result_.TileCount =
        settings_.Levels == LevelSource::Pixels ? pixelTiles_ : PyramidTileCount(grid_.Columns, writtenRows_, levels_);
    result_.TileCount -= layout_->CompleteLevels(writtenRows_);
    if (host_.StopRequested()) {
      host_.SetStatus("Tiling aborted");
      return RunOutcome::Aborted;
    }
    const PageDetails details{.Name = result_.PictureName = settings_.PictureName.empty()
                                                                ? DefaultPictureName(settings_.SourceFileName)
                                                                : settings_.PictureName,
                              .Credit = settings_.Credit,
                              .Preview = PreviewTile(),
                              .Width = width_,
                              .Height = height_};
    host_.SetStatus(std::string("Copying ") + kind_.ViewerTitle + " files");
    std::string failure;
    try {
      layout_->WriteViewerFiles(details, result_.TileCount);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    result_.IiifManifestId = layout_->ManifestId();
    result_.LevelCount = static_cast<uint16_t>(levels_ + 1);
    result_.ByteCount = PyramidBytes();
    PublishOutput(target_, host_);
    return CompleteWithViewerFiles(failure, result_, host_);
  }

  const LayoutKind& kind_;
  TVelmar& source_;
  LevelTable& levelTable_;
  const RunSettings& settings_;
  RunHost& host_;
  RunResult& result_;
  OutputTarget& target_;
  std::unique_ptr<OutputLayout> layout_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  TileGrid grid_;
  uint32_t writtenRows_ = 0;  // tile rows of the full resolution that the export wrote
  int64_t pixelTiles_ = 0;    // with the levels from the pixels: the tiles they wrote
  uint16_t levels_ = 0;
};

}  // namespace

RunResult Tile(const LayoutKind& layout, TVelmar& source, LevelTable& levelTable, const RunSettings& settings,
               RunHost& host) {
  RunResult result;
  host.ResetProgress();

  const uint16_t tileSize = layout.TakesTileSize && IsTileSize(settings.TileSize) ? settings.TileSize : 256;

  const TFileInfo& info = source.Info;
  if (!IsExistingFile(settings.SourcePath) || !info.Valid || info.Width == 0 || info.Height == 0) {
    host.ShowMessage("File not found or bad file!");
    return result;
  }

  host.SetStatus("Preparing data...");
  std::string failure;
  // Fewer threads than one is no way out.
  const std::string fewerThreads = WorkerCount(settings.Threads) > 1 ? host.FewerThreadsAdvice() : std::string();
  try {
    // Made before the layout, which names it for every file; nothing goes on the disk before the first file.
    const std::unique_ptr<OutputTarget> made =
        MakeOutputTarget(settings.Output, OutputFolderOf(settings), settings.SourceFileName);
    CountedTarget target(*made);
    result.Outcome = layout.MakeCube
                         ? TileCube(layout, source, settings, host, result, tileSize, target)
                         : TilingRun(layout, source, levelTable, settings, host, result, target).Run(tileSize);
  } catch (const std::bad_alloc&) {
    failure = "There is not enough memory for this run with " + FormatThousands(WorkerCount(settings.Threads)) +
              " worker threads." + fewerThreads;
  } catch (const std::system_error& error) {
    // std::thread reports a thread the system would not start this way.
    failure = error.code() == std::errc::resource_unavailable_try_again
                  ? "The system would not start the " + FormatThousands(WorkerCount(settings.Threads)) +
                        " worker threads of this run (" + error.code().message() + ")." + fewerThreads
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
  return result;
}

std::string OutputFolderOf(const RunSettings& settings) {
  return settings.OutputDirText.empty() ? FolderOf(settings.SourcePath) : WithTrailingSeparator(settings.OutputDirText);
}

std::string ElapsedTimeSuffix(int64_t milliseconds) {
  const int64_t seconds = std::max<int64_t>(milliseconds, 0) / 1000 % 86400;
  char text[32];
  std::snprintf(text, sizeof text, ". Elapsed time : %02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace pyratile
