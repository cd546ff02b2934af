/*
 * Creates output folders on demand, a run's set of seen paths sparing repeated checks.
 */
#include "files/Folders.h"

#include <filesystem>
#include <system_error>

namespace pyratile {

void EnsureFolder(const std::string& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) std::filesystem::create_directory(folder, error);
}

void KnownFolders::Ensure(const std::string& folder) {
  // The path is recorded before the attempt, so a failed one is not repeated.
  if (known_.insert(folder).second) TargetOf(target_).MakeFolder(folder);
}

void EnsureFolderOf(KnownFolders* known, const std::string& folder) {
  if (known) {
    known->Ensure(folder);
  } else {
    EnsureFolder(folder);
  }
}

}  // namespace pyratile
