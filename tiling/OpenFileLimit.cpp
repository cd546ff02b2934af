#include "tiling/OpenFileLimit.h"

#include <sys/resource.h>

#include <algorithm>

namespace pyratile {

uint64_t EnsureOpenFileCapacity(uint64_t needed) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return needed;
  if (limit.rlim_cur >= needed) return needed;
  // The hard limit first; an unlimited one may still be refused by the kernel's own ceiling, so then
  // just what the run needs.
  for (const rlim_t wanted : {limit.rlim_max, static_cast<rlim_t>(needed)}) {
    if (wanted <= limit.rlim_cur || (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max)) continue;
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit.rlim_cur = wanted;
      break;
    }
  }
  return limit.rlim_cur == RLIM_INFINITY ? needed : std::min<uint64_t>(limit.rlim_cur, needed);
}

}  // namespace pyratile
