#include "tiling/StripExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/PositionedIo.h"
#include "source/VelmarUtils.h"
#include "tiling/TileConversion.h"
#include "tiling/TilingError.h"
#include "viewers/Layout.h"

namespace pyratile {

namespace {

// A file for the rows of bands too wide for their buffer, with no name: nothing of it is left behind
// however the run ends. Where the system cannot make a file without a name, it is named and removed at once.
UniqueFd CreateBandFile(const std::string& folder) {
  UniqueFd file(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (file.IsOpen()) return file;
  std::string path = folder + ".pyratile-band-XXXXXX";
  file = UniqueFd(::mkostemp(path.data(), O_CLOEXEC));
  if (!file.IsOpen())
    throw TilingError("Cannot create a temporary file in " + ShownPath(folder) + ": " + std::strerror(errno));
  ::unlink(path.c_str());
  return file;
}

[[noreturn]] void ThrowBandFileError(const std::string& folder, int error) {
  throw TilingError("Cannot write to the temporary file in " + ShownPath(folder) + ": " + std::strerror(error));
}

// Rows that are not 8-bit sRGB already go through the colour stage on workers of their own.
std::unique_ptr<ConvertedRows> ConvertedRowsFor(TVelmar& source, bool keepColours, Background background,
                                                unsigned threads, MessageSink& messages) {
  const RowLayout& layout = source.Layout();
  if (layout.IsPlainRgb8()) return nullptr;
  try {
    auto stage = std::make_unique<ColourStage>(layout, keepColours, background);
    if (!stage->Notice().empty()) messages.ShowMessage(FileNameOf(source.Info.FileName) + ": " + stage->Notice());
    if (stage->PassThrough()) return nullptr;
    return std::make_unique<ConvertedRows>(source, std::move(stage), threads);
  } catch (const ColourProfileError& error) {
    throw TilingError(error.what());
  }
}

}  // namespace

StripExport::StripExport(TVelmar& source, const TileGrid& grid, StripNamer nameStrip, const TileOptions& tiles,
                         unsigned threads, bool keepColours, Background background, bool staleStrips, RunHost& host,
                         const PixelPyramid* pyramid, LevelScaling* scaling)
    : source_(source),
      grid_(grid),
      nameStrip_(std::move(nameStrip)),
      tiles_(tiles),
      staleStrips_(staleStrips),
      host_(host),
      workspaces_(WorkerCount(threads)),
      scaling_(scaling && scaling->Scales() ? scaling : nullptr),
      scaleWorkspaces_(scaling_ ? WorkerCount(threads) : 0),
      pool_(threads),
      reports_(pool_, host),
      width_(source.Info.Width),
      height_(source.Info.Height),
      orientation_(OrientationOf(source.Info.Orientation)),
      upright_(orientation_.Upright()),
      order_(orientation_, height_, orientation_.Transposed ? grid.TileWidth : grid.TileHeight),
      stripsPerBand_(orientation_.Transposed ? grid.Rows : grid.Columns),
      converted_(ConvertedRowsFor(source, keepColours, background, threads, host)),
      bytesPerPixel_(converted_ ? 3 : source.Layout().PixelBytes()),
      rowBytes_(std::size_t{width_} * 3),
      // A turned band is cut across its rows, so it is held whole whatever its size; the levels made
      // from the pixels hold their own bands.
      bufferRows_(pyramid    ? 0
                  : upright_ ? static_cast<uint32_t>(std::clamp<std::size_t>(
                                   kStripBufferBudget / std::max<std::size_t>(rowBytes_, 1), 1, grid.TileHeight))
                             : std::min(height_, orientation_.Transposed ? uint32_t{grid.TileWidth} : grid.TileHeight)),
      names_(pyramid ? 0 : stripsPerBand_) {
  if (pyramid)
    levels_ = std::make_unique<PixelLevels>(*pyramid, width_, height_, orientation_, grid, tiles, staleStrips, reports_,
                                            workspaces_, host);
}

StripExport::~StripExport() = default;

void StripExport::OpenBand(uint32_t band) {
  current_ = order_.Band(band - 1);
  if (!levels_) {
    for (uint32_t i = 1; i <= stripsPerBand_; ++i) names_[i - 1] = nameStrip_(TileColumn(i) - 1, TileRow(i) - 1);
    if (bands_[filling_].size() == 0) bands_[filling_] = LargeBuffer(rowBytes_ * bufferRows_);
  }
  heldRows_ = readRows_ = 0;
  bandOpen_ = true;
  bandFlushed_ = false;
}

bool StripExport::ReadRow() {
  // The levels made from the pixels take the rows straight into the full resolution's band.
  const PixelLevels::RowRoom room =
      levels_ ? levels_->NextRows()
              : PixelLevels::RowRoom{bands_[filling_].data() + heldRows_ * rowBytes_, bufferRows_ - heldRows_};
  uint8_t* slot = room.First;
  if (converted_) {
    const uint8_t* row = converted_->Next();
    if (row != nullptr) std::memcpy(slot, row, rowBytes_);
    return row != nullptr;
  }
  // Rows of three bytes a pixel go straight into the buffer, as many at once as the reader gives, up to
  // the band's or the buffer's end; they are taken one by one all the same. Others lose their extra
  // samples on the way.
  if (bytesPerPixel_ == 3) {
    if (heldRows_ == readRows_) {
      const auto wanted = std::min(room.Rows, current_.End - sourceRow_);
      errno = 0;
      readRows_ = heldRows_ + source_.ReadRows(sourceRow_, wanted, slot);
      readError_ = errno;
    }
    errno = readError_;
    return heldRows_ < readRows_;
  }
  if (source_.ReadNextRow(static_cast<int32_t>(sourceRow_)) < source_.Info.RowSize) return false;
  const uint8_t* pixel = source_.RowBuffer();
  for (uint8_t* out = slot; out < slot + rowBytes_; out += 3, pixel += bytesPerPixel_) std::memcpy(out, pixel, 3);
  return true;
}

TileSource StripExport::HeldTile(uint32_t strip) const {
  const uint32_t column = TileColumn(strip), row = TileRow(strip);
  const uint8_t* rows = bands_[filling_].data();
  if (upright_)
    return {rows + std::size_t{column - 1} * grid_.TileWidth * 3, 3, static_cast<std::ptrdiff_t>(rowBytes_),
            grid_.ColumnWidth(column), heldRows_};
  return LocateTile(orientation_, width_, height_, current_, rows, rowBytes_, (column - 1) * grid_.TileWidth,
                    (row - 1) * grid_.TileHeight, grid_.ColumnWidth(column), grid_.RowHeight(row));
}

void StripExport::FlushBand() {
  UniqueFd& file = bandFiles_[file_];
  const std::string folder = TargetOf(tiles_.Target).ScratchFolder(names_[0]);
  if (!bandFlushed_) {
    // The file may hold an earlier band, longer than this one: rows this band never gets must read white.
    if (!file.IsOpen()) file = CreateBandFile(folder);
    if (::ftruncate(file.Get(), 0) != 0) ThrowBandFileError(folder, errno);
    fileRows_ = 0;
  }
  const uint8_t* data = bands_[filling_].data();
  const std::size_t bytes = std::size_t{heldRows_} * rowBytes_;
  if (!WriteAt(file.Get(), data, bytes, uint64_t{fileRows_} * rowBytes_)) ThrowBandFileError(folder, errno);
  fileRows_ += heldRows_;
  heldRows_ = readRows_ = 0;
  bandFlushed_ = true;
}

// An upright band completes at its last row; the last band, when lower than the tiles, only at closing.
bool StripExport::BandComplete() const {
  return upright_ ? sourceRow_ == uint64_t{band_} * grid_.TileHeight : sourceRow_ == current_.End;
}

void StripExport::Export() {
  OpenBand(1);
  const std::string rowsText = FormatThousands(order_.Count());
  while (sourceRow_ < height_) {
    ReportConversions(Wait::None);
    host_.SetStatus("Exporting row " + FormatThousands(band_) + "/" + rowsText +
                    " (Image lines to process: " + FormatThousands(height_ - sourceRow_) + ")");
    host_.ProcessEvents();
    if (host_.StopRequested()) break;
    if (!levels_ && heldRows_ == bufferRows_) FlushBand();
    // A short row is the end of a truncated file: it is not taken, and the rows from it on stay white.
    errno = 0;
    if (!ReadRow()) {
      const int error = converted_ ? converted_->ReadError() : errno;
      readFailure_ = error != 0 ? std::strerror(error) : "the file ends or is damaged here";
      host_.SourceReadFailed();
      readFailed_ = true;
      break;
    }
    if (levels_) levels_->TakeRow();
    ++heldRows_;
    ++sourceRow_;
    if (BandComplete()) CompleteBand();
  }
  // Stopped between rows: the band already handed out is converted all the same, as it would have
  // been before this band was read. Its tiles are not reported (the bar goes back to 0), but the
  // window keeps its turns meanwhile.
  if (host_.StopRequested() && levels_) levels_->Abandon();
  if (host_.StopRequested()) {
    reports_.Drain();
    stripsPending_ = 0;
  }
  ReportConversions(Wait::ForStrips);
}

// The previous band's tiles are all reported before this band's are handed out, so that no more than
// one band waits for the workers, and its buffer is free for the next band.
void StripExport::CompleteBand() {
  ++band_;
  if (levels_) {
    if (sourceRow_ < height_) OpenBand(band_);
    return;
  }
  ReportConversions(Wait::ForStrips);
  FinishHeldBand(false);
  // The next band goes into the other buffer, or the other file, while this band's tiles are made.
  if (bandFlushed_) {
    file_ ^= 1;
  } else {
    filling_ ^= 1;
  }
  host_.SetStatus("Creating row tiles");
  if (sourceRow_ < height_) OpenBand(band_);
}

void StripExport::FinishHeldBand(bool lastBand) {
  // A band that went to the file goes there whole.
  if (bandFlushed_ && heldRows_ > 0) FlushBand();
  for (uint32_t i = 1; i <= stripsPerBand_ && !reports_.Stopped(); ++i) {
    StartConversion(i, lastBand);
    ReportConversions(Wait::None);
  }
  bandOpen_ = false;
}

void StripExport::CloseLevels() {
  if (host_.StopRequested()) {
    levels_->Abandon();
    return;
  }
  // As with strips, an upright source cut short keeps the tiles of the band it was cut in; a turned one
  // is published whole.
  if (upright_) levels_->LimitFullResolution(std::min(band_, grid_.Rows));
  for (; sourceRow_ < height_ && !reports_.Stopped(); ++sourceRow_) {
    std::memset(levels_->NextRows().First, 255, rowBytes_);
    levels_->TakeRow();
  }
  reports_.ReportAll();
}

void StripExport::Close() {
  if (levels_) {
    CloseLevels();
    return;
  }
  closing_ = true;
  if (scaling_ && !host_.StopRequested()) {
    scaling_->LimitRows(WrittenRows(), readyBlocks_);
    StartBlocks();
  }
  // The tiles of a stopped band are not made.
  if (host_.StopRequested()) bandOpen_ = false;
  // A band cut short by a read failure: the rows never read are white, in the buffer or, where the
  // band would not fit it, as the rows its file lacks. A turned source is published whole: every band
  // after it is white too.
  while (bandOpen_) {
    const uint32_t rows = current_.End - current_.First;
    if (!bandFlushed_ && rows > bufferRows_) FlushBand();
    if (!bandFlushed_) {
      std::fill(bands_[filling_].data() + heldRows_ * rowBytes_, bands_[filling_].data() + rows * rowBytes_,
                uint8_t{255});
    }
    FinishHeldBand(true);
    if (upright_ || band_ == order_.Count()) break;
    ReportConversions(Wait::ForStrips);
    OpenBand(++band_);
  }
  ReportConversions(Wait::ForAll);
  for (UniqueFd& file : bandFiles_) file = UniqueFd();
  for (LargeBuffer& band : bands_) band = {};
}

void StripExport::StartConversion(uint32_t strip, bool lastBand) {
  const uint32_t column = TileColumn(strip), row = TileRow(strip);
  auto handed = std::make_shared<HandedStrip>();
  handed->StripName = names_[strip - 1];
  const auto width = static_cast<uint16_t>(grid_.ColumnWidth(column));
  const auto height = static_cast<uint16_t>(grid_.RowHeight(row));
  if (bandFlushed_) {
    handed->InFile = {bandFiles_[file_].Get(), uint64_t{column - 1} * grid_.TileWidth * 3, rowBytes_, width, height};
  } else {
    handed->Tile = HeldTile(strip);
    handed->Tile.Height = height;
  }
  ++stripsPending_;
  reports_.Submit(
      [handed, keep = scaling_ != nullptr, this](unsigned worker) {
        ConversionWorkspace& workspace = workspaces_[worker];
        if (handed->Tile.First == nullptr) {
          ConvertTile(handed->StripName, handed->InFile, tiles_, workspace, staleStrips_);
        } else {
          ConvertTile(handed->StripName, handed->Tile, tiles_, workspace, staleStrips_);
        }
        if (!keep) return;
        const std::span<const uint8_t> saved = workspace.Encoder.Saved();
        handed->Encoded = std::make_shared<const std::vector<uint8_t>>(saved.begin(), saved.end());
      },
      {.Shown = [handed, column, row, lastBand, this] { ShowStrip(column, row, lastBand, std::move(handed->Encoded)); },
       .Turn = !lastBand});
}

void StripExport::ShowStrip(uint32_t column, uint32_t row, bool lastBand, EncodedTile encoded) {
  host_.SetStatus(lastBand ? "Converting X=" + FormatThousands(column) + " Y=" + FormatThousands(row) + " to " +
                                 std::string(TileFormatLabel(tiles_.Format))
                           : ConversionStatus(column, row, grid_, tiles_.Format));
  --stripsPending_;
  host_.SetBarPosition(0, ++tilesReported_);
  if (!scaling_) return;
  scaling_->Take(column - 1, row - 1, std::move(encoded), readyBlocks_);
  StartBlocks();
}

void StripExport::StartBlocks() {
  for (ScaleBlock& block : readyBlocks_) {
    auto handed = std::make_shared<HandedBlock>(HandedBlock{std::move(block), nullptr});
    reports_.Submit(
        [handed, this](unsigned worker) {
          handed->Made = ScaleTile(handed->Block, scaling_->Settings(), scaleWorkspaces_[worker]);
        },
        // A smaller level's tile shows its text only once the full resolution's tiles are all handed out,
        // so that the export's texts are not broken up.
        {.Shown = [handed, this] {
          scaling_->Made(handed->Block, std::move(handed->Made), closing_, readyBlocks_);
          StartBlocks();
        }});
  }
  readyBlocks_.clear();
}

void StripExport::ReportConversions(Wait wait) {
  // The levels from the pixels hold their own bands: their tiles are all waited for.
  if (wait == Wait::ForAll || (levels_ && wait == Wait::ForStrips)) return reports_.ReportAll();
  reports_.ReportWhile([this, wait] { return wait == Wait::ForStrips && stripsPending_ > 0; });
}

}  // namespace pyratile
