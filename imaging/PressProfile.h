#pragma once
// The profile of the press that CMYK without a profile of its own is taken to be printed on: Artifex's
// SWOP profile (U.S. web offset on coated paper), which Ghostscript uses for the same purpose, so that
// 100 % cyan shows as the (0, 174, 239) or so that CMYK-aware programs show.

#include <cstdint>
#include <span>

namespace pyratile {

std::span<const uint8_t> PressProfile();

}  // namespace pyratile
