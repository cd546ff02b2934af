// The TIFF probe, then every row of each source it accepts, as a run streams them.

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"

using namespace pyratile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallTiffHandlers();  // no hooks set: libtiff stays silent
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzing::ProbeAndStream("input.tif", data, size);
  return 0;
}
