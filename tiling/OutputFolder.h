#pragma once
// The folders a run writes into: created with the real reason when they cannot be, and held by one
// run at a time.

#include <string>
#include <vector>

#include "files/OutputTarget.h"
#include "files/UniqueFd.h"

namespace pyratile {

// The file that marks a folder as taken by a run; it lies in the folder while the run lasts.
inline constexpr const char* kLockFileName = ".pyratile.lock";

// Creates the folder unless a folder is there already. Throws TilingError naming the folder and the
// cause: the system's reason, a file in the way, or a link that leads nowhere.
void RequireFolder(const std::string& folder);
// The same for the output folder a user named, with the folders above it.
void RequireOutputFolder(const std::string& folder);
// The same where the target's files lie on the disk as named; an archive makes the folder itself.
void RequireFolder(OutputTarget& target, const std::string& folder);

// Whether a strip file (".raw") lies anywhere below folder, as a stopped run leaves them; true also when
// the folder cannot be looked through. A run into a folder without them need not clear each strip's
// name before it makes the tile.
bool HoldsStrips(const std::string& folder);

// What an earlier run left in folder: its tile folders ("img/", "ClientBin/") and pages of any layout,
// in that order. Empty for a folder that holds no pyramid.
std::vector<std::string> EarlierPyramidEntries(const std::string& folder);

// An exclusive lock on an existing output folder, held while the object lives. A second run into the
// same folder is refused at once, while runs into different folders go side by side. The lock dies
// with the process, so a killed run leaves no folder locked; its lock file is reused.
class OutputFolderLock {
 public:
  // Throws TilingError, naming the folder, when another run holds it or the lock file cannot be made.
  explicit OutputFolderLock(const std::string& folder);
  OutputFolderLock(const OutputFolderLock&) = delete;
  OutputFolderLock& operator=(const OutputFolderLock&) = delete;
  // Removes the lock file, then lets the lock go.
  ~OutputFolderLock();

 private:
  std::string path_;
  UniqueFd file_;
};

}  // namespace pyratile
