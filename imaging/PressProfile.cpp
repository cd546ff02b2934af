#include "imaging/PressProfile.h"

#include <cstddef>

namespace pyratile {

// Generated at build time from the installed profile (imaging/EmbedProfile.cmake).
extern const uint8_t kPressProfile[];
extern const std::size_t kPressProfileSize;

std::span<const uint8_t> PressProfile() { return {kPressProfile, kPressProfileSize}; }

}  // namespace pyratile
