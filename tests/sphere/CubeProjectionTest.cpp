// The cube faces of a sphere: their directions against a plain reference, the seams between them, and
// the sampled faces against spheres whose colour is known in every direction.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "sphere/CubeFaces.h"
#include "sphere/SphereCoverage.h"
#include "sphere/SphereSampler.h"
#include "tests/sphere/SphereFixtures.h"

namespace pyratile {
namespace {

using test::pi;
using test::Rgb;

double Degrees(double radians) { return radians * 180 / pi; }

// Yaw difference folded into (-pi, pi].
double YawGap(double a, double b) { return std::remainder(a - b, 2 * pi); }

TEST(CubeFaces, RaysMatchTheReferenceCubeEverywhereOnEveryFace) {
  for (CubeFace face : kCubeFaces)
    for (double s = -1; s <= 1.0001; s += 0.125)
      for (double t = -1; t <= 1.0001; t += 0.125) {
        const Angles ours = AnglesOf(FaceDirection(face, s, t));
        const Angles reference = test::ReferenceAngles(face, s, t);
        EXPECT_NEAR(ours.Pitch, reference.Pitch, 1e-12) << FaceLetter(face) << " " << s << "," << t;
        // At the poles themselves yaw means nothing.
        if (std::abs(reference.Pitch) < pi / 2 - 1e-9)
          EXPECT_NEAR(YawGap(ours.Yaw, reference.Yaw), 0, 1e-12) << FaceLetter(face) << " " << s << "," << t;
      }
}

TEST(CubeFaces, KnownDirectionsLieWhereTheViewersPutThem) {
  struct Case {
    CubeFace Face;
    double S, T, Yaw, Pitch;  // degrees
  };
  const Case cases[] = {
      {CubeFace::Front, 0, 0, 0, 0},   {CubeFace::Right, 0, 0, 90, 0},   {CubeFace::Back, 0, 0, 180, 0},
      {CubeFace::Left, 0, 0, -90, 0},  {CubeFace::Up, 0, 0.5, 0, 63.43}, {CubeFace::Down, 0, -0.5, 0, -63.43},
      {CubeFace::Front, 1, 0, 45, 0},  {CubeFace::Front, 0, -1, 0, 45},  {CubeFace::Up, 0, 1, 0, 45},
      {CubeFace::Up, 1, 0, 90, 45},    {CubeFace::Up, 0, -1, 180, 45},   {CubeFace::Down, 0, -1, 0, -45},
      {CubeFace::Down, 1, 0, 90, -45}, {CubeFace::Right, 1, 0, 135, 0},  {CubeFace::Left, 1, 0, -45, 0},
  };
  for (const Case& c : cases) {
    const Angles a = AnglesOf(FaceDirection(c.Face, c.S, c.T));
    EXPECT_NEAR(Degrees(YawGap(a.Yaw, c.Yaw * pi / 180)), 0, 0.01) << FaceLetter(c.Face) << c.S << "," << c.T;
    EXPECT_NEAR(Degrees(a.Pitch), c.Pitch, 0.01) << FaceLetter(c.Face) << c.S << "," << c.T;
  }
  EXPECT_NEAR(Degrees(AnglesOf(FaceDirection(CubeFace::Up, 0, 0)).Pitch), 90, 1e-9);
}

TEST(CubeFaces, FaceOfFindsThePointBackAndEveryEdgeRunsOnIntoItsNeighbour) {
  for (CubeFace face : kCubeFaces)
    for (double s = -0.96875; s < 1; s += 0.0625)
      for (double t = -0.96875; t < 1; t += 0.0625) {
        const FacePoint p = FaceOf(FaceDirection(face, s, t));
        EXPECT_EQ(p.Face, face);
        EXPECT_NEAR(p.S, s, 1e-12);
        EXPECT_NEAR(p.T, t, 1e-12);
      }
  // Half a pixel of a 1000-pixel face past every edge lands half a pixel inside another face.
  const double past = 1 + 1e-3;
  for (CubeFace face : kCubeFaces)
    for (double along = -0.999; along < 1; along += 0.037)
      for (const auto& [s, t] : {std::pair{past, along}, {-past, along}, {along, past}, {along, -past}}) {
        const FacePoint p = FaceOf(FaceDirection(face, s, t));
        EXPECT_NE(p.Face, face);
        EXPECT_GT(std::max(std::abs(p.S), std::abs(p.T)), 1 - 1.1e-3) << FaceLetter(face) << s << "," << t;
      }
}

// Every pixel of one face, sampled from a whole picture.
RgbImage SampleFace(const SphereSampler& sampler, CubeFace face, const RgbImage& picture) {
  const uint32_t n = sampler.FaceSide();
  RgbImage out = MakeCanvas(n, n);
  const HeldRows rows{picture.Pixels.data(), std::size_t{picture.Width} * 3, picture.Height, 0, picture.Height};
  for (uint32_t y = 0; y < n; ++y) sampler.SampleRow(face, y, 0, n, rows, out.Row(y));
  return out;
}

struct Error {
  double SquaredSum = 0;
  int64_t Count = 0;
  int Largest = 0;
  void Add(const uint8_t* ours, const Rgb& expected) {
    for (int c = 0; c < 3; ++c) {
      const int d = int{ours[c]} - expected[c];
      SquaredSum += d * d;
      Largest = std::max(Largest, std::abs(d));
    }
    Count += 3;
  }
  double Psnr() const { return 10 * std::log10(255.0 * 255.0 / std::max(SquaredSum / Count, 1e-12)); }
};

TEST(SphereSampler, FacesAgreeWithTheSphereAtEveryPixelEdgesCornersAndPolesIncluded) {
  const uint32_t width = 720, height = 360;
  const RgbImage picture = test::PaintSphere(width, height, test::SmoothColour);
  const auto side = static_cast<uint32_t>(EquatorFaceSide(WholeSphere(width, height)));
  for (ResizeFilter filter :
       {ResizeFilter::Nearest, ResizeFilter::Bilinear, ResizeFilter::Bicubic, ResizeFilter::Lanczos}) {
    const SphereSampler sampler(WholeSphere(width, height), filter, side, {});
    Error whole, rim, pole;
    for (CubeFace face : kCubeFaces) {
      const RgbImage got = SampleFace(sampler, face, picture);
      for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
          const double s = PixelCentre(x, side), t = PixelCentre(y, side);
          const Angles a = test::ReferenceAngles(face, s, t);
          const Rgb expected = test::SmoothColour(a.Yaw, a.Pitch);
          const uint8_t* ours = got.Row(y) + std::size_t{x} * 3;
          whole.Add(ours, expected);
          if (x == 0 || y == 0 || x == side - 1 || y == side - 1) rim.Add(ours, expected);
          if ((face == CubeFace::Up || face == CubeFace::Down) && std::hypot(s, t) < 0.1) pole.Add(ours, expected);
        }
    }
    const int f = static_cast<int>(filter);
    EXPECT_GE(whole.Psnr(), 35) << "filter " << f;
    EXPECT_GE(rim.Psnr(), 35) << "filter " << f;
    EXPECT_GE(pole.Psnr(), 35) << "filter " << f;
    // A smooth sphere leaves no seam: the edges and the poles are as close as the faces' middles.
    EXPECT_LE(rim.Largest, filter == ResizeFilter::Nearest ? 6 : 3) << "filter " << f;
    EXPECT_LE(pole.Largest, filter == ResizeFilter::Nearest ? 6 : 3) << "filter " << f;
  }
}

// Markers at known directions on the octant sphere, each a disc of 3 degrees.
struct Marker {
  double Yaw, Pitch;  // degrees
  Rgb Colour;
};
const Marker kMarkers[] = {{30, 20, {255, 0, 255}},
                           {-120, -50, {0, 255, 255}},
                           {170, 75, {255, 255, 0}},
                           {0, -85, {0, 0, 0}},
                           {90, 0, {255, 255, 255}}};

double Separation(double yaw1, double pitch1, double yaw2, double pitch2) {
  const Direction a = DirectionOf({yaw1, pitch1}), b = DirectionOf({yaw2, pitch2});
  return std::acos(std::clamp(a.X * b.X + a.Y * b.Y + a.Z * b.Z, -1.0, 1.0));
}

Rgb MarkedOctantColour(double yaw, double pitch) {
  for (const Marker& m : kMarkers)
    if (Separation(yaw, pitch, m.Yaw * pi / 180, m.Pitch * pi / 180) < 3 * pi / 180) return m.Colour;
  return test::OctantColour(yaw, pitch);
}

TEST(SphereSampler, OctantsAndMarkersShowTheirColoursInEveryDirection) {
  const uint32_t width = 1024, height = 512;
  const RgbImage picture = test::PaintSphere(width, height, MarkedOctantColour);
  const auto side = static_cast<uint32_t>(EquatorFaceSide(WholeSphere(width, height)));
  for (ResizeFilter filter : {ResizeFilter::Nearest, ResizeFilter::Bilinear, ResizeFilter::Lanczos}) {
    const SphereSampler sampler(WholeSphere(width, height), filter, side, {});
    int64_t checked = 0;
    for (CubeFace face : kCubeFaces) {
      const RgbImage got = SampleFace(sampler, face, picture);
      for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
          const Angles a = test::ReferenceAngles(face, PixelCentre(x, side), PixelCentre(y, side));
          // Only directions farther from any change of colour than the filter's reach (16 pixels
          // across, where it widens near the poles, and 4 down) are certain.
          const double step = 2 * pi / width;
          const double nearPole = pi / 2 - std::abs(a.Pitch);
          bool certain = nearPole > 4 * step && std::abs(a.Pitch) > 4 * step;
          for (double border : {0.0, pi / 2, pi, -pi / 2})
            certain = certain && std::abs(YawGap(a.Yaw, border)) * std::cos(a.Pitch) > 50 * step * std::cos(a.Pitch);
          for (const Marker& m : kMarkers) {
            const double d = Separation(a.Yaw, a.Pitch, m.Yaw * pi / 180, m.Pitch * pi / 180);
            if (std::abs(d - 3 * pi / 180) < 4 * step) certain = false;
            if (d < 2 * pi / 180 && filter != ResizeFilter::Nearest && nearPole > 10 * step) certain = true;
          }
          if (!certain) continue;
          const Rgb expected = MarkedOctantColour(a.Yaw, a.Pitch);
          const uint8_t* ours = got.Row(y) + std::size_t{x} * 3;
          for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(ours[c], expected[c], filter == ResizeFilter::Lanczos ? 1 : 0)
                << FaceLetter(face) << " pixel " << x << "," << y << " filter " << static_cast<int>(filter);
          ++checked;
        }
    }
    EXPECT_GT(checked, int64_t{side} * side * 3);  // most of the sphere is checked, not a corner of it
  }
  // Each marker shows where its direction falls on the cube.
  const SphereSampler sampler(WholeSphere(width, height), ResizeFilter::Bilinear, side, {});
  for (const Marker& m : kMarkers) {
    const FacePoint p = FaceOf(DirectionOf({m.Yaw * pi / 180, m.Pitch * pi / 180}));
    const RgbImage got = SampleFace(sampler, p.Face, picture);
    const auto x = static_cast<uint32_t>((p.S + 1) / 2 * side), y = static_cast<uint32_t>((p.T + 1) / 2 * side);
    const uint8_t* ours = got.Row(y) + std::size_t{x} * 3;
    EXPECT_EQ((Rgb{ours[0], ours[1], ours[2]}), m.Colour) << "marker at " << m.Yaw << "," << m.Pitch;
  }
}

// The cube is streamed on these: a pixel reads only the 2 * RowReach() + 1 rows before its ReadyRow.
TEST(SphereSampler, ReadyRowEndsEveryRowAPixelReads) {
  const uint32_t width = 400, height = 200;
  RgbImage noise = MakeCanvas(width, height);
  std::mt19937 random(7);
  for (uint8_t& byte : noise.Pixels) byte = static_cast<uint8_t>(random());
  const uint32_t side = 127;
  for (ResizeFilter filter : {ResizeFilter::Nearest, ResizeFilter::Bicubic, ResizeFilter::Lanczos}) {
    const SphereSampler sampler(WholeSphere(width, height), filter, side, {});
    const HeldRows all{noise.Pixels.data(), std::size_t{width} * 3, height, 0, height};
    for (CubeFace face : kCubeFaces)
      for (uint32_t y = 0; y < side; y += 9)
        for (uint32_t x : {0u, 1u, 40u, 63u, 100u, side - 1}) {
          const uint32_t ready = sampler.ReadyRow(face, x, y);
          ASSERT_GE(ready, 1u);
          ASSERT_LE(ready, height);
          // Only those rows, in a ring just that large: a read of any other row reads a wrong one.
          const uint32_t held = std::min(ready, 2 * sampler.RowReach() + 1);
          std::vector<uint8_t> ring(std::size_t{held} * width * 3);
          for (uint32_t r = ready - held; r < ready; ++r)
            std::copy_n(noise.Row(r), std::size_t{width} * 3, ring.data() + std::size_t{r % held} * width * 3);
          uint8_t fromAll[3], fromRing[3];
          sampler.SampleRow(face, y, x, x + 1, all, fromAll);
          sampler.SampleRow(face, y, x, x + 1, {ring.data(), std::size_t{width} * 3, held, ready - held, ready},
                            fromRing);
          ASSERT_TRUE(std::equal(fromAll, fromAll + 3, fromRing)) << FaceLetter(face) << " " << x << "," << y;
        }
  }
}

// The cube's builder finds the pixels due in a batch of rows by bisection along each half of a side face's
// row, and a band's last row by its edges and middle: ReadyRow must grow down every column and one way
// along each half row, for whole and partial spheres and every filter.
TEST(SphereSampler, ReadyRowGrowsDownEverySideColumnAndOneWayAlongEachHalfRow) {
  struct Case {
    SphereCoverage Sphere;
    uint32_t Side;
    ResizeFilter Filter;
  };
  const Case cases[] = {
      {WholeSphere(400, 200), 127, ResizeFilter::Lanczos},
      {WholeSphere(4000, 2000), 128, ResizeFilter::Bilinear},
      {WholeSphere(400, 200), 64, ResizeFilter::Nearest},
      // 90 x 60 degrees, 10 above the horizon: most pixels lie off the picture, above or below it.
      {{.Width = 180, .Height = 120, .FullWidth = 720, .FullHeight = 360, .Left = 270, .Top = 100},
       229,
       ResizeFilter::Bicubic},
  };
  for (const Case& c : cases) {
    const SphereSampler sampler(c.Sphere, c.Filter, c.Side, {});
    const uint32_t half = c.Side / 2;
    for (CubeFace face : {CubeFace::Front, CubeFace::Right, CubeFace::Back, CubeFace::Left}) {
      SCOPED_TRACE(std::string("side ") + std::to_string(c.Side) + " face " + FaceLetter(face));
      for (uint32_t y = 0; y < c.Side; ++y) {
        for (uint32_t x = 0; x < c.Side; ++x)
          if (y > 0) ASSERT_LE(sampler.ReadyRow(face, x, y - 1), sampler.ReadyRow(face, x, y)) << x << "," << y;
        for (const auto& [first, end] : {std::pair{0u, half}, std::pair{half, c.Side}}) {
          const bool rising = sampler.ReadyRow(face, first, y) <= sampler.ReadyRow(face, end - 1, y);
          for (uint32_t x = first + 1; x < end; ++x) {
            const uint32_t before = sampler.ReadyRow(face, x - 1, y), here = sampler.ReadyRow(face, x, y);
            ASSERT_TRUE(rising ? before <= here : before >= here) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(SphereSampler, APartialSphereLeavesWhatItDoesNotCoverAsTheBackground) {
  // 90 x 60 degrees centred 10 degrees above the horizon at yaw 0.
  const uint32_t width = 180, height = 120;
  const SphereCoverage part{
      .Width = width, .Height = height, .FullWidth = 720, .FullHeight = 360, .Left = 270, .Top = 360 / 2.0 - 20 - 60};
  const RgbImage picture = MakeCanvas(width, height, 100);
  const SphereSampler sampler(part, ResizeFilter::Bilinear, 229, {.Red = 1, .Green = 2, .Blue = 3});
  const RgbImage front = SampleFace(sampler, CubeFace::Front, picture);
  const RgbImage back = SampleFace(sampler, CubeFace::Back, picture);
  for (uint32_t y = 0; y < 229; y += 4)
    for (uint32_t x = 0; x < 229; x += 4) {
      const Angles a = AnglesOf(FaceDirection(CubeFace::Front, PixelCentre(x, 229), PixelCentre(y, 229)));
      const double yaw = Degrees(a.Yaw), pitch = Degrees(a.Pitch);
      const uint8_t* got = front.Row(y) + std::size_t{x} * 3;
      if (std::abs(yaw) < 44 && pitch > -19 && pitch < 39) EXPECT_EQ(got[0], 100) << yaw << "," << pitch;
      if (std::abs(yaw) > 46 || pitch < -21 || pitch > 41) EXPECT_EQ((Rgb{got[0], got[1], got[2]}), (Rgb{1, 2, 3}));
      EXPECT_EQ(back.Row(y)[x * 3 + 2], 3);
    }
}

// Steep across the poles: the taps beyond a pole must read the far side of it, half a turn round.
test::Rgb AcrossThePole(double yaw, double pitch) {
  const Direction d = DirectionOf({yaw, pitch});
  const auto level = [](double v) { return static_cast<uint8_t>(std::lround(127.5 + 127 * v)); };
  return {level(std::sin(30 * d.X)), level(std::sin(30 * d.Z)), level(std::cos(30 * d.X))};
}

TEST(SphereSampler, TapsPastAPoleReadItsFarSide) {
  const uint32_t width = 360, height = 180;
  const RgbImage picture = test::PaintSphere(width, height, AcrossThePole);
  // Lanczos reaches three rows past the pole: read on the near side, the pixels around the pole are off by
  // three levels (45 dB); read across it, by one (50 dB).
  const SphereSampler sampler(WholeSphere(width, height), ResizeFilter::Lanczos, 114, {});
  for (CubeFace face : {CubeFace::Up, CubeFace::Down}) {
    const RgbImage got = SampleFace(sampler, face, picture);
    Error pole;
    for (uint32_t y = 0; y < 114; ++y)
      for (uint32_t x = 0; x < 114; ++x) {
        const double s = PixelCentre(x, 114), t = PixelCentre(y, 114);
        if (std::hypot(s, t) > 0.03) continue;
        const Angles a = test::ReferenceAngles(face, s, t);
        pole.Add(got.Row(y) + std::size_t{x} * 3, AcrossThePole(a.Yaw, a.Pitch));
      }
    EXPECT_LE(pole.Largest, 2) << FaceLetter(face);
    EXPECT_GE(pole.Psnr(), 48) << FaceLetter(face);
  }
}

}  // namespace
}  // namespace pyratile
