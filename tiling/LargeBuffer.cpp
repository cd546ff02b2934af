#include "tiling/LargeBuffer.h"

#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pyratile {

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
  if (size == 0) return;
  bytes_.reset(static_cast<uint8_t*>(std::malloc(size)));
  if (!bytes_) throw std::bad_alloc();
}

void LargeBuffer::Prefault(std::size_t part, std::size_t parts) const {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  // Whole pages of the part; those the parts share at their ends are left to the first write.
  const auto address = reinterpret_cast<std::uintptr_t>(bytes_.get());
  const std::uintptr_t first = (address + size_ * part / parts + page - 1) / page * page;
  const std::uintptr_t end = (address + size_ * (part + 1) / parts) / page * page;
  // Only a hint: where the kernel cannot (before Linux 5.14), the first writes fault as always.
  if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)part;
  (void)parts;
#endif
}

}  // namespace pyratile
