// The KRO header probe, then the rows of every source it accepts, as a run streams them.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  pyratile::fuzzing::ProbeAndStream("input.kro", data, size);
  return 0;
}
