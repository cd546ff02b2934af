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

void WritePending(TStreamRec& strip) {
  WriteAll(strip.FileStream.Get(), strip.MemStream, strip.StripName);
  strip.Flushed = strip.Flushed || !strip.MemStream.empty();
  strip.MemStream.clear();
}

void CloseFile(UniqueFd& file, const std::string& stripName) {
  if (::close(file.release()) != 0) ThrowStripError("Cannot write the strip file", stripName, errno);
}

// The pixels of a strip whose conversion never started, into its file.
void WriteHeldPixels(const std::string& stripName, const std::vector<uint8_t>& pixels) {
  UniqueFd file = CreateStripFile(stripName);
  WriteAll(file.Get(), pixels, stripName);
  CloseFile(file, stripName);
}

// Writes the pending bytes out when size more would not fit.
void MakeRoomInStrip(TStreamRec& strip, std::size_t size) {
  if (strip.MemStream.size() + size > strip.MemCapacity && !strip.MemStream.empty()) WritePending(strip);
}

}  // namespace

void AppendToStrip(TStreamRec& strip, const uint8_t* data, std::size_t size) {
  MakeRoomInStrip(strip, size);
  strip.MemStream.insert(strip.MemStream.end(), data, data + size);
}

void CloseStrip(TStreamRec& strip) {
  WritePending(strip);
  CloseFile(strip.FileStream, strip.StripName);
}

namespace {

// Rows that are not 8-bit sRGB already go through the colour stage on workers of their own.
std::unique_ptr<ConvertedRows> ConvertedRowsFor(TVelmar& source, bool keepColours, unsigned threads) {
  const RowLayout& layout = source.Layout();
  if (layout.IsPlainRgb8()) return nullptr;
  try {
    auto stage = std::make_unique<ColourStage>(layout, keepColours);
    if (stage->PassThrough()) return nullptr;
    return std::make_unique<ConvertedRows>(source, std::move(stage), threads);
  } catch (const ColourProfileError& error) {
    throw TilingError(error.what());
  }
}

}  // namespace

StripExport::StripExport(TVelmar& source, const TileGrid& grid, StripNamer nameStrip, int quality, unsigned threads,
                         bool keepColours, RunHost& host)
    : source_(source),
      grid_(grid),
      nameStrip_(std::move(nameStrip)),
      quality_(quality),
      host_(host),
      workspaces_(WorkerCount(threads)),
      pool_(threads),
      height_(source.Info.Height),
      converted_(ConvertedRowsFor(source, keepColours, threads)),
      bytesPerPixel_(converted_ ? 3 : source.Layout().PixelBytes()),
      strips_(grid.Columns) {
  // Each strip may hold as many whole row segments as its share of the budget allows, at least one
  // and never more than a whole tile.
  const std::size_t share = kStripBufferBudget / std::max<uint32_t>(grid.Columns, 1);
  for (uint32_t c = 1; c <= grid.Columns; ++c) {
    const std::size_t segment = std::size_t{grid.ColumnWidth(c)} * 3;
    const std::size_t segments = std::clamp<std::size_t>(share / segment, 1, grid.TileHeight);
    strips_[c - 1].MemCapacity = segments * segment;
  }
}

StripExport::~StripExport() = default;

void StripExport::OpenBand(uint32_t band) {
  for (uint32_t c = 1; c <= grid_.Columns; ++c) {
    TStreamRec& strip = strips_[c - 1];
    strip.StripName = nameStrip_(c - 1, band - 1);
    strip.FileStream = CreateStripFile(strip.StripName);
    strip.Flushed = false;
    if (strip.MemStream.capacity() == 0 && !spareBuffers_.empty()) {
      strip.MemStream = std::move(spareBuffers_.back());
      spareBuffers_.pop_back();
    }
    strip.MemStream.reserve(strip.MemCapacity);
  }
}

void StripExport::AppendRow(const uint8_t* row) {
  for (uint32_t c = 1; c <= grid_.Columns; ++c) {
    TStreamRec& strip = strips_[c - 1];
    if (!strip.FileStream.IsOpen()) continue;
    const std::size_t width = grid_.ColumnWidth(c);
    const uint8_t* pixel = row + std::size_t{c - 1} * grid_.TileWidth * bytesPerPixel_;
    if (bytesPerPixel_ == 3) {
      AppendToStrip(strip, pixel, width * 3);
      continue;
    }
    MakeRoomInStrip(strip, width * 3);
    const std::size_t used = strip.MemStream.size();
    strip.MemStream.resize(used + width * 3);
    uint8_t* out = strip.MemStream.data() + used;
    for (std::size_t x = 0; x < width; ++x, pixel += bytesPerPixel_, out += 3) std::memcpy(out, pixel, 3);
  }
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
    // A short row is the end of a truncated file: its missing bytes would repeat the row before.
    errno = 0;
    const uint8_t* row = NextRow();
    if (row == nullptr) {
      const int error = converted_ ? converted_->ReadError() : errno;
      readFailure_ = error != 0 ? std::strerror(error) : "the file ends or is damaged here";
      host_.ShowMessage("Read file error");
      readFailed_ = true;
      break;
    }
    AppendRow(row);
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

const uint8_t* StripExport::NextRow() {
  if (converted_) return converted_->Next();
  return source_.ReadNextRow(static_cast<int32_t>(sourceRow_)) < source_.Info.RowSize ? nullptr : source_.RowBuffer();
}

// The previous band's tiles are all reported before this band's are handed out, so that no more than
// one band of strips waits for the workers.
void StripExport::CompleteBand() {
  const uint32_t band = band_++;
  ReportConversions(true);
  for (uint32_t c = 1; c <= grid_.Columns; ++c) {
    if (stopSeen_) {
      CloseStrip(strips_[c - 1]);
      continue;
    }
    StartConversion(c, band, false);
    ReportConversions(false);
  }
  host_.SetStatus("Creating row tiles");
  if (sourceRow_ < height_) OpenBand(band_);
}

void StripExport::Close() {
  for (uint32_t c = 1; c <= grid_.Columns; ++c) {
    TStreamRec& strip = strips_[c - 1];
    if (strip.FileStream.IsOpen()) {
      if (host_.StopRequested()) {
        CloseStrip(strip);
      } else {
        StartConversion(c, band_, true);
        ReportConversions(false);
      }
    }
    strip.MemStream = {};
  }
  ReportConversions(true);
  strips_.clear();
}

void StripExport::StartConversion(uint32_t column, uint32_t band, bool lastBand) {
  TStreamRec& strip = strips_[column - 1];
  auto handed = std::make_shared<HandedStrip>();
  handed->StripName = strip.StripName;
  const auto width = static_cast<uint16_t>(grid_.ColumnWidth(column));
  const auto height = static_cast<uint16_t>(grid_.RowHeight(band));
  if (strip.Flushed) {
    CloseStrip(strip);
  } else {
    CloseFile(strip.FileStream, strip.StripName);
    RgbImage& tile = handed->Tile;
    tile.Width = width;
    tile.Height = height;
    tile.Pixels = std::move(strip.MemStream);
    strip.MemStream = {};
    // A band cut short by a read failure: the rows never read are white.
    tile.Pixels.resize(std::size_t{width} * height * 3, 255);
  }
  conversions_.push_back({column, band, lastBand, handed});
  pool_.Submit([handed, width, height, quality = quality_, this](unsigned worker) {
    handed->Started = true;
    if (handed->Tile.Pixels.empty()) {
      ConvertTile(handed->StripName, width, height, quality, workspaces_[worker]);
    } else {
      ConvertTile(handed->StripName, handed->Tile, quality, workspaces_[worker].Encoder);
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
    RecycleBuffer(*tile.Strip);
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
    if (!tile.Strip->Started && !tile.Strip->Tile.Pixels.empty())
      WriteHeldPixels(tile.Strip->StripName, tile.Strip->Tile.Pixels);
  conversions_.clear();
}

void StripExport::RecycleBuffer(HandedStrip& strip) {
  if (strip.Tile.Pixels.capacity() == 0) return;
  strip.Tile.Pixels.clear();
  spareBuffers_.push_back(std::move(strip.Tile.Pixels));
}

}  // namespace pyratile
