#include "tiling/LargeBuffer.h"

#include <fstream>
#include <new>
#include <sstream>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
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

}  // namespace pyratile
