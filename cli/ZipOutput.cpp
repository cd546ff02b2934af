#include "cli/ZipOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "files/AtomicFile.h"
#include "files/TextFile.h"
#include "source/VelmarUtils.h"
#include "viewers/Layout.h"
#include "viewers/ZipArchive.h"

namespace pyratile::cli {

namespace {

// The six characters are those mkdtemp puts in place of the X's, so this must match the
// constructor's pattern.
bool IsWorkingFolderName(const std::string& name) {
  const std::size_t prefix = std::strlen(kZipWorkingFolderPrefix);
  return name.size() == prefix + 6 && name.compare(0, prefix, kZipWorkingFolderPrefix) == 0;
}

// The marker names its own folder, so that a marker copied elsewhere marks nothing.
std::string MarkerText(const std::string& folderName) { return "pyratile --zip working folder " + folderName + "\n"; }

// A working folder as a run makes it: a real folder of this user holding the marker, the run's output
// folder and the archive's temporary files, nothing else. A folder of that name made by anyone else
// is theirs, whatever it holds.
bool IsOwnWorkingFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return false;
  try {
    if (ReadOwnFile((folder / kZipMarkerName).string(), 4096) != MarkerText(folder.filename().string())) return false;
  } catch (const std::exception&) {
    return false;
  }
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const fs::file_status kind = entry->symlink_status(error);
    const std::string name = entry->path().filename().string();
    const bool expected = name == "output" ? fs::is_directory(kind) : fs::is_regular_file(kind);
    if (!expected) return false;
  }
  return !error;
}

// The working folders that killed runs left: no other run can be using one while this one holds the
// output folder's lock. A leftover that cannot be removed stays; this run needs none of them gone.
void RemoveKilledRunsLeftovers(const std::string& outputFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator entry(outputFolder, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code ignored;
    if (IsWorkingFolderName(entry->path().filename().string()) && IsOwnWorkingFolder(entry->path()))
      fs::remove_all(entry->path(), ignored);
  }
}

}  // namespace

std::string ZipArchivePath(const std::string& outputFolder, const std::string& sourcePath) {
  return outputFolder + SourceStem(sourcePath) + ".zip";
}

ZipOutput::ZipOutput(const std::string& outputFolder, const std::string& sourcePath) : lock_(outputFolder) {
  RemoveKilledRunsLeftovers(outputFolder);
  archivePath_ = ZipArchivePath(outputFolder, sourcePath);
  std::string pattern = outputFolder + kZipWorkingFolderPrefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr)
    throw std::runtime_error("Cannot create a working folder in " + ShownPath(outputFolder) + ": " +
                             std::strerror(errno));
  working_ = WithTrailingSeparator(name.data());
  folder_ = working_ + "output" + kPathSeparator;
  std::error_code error = WriteFileAtomically(working_ + kZipMarkerName, MarkerText(FileNameOf(name.data())));
  if (!error) std::filesystem::create_directory(folder_, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove_all(working_, ignored);
    throw std::runtime_error("Cannot create a working folder in " + ShownPath(outputFolder) + ": " + error.message());
  }
}

ZipOutput::~ZipOutput() {
  std::error_code ignored;
  // Members are destroyed after this body, so lock_ is still held during the removal.
  std::filesystem::remove_all(working_, ignored);
}

void ZipOutput::Archive(RunResult& result, RunHost& host, const std::string& completion) const {
  if (result.Outcome != RunOutcome::Completed) return;
  host.SetStatus("Writing " + FileNameOf(archivePath_));
  try {
    const bool written = MoveFolderIntoZip(
        folder_, archivePath_,
        [&host] {
          host.ProcessEvents();
          return !host.StopRequested();
        },
        working_);
    if (!written) {
      host.SetStatus("Tiling aborted");
      result.Outcome = RunOutcome::Aborted;
      return;
    }
  } catch (const std::exception& error) {
    host.ShowMessage(error.what());
    host.SetStatus("Tiling failed");
    result.Outcome = RunOutcome::Failed;
    return;
  }
  host.SetStatus(completion);
}

}  // namespace pyratile::cli
