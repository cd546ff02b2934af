/*
 * Turns one equirectangular picture into the tiled faces of a cube and the viewer files that go
 * with them. A run object made for a single call first refuses sources and tile sizes that cannot
 * work, then has a layout plan paths and sizes. Only after the source is open and the output
 * folder is locked and checked are folders and the scratch file made. Rows then stream in order
 * from the source, through the colour stage where needed, into the cube builder. The tiles come
 * before the viewer files, and the output is published last.
 */
#include "tiling/CubeRun.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "source/VelmarUtils.h"
#include "source/XmpPacket.h"
#include "sphere/Projection.h"
#include "tiling/ConvertedRows.h"
#include "tiling/CubeBuilder.h"
#include "tiling/OutputFolder.h"
#include "tiling/OutputPathCheck.h"
#include "tiling/RunEndings.h"
#include "tiling/TilingError.h"
#include "viewers/ScriptText.h"
#include "viewers/ViewerPack.h"

namespace pyratile {

namespace {

constexpr uint16_t kSmallestCubeTile = 256;

// Where on the sphere the source lies. Throws TilingError for a flat one, or for data that
// contradicts itself or the picture.
SphereCoverage SphereOf(const LayoutKind& kind, const TVelmar& source, const RunSettings& settings) {
  const TFileInfo& info = source.Info;
  std::optional<SphereCoverage> sphere;
  try {
    // Header data and the run's projection setting are settled together. Contradictions arrive as
    // ProjectionError and are rethrown as TilingError with the same text; an empty result is the
    // separate case of a picture nothing calls a sphere.
    sphere = ResolveProjection(info.Width, info.Height,
                               ParsePhotoSphereXmp(ReadXmpPacket(settings.SourcePath, info.Kind)), settings.Projection);
  } catch (const ProjectionError& error) {
    throw TilingError(error.what());
  }
  if (!sphere)
    throw TilingError(std::string(kind.ViewerTitle) +
                      " shows spherical panoramas, but nothing says this picture is one: its file carries no "
                      "photo-sphere data (GPano:ProjectionType equirectangular). Choose the equirectangular "
                      "projection for it, or a viewer of flat pictures.");
  if (info.Orientation != 1)
    throw TilingError("The sphere is stored turned or mirrored (EXIF orientation " + FormatThousands(info.Orientation) +
                      "), and a sphere is read from its first stored row to its last: save it upright first.");
  return *sphere;
}

// The source's rows as 8-bit RGB, through the colour stage where they need it.
class SphereRows {
 public:
  // The source must be open by now, since ConvertedRows reads its first batch while it is
  // constructed. converted_ stays null for plain 8-bit RGB and for a stage that passes pixels
  // through, and Read picks its path by that. A stage's notice is shown in both cases.
  SphereRows(TVelmar& source, const RunSettings& settings, MessageSink& messages) : source_(source) {
    const RowLayout& layout = source.Layout();
    if (layout.IsPlainRgb8()) return;
    try {
      auto stage = std::make_unique<ColourStage>(layout, settings.KeepColours, settings.Backdrop);
      if (!stage->Notice().empty()) messages.ShowMessage(FileNameOf(source.Info.FileName) + ": " + stage->Notice());
      if (!stage->PassThrough())
        converted_ = std::make_unique<ConvertedRows>(source, std::move(stage), settings.Threads);
    } catch (const ColourProfileError& error) {
      throw TilingError(error.what());
    }
  }

  // Rows must be asked for in order from 0: the converted path ignores the row number and gives
  // whatever comes next. out needs room for Width * 3 bytes.
  bool Read(uint32_t row, uint8_t* out) {
    if (!converted_) {
      // 8-bit sRGB already, with any extra sample dropped.
      raw_.resize(static_cast<std::size_t>(source_.Info.RowSize));
      // A row that comes in short counts as not read at all, so no half-filled row reaches the
      // faces.
      if (source_.ReadNextRow(static_cast<int32_t>(row), raw_.data()) != source_.Info.RowSize) return false;
      // With 4 bytes a pixel, pixel 2 is copied from bytes 8 to 10 into out bytes 6 to 8, and byte
      // 11 is dropped.
      const std::size_t step = source_.Layout().PixelBytes();
      for (uint32_t x = 0; x < source_.Info.Width; ++x) std::memcpy(out + x * 3, raw_.data() + x * step, 3);
      return true;
    }
    // The pointer leads into a batch buffer that later calls refill, so the row is copied out at
    // once.
    const uint8_t* next = converted_->Next();
    if (!next) return false;
    std::memcpy(out, next, std::size_t{source_.Info.Width} * 3);
    return true;
  }

 private:
  TVelmar& source_;
  std::unique_ptr<ConvertedRows> converted_;
  std::vector<uint8_t> raw_;
};

class CubeRun {
 public:
  CubeRun(const LayoutKind& kind, TVelmar& source, const RunSettings& settings, RunHost& host, RunResult& result,
          OutputTarget& target)
      : kind_(kind), source_(source), settings_(settings), host_(host), result_(result), target_(target) {}

  // Ends in an outcome for a stop or a source that does not open, and in a TilingError for input
  // the cube cannot be made from.
  RunOutcome Run(uint16_t tile) {
    if (host_.StopRequested()) {
      host_.SetStatus("Tiling aborted");
      return RunOutcome::Aborted;
    }
    const SphereCoverage sphere = SphereOf(kind_, source_, settings_);
    if (tile < kSmallestCubeTile)
      throw TilingError(std::string(kind_.ViewerTitle) + " takes tiles of 256 to 1024 pixels, not " +
                        FormatThousands(tile) + ".");
    layout_ = kind_.MakeCube({.Sphere = sphere,
                              .TileSize = tile,
                              .OutputDir = OutputFolderOf(settings_),
                              .SourceFileName = settings_.SourceFileName,
                              .Pack = kind_.Pack,
                              .Tiles = {.Format = settings_.Format,
                                        .Quality = settings_.Quality,
                                        .JpegChroma = settings_.JpegChroma,
                                        .Target = &target_},
                              .Filter = settings_.Filter,
                              .Backdrop = settings_.Backdrop});
    // Taken from the layout and not from the settings, so the result reports the values the tiles
    // are made with.
    result_.TileWidth = result_.TileHeight = layout_->TileSize();
    result_.OutputDir = layout_->OutputDir();
    result_.TilePrefix = layout_->TileRoot();
    if (!source_.OpenInFile(settings_.SourcePath, host_, settings_.Threads)) return RunOutcome::OpenFailed;
    // Declared once the open has succeeded and before the lock, builder and rows, so it is
    // destroyed after them: the source closes when nothing reads it any more, on exceptions too.
    struct Closer {
      TVelmar& Source;
      ~Closer() { Source.CloseInFile(); }
    } closer{source_};

    // Held until Run returns, so it also covers the viewer files and the publishing.
    const OutputFolderLock lock(result_.OutputDir);
    RefuseUnsafeOutput();
    RequireFolder(target_, layout_->TileRoot());
    // Levels counts the steps below full resolution: with 3 of them, bars 1 to 3 appear if
    // kLevelBarCount allows. Bar 0 follows the picture rows.
    for (int bar = 1; bar <= std::min<int>(layout_->Levels(), kLevelBarCount - 1); ++bar) host_.ShowBar(bar);
    host_.ShowBar(0);
    host_.SetStatus("Projecting the sphere onto the cube");

    // The builder makes its scratch file on construction, so the tile root is required first.
    // NameTile gets the face before the step, while the layout takes the step first.
    CubeBuilder builder({.Sphere = sphere,
                         .Filter = settings_.Filter,
                         .Backdrop = settings_.Backdrop,
                         .FaceSide = layout_->FaceSide(),
                         .TileSize = layout_->TileSize(),
                         .Levels = layout_->Levels(),
                         .Tiles = layout_->Tiles(),
                         .Threads = settings_.Threads,
                         .ScratchFolder = target_.ScratchFolder(layout_->TileRoot()),
                         .NameTile = [this](CubeFace face, uint32_t step, uint32_t column,
                                            uint32_t row) { return layout_->MakeTilePath(step, face, column, row); }},
                        host_);
    SphereRows rows(source_, settings_, host_);
    // A failed read does not end the build: the remaining rows become backdrop and the tiles are
    // still made. False from Build means a stop.
    const bool built = builder.Build([&rows](uint32_t row, uint8_t* out) { return rows.Read(row, out); });
    if (builder.RowsRead() < sphere.Height) {
      result_.ReadFailed = true;
      result_.FailedRow = builder.RowsRead();
      result_.ReadFailure = "the source ends or cannot be read there";
      host_.SourceReadFailed();
    }
    if (!built) {
      host_.SetStatus("Tiling aborted");
      return RunOutcome::Aborted;
    }
    result_.TileCount = builder.Tiles();
    return FinishViewer();
  }

 private:
  // Before anything is written: no file of the cube, no preview and no viewer file is the source or
  // lies outside the output folder through a link.
  void RefuseUnsafeOutput() const {
    OutputPathCheck check(settings_.SourcePath, result_.OutputDir);
    // An archive is the one file written.
    if (const std::string archive = target_.SingleFile(); !archive.empty()) return check.Check(archive);
    for (const std::string& path : ViewerFilePaths()) check.Check(path);
    const std::string extension = layout_->Extension();
    for (uint32_t step = 0; step <= layout_->Levels(); ++step) {
      // Rounds up so that a partial last tile counts: a side of 1000 with tiles of 512 gives 1511
      // / 512 = 2 tiles each way.
      const uint32_t tiles = (layout_->LevelSides()[step] + layout_->TileSize() - 1) / layout_->TileSize();
      for (CubeFace face : kCubeFaces)
        for (uint32_t row = 0; row < tiles; ++row)
          for (uint32_t column = 0; column < tiles; ++column)
            check.Check(layout_->TilePath(step, face, column, row) + extension);
    }
    for (const std::string& name : layout_->PreviewNames()) check.Check(name + extension);
  }

  std::vector<std::string> ViewerFilePaths() const {
    std::vector<std::string> paths;
    // Pack members are relative to the output folder and get it as a prefix; descriptor paths are
    // used as they come.
    for (const std::string& member : ViewerPackMembers(kind_.Pack)) paths.push_back(result_.OutputDir + member);
    for (std::string& path : layout_->DescriptorPaths()) paths.push_back(std::move(path));
    return paths;
  }

  std::string PreviewUrl() const {
    // The preview's path must begin with OutputDir, whose length is cut off: "out/" and "out/a/p"
    // leave "a/p", then the extension follows.
    std::string path = layout_->PreviewPicture().substr(result_.OutputDir.size()) + layout_->Extension();
    std::replace(path.begin(), path.end(), kPathSeparator, '/');
    return UrlPath(path);
  }

  RunOutcome FinishViewer() {
    host_.SetStatus(std::string("Copying ") + kind_.ViewerTitle + " files");
    result_.PictureName =
        settings_.PictureName.empty() ? DefaultPictureName(settings_.SourceFileName) : settings_.PictureName;
    // A failure here is kept as text and not thrown on, because the tiles are already made: the
    // output is still published and the text goes into the final outcome.
    std::string failure;
    try {
      layout_->CompletePreviews();
      layout_->WriteViewerFiles({.Name = result_.PictureName,
                                 .Credit = settings_.Credit,
                                 .Preview = PreviewUrl(),
                                 .Width = source_.Info.Width,
                                 .Height = source_.Info.Height});
    } catch (const std::exception& error) {
      failure = error.what();
    }
    // One more than Levels, for the full resolution itself.
    result_.LevelCount = static_cast<uint16_t>(layout_->Levels() + 1);
    result_.ByteCount = target_.HeldBytes().value_or(0);  // as Tile counted what was put
    PublishOutput(target_, host_);
    return CompleteWithViewerFiles(failure, result_, host_);
  }

  const LayoutKind& kind_;
  TVelmar& source_;
  const RunSettings& settings_;
  RunHost& host_;
  RunResult& result_;
  OutputTarget& target_;
  // Null until Run has made it; the path checks and FinishViewer rely on it, as does the builder's
  // NameTile.
  std::unique_ptr<CubeLayout> layout_;
};

}  // namespace

RunOutcome TileCube(const LayoutKind& kind, TVelmar& source, const RunSettings& settings, RunHost& host,
                    RunResult& result, uint16_t tile, OutputTarget& target) {
  return CubeRun(kind, source, settings, host, result, target).Run(tile);
}

}  // namespace pyratile
