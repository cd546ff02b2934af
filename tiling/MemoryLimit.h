#pragma once
// How much more memory the process may take: what a run that holds whole-width bands checks before it
// writes anything.

#include <cstdint>

namespace pyratile {

// Bytes the process may still allocate: the least of its address-space limit less what it has mapped,
// its control group's memory limit less what the group uses, and the machine's memory and swap. The
// largest uint64_t where none is known.
uint64_t MemoryLeftToProcess();

}  // namespace pyratile
