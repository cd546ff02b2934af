/*
 * Estimates the memory still open to the process by asking three sources and taking the smallest
 * answer. A source that cannot tell returns kUnknown, the largest value, so it drops out of the
 * minimum without a special case.
 */
#include "tiling/MemoryLimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace pyratile {

namespace {

constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();

// Stops at 0 instead of wrapping when more is used than allowed: limit 100, used 150 gives 0.
uint64_t Left(uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

// The first number of a small system file; kUnknown when it is missing or says "max".
uint64_t NumberIn(const std::string& path) {
  std::ifstream file(path);
  uint64_t value = 0;
  return file >> value ? value : kUnknown;
}

// A field of /proc/meminfo, in bytes.
uint64_t MemInfo(const std::string& field) {
  std::ifstream file("/proc/meminfo");
  std::string name;
  uint64_t kilobytes = 0;
  std::string unit;
  while (file >> name >> kilobytes) {
    // Takes the rest of the line, so entries without a unit do not swallow the next name.
    std::getline(file, unit);
    if (name == field + ":") return kilobytes * 1024;
  }
  return kUnknown;
}

// The first number in statm is the mapped size in pages: 262144 pages of 4096 bytes under a 4 GiB
// limit leave 3 GiB. If it can't be read, pages stays 0 and the whole limit counts as left.
uint64_t AddressSpaceLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return Left(limit.rlim_cur, pages * uint64_t(::sysconf(_SC_PAGESIZE)));
}

// cgroup v2: the group's path is the line "0::/path" of /proc/self/cgroup.
uint64_t ControlGroupLeft() {
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    if (line.rfind("0::", 0) != 0) continue;
    const std::string folder = "/sys/fs/cgroup" + line.substr(3);
    const uint64_t limit = NumberIn(folder + "/memory.max");
    if (limit == kUnknown) return kUnknown;
    const uint64_t used = NumberIn(folder + "/memory.current");
    // With unreadable usage, the full limit is the answer.
    return Left(limit, used == kUnknown ? 0 : used);
  }
  return kUnknown;
}

// Counts installed memory, not what is free now.
uint64_t MachineMemory() {
  const uint64_t total = MemInfo("MemTotal"), swap = MemInfo("SwapTotal");
  if (total == kUnknown) return kUnknown;
  return total + (swap == kUnknown ? 0 : swap);
}

}  // namespace

uint64_t MemoryLeftToProcess() { return std::min({AddressSpaceLeft(), ControlGroupLeft(), MachineMemory()}); }

}  // namespace pyratile
