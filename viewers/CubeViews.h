#pragma once
// What the spherical viewers are told of a sphere's coverage, in degrees, yaw growing to the right.

#include <string>

#include "sphere/SphereCoverage.h"

namespace pyratile {

struct ViewLimits {
  double MinYaw = -180, MaxYaw = 180;
  double MinPitch = -90, MaxPitch = 90;
  double CentreYaw = 0, CentrePitch = 0;  // of the picture
};
ViewLimits LimitsOf(const SphereCoverage& sphere);

// The number as JSON writes it, in the fewest digits that read back the same within 1e-9.
std::string JsonNumber(double value);

}  // namespace pyratile
