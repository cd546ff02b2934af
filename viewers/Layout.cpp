/*
 * Derives the padded indices and the source stem that output names are built from.
 */
#include "viewers/Layout.h"

#include "source/VelmarUtils.h"

namespace pyratile {

std::string PadIndex5(uint32_t n) {
  std::string digits = std::to_string(n);
  // Longer numbers are not cut: 42 gives "00042", 123456 stays as it is.
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return digits;
}

std::string SourceStem(const std::string& sourceFileName) {
  const std::string name = FileNameOf(sourceFileName);
  // Without a dot the search returns npos, and substr then keeps the whole name.
  std::string stem = name.substr(0, name.find_last_of('.'));
  if (stem.empty() || stem == "." || stem == "..") return kFallbackStem;
  return stem;
}

}  // namespace pyratile
