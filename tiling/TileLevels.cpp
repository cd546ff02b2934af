#include "tiling/TileLevels.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/PositionedIo.h"
#include "source/VelmarUtils.h"
#include "tiling/TilingError.h"
#include "tiling/WorkerPool.h"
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

// The jobs that read the strips from the buffer, so that its rows are reused only once they are made.
constexpr int kHeldStripTag = 1;

[[noreturn]] void ThrowBandFileError(const std::string& folder, int error) {
  throw TilingError("Cannot write to the temporary file in " + ShownPath(folder) + ": " + std::strerror(error));
}

}  // namespace

TileLevels::TileLevels(uint32_t width, uint32_t height, Orientation turn, const TileGrid& grid, StripNamer nameStrip,
                       const TileOptions& tiles, bool staleStrips, LevelScaling* scaling, unsigned threads,
                       TileReports& reports, RunHost& host)
    : width_(width),
      height_(height),
      turn_(turn),
      upright_(turn.Upright()),
      grid_(grid),
      nameStrip_(std::move(nameStrip)),
      tiles_(tiles),
      staleStrips_(staleStrips),
      scaling_(scaling && scaling->Scales() ? scaling : nullptr),
      reports_(reports),
      host_(host),
      workspaces_(WorkerCount(threads)),
      stripsPerBand_(turn.Transposed ? grid.Rows : grid.Columns),
      rowBytes_(std::size_t{width} * 3),
      // A turned band is cut across its rows, so it is held whole whatever its size.
      bufferRows_(upright_ ? static_cast<uint32_t>(std::clamp<std::size_t>(
                                 kStripBufferBudget / std::max<std::size_t>(rowBytes_, 1), 1, grid.TileHeight))
                           : std::min(height, turn.Transposed ? uint32_t{grid.TileWidth} : grid.TileHeight)),
      // The next band's first half is read while the workers cut the band before, whose strips go
      // ahead of the smaller levels' blocks; its second half waits for them. Bands that go to their
      // files leave the buffer free at once.
      spareRows_(upright_ && bufferRows_ < grid.TileHeight ? 0 : (bufferRows_ + 1) / 2),
      names_(stripsPerBand_) {}

void TileLevels::OpenBand(const SourceBand& band) {
  band_ = band;
  for (uint32_t i = 1; i <= stripsPerBand_; ++i) names_[i - 1] = nameStrip_(TileColumn(i) - 1, TileRow(i) - 1);
  if (rows_.size() == 0) rows_ = LargeBuffer(rowBytes_ * (bufferRows_ + spareRows_));
  heldRows_ = 0;
  bandFlushed_ = false;
  // Where the band before still lies at the front, this one runs up from the buffer's end, and the
  // other way round: its first half goes where the band before is not, and nothing is moved.
  reversed_ = cutting_ && !reversed_ && spareRows_ > 0;
}

LevelPolicy::RowRoom TileLevels::NextRows() {
  if (cutting_ && heldRows_ == spareRows_) {
    reports_.WaitForTagged(kHeldStripTag);
    cutting_ = false;
  }
  if (reversed_) return {RowAt(heldRows_), 1};
  if (cutting_) return {RowAt(heldRows_), spareRows_ - heldRows_};
  if (heldRows_ == bufferRows_) FlushBand();
  return {RowAt(heldRows_), bufferRows_ - heldRows_};
}

uint8_t* TileLevels::RowAt(uint32_t row) const {
  return rows_.data() + std::size_t{reversed_ ? bufferRows_ + spareRows_ - 1 - row : row} * rowBytes_;
}

TileSource TileLevels::HeldTile(uint32_t strip) const {
  const uint32_t column = TileColumn(strip), row = TileRow(strip);
  const uint8_t* rows = RowAt(0);
  const std::ptrdiff_t stride =
      reversed_ ? -static_cast<std::ptrdiff_t>(rowBytes_) : static_cast<std::ptrdiff_t>(rowBytes_);
  if (upright_)
    return {rows + std::size_t{column - 1} * grid_.TileWidth * 3, 3, stride, grid_.ColumnWidth(column), heldRows_};
  return LocateTile(turn_, width_, height_, band_, rows, stride, (column - 1) * grid_.TileWidth,
                    (row - 1) * grid_.TileHeight, grid_.ColumnWidth(column), grid_.RowHeight(row));
}

void TileLevels::FlushBand() {
  UniqueFd& file = bandFiles_[file_];
  const std::string folder = TargetOf(tiles_.Target).ScratchFolder(names_[0]);
  if (!bandFlushed_) {
    // The file may hold an earlier band, longer than this one: rows this band never gets must read white.
    if (!file.IsOpen()) file = CreateBandFile(folder);
    if (::ftruncate(file.Get(), 0) != 0) ThrowBandFileError(folder, errno);
    fileRows_ = 0;
  }
  const uint8_t* data = rows_.data();
  const std::size_t bytes = std::size_t{heldRows_} * rowBytes_;
  if (!WriteAt(file.Get(), data, bytes, uint64_t{fileRows_} * rowBytes_)) ThrowBandFileError(folder, errno);
  fileRows_ += heldRows_;
  heldRows_ = 0;
  bandFlushed_ = true;
}

// The previous band's tiles are all reported before this band's are handed out, so that no more than
// one band waits for the workers, and its buffer is free for the next band.
void TileLevels::CompleteBand() {
  ReportStrips();
  // A band that went to the file goes there whole.
  if (bandFlushed_ && heldRows_ > 0) FlushBand();
  for (uint32_t i = 1; i <= stripsPerBand_ && !reports_.Stopped(); ++i) {
    StartConversion(i);
    reports_.ReportDone();
  }
  // The next band goes into the other file, or into the buffer's other end, while this band's tiles are made.
  if (bandFlushed_) {
    file_ ^= 1;
  } else {
    cutting_ = true;
  }
  if (!closing_) host_.SetStatus("Creating row tiles");
}

void TileLevels::Abandon() {
  reports_.Drain();
  stripsPending_ = 0;
}

void TileLevels::LimitRows(uint32_t rows) {
  closing_ = true;
  if (!scaling_) return;
  scaling_->LimitRows(rows, readyBlocks_);
  StartBlocks();
}

void TileLevels::Close(bool stopped) {
  if (!stopped) reports_.ReportAll();
  for (UniqueFd& file : bandFiles_) file = UniqueFd();
  rows_ = {};
}

void TileLevels::StartConversion(uint32_t strip) {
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
      {.Shown = [handed, column, row, last = closing_,
                 this] { ShowStrip(column, row, last, std::move(handed->Encoded)); },
       .Turn = !closing_,
       .Tag = bandFlushed_ ? 0 : kHeldStripTag},
      !bandFlushed_);
}

void TileLevels::ShowStrip(uint32_t column, uint32_t row, bool closing, EncodedTile encoded) {
  host_.SetStatus(closing ? "Converting X=" + FormatThousands(column) + " Y=" + FormatThousands(row) + " to " +
                                std::string(TileFormatLabel(tiles_.Format))
                          : ConversionStatus(column, row, grid_, tiles_.Format));
  --stripsPending_;
  ++tilesReported_;
  host_.SetBarPosition(0, ++stripsReported_);
  if (!scaling_) return;
  scaling_->Take(column - 1, row - 1, std::move(encoded), readyBlocks_);
  StartBlocks();
}

void TileLevels::StartBlocks() {
  for (ScaleBlock& block : readyBlocks_) {
    auto handed = std::make_shared<HandedBlock>(HandedBlock{std::move(block), nullptr});
    reports_.Submit(
        [handed, this](unsigned worker) {
          handed->Made = ScaleTile(handed->Block, scaling_->Settings(), workspaces_[worker]);
          // Not held until the block is reported, behind the full resolution's tiles handed out before it.
          for (EncodedTile& source : handed->Block.Sources) source.reset();
        },
        // A smaller level's tile shows its text only once the full resolution's tiles are all handed out,
        // so that the export's texts are not broken up.
        {.Shown = [handed, this] {
          ++tilesReported_;
          scaling_->Made(handed->Block, std::move(handed->Made), closing_, readyBlocks_);
          StartBlocks();
        }});
  }
  readyBlocks_.clear();
}

void TileLevels::ReportStrips() {
  reports_.ReportWhile([this] { return stripsPending_ > 0; });
}

}  // namespace pyratile
