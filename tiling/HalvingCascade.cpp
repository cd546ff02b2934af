#include "tiling/HalvingCascade.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <variant>

#include "imaging/Image.h"
#include "imaging/ResizeKernels.h"

namespace pyratile {

namespace {

// The stored rows' axes, each halved about the upright picture's origin.
struct Frames {
  detail::AxisFrame Across;
  detail::AxisFrame Down;
};

// The narrowest range of a level's columns made apart from the rest, in its own pixels: narrower ones
// would cost more to hand out than they save. Filtering costs a few dozen times what picking does.
constexpr uint32_t kFilteredRangeWidth = 256;
constexpr uint32_t kPickedRangeWidth = 8192;

// Ranges of about equal width that a level of `width` pixels is made in.
std::vector<detail::ColumnRange> Ranges(uint32_t width, uint32_t narrowest, unsigned ways) {
  const uint32_t count = std::clamp<uint32_t>(width / narrowest, 1, std::max(ways, 1u));
  std::vector<detail::ColumnRange> ranges;
  for (uint32_t i = 0; i < count; ++i)
    ranges.push_back({uint32_t(uint64_t{width} * i / count), uint32_t(uint64_t{width} * (i + 1) / count)});
  return ranges;
}

// A level as large as the one above: Resize gives that back unchanged.
struct SameRows {};

// Point sampling: each row is picked from one row above and made as soon as that row comes.
struct PickedRows {
  PickedRows(ImageSize above, ImageSize size, Frames frames, unsigned ways)
      : down(above.Height, size.Height, frames.Down) {
    for (const detail::ColumnRange range : Ranges(size.Width, kPickedRangeWidth, ways))
      across.emplace_back(above.Width, size.Width, frames.Across, range);
  }

  detail::PointAxis down;
  std::vector<detail::PointRows> across;  // a range each
};

// Filtering: each row is a weighted sum of the rows above that its taps reach. Those rows wait in a ring,
// prepared once for the several rows that read each, as long as a row's taps are: the taps of later rows
// never start above those of earlier ones, so a row leaves the ring only once no row still to be made
// reads it. Each range of the columns keeps a ring of its own, of the pixels its taps read.
class FilteredLevelRows {
 public:
  FilteredLevelRows(ImageSize above, ImageSize size, ResizeFilter filter, Frames frames, unsigned ways)
      : down_(above.Height, size.Height, filter, frames.Down), index_(down_.Count()), weight_(down_.Count()) {
    for (const detail::ColumnRange range : Ranges(size.Width, kFilteredRangeWidth, ways))
      ranges_.emplace_back(detail::FilteredRows(above.Width, size.Width, filter, frames.Across, range), down_.Count());
    down_.Of(0, index_.data(), weight_.data());
  }

  uint32_t Taps() const { return down_.Count(); }
  // The taps of the next row to make, Taps() of each.
  const uint32_t* NextIndex() const { return index_.data(); }
  const float* NextWeight() const { return weight_.data(); }
  // The next row can be made once row `above` has come: its last tap is the lowest row it reads (taps run
  // down the image, the edge row standing in beyond it).
  bool Ready(uint32_t above) const { return index_.back() <= above; }
  // The next row is `next` now: its taps, unless it is `height`, past the last.
  void Advance(uint32_t next, uint32_t height) {
    if (next < height) down_.Of(next, index_.data(), weight_.data());
  }

  std::size_t RangeCount() const { return ranges_.size(); }
  // Range `range` takes row `row` of the level above into its ring.
  void Prepare(std::size_t range, uint32_t row, const uint8_t* pixels) {
    Range& r = ranges_[range];
    r.Across.Prepare(pixels, r.Slot(row));
  }
  // Range `range` makes its pixels of a row from the taps given, out being the whole row.
  void Make(std::size_t range, const uint32_t* index, const float* weight, uint8_t* out) {
    Range& r = ranges_[range];
    for (std::size_t k = 0; k < r.Rows.size(); ++k) r.Rows[k] = r.Slot(index[k]);
    r.Across.MakeFromPrepared(r.Rows.data(), weight, r.Rows.size(), out);
  }

 private:
  struct Range {
    Range(detail::FilteredRows across, uint32_t taps)
        : Across(std::move(across)), Span(Across.PreparedLength()), Ring(Span * taps), Rows(taps) {}
    uint8_t* Slot(uint32_t row) { return Ring.data() + std::size_t{row % Rows.size()} * Span; }

    detail::FilteredRows Across;
    std::size_t Span;  // bytes of a prepared row
    std::vector<uint8_t> Ring;
    std::vector<const uint8_t*> Rows;
  };

  detail::AxisTaps down_;
  std::vector<uint32_t> index_;  // the taps of the next row to make
  std::vector<float> weight_;
  std::vector<Range> ranges_;
};

}  // namespace

// A level's rows made from the rows of the level above, a batch at a time: which rows each row above
// completes is worked out first, in order, then their pixels, range by range.
class HalvingCascade::Level {
 public:
  Level(ImageSize above, ImageSize size, ResizeFilter filter, Frames frames, unsigned ways)
      : size_(size), rowBytes_(std::size_t{size.Width} * 3), rows_(MakeRows(above, size, filter, frames, ways)) {}

  ImageSize Size() const { return size_; }

  // Takes the next rows of the level above and makes the rows of this level they complete.
  void Take(const std::vector<const uint8_t*>& inputs, const Spread& spread) {
    Schedule(uint32_t(inputs.size()));
    made_.resize(madeRows_.size() * rowBytes_);
    for (std::size_t j = 0; j < madeRows_.size(); ++j) madeRows_[j] = made_.data() + j * rowBytes_;
    std::visit([&](auto& rows) { MakePixels(rows, inputs, spread); }, rows_);
    taken_ += uint32_t(inputs.size());
  }

  // The rows the last Take made, the inputs of the level below, and those input `input` completed:
  // from MadeBefore(input) to MadeBefore(input + 1).
  const std::vector<const uint8_t*>& Made() const { return madeRows_; }
  uint32_t MadeBefore(uint32_t input) const { return madeBefore_[input]; }
  uint32_t MadeRow(uint32_t made) const { return firstMade_ + made; }

 private:
  using Rows = std::variant<SameRows, PickedRows, FilteredLevelRows>;

  static Rows MakeRows(ImageSize above, ImageSize size, ResizeFilter filter, Frames frames, unsigned ways) {
    // A single pixel halves to itself, its edge repeated.
    if (above.Width == size.Width && above.Height == size.Height) return SameRows{};
    if (filter == ResizeFilter::Nearest) return PickedRows(above, size, frames, ways);
    return FilteredLevelRows(above, size, filter, frames, ways);
  }

  // Which rows each of the next `count` rows above completes, and what they are made from.
  void Schedule(uint32_t count) {
    firstMade_ = next_;
    madeBefore_.assign(1, 0);
    madeFrom_.clear();
    madeIndex_.clear();
    madeWeight_.clear();
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t row = taken_ + i;
      if (std::holds_alternative<SameRows>(rows_)) {
        madeFrom_.push_back(i);
        ++next_;
      } else if (auto* picked = std::get_if<PickedRows>(&rows_)) {
        for (; next_ < size_.Height && picked->down(next_) == row; ++next_) madeFrom_.push_back(i);
      } else {
        auto& filtered = std::get<FilteredLevelRows>(rows_);
        for (; next_ < size_.Height && filtered.Ready(row); filtered.Advance(++next_, size_.Height)) {
          madeFrom_.push_back(i);
          madeIndex_.insert(madeIndex_.end(), filtered.NextIndex(), filtered.NextIndex() + filtered.Taps());
          madeWeight_.insert(madeWeight_.end(), filtered.NextWeight(), filtered.NextWeight() + filtered.Taps());
        }
      }
      madeBefore_.push_back(uint32_t(madeFrom_.size()));
    }
    madeRows_.resize(madeFrom_.size());
  }

  static void Run(std::size_t parts, const Spread& spread, const std::function<void(std::size_t)>& part) {
    if (parts > 1 && spread) return spread(parts, part);
    for (std::size_t i = 0; i < parts; ++i) part(i);
  }

  void MakePixels(SameRows&, const std::vector<const uint8_t*>& inputs, const Spread&) {
    for (std::size_t j = 0; j < madeFrom_.size(); ++j)
      std::memcpy(made_.data() + j * rowBytes_, inputs[madeFrom_[j]], rowBytes_);
  }

  void MakePixels(PickedRows& rows, const std::vector<const uint8_t*>& inputs, const Spread& spread) {
    if (madeFrom_.empty()) return;
    Run(rows.across.size(), spread, [&](std::size_t range) {
      for (std::size_t j = 0; j < madeFrom_.size(); ++j)
        rows.across[range].Make(inputs[madeFrom_[j]], made_.data() + j * rowBytes_);
    });
  }

  void MakePixels(FilteredLevelRows& rows, const std::vector<const uint8_t*>& inputs, const Spread& spread) {
    if (inputs.empty()) return;
    Run(rows.RangeCount(), spread, [&](std::size_t range) {
      for (uint32_t i = 0; i < inputs.size(); ++i) {
        rows.Prepare(range, taken_ + i, inputs[i]);
        for (uint32_t j = madeBefore_[i]; j < madeBefore_[i + 1]; ++j)
          rows.Make(range, madeIndex_.data() + std::size_t{j} * rows.Taps(),
                    madeWeight_.data() + std::size_t{j} * rows.Taps(), made_.data() + j * rowBytes_);
      }
    });
  }

  ImageSize size_;
  std::size_t rowBytes_;
  Rows rows_;
  uint32_t taken_ = 0;  // rows of the level above
  uint32_t next_ = 0;   // the row to make next
  // Of the last Take: the first row made, the rows made before each input, and each row's input (or,
  // filtered, its taps).
  uint32_t firstMade_ = 0;
  std::vector<uint32_t> madeBefore_;
  std::vector<uint32_t> madeFrom_;
  std::vector<uint32_t> madeIndex_;
  std::vector<float> madeWeight_;
  std::vector<uint8_t> made_;  // the rows, one after the other
  std::vector<const uint8_t*> madeRows_;
};

HalvingCascade::HalvingCascade(uint32_t width, uint32_t height, uint16_t levels, ResizeFilter filter, Orientation turn,
                               RowSink sink, unsigned ways, Spread spread)
    : width_(width), height_(height), sink_(std::move(sink)), spread_(std::move(spread)) {
  if (width == 0 || height == 0) return;
  ImageSize size{width, height};
  const Frames frames{.Across = {.Halves = true, .Reversed = turn.ColumnsReversed},
                      .Down = {.Halves = true, .Reversed = turn.RowsReversed}};
  levels_.reserve(levels);
  for (uint16_t level = 0; level < levels; ++level) {
    const ImageSize above = size;
    size = {HalvedSide(above.Width, Halving::Up), HalvedSide(above.Height, Halving::Up)};
    levels_.emplace_back(above, size, filter, frames, spread_ ? ways : 1);
  }
}

HalvingCascade::HalvingCascade(HalvingCascade&&) noexcept = default;
HalvingCascade& HalvingCascade::operator=(HalvingCascade&&) noexcept = default;
HalvingCascade::~HalvingCascade() = default;

uint32_t HalvingCascade::LevelWidth(uint16_t level) const {
  return level == 0 ? width_ : levels_.at(level - 1).Size().Width;
}

uint32_t HalvingCascade::LevelHeight(uint16_t level) const {
  return level == 0 ? height_ : levels_.at(level - 1).Size().Height;
}

void HalvingCascade::Halve(const uint8_t* rows, std::size_t stride, uint32_t count) {
  count = std::min(count, height_ - rowsIn_);
  rowsIn_ += count;
  added_.resize(count);
  for (uint32_t i = 0; i < count; ++i) added_[i] = rows + i * stride;
  const std::vector<const uint8_t*>* inputs = &added_;
  for (Level& level : levels_) {
    level.Take(*inputs, spread_);
    inputs = &level.Made();
  }
}

void HalvingCascade::Emit(const RowSink& sink) const {
  if (levels_.empty()) return;
  for (uint32_t i = 0; i < added_.size(); ++i) EmitAfter(0, i, sink);
}

void HalvingCascade::EmitAfter(std::size_t level, uint32_t input, const RowSink& sink) const {
  const Level& made = levels_[level];
  for (uint32_t j = made.MadeBefore(input); j < made.MadeBefore(input + 1); ++j) {
    sink(uint16_t(level + 1), made.MadeRow(j), made.Made()[j]);
    if (level + 1 < levels_.size()) EmitAfter(level + 1, j, sink);
  }
}

}  // namespace pyratile
