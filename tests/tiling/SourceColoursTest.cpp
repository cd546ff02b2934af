/*
 * Checks that image sources in many formats come out with the right 8-bit RGB colours, both as
 * rows after the colour stage and as finished JPEG tiles. A test selects a path with UseSource,
 * writes the image there, probes it, and then either reads rows through StageRows or does a full
 * Run and reads the tile from disk. That order matters, because the steps share the fixture's
 * source, settings and host, and a probe describes whatever file the path currently names.
 * Expected pixels come from plain pixel functions, an 8-bit twin file, ImageMagick's decoding or
 * LittleCMS transforms. Tolerances range from zero, where samples should pass unchanged, to a few
 * units where two colour calculations are compared.
 */
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "imaging/ColourStage.h"
#include "imaging/Jpeg.h"
#include "tests/support/FormatFixtures.h"
#include "tests/support/RunFixture.h"
#include "tiling/ConvertedRows.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector and no error, so a caller that depends on the
// profile has to check for emptiness itself.
std::vector<uint8_t> ProfileBytes(const std::string& name) {
  std::ifstream file("/usr/share/color/icc/colord/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Smooth colours over the whole gamut, so that a wide-gamut profile moves them visibly.
Rgba8 Gradient(uint32_t x, uint32_t y) {
  // Made for 100 by 150 pixels: red reaches 255 at x = 99 and green at y = 149, while x + y is at
  // most 248, so blue falls from 255 to 7 without wrapping. Alpha is 0 in each seventh column
  // starting at 0, so a reader that wrongly treats the fourth sample as coverage shows it as
  // vertical lines.
  return {uint8_t(x * 255 / 99), uint8_t(y * 255 / 149), uint8_t(255 - (x + y) % 256), uint8_t(x % 7 == 0 ? 0 : 255)};
}

// StageRows opens and closes the source itself, so one Probe can be followed by several StageRows
// calls with different thread counts or backgrounds, as the transparency test does.
class SourceColoursTest : public RunFixture {
 protected:
  // Every row of the open source after the colour stage, read as a run reads them.
  std::vector<Bytes> StageRows(unsigned threads, bool keepColours = false, Background background = {}) {
    // EXPECT rather than ASSERT, because the fatal GoogleTest macros return without a value and so
    // cannot stand in a function that returns rows.
    EXPECT_TRUE(source.OpenInFile(settings.SourcePath, host));
    std::vector<Bytes> rows;
    {
      // The inner block destroys the converter, which holds on to the source, before CloseInFile
      // runs. The rows outlive it because each one is copied into a vector of its own.
      ConvertedRows converted(source, std::make_unique<ColourStage>(source.Layout(), keepColours, background), threads);
      for (uint32_t y = 0; y < source.Info.Height; ++y) {
        const uint8_t* row = converted.Next();
        // A null row ends the reading early. The result then has fewer rows than the image, which
        // the callers notice when they compare row counts or whole results.
        if (row == nullptr) break;
        rows.emplace_back(row, row + std::size_t{source.Info.Width} * 3);
      }
    }
    source.CloseInFile();
    return rows;
  }

  // Chooses the probe by file extension. Raw files do not go through here, since their dimensions
  // have to be supplied along with the probe. The ASSERT at the end leaves only this function: the
  // calling test records the failure but carries on.
  void Probe() {
    const std::string& path = settings.SourcePath;
    if (path.ends_with(".kro")) {
      source.ProbeKro(host);
    } else if (path.ends_with(".tif")) {
      source.ProbeTiff(host);
    } else {
      source.ProbeKind(SourceKindOf(path), host);
    }
    ASSERT_TRUE(source.Info.Valid) << (host.Messages.empty() ? std::string() : host.Messages.back());
  }

  // Gives the worst difference of a single sample, not an average, so one bad pixel is enough to
  // exceed a tolerance. Differing row counts are reported as a failure of their own, and the
  // comparison then covers the rows both sides have.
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
    // Reads straight from the source without a ColourStage, so the reference does not depend on
    // the conversion under test. The fixture is left pointing at twin.tif, and a caller must
    // select its own source afterwards.
    EXPECT_TRUE(source.OpenInFile(settings.SourcePath, host));
    for (uint32_t y = 0; y < 150; ++y) {
      EXPECT_EQ(source.ReadNextRow(static_cast<int32_t>(y)), source.Info.RowSize);
      rows.emplace_back(source.RowBuffer(), source.RowBuffer() + source.Info.RowSize);
    }
    source.CloseInFile();
    return rows;
  }
};

// The reference rows are read once, before the fixture's source is reused for the cases. The
// allowance of one unit leaves room for rounding when deeper samples are brought down to 8 bits.
TEST_F(SourceColoursTest, DeepAndOtherModelSourcesGiveTheRowsOfTheirEightBitTwinWithinOne) {
  const std::vector<Bytes> twin = TwinRows();
  const struct {
    const char* name;
    std::function<void(const std::string&)> write;
    bool keepColours = false;
  } cases[] = {
      {"16-bit KRO", [](const std::string& p) { WriteKro(p + ".kro", 100, 150, 16, Gradient); }},
      {"16-bit RAW", [](const std::string& p) { WriteRaw(p + ".raw", 100, 150, 16, Gradient); }},
      {"16-bit TIFF in tiles",
       [](const std::string& p) {
         WriteTiff(p + ".tif", {.Width = 100, .Height = 150, .Bits = 16, .Tiled = true}, Gradient);
       }},
      {"16-bit RGB BigTIFF with an extra sample that is no alpha, separate planes",
       [](const std::string& p) {
         // Gradient's alpha goes into the fourth sample, but the file marks that sample as
         // unspecified. It must be ignored: taken as transparency, it would replace each seventh
         // column with the background and miss the twin by far more than one.
         WriteTiff(p + ".tif",
                   {.Width = 100,
                    .Height = 150,
                    .Bits = 16,
                    .Samples = 4,
                    .ExtraSample = EXTRASAMPLE_UNSPECIFIED,
                    .Planar = PLANARCONFIG_SEPARATE,
                    .RowsPerStrip = 150,
                    .BigTiff = true},
                   Gradient);
       }},
      {"float TIFF",
       [](const std::string& p) {
         WriteTiff(p + ".tif", {.Width = 100, .Height = 150, .Bits = 32, .Compression = COMPRESSION_ADOBE_DEFLATE},
                   Gradient);
       }},
      {"CMYK TIFF, kept as plain inks",
       [](const std::string& p) {
         // Runs with keepColours set, so the inks must come back as the Gradient numbers rather
         // than as a press profile would render them.
         WriteTiff(p + ".tif", {.Width = 100, .Height = 150, .Samples = 4, .Photometric = PHOTOMETRIC_SEPARATED},
                   Gradient);
       },
       true},
  };
  for (const auto& c : cases) {
    // The same file is read with one thread and with three, since neither the order nor the
    // content of the rows may depend on how the work is shared out.
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const std::string stem = scratch / "deep";
      c.write(stem);
      const std::string kind = c.name;
      // The writers append their own extension to the stem, so the name selected here must end up
      // the same as the file just written. The extension is found from the case's title: a title
      // containing KRO or RAW decides it, and the others, BigTIFF included, are .tif.
      const std::string name = kind.find("KRO") != std::string::npos   ? "deep.kro"
                               : kind.find("RAW") != std::string::npos ? "deep.raw"
                                                                       : "deep.tif";
      UseSource(name);
      if (name.ends_with(".raw")) {
        // The dimensions are given in advance, so the probe takes 100 by 150 from this object.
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
  const auto grey = [](uint32_t x, uint32_t y) {
    // The sum reaches 347 at the far corner and wraps in 8 bits, so 347 becomes 91. The picture
    // thus covers the whole grey range and also has a sharp edge.
    const auto v = uint8_t(x * 2 + y);
    return Rgba8{v, v, v};
  };
  // Dividing before multiplying makes flat blocks: x = 37 gives 37 / 10 * 25 = 75. Ten reds times
  // three greens make 30 colours, few enough for an 8-bit palette.
  const auto fewColours = [](uint32_t x, uint32_t y) { return Rgba8{uint8_t(x / 10 * 25), uint8_t(y / 50 * 80), 7}; };
  const struct {
    const char* name;
    TiffOptions options;
    PixelFunction pixels;
  } cases[] = {
      {"grey", {.Width = 100, .Height = 150, .Samples = 1, .Photometric = PHOTOMETRIC_MINISBLACK}, grey},
      {"16-bit grey and alpha",
       {.Width = 100, .Height = 150, .Bits = 16, .Samples = 2, .Photometric = PHOTOMETRIC_MINISBLACK},
       grey},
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
    // The expected rows hold the intended colours, not the stored samples, so the white-is-zero
    // file passes only if its samples are inverted on reading, and the palette file only if its
    // indices are looked up.
    EXPECT_LE(LargestDifference(StageRows(2), expected), 1);
  }
}

// The rows of a file as ImageMagick decodes them to 8-bit RGB, its samples as they are: no profile applied.
std::vector<Bytes> ImageMagickRows(const std::string& path, uint32_t width, uint32_t height) {
  const std::string rgb = path + ".rgb";
  const std::string command = "convert '" + path + "' -depth 8 rgb:'" + rgb + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const Bytes bytes = ReadBytes(rgb);
  std::vector<Bytes> rows;
  // Stops as soon as the decoded bytes run out, so a short or failed decode gives too few rows
  // instead of reading past the end. The caller compares the row count with the image height.
  for (uint32_t y = 0; y < height && bytes.size() >= (y + 1) * width * 3; ++y)
    rows.emplace_back(bytes.begin() + y * width * 3, bytes.begin() + (y + 1) * width * 3);
  return rows;
}

// What LittleCMS makes of rows of 8-bit samples with the profile: relative colorimetric, black point
// compensation, the profile's own pipeline.
std::vector<Bytes> LittleCmsRows(const std::vector<Bytes>& rows, const std::string& profilePath,
                                 cmsUInt32Number format) {
  cmsHPROFILE from = cmsOpenProfileFromFile(profilePath.c_str(), "r");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // Optimisation is turned off so that LittleCMS evaluates the profile's stages themselves and not
  // a precomputed shortcut, which would add error to the reference.
  cmsHTRANSFORM transform = cmsCreateTransform(from, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                               cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<Bytes> converted;
  for (const Bytes& row : rows) {
    // The input channel count comes from the format, so the same code serves RGB and CMYK: 8 bytes
    // of CMYK are 8 / 4 = 2 pixels and need 6 bytes of RGB.
    Bytes rgb(row.size() / T_CHANNELS(format) * 3);
    cmsDoTransform(transform, row.data(), rgb.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
    converted.push_back(rgb);
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(from);
  return converted;
}

// Alpha is dropped, so a pixel function describes the final colours, already laid over any
// background.
std::vector<Bytes> RowsOf(uint32_t width, uint32_t height, const PixelFunction& pixels) {
  std::vector<Bytes> rows(height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      rows[y].insert(rows[y].end(), {pixels(x, y).R, pixels(x, y).G, pixels(x, y).B});
  return rows;
}

// One column in three is black, and the pattern moves left by one column every four rows: row 0 is
// black at x = 0, 3, 6 and row 4 at x = 2, 5, 8. A period of three does not divide a byte's eight
// pixels, so a wrong bit order or a shifted row shows up.
Rgba8 Stripes(uint32_t x, uint32_t y) { return (x + y / 4) % 3 ? Rgba8{255, 255, 255} : Rgba8{0, 0, 0}; }

// Files as archives, photographers and other programs write them, made by ImageMagick and libpng; each
// must give what a colour-managed viewer shows of it, as LittleCMS or ImageMagick's own decoding says.
TEST_F(SourceColoursTest, FilesOfEveryKindShowTheirTrueColours) {
  const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  const std::string press = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  // Six colours and their sRGB numbers, in bands of 8 columns.
  const Rgba8 colours[] = {{128, 128, 128}, {7, 7, 7}, {15, 15, 15}, {200, 30, 40}, {136, 68, 34}, {20, 200, 90}};
  // The same picture that bandList describes to ImageMagick, as a pixel function. A 24-column
  // image shows the first three colours and a 48-column image all six.
  const auto bands = [&](uint32_t x, uint32_t) { return colours[x / 8 % 6]; };
  const auto bandList = [&](int count) {
    std::string list;
    for (int i = 0; i < count; ++i)
      list += " -size 8x16 xc:'rgb(" + std::to_string(colours[i].R) + "," + std::to_string(colours[i].G) + "," +
              std::to_string(colours[i].B) + ")'";
    return list + " +append";
  };
  // Sized for 48 by 16 pixels, where the largest values are 47 * 5 = 235 and 15 * 16 = 240, so no
  // channel wraps.
  const auto linear = [](uint32_t x, uint32_t y) {
    return Rgba8{uint8_t(x * 5), uint8_t(y * 16), uint8_t(255 - x * 5)};
  };
  // Two cases use the name g4.tif. That works because each case writes its file just before
  // probing it, so the later one replaces the earlier.
  const struct {
    const char* name;
    const char* file;
    uint32_t width, height;
    std::function<void(const std::string&)> write;
    std::function<std::vector<Bytes>(const std::string&)> expected;
    int tolerance;
  } cases[] = {
      {"CCITT Group 4 bilevel, white is zero", "g4.tif", 512, 256,
       [](const std::string& p) {
         // The rectangle includes both corners, so it blackens columns 0 to 255 over the full
         // height and leaves the right half white. The ASSERT leaves only this lambda, not the
         // test.
         ASSERT_EQ(std::system(("convert -size 512x256 xc:white -fill black -draw 'rectangle 0,0 255,255' -monochrome "
                                "-compress Group4 '" +
                                p + "'")
                                   .c_str()),
                   0);
       },
       [](const std::string&) {
         return RowsOf(512, 256, [](uint32_t x, uint32_t y) {
           const uint8_t v = x < 256 && y < 256 ? 0 : 255;
           return Rgba8{v, v, v};
         });
       },
       0},
      {"1-bit, black is zero", "b1.tif", 64, 16,
       [](const std::string& p) {
         WriteTiff(p, {.Width = 64, .Height = 16, .Bits = 1, .Samples = 1, .Photometric = PHOTOMETRIC_MINISBLACK},
                   Stripes);
       },
       [](const std::string&) { return RowsOf(64, 16, Stripes); }, 0},
      {"1-bit, white is zero", "w1.tif", 64, 16,
       [](const std::string& p) {
         WriteTiff(p, {.Width = 64, .Height = 16, .Bits = 1, .Samples = 1, .Photometric = PHOTOMETRIC_MINISWHITE},
                   Stripes);
       },
       [](const std::string&) { return RowsOf(64, 16, Stripes); }, 0},
      {"4-bit grey", "g4.tif", 64, 16,
       [](const std::string& p) {
         ASSERT_EQ(std::system(("convert -size 64x16 gradient:white-black -depth 4 '" + p + "'").c_str()), 0);
       },
       [](const std::string& p) { return ImageMagickRows(p, 64, 16); }, 0},
      {"2-bit palette in Adobe RGB", "p2.tif", 24, 16,
       [&](const std::string& p) {
         // Three colours fit the four entries of a 2-bit palette. The profile is attached to the
         // file, while ImageMagickRows returns the palette's numbers unconverted, so LittleCMS has
         // to apply the profile to get the expected colours.
         ASSERT_EQ(
             std::system(
                 ("convert" + bandList(3) + " -type Palette -depth 2 -profile " + adobe + " '" + p + "'").c_str()),
             0);
       },
       [&](const std::string& p) { return LittleCmsRows(ImageMagickRows(p, 24, 16), adobe, TYPE_RGB_8); }, 1},
      {"4-bit palette in Adobe RGB", "p4.tif", 48, 16,
       [&](const std::string& p) {
         ASSERT_EQ(
             std::system(
                 ("convert" + bandList(6) + " -type Palette -depth 4 -profile " + adobe + " '" + p + "'").c_str()),
             0);
       },
       [&](const std::string& p) { return LittleCmsRows(ImageMagickRows(p, 48, 16), adobe, TYPE_RGB_8); }, 1},
      {"16-bit CIE L*a*b* relative to D65", "lab16.tif", 48, 16,
       [&](const std::string& p) {
         ASSERT_EQ(std::system(("convert" + bandList(6) + " -colorspace Lab '" + p + "'").c_str()), 0);
       },
       // ImageMagick's own L*a*b* arithmetic differs from ICC's in the last digits.
       [&](const std::string&) { return RowsOf(48, 16, bands); }, 3},
      {"untagged CMYK", "cmyk.tif", 16, 16,
       [](const std::string& p) {
         ASSERT_EQ(std::system(
                       ("convert -size 8x16 xc:'cmyk(255,0,0,0)' xc:'cmyk(30,200,90,20)' +append '" + p + "'").c_str()),
                   0);
       },
       [&](const std::string&) {
         // The file's two ink mixtures as one row of two pixels. As the file has no profile, the
         // Ghostscript default CMYK profile supplies the reference colours.
         const Bytes cmyk = {255, 0, 0, 0, 30, 200, 90, 20};
         const Bytes rgb = LittleCmsRows({cmyk}, press, TYPE_CMYK_8)[0];
         return RowsOf(16, 16, [&](uint32_t x, uint32_t) {
           // Finds the first byte of the band's colour: columns 0 to 7 give 0 and columns 8 to 15
           // give 3.
           const int i = x / 8 * 3;
           return Rgba8{rgb[i], rgb[i + 1], rgb[i + 2]};
         });
       },
       2},
      {"PNG of linear light (gAMA 1.0)", "linear.png", 48, 16,
       [&](const std::string& p) { WritePng(p, {.Width = 48, .Height = 16, .Gamma = 1.0}, linear); },
       [&](const std::string&) {
         // Builds an RGB profile with a straight-line curve, a D65 white and the sRGB primaries,
         // so LittleCMS sees the samples as linear light. The three channels share one curve,
         // which is therefore freed only once.
         cmsToneCurve* one = cmsBuildGamma(nullptr, 1.0);
         cmsToneCurve* curves[3] = {one, one, one};
         const cmsCIExyY d65{0.3127, 0.3290, 1.0};
         const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
         cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
         const std::string path = scratch / "linear.icc";
         cmsSaveProfileToFile(profile, path.c_str());
         cmsCloseProfile(profile);
         cmsFreeToneCurve(one);
         return LittleCmsRows(RowsOf(48, 16, linear), path, TYPE_RGB_8);
       },
       1},
      {"PNG whose gAMA and cHRM are sRGB's", "srgb.png", 48, 16,
       [&](const std::string& p) { WritePng(p, {.Width = 48, .Height = 16, .Gamma = 1 / 2.2}, linear); },
       [&](const std::string&) { return RowsOf(48, 16, linear); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseSource(c.file);
    c.write(settings.SourcePath);
    Probe();
    // Probing these ordinary files must not produce any message. The list is cleared at the end of
    // each pass so that messages from one case are not blamed on the next.
    EXPECT_EQ(host.Messages, std::vector<std::string>{});
    // Computed after the probe because some cases decode the very file just written. The row count
    // is asserted first, since a reference cut short would compare only part of the image.
    const std::vector<Bytes> expected = c.expected(settings.SourcePath);
    ASSERT_EQ(expected.size(), c.height);
    EXPECT_LE(LargestDifference(StageRows(2), expected), c.tolerance);
    host.Messages.clear();
  }
}

// Transparent pixels over the background; a source whose alpha is opaque everywhere gives the tiles of the
// same source without alpha, byte for byte.
TEST_F(SourceColoursTest, TransparencyIsLaidOverTheBackgroundAndOpaqueAlphaChangesNoByte) {
  UseSource("corner.png");
  // The reset makes the whole canvas transparent, then two rectangles repaint everything from
  // column 4 and from row 4 onwards. Only the 4 by 4 pixels at the top left stay transparent.
  ASSERT_EQ(std::system(("convert -size 16x16 xc:'rgb(10,200,30)' -fill 'rgba(0,0,0,0)' -draw 'color 0,0 reset' "
                         "-fill 'rgb(10,200,30)' -draw 'rectangle 4,0 15,15' -draw 'rectangle 0,4 15,15' PNG8:'" +
                         settings.SourcePath + "'")
                            .c_str()),
            0);
  Probe();
  const auto corner = [](const Background& background) {
    return RowsOf(16, 16, [&](uint32_t x, uint32_t y) {
      return x < 4 && y < 4 ? Rgba8{background.Red, background.Green, background.Blue} : Rgba8{10, 200, 30};
    });
  };
  // Checked over the default background and then over black, which shows that the corner follows
  // the background setting and is not a fixed colour kept in the file.
  EXPECT_EQ(StageRows(1), corner({}));
  EXPECT_EQ(StageRows(2, false, {0, 0, 0}), corner({0, 0, 0}));
  // Photoshop's transparency of the merged image, as ImageMagick writes it.
  const std::string png = settings.SourcePath;
  UseSource("corner.psd");
  ASSERT_EQ(std::system(("convert '" + png + "' '" + settings.SourcePath + "'").c_str()), 0);
  Probe();
  EXPECT_EQ(StageRows(1, false, {0, 0, 0}), corner({0, 0, 0}));

  // Half-covered pixels of an RGBA TIFF, over white.
  UseSource("half.tif");
  ASSERT_TRUE(WriteTiff(settings.SourcePath, {.Width = 8, .Height = 8, .Samples = 4}, [](uint32_t, uint32_t) {
    return Rgba8{0, 100, 200, 128};
  }));
  Probe();
  // Coverage is 128 of 255, so white contributes 127 to each channel. Green is 100 * 128 / 255 +
  // 127 = 177.2, stored as 177, and blue is 200 * 128 / 255 + 127 = 227.4, stored as 227.
  EXPECT_EQ(StageRows(1), RowsOf(8, 8, [](uint32_t, uint32_t) { return Rgba8{127, 177, 227}; }));

  // Does a complete run and returns the raw bytes of the tile. The tile is named after the part of
  // the source name before the dot, so each source needs its own stem or it would overwrite
  // another's tile.
  const auto tile = [&](const std::string& name, const std::function<void(const std::string&)>& write) {
    UseSource(name);
    write(settings.SourcePath);
    Probe();
    EXPECT_EQ(Run(Viewer::None).Outcome, RunOutcome::Completed);
    return ReadBytes(out + "img/" + name.substr(0, name.find('.')) + "_00000_00000_00000.jpg");
  };
  // Gradient is transparent in each seventh column, so alpha has to be forced to 255 for the two
  // files of a pair to show the same picture.
  const auto opaque = [](uint32_t x, uint32_t y) {
    Rgba8 p = Gradient(x, y);
    p.A = 255;
    return p;
  };
  // The compiler may evaluate the two arguments in either order. That is harmless here, because
  // each call selects, writes and probes its own source.
  EXPECT_EQ(tile("rgb.tif", [&](const std::string& p) { WriteTiff(p, {.Width = 100, .Height = 150}, opaque); }),
            tile("rgba.tif",
                 [&](const std::string& p) { WriteTiff(p, {.Width = 100, .Height = 150, .Samples = 4}, opaque); }));
  EXPECT_EQ(tile("rgbpng.png", [&](const std::string& p) { WritePng(p, {.Width = 100, .Height = 150}, opaque); }),
            tile("rgbapng.png", [&](const std::string& p) {
              WritePng(p, {.Width = 100, .Height = 150, .ColourType = PNG_COLOR_TYPE_RGB_ALPHA}, opaque);
            }));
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
  // Without this check a missing profile would leave both files untagged, and the comparison of
  // their tiles would pass without testing anything.
  ASSERT_FALSE(srgb.IccProfile.empty()) << "colord-data is missing";
  EXPECT_EQ(tile("plain.tif", plain), tile("srgb.tif", srgb));

  // A 16-bit ProPhoto BigTIFF: its tile holds what LittleCMS makes of its samples, within JPEG's error.
  TiffOptions prophoto{.Width = 100, .Height = 150, .Bits = 16, .Tiled = true, .BigTiff = true};
  prophoto.IccProfile = ProfileBytes("ProPhotoRGB.icc");
  // The returned bytes are not needed. The call is made for the tile it leaves on disk, which is
  // decoded next.
  tile("prophoto.tif", prophoto);
  const RgbImage converted = FirstTile(out, "prophoto");
  ASSERT_EQ(converted.Width, 100u);
  cmsHPROFILE from = cmsOpenProfileFromMem(prophoto.IccProfile.data(), cmsUInt32Number(prophoto.IccProfile.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_RGB_16, to, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                               cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  long totalError = 0;
  long totalShift = 0;
  for (uint32_t y = 0; y < 150; ++y) {
    for (uint32_t x = 0; x < 100; ++x) {
      const Rgba8 p = Gradient(x, y);
      // The samples are widened to 16 bits as the transform's input format requires, so the
      // reference starts from the file's depth and not from 8-bit values.
      const uint16_t wide[3] = {Wide16(p.R), Wide16(p.G), Wide16(p.B)};
      uint8_t reference[3];
      cmsDoTransform(transform, wide, reference, 1);
      const uint8_t* got = converted.Row(y) + x * 3;
      const uint8_t raw[3] = {p.R, p.G, p.B};
      for (int s = 0; s < 3; ++s) {
        totalError += std::abs(int{got[s]} - int{reference[s]});
        // Measures how far the profile moves the untouched numbers. If it were small, a tile that
        // skipped the conversion could also pass the error limit.
        totalShift += std::abs(int{raw[s]} - int{reference[s]});
      }
    }
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(to);
  cmsCloseProfile(from);
  // With 45,000 samples, the summed error must stay below 67,500 while the summed shift must
  // exceed 450,000, so an unconverted tile cannot meet the first limit.
  const double samples = 100.0 * 150 * 3;
  EXPECT_LT(totalError / samples, 1.5) << "mean error against LittleCMS";
  EXPECT_GT(totalShift / samples, 10.0) << "the profile should move these colours far more than JPEG does";

  // Kept colours: the numbers as they are.
  settings.KeepColours = true;
  tile("kept.tif", prophoto);
  const RgbImage kept = FirstTile(out, "kept");
  long keptError = 0;
  // Red alone is compared with the source numbers, which gives 15,000 samples for the mean below.
  for (uint32_t y = 0; y < 150; ++y)
    for (uint32_t x = 0; x < 100; ++x) keptError += std::abs(int{kept.Row(y)[x * 3]} - int{Gradient(x, y).R});
  EXPECT_LT(keptError / (100.0 * 150), 1.5);
}

}  // namespace
}  // namespace pyratile
