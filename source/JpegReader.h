#pragma once
// JPEG files through libjpeg-turbo, by scanlines: greyscale, YCbCr or RGB, CMYK or YCCK (Adobe's inverted
// CMYK included), with the ICC profile of their APP2 markers. A progressive file (or one stored in several
// scans) needs libjpeg's buffer of all its coefficients: it is refused beyond kWholeImageBudget. The EXIF
// orientation of an APP1 marker is described, the rows delivered as stored.

#include <memory>
#include <string>

#include "source/FileInfo.h"
#include "source/RowReader.h"
#include "source/UserPrompts.h"

namespace pyratile {

// Reads the markers of info.FileName before its image data and fills info; info.Valid tells whether the
// file was accepted. Each refusal is reported to messages.
void ProbeJpegFile(TFileInfo& info, MessageSink& messages);

// The rows of the file as the probe described them; null, after a message, when the file no longer holds
// them.
std::unique_ptr<RowReader> OpenJpegReader(const TFileInfo& info, const std::string& path, MessageSink& messages);

}  // namespace pyratile
