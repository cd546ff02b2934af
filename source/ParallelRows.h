#pragma once
// Rows of a source whose pieces decode independently (the strips or tiles of a TIFF, the RLE rows of a
// Photoshop file), decoded ahead on threads of their own and handed out in order. The image is cut into
// bands of rows, each band into pieces; a few bands are decoded ahead while the caller takes the rows of
// the oldest, so memory follows the band size and never the image height.
//
// A band that fails on a worker is not trusted to say why: from its first row on, every row comes from
// the format's own sequential reader, which fails where it always did, with its own messages, and which
// the workers' handles never replace.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "source/RowReader.h"

namespace pyratile {

// Decodes the pieces of bands; Decode runs on several threads at once, each with its own worker number.
class BandDecoder {
 public:
  virtual ~BandDecoder() = default;
  // Rows of every band but perhaps the last, which ends with the image.
  virtual uint32_t BandRows() const = 0;
  virtual uint32_t Pieces(uint32_t band) const = 0;
  // Decodes piece of band into rows, the band's rows one after the other (RowLayout::RowBytes() each,
  // the band's first row first); false when the piece cannot be decoded whole. Pieces of one band write
  // bytes of their own. Throws nothing but std::bad_alloc, which fails the piece.
  virtual bool Decode(unsigned worker, uint32_t band, uint32_t piece, uint8_t* rows) = 0;
};

// What the bands decoded ahead of the caller's row may take: a few tile rows, or a few dozen strips.
inline constexpr std::size_t kDecodeAheadBudget = std::size_t{16} << 20;
// Sources of small pieces (strips, rows) gather them into bands of about this size, so that a band is
// not handed out a row at a time.
inline constexpr std::size_t kBandBytes = std::size_t{4} << 20;

// Threads that decode for a source, for a run's worker count (0: one per core): none for one worker.
unsigned DecodeThreads(unsigned threads);

// The rows of sequential, decoded ahead by decoder on threads workers (worker numbers 0 to threads - 1)
// within budget bytes (at least two bands are held); sequential itself, read on the caller's thread,
// when the buffers or threads cannot be had. sequential gives the layout and every row from a band that
// fails on a worker on.
std::unique_ptr<RowReader> DecodedAhead(std::unique_ptr<RowReader> sequential, std::unique_ptr<BandDecoder> decoder,
                                        unsigned threads, std::size_t budget);

class ParallelRows final : public RowReader {
 public:
  // Takes sequential only once its buffers and threads are had; throws std::bad_alloc or
  // std::system_error before that.
  ParallelRows(std::unique_ptr<RowReader>& sequential, std::unique_ptr<BandDecoder> decoder, unsigned threads,
               std::size_t budget);
  ~ParallelRows() override;

  const RowLayout& Layout() const override { return sequential_->Layout(); }
  std::size_t ReadRow(uint32_t row, uint8_t* out) override;
  uint32_t ReadRows(uint32_t first, uint32_t count, uint8_t* out) override;

 private:
  struct Slot {
    // Not zeroed: each piece's decoder writes its bytes first, so the pages are first touched on the
    // decoding threads, not all on the caller's as the slots are made.
    std::unique_ptr<uint8_t[]> Rows;
    uint32_t Band = 0;
    uint32_t Left = 0;  // pieces not yet decoded
    bool Failed = false;
  };
  struct Piece {
    Slot* Into;
    uint32_t Band;
    uint32_t Index;
  };

  void Work(unsigned worker);
  // Queues every piece of band into its slot; call with mutex_ held.
  void Queue(uint32_t band);
  // Leaves the workers idle for good: the rest is read sequentially.
  void GoSequential();

  std::unique_ptr<RowReader> sequential_;
  std::unique_ptr<BandDecoder> decoder_;
  uint32_t bandRows_;
  uint32_t bands_;
  std::size_t rowBytes_;
  bool sequentialFromHere_ = false;

  std::mutex mutex_;
  std::condition_variable work_;  // pieces were queued, or the workers are to end
  std::condition_variable done_;  // a piece was decoded
  std::deque<Piece> queue_;
  std::vector<Slot> slots_;
  bool ending_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace pyratile
