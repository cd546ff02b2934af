/*
 * Converts the part of a sphere that a picture covers into yaw and pitch limits, and formats
 * numbers for JSON.
 */
#include "viewers/CubeViews.h"

#include <cmath>
#include <cstdio>

namespace pyratile {

ViewLimits LimitsOf(const SphereCoverage& sphere) {
  ViewLimits limits;
  // With FullWidth 8000, Left 2000 and Width 4000, yaw runs from -90 to 90.
  limits.MinYaw = (sphere.Left / sphere.FullWidth - 0.5) * 360;
  limits.MaxYaw = ((sphere.Left + sphere.Width) / sphere.FullWidth - 0.5) * 360;
  // Rows count downwards while pitch grows upwards, so the top edge gives the maximum.
  limits.MaxPitch = (0.5 - sphere.Top / sphere.FullHeight) * 180;
  limits.MinPitch = (0.5 - (sphere.Top + sphere.Height) / sphere.FullHeight) * 180;
  limits.CentreYaw = (limits.MinYaw + limits.MaxYaw) / 2;
  limits.CentrePitch = (limits.MinPitch + limits.MaxPitch) / 2;
  return limits;
}

std::string JsonNumber(double value) {
  // Turns rounding residue and negative zero into plain 0.
  if (std::abs(value) < 1e-12) value = 0;
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

}  // namespace pyratile
