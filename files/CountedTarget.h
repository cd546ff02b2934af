#pragma once
// A target that puts every file through another and keeps the size of each one this run put, so that a
// run's byte count is what it wrote: no walk of the folder afterwards, and no file an earlier run left.
// 16 bytes a put (a hash of the path and the size), so that a picture of millions of tiles costs little.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/OutputTarget.h"

namespace pyratile {

class CountedTarget final : public OutputTarget {
 public:
  explicit CountedTarget(OutputTarget& inner) : inner_(inner) {}

  void Write(const std::string& path, std::string_view bytes) override;
  void Take(int fd, const std::string& path) override;
  void MakeFolder(const std::string& folder) override { inner_.MakeFolder(folder); }
  std::optional<std::string> Read(const std::string& path) const override { return inner_.Read(path); }
  void Remove(const std::string& path) override;

  std::string SingleFile() const override { return inner_.SingleFile(); }
  // The inner target's own count where it has one (an archive's), else the files this run put and did
  // not take away, each at the size it was last put at.
  std::optional<int64_t> HeldBytes() const override;
  std::string ScratchFolder(const std::string& path) const override { return inner_.ScratchFolder(path); }
  void Finish() override { inner_.Finish(); }

 private:
  // A file taken away again.
  static constexpr int64_t kRemoved = -1;
  struct Put {
    uint64_t PathHash;
    int64_t Bytes;  // or kRemoved
  };
  void Count(const std::string& path, int64_t bytes);

  OutputTarget& inner_;
  mutable std::mutex mutex_;
  // Every put and removal in order; a path's last one is what lies there.
  mutable std::vector<Put> puts_;
};

}  // namespace pyratile
