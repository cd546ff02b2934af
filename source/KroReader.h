#pragma once
// Kolor Raw files (.kro): a 20-byte big-endian header, then rows of 4-sample pixels (R, G, B, A) of 8 or
// 16 bits, 16-bit samples big-endian.

#include <memory>
#include <string>

#include "source/FileInfo.h"
#include "source/RowReader.h"
#include "source/UserPrompts.h"

namespace pyratile {

// Reads and checks the header of info.FileName and fills info; info.Valid tells whether it was accepted.
// Each refusal is reported to messages.
void ProbeKroFile(TFileInfo& info, MessageSink& messages);

// The rows after the header, as the probe described them. A file that cannot be opened delivers no rows.
std::unique_ptr<RowReader> OpenKroReader(const TFileInfo& info, const std::string& path);

}  // namespace pyratile
