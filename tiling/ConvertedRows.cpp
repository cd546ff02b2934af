#include "tiling/ConvertedRows.h"

#include <algorithm>
#include <cerrno>

namespace pyratile {

namespace {

// The source bytes of one batch; two batches are in memory at a time, with their RGB rows.
constexpr std::size_t kBatchBytes = std::size_t{3} << 20;
constexpr uint32_t kMaxBatchRows = 64;

}  // namespace

ConvertedRows::ConvertedRows(TVelmar& source, std::unique_ptr<ColourStage> stage, unsigned threads)
    : source_(source),
      stage_(std::move(stage)),
      width_(source.Info.Width),
      height_(source.Info.Height),
      sourceRowBytes_(source.Layout().RowBytes()),
      rowsPerBatch_(static_cast<uint32_t>(
          std::clamp<std::size_t>(kBatchBytes / std::max<std::size_t>(sourceRowBytes_, 1), 1, kMaxBatchRows))),
      pool_(threads) {
  for (Batch& batch : batches_) {
    batch.Source.resize(sourceRowBytes_ * rowsPerBatch_);
    batch.Rgb.resize(std::size_t{width_} * 3 * rowsPerBatch_);
  }
  for (unsigned worker = 0; worker < pool_.Threads(); ++worker) recent_.push_back(stage_->NewRecentPixels());
  Fill(batches_[0]);
}

ConvertedRows::~ConvertedRows() { pool_.Abandon(); }

const uint8_t* ConvertedRows::Next() {
  if (cursor_ == batches_[current_].Rows) {
    // The batch just handed out is free: read the one after the next into it while the next converts.
    Batch& spent = batches_[current_];
    current_ ^= 1;
    cursor_ = 0;
    Fill(spent);
    Await(batches_[current_]);
    if (batches_[current_].Rows == 0) return nullptr;
  }
  return batches_[current_].Rgb.data() + std::size_t{cursor_++} * width_ * 3;
}

void ConvertedRows::Fill(Batch& batch) {
  batch.Rows = 0;
  while (!readFailed_ && nextRow_ < height_ && batch.Rows < rowsPerBatch_) {
    uint8_t* into = batch.Source.data() + std::size_t{batch.Rows} * sourceRowBytes_;
    errno = 0;
    // As many rows as the reader gives in one go: a reader that decodes ahead copies them out at once.
    const uint32_t got = source_.ReadRows(nextRow_, std::min(rowsPerBatch_ - batch.Rows, height_ - nextRow_), into);
    if (got == 0) {
      readFailed_ = true;
      readError_ = errno;
      break;
    }
    nextRow_ += got;
    batch.Rows += got;
  }
  // One job per worker, each a run of whole rows.
  const uint32_t perJob = std::max<uint32_t>(1, (batch.Rows + pool_.Threads() - 1) / pool_.Threads());
  for (uint32_t first = 0; first < batch.Rows; first += perJob) {
    const uint32_t rows = std::min(perJob, batch.Rows - first);
    const uint8_t* in = batch.Source.data() + std::size_t{first} * sourceRowBytes_;
    uint8_t* out = batch.Rgb.data() + std::size_t{first} * width_ * 3;
    pool_.Submit([this, in, out, rows](unsigned worker) {
      stage_->Convert(in, out, std::size_t{rows} * width_, recent_[worker].get());
    });
    ++batch.Jobs;
  }
}

void ConvertedRows::Await(Batch& batch) {
  for (; batch.Jobs > 0; --batch.Jobs) pool_.CollectOldest();
}

}  // namespace pyratile
