/*
 * Gives a --zip run a private folder to write into and turns it into the archive afterwards. The
 * constructor locks the output folder, clears leftovers and creates the folder; the caller tiles
 * into it and then calls Archive with the run's result. The destructor removes the working folder
 * whichever way that went.
 */
#include "cli/ZipOutput.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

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

// The working folders that killed runs left: no other run can be using one while this one holds the
// output folder's lock. A leftover that cannot be removed stays; this run needs none of them gone.
void RemoveKilledRunsLeftovers(const std::string& outputFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (fs::directory_iterator entry(outputFolder, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code ignored;
    // is_directory follows symbolic links, so links are ruled out separately and left in place.
    if (IsWorkingFolderName(entry->path().filename().string()) && entry->is_directory(ignored) &&
        !entry->is_symlink(ignored))
      fs::remove_all(entry->path(), ignored);
  }
}

}  // namespace

std::string ZipArchivePath(const std::string& outputFolder, const std::string& sourcePath) {
  return outputFolder + SourceStem(sourcePath) + ".zip";
}

// The lock is taken before the body runs, so leftovers are removed only once no other run can own
// them.
ZipOutput::ZipOutput(const std::string& outputFolder, const std::string& sourcePath) : lock_(outputFolder) {
  RemoveKilledRunsLeftovers(outputFolder);
  archivePath_ = ZipArchivePath(outputFolder, sourcePath);
  std::string pattern = outputFolder + kZipWorkingFolderPrefix + "XXXXXX";
  // mkdtemp writes the final name over its argument, so it needs a writable, NUL-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr)
    throw std::runtime_error("Cannot create a working folder in " + ShownPath(outputFolder) + ": " +
                             std::strerror(errno));
  working_ = WithTrailingSeparator(name.data());
  folder_ = working_ + "output" + kPathSeparator;
  std::error_code error;
  if (!std::filesystem::create_directory(folder_, error)) {
    // The destructor does not run when a constructor throws, so the working folder is removed
    // here.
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

void ZipOutput::Archive(RunResult& result, ConsoleHost& host) const {
  if (result.Outcome != RunOutcome::Completed) return;
  // Kept because the status set next replaces the run's completion text, which returns once the
  // archive is written.
  const std::string completion = host.LastStatus();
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
