#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "imaging/Resize.h"
#include "imaging/ResizeKernels.h"

namespace pyratile {
namespace {

// Every pixel different: red from x, green from y, blue from both.
RgbImage Numbered(uint32_t width, uint32_t height) {
  RgbImage image = MakeCanvas(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* pixel = image.Row(y) + x * 3;
      // Coordinates fit in a byte because the largest side used is 82; the blue sum may wrap.
      pixel[0] = uint8_t(x);
      pixel[1] = uint8_t(y);
      pixel[2] = uint8_t(x * 7 + y * 13);
    }
  }
  return image;
}

// Noise with hard edges, so negative lobes overshoot and clamping matters.
RgbImage Noise(uint32_t width, uint32_t height) {
  RgbImage image = MakeCanvas(width, height);
  // The generator is an xorshift, which would stay at zero for ever if started there. The fixed
  // start gives the same noise for a given size on every run.
  uint32_t state = 2463534242u;
  for (uint8_t& byte : image.Pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // When bits 8 and 9 are both clear, about one time in four, the byte is the low eight bits;
    // otherwise bit 10 picks black or white.
    byte = (state & 0x300) == 0 ? uint8_t(state) : ((state >> 10) & 1 ? 255 : 0);
  }
  return image;
}

struct PointCase {
  uint32_t Source;
  uint32_t Target;
  std::vector<uint32_t> Picked;  // source pixel of each target pixel
};

TEST(Resize, PointSamplingPicksThePixelsOfThe16Dot16Rule) {
  std::vector<PointCase> cases = {
      {8, 4, {0, 2, 4, 6}},  // even: the top-left pixel of every 2 x 2 block
      {7, 3, {0, 2, 4}},    {10, 4, {0, 2, 5, 7}}, {5, 2, {0, 2}}, {3, 1, {0}}, {3, 7, {0, 0, 0, 1, 1, 2, 2}},
  };
  PointCase longHalving{41 * 2, 41, {}};  // exact halving of more pixels than one vector holds
  for (uint32_t t = 0; t < longHalving.Target; ++t) longHalving.Picked.push_back(2 * t);
  cases.push_back(longHalving);
  for (const PointCase& across : cases) {
    for (const PointCase& down : cases) {
      const RgbImage source = Numbered(across.Source, down.Source);
      RgbImage result = MakeCanvas(9, 9, 77);  // a used buffer, larger than some targets
      Resize(source, across.Target, down.Target, ResizeFilter::Nearest, result);
      ASSERT_EQ(result.Width, across.Target);
      ASSERT_EQ(result.Height, down.Target);
      ASSERT_EQ(result.Pixels.size(), std::size_t{across.Target} * down.Target * 3);
      for (uint32_t y = 0; y < down.Target; ++y) {
        for (uint32_t x = 0; x < across.Target; ++x) {
          const uint8_t* expected = source.Row(down.Picked[y]) + across.Picked[x] * 3;
          const uint8_t* actual = result.Row(y) + x * 3;
          ASSERT_EQ(std::vector<uint8_t>(actual, actual + 3), std::vector<uint8_t>(expected, expected + 3))
              << across.Source << "x" << down.Source << " -> " << across.Target << "x" << down.Target << " at " << x
              << "," << y;
        }
      }
    }
  }
}

// The kernels as written down for the tool, in doubles.
double Reference(ResizeFilter filter, double x) {
  const double a = std::abs(x);
  const auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v); };
  switch (filter) {
    case ResizeFilter::Bilinear:
      return a < 1 ? 1 - a : 0;
    case ResizeFilter::Bicubic:
      return a < 1 ? (3 * a * a * a - 5 * a * a + 2) / 2 : a < 2 ? (-a * a * a + 5 * a * a - 8 * a + 4) / 2 : 0;
    case ResizeFilter::Lanczos:
      return a < 3 ? sinc(x) * sinc(x / 3) : 0;
    case ResizeFilter::Nearest:
      break;
  }
  return 0;
}

double Radius(ResizeFilter filter) {
  return filter == ResizeFilter::Bilinear ? 1 : filter == ResizeFilter::Bicubic ? 2 : 3;
}

struct Tap {
  uint32_t Index;
  double Weight;
};

// Normalised taps of target pixel t: centres aligned, kernel widened by 1/f, edge pixels repeated.
std::vector<Tap> ReferenceTaps(ResizeFilter filter, uint32_t source, uint32_t target, uint32_t t) {
  const double f = double(target) / source;
  // Halving 64 to 32, target pixel 0 has its centre at 0.5 / 0.5 - 0.5 = 0.5, midway between
  // source pixels 0 and 1. The bilinear reach is 2, giving weights 0.125, 0.375, 0.375 and 0.125
  // to pixels -1 to 2.
  const double centre = (t + 0.5) / f - 0.5;
  const double reach = Radius(filter) / f;
  std::vector<Tap> taps;
  double sum = 0;
  // Signed, because the window may begin before pixel 0.
  for (auto j = int64_t(std::floor(centre - reach)); j <= int64_t(std::ceil(centre + reach)); ++j) {
    const double weight = f * Reference(filter, f * (centre - double(j)));
    // Positions outside the image count towards the edge pixel, which may then appear in several
    // taps. In the halving example pixel 0 gets 0.125 + 0.375 in all.
    taps.push_back({uint32_t(std::clamp<int64_t>(j, 0, source - 1)), weight});
    sum += weight;
  }
  // Makes the weights add up to 1, so that flat areas keep their exact value.
  for (Tap& tap : taps) tap.Weight /= sum;
  return taps;
}

// Sums the whole two-dimensional window for each sample and rounds once at the end, so no
// intermediate rounding enters the reference. That is slow, and suits only the small sizes of the
// test below.
RgbImage ReferenceResize(const RgbImage& source, uint32_t width, uint32_t height, ResizeFilter filter) {
  RgbImage out = MakeCanvas(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    const std::vector<Tap> down = ReferenceTaps(filter, source.Height, height, y);
    for (uint32_t x = 0; x < width; ++x) {
      const std::vector<Tap> across = ReferenceTaps(filter, source.Width, width, x);
      for (int channel = 0; channel < 3; ++channel) {
        double value = 0;
        for (const Tap& row : down) {
          for (const Tap& column : across) {
            value += row.Weight * column.Weight * source.Row(row.Index)[column.Index * 3 + channel];
          }
        }
        // Negative lobes can push the sum below 0 or above 255, and converting such a value to a
        // byte without the clamp would wrap it.
        out.Row(y)[x * 3 + channel] = uint8_t(std::lround(std::clamp(value, 0.0, 255.0)));
      }
    }
  }
  return out;
}

TEST(Resize, EachKernelStaysWithinOneOfTheDefinition) {
  struct Size {
    uint32_t Width, Height;
  };
  const std::vector<std::pair<Size, Size>> sizes = {
      {{64, 64}, {32, 32}}, {{37, 23}, {18, 11}}, {{16, 1}, {8, 1}}, {{3, 3}, {1, 1}}, {{2, 5}, {1, 2}}};
  for (ResizeFilter filter : {ResizeFilter::Bilinear, ResizeFilter::Bicubic, ResizeFilter::Lanczos}) {
    for (const auto& [from, to] : sizes) {
      const RgbImage source = Noise(from.Width, from.Height);
      const RgbImage expected = ReferenceResize(source, to.Width, to.Height, filter);
      const RgbImage actual = Resize(source, to.Width, to.Height, filter);
      ASSERT_EQ(actual.Width, to.Width);
      ASSERT_EQ(actual.Height, to.Height);
      for (std::size_t i = 0; i < expected.Pixels.size(); ++i) {
        // The reference rounds only once, so one step is left for the arithmetic of the code under
        // test.
        ASSERT_NEAR(actual.Pixels[i], expected.Pixels[i], 1)
            << "filter " << int(filter) << ", " << from.Width << "x" << from.Height << " byte " << i;
      }
    }
  }
}

RgbImage Checkerboard(uint32_t width, uint32_t height) {
  RgbImage image = MakeCanvas(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Neighbours across, down and between channels are opposite extremes, so a mix-up of
      // channels or a shift by one pixel changes the result.
      for (int channel = 0; channel < 3; ++channel) image.Row(y)[x * 3 + channel] = (x + y + channel) % 2 ? 255 : 0;
    }
  }
  return image;
}

TEST(Resize, FastPathGivesThePlainLoopsBytesInEveryVectorWidth) {
  struct Size {
    uint32_t Width, Height;
  };
  // Exact halving (the vectorised path across), odd and rounded-up halves, a tile's edge, strips of
  // one pixel, tiny images where the padding outgrows the row, and enlargements.
  const std::vector<std::pair<Size, Size>> sizes = {
      {{512, 512}, {256, 256}}, {{511, 512}, {255, 256}}, {{512, 301}, {256, 151}}, {{301, 257}, {150, 128}},
      {{64, 30}, {32, 15}},     {{4, 4}, {2, 2}},         {{2, 2}, {1, 1}},         {{3, 2}, {1, 1}},
      {{1, 9}, {1, 4}},         {{9, 1}, {4, 1}},         {{200, 1}, {100, 1}},     {{5, 3}, {11, 7}},
      {{40, 40}, {97, 61}},     {{300, 200}, {1, 1}}};
  // Plain function pointers, which the lambdas without captures convert to, so each image can be
  // made at each size.
  const std::vector<std::pair<const char*, RgbImage (*)(uint32_t, uint32_t)>> images = {
      {"noise", Noise},
      {"black", [](uint32_t w, uint32_t h) { return MakeCanvas(w, h, 0); }},
      {"white", [](uint32_t w, uint32_t h) { return MakeCanvas(w, h, 255); }},
      {"checkerboard", Checkerboard}};
  // A failing ASSERT returns from the test at once, so the limit is restored in a destructor.
  // Otherwise later tests would run with narrowed vectors.
  struct WidestLanes {  // back to the widest, however the test ends
    ~WidestLanes() { detail::LimitVectorLanes(16); }
  } widest;
  // The machine's widest vectors and the narrower ones of machines without them.
  for (std::size_t lanes : {16, 8, 4}) {
    detail::LimitVectorLanes(lanes);
    for (ResizeFilter filter : {ResizeFilter::Bilinear, ResizeFilter::Bicubic, ResizeFilter::Lanczos}) {
      for (const auto& [from, to] : sizes) {
        for (const auto& [name, make] : images) {
          const RgbImage source = make(from.Width, from.Height);
          // Here the results must be equal to the byte, unlike the comparison with the reference
          // in doubles, so the output cannot depend on the vector width in use.
          const RgbImage expected = detail::ResizeGeneral(source, to.Width, to.Height, filter);
          RgbImage actual = MakeCanvas(3, 3, 77);  // a used buffer of the wrong size
          Resize(source, to.Width, to.Height, filter, actual);
          ASSERT_EQ(actual.Width, to.Width);
          ASSERT_EQ(actual.Height, to.Height);
          ASSERT_EQ(actual.Pixels, expected.Pixels)
              << lanes << " lanes, filter " << int(filter) << ", " << name << " " << from.Width << "x" << from.Height
              << " -> " << to.Width << "x" << to.Height;
        }
      }
    }
  }
}

// Halving axes weigh every target pixel's taps as the kernel's definition does for that pixel, to the
// last bit, though the weights are worked out once for all of them: halving the picture's way, against
// it from an odd length, and a 2:1 resize.
TEST(Resize, HalvingTapsAreTheDefinitionsBitsAtEveryPixel) {
  struct Case {
    uint32_t Source, Target;
    detail::AxisFrame Frame;
  };
  const std::vector<Case> cases = {{41, 21, {.Halves = true}},
                                   {41, 21, {.Halves = true, .Reversed = true}},
                                   {40, 20, {.Halves = true, .Reversed = true}},
                                   {40, 20, {}}};
  for (ResizeFilter filter : {ResizeFilter::Bilinear, ResizeFilter::Bicubic, ResizeFilter::Lanczos}) {
    for (const Case& c : cases) {
      const detail::AxisTaps taps(c.Source, c.Target, filter, c.Frame);
      const double support = 2 * detail::KernelRadius(filter);
      ASSERT_EQ(taps.Count(), uint32_t(std::ceil(2 * support)) + 1);
      std::vector<uint32_t> index(taps.Count());
      std::vector<float> weight(taps.Count());
      for (uint32_t t = 0; t < c.Target; ++t) {
        const double centre = 2.0 * t + 0.5 - c.Frame.Lead(c.Source);
        const auto first = int64_t(std::ceil(centre - support));
        std::vector<double> defined(taps.Count());
        double sum = 0;
        for (uint32_t k = 0; k < taps.Count(); ++k)
          sum += defined[k] = 0.5 * detail::Kernel(filter, 0.5 * (centre - double(first + k)));
        EXPECT_EQ(taps.Of(t, index.data(), weight.data()), first);
        for (uint32_t k = 0; k < taps.Count(); ++k) {
          ASSERT_EQ(weight[k], float(defined[k] / sum)) << "filter " << int(filter) << ", pixel " << t << ", tap " << k;
          ASSERT_EQ(index[k], uint32_t(std::clamp<int64_t>(first + k, 0, c.Source - 1)));
        }
      }
    }
  }
}

// A row can be made in ranges of its pixels, each by a maker of its own, at once on several threads: each
// writes its own pixels and nothing else, and together they give the bytes of one maker of the whole row,
// from raw or prepared rows, for point sampling and every kernel, halving (stored either way) or not.
TEST(Resize, RangesOfARowGiveTheWholeRowsBytesAndTouchNothingElse) {
  struct Case {
    uint32_t Source, Target;
    detail::AxisFrame Frame;
  };
  const detail::AxisFrame halves{.Halves = true}, reversed{.Halves = true, .Reversed = true};
  // Long and odd rows halved, rows the taps outreach at both ends, a scale that is no halving, an enlargement.
  const std::vector<Case> cases = {{1000, 500, halves}, {999, 500, halves}, {999, 500, reversed}, {7, 4, halves},
                                   {7, 4, reversed},    {2, 1, halves},     {300, 123, {}},       {64, 100, {}}};
  // The widths of the ranges, over and over: single pixels, irregular, thirds.
  const std::vector<std::vector<uint32_t>> cuts = {{1}, {5, 2, 64, 3}, {167}};
  constexpr uint8_t kUntouched = 77;
  for (ResizeFilter filter :
       {ResizeFilter::Nearest, ResizeFilter::Bilinear, ResizeFilter::Bicubic, ResizeFilter::Lanczos}) {
    for (const Case& c : cases) {
      const RgbImage source = Noise(c.Source, 16);
      // One target row's taps down the columns, as a halving of the source's rows reads them.
      const detail::AxisTaps down(16, 8, filter == ResizeFilter::Nearest ? ResizeFilter::Bilinear : filter,
                                  {.Halves = true});
      std::vector<uint32_t> index(down.Count());
      std::vector<float> weight(down.Count());
      down.Of(3, index.data(), weight.data());
      std::vector<const uint8_t*> rows;
      for (uint32_t k : index) rows.push_back(source.Row(k));
      // Each way of making a row, given the range it makes.
      const auto make = [&](detail::ColumnRange range, bool prepared, uint8_t* out) {
        if (filter == ResizeFilter::Nearest) {
          detail::PointRows(c.Source, c.Target, c.Frame, range).Make(rows[0], out);
          return;
        }
        detail::FilteredRows maker(c.Source, c.Target, filter, c.Frame, range);
        if (!prepared) return maker.Make(rows.data(), weight.data(), rows.size(), out);
        std::vector<std::vector<uint8_t>> laid(rows.size(), std::vector<uint8_t>(maker.PreparedLength()));
        std::vector<const uint8_t*> laidRows;
        for (std::size_t k = 0; k < rows.size(); ++k) {
          maker.Prepare(rows[k], laid[k].data());
          laidRows.push_back(laid[k].data());
        }
        maker.MakeFromPrepared(laidRows.data(), weight.data(), laidRows.size(), out);
      };
      for (bool prepared : {false, true}) {
        const std::size_t bytes = std::size_t{c.Target} * 3;
        std::vector<uint8_t> whole(bytes, kUntouched);
        make({}, prepared, whole.data());
        for (const std::vector<uint32_t>& widths : cuts) {
          SCOPED_TRACE("filter " + std::to_string(int(filter)) + ", " + std::to_string(c.Source) + " -> " +
                       std::to_string(c.Target) + (c.Frame.Reversed ? " reversed" : "") +
                       (prepared ? ", prepared" : "") + ", ranges of " + std::to_string(widths[0]) + "...");
          std::vector<uint8_t> pieced(bytes, kUntouched);
          for (uint32_t first = 0, i = 0; first < c.Target; ++i) {
            const uint32_t end = std::min(c.Target, first + widths[i % widths.size()]);
            std::vector<uint8_t> alone(bytes, kUntouched);
            make({first, end}, prepared, alone.data());
            for (std::size_t b = 0; b < bytes; ++b) {
              const bool inside = b >= first * 3u && b < end * 3u;
              ASSERT_EQ(alone[b], inside ? whole[b] : kUntouched)
                  << "byte " << b << " of range " << first << "-" << end;
            }
            make({first, end}, prepared, pieced.data());
            first = end;
          }
          EXPECT_EQ(pieced, whole);
        }
      }
    }
  }
}

TEST(Resize, KernelsDifferWhereTheDefinitionSaysTheyDo) {
  // One bright column: the triangle spreads it over fewer pixels than Lanczos, which rings negative.
  RgbImage line = MakeCanvas(16, 1, 100);
  for (int channel = 0; channel < 3; ++channel) line.Row(0)[8 * 3 + channel] = 250;
  const RgbImage bilinear = Resize(line, 8, 1, ResizeFilter::Bilinear);
  const RgbImage lanczos = Resize(line, 8, 1, ResizeFilter::Lanczos);
  // Target pixel 2 is centred at source position 4.5, and the bright column 8 lies 3.5 pixels
  // away. Halving widens the triangle's reach to 2 and that of Lanczos to 6. There Lanczos weighs
  // about -0.034, and 150 extra brightness lowers the pixel from 100 to about 95.
  EXPECT_EQ(bilinear.Row(0)[2 * 3], 100);  // beyond the triangle's reach of 2 source pixels
  EXPECT_LT(lanczos.Row(0)[2 * 3], 100);   // inside Lanczos' reach, on a negative lobe
}

TEST(Resize, SameSizeOrEmptySourceComesBackUnchanged) {
  const RgbImage source = Noise(5, 4);
  for (ResizeFilter filter : {ResizeFilter::Nearest, ResizeFilter::Bilinear, ResizeFilter::Lanczos}) {
    // At an unchanged size even the smooth kernels must return the exact bytes, with no rounding
    // on the way.
    EXPECT_EQ(Resize(source, 5, 4, filter).Pixels, source.Pixels);
    // An empty source stays empty although 3 x 3 was asked for, so callers have to expect a size
    // other than the one requested.
    EXPECT_TRUE(Resize(RgbImage{}, 3, 3, filter).Empty());
  }
}

TEST(Resize, FilterIndexNamesTheKernels) {
  EXPECT_EQ(FilterFromIndex(0), ResizeFilter::Nearest);
  EXPECT_EQ(FilterFromIndex(1), ResizeFilter::Bilinear);
  EXPECT_EQ(FilterFromIndex(2), ResizeFilter::Bicubic);
  EXPECT_EQ(FilterFromIndex(3), ResizeFilter::Lanczos);
  // An index that names no kernel falls back to nearest instead of failing.
  EXPECT_EQ(FilterFromIndex(7), ResizeFilter::Nearest);
}

}  // namespace
}  // namespace pyratile
