#include <gtest/gtest.h>
#include <lcms2.h>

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

const std::string kProfiles = "/usr/share/color/icc/colord/";

Bytes ProfileBytes(const std::string& name) {
  std::ifstream file(kProfiles + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

template <typename Sample>
Bytes RowOf(const std::vector<Sample>& samples) {
  Bytes bytes(samples.size() * sizeof(Sample));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

RowLayout LayoutOf(uint32_t width, SampleType sample, uint8_t samples, ColourModel model) {
  RowLayout layout;
  layout.Width = width;
  layout.Height = 1;
  layout.Sample = sample;
  layout.SamplesPerPixel = samples;
  layout.Model = model;
  return layout;
}

Bytes Converted(const RowLayout& layout, const Bytes& row, bool keepColours = false) {
  const ColourStage stage(layout, keepColours);
  Bytes rgb(std::size_t{layout.Width} * 3);
  stage.Convert(row.data(), rgb.data(), layout.Width);
  return rgb;
}

TEST(ColourStageTest, SixteenBitsRoundToTheNearestEightBitValue) {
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
  const std::vector<float> samples = {-0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 7.0f, std::numeric_limits<float>::quiet_NaN(),
                                      1.0f / 255.0f, 254.0f / 255.0f};
  const RowLayout layout = LayoutOf(3, SampleType::F32, 3, ColourModel::RGB);
  EXPECT_EQ(Converted(layout, RowOf(samples)), (Bytes{0, 0, 64, 128, 255, 255, 0, 1, 254}));
}

TEST(ColourStageTest, GreyPaletteAndCmykBecomeRgb) {
  {
    SCOPED_TRACE("grey and alpha, 8 and 16 bits");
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
    layout.Palette = {{65535, 0, 0}, {257 * 10, 257 * 20, 257 * 30}};
    EXPECT_EQ(Converted(layout, Bytes{1, 0, 2}), (Bytes{10, 20, 30, 255, 0, 0, 0, 0, 0}));
  }
  {
    SCOPED_TRACE("CMYK without a profile: inks on white paper");
    const RowLayout layout = LayoutOf(3, SampleType::U8, 4, ColourModel::CMYK);
    EXPECT_EQ(Converted(layout, Bytes{0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255}),
              (Bytes{255, 255, 255, 0, 255, 0, 0, 0, 0}));
  }
}

// What LittleCMS itself makes of the samples with the profile, relative colorimetric with black point
// compensation, evaluating the profile's pipeline exactly rather than through its 16-bit tables (which
// stray by up to 26 steps on saturated colours outside sRGB).
Bytes LcmsReference(const Bytes& profileBytes, cmsUInt32Number format, const void* samples, uint32_t pixels) {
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
    for (const uint16_t v : wide) narrow.push_back(static_cast<uint8_t>(v >> 8));
    layout.Sample = SampleType::U8;
    EXPECT_LE(LargestDifference(Converted(layout, narrow), LcmsReference(profile, TYPE_RGBA_8, narrow.data(), 300)), 1);

    // A float source goes through its 16-bit samples.
    std::vector<float> floats;
    for (const uint16_t v : wide) floats.push_back(v / 65535.0f);
    layout.Sample = SampleType::F32;
    EXPECT_LE(LargestDifference(Converted(layout, RowOf(floats)), converted), 1);
  }
}

TEST(ColourStageTest, GreyProfilesGoThroughLittleCms) {
  // A grey profile of gamma 1.0, made by LittleCMS: mid grey is far lighter in sRGB.
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(grey, nullptr, &size);
  Bytes profile(size);
  cmsSaveProfileToMem(grey, profile.data(), &size);
  cmsCloseProfile(grey);
  cmsFreeToneCurve(linear);

  RowLayout layout = LayoutOf(3, SampleType::U16, 2, ColourModel::Grey);
  layout.IccProfile = profile;
  const std::vector<uint16_t> samples = {0, 65535, 65535 / 5, 0, 65535, 7};
  EXPECT_LE(LargestDifference(Converted(layout, RowOf(samples)),
                              LcmsReference(profile, TYPE_GRAYA_16, samples.data(), 3)),
            1);
  EXPECT_GT(Converted(layout, RowOf(samples))[3], 110) << "20% linear light is about 124 in sRGB";
}

TEST(ColourStageTest, SrgbTaggedOrKeptEightBitRowsPassAsTheyAre) {
  RowLayout layout = LayoutOf(4, SampleType::U8, 3, ColourModel::RGB);
  EXPECT_TRUE(ColourStage(layout, false).PassThrough()) << "untagged";
  layout.IccProfile = ProfileBytes("sRGB.icc");
  ASSERT_FALSE(layout.IccProfile.empty());
  EXPECT_TRUE(ColourStage(layout, false).PassThrough()) << "sRGB";
  layout.IccProfile = ProfileBytes("AdobeRGB1998.icc");
  EXPECT_FALSE(ColourStage(layout, false).PassThrough()) << "Adobe RGB";
  EXPECT_TRUE(ColourStage(layout, true).PassThrough()) << "Adobe RGB kept";
}

TEST(ColourStageTest, UnusableProfilesAreRefusedWithTheirCause) {
  RowLayout grey = LayoutOf(1, SampleType::U8, 1, ColourModel::Grey);
  grey.IccProfile = ProfileBytes("AdobeRGB1998.icc");
  EXPECT_THROW(ColourStage(grey, false), ColourProfileError);
  EXPECT_NO_THROW(ColourStage(grey, true)) << "kept colours need no profile";
  RowLayout broken = LayoutOf(1, SampleType::U8, 3, ColourModel::RGB);
  broken.IccProfile = Bytes(200, 0x42);
  try {
    ColourStage stage(broken, false);
    ADD_FAILURE() << "a profile of junk was taken";
  } catch (const ColourProfileError& error) {
    EXPECT_STREQ(error.what(), "The colour profile embedded in the image cannot be read");
  }
}

}  // namespace
}  // namespace pyratile
