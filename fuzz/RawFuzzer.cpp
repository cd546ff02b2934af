// A headerless RAW file with the dimensions the window or the command line would accept for it, then its
// rows. The first input byte chooses 8 or 16 bits and the next two the width; the rest is the file, and
// the height is what the dialog would demand: the file's pixels divided by the width.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"

using namespace pyratile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool eightBit = data[0] % 2 == 0;
  const int32_t width = data[1] << 8 | data[2];
  const std::size_t fileSize = size - 3;
  const auto height = static_cast<int32_t>(fileSize / (eightBit ? 3 : 6) / (width > 0 ? width : 1));
  fuzzing::DiscardingSink messages;
  TVelmar source;
  source.Info.FileName = fuzzing::WriteInput("input.raw", data + 3, fileSize);
  KnownRawDimensions answer({width, height, eightBit});
  source.ProbeRaw(answer, messages, 0, 0);
  fuzzing::CheckAndStream(source, messages);
  return 0;
}
