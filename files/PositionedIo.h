#pragma once
// Reads and writes at a position in a file, whole where the system allows: one call may move fewer
// bytes than asked, or be interrupted by a signal, and is then carried on.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace pyratile {

// Reads up to size bytes at offset; returns how many there were before the file ended or a read failed,
// errno then 0 where it ended.
inline std::size_t ReadAt(int fd, void* out, std::size_t size, uint64_t offset) {
  auto* bytes = static_cast<uint8_t*>(out);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) errno = 0;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Writes all size bytes at offset; false, with errno set, where they cannot all be written (ENOSPC where
// the system takes none).
inline bool WriteAt(int fd, const void* in, std::size_t size, uint64_t offset) {
  const auto* bytes = static_cast<const uint8_t*>(in);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = ENOSPC;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// Copies size bytes of from, starting at fromOffset, to the end of what was written to to (its file
// position, which moves on), in the kernel where it can (no pass through this process's memory), else
// through a buffer. False, with errno set, where they cannot all be copied (ENODATA where from ends first).
bool CopyBytes(int from, uint64_t fromOffset, int to, uint64_t size);

}  // namespace pyratile
