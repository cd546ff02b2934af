#pragma once
// --zip: the run writes into a hidden working folder of its own in the output folder, and a finished
// run's output then becomes the archive <stem>.zip. The folder is new and empty, so nothing of an
// earlier run in the output folder can slip into the archive, and nothing is left of it however the
// run ends, but for a killed run: the next --zip run into the same folder removes that.

#include <string>

#include "tiling/OutputFolder.h"
#include "tiling/RunHost.h"
#include "tiling/TilingRun.h"

namespace pyratile::cli {

// The working folders are named this and six characters, and hold a marker file of this name.
inline constexpr const char* kZipWorkingFolderPrefix = ".pyratile-zip-";
inline constexpr const char* kZipMarkerName = ".pyratile-zip-working";

// The archive of the source at sourcePath in outputFolder (ending in a separator).
std::string ZipArchivePath(const std::string& outputFolder, const std::string& sourcePath);

class ZipOutput {
 public:
  // Takes the output folder (ending in a separator) as a plain run into it would, removes what killed
  // --zip runs left there (working folders with the marker and the structure a run gives them; any
  // other folder of such a name stays), and creates the working folder for the archive of the source at
  // sourcePath. Throws std::runtime_error (TilingError for the lock) naming the folder when another
  // run holds it or the working folder cannot be created.
  ZipOutput(const std::string& outputFolder, const std::string& sourcePath);
  ~ZipOutput();
  ZipOutput(const ZipOutput&) = delete;
  ZipOutput& operator=(const ZipOutput&) = delete;

  // Where the run writes, with a trailing separator.
  const std::string& Folder() const { return folder_; }
  const std::string& ArchivePath() const { return archivePath_; }

  // Moves a completed run's output into the archive, the status saying so meanwhile and completion
  // (the run's own ending text) again at the end. Stop ends it as an aborted run and a failure as a
  // failed one, with no archive.
  void Archive(RunResult& result, RunHost& host, const std::string& completion) const;

 private:
  OutputFolderLock lock_;  // held until the working folder is gone
  std::string working_;    // the hidden working folder, with a trailing separator
  std::string folder_;     // the run's output inside it
  std::string archivePath_;
};

}  // namespace pyratile::cli
