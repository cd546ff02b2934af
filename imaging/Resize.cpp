#include "imaging/Resize.h"
#include "imaging/ResizeKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace pyratile {
namespace {

double Sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

}  // namespace

namespace detail {

double KernelRadius(ResizeFilter filter) {
  switch (filter) {
    case ResizeFilter::Bilinear:
      return 1.0;
    case ResizeFilter::Bicubic:
      return 2.0;
    case ResizeFilter::Lanczos:
      return 3.0;
    case ResizeFilter::Nearest:
      break;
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
    case ResizeFilter::Nearest:
      break;
  }
  return 0.0;
}

AxisTaps::AxisTaps(uint32_t source, uint32_t target, ResizeFilter filter, AxisFrame frame)
    : source_(source),
      filter_(filter),
      scale_(frame.Halves ? 0.5 : double(target) / source),
      lead_(frame.Lead(source)) {
  // Shrinking widens the kernel by 1/scale; enlarging keeps it at its own width.
  widening_ = std::min(scale_, 1.0);
  support_ = KernelRadius(filter) / widening_;
  count_ = uint32_t(std::ceil(2.0 * support_)) + 1;
  if (scale_ != 0.5) return;
  // The kernel's sines once, not once a target pixel.
  std::vector<uint32_t> index(count_);
  std::vector<float> weight(count_);
  Of(0, index.data(), weight.data());
  halvingWeights_ = std::move(weight);
}

int64_t AxisTaps::Of(uint32_t t, uint32_t* index, float* weight) const {
  const double centre = (t + 0.5) / scale_ - 0.5 - lead_;
  const auto first = int64_t(std::ceil(centre - support_));
  for (uint32_t k = 0; k < count_; ++k) index[k] = uint32_t(std::clamp<int64_t>(first + k, 0, int64_t(source_) - 1));
  if (!halvingWeights_.empty()) {
    std::copy(halvingWeights_.begin(), halvingWeights_.end(), weight);
    return first;
  }
  const auto tapWeight = [&](uint32_t k) {
    return widening_ * Kernel(filter_, widening_ * (centre - double(first + k)));
  };
  double sum = 0.0;
  for (uint32_t k = 0; k < count_; ++k) sum += tapWeight(k);
  for (uint32_t k = 0; k < count_; ++k) weight[k] = float(tapWeight(k) / sum);
  return first;
}

// The taps of every target pixel along one axis, Taps per pixel.
struct AxisWeights {
  uint32_t Taps = 0;
  std::vector<uint32_t> Index;
  std::vector<float> Weight;
  std::vector<int64_t> First;  // each target pixel's first source pixel, before the edge replaces it
};

AxisWeights MakeAxisWeights(uint32_t source, uint32_t target, ResizeFilter filter, AxisFrame frame = {}) {
  const AxisTaps taps(source, target, filter, frame);
  AxisWeights axis;
  axis.Taps = taps.Count();
  axis.Index.resize(std::size_t{target} * axis.Taps);
  axis.Weight.resize(axis.Index.size());
  axis.First.resize(target);
  for (uint32_t t = 0; t < target; ++t) {
    const std::size_t slot = std::size_t{t} * axis.Taps;
    axis.First[t] = taps.Of(t, axis.Index.data() + slot, axis.Weight.data() + slot);
  }
  return axis;
}

}  // namespace detail

namespace {

using detail::AxisWeights;

uint8_t ToByte(float value) { return uint8_t(std::clamp(value, 0.0f, 255.0f) + 0.5f); }

// Filters down the columns first: every target row is a weighted sum of whole source rows, and it
// runs on the larger image. Results stay unrounded.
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

// Filters one column-filtered row across, target pixels first to end, then rounds and clamps to bytes.
void FilterRow(const float* in, const AxisWeights& axis, uint32_t first, uint32_t end, uint8_t* row) {
  for (uint32_t x = first; x < end; ++x) {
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

// The faster path below reorders the loops of the two passes above but keeps, for every target
// sample, the same float operations in the same order: weight * value added tap after tap. It
// vectorises across neighbouring samples, never across taps, leaves out taps whose weight is exactly
// zero, and starts each sum at its first product instead of adding that to zero: either can change at
// most the sign of a zero sum (0 * v for a finite v, or 0 + -0), and a zero of either sign gives the
// same byte, filtered across or rounded. Contraction into fused multiply-adds would change the bytes;
// the build turns it off for this file.

// Vectors of Lanes floats, and of as many 32-bit integers and bytes. The weighted sums, which keep
// their accumulators across the taps, work in the machine's own width: a vector wider than its
// registers is kept in memory between taps and converted from bytes a byte at a time, several times
// slower.
template <std::size_t Lanes>
struct Vectors;
template <>
struct Vectors<16> {  // AVX-512
  using Floats = float __attribute__((vector_size(64)));
  using Ints = int32_t __attribute__((vector_size(64)));
  using Bytes = uint8_t __attribute__((vector_size(16)));
};
template <>
struct Vectors<8> {  // AVX2
  using Floats = float __attribute__((vector_size(32)));
  using Ints = int32_t __attribute__((vector_size(32)));
  using Bytes = uint8_t __attribute__((vector_size(8)));
};
template <>
struct Vectors<4> {  // SSE and NEON
  using Floats = float __attribute__((vector_size(16)));
  using Ints = int32_t __attribute__((vector_size(16)));
  using Bytes = uint8_t __attribute__((vector_size(4)));
};

// The row splitting and picking work in sixteen lanes on every machine, compiled for each.
constexpr std::size_t kLanes = 16;
using Floats = Vectors<kLanes>::Floats;
using Bytes = Vectors<kLanes>::Bytes;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(PYRATILE_NO_TARGET_CLONES)
#define PYRATILE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define PYRATILE_VECTOR_CLONES
#endif

// The helpers take vectors by reference: passed by value, their calling convention would differ
// between the targets.
template <typename Vector>
[[gnu::always_inline]] inline void Load(const float* from, Vector& to) {
  std::memcpy(&to, from, sizeof to);
}

// Bytes as floats. Widened lane by lane, which compilers turn into one zero extension, where
// converting the byte vector whole is done a byte at a time.
template <std::size_t Lanes, std::size_t... Lane>
[[gnu::always_inline]] inline void Widen(const uint8_t* from, typename Vectors<Lanes>::Floats& to,
                                         std::index_sequence<Lane...>) {
  typename Vectors<Lanes>::Bytes bytes;
  std::memcpy(&bytes, from, sizeof bytes);
  const typename Vectors<Lanes>::Ints ints = {bytes[Lane]...};
  to = __builtin_convertvector(ints, typename Vectors<Lanes>::Floats);
}

template <typename Vector>
[[gnu::always_inline]] inline void Load(const uint8_t* from, Vector& to) {
  constexpr std::size_t lanes = sizeof(Vector) / sizeof(float);
  Widen<lanes>(from, to, std::make_index_sequence<lanes>());
}

template <typename Vector, typename Value>
[[gnu::always_inline]] inline void Store(Value* to, const Vector& from) {
  std::memcpy(to, &from, sizeof from);
}

// A sum stored as it is, or as the byte ToByte makes of it.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void StoreSum(float* to, const typename Vectors<Lanes>::Floats& sum) {
  Store(to, sum);
}

template <std::size_t Lanes>
[[gnu::always_inline]] inline void StoreSum(uint8_t* to, const typename Vectors<Lanes>::Floats& sum) {
  using V = Vectors<Lanes>;
  const typename V::Floats zero{}, top = zero + 255.0f;
  typename V::Floats v = sum < zero ? zero : sum;
  v = top < v ? top : v;
  Store(to, __builtin_convertvector(__builtin_convertvector(v + 0.5f, typename V::Ints), typename V::Bytes));
}

[[gnu::always_inline]] inline void StoreSum(float* to, float sum) { *to = sum; }
[[gnu::always_inline]] inline void StoreSum(uint8_t* to, float sum) { *to = ToByte(sum); }

// out[i] for Count vectors of Lanes from i on: the sum over taps (at least one) of weights[k] * rows[k][i].
template <std::size_t Lanes, std::size_t Count, typename Value, typename Out>
[[gnu::always_inline]] inline void SumVectors(const Value* const* rows, const float* weights, std::size_t taps,
                                              std::size_t i, Out* out) {
  using Floats = typename Vectors<Lanes>::Floats;
  Floats sums[Count];
#pragma GCC unroll 8
  for (std::size_t v = 0; v < Count; ++v) {
    Load(rows[0] + i + v * Lanes, sums[v]);
    sums[v] *= weights[0];
  }
  for (std::size_t k = 1; k < taps; ++k) {
    const Value* in = rows[k] + i;
    const float weight = weights[k];
#pragma GCC unroll 8
    for (std::size_t v = 0; v < Count; ++v) {
      Floats value;
      Load(in + v * Lanes, value);
      sums[v] += weight * value;
    }
  }
#pragma GCC unroll 8
  for (std::size_t v = 0; v < Count; ++v) StoreSum<Lanes>(out + i + v * Lanes, sums[v]);
}

// out[i] = the sum over taps (at least one) of weights[k] * rows[k][i], for i below length, in
// vectors of Lanes. A block of 64 samples is summed at once, its accumulators in registers across
// the taps (eight at most, which even the narrowest target holds).
template <std::size_t Lanes, typename Value, typename Out>
[[gnu::always_inline]] inline void WeightedRowSum(const Value* const* rows, const float* weights, std::size_t taps,
                                                  std::size_t length, Out* out) {
  constexpr std::size_t count = std::min<std::size_t>(64 / Lanes, 8);
  std::size_t i = 0;
  for (; i + count * Lanes <= length; i += count * Lanes) SumVectors<Lanes, count>(rows, weights, taps, i, out);
  for (; i + Lanes <= length; i += Lanes) SumVectors<Lanes, 1>(rows, weights, taps, i, out);
  for (; i < length; ++i) {
    float sum = weights[0] * float(rows[0][i]);
    for (std::size_t k = 1; k < taps; ++k) sum += weights[k] * float(rows[k][i]);
    StoreSum(out + i, sum);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
template <typename Value, typename Out>
[[gnu::target("avx512f")]] void WeightedRowSumAvx512(const Value* const* rows, const float* weights, std::size_t taps,
                                                     std::size_t length, Out* out) {
  WeightedRowSum<16>(rows, weights, taps, length, out);
}

template <typename Value, typename Out>
[[gnu::target("avx2")]] void WeightedRowSumAvx2(const Value* const* rows, const float* weights, std::size_t taps,
                                                std::size_t length, Out* out) {
  WeightedRowSum<8>(rows, weights, taps, length, out);
}
#endif

std::atomic<std::size_t> lanesAllowed{16};  // as LimitVectorLanes sets it

// WeightedRowSum in the widest vectors the machine has.
template <typename Value, typename Out>
void SumInWidestVectors(const Value* const* rows, const float* weights, std::size_t taps, std::size_t length,
                        Out* out) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const std::size_t allowed = lanesAllowed.load(std::memory_order_relaxed);
  if (avx512 && allowed >= 16) return WeightedRowSumAvx512(rows, weights, taps, length, out);
  if (avx2 && allowed >= 8) return WeightedRowSumAvx2(rows, weights, taps, length, out);
#endif
  WeightedRowSum<4>(rows, weights, taps, length, out);
}

// Down the columns: unrounded sums of whole source rows, as they come or prepared.
void SumSourceRows(const uint8_t* const* rows, const float* weights, std::size_t taps, std::size_t length, float* out) {
  SumInWidestVectors(rows, weights, taps, length, out);
}

// Across a halving axis, from the halves: the target row's bytes.
void SumHalves(const float* const* rows, const float* weights, std::size_t taps, std::size_t length, uint8_t* out) {
  SumInWidestVectors(rows, weights, taps, length, out);
}

// The taps of an axis whose target pixels all share one set of weights and step through the
// source two pixels at a time, as halving does. Across such an axis a row is split into its even
// and odd pixels, each padded with the edge pixel, so that every tap of neighbouring targets reads
// neighbouring floats.
struct HalvingTaps {
  std::vector<float> Weight;   // the taps of nonzero weight
  std::vector<int64_t> Shift;  // their source pixel for target pixel 0, before the edge replaces it
  int64_t Lowest = 0;          // the least and greatest half pixel, Shift >> 1, the taps read
  int64_t Highest = 0;
};

std::optional<HalvingTaps> FindHalving(const AxisWeights& axis, uint32_t target) {
  for (uint32_t t = 1; t < target; ++t) {
    if (axis.First[t] != axis.First[0] + 2 * int64_t{t} ||
        !std::equal(axis.Weight.begin(), axis.Weight.begin() + axis.Taps,
                    axis.Weight.begin() + std::size_t{t} * axis.Taps))
      return std::nullopt;
  }
  HalvingTaps halving;
  halving.Lowest = INT64_MAX;
  halving.Highest = INT64_MIN;
  for (uint32_t k = 0; k < axis.Taps; ++k) {
    if (axis.Weight[k] == 0.0f) continue;
    const int64_t shift = axis.First[0] + k;
    halving.Weight.push_back(axis.Weight[k]);
    halving.Shift.push_back(shift);
    halving.Lowest = std::min(halving.Lowest, shift >> 1);
    halving.Highest = std::max(halving.Highest, shift >> 1);
  }
  return halving;
}

// Lane `lane` of vector `vector` of the even (parity 0) or odd half of 32 pixels: the index of that
// value among the pixels' 96.
constexpr int SplitSource(int vector, int parity, int lane) {
  const int inHalf = vector * int(kLanes) + lane;
  return 6 * (inHalf / 3) + 3 * parity + inHalf % 3;
}

// One vector of a half of the 32 pixels in `in`, of floats or bytes, gathered from the at most
// three vectors it spans.
template <int Vector, int Parity, typename Lanes, typename Value, std::size_t... Lane>
[[gnu::always_inline]] inline void StoreSplit(const Lanes (&in)[6], Value* out, std::index_sequence<Lane...>) {
  constexpr int first = SplitSource(Vector, Parity, 0) / int(kLanes);
  constexpr int beyond = (first + 2) * int(kLanes);  // the first value the first two vectors miss
  constexpr int third = std::min(first + 2, 5);
  const Lanes two = __builtin_shufflevector(
      in[first], in[first + 1],
      (SplitSource(Vector, Parity, Lane) < beyond ? SplitSource(Vector, Parity, Lane) - first * int(kLanes) : 0)...);
  Store(out, __builtin_shufflevector(two, in[third],
                                     (SplitSource(Vector, Parity, Lane) < beyond
                                          ? int(Lane)
                                          : int(kLanes) + SplitSource(Vector, Parity, Lane) - third * int(kLanes))...));
}

// Splits width pixels of a row, of floats or bytes, from an even one on, into their even and odd halves,
// the odd one halfStride values on: each half `padding` copies of the first pixel, then its pixels, then
// copies of the last pixel up to halfLength pixels.
template <typename Value>
[[gnu::always_inline]] inline void SplitRow(const Value* row, uint32_t width, std::size_t padding,
                                            std::size_t halfLength, std::size_t halfStride, Value* halves) {
  using Lanes = std::conditional_t<std::is_same_v<Value, float>, Floats, Bytes>;
  Value* even = halves + padding * 3;
  Value* odd = even + halfStride;
  constexpr auto lanes = std::make_index_sequence<kLanes>();
  uint32_t x = 0;
  for (; x + 32 <= width; x += 32) {
    Lanes in[6];
    for (std::size_t v = 0; v < 6; ++v) std::memcpy(&in[v], row + x * 3 + v * kLanes, sizeof in[v]);
    Value* evenOut = even + x / 2 * 3;
    Value* oddOut = odd + x / 2 * 3;
    StoreSplit<0, 0>(in, evenOut, lanes);
    StoreSplit<1, 0>(in, evenOut + 16, lanes);
    StoreSplit<2, 0>(in, evenOut + 32, lanes);
    StoreSplit<0, 1>(in, oddOut, lanes);
    StoreSplit<1, 1>(in, oddOut + 16, lanes);
    StoreSplit<2, 1>(in, oddOut + 32, lanes);
  }
  for (; x < width; ++x) std::memcpy((x & 1 ? odd : even) + x / 2 * 3, row + std::size_t{x} * 3, 3 * sizeof(Value));
  for (uint32_t parity = 0; parity < 2; ++parity) {
    Value* half = halves + parity * halfStride;
    const std::size_t end = padding + (width - parity + 1) / 2;
    for (std::size_t j = 0; j < padding; ++j) std::memcpy(half + j * 3, row, 3 * sizeof(Value));
    for (std::size_t j = end; j < halfLength; ++j)
      std::memcpy(half + j * 3, row + (std::size_t{width} - 1) * 3, 3 * sizeof(Value));
  }
}

PYRATILE_VECTOR_CLONES
void SplitHalves(const float* row, uint32_t width, std::size_t padding, std::size_t halfLength, std::size_t halfStride,
                 float* halves) {
  SplitRow(row, width, padding, halfLength, halfStride, halves);
}

PYRATILE_VECTOR_CLONES
void SplitHalves(const uint8_t* row, uint32_t width, std::size_t padding, std::size_t halfLength,
                 std::size_t halfStride, uint8_t* halves) {
  SplitRow(row, width, padding, halfLength, halfStride, halves);
}

// The even pixels of a row of 2 * width pixels, as point sampling takes them in exact halving.
PYRATILE_VECTOR_CLONES
void TakeEvenPixels(const uint8_t* row, uint32_t width, uint8_t* out) {
  constexpr auto lanes = std::make_index_sequence<kLanes>();
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    Bytes in[6];
    for (std::size_t v = 0; v < 6; ++v) std::memcpy(&in[v], row + x * 6 + v * kLanes, kLanes);
    StoreSplit<0, 0>(in, out + x * 3, lanes);
    StoreSplit<1, 0>(in, out + x * 3 + 16, lanes);
    StoreSplit<2, 0>(in, out + x * 3 + 32, lanes);
  }
  for (; x < width; ++x) std::memcpy(out + x * 3, row + x * 6, 3);
}

}  // namespace

namespace detail {

struct Axis {
  AxisWeights Weights;
  std::optional<HalvingTaps> Halving;
};

namespace {

// An axis depends on its lengths and the filter alone, and the tiles of a level share a few: each
// thread keeps the ones it has made, until there are many.
std::shared_ptr<const Axis> SharedAxis(uint32_t source, uint32_t target, ResizeFilter filter, AxisFrame frame = {}) {
  using Key = std::tuple<uint32_t, uint32_t, ResizeFilter, AxisFrame>;
  thread_local std::map<Key, std::shared_ptr<const Axis>> made;
  const Key key{source, target, filter, frame};
  if (const auto found = made.find(key); found != made.end()) return found->second;
  if (made.size() >= 64) made.clear();
  AxisWeights weights = MakeAxisWeights(source, target, filter, frame);
  std::optional<HalvingTaps> halving = FindHalving(weights, target);
  return made[key] = std::make_shared<const Axis>(Axis{std::move(weights), std::move(halving)});
}

}  // namespace

FilteredRows::FilteredRows(uint32_t sourceWidth, uint32_t targetWidth, ResizeFilter filter, AxisFrame frame,
                           ColumnRange columns)
    : sourceWidth_(sourceWidth),
      first_(std::min(columns.First, targetWidth)),
      end_(std::clamp(columns.End, first_, targetWidth)),
      across_(SharedAxis(sourceWidth, targetWidth, filter, frame)) {
  const std::optional<HalvingTaps>& halving = across_->Halving;
  if (!halving || first_ == end_) {
    columns_.resize(std::size_t{sourceWidth} * 3);
    return;
  }
  // Target pixel t reads half pixels t + Lowest to t + Highest, half pixel h standing on source pixels
  // 2h and 2h + 1: the range reads the source from 2 (first + Lowest) to 2 (end + Highest), the edge
  // pixels standing in beyond either end.
  const int64_t spanFirst = 2 * (int64_t{first_} + halving->Lowest);
  const int64_t spanEnd = 2 * (int64_t{end_} + halving->Highest);
  spanFirst_ = uint32_t(std::clamp<int64_t>(spanFirst, 0, sourceWidth - 1));
  spanPixels_ = uint32_t(std::clamp<int64_t>(spanEnd, spanFirst_ + 1, sourceWidth) - spanFirst_);
  spanLead_ = uint32_t((int64_t{spanFirst_} - std::min<int64_t>(spanFirst, spanFirst_)) / 2);
  halfLength_ = std::size_t(spanEnd - spanFirst) / 2;
  columns_.resize(std::size_t{spanPixels_} * 3);
  // The halves, and where each tap reads them. Moving the vector keeps its buffer, so the pointers stay
  // valid when the rows move.
  const std::size_t halfStride = halfLength_ * 3;
  halves_.resize(2 * halfStride);
  for (int64_t shift : halving->Shift)
    halfTaps_.push_back(halves_.data() + (shift & 1) * halfStride + ((shift >> 1) - halving->Lowest) * 3);
}

std::size_t FilteredRows::PreparedLength() const { return halfTaps_.empty() ? columns_.size() : halves_.size(); }

void FilteredRows::Prepare(const uint8_t* in, uint8_t* out) const {
  if (halfTaps_.empty()) {
    std::memcpy(out, in, columns_.size());
  } else {
    SplitHalves(in + std::size_t{spanFirst_} * 3, spanPixels_, spanLead_, halfLength_, halfLength_ * 3, out);
  }
}

void FilteredRows::Make(const uint8_t* const* rows, const float* weights, std::size_t taps, uint8_t* out) {
  Filter(rows, weights, taps, false, out);
}

void FilteredRows::MakeFromPrepared(const uint8_t* const* rows, const float* weights, std::size_t taps, uint8_t* out) {
  Filter(rows, weights, taps, true, out);
}

void FilteredRows::Filter(const uint8_t* const* rows, const float* weights, std::size_t taps, bool prepared,
                          uint8_t* out) {
  if (first_ == end_) return;
  tapRows_.clear();
  tapWeights_.clear();
  for (std::size_t k = 0; k < taps; ++k) {
    if (weights[k] == 0.0f) continue;
    tapRows_.push_back(rows[k]);
    tapWeights_.push_back(weights[k]);
  }
  const std::optional<HalvingTaps>& halving = across_->Halving;
  if (!halving) {
    SumSourceRows(tapRows_.data(), tapWeights_.data(), tapRows_.size(), columns_.size(), columns_.data());
    FilterRow(columns_.data(), across_->Weights, first_, end_, out);
    return;
  }
  if (prepared) {
    // The columns of split rows are the split columns.
    SumSourceRows(tapRows_.data(), tapWeights_.data(), tapRows_.size(), halves_.size(), halves_.data());
  } else {
    for (std::size_t k = 0; k < tapRows_.size(); ++k) tapRows_[k] += std::size_t{spanFirst_} * 3;
    SumSourceRows(tapRows_.data(), tapWeights_.data(), tapRows_.size(), columns_.size(), columns_.data());
    SplitHalves(columns_.data(), spanPixels_, spanLead_, halfLength_, halfLength_ * 3, halves_.data());
  }
  SumHalves(halfTaps_.data(), halving->Weight.data(), halfTaps_.size(), std::size_t{end_ - first_} * 3,
            out + std::size_t{first_} * 3);
}

PointRows::PointRows(uint32_t sourceWidth, uint32_t targetWidth, AxisFrame frame, ColumnRange columns)
    : first_(std::min(columns.First, targetWidth)),
      end_(std::clamp(columns.End, first_, targetWidth)),
      offsets_(end_ - first_) {
  const PointAxis pick(sourceWidth, targetWidth, frame);
  halving_ = sourceWidth == 2 * uint64_t{targetWidth} && pick(0) == 0;
  for (uint32_t x = first_; x < end_; ++x) offsets_[x - first_] = pick(x) * 3;
  wide_ = offsets_.empty() ? 0
                           : uint32_t(std::find_if(offsets_.begin(), offsets_.end() - 1,
                                                   [&](uint32_t offset) { return offset + 4 > sourceWidth * 3; }) -
                                      offsets_.begin());
}

void PointRows::Make(const uint8_t* in, uint8_t* out) const {
  if (halving_) {
    TakeEvenPixels(in + std::size_t{first_} * 6, end_ - first_, out + std::size_t{first_} * 3);
    return;
  }
  // Four-byte copies, each overwriting the byte after its pixel, up to where the fourth byte would lie
  // beyond the source row or the range.
  out += std::size_t{first_} * 3;
  uint32_t x = 0;
  for (; x < wide_; ++x) std::memcpy(out + x * 3, in + offsets_[x], 4);
  for (; x < offsets_.size(); ++x) std::memcpy(out + x * 3, in + offsets_[x], 3);
}

}  // namespace detail

namespace {

void ResizeFiltered(const RgbImage& source, uint32_t width, uint32_t height, ResizeFilter filter, RgbImage& out) {
  const std::shared_ptr<const detail::Axis> downAxis = detail::SharedAxis(source.Height, height, filter);
  const AxisWeights& down = downAxis->Weights;
  detail::FilteredRows rows(source.Width, width, filter);
  std::vector<const uint8_t*> tapRows(down.Taps);
  out.Width = width;
  out.Height = height;
  out.Pixels.resize(std::size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const std::size_t slot = std::size_t{y} * down.Taps;
    for (uint32_t k = 0; k < down.Taps; ++k) tapRows[k] = source.Row(down.Index[slot + k]);
    rows.Make(tapRows.data(), down.Weight.data() + slot, down.Taps, out.Row(y));
  }
}

void ResizeNearest(const RgbImage& source, uint32_t width, uint32_t height, RgbImage& out) {
  const detail::PointRows across(source.Width, width);
  const detail::PointAxis down(source.Height, height);
  out.Width = width;
  out.Height = height;
  out.Pixels.resize(std::size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    if (y > 0 && down(y) == down(y - 1)) {
      std::memcpy(out.Row(y), out.Row(y - 1), std::size_t{width} * 3);
    } else {
      across.Make(source.Row(down(y)), out.Row(y));
    }
  }
}

}  // namespace

ResizeFilter FilterFromIndex(int filterIndex) {
  switch (filterIndex) {
    case 1:
      return ResizeFilter::Bilinear;
    case 2:
      return ResizeFilter::Bicubic;
    case 3:
      return ResizeFilter::Lanczos;
    default:
      return ResizeFilter::Nearest;
  }
}

void Resize(const RgbImage& source, uint32_t width, uint32_t height, ResizeFilter filter, RgbImage& target) {
  if (source.Empty() || (width == source.Width && height == source.Height)) {
    target = source;
  } else if (width == 0 || height == 0) {
    target = RgbImage{};
  } else if (filter == ResizeFilter::Nearest) {
    ResizeNearest(source, width, height, target);
  } else {
    ResizeFiltered(source, width, height, filter, target);
  }
}

RgbImage Resize(const RgbImage& source, uint32_t width, uint32_t height, ResizeFilter filter) {
  RgbImage target;
  Resize(source, width, height, filter, target);
  return target;
}

namespace detail {

void LimitVectorLanes(std::size_t lanes) { lanesAllowed.store(lanes, std::memory_order_relaxed); }

RgbImage ResizeGeneral(const RgbImage& source, uint32_t width, uint32_t height, ResizeFilter filter) {
  const AxisWeights down = MakeAxisWeights(source.Height, height, filter);
  const AxisWeights across = MakeAxisWeights(source.Width, width, filter);
  const std::vector<float> columns = FilterColumns(source, down, height);
  RgbImage out = MakeCanvas(width, height);
  for (uint32_t y = 0; y < height; ++y)
    FilterRow(columns.data() + std::size_t{y} * source.Width * 3, across, 0, width, out.Row(y));
  return out;
}

}  // namespace detail

}  // namespace pyratile
