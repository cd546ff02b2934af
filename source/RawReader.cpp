/*
 * The probe fills info from the answers to a prompt, and the reader later takes width, height and
 * depth from that same info, so a probe that set Valid must come first.
 */
#include "source/RawReader.h"

#include "source/SequentialRows.h"
#include "source/VelmarUtils.h"

namespace pyratile {

std::string RawSizeMismatch(int32_t width, int32_t height, int64_t fileSize, int bits) {
  // The division drops a trailing partial pixel: 20 bytes at 16 bits give 20 / 6 = 3 pixels.
  return std::to_string(width) + "x" + std::to_string(height) + " does not fit the file: its " +
         FormatThousands(fileSize) + " bytes hold " + FormatThousands(fileSize / (bits == 8 ? 3 : 6)) + " pixels of " +
         std::to_string(bits) + " bits";
}

void ProbeRawFile(TFileInfo& info, RawDimensionsPrompt& prompt, MessageSink& messages, int left, int top) {
  info.Valid = false;
  info.FileSize = GetFileSize64(info.FileName);
  info.Kind = skRaw;

  const auto dimensions = prompt.AskRawDimensions(info.FileSize, left, top);
  if (!dimensions) return;
  // Checked while still signed: cast to uint32_t, a width of -1 would become 4294967295.
  if (dimensions->Width <= 0 || dimensions->Height <= 0) {
    messages.ShowMessage("Height or Width = 0");
    return;
  }
  info.Width = static_cast<uint32_t>(dimensions->Width);
  info.Height = static_cast<uint32_t>(dimensions->Height);
  info.BitsPerChannel = dimensions->EightBit ? 8 : 16;
  info.BytesPerPixel = dimensions->EightBit ? 3 : 6;
  info.Channels = 3;
  info.Valid = true;
}

std::unique_ptr<RowReader> OpenRawReader(const TFileInfo& info, const std::string& path) {
  return std::make_unique<SequentialRows>(path, 0, info, 3, std::endian::little);
}

}  // namespace pyratile
