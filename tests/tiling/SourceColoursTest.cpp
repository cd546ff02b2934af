#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "imaging/ColourStage.h"
#include "imaging/Jpeg.h"
#include "tests/support/RunFixture.h"
#include "tiling/ConvertedRows.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;
using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> ProfileBytes(const std::string& name) {
  std::ifstream file("/usr/share/color/icc/colord/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Smooth colours over the whole gamut, so that a wide-gamut profile moves them visibly.
Rgba8 Gradient(uint32_t x, uint32_t y) {
  return {uint8_t(x * 255 / 99), uint8_t(y * 255 / 149), uint8_t(255 - (x + y) % 256), uint8_t(x % 7 == 0 ? 0 : 255)};
}

class SourceColoursTest : public RunFixture {
 protected:
  // Every row of the open source after the colour stage, read as a run reads them.
  std::vector<Bytes> StageRows(unsigned threads, bool keepColours = false, Background background = {}) {
    EXPECT_TRUE(source.OpenInFile(settings.SourcePath, host));
    std::vector<Bytes> rows;
    {
      ConvertedRows converted(source, std::make_unique<ColourStage>(source.Layout(), keepColours, background), threads);
      for (uint32_t y = 0; y < source.Info.Height; ++y) {
        const uint8_t* row = converted.Next();
        if (row == nullptr) break;
        rows.emplace_back(row, row + std::size_t{source.Info.Width} * 3);
      }
    }
    source.CloseInFile();
    return rows;
  }

  void Probe() {
    const std::string& path = settings.SourcePath;
    if (path.ends_with(".kro")) {
      source.ProbeKro(host);
    } else if (path.ends_with(".tif")) {
      source.ProbeTiff(host);
    }
    ASSERT_TRUE(source.Info.Valid) << (host.Messages.empty() ? std::string() : host.Messages.back());
  }

  static int LargestDifference(const std::vector<Bytes>& a, const std::vector<Bytes>& b) {
    EXPECT_EQ(a.size(), b.size());
    int largest = 0;
    for (std::size_t y = 0; y < std::min(a.size(), b.size()); ++y)
      for (std::size_t i = 0; i < std::min(a[y].size(), b[y].size()); ++i)
        largest = std::max(largest, std::abs(int{a[y][i]} - int{b[y][i]}));
    return largest;
  }

  // The 8-bit twin: the same pixels as an 8-bit RGB TIFF, which passes to the tiles as it is.
  std::vector<Bytes> TwinRows() {
    UseSource("twin.tif");
    EXPECT_TRUE(WriteTiff(settings.SourcePath, {.Width = 100, .Height = 150}, Gradient));
    Probe();
    std::vector<Bytes> rows;
    EXPECT_TRUE(source.OpenInFile(settings.SourcePath, host));
    for (uint32_t y = 0; y < 150; ++y) {
      EXPECT_EQ(source.ReadNextRow(static_cast<int32_t>(y)), source.Info.RowSize);
      rows.emplace_back(source.RowBuffer(), source.RowBuffer() + source.Info.RowSize);
    }
    source.CloseInFile();
    return rows;
  }
};

TEST_F(SourceColoursTest, DeepAndOtherModelSourcesGiveTheRowsOfTheirEightBitTwinWithinOne) {
  const std::vector<Bytes> twin = TwinRows();
  const struct {
    const char* name;
    std::function<void(const std::string&)> write;
    bool keepColours = false;
  } cases[] = {
      {"16-bit KRO", [](const std::string& p) { WriteKro(p + ".kro", 100, 150, 16, Gradient); }},
      {"16-bit RAW", [](const std::string& p) { WriteRaw(p + ".raw", 100, 150, 16, Gradient); }},
      {"16-bit TIFF in tiles", [](const std::string& p) {
         WriteTiff(p + ".tif", {.Width = 100, .Height = 150, .Bits = 16, .Tiled = true}, Gradient);
       }},
      {"16-bit RGB BigTIFF with an extra sample that is no alpha, separate planes", [](const std::string& p) {
         WriteTiff(p + ".tif",
                   {.Width = 100, .Height = 150, .Bits = 16, .Samples = 4, .ExtraSample = EXTRASAMPLE_UNSPECIFIED,
                    .Planar = PLANARCONFIG_SEPARATE, .RowsPerStrip = 150, .BigTiff = true},
                   Gradient);
       }},
      {"float TIFF", [](const std::string& p) {
         WriteTiff(p + ".tif", {.Width = 100, .Height = 150, .Bits = 32, .Compression = COMPRESSION_ADOBE_DEFLATE},
                   Gradient);
       }},
      {"CMYK TIFF, kept as plain inks", [](const std::string& p) {
         WriteTiff(p + ".tif", {.Width = 100, .Height = 150, .Samples = 4, .Photometric = PHOTOMETRIC_SEPARATED},
                   Gradient);
       }, true},
  };
  for (const auto& c : cases) {
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const std::string stem = scratch / "deep";
      c.write(stem);
      const std::string kind = c.name;
      const std::string name = kind.find("KRO") != std::string::npos   ? "deep.kro"
                               : kind.find("RAW") != std::string::npos ? "deep.raw"
                                                                       : "deep.tif";
      UseSource(name);
      if (name.ends_with(".raw")) {
        KnownRawDimensions answer({100, 150, false});
        source.ProbeRaw(answer, host, 0, 0);
        ASSERT_TRUE(source.Info.Valid);
      } else {
        Probe();
      }
      EXPECT_LE(LargestDifference(StageRows(threads, c.keepColours), twin), 1);
    }
  }
}

TEST_F(SourceColoursTest, GreyAndPaletteTiffsGiveGreyAndTheirColours) {
  const auto grey = [](uint32_t x, uint32_t y) { const auto v = uint8_t(x * 2 + y); return Rgba8{v, v, v}; };
  const auto fewColours = [](uint32_t x, uint32_t y) { return Rgba8{uint8_t(x / 10 * 25), uint8_t(y / 50 * 80), 7}; };
  const struct {
    const char* name;
    TiffOptions options;
    PixelFunction pixels;
  } cases[] = {
      {"grey", {.Width = 100, .Height = 150, .Samples = 1, .Photometric = PHOTOMETRIC_MINISBLACK}, grey},
      {"16-bit grey and alpha",
       {.Width = 100, .Height = 150, .Bits = 16, .Samples = 2, .Photometric = PHOTOMETRIC_MINISBLACK}, grey},
      {"white is zero", {.Width = 100, .Height = 150, .Samples = 1, .Photometric = PHOTOMETRIC_MINISWHITE}, grey},
      {"palette", {.Width = 100, .Height = 150, .Samples = 1, .Photometric = PHOTOMETRIC_PALETTE}, fewColours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseSource("model.tif");
    ASSERT_TRUE(WriteTiff(settings.SourcePath, c.options, c.pixels));
    Probe();
    std::vector<Bytes> expected;
    for (uint32_t y = 0; y < 150; ++y) {
      Bytes row;
      for (uint32_t x = 0; x < 100; ++x) row.insert(row.end(), {c.pixels(x, y).R, c.pixels(x, y).G, c.pixels(x, y).B});
      expected.push_back(row);
    }
    EXPECT_LE(LargestDifference(StageRows(2), expected), 1);
  }
}

// The decoded full-resolution tile of a finished None run.
RgbImage FirstTile(const std::string& out, const std::string& stem) {
  JpegDecoder decoder;
  return decoder.Load(out + "img/" + stem + "_00000_00000_00000.jpg");
}

TEST_F(SourceColoursTest, ProfilesReachTheTilesAndSrgbTaggedTilesStayByteForByte) {
  const auto tile = [&](const std::string& name, const TiffOptions& options) {
    UseSource(name);
    EXPECT_TRUE(WriteTiff(settings.SourcePath, options, Gradient));
    Probe();
    EXPECT_EQ(Run(Viewer::None).Outcome, RunOutcome::Completed);
    return ReadBytes(out + "img/" + name.substr(0, name.size() - 4) + "_00000_00000_00000.jpg");
  };
  const TiffOptions plain{.Width = 100, .Height = 150};
  TiffOptions srgb = plain;
  srgb.IccProfile = ProfileBytes("sRGB.icc");
  ASSERT_FALSE(srgb.IccProfile.empty()) << "colord-data is missing";
  EXPECT_EQ(tile("plain.tif", plain), tile("srgb.tif", srgb));

  // A 16-bit ProPhoto BigTIFF: its tile holds what LittleCMS makes of its samples, within JPEG's error.
  TiffOptions prophoto{.Width = 100, .Height = 150, .Bits = 16, .Tiled = true, .BigTiff = true};
  prophoto.IccProfile = ProfileBytes("ProPhotoRGB.icc");
  tile("prophoto.tif", prophoto);
  const RgbImage converted = FirstTile(out, "prophoto");
  ASSERT_EQ(converted.Width, 100u);
  cmsHPROFILE from = cmsOpenProfileFromMem(prophoto.IccProfile.data(), cmsUInt32Number(prophoto.IccProfile.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(from, TYPE_RGB_16, to, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                         cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  long totalError = 0;
  long totalShift = 0;
  for (uint32_t y = 0; y < 150; ++y) {
    for (uint32_t x = 0; x < 100; ++x) {
      const Rgba8 p = Gradient(x, y);
      const uint16_t wide[3] = {Wide16(p.R), Wide16(p.G), Wide16(p.B)};
      uint8_t reference[3];
      cmsDoTransform(transform, wide, reference, 1);
      const uint8_t* got = converted.Row(y) + x * 3;
      const uint8_t raw[3] = {p.R, p.G, p.B};
      for (int s = 0; s < 3; ++s) {
        totalError += std::abs(int{got[s]} - int{reference[s]});
        totalShift += std::abs(int{raw[s]} - int{reference[s]});
      }
    }
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(to);
  cmsCloseProfile(from);
  const double samples = 100.0 * 150 * 3;
  EXPECT_LT(totalError / samples, 1.5) << "mean error against LittleCMS";
  EXPECT_GT(totalShift / samples, 10.0) << "the profile should move these colours far more than JPEG does";

  // Kept colours: the numbers as they are.
  settings.KeepColours = true;
  tile("kept.tif", prophoto);
  const RgbImage kept = FirstTile(out, "kept");
  long keptError = 0;
  for (uint32_t y = 0; y < 150; ++y)
    for (uint32_t x = 0; x < 100; ++x) keptError += std::abs(int{kept.Row(y)[x * 3]} - int{Gradient(x, y).R});
  EXPECT_LT(keptError / (100.0 * 150), 1.5);
}

}  // namespace
}  // namespace pyratile
