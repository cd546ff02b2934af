#include "files/OutputTarget.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "files/Folders.h"
#include "files/TextFile.h"
#include "source/VelmarUtils.h"

namespace pyratile {
void FolderTarget::Write(const std::string& path, std::string_view bytes) { WriteWholeFile(path, bytes); }

// A rename replaces a link at path rather than following it, as WriteFileAtomically does.
void FolderTarget::Move(const std::string& localPath, const std::string& path) {
  if (localPath == path) return;
  if (std::rename(localPath.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(localPath.c_str());
    throw std::runtime_error("Cannot write " + ShownPath(path) + ": " + std::strerror(error));
  }
}

void FolderTarget::MakeFolder(const std::string& folder) { EnsureFolder(folder); }

std::optional<std::string> FolderTarget::Read(const std::string& path) const {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return std::nullopt;
  return ReadWholeFile(path);
}

void FolderTarget::Remove(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
}

std::string FolderTarget::ScratchFolder(const std::string& path) const { return FolderOf(path); }

OutputTarget& FilesAsNamed() {
  static FolderTarget target;
  return target;
}

}  // namespace pyratile
