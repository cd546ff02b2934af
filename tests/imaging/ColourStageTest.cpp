/*
 * Checks the conversion of source rows to 8-bit sRGB by building small rows in memory, running
 * them through a ColourStage and comparing the bytes. Expected values are either worked out by
 * hand or come from LittleCMS, called directly with its optimisations off. LayoutOf describes a
 * row, RowOf turns typed samples into its bytes, and Converted builds the stage and runs it; tests
 * then vary single fields of the layout. Several tests read ICC profiles installed on the machine,
 * while others build theirs with LittleCMS and serialise them through Saved.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "imaging/ColourStage.h"

namespace pyratile {
namespace {

using Bytes = std::vector<uint8_t>;

// ProfileBytes appends the file name directly, so the closing slash is needed.
const std::string kProfiles = "/usr/share/color/icc/colord/";

// A file that cannot be opened gives an empty result instead of an error. An empty profile could
// pass for an untagged image, which is why tests check for emptiness where that would hide a
// missing package.
Bytes ProfileBytes(const std::string& name) {
  std::ifstream file(kProfiles + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Copies the samples in the machine's own byte order, so the stage is given native 16-bit and
// float values, not a file's byte order.
template <typename Sample>
Bytes RowOf(const std::vector<Sample>& samples) {
  Bytes bytes(samples.size() * sizeof(Sample));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Fields not set here keep RowLayout's defaults. Tests for inversion, alpha, palettes or profiles
// set those on the returned layout before converting.
RowLayout LayoutOf(uint32_t width, SampleType sample, uint8_t samples, ColourModel model) {
  RowLayout layout;
  layout.Width = width;
  layout.Height = 1;
  layout.Sample = sample;
  layout.SamplesPerPixel = samples;
  layout.Model = model;
  return layout;
}

// A new stage is built on each call, so a change to the layout between two calls takes effect. The
// row must hold Width pixels of SamplesPerPixel samples each; the result has three bytes a pixel
// whatever the source model.
Bytes Converted(const RowLayout& layout, const Bytes& row, bool keepColours = false, Background background = {}) {
  const ColourStage stage(layout, keepColours, background);
  Bytes rgb(std::size_t{layout.Width} * 3);
  stage.Convert(row.data(), rgb.data(), layout.Width);
  return rgb;
}

TEST(ColourStageTest, SixteenBitsRoundToTheNearestEightBitValue) {
  // The values sit on both sides of rounding borders. An 8-bit step is 257 wide, so 128 (0.498 of
  // a step) gives 0 and 129 (0.502) gives 1; likewise 32767 gives 127 and 65407 gives 255. As 257
  // is odd, no 16-bit value lies exactly halfway.
  const std::vector<uint16_t> wide = {0, 128, 129, 32767, 32896, 65407, 65535, 257 * 77};
  const Bytes rgb = Converted(LayoutOf(1, SampleType::U16, 3, ColourModel::RGB), RowOf(std::vector<uint16_t>{0, 0, 0}));
  EXPECT_EQ(rgb, (Bytes{0, 0, 0}));
  for (const uint16_t v : wide) {
    SCOPED_TRACE(v);
    const auto expected = static_cast<uint8_t>(std::lround(v * 255.0 / 65535.0));
    EXPECT_EQ(To8Bits(v), expected);
    EXPECT_EQ(Converted(LayoutOf(1, SampleType::U16, 3, ColourModel::RGB), RowOf(std::vector<uint16_t>{v, v, v})),
              (Bytes{expected, expected, expected}));
  }
  // Every 8-bit value widened by 257 comes back unchanged.
  for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(To8Bits(v * 257), v);
}

TEST(ColourStageTest, FloatsAreClampedToZeroToOne) {
  const std::vector<float> samples = {
      -0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 7.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f / 255.0f, 254.0f / 255.0f};
  const RowLayout layout = LayoutOf(3, SampleType::F32, 3, ColourModel::RGB);
  // In range, values are scaled by 255 and rounded: 0.25 is 63.75 and gives 64, 0.5 is 127.5 and
  // gives 128. The value 7 ends at 255, and both -0.5 and NaN at 0. NaN needs its own case because
  // comparisons with it are false, so a plain clamp can let it through.
  EXPECT_EQ(Converted(layout, RowOf(samples)), (Bytes{0, 0, 64, 128, 255, 255, 0, 1, 254}));
}

TEST(ColourStageTest, GreyPaletteAndCmykBecomeRgb) {
  {
    SCOPED_TRACE("grey and alpha, 8 and 16 bits");
    // The second sample is not declared as alpha in the layout, so its 0 in the second pixel does
    // not make that pixel transparent.
    EXPECT_EQ(Converted(LayoutOf(2, SampleType::U8, 2, ColourModel::Grey), Bytes{10, 255, 200, 0}),
              (Bytes{10, 10, 10, 200, 200, 200}));
    EXPECT_EQ(Converted(LayoutOf(1, SampleType::U16, 1, ColourModel::Grey), RowOf(std::vector<uint16_t>{257 * 99})),
              (Bytes{99, 99, 99}));
  }
  {
    SCOPED_TRACE("white is zero");
    RowLayout layout = LayoutOf(2, SampleType::U8, 1, ColourModel::Grey);
    layout.Inverted = true;
    EXPECT_EQ(Converted(layout, Bytes{0, 200}), (Bytes{255, 255, 255, 55, 55, 55}));
  }
  {
    SCOPED_TRACE("palette; an index past its end is black");
    RowLayout layout = LayoutOf(3, SampleType::U8, 1, ColourModel::Palette);
    // Palette entries are 16 bits wide and are narrowed like samples, so 257 * 10 gives 10. With
    // two entries, index 2 in the row below is the first one past the end.
    layout.Palette = {{65535, 0, 0}, {257 * 10, 257 * 20, 257 * 30}};
    EXPECT_EQ(Converted(layout, Bytes{1, 0, 2}), (Bytes{10, 20, 30, 255, 0, 0, 0, 0, 0}));
  }
  {
    SCOPED_TRACE("CMYK kept as it is: inks on white paper");
    const RowLayout layout = LayoutOf(3, SampleType::U8, 4, ColourModel::CMYK);
    // Keeping the colours still has to turn four inks into three channels. No ink gives white,
    // full cyan and yellow leave green, and full black gives 0 in each channel.
    EXPECT_EQ(Converted(layout, Bytes{0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255}, true),
              (Bytes{255, 255, 255, 0, 255, 0, 0, 0, 0}));
  }
}

// What LittleCMS itself makes of the samples with the profile, relative colorimetric with black point
// compensation, evaluating the profile's pipeline exactly rather than through its 16-bit tables (which
// stray by up to 26 steps on saturated colours outside sRGB).
Bytes LcmsReference(const Bytes& profileBytes, cmsUInt32Number format, const void* samples, uint32_t pixels) {
  // The format must describe the memory behind samples exactly, extra channels included, because
  // LittleCMS takes its stride from it. Channels marked as extra are skipped and don't reach the
  // three-byte output.
  cmsHPROFILE from = cmsOpenProfileFromMem(profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(from, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                               cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  Bytes rgb(std::size_t{pixels} * 3);
  cmsDoTransform(transform, samples, rgb.data(), pixels);
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(from);
  return rgb;
}

int LargestDifference(const Bytes& a, const Bytes& b) {
  // EXPECT does not stop the function, so the loop runs to the shorter length and a size mismatch
  // is reported without reading past either end.
  EXPECT_EQ(a.size(), b.size());
  int largest = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

TEST(ColourStageTest, EmbeddedProfilesAreConvertedToSrgbAsLittleCmsDoes) {
  for (const char* name : {"AdobeRGB1998.icc", "ProPhotoRGB.icc"}) {
    SCOPED_TRACE(name);
    const Bytes profile = ProfileBytes(name);
    ASSERT_FALSE(profile.empty()) << "colord-data is missing";
    std::vector<uint16_t> wide;
    // Four samples a pixel: one rising from 0, one falling from 65535, one jumping about, and a
    // full fourth sample. The layout doesn't declare that last one as alpha, but it still has to
    // be stepped over.
    for (uint32_t i = 0; i < 300; ++i)
      wide.insert(wide.end(), {uint16_t(i * 218), uint16_t(65535 - i * 97), uint16_t((i * 7919) % 65536), 65535});

    RowLayout layout = LayoutOf(300, SampleType::U16, 4, ColourModel::RGB);
    layout.IccProfile = profile;
    const Bytes converted = Converted(layout, RowOf(wide));
    EXPECT_LE(LargestDifference(converted, LcmsReference(profile, TYPE_RGBA_16, wide.data(), 300)), 1)
        << "in one step from 16 bits";
    // Saturated colours of a wide gamut are not sRGB's numbers.
    EXPECT_NE(converted, Converted(layout, RowOf(wide), true));

    // 8-bit samples go through LittleCMS itself.
    std::vector<uint8_t> narrow;
    // Taking the high byte rounds down, which does no harm here because the stage and the
    // reference are given the same narrowed samples.
    for (const uint16_t v : wide) narrow.push_back(static_cast<uint8_t>(v >> 8));
    layout.Sample = SampleType::U8;
    EXPECT_LE(LargestDifference(Converted(layout, narrow), LcmsReference(profile, TYPE_RGBA_8, narrow.data(), 300)), 1);

    // A float source goes through its 16-bit samples.
    std::vector<float> floats;
    // Dividing by 65535 lets the stage get back the same 16-bit values when it widens the floats,
    // so the result can be held against the 16-bit conversion made above.
    for (const uint16_t v : wide) floats.push_back(v / 65535.0f);
    layout.Sample = SampleType::F32;
    EXPECT_LE(LargestDifference(Converted(layout, RowOf(floats)), converted), 1);
  }
}

// Takes ownership of the profile and closes it, so the caller must not use the handle afterwards.
// The first call with a null buffer just asks for the size, and the second fills a buffer of that
// size.
Bytes Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

TEST(ColourStageTest, GreyProfilesGoThroughLittleCms) {
  // A grey profile of gamma 1.0, made by LittleCMS: mid grey is far lighter in sRGB.
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  const Bytes profile = Saved(cmsCreateGrayProfile(cmsD50_xyY(), linear));
  // The profile keeps its own copy of the curve, so the curve stays the caller's to free.
  cmsFreeToneCurve(linear);

  RowLayout layout = LayoutOf(3, SampleType::U16, 2, ColourModel::Grey);
  layout.IccProfile = profile;
  // Pairs of grey and a second sample. The second samples are 65535, 0 and 7, which must not
  // matter because the layout declares no alpha.
  const std::vector<uint16_t> samples = {0, 65535, 65535 / 5, 0, 65535, 7};
  EXPECT_LE(
      LargestDifference(Converted(layout, RowOf(samples)), LcmsReference(profile, TYPE_GRAYA_16, samples.data(), 3)),
      1);
  // Index 3 is the red byte of the second pixel, whose grey is a fifth of full scale. Left
  // unconverted it would be 51, so the bound of 110 tells the two apart clearly.
  EXPECT_GT(Converted(layout, RowOf(samples))[3], 110) << "20% linear light is about 124 in sRGB";
}

Bytes GreyProfileOfGamma(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  const Bytes profile = Saved(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return profile;
}

// Adobe RGB as a v2 profile whose AToB0 is a lut16 of 33 points a side sampled from the matrix-shaper,
// as profiling tools write display profiles.
Bytes TabulatedAdobeRgb() {
  // The matrix-shaper profile supplies the colours: a transform from it to Lab fills the grid of a
  // new profile, which then has a table in place of curves and a matrix.
  const Bytes adobe = ProfileBytes("AdobeRGB1998.icc");
  cmsHPROFILE shaper = cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size()));
  cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
  cmsHTRANSFORM toLab =
      cmsCreateTransform(shaper, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  cmsHPROFILE table = cmsCreateProfilePlaceholder(nullptr);
  // The version has to be set before the AToB0 tag is written: LittleCMS picks the tag's type by
  // it, and below version 4 a 16-bit pipeline is stored as lut16.
  cmsSetProfileVersion(table, 2.1);
  cmsSetDeviceClass(table, cmsSigDisplayClass);
  cmsSetColorSpace(table, cmsSigRgbData);
  cmsSetPCS(table, cmsSigLabData);
  cmsWriteTag(table, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
  // LittleCMS calls the function once for each of the 33 x 33 x 33 = 35937 grid points and stores
  // what it puts in out. The transform travels through the untyped cargo pointer, and returning 0
  // would stop the sampling.
  cmsStageSampleCLut16bit(
      grid,
      [](const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) -> cmsInt32Number {
        cmsDoTransform(transform, in, out, 1);
        return 1;
      },
      toLab, 0);
  // The pipeline owns the stage from here on, so freeing the pipeline frees the grid too. Writing
  // the tag stores a copy, which is why the pipeline can go before the profile is saved.
  cmsPipelineInsertStage(lut, cmsAT_END, grid);
  cmsWriteTag(table, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(shaper);
  return Saved(table);
}

// The profile's pipeline evaluated in double precision, nothing precalculated, each value rounded once.
Bytes ExactConversion(const Bytes& profileBytes, int colours, const std::vector<double>& samples) {
  cmsHPROFILE from = cmsOpenProfileFromMem(profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsUInt32Number space = colours == 1 ? PT_GRAY : colours == 3 ? PT_RGB : PT_CMYK;
  // BYTES_SH(0) is how LittleCMS marks 8-byte doubles, since the size field has no room for 8.
  // Floating point on both sides keeps the calculation out of the 16-bit path.
  cmsHTRANSFORM transform = cmsCreateTransform(
      from, FLOAT_SH(1) | COLORSPACE_SH(space) | CHANNELS_SH(colours) | BYTES_SH(0), srgb, TYPE_RGB_DBL,
      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  const std::size_t pixels = samples.size() / colours;
  std::vector<double> rgb(pixels * 3);
  cmsDoTransform(transform, samples.data(), rgb.data(), static_cast<cmsUInt32Number>(pixels));
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(from);
  Bytes rounded;
  // Floating point output is not limited to 0 to 1. Without the clamp, 1.02 would become 260 and
  // wrap to 4 in a byte instead of ending at 255.
  for (const double v : rgb) rounded.push_back(static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)));
  return rounded;
}

// Every kind of profile, at 8 and 16 bits, against its exact pipeline: LittleCMS's precalculated tables
// were off by 10 steps in the shadows of linear grey, 17 to 20 for a tabulated RGB profile, up to 30 for
// CMYK where a channel clips.
TEST(ColourStageTest, EveryKindOfProfileIsWithinTwoStepsOfItsExactPipeline) {
  // These profiles come from another package than colord's, hence a reader with its own folder. A
  // missing file again gives an empty profile, which the size check in the loop catches.
  const auto ghostscript = [](const char* name) {
    std::ifstream file(std::string("/usr/share/color/icc/ghostscript/") + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
  };
  const struct {
    const char* name;
    Bytes profile;
    ColourModel model;
  } profiles[] = {
      {"grey, gamma 1.0", GreyProfileOfGamma(1.0), ColourModel::Grey},
      {"grey, gamma 2.2", GreyProfileOfGamma(2.2), ColourModel::Grey},
      // Steep near black: a table of 255 points strays by 40 steps.
      {"grey, gamma 0.45", GreyProfileOfGamma(0.45), ColourModel::Grey},
      {"RGB, lut16 Adobe RGB", TabulatedAdobeRgb(), ColourModel::RGB},
      {"RGB, matrix-shaper Adobe RGB", ProfileBytes("AdobeRGB1998.icc"), ColourModel::RGB},
      {"RGB, matrix-shaper ProPhoto", ProfileBytes("ProPhotoRGB.icc"), ColourModel::RGB},
      {"CMYK, press (lut16)", ghostscript("default_cmyk.icc"), ColourModel::CMYK},
      {"CMYK, PostScript (lut16)", ghostscript("ps_cmyk.icc"), ColourModel::CMYK},
  };
  for (const auto& p : profiles) {
    // An ICC header alone takes 128 bytes, so a usable profile has to be longer.
    ASSERT_GT(p.profile.size(), 128u) << p.name << ": colord-data or libgs-common is missing";
    const int colours = p.model == ColourModel::Grey ? 1 : p.model == ColourModel::RGB ? 3 : 4;
    // Every 8-bit level of one channel with the others at 0 (where clipping and the steep end of the sRGB
    // curve meet), then pseudo-random colours with many near either end.
    std::vector<uint16_t> wide;
    // The last channel takes the levels 0 to 255, so this ramp is blue for RGB and black ink for
    // CMYK.
    for (uint32_t v = 0; v < 256; ++v)
      for (int c = 0; c < colours; ++c) wide.push_back(c == colours - 1 ? uint16_t(v * 257) : 0);
    // A fixed seed gives the same colours on each run, so a failure can be repeated. The unsigned
    // product wraps by definition, and the shift by 12 drops the low bits, which vary least in
    // such a generator.
    uint32_t seed = 12345;
    for (int i = 0; i < 4000 * colours; ++i) {
      seed = seed * 1103515245u + 12345u;
      const auto v = static_cast<uint16_t>(seed >> 12);
      // In turn a value from 0 to 1535, one from 64000 to 65535, and one from anywhere. At 8 bits
      // the first two become levels 0 to 5 and 250 to 255, where curves are steep and channels
      // clip.
      wide.push_back(i % 3 == 0 ? uint16_t(v % 1536) : i % 3 == 1 ? uint16_t(65535 - v % 1536) : v);
    }
    const auto pixels = static_cast<uint32_t>(wide.size() / colours);
    for (const SampleType sample : {SampleType::U8, SampleType::U16}) {
      SCOPED_TRACE(std::string(p.name) + (sample == SampleType::U8 ? ", 8 bits" : ", 16 bits"));
      RowLayout layout = LayoutOf(pixels, sample, static_cast<uint8_t>(colours), p.model);
      layout.IccProfile = p.profile;
      Bytes row;
      std::vector<double> exact;
      // CMYK in LittleCMS's floating point form is percent of ink.
      const double scale = p.model == ColourModel::CMYK ? 100.0 : 1.0;
      if (sample == SampleType::U8) {
        for (const uint16_t v : wide) row.push_back(static_cast<uint8_t>(v >> 8));
        // The exact input is taken from the narrowed row, not from wide. Otherwise the bits lost
        // in narrowing would count as an error of the conversion.
        for (const uint8_t v : row) exact.push_back(v / 255.0 * scale);
      } else {
        row = RowOf(wide);
        for (const uint16_t v : wide) exact.push_back(v / 65535.0 * scale);
      }
      EXPECT_LE(LargestDifference(Converted(layout, row), ExactConversion(p.profile, colours, exact)), 2);
    }
  }
  // The shadows of a linear scan, 8-bit levels 1 to 7, as sRGB encodes them.
  RowLayout layout = LayoutOf(7, SampleType::U8, 1, ColourModel::Grey);
  layout.IccProfile = GreyProfileOfGamma(1.0);
  const Bytes shadows = Converted(layout, Bytes{1, 2, 3, 4, 5, 6, 7});
  // The sRGB curve applied to level / 255. Level 1 is 0.0039 of linear light, which sRGB encodes
  // as about 0.050, or 13 of 255.
  const uint8_t expected[] = {13, 22, 28, 34, 38, 42, 46};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(shadows[i * 3], expected[i], 1) << "level " << i + 1;
}

// Grey goes through a table of every sample value and 8-bit CMYK through a cache of recent colours: both
// must give LittleCMS's own numbers exactly, whatever the stride, inversion or widening before it, and
// the cache whatever colours evict each other.
TEST(ColourStageTest, GreyTablesAndRecentCmykColoursGiveTheExactTransformsOwnNumbers) {
  const Bytes grey = GreyProfileOfGamma(0.45);
  {
    SCOPED_TRACE("8-bit grey and alpha");
    Bytes row;
    // As 73 is odd, the products modulo 256 reach each level exactly once but out of order, so a
    // table indexed by position instead of by value would show.
    for (uint32_t v = 0; v < 256; ++v) row.insert(row.end(), {uint8_t((v * 73) % 256), 255});
    RowLayout layout = LayoutOf(256, SampleType::U8, 2, ColourModel::Grey);
    // The alpha is declared here but full everywhere, so laying the pixels over the background
    // must leave LittleCMS's numbers untouched.
    layout.Alpha = AlphaKind::Straight;
    layout.AlphaSample = 1;
    layout.IccProfile = grey;
    EXPECT_EQ(Converted(layout, row), LcmsReference(grey, TYPE_GRAY_8 | EXTRA_SH(1), row.data(), 256));
  }
  {
    SCOPED_TRACE("16-bit grey, 0 is white");
    std::vector<uint16_t> samples;
    // The same permutation for 16 bits: an odd factor modulo 65536 visits all 65536 levels once,
    // and the largest product still fits in 32 bits.
    for (uint32_t v = 0; v < 65536; ++v) samples.push_back(uint16_t((v * 40503u) % 65536));
    RowLayout layout = LayoutOf(65536, SampleType::U16, 1, ColourModel::Grey);
    layout.Inverted = true;
    layout.IccProfile = grey;
    // The reversed format makes LittleCMS do the inversion itself, so the reference reads the same
    // samples as the stage.
    EXPECT_EQ(Converted(layout, RowOf(samples)), LcmsReference(grey, TYPE_GRAY_16_REV, samples.data(), 65536));
  }
  {
    SCOPED_TRACE("float grey, widened to 16 bits first");
    std::vector<float> samples;
    std::vector<uint16_t> wide;
    for (uint32_t v = 0; v < 256; ++v) {
      // Level v as a float is v / 255, which widens to v * 257; the reference is given those
      // 16-bit values directly.
      samples.push_back(float(v) / 255.0f);
      wide.push_back(uint16_t(v * 257));
    }
    RowLayout layout = LayoutOf(256, SampleType::F32, 1, ColourModel::Grey);
    layout.IccProfile = grey;
    EXPECT_EQ(Converted(layout, RowOf(samples)), LcmsReference(grey, TYPE_GRAY_16, wide.data(), 256));
  }
  {
    SCOPED_TRACE("8-bit CMYK and alpha, colours repeated and evicting each other");
    const Bytes press = [] {
      std::ifstream file("/usr/share/color/icc/ghostscript/default_cmyk.icc", std::ios::binary);
      return Bytes(std::istreambuf_iterator<char>(file), {});
    }();
    ASSERT_FALSE(press.empty()) << "libgs-common is missing";
    // 300000 pixels from 40000 colours, more than the cache holds, in runs of a repeated colour.
    const uint32_t pixels = 300000;
    Bytes row;
    uint32_t seed = 777;
    while (row.size() < std::size_t{pixels} * 5) {
      seed = seed * 1103515245u + 12345u;
      // Multiplying by an odd number modulo 2^32 keeps the 40000 numbers distinct and spreads them
      // over the four ink bytes.
      const uint32_t colour = (seed >> 8) % 40000 * 2654435761u;
      // The top four bits of the seed give runs of 1 to 16 equal pixels. Each insert adds five
      // bytes and the size is checked before each, so the row ends at exactly 300000 pixels.
      for (uint32_t run = 0; run < 1 + (seed >> 28) && row.size() < std::size_t{pixels} * 5; ++run)
        row.insert(row.end(),
                   {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(colour >> 24), 255});
    }
    RowLayout layout = LayoutOf(pixels, SampleType::U8, 5, ColourModel::CMYK);
    layout.Alpha = AlphaKind::Straight;
    layout.AlphaSample = 4;
    layout.IccProfile = press;
    const Bytes exact = LcmsReference(press, TYPE_CMYK_8 | EXTRA_SH(1), row.data(), pixels);
    // As a worker converts rows: in several calls, keeping what it converted lately.
    const ColourStage stage(layout, false);
    // The store of recent pixels belongs to the caller and is handed to each Convert call, while
    // the stage itself stays const.
    const ColourStage::Recent recent = stage.NewRecentPixels();
    ASSERT_TRUE(recent);
    Bytes rgb(exact.size());
    // Four calls of 70001 pixels and a last one of 19996. The pieces can split a run of equal
    // colours, and entries kept from one call serve the next.
    for (uint32_t first = 0; first < pixels; first += 70001) {
      const uint32_t count = std::min(70001u, pixels - first);
      // Input advances by five bytes a pixel and output by three, so the two offsets differ.
      stage.Convert(row.data() + std::size_t{first} * 5, rgb.data() + std::size_t{first} * 3, count, recent.get());
    }
    EXPECT_EQ(rgb, exact);
  }
}

TEST(ColourStageTest, SrgbTaggedOrKeptEightBitRowsPassAsTheyAre) {
  RowLayout layout = LayoutOf(4, SampleType::U8, 3, ColourModel::RGB);
  EXPECT_TRUE(ColourStage(layout, false).PassThrough()) << "untagged";
  layout.IccProfile = ProfileBytes("sRGB.icc");
  // With the file missing, the layout would count as untagged and the next check would pass
  // without testing an sRGB profile.
  ASSERT_FALSE(layout.IccProfile.empty());
  EXPECT_TRUE(ColourStage(layout, false).PassThrough()) << "sRGB";
  layout.IccProfile = ProfileBytes("AdobeRGB1998.icc");
  EXPECT_FALSE(ColourStage(layout, false).PassThrough()) << "Adobe RGB";
  EXPECT_TRUE(ColourStage(layout, true).PassThrough()) << "Adobe RGB kept";
}

TEST(ColourStageTest, ProfilesOfAnotherColourSpaceAreLeftOutWithANotice) {
  RowLayout grey = LayoutOf(2, SampleType::U8, 1, ColourModel::Grey);
  grey.IccProfile = ProfileBytes("AdobeRGB1998.icc");
  EXPECT_EQ(ColourStage(grey, false).Notice(),
            "The colour profile embedded in the image is for RGB colours, but the image holds grey colours: the "
            "profile is left out and the colours are published as stored");
  EXPECT_EQ(Converted(grey, Bytes{7, 200}), (Bytes{7, 7, 7, 200, 200, 200}));
  EXPECT_EQ(ColourStage(grey, true).Notice(), "") << "kept colours need no profile";
  // CMYK without its own profile is printed on the standard press, and says so.
  RowLayout cmyk = LayoutOf(2, SampleType::U8, 4, ColourModel::CMYK);
  const Bytes inks = {200, 10, 30, 0, 0, 0, 0, 255};
  // Converted before a profile is attached, this is the baseline that the mismatched profile must
  // not change.
  const Bytes pressed = Converted(cmyk, inks);
  cmyk.IccProfile = grey.IccProfile;
  EXPECT_EQ(ColourStage(cmyk, false).Notice(),
            "The colour profile embedded in the image is for RGB colours, but the image holds CMYK colours: the "
            "profile is left out and the colours are converted as CMYK printed on a standard press, as for a CMYK "
            "image without a profile");
  EXPECT_EQ(Converted(cmyk, inks), pressed);
  // The same profile on an RGB image brings no notice, so the notices above come from the mismatch
  // and not from the profile itself.
  RowLayout rgb = LayoutOf(1, SampleType::U8, 3, ColourModel::RGB);
  rgb.IccProfile = grey.IccProfile;
  EXPECT_EQ(ColourStage(rgb, false).Notice(), "");
}

// A profile of junk, or one LittleCMS reads but cannot convert from (a profile of the image's colours
// without a tag): the image is published as though it had none, with a notice that says so, as other
// image tools do.
TEST(ColourStageTest, DamagedProfilesAreLeftOutWithANotice) {
  // Fills in just the header fields and writes no tag, so the profile names a fitting colour space
  // but has nothing to convert with. The space must match the image, or the stage would report a
  // profile for other colours instead of a damaged one.
  const auto tagless = [](cmsColorSpaceSignature space) {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetColorSpace(profile, space);
    cmsSetDeviceClass(profile, space == cmsSigRgbData ? cmsSigDisplayClass : cmsSigOutputClass);
    cmsSetPCS(profile, cmsSigLabData);
    return Saved(profile);
  };
  struct Case {
    RowLayout Layout;
    Bytes Row;
    const char* Becomes;
  };
  for (const bool junk : {true, false}) {
    for (const Case& c :
         {Case{LayoutOf(2, SampleType::U8, 3, ColourModel::RGB), {7, 100, 250, 0, 1, 2}, "published as stored"},
          Case{LayoutOf(2, SampleType::U16, 3, ColourModel::RGB), Bytes(12, 0x80), "published as stored"},
          Case{LayoutOf(2, SampleType::U8, 4, ColourModel::CMYK),
               {200, 10, 30, 0, 0, 0, 0, 255},
               "converted as CMYK printed on a standard press, as for a CMYK image without a profile"}}) {
      // The parentheses matter: they make 200 equal bytes, where braces would make a list of two.
      // Such a block is longer than an ICC header but cannot contain its signature.
      const Bytes damaged =
          junk ? Bytes(200, 0x42) : tagless(c.Layout.Model == ColourModel::CMYK ? cmsSigCmykData : cmsSigRgbData);
      SCOPED_TRACE(std::string(junk ? "junk, " : "no tag, ") + c.Becomes);
      const Bytes untagged = Converted(c.Layout, c.Row);
      RowLayout tagged = c.Layout;
      tagged.IccProfile = damaged;
      EXPECT_EQ(ColourStage(tagged, false).Notice(),
                std::string("The colour profile embedded in the image is damaged and cannot be used: the profile is "
                            "left out and the colours are ") +
                    c.Becomes);
      EXPECT_EQ(Converted(tagged, c.Row), untagged);
      // A damaged profile must not change the choice between passing rows on and converting them
      // either; the untagged layout is the measure.
      EXPECT_EQ(ColourStage(tagged, false).PassThrough(), ColourStage(c.Layout, false).PassThrough());
    }
  }
}

// CMYK without a profile of its own is printed on the press Ghostscript assumes, as LittleCMS converts it.
TEST(ColourStageTest, UntaggedCmykGoesThroughThePressProfile) {
  const Bytes press = [] {
    std::ifstream file("/usr/share/color/icc/ghostscript/default_cmyk.icc", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
  }();
  ASSERT_FALSE(press.empty()) << "libgs-common is missing";
  Bytes cmyk;
  for (uint32_t i = 0; i < 200; ++i)
    cmyk.insert(cmyk.end(), {uint8_t(i * 37), uint8_t(i * 91), uint8_t(255 - i), uint8_t(i % 5 * 60)});
  // Pure cyan goes last, as the 201st pixel, so that the checks below can pick it out from the end
  // of the result.
  cmyk.insert(cmyk.end(), {255, 0, 0, 0});
  RowLayout layout = LayoutOf(201, SampleType::U8, 4, ColourModel::CMYK);
  const Bytes converted = Converted(layout, cmyk);
  EXPECT_LE(LargestDifference(converted, LcmsReference(press, TYPE_CMYK_8, cmyk.data(), 201)), 2);
  const Bytes cyan(converted.end() - 3, converted.end());
  EXPECT_LE(cyan[0], 5);
  EXPECT_NEAR(cyan[1], 174, 4);
  EXPECT_NEAR(cyan[2], 239, 4);

  // Adobe's inverted CMYK and 16-bit samples come to the same colours.
  layout.Inverted = true;
  // Samples and flag are both inverted, so the two cancel out and the inks are the ones used
  // before.
  Bytes inverted;
  for (const uint8_t v : cmyk) inverted.push_back(uint8_t(255 - v));
  EXPECT_LE(LargestDifference(Converted(layout, inverted), converted), 2);
  layout.Inverted = false;
  layout.Sample = SampleType::U16;
  std::vector<uint16_t> wide;
  // Widening by 257 loses nothing, so the tolerance covers just the rounding inside the two
  // conversion paths.
  for (const uint8_t v : cmyk) wide.push_back(uint16_t(v * 257));
  EXPECT_LE(LargestDifference(Converted(layout, RowOf(wide)), converted), 2);
}

// L*a*b* in each of its encodings, with the white it is relative to, as LittleCMS's Lab profile takes it.
TEST(ColourStageTest, LabSamplesGoThroughLittleCmsLabProfile) {
  // The order matters: the first four are black, a neutral grey, white and a very dark grey, and
  // the checks at the end of the loop find them by position. New colours belong after them.
  const double labs[][3] = {{0, 0, 0},    {53.4, 0, 0},    {100, 0, 0},          {2.1, 0, 0},
                            {54, 80, 67}, {46, -51, 49.7}, {32.3, 79.2, -107.9}, {75, -20.5, -30.25}};
  constexpr uint32_t kCount = std::size(labs);
  const struct {
    const char* name;
    SampleType sample;
    LabCoding coding;
    WhiteXy white;
  } cases[] = {
      {"ICC 8-bit", SampleType::U8, LabCoding::OffsetAB, {}},
      {"CIE 8-bit", SampleType::U8, LabCoding::SignedAB, {}},
      {"ICC 16-bit", SampleType::U16, LabCoding::OffsetAB, {}},
      {"CIE 16-bit relative to D65", SampleType::U16, LabCoding::SignedAB, {0.3127, 0.3290}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The samples as the file stores them, and the L*a*b* values they hold exactly.
    Bytes row;
    std::vector<cmsCIELab> exact;
    for (const auto& lab : labs) {
      if (c.sample == SampleType::U8) {
        // L* 53.4 is stored as 136, which stands for 53.33. An a* of -51 becomes 77 with the
        // offset of 128, or 205 as a signed byte.
        const auto l = uint8_t(std::lround(lab[0] * 255 / 100));
        const auto a = int(std::lround(lab[1]));
        const auto b = int(std::lround(lab[2]));
        const int offset = c.coding == LabCoding::OffsetAB ? 128 : 0;
        row.insert(row.end(), {l, uint8_t(a + offset), uint8_t(b + offset)});
        // The reference starts from what the rounded samples really stand for, so the rounding
        // done to store them is not charged to the conversion.
        exact.push_back({l * 100.0 / 255, double(a), double(b)});
      } else {
        const double top = c.coding == LabCoding::OffsetAB ? 65280 : 65535;  // ICC version 2's L* 100
        const auto l = uint16_t(std::lround(lab[0] * top / 100));
        // At 16 bits a* and b* are stored in steps of 1/256. An a* of -51 is -13056, stored as
        // 19712 with the offset and as 52480 in the signed form.
        const auto a = int(std::lround(lab[1] * 256));
        const auto b = int(std::lround(lab[2] * 256));
        const int offset = c.coding == LabCoding::OffsetAB ? 32768 : 0;
        const std::vector<uint16_t> samples = {l, uint16_t(a + offset), uint16_t(b + offset)};
        const Bytes bytes = RowOf(samples);
        row.insert(row.end(), bytes.begin(), bytes.end());
        exact.push_back({l * 100.0 / top, a / 256.0, b / 256.0});
      }
    }
    RowLayout layout = LayoutOf(kCount, c.sample, 3, ColourModel::Lab);
    layout.Lab = c.coding;
    layout.LabWhite = c.white;
    // The XYZ the values stand for, adapted from their white to D50 as ICC does, through LittleCMS.
    const cmsCIExyY whiteXyY{c.white.X, c.white.Y, 1.0};
    cmsCIEXYZ white;
    cmsxyY2XYZ(&white, &whiteXyY);
    std::vector<cmsCIEXYZ> xyz(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
      // Lab is turned into XYZ under its own white first and adapted to D50 afterwards. Skipping
      // the second step would give the D65 case a colour cast.
      cmsCIEXYZ relative;
      cmsLab2XYZ(&white, &relative, &exact[i]);
      cmsAdaptToIlluminant(&xyz[i], &white, cmsD50_XYZ(), &relative);
    }
    const Bytes profile = Saved(cmsCreateXYZProfile());
    const Bytes converted = Converted(layout, row);
    // A cmsCIEXYZ is three doubles, so the vector can be read directly as pixels in the format
    // TYPE_XYZ_DBL.
    EXPECT_LE(LargestDifference(converted, LcmsReference(profile, TYPE_XYZ_DBL, xyz.data(), kCount)), 1);
    EXPECT_LE(LargestDifference(Bytes(converted.begin(), converted.begin() + 3), Bytes{0, 0, 0}), 1) << "black";
    const Bytes grey(converted.begin() + 3, converted.begin() + 6);
    EXPECT_EQ(grey[0], grey[1]) << "neutral greys stay neutral";
    EXPECT_EQ(grey[1], grey[2]);
    EXPECT_EQ(Bytes(converted.begin() + 6, converted.begin() + 9), (Bytes{255, 255, 255})) << "white";
    // Bytes 9 to 11 belong to L* 2.1, which comes to about 7 in sRGB. Black point compensation or
    // coarse rounding could push it down to 0.
    EXPECT_GE(converted[9], 5) << "a dark grey is not crushed to black";
  }
}

TEST(ColourStageTest, TransparentPixelsAreLaidOverTheBackground) {
  const Background black{0, 0, 0};
  const Background orange{255, 128, 0};
  {
    SCOPED_TRACE("8-bit RGBA, straight");
    RowLayout layout = LayoutOf(3, SampleType::U8, 4, ColourModel::RGB);
    layout.Alpha = AlphaKind::Straight;
    layout.AlphaSample = 3;
    // The three pixels have full, no and half coverage. Over white the last one gives 200 *
    // 128/255 + 255 * 127/255 = 227 for red; over black it gives 100.
    const Bytes row = {10, 20, 30, 255, 200, 100, 50, 0, 200, 100, 50, 128};
    // No background is passed here, so the transparent second pixel shows that the default is
    // white.
    EXPECT_EQ(Converted(layout, row), (Bytes{10, 20, 30, 255, 255, 255, 227, 177, 152}));
    EXPECT_EQ(Converted(layout, row, false, black), (Bytes{10, 20, 30, 0, 0, 0, 100, 50, 25}));
    EXPECT_EQ(Converted(layout, row, false, orange), (Bytes{10, 20, 30, 255, 128, 0, 227, 114, 25}));
    EXPECT_FALSE(ColourStage(layout, false).PassThrough());
  }
  {
    SCOPED_TRACE("16-bit grey and alpha, premultiplied");
    RowLayout layout = LayoutOf(3, SampleType::U16, 2, ColourModel::Grey);
    layout.Alpha = AlphaKind::Associated;
    layout.AlphaSample = 1;
    // Grey 200 at full, half and no coverage; premultiplied, half of it is stored as 100.
    const std::vector<uint16_t> samples = {200 * 257, 65535, 100 * 257, 32768, 0, 0};
    // Premultiplied samples are added to the background's share without being scaled again. The
    // half-covered pixel stays 100 over black, where treating it as straight alpha would give 50,
    // and over white it becomes 100 + 127.5, which rounds to 227.
    EXPECT_EQ(Converted(layout, RowOf(samples), false, black), (Bytes{200, 200, 200, 100, 100, 100, 0, 0, 0}));
    EXPECT_EQ(Converted(layout, RowOf(samples)), (Bytes{200, 200, 200, 227, 227, 227, 255, 255, 255}));
  }
  {
    SCOPED_TRACE("an extra sample that is not declared as alpha is ignored");
    const RowLayout layout = LayoutOf(1, SampleType::U8, 4, ColourModel::RGB);
    // An alpha of 0 would turn this pixel into the white background if the fourth sample were
    // taken for one.
    EXPECT_EQ(Converted(layout, Bytes{10, 20, 30, 0}), (Bytes{10, 20, 30}));
  }
  {
    SCOPED_TRACE("the colours are converted before they are laid over the background");
    RowLayout layout = LayoutOf(2, SampleType::U8, 4, ColourModel::RGB);
    layout.IccProfile = ProfileBytes("AdobeRGB1998.icc");
    // The same colour twice, once opaque and once fully transparent. The first must match
    // LittleCMS's result for the opaque colour, the second must be the background itself.
    const Bytes row = {136, 68, 34, 255, 136, 68, 34, 0};
    const Bytes opaque = LcmsReference(layout.IccProfile, TYPE_RGBA_8, row.data(), 1);
    layout.Alpha = AlphaKind::Straight;
    layout.AlphaSample = 3;
    const Bytes converted = Converted(layout, row, false, black);
    EXPECT_LE(LargestDifference(Bytes(converted.begin(), converted.begin() + 3), opaque), 1);
    EXPECT_EQ(Bytes(converted.begin() + 3, converted.end()), (Bytes{0, 0, 0}));
  }
}

}  // namespace
}  // namespace pyratile
