#include "tiling/StripExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "source/VelmarUtils.h"
#include "tiling/TileConversion.h"
#include "tiling/TilingError.h"
#include "viewers/Layout.h"

namespace pyratile {

namespace {

std::string StripPath(const std::string& stripName) { return stripName + kStripExtension; }

[[noreturn]] void ThrowStripError(const char* what, const std::string& stripName, int error) {
  throw TilingError(std::string(what) + " " + ShownPath(StripPath(stripName)) + ": " + std::strerror(error));
}

// Creates the strip file anew, never through a link. Whatever lies at its name already (a strip that a
// stopped run left, or a link) is removed first: the output folder's lock keeps every other run out,
// so it is no run's file in use, and removing a link leaves what it points to alone.
UniqueFd CreateStripFile(const std::string& stripName) {
  const std::string path = StripPath(stripName);
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd file(::open(path.c_str(), kFlags, 0644));
  if (!file.IsOpen() && errno == EEXIST) {
    if (::unlink(path.c_str()) != 0) ThrowStripError("Cannot create the strip file", stripName, errno);
    file = UniqueFd(::open(path.c_str(), kFlags, 0644));
  }
  if (!file.IsOpen()) ThrowStripError("Cannot create the strip file", stripName, errno);
  return file;
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes, const std::string& stripName) {
  const uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowStripError("Cannot write the strip file", stripName, errno);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void CloseFile(UniqueFd& file, const std::string& stripName) {
  if (::close(file.release()) != 0) ThrowStripError("Cannot write the strip file", stripName, errno);
}

// Packs rows into bytes, one after the other as a strip file holds them.
void PackRows(RgbView rows, std::vector<uint8_t>& bytes) {
  const std::size_t rowBytes = std::size_t{rows.Width} * 3;
  bytes.resize(rowBytes * rows.Height);
  for (uint32_t y = 0; y < rows.Height; ++y) std::memcpy(bytes.data() + y * rowBytes, rows.Row(y), rowBytes);
}

// The pixels of a strip whose conversion never started, into its file.
void WriteHeldPixels(const std::string& stripName, RgbView pixels) {
  std::vector<uint8_t> bytes;
  PackRows(pixels, bytes);
  UniqueFd file = CreateStripFile(stripName);
  WriteAll(file.Get(), bytes, stripName);
  CloseFile(file, stripName);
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

StripExport::StripExport(TVelmar& source, const TileGrid& grid, StripNamer nameStrip, int quality, unsigned threads,
                         bool keepColours, Background background, bool staleStrips, RunHost& host)
    : source_(source),
      grid_(grid),
      nameStrip_(std::move(nameStrip)),
      quality_(quality),
      staleStrips_(staleStrips),
      host_(host),
      workspaces_(WorkerCount(threads)),
      pool_(threads),
      height_(source.Info.Height),
      converted_(ConvertedRowsFor(source, keepColours, background, threads, host)),
      bytesPerPixel_(converted_ ? 3 : source.Layout().PixelBytes()),
      rowBytes_(std::size_t{source.Info.Width} * 3),
      bufferRows_(static_cast<uint32_t>(
          std::clamp<std::size_t>(kStripBufferBudget / std::max<std::size_t>(rowBytes_, 1), 1, grid.TileHeight))),
      strips_(grid.Columns) {}

StripExport::~StripExport() = default;

void StripExport::OpenBand(uint32_t band) {
  for (uint32_t c = 1; c <= grid_.Columns; ++c) strips_[c - 1].StripName = nameStrip_(c - 1, band - 1);
  if (bands_[filling_].size() == 0) bands_[filling_] = LargeBuffer(rowBytes_ * bufferRows_);
  heldRows_ = readRows_ = 0;
  bandOpen_ = true;
  bandFlushed_ = false;
}

bool StripExport::ReadRow() {
  uint8_t* slot = bands_[filling_].data() + heldRows_ * rowBytes_;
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
      const uint64_t bandEnd = std::min<uint64_t>(uint64_t{band_} * grid_.TileHeight, height_);
      const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(bufferRows_ - heldRows_, bandEnd - sourceRow_));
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

RgbView StripExport::HeldRows(uint32_t column) const {
  const std::size_t left = std::size_t{column - 1} * grid_.TileWidth * 3;
  return {bands_[filling_].data() + left, grid_.ColumnWidth(column), heldRows_, rowBytes_};
}

void StripExport::WriteHeldRows(uint32_t column) {
  TStreamRec& strip = strips_[column - 1];
  if (!strip.FileStream.IsOpen()) strip.FileStream = CreateStripFile(strip.StripName);
  PackRows(HeldRows(column), gathered_);
  WriteAll(strip.FileStream.Get(), gathered_, strip.StripName);
}

void StripExport::FlushBand() {
  for (uint32_t c = 1; c <= grid_.Columns; ++c) WriteHeldRows(c);
  heldRows_ = readRows_ = 0;
  bandFlushed_ = true;
}

void StripExport::KeepStrip(uint32_t column) {
  WriteHeldRows(column);
  CloseFile(strips_[column - 1].FileStream, strips_[column - 1].StripName);
}

void StripExport::Export() {
  OpenBand(1);
  const std::string rowsText = FormatThousands(grid_.Rows);
  while (sourceRow_ < height_) {
    ReportConversions(false);
    host_.SetStatus("Exporting row " + FormatThousands(band_) + "/" + rowsText +
                    " (Image lines to process: " + FormatThousands(height_ - sourceRow_) + ")");
    host_.ProcessEvents();
    if (host_.StopRequested()) break;
    if (heldRows_ == bufferRows_) FlushBand();
    // A short row is the end of a truncated file: it is not taken, and the rows from it on stay white.
    errno = 0;
    if (!ReadRow()) {
      const int error = converted_ ? converted_->ReadError() : errno;
      readFailure_ = error != 0 ? std::strerror(error) : "the file ends or is damaged here";
      host_.ShowMessage("Read file error");
      readFailed_ = true;
      break;
    }
    ++heldRows_;
    ++sourceRow_;
    if (sourceRow_ == uint64_t{band_} * grid_.TileHeight) CompleteBand();
  }
  // Stopped between rows: the band already handed out is converted all the same, as it would have
  // been before this band was read. Its tiles are not reported (the bar goes back to 0), but the
  // window keeps its turns meanwhile.
  if (host_.StopRequested()) {
    while (!conversions_.empty()) {
      pool_.CollectOldest();
      conversions_.pop_front();
      host_.ProcessEvents();
    }
  }
  ReportConversions(true);
}

// The previous band's tiles are all reported before this band's are handed out, so that no more than
// one band waits for the workers, and its buffer is free for the next band.
void StripExport::CompleteBand() {
  const uint32_t band = band_++;
  ReportConversions(true);
  for (uint32_t c = 1; c <= grid_.Columns; ++c) {
    if (stopSeen_) {
      KeepStrip(c);
      continue;
    }
    StartConversion(c, band, false);
    ReportConversions(false);
  }
  bandOpen_ = false;
  if (!bandFlushed_) filling_ ^= 1;
  host_.SetStatus("Creating row tiles");
  if (sourceRow_ < height_) OpenBand(band_);
}

void StripExport::Close() {
  if (bandOpen_) {
    const bool stopped = host_.StopRequested();
    // A band cut short by a read failure: the rows never read are white, in the buffer or, where the
    // band would not fit it, as the strip files' missing bytes.
    const uint32_t rows = grid_.RowHeight(band_);
    if (!stopped && !bandFlushed_ && rows > bufferRows_) FlushBand();
    if (!stopped && !bandFlushed_) {
      std::fill(bands_[filling_].data() + heldRows_ * rowBytes_, bands_[filling_].data() + rows * rowBytes_, uint8_t{255});
    }
    for (uint32_t c = 1; c <= grid_.Columns; ++c) {
      if (stopped) {
        KeepStrip(c);
      } else {
        StartConversion(c, band_, true);
        ReportConversions(false);
      }
    }
    bandOpen_ = false;
  }
  ReportConversions(true);
  strips_.clear();
  for (LargeBuffer& band : bands_) band = {};
}

void StripExport::StartConversion(uint32_t column, uint32_t band, bool lastBand) {
  TStreamRec& strip = strips_[column - 1];
  auto handed = std::make_shared<HandedStrip>();
  handed->StripName = strip.StripName;
  const auto width = static_cast<uint16_t>(grid_.ColumnWidth(column));
  const auto height = static_cast<uint16_t>(grid_.RowHeight(band));
  if (bandFlushed_) {
    KeepStrip(column);
  } else {
    handed->Tile = HeldRows(column);
    handed->Tile.Height = height;
  }
  conversions_.push_back({column, band, lastBand, handed});
  pool_.Submit([handed, width, height, quality = quality_, this](unsigned worker) {
    handed->Started = true;
    if (handed->Tile.Pixels == nullptr) {
      ConvertTile(handed->StripName, width, height, quality, workspaces_[worker]);
    } else {
      ConvertTile(handed->StripName, handed->Tile, quality, workspaces_[worker].Encoder, staleStrips_);
    }
  });
}

void StripExport::ReportConversions(bool wait) {
  while (!conversions_.empty() && (wait || pool_.OldestDone())) {
    const Conversion tile = conversions_.front();
    const std::string column = FormatThousands(tile.Column);
    const std::string band = FormatThousands(tile.Band);
    host_.SetStatus(tile.LastBand ? "Converting X=" + column + " Y=" + band + " to JPG"
                                  : "Converting tile to JPG (X=" + column + "/" + FormatThousands(grid_.Columns) +
                                        " Y=" + band + "/" + FormatThousands(grid_.Rows) + ")");
    pool_.CollectOldest();
    conversions_.pop_front();
    host_.SetBarPosition(0, tile.Column + int64_t{tile.Band - 1} * grid_.Columns);
    if (tile.LastBand) continue;
    host_.ProcessEvents();
    if (host_.StopRequested()) AbandonConversions();
  }
}

void StripExport::AbandonConversions() {
  stopSeen_ = true;
  pool_.Abandon();
  for (const Conversion& tile : conversions_)
    if (!tile.Strip->Started && tile.Strip->Tile.Pixels != nullptr) WriteHeldPixels(tile.Strip->StripName, tile.Strip->Tile);
  conversions_.clear();
}

}  // namespace pyratile
