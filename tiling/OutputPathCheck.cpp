#include "tiling/OutputPathCheck.h"

#include <sys/stat.h>

#include "source/VelmarUtils.h"
#include "tiling/TilingError.h"

namespace pyratile {

OutputPathCheck::OutputPathCheck(const std::string& sourcePath, const std::string& outputDir)
    : sourcePath_(sourcePath), outputDir_(outputDir) {
  struct stat source {};
  sourceKnown_ = ::stat(sourcePath.c_str(), &source) == 0;
  sourceDevice_ = source.st_dev;
  sourceInode_ = source.st_ino;
}

bool OutputPathCheck::FolderPresent(const std::string& folder) {
  if (const auto known = folders_.find(folder); known != folders_.end()) return known->second;
  bool present = false;
  struct stat status {};
  if (folder.size() <= outputDir_.size()) {
    present = ::stat(folder.c_str(), &status) == 0;
  } else if (FolderPresent(FolderOf(folder.substr(0, folder.size() - 1)))) {
    const std::string bare = folder.substr(0, folder.size() - 1);
    present = ::lstat(bare.c_str(), &status) == 0;
    if (present && S_ISLNK(status.st_mode))
      throw TilingError("The folder " + ShownPath(bare) +
                        " is a link. A run writes only into real folders inside its output folder; remove the link.");
  }
  folders_.emplace(folder, present);
  return present;
}

void OutputPathCheck::Check(const std::string& path) {
  if (!FolderPresent(FolderOf(path)) || !sourceKnown_) return;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && status.st_dev == sourceDevice_ && status.st_ino == sourceInode_)
    throw TilingError("This run would write over its own source " + ShownPath(sourcePath_) +
                      (path == sourcePath_ ? std::string() : " (reached as " + ShownPath(path) + ")") +
                      ". Choose another output folder.");
}

}  // namespace pyratile
