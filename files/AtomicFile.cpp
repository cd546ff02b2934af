#include "files/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <new>
#include <vector>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include "files/PositionedIo.h"
#include "source/VelmarUtils.h"

namespace pyratile {
namespace {

std::atomic<unsigned long> temporaryCount{0};

// ".<name>.<pid>.<count>.tmp" in the folder of path, the name cut short where the whole would pass
// the system's limit on one name.
std::string TemporaryPathFor(const std::string& path) {
  const std::size_t slash = path.rfind(kPathSeparator);
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld.%lu.tmp", static_cast<long>(::getpid()),
                temporaryCount.fetch_add(1, std::memory_order_relaxed));
  const std::string_view suffixText(suffix);
  const std::size_t nameRoom = NAME_MAX - 1 - suffixText.size();
  std::string temporary;
  temporary.reserve(path.size() + 1 + suffixText.size());
  temporary.append(path, 0, nameStart).append(".").append(path, nameStart, nameRoom).append(suffixText);
  return temporary;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Writes bytes to an unnamed file in path's folder and links it under path once whole: one change to
// the folder instead of a create and a rename, for the common case of a name not yet taken. False,
// with nothing left behind, where the name is taken (a link planted there included) or the system or
// file system has no unnamed files; the caller then takes the temporary-and-rename way.
bool WriteUnnamedThenLink(const std::string& path, std::string_view bytes) {
  const int fd = OpenUnnamedBeside(path);
  if (fd < 0) return false;
  const bool linked = WriteAll(fd, bytes) == 0 && LinkUnnamed(fd, path);
  ::close(fd);
  return linked;
}

}  // namespace

std::error_code FreeTemporaryBeside(const std::string& path, std::string& temporary) {
  const int placeholder = CreateTemporaryBeside(path, temporary);
  if (placeholder < 0) return {errno, std::system_category()};
  ::close(placeholder);
  ::unlink(temporary.c_str());
  return {};
}

int OpenUnnamedBeside(const std::string& path) {
#if defined(O_TMPFILE) && defined(__linux__)
  const std::size_t slash = path.rfind(kPathSeparator);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
  (void)path;
  errno = ENOTSUP;
  return -1;
#endif
}

bool LinkUnnamed(int fd, const std::string& path) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// An earlier run's leftover of the same name is skipped, and a link planted there is refused.
int CreateTemporaryBeside(const std::string& path, std::string& temporary) {
  for (;;) {
    temporary = TemporaryPathFor(path);
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

std::error_code WriteFileAtomically(const std::string& path, std::string_view bytes) noexcept {
  std::string temporary;
  int fd = -1;
  try {
    if (WriteUnnamedThenLink(path, bytes)) return {};
    fd = CreateTemporaryBeside(path, temporary);
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  if (fd < 0) return {errno, std::system_category()};
  int error = WriteAll(fd, bytes);
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return {error, std::system_category()};
}

int OpenScratchBeside(const std::string& path) {
  const int unnamed = OpenUnnamedBeside(path);
  if (unnamed >= 0) return unnamed;
  std::string temporary;
  const int fd = CreateTemporaryBeside(path, temporary);
  if (fd >= 0) ::unlink(temporary.c_str());
  return fd;
}

std::error_code PlaceFileAtomically(const std::string& path, int fd) noexcept {
  // Where nothing lies at path yet, the file is linked straight there: a kill never leaves it under a
  // hidden name.
  if (LinkUnnamed(fd, path)) return {};
  std::string temporary;
  try {
    if (std::error_code error = FreeTemporaryBeside(path, temporary)) return error;
    if (!LinkUnnamed(fd, temporary)) {
      // A file with a name that went, or one in another folder's file system: its bytes are copied.
      struct stat status {};
      if (::fstat(fd, &status) != 0) return {errno, std::system_category()};
      const int copy = CreateTemporaryBeside(path, temporary);
      if (copy < 0) return {errno, std::system_category()};
      int error = CopyBytes(fd, 0, copy, static_cast<uint64_t>(status.st_size)) ? 0 : errno;
      if (::close(copy) != 0 && error == 0) error = errno;
      if (error != 0) {
        ::unlink(temporary.c_str());
        return {error, std::system_category()};
      }
    }
  } catch (const std::bad_alloc&) {
    return std::make_error_code(std::errc::not_enough_memory);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return {error, std::system_category()};
  }
  return {};
}

bool CopyBytes(int from, uint64_t fromOffset, int to, uint64_t size) {
  auto offset = static_cast<off_t>(fromOffset);
  bool inKernel = true;
  std::vector<uint8_t> buffer;
  while (size > 0) {
    if (inKernel) {
      const ssize_t copied = ::copy_file_range(from, &offset, to, nullptr, size, 0);
      if (copied > 0) {
        size -= static_cast<uint64_t>(copied);
        continue;
      }
      if (copied == 0) {
        errno = ENODATA;
        return false;
      }
      if (errno == EINTR) continue;
      // Not between these files or on this system: the same bytes through memory.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
      inKernel = false;
      buffer.resize(1 << 20);
    }
    const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(size, buffer.size()));
    const std::size_t got = ReadAt(from, buffer.data(), piece, static_cast<uint64_t>(offset));
    if (got != piece) {
      if (errno == 0) errno = ENODATA;
      return false;
    }
    if (WriteAll(to, {reinterpret_cast<const char*>(buffer.data()), got}) != 0) return false;
    offset += static_cast<off_t>(got);
    size -= got;
  }
  return true;
}

}  // namespace pyratile
