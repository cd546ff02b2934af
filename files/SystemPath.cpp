/*
 * Rebuilds a path part by part from its root, asking the file system only where a ".." appears.
 */
#include "files/SystemPath.h"

#include <filesystem>
#include <system_error>

namespace pyratile {

std::string AbsolutePath(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path whole = fs::absolute(path, error);
  fs::path reached = whole.root_path();
  for (const fs::path& part : whole.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      reached /= part;
      continue;
    }
    std::error_code missing;
    const fs::path real = fs::canonical(reached, missing);
    // The parent of the root is the root itself, so surplus ".." parts stay there.
    reached = (missing ? reached : real).parent_path();
  }
  return reached.string();
}

}  // namespace pyratile
