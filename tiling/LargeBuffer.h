#pragma once
// A large byte buffer for data that is written before it is read, such as a band of source rows: it is
// not zeroed, and on Linux it asks for huge pages, because taking a fresh buffer page by page costs far
// more than filling it (a 15 MB band faults 3,750 pages, 50 ms on a virtual machine, against 1 ms).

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
