#include "viewers/IiifLayout.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "files/AtomicFile.h"
#include "files/TextFile.h"
#include "imaging/Resize.h"
#include "source/VelmarUtils.h"
#include "viewers/DescriptorFile.h"
#include "viewers/IiifManifest.h"
#include "viewers/IiifPage.h"
#include "viewers/WholeImage.h"

namespace pyratile {

namespace {

class IiifLayout final : public OutputLayout {
 public:
  // The image's folder below the output folder is named after the source.
  explicit IiifLayout(const LayoutInput& input)
      : OutputLayout(input, {SourceStem(input.SourceFileName)}),
        image_{in_.Width, in_.Height, in_.RequestedTile, in_.Iiif, in_.Tiles.Format} {
    levels_ = IiifLevelCount(in_.Width, in_.Height, in_.RequestedTile);
  }

  // A IIIF tile's name is its request.
  std::string TilePath(uint32_t step, uint32_t column, uint32_t row) const override {
    return std::move(IiifTilePaths(TileRoot(), image_, step, column, row).front());
  }
  std::vector<std::string> TileNames(uint32_t step, uint32_t column, uint32_t row) const override {
    return IiifTilePaths(TileRoot(), image_, step, column, row);
  }
  // The joined whole image and the smallest level's copies under the sizes info.json lists.
  std::vector<std::string> PictureNames() const override {
    std::vector<std::string> names;
    if (const uint32_t level = IiifWholeImageLevel(image_, levels_); level != levels_)
      names.push_back(IiifRequestName(TileRoot(), IiifWholeImageRequest(image_, levels_, level)));
    for (const IiifAlias& alias : IiifWholeImageAliases(image_, levels_))
      names.push_back(IiifRequestName(TileRoot(), alias.Name));
    return names;
  }
  // Beside tiles in another format, the JPEG that level 0 requires.
  std::vector<std::string> Extensions() const override {
    std::vector<std::string> extensions = {Extension()};
    if (JpegTiles()) extensions.emplace_back(TileExtension(TileFormat::Jpeg));
    return extensions;
  }
  std::string StripPath(uint32_t column, uint32_t row) override {
    return IiifTileName(TileRoot(), image_, 0, column, row, &known_);
  }
  LevelNaming ScalerNaming() const override { return IiifLevelNaming(TileRoot(), image_, in_.Tiles.Target); }

  int64_t CompleteLevels(uint32_t writtenRows) override {
    WriteWholeImage(writtenRows);  // from the level's tiles, before the repeats among them go
    const int64_t removed = RemoveRepeats(writtenRows);
    const std::map<std::string, std::string> aliases = Aliases(writtenRows);
    CopyAliases(aliases, Extension());
    if (in_.Tiles.Format != TileFormat::Jpeg) {
      WriteJpegTiles(writtenRows);
      CopyAliases(aliases, std::string(TileExtension(TileFormat::Jpeg)));
    }
    return removed;
  }
  // The image's folder is the run's own.
  bool OwnsTileRoot() const override { return true; }

  // A IIIF tile that repeats the level above goes when the levels are built; its request stays.
  std::string PreviewTile() const override {
    return IiifRequestName(TileRoot(), IiifWholeImageRequest(image_, levels_, levels_));
  }
  std::vector<std::string> DescriptorPaths() const override {
    const std::string info = TileRoot() + "info.json";
    return {info, DescriptorScriptPath(info), TileRoot() + "manifest.json"};
  }
  void WriteViewerFiles(const PageDetails& details, int64_t) override {
    const std::string id = ServiceId();
    WriteIiifInfo(image_, id, levels_, TileRoot(), Output());
    // The Presentation API takes absolute ids only, which a relative service id has not: the page beside
    // the service needs no manifest, and one from an earlier run would describe another publication.
    const std::string manifest = TileRoot() + "manifest.json";
    if (IsIiifManifestId(id)) {
      Output().Write(manifest, TextFileContent(
                                   IiifManifestLines(image_, levels_, id, details.Name, details.Credit, in_.Manifest)));
      manifestId_ = IiifManifestId(id);
    } else {
      Output().Remove(manifest);
    }
    ExtractPack(details);
  }
  std::string ManifestId() const override { return manifestId_; }

 protected:
  void FillPage(const std::string& name, std::string& content, const PageDetails& details) const override {
    if (name != "IIIF.html") return OutputLayout::FillPage(name, content, details);
    content = FillIiifPage(content, TileFolderNames().front(), details);
  }

 private:
  // The service's id: as given, the published output folder's URL and the image folder, or the image
  // folder alone, which a page beside it resolves.
  std::string ServiceId() const {
    const std::string& folder = TileFolderNames().front();
    std::string id = !in_.IiifId.empty()    ? in_.IiifId
                     : in_.IiifBase.empty() ? DefaultIiifId(folder)
                                            : in_.IiifBase + "/" + DefaultIiifId(folder);
    while (id.size() > 1 && id.back() == '/') id.pop_back();
    return id;
  }

  // The whole image as one picture where no tile holds it: the level's tiles joined.
  void WriteWholeImage(uint32_t writtenRows) {
    const uint32_t level = IiifWholeImageLevel(image_, levels_);
    if (level == levels_) return;
    const std::string& root = TileRoot();
    const std::string output = IiifRequestName(root, IiifWholeImageRequest(image_, levels_, level));
    EnsureIiifFolders(root, output, &known_);
    const uint32_t rows = IiifScaledLength(writtenRows, level);  // of the tiles this run wrote
    SaveWholeLevel(
        [&](uint32_t column, uint32_t row) { return IiifTileName(root, image_, level, column, row, &known_); },
        IiifColumns(image_, level), std::min(rows, IiifRows(image_, level)), IiifScaledLength(in_.Width, level),
        IiifScaledLength(in_.Height, level), in_.RequestedTile, output, in_.Tiles, JpegTiles());
  }

  // The JPEG tiles every level-0 service holds, where the run's tiles are in another format.
  std::optional<TileOptions> JpegTiles() const {
    if (in_.Tiles.Format == TileFormat::Jpeg) return std::nullopt;
    TileOptions jpeg = in_.Tiles;
    jpeg.Format = TileFormat::Jpeg;
    return jpeg;
  }

  // Each tile this run wrote again as a JPEG, from its pixels as the tile holds them, on as many threads
  // as the run's tiles.
  void WriteJpegTiles(uint32_t writtenRows) const {
    const std::string from = Extension(), to(TileExtension(TileFormat::Jpeg));
    std::vector<std::string> tiles;
    for (uint32_t level = 0; level <= levels_; ++level) {
      const uint32_t rows = std::min(IiifScaledLength(writtenRows, level), IiifRows(image_, level));
      for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < IiifColumns(image_, level); ++column)
          tiles.push_back(TilePath(level, column, row));
      }
    }
    const TileOptions jpeg = *JpegTiles();
    std::atomic<std::size_t> next{0};
    std::mutex failed;
    std::exception_ptr failure;
    const auto work = [&] {
      try {
        TileDecoder decoder;
        TileEncoder encoder;
        for (std::size_t at = next++; at < tiles.size(); at = next++) {
          const std::optional<std::string> bytes = Output().Read(tiles[at] + from);
          // A repeat is gone: the level above answers its request.
          if (!bytes) continue;
          const ImageSize size = decoder.Open({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()},
                                              tiles[at] + from, in_.Tiles.Format);
          if (size.Width == 0) throw std::runtime_error("Cannot read the tile " + tiles[at] + from);
          RgbImage tile = MakeCanvas(size.Width, size.Height);
          decoder.DecodeInto(tile, 0, 0);
          encoder.Save(tile, tiles[at] + to, jpeg);
        }
      } catch (...) {
        const std::lock_guard lock(failed);
        if (!failure) failure = std::current_exception();
        next = tiles.size();
      }
    };
    const unsigned threads = in_.Threads != 0 ? in_.Threads : std::max(1u, std::thread::hardware_concurrency());
    {
      std::vector<std::jthread> workers;
      for (std::size_t worker = 1; worker < std::min<std::size_t>(threads, tiles.size()); ++worker)
        workers.emplace_back(work);
      work();
    }
    if (failure) std::rethrow_exception(failure);
  }

  // Removes the tiles that repeat a request of the level above; returns how many there were. Only a
  // level's last tile can: its region is cut by the image's edges, its size a pixel or two wide.
  int64_t RemoveRepeats(uint32_t writtenRows) const {
    int64_t removed = 0;
    std::vector<uint32_t> answering;  // the levels whose tile answers the requests of the levels below
    bool aboveRepeats = false;        // the level above repeats the one above it, whose tile answers both
    for (uint32_t level = 1; level <= levels_; ++level) {
      const bool repeats = IiifRepeatsLevelAbove(image_, level, IiifColumns(image_, level) - 1,
                                                 IiifScaledLength(writtenRows, level) - 1);
      if (repeats) {
        Output().Remove(LastTile(level, writtenRows) + Extension());
        ++removed;
        if (!aboveRepeats) answering.push_back(level - 1);
      }
      aboveRepeats = repeats;
    }
    // 3.0 names the height in the request: a repeat asks for the same picture.
    if (image_.Version == IiifVersion::V2)
      for (const uint32_t level : answering) AnswerAsAsked(level, writtenRows);
    return removed;
  }

  // Path without extension of a level's last tile of those this run wrote.
  std::string LastTile(uint32_t level, uint32_t writtenRows) const {
    return TilePath(level, IiifColumns(image_, level) - 1, IiifScaledLength(writtenRows, level) - 1);
  }

  // The last tile of a level whose request the levels below repeat, resampled to the height the request
  // asks for: in 2.1 that of the region's aspect ratio, which each of those levels' clients takes, where
  // the tile's own height is only its level's.
  void AnswerAsAsked(uint32_t level, uint32_t writtenRows) const {
    const uint32_t asked =
        IiifAskedHeight(image_, level, IiifColumns(image_, level) - 1, IiifScaledLength(writtenRows, level) - 1);
    const std::string path = LastTile(level, writtenRows) + Extension();
    TileDecoder decoder;
    const ImageSize size = decoder.Open(Output(), path, in_.Tiles.Format);
    if (size.Width == 0) throw std::runtime_error("Cannot read the tile " + path);
    if (size.Height == asked) return;
    RgbImage tile = MakeCanvas(size.Width, size.Height);
    decoder.DecodeInto(tile, 0, 0);
    TileEncoder().Save(Resize(tile, size.Width, asked, ResizeFilter::Bilinear), path, in_.Tiles);
  }

  // The pictures under the other names clients ask for them by: full-resolution rows as wide as the
  // image under the explicit width beside "full", and the smallest level under each form of the size
  // info.json lists and by its explicit region. Each name, without extension, with the picture it copies.
  std::map<std::string, std::string> Aliases(uint32_t writtenRows) const {
    const std::string& root = TileRoot();
    std::map<std::string, std::string> aliases;  // name -> the picture it copies, both without extension
    if (in_.Grid.Columns == 1) {                 // only a tile as wide as the image has one
      for (uint32_t row = 0; row < writtenRows; ++row) {
        const std::vector<std::string> names = TileNames(0, 0, row);
        for (std::size_t alias = 1; alias < names.size(); ++alias) aliases[names[alias]] = names[0];
      }
    }
    for (const IiifAlias& alias : IiifWholeImageAliases(image_, levels_))
      aliases[IiifRequestName(root, alias.Name)] = IiifRequestName(root, alias.Target);
    return aliases;
  }

  // A copy of each alias's picture in the files with that extension, written whole or not at all.
  void CopyAliases(const std::map<std::string, std::string>& aliases, const std::string& extension) {
    const std::string& root = TileRoot();
    for (const auto& [alias, picture] : aliases) {
      EnsureIiifFolders(root, alias, &known_);
      const std::optional<std::string> bytes = Output().Read(picture + extension);
      if (!bytes) throw std::runtime_error("Cannot read " + ShownPath(picture + extension) + ": it has gone");
      Output().Write(alias + extension, *bytes);
    }
  }

  const IiifImage image_;
  std::string manifestId_;
};

}  // namespace

LevelNaming IiifLevelNaming(const std::string& root, const IiifImage& image, OutputTarget* target) {
  // Names exist only inside a level's grid: a region beyond the image has no size.
  return {true, true,
          [root, image, known = std::make_shared<KnownFolders>(target)](uint32_t level, uint32_t column, uint32_t row) {
            if (column >= IiifColumns(image, level) || row >= IiifRows(image, level)) return std::string();
            return IiifTileName(root, image, level, column, row, known.get());
          }};
}

std::unique_ptr<OutputLayout> MakeIiifLayout(const LayoutInput& input) { return std::make_unique<IiifLayout>(input); }

}  // namespace pyratile
