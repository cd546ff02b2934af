#include "source/SequentialRows.h"

#include <algorithm>
#include <new>

namespace pyratile {

namespace {

// Large enough that rows of a narrow image are not read a few hundred bytes at a time.
constexpr std::size_t kFileBufferSize = 1 << 20;

void SwapSamples16(uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i + 1 < size; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

}  // namespace

SequentialRows::SequentialRows(const std::string& path, uint64_t offset, const TFileInfo& info,
                               uint8_t samplesPerPixel, std::endian byteOrder)
    : swap_(byteOrder != std::endian::native && info.BitsPerChannel == 16), file_(std::fopen(path.c_str(), "rb")) {
  layout_.Width = info.Width;
  layout_.Height = info.Height;
  layout_.Sample = info.BitsPerChannel == 16 ? SampleType::U16 : SampleType::U8;
  layout_.SamplesPerPixel = samplesPerPixel;
  layout_.Model = ColourModel::RGB;
  if (!file_) return;
  try {
    fileBuffer_.resize(kFileBufferSize);
    std::setvbuf(file_.get(), fileBuffer_.data(), _IOFBF, fileBuffer_.size());
  } catch (const std::bad_alloc&) {
    // stdio's own small buffer does as well, only slower
  }
  if (offset > 0 && std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0) file_.reset();
}

std::size_t SequentialRows::ReadRow(uint32_t, uint8_t* out) {
  if (!file_) return 0;
  const std::size_t got = std::fread(out, 1, layout_.RowBytes(), file_.get());
  if (swap_) SwapSamples16(out, got);
  return got;
}

}  // namespace pyratile
