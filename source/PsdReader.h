#pragma once
// Photoshop documents (.psd, and .psb for large documents): the merged image stored after the layers, in
// greyscale, RGB or CMYK of 8 or 16 bits, raw or PackBits-compressed. Its channels lie one after the other,
// so each gets a file cursor of its own and no channel is ever held in memory whole.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "source/FileInfo.h"
#include "source/RowReader.h"
#include "source/UserPrompts.h"

namespace pyratile {

// Reads the sections of info.FileName up to its merged image and fills info; info.Valid tells whether the
// file was accepted. Each refusal is reported to messages.
void ProbePsdFile(TFileInfo& info, MessageSink& messages);

// The rows of the merged image as the probe described them (colour channels only; alpha and spot channels
// are skipped); null, after a message, when the file no longer holds them. threads: how many may decode
// at once (0: one per core).
std::unique_ptr<RowReader> OpenPsdReader(const TFileInfo& info, const std::string& path, MessageSink& messages,
                                         unsigned threads = 1);

// Expands one PackBits-compressed row into row, which it must fill exactly; bytes after that are ignored.
// False when the data ends early or a run would pass the row's end.
bool UnpackBits(std::span<const uint8_t> packed, std::span<uint8_t> row);

}  // namespace pyratile
