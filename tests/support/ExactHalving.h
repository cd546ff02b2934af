#pragma once
// A plain reference for the halving of a pyramid's levels, written apart from the engine's resize: an
// upright picture scaled by exactly 1/2 about its top-left corner, in double precision, the last pixel of
// an odd side made with the edge pixel repeated past it; nearest takes the top left pixel of each 2 x 2.
// And the turning of pictures between their stored and upright forms.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "geometry/Geometry.h"
#include "imaging/Image.h"
#include "imaging/Resize.h"
#include "source/Orientation.h"

namespace pyratile::testing {

inline double ReferenceKernel(ResizeFilter filter, double x) {
  const double a = std::abs(x);
  const auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v); };
  switch (filter) {
    case ResizeFilter::Bilinear:
      return std::max(0.0, 1 - a);
    case ResizeFilter::Bicubic:
      return a < 1 ? 1.5 * a * a * a - 2.5 * a * a + 1 : a < 2 ? -0.5 * a * a * a + 2.5 * a * a - 4 * a + 2 : 0;
    case ResizeFilter::Lanczos:
      return a < 3 ? sinc(x) * sinc(x / 3) : 0;
    case ResizeFilter::Nearest:
      break;
  }
  return 0;
}

// Target pixel t of an axis `length` long, halved: its source pixels (the edge standing in beyond either
// end) and their weights.
struct ReferenceTaps {
  std::vector<uint32_t> Index;
  std::vector<double> Weight;
};
inline ReferenceTaps HalvingTaps(uint32_t t, uint32_t length, ResizeFilter filter) {
  ReferenceTaps taps;
  const double centre = 2.0 * t + 0.5;
  double sum = 0;
  for (int64_t i = int64_t(std::floor(centre)) - 8; i <= int64_t(std::ceil(centre)) + 8; ++i) {
    const double weight = ReferenceKernel(filter, (double(i) - centre) / 2);
    if (weight == 0) continue;
    taps.Index.push_back(uint32_t(std::clamp<int64_t>(i, 0, int64_t(length) - 1)));
    taps.Weight.push_back(weight);
    sum += weight;
  }
  for (double& weight : taps.Weight) weight /= sum;
  return taps;
}

// Down the columns in double precision, then across, rounded once: the separable filter's exact value.
inline RgbImage ReferenceHalf(const RgbImage& picture, ResizeFilter filter) {
  RgbImage half = MakeCanvas(HalvedSide(picture.Width, Halving::Up), HalvedSide(picture.Height, Halving::Up));
  if (filter == ResizeFilter::Nearest) {
    for (uint32_t y = 0; y < half.Height; ++y)
      for (uint32_t x = 0; x < half.Width; ++x) std::copy_n(picture.Row(2 * y) + 6 * x, 3, half.Row(y) + 3 * x);
    return half;
  }
  std::vector<ReferenceTaps> across(half.Width);
  for (uint32_t x = 0; x < half.Width; ++x) across[x] = HalvingTaps(x, picture.Width, filter);
  std::vector<double> column(std::size_t{picture.Width} * 3);
  for (uint32_t y = 0; y < half.Height; ++y) {
    const ReferenceTaps down = HalvingTaps(y, picture.Height, filter);
    std::fill(column.begin(), column.end(), 0.0);
    for (std::size_t j = 0; j < down.Index.size(); ++j)
      for (std::size_t i = 0; i < column.size(); ++i) column[i] += down.Weight[j] * picture.Row(down.Index[j])[i];
    for (uint32_t x = 0; x < half.Width; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        double value = 0;
        for (std::size_t i = 0; i < across[x].Index.size(); ++i)
          value += across[x].Weight[i] * column[std::size_t{across[x].Index[i]} * 3 + c];
        half.Row(y)[x * 3 + c] = uint8_t(std::lround(std::clamp(value, 0.0, 255.0)));
      }
  }
  return half;
}

// The byte of the stored pixel that shows at (x, y) of the upright picture.
inline std::size_t StoredPixel(const RgbImage& stored, Orientation turn, uint32_t x, uint32_t y) {
  const uint32_t across = turn.Transposed ? y : x, down = turn.Transposed ? x : y;
  const uint32_t sx = turn.ColumnsReversed ? stored.Width - 1 - across : across;
  const uint32_t sy = turn.RowsReversed ? stored.Height - 1 - down : down;
  return (std::size_t{sy} * stored.Width + sx) * 3;
}

inline RgbImage Upright(const RgbImage& stored, Orientation turn) {
  RgbImage upright =
      turn.Transposed ? MakeCanvas(stored.Height, stored.Width) : MakeCanvas(stored.Width, stored.Height);
  for (uint32_t y = 0; y < upright.Height; ++y)
    for (uint32_t x = 0; x < upright.Width; ++x)
      std::copy_n(stored.Pixels.data() + StoredPixel(stored, turn, x, y), 3, upright.Row(y) + x * 3);
  return upright;
}

// The stored form of an upright picture.
inline RgbImage Stored(const RgbImage& upright, Orientation turn) {
  RgbImage stored =
      turn.Transposed ? MakeCanvas(upright.Height, upright.Width) : MakeCanvas(upright.Width, upright.Height);
  for (uint32_t y = 0; y < upright.Height; ++y)
    for (uint32_t x = 0; x < upright.Width; ++x)
      std::copy_n(upright.Row(y) + x * 3, 3, stored.Pixels.data() + StoredPixel(stored, turn, x, y));
  return stored;
}

// Peak signal to noise ratio of b against a, of the same size, in dB.
inline double Psnr(const RgbImage& a, const RgbImage& b) {
  double squares = 0;
  for (std::size_t i = 0; i < a.Pixels.size(); ++i) squares += std::pow(double(a.Pixels[i]) - b.Pixels[i], 2);
  const double mean = squares / double(a.Pixels.size());
  return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

}  // namespace pyratile::testing
