// The KRO header probe, then the rows of every source it accepts that the window would tile.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "source/VelmarManager.h"

using namespace pyratile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzing::DiscardingSink messages;
  TVelmar source;
  source.Info.FileName = fuzzing::WriteInput("input.kro", data, size);
  source.ProbeKro(messages);
  if (!source.Info.Valid) return 0;
  if (source.Info.BytesPerPixel != 4 && source.Info.BytesPerPixel != 8) __builtin_trap();

  // The header may claim any size; rows stop where the file does, so only the row buffer is bounded here.
  if (uint64_t{source.Info.Width} * source.Info.BytesPerPixel > (uint64_t{1} << 24)) return 0;
  if (!source.OpenInFile(source.Info.FileName, messages)) return 0;
  for (uint32_t row = 0; row < source.Info.Height; ++row) {
    const int32_t got = source.ReadNextRow(static_cast<int32_t>(row));
    if (got < 0 || got > source.Info.RowSize) __builtin_trap();
    if (got < source.Info.RowSize) break;
  }
  source.CloseInFile();
  return 0;
}
