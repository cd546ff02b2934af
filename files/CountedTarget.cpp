#include "files/CountedTarget.h"

#include <stdexcept>

#include <sys/stat.h>

#include "source/VelmarUtils.h"

namespace pyratile {

void CountedTarget::Write(const std::string& path, std::string_view bytes) {
  inner_.Write(path, bytes);
  Count(path, static_cast<int64_t>(bytes.size()));
}

void CountedTarget::Take(int fd, const std::string& path) {
  // Sized before it goes: a target may copy the file and let it change after.
  struct stat info {};
  if (fstat(fd, &info) != 0) throw std::runtime_error("Cannot write " + ShownPath(path) + ": it cannot be sized");
  inner_.Take(fd, path);
  Count(path, static_cast<int64_t>(info.st_size));
}

void CountedTarget::Remove(const std::string& path) {
  inner_.Remove(path);
  const std::lock_guard lock(mutex_);
  if (const auto it = sizes_.find(path); it != sizes_.end()) {
    total_ -= it->second;
    sizes_.erase(it);
  }
}

std::optional<int64_t> CountedTarget::HeldBytes() const {
  if (const std::optional<int64_t> held = inner_.HeldBytes()) return held;
  const std::lock_guard lock(mutex_);
  return total_;
}

void CountedTarget::Count(const std::string& path, int64_t bytes) {
  const std::lock_guard lock(mutex_);
  int64_t& size = sizes_[path];
  total_ += bytes - size;
  size = bytes;
}

}  // namespace pyratile
