#include "tiling/StripExport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "source/VelmarUtils.h"
#include "tiling/TilingError.h"

namespace pyratile {

namespace {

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
      host_(host),
      workspaces_(pyramid ? WorkerCount(threads) : 0),
      pool_(threads),
      reports_(pool_, host),
      width_(source.Info.Width),
      height_(source.Info.Height),
      upright_(OrientationOf(source.Info.Orientation).Upright()),
      order_(OrientationOf(source.Info.Orientation), height_,
             OrientationOf(source.Info.Orientation).Transposed ? grid.TileWidth : grid.TileHeight),
      converted_(ConvertedRowsFor(source, keepColours, background, threads, host)),
      bytesPerPixel_(converted_ ? 3 : source.Layout().PixelBytes()),
      rowBytes_(std::size_t{width_} * 3) {
  const Orientation turn = OrientationOf(source.Info.Orientation);
  if (pyramid) {
    policy_ = std::make_unique<PixelLevels>(*pyramid, width_, height_, turn, grid, tiles, staleStrips, reports_,
                                            workspaces_, host);
  } else {
    policy_ = std::make_unique<TileLevels>(width_, height_, turn, grid, std::move(nameStrip), tiles, staleStrips,
                                           scaling, threads, reports_, host);
  }
}

StripExport::~StripExport() = default;

void StripExport::OpenBand(uint32_t band) {
  current_ = order_.Band(band - 1);
  policy_->OpenBand(current_);
  bandOpen_ = true;
}

bool StripExport::ReadRow() {
  if (converted_) {
    const uint8_t* row = converted_->Next();
    if (row != nullptr) std::memcpy(policy_->NextRows().First, row, rowBytes_);
    return row != nullptr;
  }
  // Rows of three bytes a pixel go straight into the policy's room, as many at once as the reader gives,
  // up to the band's or the room's end; they are taken one by one all the same. Others lose their extra
  // samples on the way.
  if (bytesPerPixel_ == 3) {
    if (ahead_ == 0) {
      const LevelPolicy::RowRoom room = policy_->NextRows();
      const auto wanted = std::min(room.Rows, current_.End - sourceRow_);
      errno = 0;
      ahead_ = source_.ReadRows(sourceRow_, wanted, room.First);
      readError_ = errno;
    }
    errno = readError_;
    if (ahead_ == 0) return false;
    --ahead_;
    return true;
  }
  if (source_.ReadNextRow(static_cast<int32_t>(sourceRow_)) < source_.Info.RowSize) return false;
  const uint8_t* pixel = source_.RowBuffer();
  uint8_t* slot = policy_->NextRows().First;
  for (uint8_t* out = slot; out < slot + rowBytes_; out += 3, pixel += bytesPerPixel_) std::memcpy(out, pixel, 3);
  return true;
}

// An upright band completes at its last row; the last band, when lower than the tiles, only at closing.
bool StripExport::BandComplete() const {
  return upright_ ? sourceRow_ == uint64_t{band_} * grid_.TileHeight : sourceRow_ == current_.End;
}

void StripExport::TakeRow(uint32_t rowsEnd) {
  policy_->TakeRow();
  ++sourceRow_;
  if (BandComplete()) CompleteBand(rowsEnd);
}

void StripExport::CompleteBand(uint32_t rowsEnd) {
  ++band_;
  bandOpen_ = false;
  policy_->CompleteBand();
  if (sourceRow_ < rowsEnd) OpenBand(band_);
}

void StripExport::Export() {
  OpenBand(1);
  const std::string rowsText = FormatThousands(order_.Count());
  while (sourceRow_ < height_) {
    reports_.ReportDone();
    host_.SetStatus("Exporting row " + FormatThousands(band_) + "/" + rowsText +
                    " (Image lines to process: " + FormatThousands(height_ - sourceRow_) + ")");
    host_.ProcessEvents();
    if (host_.StopRequested()) break;
    // A short row is the end of a truncated file: it is not taken, and the rows from it on stay white.
    errno = 0;
    if (!ReadRow()) {
      const int error = converted_ ? converted_->ReadError() : errno;
      readFailure_ = error != 0 ? std::strerror(error) : "the file ends or is damaged here";
      host_.SourceReadFailed();
      readFailed_ = true;
      break;
    }
    TakeRow(height_);
  }
  if (host_.StopRequested()) policy_->Abandon();
  policy_->ReportBands();
}

void StripExport::Close() {
  const bool stopped = host_.StopRequested();
  // As the band's tiles, an upright source cut short keeps the tile row it was cut in; a turned one is
  // published whole.
  writtenRows_ = upright_ ? std::min(band_, grid_.Rows) : grid_.Rows;
  if (!stopped) {
    policy_->LimitRows(writtenRows_);
    const uint32_t rowsEnd = policy_->TakesEveryRow() ? height_ : current_.End;
    while (bandOpen_ && sourceRow_ < rowsEnd && !reports_.Stopped()) {
      std::memset(policy_->NextRows().First, 255, rowBytes_);
      TakeRow(rowsEnd);
    }
    // The last band, lower than the tiles.
    if (bandOpen_ && !reports_.Stopped()) policy_->CompleteBand();
  }
  policy_->Close(stopped);
}

}  // namespace pyratile
