#pragma once
// The cube a sphere is published on, as the spherical viewers look at it from its centre: y up, z
// ahead at yaw 0, x to the right at yaw 90. Each face is an N x N picture seen from inside, its top
// towards +y for the four side faces; the up face's bottom edge meets the front's top edge, the down
// face's top edge meets the front's bottom edge.

#include <array>
#include <cstdint>

namespace pyratile {

enum class CubeFace : uint8_t { Front, Right, Back, Left, Up, Down };
inline constexpr std::array<CubeFace, 6> kCubeFaces = {CubeFace::Front, CubeFace::Right, CubeFace::Back,
                                                       CubeFace::Left,  CubeFace::Up,    CubeFace::Down};

// The face's letter in the viewers' names: f, r, b, l, u, d.
char FaceLetter(CubeFace face);

struct Direction {
  double X = 0;
  double Y = 0;
  double Z = 0;
};

// A point of a face: S from -1 (left edge) to 1 (right edge), T from -1 (top edge) to 1 (bottom edge).
struct FacePoint {
  CubeFace Face = CubeFace::Front;
  double S = 0;
  double T = 0;
};

// The ray through the point, not normalised (its largest component is 1 in size).
Direction FaceDirection(CubeFace face, double s, double t);
// How the ray changes along S and along T: FaceDirection is linear in both.
Direction FaceAlongS(CubeFace face);
Direction FaceAlongT(CubeFace face);
// The face the ray leaves the cube through, and where; rays along an edge go to the first face in
// kCubeFaces order that holds them. The ray must not be zero.
FacePoint FaceOf(const Direction& ray);

// The face point at the centre of pixel (x, y) of an n x n face.
inline double PixelCentre(uint32_t i, uint32_t n) { return (2.0 * i + 1.0) / n - 1.0; }

// Yaw (longitude, radians, 0 ahead, growing to the right) and pitch (latitude, radians, up positive).
struct Angles {
  double Yaw = 0;
  double Pitch = 0;
};
Angles AnglesOf(const Direction& ray);
Direction DirectionOf(const Angles& angles);

}  // namespace pyratile
