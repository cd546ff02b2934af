#pragma once
// A large byte buffer for data that is written before it is read, such as a band of source rows: it is
// not zeroed. It asks for huge pages when the kernel has free ones to spare, as the first touch of a
// fresh buffer page by page costs more than filling it and its reads then miss the TLB less; when it has
// not, plain pages: huge ones would then be made by compacting memory on the fault, which measured
// slower and less steady (docs/speed.md). Either way its first touch is best taken off the thread that
// fills it (Prefault).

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

  // Has the system back part `part` of `parts` of the buffer with memory now, as its first writes would,
  // without changing a byte: the parts of a fresh buffer can be faulted in on several threads at once
  // before it is used, where its first writer would take every fault in turn.
  void Prefault(std::size_t part, std::size_t parts) const;

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  std::size_t size_ = 0;
};

}  // namespace pyratile
