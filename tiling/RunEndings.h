#pragma once
// How a run that could not read its source to the end is told, in the same words by the window and by
// the command line.

#include <cstdint>
#include <string>

#include "source/FileInfo.h"

namespace pyratile {

// The last status of a run that could not read the source from failedRow (0-based, as stored) on.
std::string IncompleteStatus(uint32_t failedRow, const TFileInfo& source);

// "Row 889 of /photos/pano.png cannot be read: <cause>", the path shortened as messages show it.
std::string UnreadRowMessage(uint32_t failedRow, const std::string& sourcePath, const std::string& cause);

}  // namespace pyratile
