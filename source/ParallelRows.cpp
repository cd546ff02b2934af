/*
 * Keeps a ring of band buffers that worker threads fill while one caller copies rows out. A band
 * lives in the slot given by its number modulo the slot count, and handing out its last row queues
 * the next band for that slot. Rows must therefore be asked for in ascending order, without
 * skipping a band's last one, or the wait for a band may never end. The first failed band met by
 * the caller ends the workers and leaves all later rows to the sequential reader.
 */
#include "source/ParallelRows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace pyratile {

// hardware_concurrency may return 0 when the number is unknown, hence the floor of one.
unsigned DecodeThreads(unsigned threads) {
  return threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

std::unique_ptr<RowReader> DecodedAhead(std::unique_ptr<RowReader> sequential, std::unique_ptr<BandDecoder> decoder,
                                        unsigned threads, std::size_t budget) {
  try {
    // The constructor moves from sequential only as its last step, so after an exception it is
    // still whole and can be returned.
    return std::make_unique<ParallelRows>(sequential, std::move(decoder), threads, budget);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  return sequential;
}

ParallelRows::ParallelRows(std::unique_ptr<RowReader>& sequential, std::unique_ptr<BandDecoder> decoder,
                           unsigned threads, std::size_t budget)
    : decoder_(std::move(decoder)),
      bandRows_(std::max<uint32_t>(decoder_->BandRows(), 1)),
      bands_((sequential->Layout().Height + bandRows_ - 1) / bandRows_),
      rowBytes_(sequential->Layout().RowBytes()) {
  const std::size_t bandBytes = std::max<std::size_t>(rowBytes_ * bandRows_, 1);
  // Two bands keep the workers busy while the caller copies out the oldest; more only as the budget allows.
  const std::size_t slots = std::clamp<std::size_t>(budget / bandBytes, 2, std::max(2u, 2 * threads));
  // A 16 MB budget and 5 MB bands give 3 slots, but an image of two bands gets 2.
  slots_.resize(std::min<std::size_t>(slots, bands_));
  for (Slot& slot : slots_) slot.Rows = std::make_unique_for_overwrite<uint8_t[]>(bandBytes);
  {
    const std::lock_guard lock(mutex_);
    for (uint32_t band = 0; band < slots_.size(); ++band) Queue(band);
  }
  try {
    for (unsigned worker = 0; worker < threads; ++worker) workers_.emplace_back(&ParallelRows::Work, this, worker);
  } catch (...) {
    // The destructor does not run for a half-built object, and destroying a joinable thread would
    // end the program.
    GoSequential();
    throw;
  }
  sequential_ = std::move(sequential);
}

ParallelRows::~ParallelRows() { GoSequential(); }

void ParallelRows::GoSequential() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  sequentialFromHere_ = true;
}

void ParallelRows::Queue(uint32_t band) {
  Slot& slot = slots_[band % slots_.size()];
  slot.Band = band;
  slot.Failed = false;
  slot.Left = decoder_->Pieces(band);
  // Pieces point into slots_, which must not be resized while workers run.
  for (uint32_t piece = 0; piece < slot.Left; ++piece) queue_.push_back({&slot, band, piece});
  work_.notify_all();
}

void ParallelRows::Work(unsigned worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (ending_) return;
    const Piece piece = queue_.front();
    queue_.pop_front();
    lock.unlock();
    bool decoded = false;
    try {
      decoded = decoder_->Decode(worker, piece.Band, piece.Index, piece.Into->Rows.get());
    } catch (const std::bad_alloc&) {
      // The band fails here and is read on the caller's thread, which reports what it finds.
    }
    lock.lock();
    piece.Into->Failed = piece.Into->Failed || !decoded;
    if (--piece.Into->Left == 0) done_.notify_one();  // only the caller waits for it
  }
}

uint32_t ParallelRows::ReadRows(uint32_t first, uint32_t count, uint8_t* out) {
  if (sequentialFromHere_) return sequential_->ReadRows(first, count, out);
  const uint32_t band = first / bandRows_;
  if (count == 0 || band >= bands_) return 0;
  Slot& slot = slots_[band % slots_.size()];
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return slot.Band == band && slot.Left == 0; });
  }
  if (slot.Failed) {
    GoSequential();
    return sequential_->ReadRows(first, count, out);
  }
  // With 64-row bands and height 150, a request for 40 rows from row 130 falls in band 2, rows 128
  // to 149, and gets 20.
  const uint32_t top = band * bandRows_;
  const uint32_t end = std::min(top + bandRows_, Layout().Height);
  const uint32_t rows = std::min(count, end - first);
  std::memcpy(out, slot.Rows.get() + std::size_t{first - top} * rowBytes_, std::size_t{rows} * rowBytes_);
  // With 3 slots, finishing band 5 queues band 8, as both use slot 2.
  if (first + rows == end && band + slots_.size() < bands_) {
    const std::lock_guard lock(mutex_);
    Queue(static_cast<uint32_t>(band + slots_.size()));
  }
  return rows;
}

std::size_t ParallelRows::ReadRow(uint32_t row, uint8_t* out) {
  if (sequentialFromHere_) return sequential_->ReadRow(row, out);
  return ReadRows(row, 1, out) == 1 ? rowBytes_ : 0;
}

}  // namespace pyratile
