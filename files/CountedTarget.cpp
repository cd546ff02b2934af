#include "files/CountedTarget.h"

#include <algorithm>
#include <functional>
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
  Count(path, kRemoved);
}

std::optional<int64_t> CountedTarget::HeldBytes() const {
  if (const std::optional<int64_t> held = inner_.HeldBytes()) return held;
  const std::lock_guard lock(mutex_);
  // Stable, so that each path's puts stay in the order they came and its last one ends its run.
  std::stable_sort(puts_.begin(), puts_.end(), [](const Put& a, const Put& b) { return a.PathHash < b.PathHash; });
  int64_t total = 0;
  for (std::size_t i = 0; i < puts_.size(); ++i)
    if ((i + 1 == puts_.size() || puts_[i + 1].PathHash != puts_[i].PathHash) && puts_[i].Bytes != kRemoved)
      total += puts_[i].Bytes;
  return total;
}

void CountedTarget::Count(const std::string& path, int64_t bytes) {
  const uint64_t hash = std::hash<std::string>{}(path);
  const std::lock_guard lock(mutex_);
  puts_.push_back({hash, bytes});
}

}  // namespace pyratile
