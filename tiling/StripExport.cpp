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

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

std::string StripPath(const TStreamRec& strip) { return strip.StripName + kStripExtension; }

[[noreturn]] void ThrowStripError(const char* what, const TStreamRec& strip, int error) {
  throw TilingError(std::string(what) + " " + StripPath(strip) + ": " + std::strerror(error));
}

void WritePending(TStreamRec& strip) {
  const uint8_t* data = strip.MemStream.data();
  std::size_t left = strip.MemStream.size();
  while (left > 0) {
    const ssize_t written = ::write(strip.FileStream.Get(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowStripError("Cannot write the strip file", strip, errno);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  strip.MemStream.clear();
}

// Room for size more bytes at the end of the strip's pending bytes.
uint8_t* ReserveInStrip(TStreamRec& strip, std::size_t size) {
  if (strip.MemStream.size() + size > strip.MemCapacity && !strip.MemStream.empty()) WritePending(strip);
  const std::size_t used = strip.MemStream.size();
  strip.MemStream.resize(used + size);
  return strip.MemStream.data() + used;
}

}  // namespace

void AppendToStrip(TStreamRec& strip, const uint8_t* data, std::size_t size) {
  std::memcpy(ReserveInStrip(strip, size), data, size);
}

void CloseStrip(TStreamRec& strip) {
  WritePending(strip);
  if (::close(strip.FileStream.release()) != 0) ThrowStripError("Cannot write the strip file", strip, errno);
}

StripExport::StripExport(TVelmar& source, const TileGrid& grid, StripNamer nameStrip, int quality, RunHost& host)
    : source_(source),
      grid_(grid),
      nameStrip_(std::move(nameStrip)),
      quality_(quality),
      host_(host),
      height_(source.Info.Height),
      bytesPerPixel_(source.Info.Channels == 4 ? 4 : 3),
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

void StripExport::OpenBand(uint32_t band) {
  for (uint32_t c = 1; c <= grid_.Columns; ++c) {
    TStreamRec& strip = strips_[c - 1];
    strip.StripName = nameStrip_(c - 1, band - 1);
    strip.FileStream = UniqueFd(::open(StripPath(strip).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!strip.FileStream.IsOpen()) ThrowStripError("Cannot create the strip file", strip, errno);
    if (band == 1) strip.MemStream.reserve(strip.MemCapacity);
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
    uint8_t* out = ReserveInStrip(strip, width * 3);
    for (std::size_t x = 0; x < width; ++x, pixel += 4, out += 3) std::memcpy(out, pixel, 3);
  }
}

void StripExport::Export() {
  OpenBand(1);
  const std::string rowsText = FormatThousands(grid_.Rows);
  while (sourceRow_ < height_) {
    host_.SetStatus("Exporting row " + FormatThousands(band_) + "/" + rowsText +
                    " (Image lines to process: " + FormatThousands(height_ - sourceRow_) + ")");
    host_.ProcessEvents();
    if (host_.StopRequested()) break;
    if (source_.ReadNextRow(static_cast<int32_t>(sourceRow_)) <= 0) {
      host_.ShowMessage("Read file error");
      readFailed_ = true;
      break;
    }
    AppendRow(source_.RowBuffer());
    ++sourceRow_;
    if (sourceRow_ == uint64_t{band_} * grid_.TileHeight) CompleteBand();
  }
}

void StripExport::CompleteBand() {
  const uint32_t band = band_++;
  bool stopSeen = false;
  for (uint32_t c = 1; c <= grid_.Columns; ++c) {
    CloseStrip(strips_[c - 1]);
    if (!stopSeen) stopSeen = ConvertBandTile(c, band);
  }
  host_.SetStatus("Creating row tiles");
  if (sourceRow_ < height_) OpenBand(band_);
}

void StripExport::Close() {
  for (uint32_t c = 1; c <= grid_.Columns; ++c) {
    TStreamRec& strip = strips_[c - 1];
    const bool hasStrip = strip.FileStream.IsOpen();
    if (hasStrip) CloseStrip(strip);
    strip.MemStream = {};
    if (hasStrip && !host_.StopRequested()) ConvertLastBandTile(c, band_);
  }
  strips_.clear();
}

bool StripExport::ConvertBandTile(uint32_t column, uint32_t band) {
  host_.SetStatus("Converting tile to JPG (X=" + FormatThousands(column) + "/" + FormatThousands(grid_.Columns) +
                  " Y=" + FormatThousands(band) + "/" + FormatThousands(grid_.Rows) + ")");
  ConvertStrip(column, band);
  host_.ProcessEvents();
  return host_.StopRequested();
}

void StripExport::ConvertLastBandTile(uint32_t column, uint32_t band) {
  host_.SetStatus("Converting X=" + FormatThousands(column) + " Y=" + FormatThousands(band) + " to JPG");
  ConvertStrip(column, band);
}

void StripExport::ConvertStrip(uint32_t column, uint32_t band) {
  ConvertTile(strips_[column - 1].StripName, static_cast<uint16_t>(grid_.ColumnWidth(column)),
              static_cast<uint16_t>(grid_.RowHeight(band)), quality_);
  host_.SetBarPosition(0, column + int64_t{band - 1} * grid_.Columns);
}

}  // namespace pyratile
