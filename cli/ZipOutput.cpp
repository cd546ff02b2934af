#include "cli/ZipOutput.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "source/VelmarUtils.h"
#include "viewers/PageName.h"
#include "viewers/ZipArchive.h"

namespace pyratile::cli {

std::string ZipArchivePath(const std::string& outputFolder, const std::string& sourcePath) {
  return outputFolder + DefaultPictureName(FileNameOf(sourcePath)) + ".zip";
}

ZipOutput::ZipOutput(const std::string& outputFolder, const std::string& sourcePath)
    : archivePath_(ZipArchivePath(outputFolder, sourcePath)) {
  const std::string stem = DefaultPictureName(FileNameOf(sourcePath));
  std::string pattern = outputFolder + "." + stem + ".zip-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr)
    throw std::runtime_error("Cannot create a working folder in " + outputFolder + ": " + std::strerror(errno));
  folder_ = WithTrailingSeparator(name.data());
}

ZipOutput::~ZipOutput() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void ZipOutput::Archive(RunResult& result, ConsoleHost& host) const {
  if (result.Outcome != RunOutcome::Completed) return;
  const std::string completion = host.LastStatus();
  host.SetStatus("Writing " + FileNameOf(archivePath_));
  try {
    const bool written = MoveFolderIntoZip(folder_, archivePath_, [&host] {
      host.ProcessEvents();
      return !host.StopRequested();
    });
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
