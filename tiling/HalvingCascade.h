#pragma once
// Halves the rows of the full resolution, as they stream in, into the rows of every smaller level:
// each level is the one above scaled by exactly 1/2 with the chosen filter over whole rows (neighbouring
// tiles' pixels included, the image's edges replicated), about the upright picture's origin. An odd side
// halves to its half rounded up, its last pixel made from the edge pixel and the edge repeated; nearest
// takes the pixel of each 2 x 2 that is the top left one in the upright picture, however it is stored.
// Rows go out, in order, as soon as every row they are filtered from has come in. A level wide enough is
// made in ranges of its columns at once, each range from rows of its own: the bytes are the same.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/Geometry.h"
#include "imaging/Resize.h"
#include "source/Orientation.h"

namespace pyratile {

class HalvingCascade {
 public:
  // level: 1 for the first level below the full resolution; row: 0-based within that level; pixels:
  // LevelWidth(level) RGB pixels, valid only during the call.
  using RowSink = std::function<void(uint16_t level, uint32_t row, const uint8_t* pixels)>;
  // Runs part(0) to part(parts - 1), perhaps several at once, and returns once all have ended.
  using Spread = std::function<void(std::size_t parts, const std::function<void(std::size_t part)>& part)>;

  // width x height: the full resolution as stored; levels: how many smaller levels to make (0: none);
  // turn: how the stored rows lie in the upright picture. Each level's sides are the level above's
  // halved rounding up (HalvedSide). ways: how many ranges of its columns a level may be made in at once,
  // through spread (without one, one after the other on the calling thread).
  HalvingCascade(uint32_t width, uint32_t height, uint16_t levels, ResizeFilter filter, Orientation turn, RowSink sink,
                 unsigned ways = 1, Spread spread = {});

  uint32_t LevelWidth(uint16_t level) const;  // level 0 is the full resolution
  uint32_t LevelHeight(uint16_t level) const;

  // The next `count` rows of the full resolution, `stride` bytes apart, 3 bytes a pixel. Calls the sink for
  // every row of every level that these rows complete; after the image's last row, for all the rest.
  void Add(const uint8_t* rows, std::size_t stride, uint32_t count) {
    Halve(rows, stride, count);
    Emit(sink_);
  }
  // Add in two steps, for a caller that halves on one thread and takes the rows on another: Halve makes
  // the rows, which stay until the next Halve, and Emit gives them to a sink in the order Add gives them.
  void Halve(const uint8_t* rows, std::size_t stride, uint32_t count);
  void Emit(const RowSink& sink) const;

  HalvingCascade(HalvingCascade&&) noexcept;
  HalvingCascade& operator=(HalvingCascade&&) noexcept;
  ~HalvingCascade();

 private:
  class Level;

  // Gives the sink the rows of levels_[level] made once its input `input` of the last Halve came, each
  // followed by the rows it makes below.
  void EmitAfter(std::size_t level, uint32_t input, const RowSink& sink) const;

  uint32_t width_;
  uint32_t height_;
  RowSink sink_;
  Spread spread_;
  std::vector<Level> levels_;  // levels_[k] makes level k + 1
  uint32_t rowsIn_ = 0;
  std::vector<const uint8_t*> added_;  // the full resolution's rows of the last Halve
};

}  // namespace pyratile
