#pragma once
// How each source of a command ended: its --json line, and the closing summary of several sources.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/JsonText.h"

namespace pyratile::cli {

enum class SourceStatus { Completed, Skipped, Incomplete, Failed, Aborted };

struct SourceReport {
  std::string Source;  // full path
  SourceStatus Status = SourceStatus::Failed;
  std::string Layout;   // the --viewer word
  std::string Output;   // the output folder
  std::string Page;     // the page to open; empty when there is none
  std::string Archive;  // with --zip, the archive
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t Levels = 0;
  int64_t Tiles = 0;
  int64_t Bytes = 0;
  double Seconds = 0;
  std::string Error;  // the first error reported for the source
};

// "completed", "skipped", "incomplete", "failed" or "aborted".
const char* StatusWord(SourceStatus status);

// The counts of a finished pyramid, as its completion record keeps them.
JsonObject PyramidCounts(const SourceReport& report);

// The source's --json object: source, status, layout, output, page, archive (--zip only), width,
// height, levels, tiles, bytes, seconds and error (null unless there was one).
JsonObject ReportJson(const SourceReport& report, bool zip);

// "12 sources: 9 completed, 2 skipped as done before, 1 failed (c.tif)" with the elapsed time, for the
// end of a command that tiled several; a status is named only when a source has it, and the sources
// that did not complete are named up to a few. notStarted: the sources a stop left untouched, counted
// last ("1 aborted (b.tif), 3 not started").
std::string SummaryLine(const std::vector<SourceReport>& reports, std::size_t notStarted, int64_t milliseconds);

}  // namespace pyratile::cli
