/*
 * Checks PNG reading by writing small files with libpng's colour types, depths and interlacing,
 * then comparing the layout and rows that velmar_ delivers with the pattern they were made from.
 * Since PNG is lossless, the rows must match exactly. Headers for huge images are built by hand in
 * PngHeaderBytes, so that the size limits can be tested without the pixels; where a file must look
 * long enough for its header, it is stretched after writing. Probes of the most extreme headers
 * run in a child process.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/source/FormatReading.h"
#include "tests/support/FormatFixtures.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;

// At 13 pixels a packed row ends inside a byte at 1, 2 and 4 bits: 13, 26 and 52 bits leave 3, 6
// and 4 bits unused. Both sides are odd, so the passes of an interlaced image differ in size as
// well.
constexpr uint32_t kWidth = 13;
constexpr uint32_t kHeight = 9;

// Four colours, so that a palette of 2 bits holds them.
Rgba8 FourColours(uint32_t x, uint32_t y) { return TestPattern((x + 2 * y) % 4, 0); }

// The alpha in place of green, so that grey-and-alpha rows compare with the first two samples of a pixel.
Rgba8 GreyAndAlpha(uint32_t x, uint32_t y) {
  Rgba8 p = TestPattern(x, y);
  p.G = p.A;
  return p;
}

// A PNG signature, an IHDR of that size and the start of an IDAT: all libpng reads before the pixels.
std::vector<uint8_t> PngHeaderBytes(uint32_t width, uint32_t height, uint8_t interlace, uint8_t bits = 8,
                                    uint8_t colourType = PNG_COLOR_TYPE_RGB) {
  // The signature takes 8 bytes; the 4 after it are the big-endian length of the IHDR data, 13.
  std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  // The chunk is built apart from its length, because the CRC covers the type and the data but not
  // the length.
  std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R'};
  for (const uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<uint8_t>(value >> shift));
  // The two zeros are the compression and filter methods, the only ones PNG defines.
  chunk.insert(chunk.end(), {bits, colourType, 0, 0, interlace});
  const uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size())));
  bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(crc >> shift));
  // An IDAT of length 0 without its CRC ends the bytes. With 8 of signature, 4 of length, 17 of
  // type and data, 4 of CRC and these 8, the result has 41 bytes, the number that the refusal
  // messages quote.
  bytes.insert(bytes.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T'});
  return bytes;
}

class PngReaderTest : public FormatReadingTest {};

TEST_F(PngReaderTest, EveryColourTypeReadsAsWritten) {
  const struct {
    const char* name;
    PngOptions options;
    PixelFunction pixels;
    ColourModel model;
    // Given apart from the model, since alpha adds a sample without changing it: RGB comes with 3
    // or 4 samples, grey with 1 or 2.
    int samples;
  } cases[] = {
      {"RGB 8", {.Bits = 8, .ColourType = PNG_COLOR_TYPE_RGB}, TestPattern, ColourModel::RGB, 3},
      {"RGB 16", {.Bits = 16, .ColourType = PNG_COLOR_TYPE_RGB}, TestPattern, ColourModel::RGB, 3},
      {"RGBA 8", {.Bits = 8, .ColourType = PNG_COLOR_TYPE_RGBA}, TestPattern, ColourModel::RGB, 4},
      {"RGBA 16", {.Bits = 16, .ColourType = PNG_COLOR_TYPE_RGBA}, TestPattern, ColourModel::RGB, 4},
      {"grey 8", {.Bits = 8, .ColourType = PNG_COLOR_TYPE_GRAY}, TestPattern, ColourModel::Grey, 1},
      {"grey 16", {.Bits = 16, .ColourType = PNG_COLOR_TYPE_GRAY}, TestPattern, ColourModel::Grey, 1},
      {"grey and alpha 16", {.Bits = 16, .ColourType = PNG_COLOR_TYPE_GRAY_ALPHA}, GreyAndAlpha, ColourModel::Grey, 2},
      {"interlaced RGB 16",
       {.Bits = 16, .ColourType = PNG_COLOR_TYPE_RGB, .Interlaced = true},
       TestPattern,
       ColourModel::RGB,
       3},
      {"interlaced grey and alpha",
       {.Bits = 8, .ColourType = PNG_COLOR_TYPE_GRAY_ALPHA, .Interlaced = true},
       GreyAndAlpha,
       ColourModel::Grey,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PngOptions options = c.options;
    options.Width = kWidth;
    options.Height = kHeight;
    const std::string path = folder_ / "made.png";
    WritePng(path, options, c.pixels);
    ProbeAndOpen(path);
    const RowLayout& layout = velmar_.Layout();
    EXPECT_EQ(layout.Model, c.model);
    EXPECT_EQ(layout.SamplesPerPixel, c.samples);
    EXPECT_EQ(layout.Sample, options.Bits == 16 ? SampleType::U16 : SampleType::U8);
    // None of the cases writes a profile, so none may be reported.
    EXPECT_TRUE(layout.IccProfile.empty());
    // The interlaced cases are held to the same rows, from top to bottom, as those stored row by
    // row.
    EXPECT_EQ(AllRows(), PatternRows(kWidth, kHeight, c.samples, options.Bits, c.pixels));
    velmar_.CloseInFile();
  }
}

TEST_F(PngReaderTest, PalettesAndNarrowGreyWidenToBytes) {
  for (const int bits : {1, 2, 4, 8}) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(std::to_string(bits) + (interlaced ? " bits, interlaced" : " bits"));
      const std::string path = folder_ / "narrow.png";
      // A palette of 1 bit has room for two colours, so the column's parity picks between the
      // first two of the four.
      const PixelFunction pixels =
          bits == 1 ? PixelFunction([](uint32_t x, uint32_t) { return FourColours(x % 2, 0); }) : FourColours;
      WritePng(path,
               {.Width = kWidth,
                .Height = kHeight,
                .Bits = bits,
                .ColourType = PNG_COLOR_TYPE_PALETTE,
                .Interlaced = interlaced},
               pixels);
      ProbeAndOpen(path);
      const RowLayout& layout = velmar_.Layout();
      ASSERT_EQ(layout.Model, ColourModel::Palette);
      EXPECT_EQ(layout.Sample, SampleType::U8);
      const auto rows = AllRows();
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          // Stops the test at an index outside the palette, before the next line uses it.
          ASSERT_LT(rows[y][x], layout.Palette.size());
          const PaletteEntry colour = layout.Palette[rows[y][x]];
          const Rgba8 p = pixels(x, y);
          // Palette entries have 16 bits per colour. Multiplying by 257 repeats the byte in both
          // halves, so 0x80 becomes 0x8080 and 255 becomes 65535, the full range.
          EXPECT_EQ((std::array<int, 3>{colour.Red, colour.Green, colour.Blue}),
                    (std::array<int, 3>{p.R * 257, p.G * 257, p.B * 257}))
              << x << "," << y;
        }
      }
      velmar_.CloseInFile();

      // Grey of 8 bits needs no widening and is covered by the test of the colour types.
      if (bits == 8) continue;
      WritePng(path,
               {.Width = kWidth,
                .Height = kHeight,
                .Bits = bits,
                .ColourType = PNG_COLOR_TYPE_GRAY,
                .Interlaced = interlaced},
               TestPattern);
      ProbeAndOpen(path);
      EXPECT_EQ(velmar_.Layout().Model, ColourModel::Grey);
      const auto grey = AllRows();
      // The largest value that the depth can hold. It divides 255 without remainder at each depth
      // tried here (1, 3 and 15), so the widening below is exact. At 2 bits, a red of 100 is
      // stored as 100 >> 6 = 1 and must read as 1 * 255 / 3 = 85.
      const int top = (1 << bits) - 1;
      for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
          EXPECT_EQ(grey[y][x], (TestPattern(x, y).R >> (8 - bits)) * 255 / top) << x << "," << y;
      velmar_.CloseInFile();
    }
  }
}

TEST_F(PngReaderTest, ProfileComesFromTheIccpChunk) {
  std::ifstream file("/usr/share/color/icc/colord/ProPhotoRGB.icc", std::ios::binary);
  const std::vector<uint8_t> profile(std::istreambuf_iterator<char>(file), {});
  // A file that could not be opened gives an empty vector, so on a system without this profile the
  // test stops here instead of comparing nothing with nothing.
  ASSERT_FALSE(profile.empty());
  const std::string path = folder_ / "tagged.png";
  WritePng(path, {.IccProfile = profile}, TestPattern);
  ProbeAndOpen(path);
  EXPECT_EQ(velmar_.Layout().IccProfile, profile);
}

TEST_F(PngReaderTest, RefusalsNameTheirReason) {
  const std::string path = folder_ / "bad.png";
  WriteBytes(path, {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
  EXPECT_EQ(Probe(path), std::vector<std::string>{"The file cannot be opened as a PNG image: Not a PNG file"});
  EXPECT_FALSE(velmar_.Info.Valid);
  // As with the other formats, the kind is known even for a file that was refused.
  EXPECT_EQ(velmar_.Info.Kind, skPng);

  // 3 GB of RGB: streamed when it is not interlaced, refused when it would have to be read whole. The
  // file is long enough to hold them at deflate's best.
  WriteBytes(path, PngHeaderBytes(50000, 20000, 1));
  // Deflate shrinks data to 1/1032 at best, so 3000000 bytes could hold about 3.1 billion, enough
  // for 50000 x 20000 x 3. Without the added length the probe could refuse the file as cut short,
  // and the interlacing would not be what is tested.
  std::filesystem::resize_file(path, 3000000);
  // 3 billion bytes are 2861.02 MB of 1048576 bytes, rounded up in the message.
  EXPECT_EQ(Probe(path), std::vector<std::string>{
                             "This PNG image is interlaced, so it can only be read whole, and its 2.862 MB exceed "
                             "the 1.024 MB allowed for that: save it without interlacing"});
  EXPECT_FALSE(velmar_.Info.Valid);
  WriteBytes(path, PngHeaderBytes(50000, 20000, 0));
  std::filesystem::resize_file(path, 3000000);
  EXPECT_TRUE(Probe(path).empty());
  EXPECT_TRUE(velmar_.Info.Valid);
  EXPECT_EQ(velmar_.Info.Width, 50000u);
}

TEST_F(PngReaderTest, HeadersNoFileOfTheirSizeCanBackAreRefusedBeforeLibpngAllocatesRows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "The sanitizers reserve more address space than the cap allows";
#endif
  const std::string path = folder_ / "bomb.png";
  const std::string cutShort = "The PNG file " + path + " is damaged or cut short: its header describes ";
  const struct {
    const char* name;
    uint32_t width, height;
    uint8_t bits, colourType;
    // The first case has the largest width and height that PNG allows and is refused with another
    // message. The other two depend on the file's length: 41 bytes could unpack to some 42000 at
    // most, far below 800 MB or 7.5 GB.
    std::string message;
  } cases[] = {
      {"16.8 GB a row", 0x7FFFFFFF, 0x7FFFFFFF, 16, PNG_COLOR_TYPE_RGBA, "Image dimensions exceed internal limits"},
      {"800 MB a row", 100000000, 1, 16, PNG_COLOR_TYPE_RGBA,
       cutShort + "100.000.000 x 1 pixels, which its 41 bytes cannot hold"},
      {"7.5 GB of rows", 50000, 50000, 8, PNG_COLOR_TYPE_RGB,
       cutShort + "50.000 x 50.000 pixels, which its 41 bytes cannot hold"},
  };
  // In this style the child starts the test program anew and runs this test up to the EXPECT_EXIT
  // in question. The path and the expected messages are thus built again inside the child, and the
  // file is written there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, PngHeaderBytes(c.width, c.height, 0, c.bits, c.colourType));
    // The child reports through its exit code, and anything but 0 fails the case. A memory limit
    // set there ends with the child and does not burden the tests that follow.
    EXPECT_EXIT(ProbeUnderMemoryCap(path, c.message), ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(PngReaderTest, DamagedDataEndsTheStream) {
  // Both ways of reading are tried, since an interlaced image is read whole before its first row
  // can be given out.
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "by rows");
    const std::string path = folder_ / "damaged.png";
    WritePng(path, {.Width = 64, .Height = 64, .Interlaced = interlaced}, TestPattern);
    ExpectDamageEndsTheStream(path, ReadBytes(path));
  }
}

}  // namespace
}  // namespace pyratile
