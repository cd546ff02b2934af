#include "tiling/OutputPathCheck.h"

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "source/VelmarUtils.h"
#include "tiling/TilingError.h"

namespace pyratile {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

OutputPathCheck::OutputPathCheck(const std::string& sourcePath, const std::string& outputDir)
    : sourcePath_(sourcePath), outputDir_(outputDir) {
  struct stat source {};
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(sourcePath, error);
  struct stat folder {};
  sourceKnown_ = !error && ::stat(real.c_str(), &source) == 0 && ::stat(real.parent_path().c_str(), &folder) == 0;
  sourceDevice_ = source.st_dev;
  sourceInode_ = source.st_ino;
  sourceHasOtherNames_ = source.st_nlink > 1;
  sourceFolderDevice_ = folder.st_dev;
  sourceFolderInode_ = folder.st_ino;
  sourceName_ = real.filename().string();
}

bool OutputPathCheck::IsSource(const struct stat& status) const {
  return status.st_dev == sourceDevice_ && status.st_ino == sourceInode_;
}

const OutputPathCheck::Folder& OutputPathCheck::Look(const std::string& folder) {
  if (const auto known = folders_.find(folder); known != folders_.end()) return known->second;
  Folder state;
  struct stat status {};
  if (folder.size() <= outputDir_.size()) {
    state.Present = ::stat(folder.c_str(), &status) == 0;
  } else if (Look(FolderOf(folder.substr(0, folder.size() - 1))).Present) {
    const std::string bare = folder.substr(0, folder.size() - 1);
    state.Present = ::lstat(bare.c_str(), &status) == 0;
    if (state.Present && S_ISLNK(status.st_mode))
      throw TilingError("The folder " + ShownPath(bare) +
                        " is a link. A run writes only into real folders inside its output folder; remove the link.");
  }
  if (state.Present && sourceKnown_) {
    if (status.st_dev == sourceFolderDevice_ && status.st_ino == sourceFolderInode_)
      state.SourceNames.insert(sourceName_);
    // Other names of the source are found by their inode; only then is the folder read.
    if (sourceHasOtherNames_ && status.st_dev == sourceDevice_) {
      if (const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str())); dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
          if (entry->d_type != DT_UNKNOWN && (entry->d_type != DT_REG || entry->d_ino != sourceInode_)) continue;
          struct stat file {};
          if (::lstat((folder + entry->d_name).c_str(), &file) == 0 && IsSource(file))
            state.SourceNames.insert(entry->d_name);
        }
      }
    }
  }
  return folders_.emplace(folder, std::move(state)).first->second;
}

void OutputPathCheck::Check(const std::string& path) {
  const std::size_t nameStart = path.find_last_of(kPathSeparator) + 1;
  if (!last_ || path.compare(0, nameStart, lastFolder_) != 0) {
    lastFolder_.assign(path, 0, nameStart);
    last_ = &Look(lastFolder_);
  }
  if (last_->SourceNames.empty() || last_->SourceNames.count(path.substr(nameStart)) == 0) return;
  throw TilingError("This run would write over its own source " + ShownPath(sourcePath_) +
                    (path == sourcePath_ ? std::string() : " (reached as " + ShownPath(path) + ")") +
                    ". Choose another output folder.");
}

}  // namespace pyratile
