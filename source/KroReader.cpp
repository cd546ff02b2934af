/*
 * Checks a fixed 20-byte header field by field, then leaves the pixel rows to SequentialRows. The
 * probe clears info.Valid first and sets it only after the last check, so a refused file can leave
 * other fields of info already filled. The reader does not look at the header again: it relies on
 * the info that a successful probe filled.
 */
#include "source/KroReader.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "source/SequentialRows.h"
#include "source/VelmarUtils.h"

namespace pyratile {

namespace {

constexpr const char* kKroHeaderError = "KRO Header error";
constexpr const char* kBitsError = "The image must be 8 or 16 bits";
constexpr const char* kKroChannelsError = "The number of color channels must be 4";
constexpr const char* kZeroSize = "Height or Width = 0";

constexpr std::size_t kKroHeaderSize = 20;

// Copies the four bytes out, so the address needs no alignment, and swaps them on a little-endian
// machine: 00 00 01 00 gives 256.
uint32_t BigEndian32At(const uint8_t* bytes) {
  uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return std::endian::native == std::endian::little ? SwapBytes32(value) : value;
}

}  // namespace

void ProbeKroFile(TFileInfo& info, MessageSink& messages) {
  info.Valid = false;
  info.FileSize = GetFileSize64(info.FileName);
  info.Kind = skKro;

  uint8_t header[kKroHeaderSize] = {};
  // Stays 0 when the file cannot be opened, so that case ends in the same header error as a short
  // file.
  std::size_t got = 0;
  if (const FileHandle file{std::fopen(info.FileName.c_str(), "rb")})
    got = std::fread(header, 1, sizeof header, file.get());
  if (got < kKroHeaderSize || std::memcmp(header, "KRO", 3) != 0 || header[3] != 1) {
    messages.ShowMessage(kKroHeaderError);
    return;
  }
  const uint32_t bits = BigEndian32At(header + 12);
  if (bits != 8 && bits != 16) {
    messages.ShowMessage(kBitsError);
    return;
  }
  info.BitsPerChannel = static_cast<uint8_t>(bits);
  if (BigEndian32At(header + 16) != 4) {
    messages.ShowMessage(kKroChannelsError);
    return;
  }
  info.Channels = 4;
  const uint32_t height = BigEndian32At(header + 8);
  const uint32_t width = BigEndian32At(header + 4);
  if (height == 0 || width == 0) {
    messages.ShowMessage(kZeroSize);
    return;
  }
  info.Width = width;
  info.Height = height;
  info.BytesPerPixel = bits == 8 ? 4 : 8;
  // Checked before anything is read or written: a few bytes must not pass for gigapixels of blank rows.
  const uint64_t rowBytes = uint64_t{width} * info.BytesPerPixel;
  // Dividing avoids the overflow that width x height x 8 could reach in 64 bits. A 100-byte file
  // with 20-byte rows holds (100 - 20) / 20 = 4 rows, so a height of 5 is refused; bytes beyond
  // the last row are accepted.
  if ((static_cast<uint64_t>(info.FileSize) - kKroHeaderSize) / rowBytes < height) {
    messages.ShowMessage("The KRO file " + ShownPath(info.FileName) +
                         " is damaged or cut short: its header describes " + FormatThousands(width) + " x " +
                         FormatThousands(height) + " pixels of " + std::to_string(bits) + " bits, which its " +
                         FormatThousands(info.FileSize) + " bytes cannot hold");
    return;
  }
  info.Valid = true;
}

std::unique_ptr<RowReader> OpenKroReader(const TFileInfo& info, const std::string& path) {
  return std::make_unique<SequentialRows>(path, kKroHeaderSize, info, 4, std::endian::big);
}

}  // namespace pyratile
