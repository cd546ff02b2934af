#include "imaging/ImageFile.h"

#include <cerrno>
#include <cstring>

#include "files/UniqueFd.h"
#include "source/VelmarUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pyratile {

void EncodedFile::Assign(std::span<const uint8_t> bytes, const std::string& name) {
  Path = name;
  Failure.clear();
  Bytes.assign(bytes.begin(), bytes.end());
}

bool EncodedFile::Read(const std::string& path) {
  Path = path;
  Failure.clear();
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) return false;
  const int fd = file.Get();
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // One byte beyond the size shows whether the file grew meanwhile.
  std::size_t used = 0;
  Bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
  for (;;) {
    const ssize_t got = ::read(fd, Bytes.data() + used, Bytes.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Failure = "Cannot read " + ShownPath(path) + ": " + std::strerror(errno);
      return false;
    }
    used += static_cast<std::size_t>(got);
    // A regular file gives less than asked only at its end: no second call just to see it end.
    if (used < Bytes.size()) break;
    Bytes.resize(used * 2);
  }
  Bytes.resize(used);
  return true;
}

std::string EncodedFile::DecodeFailure(std::string_view reason) const {
  return "Cannot decode " + ShownPath(Path) + ": " + std::string(reason);
}

bool EncodedFile::StartsWith(std::string_view magic, std::size_t offset) const {
  return Bytes.size() >= offset + magic.size() && std::memcmp(Bytes.data() + offset, magic.data(), magic.size()) == 0;
}

}  // namespace pyratile
