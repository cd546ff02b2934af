/*
 * Seeks once to the offset, then delivers each row by reading on from the current file position.
 * The row number is ignored, so rows are right only when asked for in order from 0.
 */
#include "source/SequentialRows.h"

#include <algorithm>

namespace pyratile {

namespace {

// Large enough that rows of a narrow image are not read a few hundred bytes at a time.
constexpr std::size_t kFileBufferSize = 1 << 20;

// An odd last byte, from a file ending mid-sample, stays as it is: 5 bytes swap two pairs.
void SwapSamples16(uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i + 1 < size; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

}  // namespace

SequentialRows::SequentialRows(const std::string& path, uint64_t offset, const TFileInfo& info, uint8_t samplesPerPixel,
                               std::endian byteOrder)
    : swap_(byteOrder != std::endian::native && info.BitsPerChannel == 16),
      input_(OpenForReading(path, kFileBufferSize)) {
  layout_.Width = info.Width;
  layout_.Height = info.Height;
  layout_.Sample = info.BitsPerChannel == 16 ? SampleType::U16 : SampleType::U8;
  layout_.SamplesPerPixel = samplesPerPixel;
  layout_.Model = ColourModel::RGB;
  std::FILE* file = input_.File.get();
  // Dropping the file after a failed seek makes ReadRow return 0 rather than bytes from the wrong
  // place.
  if (file != nullptr && offset > 0 && std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) input_.File.reset();
}

std::size_t SequentialRows::ReadRow(uint32_t, uint8_t* out) {
  if (!input_.File) return 0;
  const std::size_t got = std::fread(out, 1, layout_.RowBytes(), input_.File.get());
  if (swap_) SwapSamples16(out, got);
  return got;
}

}  // namespace pyratile
