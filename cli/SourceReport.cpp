/*
 * Turns finished SourceReports into text for programs, one JSON object per source, and for people,
 * one closing line for them all. PyramidCounts serves both ReportJson and the completion record,
 * whose numbers main reads back by key when it skips a source, so renaming a key here changes both
 * formats and must be matched there.
 */
#include "cli/SourceReport.h"

#include "source/VelmarUtils.h"
#include "tiling/TilingRun.h"

namespace pyratile::cli {

namespace {

constexpr std::size_t kNamedInSummary = 5;

}  // namespace

// There is no default label, so compilers can warn when a status is added without a word; Failed
// leaves the switch for the return below, which also covers a value outside the enum.
const char* StatusWord(SourceStatus status) {
  switch (status) {
    case SourceStatus::Completed:
      return "completed";
    case SourceStatus::Skipped:
      return "skipped";
    case SourceStatus::Incomplete:
      return "incomplete";
    case SourceStatus::Aborted:
      return "aborted";
    case SourceStatus::Failed:
      break;
  }
  return "failed";
}

JsonObject PyramidCounts(const SourceReport& report) {
  JsonObject counts;
  counts.AddOrNull("page", report.Page)
      .Add("width", report.Width)
      .Add("height", report.Height)
      .Add("levels", report.Levels)
      .Add("tiles", report.Tiles)
      .Add("bytes", report.Bytes);
  return counts;
}

JsonObject ReportJson(const SourceReport& report, bool zip) {
  JsonObject json;
  json.Add("source", report.Source)
      .Add("status", StatusWord(report.Status))
      .Add("layout", report.Layout)
      .Add("output", report.Output);
  if (zip) json.AddOrNull("archive", report.Archive);
  json.AddAll(PyramidCounts(report)).AddFixed3("seconds", report.Seconds).AddOrNull("error", report.Error);
  return json;
}

std::string SummaryLine(const std::vector<SourceReport>& reports, std::size_t notStarted, int64_t milliseconds) {
  struct Group {
    SourceStatus Status;
    const char* Text;
    std::vector<std::string> Names;
  };
  // The order here is the order in the line, not that of the enum. A status without a row would
  // drop its sources from the line while the total still counts them.
  Group groups[] = {{SourceStatus::Completed, "completed", {}},
                    {SourceStatus::Skipped, "skipped as done before", {}},
                    {SourceStatus::Incomplete, "incomplete", {}},
                    {SourceStatus::Failed, "failed", {}},
                    {SourceStatus::Aborted, "aborted", {}}};
  // Names keeps the order of the reports, and its size is the group's count.
  for (const SourceReport& report : reports)
    for (Group& group : groups)
      if (group.Status == report.Status) group.Names.push_back(FileNameOf(report.Source));
  // Untouched sources belong to the total: 2 reports and 3 not started make "5 sources:".
  const std::size_t sources = reports.size() + notStarted;
  std::string line = FormatThousands(static_cast<int64_t>(sources)) + (sources == 1 ? " source:" : " sources:");
  bool first = true;
  for (const Group& group : groups) {
    if (group.Names.empty()) continue;
    line +=
        std::string(first ? " " : ", ") + FormatThousands(static_cast<int64_t>(group.Names.size())) + " " + group.Text;
    first = false;
    if (group.Status == SourceStatus::Completed || group.Status == SourceStatus::Skipped) continue;
    std::string names;
    // Seven failures give "7 failed (a, b, c, d, e, ...)": the count stays exact, the names stop
    // at five.
    for (std::size_t i = 0; i < group.Names.size() && i < kNamedInSummary; ++i)
      names += (i == 0 ? "" : ", ") + group.Names[i];
    if (group.Names.size() > kNamedInSummary) names += ", ...";
    line += " (" + names + ")";
  }
  // first still holds when a stop came before any source ended: "3 sources: 3 not started".
  if (notStarted > 0)
    line += std::string(first ? " " : ", ") + FormatThousands(static_cast<int64_t>(notStarted)) + " not started";
  return line + ElapsedTimeSuffix(milliseconds);
}

}  // namespace pyratile::cli
