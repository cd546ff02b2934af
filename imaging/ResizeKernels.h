#pragma once
// The parts a resize is made of, for code that resizes row by row as the rows come in: the taps along
// an axis, and the making of one target row from its source rows. Resize itself is built from them, so
// rows made with them carry exactly Resize's bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/Resize.h"

namespace pyratile::detail {

// The taps along one axis of a filtered resize: for each target pixel, Count() source pixels, those
// beyond the edge replaced by the edge pixel, with weights that sum to 1.
class AxisTaps {
 public:
  AxisTaps(uint32_t source, uint32_t target, ResizeFilter filter);

  uint32_t Count() const { return count_; }

  // Target pixel t's taps into index and weight, Count() of each, in increasing source order; returns
  // its first source pixel before the edge replaces it.
  int64_t Of(uint32_t t, uint32_t* index, float* weight) const;

 private:
  uint32_t source_;
  ResizeFilter filter_;
  double scale_;
  double widening_;
  double support_;
  uint32_t count_;
};

struct Axis;

// Target rows of a filtered resize from their source rows: filtered down the columns (the weighted sum
// of whole source rows, unrounded), then across, then rounded to bytes.
class FilteredRows {
 public:
  FilteredRows(uint32_t sourceWidth, uint32_t targetWidth, ResizeFilter filter);
  FilteredRows(FilteredRows&&) noexcept = default;
  FilteredRows& operator=(FilteredRows&&) noexcept = default;

  // One target row from its taps down the columns, as AxisTaps gives them: the source row and the
  // weight of each. Rows of zero weight are not read.
  void Make(const uint8_t* const* rows, const float* weights, std::size_t taps, uint8_t* out);

  // Source rows that several target rows read can be laid out once for all of them: where the axis
  // across halves, split into their even and odd pixels, each padded with the edge pixel, so that the
  // taps of neighbouring target pixels read neighbouring values. PreparedLength() bytes.
  std::size_t PreparedLength() const;
  void Prepare(const uint8_t* in, uint8_t* out) const;

  // Make, from prepared source rows.
  void MakeFromPrepared(const uint8_t* const* rows, const float* weights, std::size_t taps, uint8_t* out);

 private:
  void Filter(const uint8_t* const* rows, const float* weights, std::size_t taps, bool prepared, uint8_t* out);

  uint32_t sourceWidth_;
  uint32_t targetWidth_;
  std::shared_ptr<const Axis> across_;
  std::vector<const uint8_t*> tapRows_;
  std::vector<float> tapWeights_;
  std::vector<float> columns_;  // the row filtered down the columns
  std::vector<float> halves_;   // its even and odd pixels, where the axis across halves
  std::vector<const float*> halfTaps_;
};

// The source pixel that point sampling takes for each target pixel along one axis, in 16.16 fixed point.
class PointAxis {
 public:
  PointAxis(uint32_t source, uint32_t target) : step_((uint64_t{source} << 16) / target) {}
  uint32_t operator()(uint32_t t) const { return uint32_t((t * step_) >> 16); }

 private:
  uint64_t step_;
};

// Target rows of point sampling from their source rows.
class PointRows {
 public:
  PointRows(uint32_t sourceWidth, uint32_t targetWidth);

  void Make(const uint8_t* in, uint8_t* out) const;

 private:
  uint32_t targetWidth_;
  bool halving_;                  // every second pixel, from the first
  std::vector<uint32_t> offsets_;  // each target pixel's byte in the source row
  uint32_t wide_;                 // target pixels that can be copied four bytes at a time
};

}  // namespace pyratile::detail
