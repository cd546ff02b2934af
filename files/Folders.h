#pragma once
// Folders made on the way to the files written into them.

#include <string>
#include <unordered_set>

#include "files/OutputTarget.h"

namespace pyratile {

// Creates the folder when no folder of that path exists yet; the outcome is left to the first file
// written into it.
void EnsureFolder(const std::string& folder);

// The folders one run has already ensured, so that naming thousands of tiles tests each folder once.
// A folder removed later in the run is not made again: the first tile written into it fails. The folders
// are made where the run's files go: in the target given, else on the disk as named.
class KnownFolders {
 public:
  explicit KnownFolders(OutputTarget* target = nullptr) : target_(target) {}
  void Ensure(const std::string& folder);

 private:
  OutputTarget* target_;
  std::unordered_set<std::string> known_;
};

// Ensures the folder once per run where the run's known folders are given, else every time.
void EnsureFolderOf(KnownFolders* known, const std::string& folder);

}  // namespace pyratile
