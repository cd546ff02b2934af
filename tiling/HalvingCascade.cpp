#include "tiling/HalvingCascade.h"

#include <algorithm>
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

// A level as large as the one above: Resize gives that back unchanged.
struct SameRows {
  template <typename Emit>
  void Take(uint32_t row, const uint8_t* pixels, Emit&& emit) {
    emit(row, pixels);
  }
};

// Point sampling: each row is picked from one row above and made as soon as that row comes.
class PickedRows {
 public:
  PickedRows(ImageSize above, ImageSize size, Frames frames)
      : down_(above.Height, size.Height, frames.Down),
        across_(above.Width, size.Width, frames.Across),
        height_(size.Height),
        out_(std::size_t{size.Width} * 3) {}

  template <typename Emit>
  void Take(uint32_t row, const uint8_t* pixels, Emit&& emit) {
    for (; next_ < height_ && down_(next_) == row; ++next_) {
      across_.Make(pixels, out_.data());
      emit(next_, out_.data());
    }
  }

 private:
  detail::PointAxis down_;
  detail::PointRows across_;
  uint32_t height_;
  uint32_t next_ = 0;
  std::vector<uint8_t> out_;
};

// Filtering: each row is a weighted sum of the rows above that its taps reach. Those rows wait in a ring,
// prepared once for the several rows that read each, as long as a row's taps are: the taps of later rows
// never start above those of earlier ones, so a row leaves the ring only once no row still to be made
// reads it.
class FilteredLevelRows {
 public:
  FilteredLevelRows(ImageSize above, ImageSize size, ResizeFilter filter, Frames frames)
      : down_(above.Height, size.Height, filter, frames.Down),
        across_(above.Width, size.Width, filter, frames.Across),
        height_(size.Height),
        span_(across_.PreparedLength()),
        ring_(span_ * down_.Count()),
        index_(down_.Count()),
        weight_(down_.Count()),
        rows_(down_.Count()),
        out_(std::size_t{size.Width} * 3) {
    down_.Of(0, index_.data(), weight_.data());
  }

  template <typename Emit>
  void Take(uint32_t row, const uint8_t* pixels, Emit&& emit) {
    across_.Prepare(pixels, Slot(row));
    // The last tap is the lowest row read: taps run down the image, the edge row standing in beyond it.
    while (next_ < height_ && index_.back() <= row) {
      for (std::size_t k = 0; k < index_.size(); ++k) rows_[k] = Slot(index_[k]);
      across_.MakeFromPrepared(rows_.data(), weight_.data(), rows_.size(), out_.data());
      emit(next_, out_.data());
      if (++next_ < height_) down_.Of(next_, index_.data(), weight_.data());
    }
  }

 private:
  uint8_t* Slot(uint32_t row) { return ring_.data() + std::size_t{row % down_.Count()} * span_; }

  detail::AxisTaps down_;
  detail::FilteredRows across_;
  uint32_t height_;
  std::size_t span_;  // bytes of a prepared row
  std::vector<uint8_t> ring_;
  std::vector<uint32_t> index_;  // the taps of the next row to make
  std::vector<float> weight_;
  std::vector<const uint8_t*> rows_;
  uint32_t next_ = 0;
  std::vector<uint8_t> out_;
};

}  // namespace

class HalvingCascade::Level {
 public:
  Level(ImageSize above, ImageSize size, ResizeFilter filter, Frames frames)
      : size_(size), rows_(MakeRows(above, size, filter, frames)) {}

  ImageSize Size() const { return size_; }

  // Takes the next row of the level above; emit(row, pixels) gets every row of this level it completes.
  template <typename Emit>
  void Take(uint32_t row, const uint8_t* pixels, Emit&& emit) {
    std::visit([&](auto& rows) { rows.Take(row, pixels, emit); }, rows_);
  }

 private:
  using Rows = std::variant<SameRows, PickedRows, FilteredLevelRows>;

  static Rows MakeRows(ImageSize above, ImageSize size, ResizeFilter filter, Frames frames) {
    // A single pixel halves to itself, its edge repeated.
    if (above.Width == size.Width && above.Height == size.Height) return SameRows{};
    if (filter == ResizeFilter::Nearest) return PickedRows(above, size, frames);
    return FilteredLevelRows(above, size, filter, frames);
  }

  ImageSize size_;
  Rows rows_;
};

HalvingCascade::HalvingCascade(uint32_t width, uint32_t height, uint16_t levels, ResizeFilter filter, Orientation turn,
                               RowSink sink)
    : width_(width), height_(height), sink_(std::move(sink)) {
  if (width == 0 || height == 0) return;
  ImageSize size{width, height};
  const Frames frames{.Across = {.Halves = true, .Reversed = turn.ColumnsReversed},
                      .Down = {.Halves = true, .Reversed = turn.RowsReversed}};
  levels_.reserve(levels);
  for (uint16_t level = 0; level < levels; ++level) {
    const ImageSize above = size;
    size = {HalvedSide(above.Width, Halving::Up), HalvedSide(above.Height, Halving::Up)};
    levels_.emplace_back(above, size, filter, frames);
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

void HalvingCascade::Add(const uint8_t* rows, std::size_t stride, uint32_t count) {
  count = std::min(count, height_ - rowsIn_);
  for (uint32_t i = 0; i < count; ++i, ++rowsIn_) {
    if (!levels_.empty()) Feed(1, rowsIn_, rows + i * stride);
  }
}

void HalvingCascade::Feed(uint16_t level, uint32_t row, const uint8_t* pixels) {
  levels_[level - 1].Take(row, pixels, [&](uint32_t made, const uint8_t* out) {
    sink_(level, made, out);
    if (level < levels_.size()) Feed(uint16_t(level + 1), made, out);
  });
}

}  // namespace pyratile
