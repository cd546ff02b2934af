/*
 * Maps angles to continuous picture points and back; PictureOf takes Left and Top off last,
 * AnglesAt adds them back first.
 */
#include "sphere/SphereCoverage.h"

#include <numbers>

namespace pyratile {

using std::numbers::pi;

SphereCoverage WholeSphere(uint32_t width, uint32_t height) {
  return {.Width = width, .Height = height, .FullWidth = double(width), .FullHeight = double(height)};
}

PicturePoint PictureOf(const SphereCoverage& sphere, const Angles& angles) {
  // On a whole sphere 400 by 200, yaw 0 and pitch 0 give U 200 and V 100; a larger pitch lowers V.
  return {(angles.Yaw / (2 * pi) + 0.5) * sphere.FullWidth - sphere.Left,
          (0.5 - angles.Pitch / pi) * sphere.FullHeight - sphere.Top};
}

Angles AnglesAt(const SphereCoverage& sphere, const PicturePoint& point) {
  return {((point.U + sphere.Left) / sphere.FullWidth - 0.5) * 2 * pi,
          (0.5 - (point.V + sphere.Top) / sphere.FullHeight) * pi};
}

double EquatorFaceSide(const SphereCoverage& sphere) { return sphere.FullWidth / pi; }

}  // namespace pyratile
