#pragma once
// --zip: the run writes into a hidden folder of its own beside the archive, and a finished run's
// folder then becomes the archive <stem>.zip. The folder is new and empty, so nothing of an earlier
// run in the output folder can slip into the archive, and nothing is left of it however the run ends.

#include <string>

#include "cli/ConsoleHost.h"
#include "tiling/TilingRun.h"

namespace pyratile::cli {

// The archive of the source at sourcePath in outputFolder (ending in a separator).
std::string ZipArchivePath(const std::string& outputFolder, const std::string& sourcePath);

class ZipOutput {
 public:
  // Creates the working folder in outputFolder (ending in a separator) for the archive of the source
  // at sourcePath. Throws std::runtime_error naming the folder when it cannot be created.
  ZipOutput(const std::string& outputFolder, const std::string& sourcePath);
  ~ZipOutput();
  ZipOutput(const ZipOutput&) = delete;
  ZipOutput& operator=(const ZipOutput&) = delete;

  // Where the run writes, with a trailing separator.
  const std::string& Folder() const { return folder_; }
  const std::string& ArchivePath() const { return archivePath_; }

  // Moves a completed run's output into the archive, the status saying so meanwhile and the run's
  // completion text again at the end. Stop ends it as an aborted run and a failure as a failed one,
  // with no archive.
  void Archive(RunResult& result, ConsoleHost& host) const;

 private:
  std::string folder_;
  std::string archivePath_;
};

}  // namespace pyratile::cli
