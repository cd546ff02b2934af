#include "tiling/LargeBuffer.h"

#include <new>

namespace pyratile {

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
  if (size == 0) return;
  bytes_.reset(static_cast<uint8_t*>(std::malloc(size)));
  if (!bytes_) throw std::bad_alloc();
}

}  // namespace pyratile
