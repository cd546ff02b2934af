#include "tiling/TilingRun.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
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
#include "tiling/WholeImage.h"
#include "tiling/WorkerPool.h"
#include "viewers/DeepZoomDescriptors.h"
#include "viewers/IiifImage.h"
#include "viewers/IiifManifest.h"
#include "viewers/IiifPage.h"
#include "viewers/DescriptorFile.h"
#include "viewers/Layout.h"
#include "viewers/PageName.h"
#include "viewers/PanoJSPage.h"
#include "viewers/ScriptText.h"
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
    // "Stop" came before the run began (while the source was probed): nothing is written.
    if (host_.StopRequested()) {
      host_.SetStatus("Tiling aborted");
      return RunOutcome::Aborted;
    }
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
    if (layout_ == TileLayout::Zoomify)
      FillLevelTable(levelTable_, levels_, width_, height_, requestedTile_, Halving::Up);
    host_.ShowBar(0);
    for (int bar = 1; bar <= std::min<int>(levels_, kLevelBarCount - 1); ++bar) host_.ShowBar(bar);

    NameLayout();
    const OutputFolderLock lock(result_.OutputDir);
    RefuseUnsafeOutput();
    const TileNamer nameTile = CreateTileFolders();
    std::optional<PixelPyramid> pyramid;
    if (settings_.LevelsFromPixels)
      pyramid = PixelPyramid{.Levels = HasLevels() ? levels_ : uint16_t{0},
                             .LevelHalving = Halving::Up,
                             .Filter = FilterFromIndex(settings_.FilterIndex),
                             .TileSize = requestedTile_,
                             .Overlap = settings_.Overlap,
                             .NameTile = nameTile};
    StripExport strips(source_, grid_, [nameTile](uint32_t column, uint32_t row) { return nameTile(0, column, row); },
                       settings_.Quality, settings_.Threads, settings_.KeepColours, settings_.Backdrop,
                       HoldsStrips(FolderOf(result_.TilePrefix)), host_, pyramid ? &*pyramid : nullptr);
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
  uint16_t CountRunLevels() const {
    switch (layout_) {
      case TileLayout::PanoJS:
        return static_cast<uint16_t>(CountLevels(static_cast<int32_t>(width_), height_, grid_.TileWidth));
      case TileLayout::Zoomify:
        // The Zoomify format's tiers: halvings rounding up, down to a single tile.
        return CountTiers(width_, height_, requestedTile_);
      case TileLayout::DeepZoom:
        return static_cast<uint16_t>(DeepZoomMaxLevel(width_, height_));
      case TileLayout::Iiif:
        break;
    }
    return IiifLevelCount(width_, height_, requestedTile_);
  }

  IiifImage Iiif() const { return {width_, height_, requestedTile_, settings_.Iiif}; }

  // The image's folder below the output folder, named after the source.
  std::string IiifFolderName() const { return SourceStem(settings_.SourceFileName); }

  // Removes the tiles that repeat a request of the level above; returns how many there were.
  int64_t RemoveIiifRepeats() {
    int64_t removed = 0;
    for (uint32_t level = 1; level <= levels_; ++level) {
      const uint32_t column = IiifColumns(Iiif(), level) - 1;
      const uint32_t row = (writtenRows_ + (1u << level) - 1) / (1u << level) - 1;
      if (!IiifRepeatsLevelAbove(Iiif(), level, column, row)) continue;
      std::error_code error;
      std::filesystem::remove(tilePath_(level, column, row) + kTileExtension, error);
      ++removed;
    }
    return removed;
  }

  // The whole image as one picture where no tile holds it: the level's tiles joined.
  void WriteIiifWholeImage(const std::string& root) {
    const uint32_t level = IiifWholeImageLevel(Iiif(), levels_);
    if (level == levels_) return;
    const IiifImage image = Iiif();
    const std::string output = IiifRequestName(root, IiifWholeImageRequest(image, levels_, level));
    EnsureIiifFolders(root, output, &knownFolders_);
    const uint32_t rows = (writtenRows_ + (1u << level) - 1) >> level;  // of the tiles this run wrote
    SaveWholeLevel([&](uint32_t column, uint32_t row) { return IiifTileName(root, image, level, column, row, &knownFolders_); },
                   IiifColumns(image, level), std::min(rows, IiifRows(image, level)), IiifScaledLength(width_, level),
                   IiifScaledLength(height_, level), requestedTile_, output + kTileExtension, settings_.Quality);
  }

  // The pictures under the other names clients ask for them by: full-resolution rows as wide as the
  // image under the explicit width beside "full", and the smallest level under each form of the size
  // info.json lists and by its explicit region. A copy each, written whole or not at all.
  void WriteIiifAliases(const std::string& root) {
    std::map<std::string, std::string> aliases;  // name -> the picture it copies, both without extension
    if (grid_.Columns == 1) {  // only a tile as wide as the image has one
      for (uint32_t row = 0; row < writtenRows_; ++row) {
        const std::vector<std::string> names = TileNames(0, 0, row);
        for (std::size_t alias = 1; alias < names.size(); ++alias) aliases[names[alias]] = names[0];
      }
    }
    for (const IiifAlias& alias : IiifWholeImageAliases(Iiif(), levels_))
      aliases[IiifRequestName(root, alias.Name)] = IiifRequestName(root, alias.Target);
    for (const auto& [alias, picture] : aliases) {
      EnsureIiifFolders(root, alias, &knownFolders_);
      if (const std::error_code error =
              WriteFileAtomically(alias + kTileExtension, ReadWholeFile(picture + kTileExtension)))
        throw TilingError("Cannot write " + alias + kTileExtension + ": " + error.message());
    }
  }

  // Every name, without extension, that a tile of the pyramid is written under; step 0 is the full
  // resolution. The first is the tile's own, the others its copies under other requests. Creates nothing.
  std::vector<std::string> TileNames(uint32_t step, uint32_t column, uint32_t row) const {
    if (layout_ == TileLayout::Iiif) return IiifTilePaths(result_.TilePrefix, Iiif(), step, column, row);
    return {tilePath_(step, column, row)};
  }

  // The IIIF pictures that are no tile's: the joined whole image and the smallest level's copies under
  // the sizes info.json lists. Creates nothing.
  std::vector<std::string> IiifPictureNames() const {
    const std::string& root = result_.TilePrefix;
    std::vector<std::string> names;
    if (const uint32_t level = IiifWholeImageLevel(Iiif(), levels_); level != levels_)
      names.push_back(IiifRequestName(root, IiifWholeImageRequest(Iiif(), levels_, level)));
    for (const IiifAlias& alias : IiifWholeImageAliases(Iiif(), levels_))
      names.push_back(IiifRequestName(root, alias.Name));
    return names;
  }

  // The IIIF service's id: as given, the published output folder's URL and the image folder, or the
  // image folder alone, which a page beside it resolves.
  std::string IiifServiceId() const {
    std::string id = !settings_.IiifId.empty()   ? settings_.IiifId
                     : settings_.IiifBase.empty() ? DefaultIiifId(IiifFolderName())
                                                  : settings_.IiifBase + "/" + DefaultIiifId(IiifFolderName());
    while (id.size() > 1 && id.back() == '/') id.pop_back();
    return id;
  }

  // The link-preview image of the pages: the tile of the first level whose whole picture fits one tile,
  // as a URL path relative to the output folder.
  std::string PreviewTile() const {
    const uint32_t step = layout_ == TileLayout::DeepZoom
                              ? static_cast<uint32_t>(CountLevels(static_cast<int32_t>(width_), height_, requestedTile_))
                              : levels_;
    // A IIIF tile that repeats the level above goes when the levels are built; its request stays.
    const std::string tile = layout_ == TileLayout::Iiif
                                 ? IiifRequestName(result_.TilePrefix, IiifWholeImageRequest(Iiif(), levels_, levels_))
                                 : tilePath_(step, 0, 0);
    std::string path = tile.substr(result_.OutputDir.size()) + kTileExtension;
    std::replace(path.begin(), path.end(), kPathSeparator, '/');
    return UrlPath(path);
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
        // A IIIF tile's name is its request.
        result_.TilePrefix = root;
        tilePath_ = [root, image = Iiif()](uint32_t step, uint32_t column, uint32_t row) {
          return std::move(IiifTilePaths(root, image, step, column, row).front());
        };
        return;
    }
  }

  // Before anything is written: no file of the pyramid, no strip and no viewer file is the source,
  // none lies outside the output folder, and no folder of the layout is a link. Every name of every
  // tile is looked at, in the order of their folders.
  void RefuseUnsafeOutput() const {
    OutputPathCheck check(settings_.SourcePath, result_.OutputDir);
    for (const std::string& path : ViewerFilePaths()) check.Check(path);
    ForEachTile(levels_, grid_.Rows, [&check](uint32_t step, const std::string& name) {
      check.Check(name + kTileExtension);
      if (step == 0) check.Check(name + kStripExtension);
    });
    if (layout_ == TileLayout::Iiif)
      for (const std::string& name : IiifPictureNames()) check.Check(name + kTileExtension);
  }

  // Every name of every tile without extension (a IIIF tile's copies under other requests too), from the
  // full resolution of that many tile rows up to the step lastStep.
  void ForEachTile(uint32_t lastStep, uint32_t rows,
                   const std::function<void(uint32_t step, const std::string& name)>& visit) const {
    uint32_t columns = grid_.Columns;
    for (uint32_t step = 0; step <= lastStep; ++step) {
      for (uint32_t row = 0; row < rows; ++row)
        for (uint32_t column = 0; column < columns; ++column)
          for (const std::string& name : TileNames(step, column, row)) visit(step, name);
      columns = columns / 2 + columns % 2;
      rows = rows / 2 + rows % 2;
    }
  }

  // The bytes of the pyramid this run finished: its tiles, and with viewer files those too. Files that
  // an earlier run left beside them do not count.
  int64_t PyramidBytes(bool viewerFiles) const {
    std::set<std::string> files;
    if (layout_ == TileLayout::Iiif) {
      // The image's folder is the run's own.
      std::error_code error;
      for (std::filesystem::recursive_directory_iterator it(result_.TilePrefix, error), end; !error && it != end;
           it.increment(error))
        if (it->is_regular_file(error)) files.insert(it->path().string());
    } else {
      ForEachTile(viewerFiles ? levels_ : 0, writtenRows_,
                  [&files](uint32_t, const std::string& name) { files.insert(name + kTileExtension); });
    }
    if (viewerFiles)
      for (const std::string& path : ViewerFilePaths()) files.insert(path);
    int64_t bytes = 0;
    for (const std::string& path : files) {
      std::error_code error;
      const auto size = std::filesystem::file_size(path, error);
      if (!error) bytes += static_cast<int64_t>(size);
    }
    return bytes;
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
        paths.push_back(prefix + "manifest.json");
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

  // Creates the layout's fixed tile folders and names the tiles of every step, creating their folders as
  // they come.
  TileNamer CreateTileFolders() {
    std::string folder = result_.OutputDir;
    for (const std::string& name : TileFolderNames()) {
      folder += name;
      RequireFolder(folder);
      folder += kPathSeparator;
    }
    return [this](uint32_t step, uint32_t column, uint32_t row) {
      std::string path = tilePath_(step, column, row);
      if (layout_ == TileLayout::Iiif) {
        EnsureIiifFolders(result_.TilePrefix, path, &knownFolders_);
      } else if (layout_ != TileLayout::PanoJS) {
        knownFolders_.Ensure(FolderOf(path));
      }
      return path;
    };
  }

  // The smaller levels from the full resolution's tiles, each from the tiles of the level above.
  void ScaleFromTiles() {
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
  }

  // "None" writes the full resolution only.
  bool HasLevels() const { return layout_ != TileLayout::PanoJS || host_.PanoJsSelected(); }

  // The smaller levels, then the viewer's files as one group: its first failure ends the group, and
  // the run reports it beside the tiles it made.
  RunOutcome FinishViewer() {
    if (!HasLevels()) {
      host_.SetStatus("Tiling completed (X = " + FormatThousands(grid_.Columns) + " / Y = " +
                      FormatThousands(grid_.Rows) + ")");
      result_.TileCount = int64_t{grid_.Columns} * writtenRows_;
      result_.LevelCount = 1;
      result_.ByteCount = PyramidBytes(false);
      return RunOutcome::Completed;
    }

    const std::string& prefix = result_.TilePrefix;
    if (settings_.LevelsFromPixels) {
      result_.TileCount = pixelTiles_;
    } else {
      ScaleFromTiles();
      // Stop pressed after the scaler's last look at it still ends the run as aborted, and says so.
      if (host_.StopRequested()) {
        host_.SetStatus("Tiling aborted");
        return RunOutcome::Aborted;
      }
      result_.TileCount = PyramidTileCount(grid_.Columns, writtenRows_, levels_);
    }
    if (layout_ == TileLayout::Iiif) {
      WriteIiifWholeImage(prefix);  // from the level's tiles, before the repeats among them go
      result_.TileCount -= RemoveIiifRepeats();
      WriteIiifAliases(prefix);
    }
    const std::string& out = result_.OutputDir;
    const PageDetails details{
        .Name = result_.PictureName = settings_.PictureName.empty() ? DefaultPictureName(settings_.SourceFileName)
                                                                    : settings_.PictureName,
        .Credit = settings_.Credit,
        .Preview = PreviewTile(),
        .Width = width_,
        .Height = height_};
    // Each page is described, and given its viewer call, before it is written.
    const PageFill fillPage = [&](const std::string& name, std::string& content) {
      if (name == "PanoJS.html") {
        content = FillPanoJSPage(content, prefix, static_cast<int32_t>(width_), static_cast<int32_t>(height_),
                                 grid_.TileWidth, details);
      } else if (name == "IIIF.html") {
        content = FillIiifPage(content, IiifFolderName(), details);
      } else {
        content = NamedPage(content, details);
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
          WriteDeepZoomImage(width_, height_, prefix, settings_.Overlap);
          WriteDeepZoomCollection(width_, height_, grid_.TileWidth, prefix, settings_.Overlap);
          break;
        case TileLayout::Iiif: {
          const std::string id = IiifServiceId();
          WriteIiifInfo(Iiif(), id, levels_, prefix);
          WriteTextFile(prefix + "manifest.json", IiifManifestLines(Iiif(), levels_, id, details.Name, settings_.Credit));
          result_.IiifManifestId = IiifManifestId(id);
          ExtractViewerPack(PackName(), out, fillPage);
          break;
        }
      }
    } catch (const std::exception& error) {
      failure = error.what();
    }
    result_.LevelCount = static_cast<uint16_t>(levels_ + 1);
    result_.ByteCount = PyramidBytes(true);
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
  int64_t pixelTiles_ = 0;    // with the levels from the pixels: the tiles they wrote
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
