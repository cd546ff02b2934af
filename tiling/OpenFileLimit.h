#pragma once
// The export keeps one strip file per tile column open at once.

#include <cstdint>

namespace pyratile {

// Descriptors a run needs beside its strips: the standard streams, the source, the output folder's lock,
// a tile being written, whatever the program around the run holds open.
inline constexpr uint64_t kReservedDescriptors = 64;

// Makes room for that many open files at once, raising the soft limit up to the hard one when the
// current soft limit is too low. Returns the number of files the process may keep open: the
// request when it fits, else the most the system allows.
uint64_t EnsureOpenFileCapacity(uint64_t needed);

}  // namespace pyratile
