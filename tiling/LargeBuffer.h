#pragma once
// A large byte buffer for data that is written before it is read, such as a band of source rows: it is
// not zeroed. It takes plain pages: asking for huge pages (MADV_HUGEPAGE) made runs on all cores slower
// and less steady where the kernel compacts memory on the fault (docs/speed.md). Where a reader copies
// its rows in on several threads (stored or decoded TIFF and Photoshop rows), the first touch of the
// pages is spread over them too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pyratile {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  // Throws std::bad_alloc when the memory cannot be had.
  explicit LargeBuffer(std::size_t size);

  uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  std::size_t size_ = 0;
};

}  // namespace pyratile
