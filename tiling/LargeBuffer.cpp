#include "tiling/LargeBuffer.h"

#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace pyratile {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
  if (size == 0) return;
  // A buffer smaller than a huge page would take a whole one: it gets plain pages.
  if (size < kHugePage) {
    bytes_.reset(static_cast<uint8_t*>(std::malloc(size)));
    if (!bytes_) throw std::bad_alloc();
    return;
  }
  // Whole huge pages, aligned to them, so that every page of the buffer can be one.
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  bytes_.reset(static_cast<uint8_t*>(std::aligned_alloc(kHugePage, rounded)));
  if (!bytes_) throw std::bad_alloc();
#ifdef __linux__
  ::madvise(bytes_.get(), rounded, MADV_HUGEPAGE);  // only a hint: without it, plain pages serve
#endif
}

}  // namespace pyratile
