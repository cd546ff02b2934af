#pragma once
// PNG files through libpng, one row at a time: grey, grey and alpha, RGB, RGBA and palette images of 8 or
// 16 bits (grey and palettes of 1, 2 or 4 bits widened to 8), with their iCCP profile. An interlaced file
// cannot be streamed: it is decoded whole on the first row, and refused beyond kWholeImageBudget.

#include <memory>
#include <string>

#include "source/FileInfo.h"
#include "source/RowReader.h"
#include "source/UserPrompts.h"

namespace pyratile {

// Reads the chunks of info.FileName before its image data and fills info; info.Valid tells whether the file
// was accepted. Each refusal is reported to messages.
void ProbePngFile(TFileInfo& info, MessageSink& messages);

// The rows of the file as the probe described them; null, after a message, when the file no longer holds
// them.
std::unique_ptr<RowReader> OpenPngReader(const TFileInfo& info, const std::string& path, MessageSink& messages);

}  // namespace pyratile
