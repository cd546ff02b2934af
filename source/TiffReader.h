#pragma once
// TIFF and BigTIFF files, read through libtiff: strips or tiles, contiguous or separate planes.

#include <memory>
#include <string>

#include "source/FileInfo.h"
#include "source/RowReader.h"
#include "source/UserPrompts.h"

namespace pyratile {

// Reads the tags of info.FileName and fills info; info.Valid tells whether the file was accepted. Each
// refusal is reported to messages.
void ProbeTiffFile(TFileInfo& info, MessageSink& messages);

// The rows of the file as the probe described them; null, after a message, when the file cannot be read
// any more or its buffers cannot be had. threads: how many may decode or read at once (0: one per core).
std::unique_ptr<RowReader> OpenTiffReader(const TFileInfo& info, const std::string& path, MessageSink& messages,
                                          unsigned threads = 1);

// Installed once at start-up: routes libtiff's diagnostics to the hooks (silent while unset).
using TiffHook = void (*)(const std::string& module, const std::string& message);
extern TiffHook TiffWarningHook;
extern TiffHook TiffErrorHook;
void InstallTiffHandlers();

}  // namespace pyratile
