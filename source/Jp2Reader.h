#pragma once
// JPEG 2000 files through OpenJPEG: JP2 and JPX files and bare codestreams (.j2k, .j2c) of grey, RGB or
// sYCC, with or without an alpha, of 1 to 16 bits (8 and 16 as they are, others widened), with the colour
// box's ICC profile and the resolution box's capture (or else display) resolution. A tiled codestream is
// decoded one row of tiles at a time, in pieces of whole tiles through OpenJPEG's decode area; a single-tile
// one by bands of rows the same way, while OpenJPEG holds the tile's whole coded data and decoding state
// (its memory grows with the picture, about 4 MB a megapixel), so beyond kLargestUntiledPixels it is
// refused with the advice to save it tiled.

#include <cstdint>
#include <memory>
#include <string>

#include "source/FileInfo.h"
#include "source/RowReader.h"
#include "source/UserPrompts.h"

namespace pyratile {

// Where an untiled codestream's band decoding stops being practical: 64 megapixels take about 300 MB,
// against 150 MB for a 400-megapixel tiled one (bench/jp2-sources.sh).
inline constexpr uint64_t kLargestUntiledPixels = uint64_t{64} << 20;

// Reads the headers of info.FileName and fills info; info.Valid tells whether the file was accepted. Each
// refusal is reported to messages.
void ProbeJp2File(TFileInfo& info, MessageSink& messages);

// The rows of the file as the probe described them; null, after a message, when the file no longer holds
// them.
std::unique_ptr<RowReader> OpenJp2Reader(const TFileInfo& info, const std::string& path, MessageSink& messages);

}  // namespace pyratile
