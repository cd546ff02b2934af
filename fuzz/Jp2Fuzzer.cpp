// The JPEG 2000 probe, then every row of each source it accepts, as a run streams them.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  pyratile::fuzzing::ProbeAndStream("input.jp2", data, size);
  return 0;
}
