// pyratile-cli: the command-line twin of the desktop tool, on the same engine. Several sources are
// tiled one after the other, each with all the threads.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliSource.h"
#include "cli/ConsoleHost.h"
#include "cli/IiifCollection.h"
#include "cli/Interrupt.h"
#include "cli/RunNotices.h"
#include "cli/SourceList.h"
#include "cli/TerminalText.h"
#include "cli/ZipOutput.h"
#include "source/VelmarUtils.h"
#include "tiling/OutputFolder.h"
#include "tiling/RunEndings.h"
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

// Tiles one source and prints its last line, led by the source's name when several are tiled.
// A IIIF run's manifest goes into collection, where the command's collection lists it.
int TileOneSource(const CliOptions& options, const SourceJob& job, bool several,
                  std::vector<IiifCollectionItem>& collection) {
  ConsoleHost host(options.ViewerChoice != Viewer::None, isatty(STDOUT_FILENO) == 1);
  std::error_code error;
  const std::string sourcePath = std::filesystem::absolute(job.Source, error).lexically_normal().string();
  const std::string label = several ? TerminalText(FileNameOf(sourcePath)) + ": " : std::string();
  if (several)
    std::printf("%s\n", TerminalText(ShownPath(job.Source) + " -> " + ShownPath(job.Output)).c_str());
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
  settings.Credit = options.Credit;
  settings.Iiif = options.ViewerChoice == Viewer::Iiif2 ? IiifVersion::V2 : IiifVersion::V3;
  settings.IiifId = options.IiifId;
  // Several sources lie one folder deeper, each in its own below the published output folder.
  settings.IiifBase = options.IiifBase.empty() || !several
                          ? options.IiifBase
                          : options.IiifBase + "/" + DefaultIiifId(std::filesystem::path(job.Output).filename().string());
  settings.KeepColours = options.KeepColours;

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
    case Viewer::Iiif3:
    case Viewer::Iiif2:
      result = TileIIIF(source, levelTable, settings, host);
      break;
  }
  if (zip) zip->Archive(result, host);
  if (!zip && !result.IiifManifestId.empty())
    collection.push_back(CollectionItem(job, result.IiifManifestId, result.PictureName));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  host.EndProgressLine();
  std::string last = host.LastStatus();
  if (result.ReadFailed && result.Outcome == RunOutcome::Completed) {
    host.ShowMessage(UnreadRowMessage(result.FailedRow, sourcePath, result.ReadFailure));
    last = IncompleteStatus(result.FailedRow, source.Info.Height);
  }
  if (!last.empty())
    std::printf("%s%s%s\n", label.c_str(), TerminalText(last).c_str(), ElapsedTimeSuffix(elapsed.count()).c_str());
  std::fflush(stdout);
  return ExitCodeOf(result);
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreBrokenPipes();
  InstallTiffHandlers();
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.Options) return parsed.ExitCode;
  const CliOptions& options = *parsed.Options;

  std::string problem;
  const auto jobs = PlanSourceJobs(options.Sources, options.Output, problem);
  if (!jobs) {
    std::fprintf(stderr, "%s\n", TerminalText(problem).c_str());
    return kExitUsage;
  }
  if (const auto notice = TileSizeNotice(options.ViewerChoice, options.TileSize, options.TileSizeGiven))
    std::fprintf(stderr, "%s\n", notice->c_str());
  if (const auto notice = IiifIdNotice(options)) std::fprintf(stderr, "%s\n", notice->c_str());

  InstallInterruptHandler();
  int exitCode = kExitCompleted;
  std::vector<IiifCollectionItem> collection;
  for (const SourceJob& job : *jobs) {
    // A Ctrl-C between two runs ends the program before the next one starts.
    if (InterruptRequested()) return InterruptExitCode();
    const int code = TileOneSource(options, job, jobs->size() > 1, collection);
    if (InterruptRequested()) return InterruptExitCode();
    exitCode = std::max(exitCode, code);
  }
  if (jobs->size() > 1 && !collection.empty()) {
    if (const auto folder = CollectionFolder(*jobs)) {
      try {
        WriteIiifCollection(*folder, options.ViewerChoice == Viewer::Iiif2 ? IiifVersion::V2 : IiifVersion::V3,
                            options.IiifBase, collection);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        exitCode = std::max(exitCode, kExitFailed);
      }
    }
  }
  return exitCode;
}
