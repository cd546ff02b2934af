#pragma once
// Where an equirectangular picture lies on the sphere: the whole sphere at the picture's scale, 360
// degrees wide and 180 high, with yaw 0 at its middle column and the horizon at its middle row, and the
// picture's place in it. Picture points are continuous: pixel (i, j) covers [i, i + 1) x [j, j + 1).

#include <cstdint>

#include "sphere/CubeFaces.h"

namespace pyratile {

struct SphereCoverage {
  uint32_t Width = 0;  // of the picture
  uint32_t Height = 0;
  double FullWidth = 0;  // of the whole sphere, in the picture's pixels
  double FullHeight = 0;
  double Left = 0;  // of the picture in the whole sphere
  double Top = 0;

  // The picture goes all the way round: its columns wrap.
  bool WrapsAround() const { return Left == 0 && FullWidth == Width; }
  // The picture reaches both poles: a tap past its top or bottom row is the row beside it across the pole.
  bool ReachesPoles() const { return Top == 0 && FullHeight == Height; }
};

// A whole sphere of that size.
SphereCoverage WholeSphere(uint32_t width, uint32_t height);

struct PicturePoint {
  double U = 0;
  double V = 0;
};
PicturePoint PictureOf(const SphereCoverage& sphere, const Angles& angles);
Angles AnglesAt(const SphereCoverage& sphere, const PicturePoint& point);

// The face side that keeps the equator's detail: the whole sphere's width over pi.
double EquatorFaceSide(const SphereCoverage& sphere);

}  // namespace pyratile
