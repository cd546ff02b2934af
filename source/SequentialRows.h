#pragma once
// Rows that lie one after the other in a file from a given offset, read with one sequential read each:
// the pixel data of KRO and RAW files, RGB pixels of samplesPerPixel 8- or 16-bit samples as info says.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "source/FileInfo.h"
#include "source/RowReader.h"
#include "source/VelmarUtils.h"

namespace pyratile {

class SequentialRows final : public RowReader {
 public:
  // A file that cannot be opened is not an error here: it delivers no rows.
  SequentialRows(const std::string& path, uint64_t offset, const TFileInfo& info, uint8_t samplesPerPixel,
                 std::endian byteOrder);

  const RowLayout& Layout() const override { return layout_; }
  std::size_t ReadRow(uint32_t row, uint8_t* out) override;

 private:
  RowLayout layout_;
  bool swap_;
  BufferedFile input_;
};

}  // namespace pyratile
