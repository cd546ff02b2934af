// pyratile-cli: the command-line twin of the desktop tool, on the same engine. Several sources are
// tiled one after the other, each with all the threads.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/CliOptions.h"
#include "cli/CliSource.h"
#include "cli/ConsoleHost.h"
#include "cli/Interrupt.h"
#include "cli/RunNotices.h"
#include "cli/SourceList.h"
#include "cli/ZipOutput.h"
#include "source/VelmarUtils.h"
#include "tiling/OutputFolder.h"
#include "tiling/TilingError.h"
#include "tiling/TilingRun.h"

using namespace pyratile;
using namespace pyratile::cli;

namespace {

int ExitCodeOf(const RunResult& result) {
  switch (result.Outcome) {
    case RunOutcome::Completed:
      return result.ReadFailed || result.ViewerFilesFailed ? kExitFailed : kExitCompleted;
    case RunOutcome::Aborted:
      return InterruptExitCode();
    default:
      return kExitFailed;
  }
}

bool PrepareOutputFolder(const std::string& folder, MessageSink& messages) {
  try {
    RequireOutputFolder(folder);
    return true;
  } catch (const TilingError& error) {
    messages.ShowMessage(error.what());
    return false;
  }
}

// The last error libtiff reported: with a row that cannot be read, it says more than the system does.
std::string lastTiffError;

void RecordTiffError(const std::string& module, const std::string& message) {
  lastTiffError = module.empty() ? message : module + ": " + message;
}

// Tiles one source and prints its last line, led by the source's name when several are tiled.
int TileOneSource(const CliOptions& options, const SourceJob& job, bool several) {
  ConsoleHost host(options.ViewerChoice != Viewer::None, isatty(STDOUT_FILENO) == 1);
  std::error_code error;
  const std::string sourcePath = std::filesystem::absolute(job.Source, error).lexically_normal().string();
  const std::string label = several ? FileNameOf(sourcePath) + ": " : std::string();
  if (several) std::printf("%s -> %s\n", ShownPath(job.Source).c_str(), ShownPath(job.Output).c_str());
  // A source that never reaches a run still gets its line among the others.
  const auto notTiled = [&](int code) {
    if (several) std::printf("%sNot tiled\n", label.c_str());
    return code;
  };
  if (const std::string problem = SourceFileProblem(sourcePath); !problem.empty()) {
    host.ShowMessage(problem);
    return notTiled(kExitFailed);
  }

  TVelmar source;
  source.Info.FileName = sourcePath;
  switch (ProbeSource(options, source, host)) {
    case SourceCheck::Accepted:
      break;
    case SourceCheck::Refused:
      return notTiled(kExitFailed);
    case SourceCheck::BadUsage:
      return notTiled(kExitUsage);
  }

  std::string output;
  if (!job.Output.empty()) {
    output = std::filesystem::absolute(job.Output, error).lexically_normal().string();
    if (!PrepareOutputFolder(output, host)) return notTiled(kExitFailed);
  }
  const std::string outputFolder = output.empty() ? FolderOf(sourcePath) : WithTrailingSeparator(output);
  // A --zip run writes into a fresh working folder of its own and replaces nothing but its archive.
  if (!options.Zip)
    if (const auto notice = EarlierPyramidNotice(outputFolder)) host.ShowMessage(*notice);

  RunSettings settings;
  settings.SourcePath = sourcePath;
  settings.SourceFileName = FileNameOf(sourcePath);
  settings.OutputDirText = WithTrailingSeparator(output);
  std::optional<ZipOutput> zip;
  if (options.Zip) {
    try {
      zip.emplace(outputFolder, sourcePath);
    } catch (const std::exception& failure) {
      host.ShowMessage(failure.what());
      return notTiled(kExitFailed);
    }
    settings.OutputDirText = zip->Folder();
  }
  settings.TileSizeText = std::to_string(options.TileSize);
  settings.TileSizeValid = true;  // the run checks the text itself
  settings.Quality = static_cast<uint8_t>(options.Quality);
  settings.FilterIndex = options.FilterIndex;
  settings.Threads = options.Threads;
  settings.PictureName = options.Title;
  settings.Iiif = options.ViewerChoice == Viewer::Iiif2 ? IiifVersion::V2 : IiifVersion::V3;
  settings.IiifId = options.IiifId;
  settings.KeepColours = options.KeepColours;
  settings.Backdrop = options.Backdrop;

  LevelTable levelTable;
  lastTiffError.clear();
  const auto start = std::chrono::steady_clock::now();
  RunResult result;
  switch (options.ViewerChoice) {
    case Viewer::PanoJS:
    case Viewer::None:
      result = TilePanoJS(source, levelTable, settings, host);
      break;
    case Viewer::Zoomify:
      result = TileZoomify(source, levelTable, settings, host);
      break;
    case Viewer::DeepZoom:
      result = TileDeepZoom(source, levelTable, settings, host);
      break;
    case Viewer::Iiif3:
    case Viewer::Iiif2:
      result = TileIIIF(source, levelTable, settings, host);
      break;
  }
  if (zip) zip->Archive(result, host);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  host.EndProgressLine();
  std::string last = host.LastStatus();
  if (result.ReadFailed && result.Outcome == RunOutcome::Completed) {
    host.ShowMessage("Row " + FormatThousands(int64_t{result.FailedRow} + 1) + " of " + ShownPath(sourcePath) +
                     " cannot be read: " + (lastTiffError.empty() ? result.ReadFailure : lastTiffError));
    last = IncompleteStatus(result.FailedRow, source.Info);
  }
  if (!last.empty()) std::printf("%s%s%s\n", label.c_str(), last.c_str(), ElapsedTimeSuffix(elapsed.count()).c_str());
  std::fflush(stdout);
  return ExitCodeOf(result);
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreBrokenPipes();
  InstallTiffHandlers();
  TiffErrorHook = RecordTiffError;
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.Options) return parsed.ExitCode;
  const CliOptions& options = *parsed.Options;

  std::string problem;
  const auto jobs = PlanSourceJobs(options.Sources, options.Output, problem);
  if (!jobs) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return kExitUsage;
  }
  if (const auto notice = TileSizeNotice(options.ViewerChoice, options.TileSize, options.TileSizeGiven))
    std::fprintf(stderr, "%s\n", notice->c_str());

  InstallInterruptHandler();
  int exitCode = kExitCompleted;
  for (const SourceJob& job : *jobs) {
    // A Ctrl-C between two runs would otherwise be cleared by the next one.
    if (InterruptRequested()) return InterruptExitCode();
    const int code = TileOneSource(options, job, jobs->size() > 1);
    if (InterruptRequested()) return InterruptExitCode();
    exitCode = std::max(exitCode, code);
  }
  return exitCode;
}
