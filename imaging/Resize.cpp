#include "imaging/Resize.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace pyratile {
namespace {

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double KernelRadius(ResizeFilter filter) {
  switch (filter) {
    case ResizeFilter::Bilinear: return 1.0;
    case ResizeFilter::Bicubic: return 2.0;
    case ResizeFilter::Lanczos: return 3.0;
    case ResizeFilter::Nearest: break;
  }
  return 0.0;
}

double Kernel(ResizeFilter filter, double x) {
  const double a = std::abs(x);
  switch (filter) {
    case ResizeFilter::Bilinear:
      return a < 1.0 ? 1.0 - a : 0.0;
    case ResizeFilter::Bicubic:  // Catmull-Rom: the Keys cubic with parameter -0.5
      if (a < 1.0) return (3.0 * a * a * a - 5.0 * a * a + 2.0) / 2.0;
      if (a < 2.0) return (-a * a * a + 5.0 * a * a - 8.0 * a + 4.0) / 2.0;
      return 0.0;
    case ResizeFilter::Lanczos:
      return a < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
    case ResizeFilter::Nearest: break;
  }
  return 0.0;
}

// The source pixels and normalised weights of every target pixel along one axis, Taps per pixel,
// with indices beyond the edge already replaced by the edge pixel.
struct AxisWeights {
  uint32_t Taps = 0;
  std::vector<uint32_t> Index;
  std::vector<float> Weight;
};

AxisWeights MakeAxisWeights(uint32_t source, uint32_t target, ResizeFilter filter) {
  const double scale = double(target) / source;
  // Shrinking widens the kernel by 1/scale; enlarging keeps it at its own width.
  const double widening = std::min(scale, 1.0);
  const double support = KernelRadius(filter) / widening;
  AxisWeights axis;
  axis.Taps = uint32_t(std::ceil(2.0 * support)) + 1;
  axis.Index.resize(std::size_t{target} * axis.Taps);
  axis.Weight.resize(axis.Index.size());
  std::vector<double> weights(axis.Taps);
  const auto last = int64_t(source) - 1;
  for (uint32_t t = 0; t < target; ++t) {
    const double centre = (t + 0.5) / scale - 0.5;
    const auto first = int64_t(std::ceil(centre - support));
    double sum = 0.0;
    for (uint32_t k = 0; k < axis.Taps; ++k) {
      weights[k] = widening * Kernel(filter, widening * (centre - double(first + k)));
      sum += weights[k];
    }
    for (uint32_t k = 0; k < axis.Taps; ++k) {
      const std::size_t slot = std::size_t{t} * axis.Taps + k;
      axis.Index[slot] = uint32_t(std::clamp<int64_t>(first + k, 0, last));
      axis.Weight[slot] = float(weights[k] / sum);
    }
  }
  return axis;
}

uint8_t ToByte(float value) {
  return uint8_t(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

// Filters down the columns first: every target row is a weighted sum of whole source rows, the
// pass that vectorises, and it runs on the larger image. Results stay unrounded.
std::vector<float> FilterColumns(const RgbImage& source, const AxisWeights& axis, uint32_t height) {
  const std::size_t span = std::size_t{source.Width} * 3;
  std::vector<float> out(span * height);
  for (uint32_t y = 0; y < height; ++y) {
    float* sum = out.data() + y * span;
    for (uint32_t k = 0; k < axis.Taps; ++k) {
      const float weight = axis.Weight[std::size_t{y} * axis.Taps + k];
      const uint8_t* in = source.Row(axis.Index[std::size_t{y} * axis.Taps + k]);
      for (std::size_t i = 0; i < span; ++i) sum[i] += weight * float(in[i]);
    }
  }
  return out;
}

// Filters the column-filtered rows across, then rounds and clamps to bytes.
RgbImage FilterRows(const std::vector<float>& columns, uint32_t sourceWidth, const AxisWeights& axis,
                    uint32_t width, uint32_t height) {
  RgbImage out;
  out.Width = width;
  out.Height = height;
  out.Pixels.resize(std::size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const float* in = columns.data() + std::size_t{y} * sourceWidth * 3;
    uint8_t* row = out.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t* index = axis.Index.data() + std::size_t{x} * axis.Taps;
      const float* weight = axis.Weight.data() + std::size_t{x} * axis.Taps;
      float r = 0, g = 0, b = 0;
      for (uint32_t k = 0; k < axis.Taps; ++k) {
        const float* pixel = in + std::size_t{index[k]} * 3;
        r += weight[k] * pixel[0];
        g += weight[k] * pixel[1];
        b += weight[k] * pixel[2];
      }
      row[x * 3] = ToByte(r);
      row[x * 3 + 1] = ToByte(g);
      row[x * 3 + 2] = ToByte(b);
    }
  }
  return out;
}

RgbImage ResizeFiltered(const RgbImage& source, uint32_t width, uint32_t height, ResizeFilter filter) {
  const AxisWeights down = MakeAxisWeights(source.Height, height, filter);
  const AxisWeights across = MakeAxisWeights(source.Width, width, filter);
  return FilterRows(FilterColumns(source, down, height), source.Width, across, width, height);
}

// Source pixel of each target pixel along one axis, in 16.16 fixed point.
std::vector<uint32_t> PointSamples(uint32_t source, uint32_t target) {
  const uint64_t step = (uint64_t{source} << 16) / target;
  std::vector<uint32_t> samples(target);
  for (uint32_t t = 0; t < target; ++t) samples[t] = uint32_t((t * step) >> 16);
  return samples;
}

RgbImage ResizeNearest(const RgbImage& source, uint32_t width, uint32_t height) {
  const std::vector<uint32_t> columns = PointSamples(source.Width, width);
  const std::vector<uint32_t> rows = PointSamples(source.Height, height);
  RgbImage out = MakeCanvas(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = source.Row(rows[y]);
    uint8_t* target = out.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* pixel = in + std::size_t{columns[x]} * 3;
      target[x * 3] = pixel[0];
      target[x * 3 + 1] = pixel[1];
      target[x * 3 + 2] = pixel[2];
    }
  }
  return out;
}

}  // namespace

ResizeFilter FilterFromIndex(int filterIndex) {
  switch (filterIndex) {
    case 1: return ResizeFilter::Bilinear;
    case 2: return ResizeFilter::Bicubic;
    case 3: return ResizeFilter::Lanczos;
    default: return ResizeFilter::Nearest;
  }
}

RgbImage Resize(const RgbImage& source, uint32_t width, uint32_t height, ResizeFilter filter) {
  if (source.Empty() || (width == source.Width && height == source.Height)) return source;
  if (width == 0 || height == 0) return {};
  if (filter == ResizeFilter::Nearest) return ResizeNearest(source, width, height);
  return ResizeFiltered(source, width, height, filter);
}

}  // namespace pyratile
