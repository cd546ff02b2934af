// pyratile-cli: the command-line twin of the desktop tool, on the same engine. Several sources are
// tiled one after the other, each with all the threads.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliSource.h"
#include "cli/CompletionRecord.h"
#include "cli/ConsoleHost.h"
#include "cli/IiifCollection.h"
#include "cli/Interrupt.h"
#include "cli/ListedSources.h"
#include "cli/OtherPyramid.h"
#include "cli/RunNotices.h"
#include "cli/Shard.h"
#include "cli/SourceList.h"
#include "cli/SourceReport.h"
#include "cli/TerminalText.h"
#include "cli/UnfinishedRun.h"
#include "files/SystemPath.h"
#include "source/VelmarUtils.h"
#include "tiling/OutputFolder.h"
#include "tiling/RunEndings.h"
#include "tiling/TilingError.h"
#include "tiling/TilingRun.h"
#include "tiling/ZipTarget.h"
#include "viewers/PtiffLayout.h"
#include "viewers/ViewerPack.h"

using namespace pyratile;
using namespace pyratile::cli;

namespace {

using Clock = std::chrono::steady_clock;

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

SourceStatus StatusOf(const RunResult& result) {
  switch (result.Outcome) {
    case RunOutcome::Completed:
      return result.ReadFailed || result.ViewerFilesFailed ? SourceStatus::Incomplete : SourceStatus::Completed;
    case RunOutcome::Aborted:
      return SourceStatus::Aborted;
    default:
      return SourceStatus::Failed;
  }
}

int64_t NumberToken(const std::map<std::string, std::string>& members, const std::string& key) {
  const auto found = members.find(key);
  return found == members.end() ? 0 : std::strtoll(found->second.c_str(), nullptr, 10);
}

// Where text goes: --json keeps standard output for its objects, --quiet keeps it empty. Control
// characters in the text (a file name's) are shown escaped, never sent to the terminal.
struct Console {
  bool Text = true;  // status lines, pages and the summary on standard output
  bool Json = false;
  bool Notices = true;  // what the run changes or finds, on standard error

  void Line(const std::string& text) const {
    if (Text) std::printf("%s\n", TerminalLine(text).c_str());
  }
  void Notice(const std::string& text) const {
    if (Notices) std::fprintf(stderr, "%s\n", TerminalLine(text).c_str());
  }
  ProgressShown Progress() const {
    if (Text) return isatty(STDOUT_FILENO) == 1 ? ProgressShown::TerminalLine : ProgressShown::PhaseLines;
    return Json && Notices && isatty(STDERR_FILENO) == 1 ? ProgressShown::TerminalLine : ProgressShown::None;
  }
  std::FILE* ProgressOut() const { return Text ? stdout : stderr; }
};

bool PrepareOutputFolder(const std::string& folder, MessageSink& messages) {
  try {
    RequireOutputFolder(folder);
    return true;
  } catch (const TilingError& error) {
    messages.ShowMessage(error.what());
    return false;
  }
}

// Batches leave a completion record per source. Other runs leave none: the output folder is what one
// publishes, and a record there would publish the source's path.
bool KeepsRecords(const CliOptions& options) {
  return options.SkipDone || !options.Shard.empty() || !options.SourcesFrom.empty();
}

// The page to open, or with --zip the archive, of a finished pyramid; page: the viewer's page name.
// A pyramidal TIFF has no page: the TIFF itself is what there is to open.
void PublishedFiles(SourceReport& report, bool zip, Viewer viewer, const std::string& page) {
  if (zip)
    report.Archive = ZipArchivePath(report.Output, report.Source);
  else if (viewer == Viewer::Ptiff)
    report.Page = PyramidTiffPath(report.Output, FileNameOf(report.Source));
  else if (!page.empty())
    report.Page = report.Output + page;
}

struct SourceEnd {
  int ExitCode = kExitCompleted;
  SourceReport Report;
};

// Tiles one source and prints its last lines, led by the source's name when several are tiled. page:
// the name of the viewer's page, empty for none. A IIIF run's manifest goes into collection, where the
// command's collection lists it.
SourceEnd TileOneSource(const CliOptions& options, const SourceJob& job, bool several, const std::string& page,
                        const Console& console, std::vector<IiifCollectionItem>& collection) {
  const auto start = Clock::now();
  ConsoleHost host(options.ViewerChoice != Viewer::None, console.Progress(), console.ProgressOut());
  std::error_code error;
  const std::string sourcePath = AbsolutePath(job.Source);
  std::string output = job.Output.empty() ? std::string() : AbsolutePath(job.Output);
  std::string outputFolder = output.empty() ? FolderOf(sourcePath) : WithTrailingSeparator(output);
  const std::string label = several ? FileNameOf(sourcePath) + ": " : std::string();
  if (several) console.Line(ShownPath(job.Source) + " -> " + ShownPath(job.Output));
  // Among several, an error says which source it is about.
  if (several) host.SetMessageSubject(ShownPath(job.Source), FileNameOf(sourcePath));

  SourceEnd end;
  SourceReport& report = end.Report;
  report.Source = sourcePath;
  report.Layout = ViewerWord(options.ViewerChoice);
  report.Output = outputFolder;
  // Every way out says how the source ended, in its --json object or its last line.
  const auto finish = [&](SourceStatus status, int code, const std::string& lastLine) {
    report.Status = status;
    if (report.Error.empty()) report.Error = host.FirstMessage();
    report.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    end.ExitCode = code;
    if (!lastLine.empty()) console.Line(label + lastLine);
    if (console.Json) {
      std::printf("%s\n", ReportJson(report, options.Zip).Text().c_str());
      std::fflush(stdout);
    }
    return end;
  };
  const auto notTiled = [&](int code) { return finish(SourceStatus::Failed, code, several ? "Not tiled" : ""); };

  if (const std::string problem = SourceFileProblem(sourcePath); !problem.empty()) {
    host.ShowMessage(problem);
    return notTiled(kExitFailed);
  }
  CliOptions named = options;  // the title is the source's own where its list line gives one
  if (!job.Title.empty()) named.Title = job.Title;
  // The published folder's address, one folder deeper for several sources, each in its own.
  std::string iiifBase =
      options.IiifBase.empty() || !several
          ? options.IiifBase
          : options.IiifBase + "/" + DefaultIiifId(std::filesystem::path(job.Output).filename().string());
  // Another source's pyramid is left whole: this one goes into a folder of its own inside. A --zip run
  // replaces nothing but its own archive.
  if (!options.Zip && !options.OverwriteOther) {
    if (const auto other = OtherSourcesPyramid(outputFolder, sourcePath, named.Title)) {
      const std::string own = OwnFolderBeside(outputFolder, sourcePath);
      console.Notice(outputFolder + " holds the pyramid of another source (" + *other + "): writing into " + own +
                     " instead; --overwrite-other writes there anyway");
      if (!iiifBase.empty()) iiifBase += "/" + DefaultIiifId(FileNameOf(own.substr(0, own.size() - 1)));
      outputFolder = own;
      output = own;
      report.Output = own;
    }
  }
  const std::optional<JsonObject> identity = RecordIdentity(sourcePath, named);
  if (options.SkipDone && identity) {
    // A record whose page or archive has gone since does not keep the source from being tiled again.
    std::optional<std::map<std::string, std::string>> record;
    try {
      record = MatchingRecord(outputFolder, *identity);
    } catch (const std::exception& failure) {
      // What lies there is replaced by this run's record.
      console.Notice(std::string(failure.what()) + ": tiling the source again");
    }
    PublishedFiles(report, options.Zip, options.ViewerChoice, page);
    const std::string published = options.Zip ? report.Archive : report.Page;
    if (record && (published.empty() || std::filesystem::exists(published, error))) {
      report.Width = NumberToken(*record, "width");
      report.Height = NumberToken(*record, "height");
      report.Levels = NumberToken(*record, "levels");
      report.Tiles = NumberToken(*record, "tiles");
      report.Bytes = NumberToken(*record, "bytes");
      return finish(SourceStatus::Skipped, kExitCompleted,
                    "Skipped: tiled before with these options (" + std::string(kCompletionRecordName) + ")");
    }
    report.Page.clear();
    report.Archive.clear();
  }

  TVelmar source;
  source.Info.FileName = sourcePath;
  switch (ProbeSource(options, source, host)) {
    case SourceCheck::Accepted:
      break;
    case SourceCheck::Refused:
      return notTiled(kExitFailed);
    case SourceCheck::BadUsage:
      // Among several, the others are tiled by now: it is one source that failed.
      return notTiled(several ? kExitFailed : kExitUsage);
  }
  // As published: a source stored turned reports its upright size, as info.json and the pages do.
  report.Width = PublishedWidth(source.Info);
  report.Height = PublishedHeight(source.Info);

  if (!output.empty() && !PrepareOutputFolder(output, host)) return notTiled(kExitFailed);
  // A --zip run writes nothing into the folder but its archive, and replaces nothing else.
  if (!options.Zip)
    if (const auto notice = EarlierPyramidNotice(outputFolder)) console.Notice(*notice);
  // The record describes what the folder holds: it goes before the run changes that.
  try {
    RemoveRecord(outputFolder);
  } catch (const std::exception& failure) {
    host.ShowMessage(failure.what());
    return notTiled(kExitFailed);
  }

  RunSettings settings;
  settings.SourcePath = sourcePath;
  settings.SourceFileName = FileNameOf(sourcePath);
  settings.OutputDirText = WithTrailingSeparator(output);
  settings.Output = options.Zip ? OutputKind::Zip : OutputKind::Folder;
  settings.TileSize = static_cast<uint16_t>(options.TileSize);
  settings.Quality = static_cast<uint8_t>(options.Quality);
  settings.Format = options.Format;
  settings.JpegChroma = options.JpegChroma;
  settings.Filter = FilterFromIndex(options.FilterIndex);
  settings.Levels = options.LevelsFromPixels ? LevelSource::Pixels : LevelSource::Tiles;
  settings.FullResolutionOnly = options.ViewerChoice == Viewer::None;
  settings.Overlap = static_cast<uint16_t>(options.Overlap);
  settings.Threads = options.Threads;
  settings.PictureName = job.Title.empty() ? options.Title : job.Title;
  settings.Credit = options.Credit;
  settings.Iiif = options.ViewerChoice == Viewer::Iiif2 ? IiifVersion::V2 : IiifVersion::V3;
  settings.IiifId = options.IiifId;
  settings.IiifBase = iiifBase;
  settings.IiifManifest = options.IiifManifest;
  settings.KeepColours = options.KeepColours;
  settings.Backdrop = options.Backdrop;
  settings.Projection = options.Projection;

  LevelTable levelTable;
  const auto runStart = std::filesystem::file_time_type::clock::now();
  RunResult result = Tile(LayoutOf(options.ViewerChoice), source, levelTable, settings, host);
  if (!options.Zip && !result.IiifManifestId.empty()) collection.push_back({result.IiifManifestId, result.PictureName});
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

  host.EndProgressLine();
  std::string last = host.LastStatus();
  if (result.ReadFailed && result.Outcome == RunOutcome::Completed) {
    host.ShowMessage(UnreadRowMessage(result.FailedRow, sourcePath, result.ReadFailure));
    last = IncompleteStatus(result.FailedRow, source.Info);
  }
  if (!last.empty()) last += ElapsedTimeSuffix(elapsed.count());

  const SourceStatus status = StatusOf(result);
  int code = ExitCodeOf(result);
  // The tiles of a run stopped, or failed after its first tile (a full disk), stay where it wrote them (a
  // run into an archive leaves none): its counts and last line say how many, as the window's status does.
  // A run that failed before (another run holding the folder) wrote none of what lies there.
  if (status == SourceStatus::Aborted || (status == SourceStatus::Failed && host.TilesReported())) {
    const UnfinishedRun unfinished =
        WhatAnUnfinishedRunLeft(result.OutputDir, runStart, options.Zip, status == SourceStatus::Aborted);
    report.Tiles = unfinished.Left.Tiles;
    report.Bytes = unfinished.Left.Bytes;
    if (!last.empty()) last += unfinished.Text;
  }
  // An incomplete pyramid is written all the same, to the row its source could be read to: counted as
  // it lies, though not offered as the page to open.
  if (result.Outcome == RunOutcome::Completed) {
    report.Levels = result.LevelCount;
    report.Tiles = result.TileCount;
    report.Bytes =
        options.Zip
            ? static_cast<int64_t>(std::filesystem::file_size(ZipArchivePath(result.OutputDir, report.Source), error))
            : result.ByteCount;
  }
  if (status == SourceStatus::Completed) {
    PublishedFiles(report, options.Zip, options.ViewerChoice, page);
    if (KeepsRecords(options)) {
      try {
        if (!identity) throw std::runtime_error("Cannot look at " + ShownPath(sourcePath) + ": no completion record");
        WriteRecord(outputFolder, *identity, PyramidCounts(report).Add("pyratile", PYRATILE_VERSION));
      } catch (const std::exception& failure) {
        // The pyramid is whole, but a later --skip-done run would tile it again.
        host.ShowMessage(failure.what());
        code = kExitFailed;
      }
    }
  }
  if (!last.empty()) console.Line(label + last);
  const std::string opened = options.Zip ? report.Archive : report.Page;
  return finish(status, code, opened.empty() ? "" : opened);
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = Clock::now();
  IgnoreBrokenPipes();
  InstallTiffHandlers();
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (!parsed.Options) return parsed.ExitCode;
  const CliOptions& options = *parsed.Options;
  Console console;
  console.Text = !options.Quiet && !options.Json;
  console.Json = options.Json;
  console.Notices = !options.Quiet;

  std::string problem;
  std::vector<std::string> sources = options.Sources;
  std::vector<std::string> titles;  // of the listed sources, by their place among the sources
  if (!options.SourcesFrom.empty()) {
    const auto listed = ReadSourceList(options.SourcesFrom, problem);
    if (!listed) {
      std::fprintf(stderr, "%s\n", TerminalLine(problem).c_str());
      return kExitUsage;
    }
    for (const std::string& line : *listed) {
      auto [path, title] = SplitSourceLine(line);
      sources.push_back(std::move(path));
      titles.resize(sources.size());
      titles.back() = std::move(title);
    }
  }
  // A listed source's folder does not hang on how many others the list holds, nor on the shard.
  const bool several = sources.size() > 1 || !options.SourcesFrom.empty();
  auto jobs = PlanSourceJobs(sources, options.Output, several, problem);
  if (!jobs) {
    std::fprintf(stderr, "%s\n", TerminalLine(problem).c_str());
    return kExitUsage;
  }
  for (std::size_t i = 0; i < titles.size(); ++i) (*jobs)[i].Title = std::move(titles[i]);
  if (!options.Shard.empty()) jobs = TakeShard(*jobs, *ParseShard(options.Shard));

  // A binary without its viewer files fails before it writes a tile, not after the last one.
  std::string page;
  // None unpacks no viewer files, nor does a layout without a pack.
  if (options.ViewerChoice != Viewer::None && *LayoutOf(options.ViewerChoice).Pack != '\0') {
    try {
      page = ViewerPackPage(LayoutOf(options.ViewerChoice).Pack);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "The %s viewer's files cannot be read, so nothing is tiled: %s\n",
                   ViewerWord(options.ViewerChoice), failure.what());
      return kExitFailed;
    }
  }
  if (const auto notice = TileSizeNotice(options.ViewerChoice, options.TileSize, options.TileSizeGiven))
    console.Notice(*notice);
  if (const auto notice = IiifIdNotice(options)) console.Notice(*notice);
  if (const auto notice = TileFormatNotice(options)) console.Notice(*notice);
  if (const auto notice = ChromaNotice(options)) console.Notice(*notice);

  InstallInterruptHandler();
  int exitCode = kExitCompleted;
  std::vector<SourceReport> reports;
  std::vector<IiifCollectionItem> collection;
  const auto summary = [&] {
    if (several)
      console.Line(SummaryLine(reports, jobs->size() - reports.size(),
                               std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
  };
  for (const SourceJob& job : *jobs) {
    // A Ctrl-C ends the program before the next run starts, and with no collection of a part of the
    // sources; the summary still says how far it came.
    if (InterruptRequested()) break;
    SourceEnd end = TileOneSource(options, job, several, page, console, collection);
    exitCode = std::max(exitCode, end.ExitCode);
    reports.push_back(std::move(end.Report));
    if (InterruptRequested()) break;
  }
  if (InterruptRequested()) {
    summary();
    return InterruptExitCode();
  }
  // A shard's collection would list its own part of the sources only.
  if (several && options.Shard.empty() && !collection.empty()) {
    if (const auto folder = CollectionFolder(*jobs)) {
      try {
        WriteIiifCollection(*folder, options.ViewerChoice == Viewer::Iiif2 ? IiifVersion::V2 : IiifVersion::V3,
                            options.IiifBase, options.CollectionLabel, collection);
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", TerminalLine(failure.what()).c_str());
        exitCode = std::max(exitCode, kExitFailed);
      }
    }
  }
  summary();
  return exitCode;
}
