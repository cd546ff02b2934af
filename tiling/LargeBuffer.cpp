#include "tiling/LargeBuffer.h"

#include <fstream>
#include <new>
#include <sstream>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace pyratile {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The free blocks of a huge page or more the kernel holds now, counted in huge pages: /proc/buddyinfo's
// blocks of order 9 (2 MB) and up, of every zone. 0 where the system does not say.
std::size_t FreeHugePages() {
  std::ifstream buddies("/proc/buddyinfo");
  std::size_t pages = 0;
  std::string line;
  while (std::getline(buddies, line)) {
    std::istringstream words(line);
    std::string node, number, zone, name;  // "Node 0, zone Normal" before the counts of orders 0, 1, ...
    words >> node >> number >> zone >> name;
    std::size_t count = 0;
    for (int order = 0; words >> count; ++order)
      if (order >= 9) pages += count << (order - 9);
  }
  return pages;
}

}  // namespace

LargeBuffer::LargeBuffer(std::size_t size) : size_(size) {
  if (size == 0) return;
  // Whole huge pages, aligned to them, only when the kernel has free ones for all of the buffer twice
  // over: then the first touch takes 512 times fewer faults. Without them, the kernel would compact
  // memory on the fault to make some, which costs far more than the faults it saves.
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  if (size >= kHugePage && FreeHugePages() >= 2 * rounded / kHugePage) {
    bytes_.reset(static_cast<uint8_t*>(std::aligned_alloc(kHugePage, rounded)));
    if (!bytes_) throw std::bad_alloc();
#ifdef __linux__
    ::madvise(bytes_.get(), rounded, MADV_HUGEPAGE);  // only a hint: without it, plain pages serve
#endif
    return;
  }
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
