/*
 * Prepares the folders of a run and guards the output folder with a locked file. The RequireFolder
 * overloads share one helper that creates, looks again and explains a failure. OutputFolderLock
 * needs its folder to exist already, so RequireOutputFolder has to come first. HoldsStrips and
 * EarlierPyramidEntries only look at what lies in a folder and change nothing.
 */
#include "tiling/OutputFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "files/TextFile.h"
#include "source/VelmarUtils.h"
#include "tiling/TilingError.h"
#include "viewers/Layout.h"

namespace pyratile {

namespace {

// Why no folder is at path after an attempt to create it that reported error.
std::string MissingFolderCause(const std::string& folder, const std::error_code& error) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  // Looks at the link itself, so a link whose target is gone is still seen as a link; the exists
  // call below follows it to tell the two cases apart.
  const auto status = fs::symlink_status(folder, ignored);
  if (fs::is_symlink(status)) {
    const fs::path target = fs::read_symlink(folder, ignored);
    return "it is a link to " + ShownPath(target.string()) +
           (fs::exists(folder, ignored) ? ", which is not a folder" : ", which does not exist");
  }
  if (fs::exists(status)) return "a file of that name is in the way";
  return error ? error.message() : std::string(std::strerror(ENOENT));
}

// Success is judged by whether a folder is there afterwards, not by the error of the attempt, so a
// folder that another process made in the meantime is accepted. A link to a folder passes too.
void RequireFolder(const std::string& folder, bool parents, const char* role) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_directory(folder, error)) return;
  error.clear();
  if (parents) {
    fs::create_directories(folder, error);
  } else {
    // Makes one level only, so a missing parent is an error here.
    fs::create_directory(folder, error);
  }
  std::error_code ignored;
  if (fs::is_directory(folder, ignored)) return;
  throw TilingError(std::string("Cannot create the ") + role + " " + ShownPath(folder) + ": " +
                    MissingFolderCause(folder, error));
}

// Inode numbers are unique only within one device, hence both are compared.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void RequireFolder(const std::string& folder) { RequireFolder(folder, false, "folder"); }

void RequireOutputFolder(const std::string& folder) { RequireFolder(folder, true, "output folder"); }

void RequireFolder(OutputTarget& target, const std::string& folder) {
  if (target.SingleFile().empty())
    RequireFolder(folder);
  else
    target.MakeFolder(folder);
}

// Opens, locks, then verifies that the locked file is still the one at path_. The folder must not
// be empty, as its last character is read.
OutputFolderLock::OutputFolderLock(const std::string& folder) : path_(WithTrailingSeparator(folder) + kLockFileName) {
  const std::string shown = ShownPath(folder.back() == kPathSeparator ? folder.substr(0, folder.size() - 1) : folder);
  // A few tries: the run before may remove its lock file between our open and our lock.
  for (int attempt = 0; attempt < 8; ++attempt) {
    OwnFileOpening opening = OpenOwnFile(path_, O_RDWR | O_CREAT);
    UniqueFd file = std::move(opening.File);
    if (!file.IsOpen()) {
      // Not a lock file but a link or a FIFO put in its place: it goes, and the lock file is made anew.
      if (opening.NotAFile && ::unlink(path_.c_str()) == 0) continue;
      throw TilingError("Cannot write into the output folder " + shown + ": " +
                        (opening.Error != 0 ? std::strerror(opening.Error) : opening.Problem));
    }
    // Does not wait: a lock held elsewhere fails at once with EWOULDBLOCK, which gets its own
    // message.
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK)
        throw TilingError("Another run is writing into the output folder " + shown +
                          ". Wait until it has ended, or choose another output folder.");
      throw TilingError("Cannot lock the output folder " + shown + ": " + std::strerror(errno));
    }
    struct stat locked {};
    struct stat named {};
    // A lock on a file whose name was removed guards nothing, because another run could create and
    // lock a new file at that path. The open file is therefore compared with what the path names
    // now, and a mismatch starts another try.
    if (::fstat(file.Get(), &locked) == 0 && ::lstat(path_.c_str(), &named) == 0 && SameFile(locked, named)) {
      file_ = std::move(file);
      return;
    }
  }
  throw TilingError("Cannot lock the output folder " + shown + ": its lock file keeps changing");
}

// The unlink happens while the lock is still held, since file_ is destroyed after this body. In
// the reverse order, another run could take the lock and then lose its file. The comparison leaves
// a file alone that has replaced ours.
OutputFolderLock::~OutputFolderLock() {
  struct stat locked {};
  struct stat named {};
  if (::fstat(file_.Get(), &locked) == 0 && ::lstat(path_.c_str(), &named) == 0 && SameFile(locked, named))
    ::unlink(path_.c_str());
}

bool HoldsStrips(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  // A folder that does not exist holds no strips and gives false; a failed query gives true.
  if (!fs::exists(folder, error)) return error.value() != 0;
  for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    if (entry->path().extension() == kStripExtension) return true;
  // An error ends the walk early, and the unseen rest counts as if it held strips.
  return error.value() != 0;
}

std::vector<std::string> EarlierPyramidEntries(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  for (const char* tileFolder : {"img", "ClientBin"}) {
    const fs::path path = fs::path(folder) / tileFolder;
    // An empty tile folder is not reported.
    if (fs::is_directory(path, error) && !fs::is_empty(path, error)) found.push_back(std::string(tileFolder) + "/");
  }
  for (const char* page : {"PanoJS.html", "OpenZoom.html", "DeepZoom.html", "IIIF.html"})
    if (fs::exists(fs::path(folder) / page, error)) found.push_back(page);
  return found;
}

}  // namespace pyratile
