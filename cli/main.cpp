// pyratile-cli: the command-line twin of the desktop tool, on the same engine.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/CliOptions.h"
#include "cli/CliSource.h"
#include "cli/ConsoleHost.h"
#include "cli/Interrupt.h"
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

}  // namespace

int main(int argc, char** argv) {
  IgnoreBrokenPipes();
  InstallTiffHandlers();
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.Options) return parsed.ExitCode;
  const CliOptions& options = *parsed.Options;

  ConsoleHost host(options.ViewerChoice != Viewer::None, isatty(STDOUT_FILENO) == 1);
  std::error_code error;
  const std::string sourcePath = std::filesystem::absolute(options.Source, error).lexically_normal().string();
  if (const std::string problem = SourceFileProblem(sourcePath); !problem.empty()) {
    host.ShowMessage(problem);
    return kExitFailed;
  }

  TVelmar source;
  source.Info.FileName = sourcePath;
  switch (ProbeSource(options, source, host)) {
    case SourceCheck::Accepted:
      break;
    case SourceCheck::Refused:
      return kExitFailed;
    case SourceCheck::BadUsage:
      return kExitUsage;
  }

  std::string output;
  if (!options.Output.empty()) {
    output = std::filesystem::absolute(options.Output, error).lexically_normal().string();
    if (!PrepareOutputFolder(output, host)) return kExitFailed;
  }

  RunSettings settings;
  settings.SourcePath = sourcePath;
  settings.SourceFileName = FileNameOf(sourcePath);
  settings.OutputDirText = WithTrailingSeparator(output);
  settings.TileSizeText = std::to_string(options.TileSize);
  settings.TileSizeValid = true;  // the run checks the text itself
  settings.Quality = static_cast<uint8_t>(options.Quality);
  settings.FilterIndex = options.FilterIndex;
  settings.Threads = options.Threads;

  InstallInterruptHandler();
  LevelTable levelTable;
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
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  host.EndProgressLine();
  if (!host.LastStatus().empty()) std::printf("%s%s\n", host.LastStatus().c_str(), ElapsedTimeSuffix(elapsed.count()).c_str());
  return ExitCodeOf(result);
}
