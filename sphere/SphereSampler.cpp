#include "sphere/SphereSampler.h"

#include "imaging/ResizeKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pyratile {

namespace {

using std::numbers::pi;

// The widest a kernel grows across: beyond it, the few pixels right at a pole take no more taps.
constexpr double kWidestScale = 16;
constexpr int kMostTaps = 2 * 3 * 16 + 2;
// Steps of the kernel's table per pixel of its own: finer than any weight's rounding shows.
constexpr double kTableSteps = 4096;

// The taps of a kernel of that radius, widened by scale, about the continuous point c: the first
// pixel's index and each pixel's weight, looked up in the kernel's table; returns how many.
int Taps(const std::vector<float>& table, double radius, double c, double scale, int64_t& first, double* weights) {
  const double centre = c - 0.5;
  first = static_cast<int64_t>(std::ceil(centre - radius * scale));
  const auto last = static_cast<int64_t>(std::floor(centre + radius * scale));
  const double step = kTableSteps / scale;
  int count = 0;
  for (int64_t i = first; i <= last && count < kMostTaps; ++i) {
    const auto at = static_cast<std::size_t>(std::abs(double(i) - centre) * step + 0.5);
    weights[count++] = at < table.size() ? table[at] : 0;
  }
  return count;
}

}  // namespace

SphereSampler::SphereSampler(const SphereCoverage& sphere, ResizeFilter filter, uint32_t faceSide,
                             Background background)
    : sphere_(sphere),
      filter_(filter),
      side_(faceSide),
      background_{background.Red, background.Green, background.Blue},
      radius_(detail::KernelRadius(filter)),
      table_(static_cast<std::size_t>(radius_ * kTableSteps) + 1),
      // A face pixel spans at most 2 / side radians in any direction.
      scaleV_(std::max(1.0, 2.0 / faceSide * sphere.FullHeight / pi)),
      uPerYaw_(sphere.FullWidth / (2 * pi)) {
  for (std::size_t i = 0; i < table_.size(); ++i)
    table_[i] = static_cast<float>(detail::Kernel(filter, i / kTableSteps));
}

SphereSampler::Footprint SphereSampler::FootprintOf(CubeFace face, uint32_t x, uint32_t y) const {
  const Direction ray = FaceDirection(face, PixelCentre(x, side_), PixelCentre(y, side_));
  Footprint at;
  at.Centre = PictureOf(sphere_, AnglesOf(ray));
  at.Covered = (sphere_.WrapsAround() || (at.Centre.U >= 0 && at.Centre.U < sphere_.Width)) &&
               (sphere_.ReachesPoles() || (at.Centre.V >= 0 && at.Centre.V < sphere_.Height));
  if (filter_ != ResizeFilter::Nearest) {
    // How fast yaw turns along the face: atan2(x, z) differentiated along each of its axes.
    const double across = ray.X * ray.X + ray.Z * ray.Z;
    if (across > 0) {
      const Direction s = FaceAlongS(face);
      const Direction t = FaceAlongT(face);
      const double perS = std::abs(ray.Z * s.X - ray.X * s.Z) / across;
      const double perT = std::abs(ray.Z * t.X - ray.X * t.Z) / across;
      at.ScaleU = std::clamp(std::max(perS, perT) * 2.0 / side_ * uPerYaw_, 1.0, kWidestScale);
    } else {
      at.ScaleU = kWidestScale;
    }
  }
  return at;
}

uint32_t SphereSampler::TapRow(int64_t j, uint32_t& shift) const {
  const int64_t h = sphere_.Height;
  shift = 0;
  if (sphere_.ReachesPoles() && (j < 0 || j >= h)) {
    shift = sphere_.Width / 2;
    j = j < 0 ? -1 - j : 2 * h - 1 - j;
  }
  return static_cast<uint32_t>(std::clamp<int64_t>(j, 0, h - 1));
}

uint32_t SphereSampler::TapColumn(int64_t i, uint32_t shift) const {
  const int64_t w = sphere_.Width;
  i += shift;
  if (sphere_.WrapsAround()) return static_cast<uint32_t>(((i % w) + w) % w);
  return static_cast<uint32_t>(std::clamp<int64_t>(i, 0, w - 1));
}

uint32_t SphereSampler::RowReach() const { return static_cast<uint32_t>(std::ceil(radius_ * scaleV_)) + 1; }

uint32_t SphereSampler::ReadyRow(CubeFace face, uint32_t x, uint32_t y) const {
  Footprint at = FootprintOf(face, x, y);
  at.Covered = true;  // the rows are clamped to the picture's
  return std::max<uint32_t>(1, RowsAt(at).End);
}

bool SphereSampler::SampleIfEnding(CubeFace face, uint32_t x, uint32_t y, uint32_t after, uint32_t upTo,
                                   const HeldRows& rows, uint8_t* out) const {
  const Footprint at = FootprintOf(face, x, y);
  const RowRange range = RowsAt(at);
  if (range.First >= range.End || range.End <= after || range.End > upTo) return false;
  Sample(at, rows, out);
  return true;
}

RowRange SphereSampler::RowsAt(const Footprint& at) const {
  if (!at.Covered) return {};
  if (filter_ == ResizeFilter::Nearest) {
    uint32_t shift = 0;
    const uint32_t row = TapRow(static_cast<int64_t>(std::floor(at.Centre.V)), shift);
    return {row, row + 1};
  }
  const double centre = at.Centre.V - 0.5;
  const auto first = static_cast<int64_t>(std::ceil(centre - radius_ * scaleV_));
  const auto last = static_cast<int64_t>(std::floor(centre + radius_ * scaleV_));
  uint32_t shift = 0;
  const uint32_t a = TapRow(first, shift);
  const uint32_t b = TapRow(last, shift);
  // Taps past a pole fold back onto the rows beside it: the range then reaches the pole's own row.
  const uint32_t top = first < 0 ? 0 : std::min(a, b);
  const uint32_t bottom = last >= int64_t{sphere_.Height} ? sphere_.Height - 1 : std::max(a, b);
  return {top, bottom + 1};
}

void SphereSampler::Sample(const Footprint& at, const HeldRows& rows, uint8_t* out) const {
  if (!at.Covered) {
    std::copy(background_.begin(), background_.end(), out);
    return;
  }
  if (filter_ == ResizeFilter::Nearest) {
    uint32_t shift = 0;
    const uint32_t row = TapRow(static_cast<int64_t>(std::floor(at.Centre.V)), shift);
    const uint32_t column = TapColumn(static_cast<int64_t>(std::floor(at.Centre.U)), shift);
    const uint8_t* pixel = rows.Row(row) + std::size_t{column} * 3;
    std::copy(pixel, pixel + 3, out);
    return;
  }
  double across[kMostTaps];
  double down[kMostTaps];
  int64_t firstU = 0;
  int64_t firstV = 0;
  const int countU = Taps(table_, radius_, at.Centre.U, at.ScaleU, firstU, across);
  const int countV = Taps(table_, radius_, at.Centre.V, scaleV_, firstV, down);
  // The taps' columns, worked out once: the rows past a pole read them half a turn round.
  uint32_t columns[kMostTaps];
  uint32_t acrossPole[kMostTaps];
  bool acrossPoleKnown = false;
  for (int i = 0; i < countU; ++i) columns[i] = TapColumn(firstU + i, 0);
  double sum[3] = {0, 0, 0};
  double total = 0;
  for (int j = 0; j < countV; ++j) {
    if (down[j] == 0) continue;
    uint32_t shift = 0;
    const uint8_t* row = rows.Row(TapRow(firstV + j, shift));
    const uint32_t* tapColumns = columns;
    if (shift != 0) {
      if (!acrossPoleKnown)
        for (int i = 0; i < countU; ++i) acrossPole[i] = TapColumn(firstU + i, shift);
      acrossPoleKnown = true;
      tapColumns = acrossPole;
    }
    double line[3] = {0, 0, 0};
    double lineWeight = 0;
    for (int i = 0; i < countU; ++i) {
      const uint8_t* pixel = row + std::size_t{tapColumns[i]} * 3;
      line[0] += across[i] * pixel[0];
      line[1] += across[i] * pixel[1];
      line[2] += across[i] * pixel[2];
      lineWeight += across[i];
    }
    for (int c = 0; c < 3; ++c) sum[c] += down[j] * line[c];
    total += down[j] * lineWeight;
  }
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<uint8_t>(std::clamp(total != 0 ? sum[c] / total + 0.5 : 0.0, 0.0, 255.0));
}

void SphereSampler::SampleRow(CubeFace face, uint32_t y, uint32_t x0, uint32_t x1, const HeldRows& rows,
                              uint8_t* out) const {
  for (uint32_t x = x0; x < x1; ++x, out += 3) Sample(FootprintOf(face, x, y), rows, out);
}

}  // namespace pyratile
