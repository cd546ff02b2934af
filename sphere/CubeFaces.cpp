#include "sphere/CubeFaces.h"

#include <algorithm>
#include <cmath>

namespace pyratile {

namespace {

struct FaceFrame {
  Direction Centre;
  Direction AlongS;
  Direction AlongT;
};

// Indexed by CubeFace.
constexpr FaceFrame kFrames[] = {
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},    // front
    {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}},   // right
    {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},  // back
    {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // left
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},     // up: its bottom edge is the front's top edge
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},   // down: its top edge is the front's bottom edge
};

double Dot(const Direction& a, const Direction& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }

}  // namespace

char FaceLetter(CubeFace face) { return "frblud"[static_cast<int>(face)]; }

Direction FaceDirection(CubeFace face, double s, double t) {
  const FaceFrame& f = kFrames[static_cast<int>(face)];
  return {f.Centre.X + s * f.AlongS.X + t * f.AlongT.X, f.Centre.Y + s * f.AlongS.Y + t * f.AlongT.Y,
          f.Centre.Z + s * f.AlongS.Z + t * f.AlongT.Z};
}

Direction FaceAlongS(CubeFace face) { return kFrames[static_cast<int>(face)].AlongS; }
Direction FaceAlongT(CubeFace face) { return kFrames[static_cast<int>(face)].AlongT; }

FacePoint FaceOf(const Direction& ray) {
  const double largest = std::max({std::abs(ray.X), std::abs(ray.Y), std::abs(ray.Z)});
  for (CubeFace face : kCubeFaces) {
    const FaceFrame& f = kFrames[static_cast<int>(face)];
    if (Dot(ray, f.Centre) < largest) continue;
    // The frame's axes are orthonormal: the ray scaled onto the face plane gives S and T directly.
    const double scale = 1.0 / largest;
    return {face, Dot(ray, f.AlongS) * scale, Dot(ray, f.AlongT) * scale};
  }
  return {};
}

Angles AnglesOf(const Direction& ray) {
  return {std::atan2(ray.X, ray.Z), std::atan2(ray.Y, std::hypot(ray.X, ray.Z))};
}

Direction DirectionOf(const Angles& angles) {
  const double c = std::cos(angles.Pitch);
  return {c * std::sin(angles.Yaw), std::sin(angles.Pitch), c * std::cos(angles.Yaw)};
}

}  // namespace pyratile
