#pragma once
// Headerless RAW files: rows of 3-sample pixels (R, G, B) of 8 or 16 bits from byte 0, 16-bit samples
// little-endian. The dimensions come from the person using the program.

#include <memory>
#include <string>

#include "source/FileInfo.h"
#include "source/RowReader.h"
#include "source/UserPrompts.h"

namespace pyratile {

// Why width x height is not what a RAW file of fileSize bytes at bits per sample holds:
// "5000x1999 does not fit the file: its 30.000.000 bytes hold 10.000.000 pixels of 8 bits".
std::string RawSizeMismatch(int32_t width, int32_t height, int64_t fileSize, int bits);

// Asks prompt for the dimensions of info.FileName, with its dialog at (left, top), and fills info;
// info.Valid tells whether they were given.
void ProbeRawFile(TFileInfo& info, RawDimensionsPrompt& prompt, MessageSink& messages, int left, int top);

// The rows of the file as the probe described them. A file that cannot be opened delivers no rows.
std::unique_ptr<RowReader> OpenRawReader(const TFileInfo& info, const std::string& path);

}  // namespace pyratile
