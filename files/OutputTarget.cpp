/*
 * Maps a run's file operations straight onto the disk: a failed Take throws with the path and the
 * system's reason, while folder creation and removal drop their errors.
 */
#include "files/OutputTarget.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "files/AtomicFile.h"
#include "files/Folders.h"
#include "files/TextFile.h"
#include "source/VelmarUtils.h"

namespace pyratile {
void FolderTarget::Write(const std::string& path, std::string_view bytes) { WriteWholeFile(path, bytes); }

void FolderTarget::Take(int fd, const std::string& path) {
  if (const std::error_code error = PlaceFileAtomically(path, fd))
    throw std::runtime_error("Cannot write " + ShownPath(path) + ": " + error.message());
}

void FolderTarget::MakeFolder(const std::string& folder) { EnsureFolder(folder); }

std::optional<std::string> FolderTarget::Read(const std::string& path) const {
  std::error_code error;
  // A check that fails also gives false, so a path that cannot be examined reads as no file.
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  return ReadWholeFile(path);
}

void FolderTarget::Remove(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
}

std::string FolderTarget::ScratchFolder(const std::string& path) const { return FolderOf(path); }

OutputTarget& FilesAsNamed() {
  // Built on the first call, once even with several threads; having no state, it can be shared
  // without a lock.
  static FolderTarget target;
  return target;
}

}  // namespace pyratile
