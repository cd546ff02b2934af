#pragma once
// Test spheres whose colour is known in every direction, and a plain projection written from the
// formulas to check the faces against.

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "imaging/Image.h"
#include "sphere/CubeFaces.h"
#include "sphere/SphereCoverage.h"

namespace pyratile::test {

using std::numbers::pi;
using Rgb = std::array<uint8_t, 3>;
using SphereColour = std::function<Rgb(double yaw, double pitch)>;

// A picture of the whole sphere, each pixel the colour of the direction at its centre.
inline RgbImage PaintSphere(uint32_t width, uint32_t height, const SphereColour& colour) {
  RgbImage image = MakeCanvas(width, height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb c = colour((x + 0.5) / width * 2 * pi - pi, pi / 2 - (y + 0.5) / height * pi);
      std::copy(c.begin(), c.end(), image.Row(y) + std::size_t{x} * 3);
    }
  return image;
}

// Smooth everywhere on the sphere, poles included: a function of the unit direction.
inline Rgb SmoothColour(double yaw, double pitch) {
  const double x = std::cos(pitch) * std::sin(yaw), y = std::sin(pitch), z = std::cos(pitch) * std::cos(yaw);
  auto level = [](double v) { return static_cast<uint8_t>(std::lround(127.5 + 100 * v)); };
  return {level(x), level(y), level(0.6 * z + 0.4 * x * y)};
}

// A JPEG's bytes with an XMP packet in an APP1 segment after its start.
inline std::vector<uint8_t> JpegWithXmp(std::vector<uint8_t> jpeg, const std::string& xmp) {
  const std::string body = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + xmp;
  const std::size_t length = body.size() + 2;
  std::vector<uint8_t> segment = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  segment.insert(segment.end(), body.begin(), body.end());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// The packet of a photo-sphere with those GPano attributes.
inline std::string PhotoSpherePacket(const std::string& fields) {
  return R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
         R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" )"
         R"(xmlns:GPano="http://ns.google.com/photos/1.0/panorama/" )" +
         fields + R"(/></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
}

// One colour per octant of the sphere (by the signs of x, y and z).
inline Rgb OctantColour(double yaw, double pitch) {
  const bool east = std::sin(yaw) > 0, up = pitch > 0, ahead = std::cos(yaw) > 0;
  return {uint8_t(east ? 230 : 20), uint8_t(up ? 210 : 40), uint8_t(ahead ? 200 : 60)};
}

// The viewers' cube from its definition: the front face's rays (s, -t, 1) turned to each face, the side
// faces by their yaw about the vertical axis, the polar ones by a quarter turn about the horizontal one.
inline Angles ReferenceAngles(CubeFace face, double s, double t) {
  double x = s, y = -t, z = 1;
  switch (face) {
    case CubeFace::Front:
    case CubeFace::Right:
    case CubeFace::Back:
    case CubeFace::Left: {
      const double yaw = static_cast<int>(face) * pi / 2;
      const double rx = x * std::cos(yaw) + z * std::sin(yaw), rz = -x * std::sin(yaw) + z * std::cos(yaw);
      x = rx, z = rz;
      break;
    }
    case CubeFace::Up: {
      const double ry = z, rz = -y;
      y = ry, z = rz;
      break;
    }
    case CubeFace::Down: {
      const double ry = -z, rz = y;
      y = ry, z = rz;
      break;
    }
  }
  return {std::atan2(x, z), std::asin(y / std::sqrt(x * x + y * y + z * z))};
}

}  // namespace pyratile::test
