#pragma once
// How a run ends in words: one that could not read its source to the end, told in the same words by the
// window and by the command line, and one whose tiles are all written, whichever way it made them.

#include <cstdint>
#include <string>

#include "files/OutputTarget.h"
#include "source/FileInfo.h"
#include "tiling/RunHost.h"
#include "tiling/TilingRun.h"

namespace pyratile {

// The last status of a run that could not read the source from failedRow (0-based, as stored) on.
std::string IncompleteStatus(uint32_t failedRow, const TFileInfo& source);

// "Row 889 of /photos/pano.png cannot be read: <cause>", the path shortened as messages show it.
std::string UnreadRowMessage(uint32_t failedRow, const std::string& sourcePath, const std::string& cause);

// Makes everything a finished run put in target public (an archive is linked into place), the status
// naming the file meanwhile. Throws std::runtime_error when it cannot: then nothing is public.
void PublishOutput(OutputTarget& target, RunHost& host);

// Completes a run whose result.TileCount tiles are all written. failure: why its viewer files could not
// be written, or empty; then the tiles are whole, but no page shows them, so there is nothing to view.
RunOutcome CompleteWithViewerFiles(const std::string& failure, RunResult& result, RunHost& host);

}  // namespace pyratile
