#pragma once
// The parts a resize is made of, for code that resizes row by row as the rows come in: the taps along
// an axis, and the making of one target row from its source rows. Resize itself is built from them, so
// rows made with them carry exactly Resize's bytes.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/Resize.h"

namespace pyratile::detail {

// A filter's reach in its own source pixels, and its weight at x of them from the centre; Nearest has
// neither, being no weighted sum.
double KernelRadius(ResizeFilter filter);
double Kernel(ResizeFilter filter, double x);

// How the target pixels of an axis lie over its source pixels. By default they are spread over the
// whole source, the target's length over the source's. An exact halving scales by 1/2 whatever the
// lengths: target pixel t stands on the source pixels 2t and 2t + 1, the edge pixel standing in for
// the one missing past the end of an odd axis. Where the axis runs against the picture (Reversed) and
// its length is odd, the pairs are counted from the far end, so that the halving keeps the picture's
// origin: target pixel t stands on 2t - 1 and 2t, the edge standing in for pixel -1.
struct AxisFrame {
  bool Halves = false;
  bool Reversed = false;

  // The source pixels before pixel 0 that the first pair reaches: 1 or 0.
  uint32_t Lead(uint32_t source) const { return Halves && Reversed && source % 2 == 1 ? 1 : 0; }
  auto operator<=>(const AxisFrame&) const = default;
};

// The taps along one axis of a filtered resize: for each target pixel, Count() source pixels, those
// beyond the edge replaced by the edge pixel, with weights that sum to 1.
class AxisTaps {
 public:
  AxisTaps(uint32_t source, uint32_t target, ResizeFilter filter, AxisFrame frame = {});

  uint32_t Count() const { return count_; }

  // Target pixel t's taps into index and weight, Count() of each, in increasing source order; returns
  // its first source pixel before the edge replaces it.
  int64_t Of(uint32_t t, uint32_t* index, float* weight) const;

 private:
  uint32_t source_;
  ResizeFilter filter_;
  double scale_;
  double lead_;  // AxisFrame::Lead
  double widening_;
  double support_;
  uint32_t count_;
  // Scaling by exactly 1/2, every target pixel's taps stand where pixel 0's do, two source pixels on
  // for each pixel further: the same distances, so the same weights, to the last bit.
  std::vector<float> halvingWeights_;
};

struct Axis;

// The target pixels [First, End) of a row that a maker of rows makes: all of them by default. Makers of
// neighbouring ranges may write one row at once, each only its own pixels, and give exactly the bytes a
// maker of the whole row gives.
struct ColumnRange {
  uint32_t First = 0;
  uint32_t End = UINT32_MAX;  // clamped to the target's width
};

// Target rows of a filtered resize from their source rows: filtered down the columns (the weighted sum
// of whole source rows, unrounded), then across, then rounded to bytes.
class FilteredRows {
 public:
  FilteredRows(uint32_t sourceWidth, uint32_t targetWidth, ResizeFilter filter, AxisFrame frame = {},
               ColumnRange columns = {});
  FilteredRows(FilteredRows&&) noexcept = default;
  FilteredRows& operator=(FilteredRows&&) noexcept = default;

  // One target row from its taps down the columns, as AxisTaps gives them: the source row and the
  // weight of each. Rows of zero weight are not read. out is the whole target row: only the range's
  // pixels are written.
  void Make(const uint8_t* const* rows, const float* weights, std::size_t taps, uint8_t* out);

  // Source rows that several target rows read can be laid out once for all of them: where the axis
  // across halves, the source pixels the range's taps reach split into their even and odd pixels, each
  // padded with the edge pixel, so that the taps of neighbouring target pixels read neighbouring
  // values. PreparedLength() bytes, from the whole source row.
  std::size_t PreparedLength() const;
  void Prepare(const uint8_t* in, uint8_t* out) const;

  // Make, from prepared source rows.
  void MakeFromPrepared(const uint8_t* const* rows, const float* weights, std::size_t taps, uint8_t* out);

 private:
  void Filter(const uint8_t* const* rows, const float* weights, std::size_t taps, bool prepared, uint8_t* out);

  uint32_t sourceWidth_;
  uint32_t first_;  // the range's target pixels
  uint32_t end_;
  std::shared_ptr<const Axis> across_;
  // Where the axis across halves: the source pixels the range's taps read, from spanFirst_ on,
  // spanPixels_ of them (spanLead_ more before the first stand for pixel 0), and the length of either
  // half they split into.
  uint32_t spanFirst_ = 0;
  uint32_t spanPixels_ = 0;
  uint32_t spanLead_ = 0;
  std::size_t halfLength_ = 0;
  std::vector<const uint8_t*> tapRows_;
  std::vector<float> tapWeights_;
  std::vector<float> columns_;  // the row filtered down the columns, as far as the range reads it
  std::vector<float> halves_;   // its even and odd pixels, where the axis across halves
  std::vector<const float*> halfTaps_;
};

// The source pixel that point sampling takes for each target pixel along one axis, in 16.16 fixed point.
// Halving exactly, it takes of each pair the pixel nearer the picture's origin: the first, or the
// second where the axis runs against the picture.
class PointAxis {
 public:
  PointAxis(uint32_t source, uint32_t target, AxisFrame frame = {})
      : step_(frame.Halves ? uint64_t{2} << 16 : (uint64_t{source} << 16) / target),
        first_(frame.Halves && frame.Reversed ? 1 - frame.Lead(source) : 0),
        last_(source - 1) {}
  uint32_t operator()(uint32_t t) const { return std::min(uint32_t((t * step_) >> 16) + first_, last_); }

 private:
  uint64_t step_;
  uint32_t first_;
  uint32_t last_;
};

// Target rows of point sampling from their source rows.
class PointRows {
 public:
  PointRows(uint32_t sourceWidth, uint32_t targetWidth, AxisFrame frame = {}, ColumnRange columns = {});

  // out is the whole target row: only the range's pixels are written.
  void Make(const uint8_t* in, uint8_t* out) const;

 private:
  uint32_t first_;  // the range's target pixels
  uint32_t end_;
  bool halving_;                   // every second pixel, from the first
  std::vector<uint32_t> offsets_;  // each of the range's target pixels' byte in the source row
  uint32_t wide_;  // the range's target pixels that can be copied four bytes at a time, within the range
};

}  // namespace pyratile::detail
