/*
 * Tests each path of a run against the identity of its source and the folders leading to it. The
 * constructor records the source's device, inode, folder and name, then puts the output folder at
 * the front of chain_. Check finds the path's folder, through Look where it differs from the last
 * one, and compares the file name with the names known to be the source. Look keeps chain_ as a
 * single path from the output folder downwards, and LookBelow examines each folder added to it.
 */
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

// Lets unique_ptr close the directory on every way out, exceptions included.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

OutputPathCheck::OutputPathCheck(const std::string& sourcePath, const std::string& outputDir)
    : sourcePath_(sourcePath) {
  struct stat source {};
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(sourcePath, error);
  struct stat folder {};
  // If the source cannot be resolved, for instance because it is no file on disk, the name test is
  // off, while links and paths outside the folder are still refused.
  sourceKnown_ = !error && ::stat(real.c_str(), &source) == 0 && ::stat(real.parent_path().c_str(), &folder) == 0;
  sourceDevice_ = source.st_dev;
  sourceInode_ = source.st_ino;
  sourceHasOtherNames_ = source.st_nlink > 1;
  sourceFolderDevice_ = folder.st_dev;
  sourceFolderInode_ = folder.st_ino;
  sourceName_ = real.filename().string();

  // The output folder itself may be a link: its target is where the user wants the pyramid.
  Folder root;
  root.Path = outputDir;
  // The struct is used again here; the source's values have been copied out above.
  root.Present = ::stat(outputDir.c_str(), &source) == 0;
  chain_.push_back(LookBelow(root, {}));
}

bool OutputPathCheck::IsSource(const struct stat& status) const {
  return status.st_dev == sourceDevice_ && status.st_ino == sourceInode_;
}

// name empty: the parent itself, whose presence is known already.
OutputPathCheck::Folder OutputPathCheck::LookBelow(const Folder& parent, const std::string& name) const {
  Folder state;
  state.Path = parent.Path + name;
  struct stat status {};
  if (name.empty()) {
    state.Present = parent.Present && ::stat(state.Path.c_str(), &status) == 0;
  } else {
    state.Path += kPathSeparator;
    // The separator is cut off because lstat on a path ending in one follows the link, which would
    // hide it. Below an absent parent nothing is looked up.
    state.Present = parent.Present && ::lstat(state.Path.substr(0, state.Path.size() - 1).c_str(), &status) == 0;
    if (state.Present && S_ISLNK(status.st_mode))
      throw TilingError("The folder " + ShownPath(state.Path.substr(0, state.Path.size() - 1)) +
                        " is a link. A run writes only into real folders inside its output folder; remove the link.");
  }
  if (!state.Present || !sourceKnown_) return state;
  // Comparing the folder's identity, not its path, also finds the source when the output folder is
  // reached by another route.
  if (status.st_dev == sourceFolderDevice_ && status.st_ino == sourceFolderInode_)
    state.SourceNames.insert(sourceName_);
  // Other names of the source are found by their inode; only then is the folder read.
  if (sourceHasOtherNames_ && status.st_dev == sourceDevice_) {
    if (const std::unique_ptr<DIR, DirCloser> dir(::opendir(state.Path.c_str())); dir) {
      while (const dirent* entry = ::readdir(dir.get())) {
        // The directory entry rules out most files without an lstat. Where the type is unknown the
        // entry decides nothing, so the file is looked at.
        if (entry->d_type != DT_UNKNOWN && (entry->d_type != DT_REG || entry->d_ino != sourceInode_)) continue;
        struct stat file {};
        if (::lstat((state.Path + entry->d_name).c_str(), &file) == 0 && IsSource(file))
          state.SourceNames.insert(entry->d_name);
      }
    }
  }
  return state;
}

// Drops folders from the end of the chain until the rest leads to the wanted one, then adds what
// is missing. From "/out/img/1/" to "/out/img/2/" it drops one folder and adds one. The trailing
// separators keep "/out/img/1/" from passing as a parent of "/out/img/10/". The reference holds
// until the chain changes again.
const OutputPathCheck::Folder& OutputPathCheck::Look(const std::string& folder, const std::string& path) {
  if (!StartsWith(folder, chain_.front().Path))
    throw TilingError("This run would write " + ShownPath(path) + ", outside its output folder " +
                      ShownPath(chain_.front().Path) + ".");
  while (!StartsWith(folder, chain_.back().Path)) chain_.pop_back();
  while (chain_.back().Path.size() < folder.size()) {
    const std::size_t start = chain_.back().Path.size();
    const std::string name = folder.substr(start, folder.find(kPathSeparator, start) - start);
    // An empty name comes from a doubled separator and is refused along with the dots.
    if (name.empty() || name == "." || name == "..")
      throw TilingError("This run would write " + ShownPath(path) + ", outside its output folder " +
                        ShownPath(chain_.front().Path) + ".");
    chain_.push_back(LookBelow(chain_.back(), name));
  }
  return chain_.back();
}

void OutputPathCheck::Check(const std::string& path) {
  // Without a separator find_last_of gives npos, which wraps to 0 here; the folder is then empty
  // and Look refuses the path.
  const std::size_t nameStart = path.find_last_of(kPathSeparator) + 1;
  // Equal length and equal prefix mean the same folder as last time, so runs of tiles in one
  // folder need no new look.
  const Folder& folder = chain_.back().Path.size() == nameStart && StartsWith(path, chain_.back().Path)
                             ? chain_.back()
                             : Look(path.substr(0, nameStart), path);
  if (folder.SourceNames.empty() || folder.SourceNames.count(path.substr(nameStart)) == 0) return;
  throw TilingError("This run would write over its own source " + ShownPath(sourcePath_) +
                    (path == sourcePath_ ? std::string() : " (reached as " + ShownPath(path) + ")") +
                    ". Choose another output folder.");
}

}  // namespace pyratile
