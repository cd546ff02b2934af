// The TIFF probe, then every row of each source it accepts, as a run streams them.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "source/VelmarManager.h"

using namespace pyratile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallTiffHandlers();  // no hooks set: libtiff stays silent
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzing::DiscardingSink messages;
  TVelmar source;
  source.Info.FileName = fuzzing::WriteInput("input.tif", data, size);
  source.ProbeTiff(messages);
  if (!source.Info.Valid) return 0;
  const TFileInfo& info = source.Info;
  if ((info.Channels != 3 && info.Channels != 4) || (info.BitsPerChannel != 8 && info.BitsPerChannel != 16) ||
      info.BytesPerPixel != info.Channels * info.BitsPerChannel / 8)
    __builtin_trap();

  // Tags may claim any size; keep each input quick without steering the reader.
  if (uint64_t{info.Width} * info.Height > (uint64_t{1} << 22)) return 0;
  if (!source.OpenInFile(info.FileName, messages)) return 0;
  for (uint32_t row = 0; row < info.Height; ++row) {
    const int32_t got = source.ReadNextRow(static_cast<int32_t>(row));
    if (got != 0 && got != info.RowSize) __builtin_trap();
    if (got == 0) break;
  }
  source.CloseInFile();
  return 0;
}
