#include "tiling/OpenFileLimit.h"

#include <sys/resource.h>

#include <algorithm>

namespace pyratile {

uint64_t EnsureOpenFileCapacity(uint64_t needed) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return needed;
  if (limit.rlim_cur >= needed) return needed;
  const rlim_t raised = limit.rlim_max;
  if (raised != limit.rlim_cur) {
    rlimit wanted = limit;
    wanted.rlim_cur = raised;
    if (setrlimit(RLIMIT_NOFILE, &wanted) == 0) limit.rlim_cur = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? needed : std::min<uint64_t>(limit.rlim_cur, needed);
}

}  // namespace pyratile
