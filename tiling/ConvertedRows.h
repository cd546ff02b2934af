#pragma once
// Source rows through the colour stage: a batch of rows is read on the calling thread while the workers
// turn the batch before it into 8-bit RGB, so that the conversion costs the run little beyond its CPU time.

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/ColourStage.h"
#include "source/VelmarManager.h"
#include "tiling/WorkerPool.h"

namespace pyratile {

class ConvertedRows {
 public:
  // source is open; threads as the run's setting (0: one per core).
  ConvertedRows(TVelmar& source, std::unique_ptr<ColourStage> stage, unsigned threads);
  ~ConvertedRows();
  ConvertedRows(const ConvertedRows&) = delete;
  ConvertedRows& operator=(const ConvertedRows&) = delete;

  // The next row, Width pixels of 3 bytes; null from the first row the source could not deliver whole.
  const uint8_t* Next();
  // After Next gave null: the errno of the read that failed, 0 when the file ended or was damaged.
  int ReadError() const { return readError_; }

 private:
  struct Batch {
    std::vector<uint8_t> Source;  // rows as the reader delivers them
    std::vector<uint8_t> Rgb;
    uint32_t Rows = 0;     // whole rows read into it
    std::size_t Jobs = 0;  // conversions submitted and not yet collected
  };

  // Reads the next rows into batch and hands their conversion to the workers.
  void Fill(Batch& batch);
  void Await(Batch& batch);

  TVelmar& source_;
  std::unique_ptr<ColourStage> stage_;
  uint32_t width_;
  uint32_t height_;
  std::size_t sourceRowBytes_;
  uint32_t rowsPerBatch_;
  uint32_t nextRow_ = 0;  // the next row to read from the source
  bool readFailed_ = false;
  int readError_ = 0;
  Batch batches_[2];
  int current_ = 1;                          // the batch rows are handed out from; starts on the empty one
  uint32_t cursor_ = 0;                      // the next row of the current batch
  std::vector<ColourStage::Recent> recent_;  // each worker's colours converted lately
  WorkerPool pool_;                          // declared last: its jobs end before the batches go
};

}  // namespace pyratile
