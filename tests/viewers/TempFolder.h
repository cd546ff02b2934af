#pragma once
// A fresh folder below the system's temporary folder, removed with everything in it at the end.

#include <filesystem>
#include <random>
#include <string>

#include "source/VelmarUtils.h"

namespace pyratile::testing {

class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("pyratile-viewers-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, ending in a separator, or a path below it.
  std::string Path(const std::string& relative = "") const { return WithTrailingSeparator(path_.string()) + relative; }

 private:
  std::filesystem::path path_;
};

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace pyratile::testing
