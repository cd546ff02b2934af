/*
 * Puts a run's endings into words, as returned strings or through the host, and for a run whose
 * tiles are complete also records in its result how the viewer files fared.
 */
#include "tiling/RunEndings.h"

#include "source/Orientation.h"
#include "source/VelmarUtils.h"

namespace pyratile {

std::string IncompleteStatus(uint32_t failedRow, const TFileInfo& source) {
  // A source stored turned is published whole, its unread rows white wherever they belong in the picture.
  const bool turned = source.Orientation != kUpright;
  // Rows are counted from 0 but told from 1: failedRow 888 reads as row 889. Widening before the
  // addition keeps the largest uint32_t from wrapping to 0.
  return "Pyramid incomplete: the source could not be read from row " + FormatThousands(int64_t{failedRow} + 1) +
         " of " + FormatThousands(source.Height) +
         (turned ? " (as stored) on, so the picture is white where they belong"
                 : " on, so the tiles of the rows below are missing");
}

std::string UnreadRowMessage(uint32_t failedRow, const std::string& sourcePath, const std::string& cause) {
  return "Row " + FormatThousands(int64_t{failedRow} + 1) + " of " + ShownPath(sourcePath) +
         " cannot be read: " + cause;
}

void PublishOutput(OutputTarget& target, RunHost& host) {
  // An empty name means there is no single file to announce, so the status stays as it was.
  if (const std::string file = target.SingleFile(); !file.empty()) host.SetStatus("Writing " + FileNameOf(file));
  target.Finish();
}

RunOutcome CompleteWithViewerFiles(const std::string& failure, RunResult& result, RunHost& host) {
  const std::string completed = "Tiling completed. " + FormatThousands(result.TileCount) + " tiles created";
  // Missing viewer files do not change the outcome, which is Completed either way; only the flags
  // in result tell the two endings apart.
  if (!failure.empty()) {
    result.ViewerFilesFailed = true;
    host.SetStatus(completed + ", but the viewer files are incomplete");
    host.ShowMessage("The tiles are complete, but the viewer files are not: " + failure);
    return RunOutcome::Completed;
  }
  result.ViewerFilesWritten = true;
  host.SetStatus(completed);
  return RunOutcome::Completed;
}

}  // namespace pyratile
