/*
 * Writes small JPEG files into a scratch folder, reads them back through velmar_ and checks the
 * layout, the rows and the messages. The unusual files start as sound ones whose bytes are then
 * patched, in the frame header or just before the end marker. Baseline and progressive files are
 * tried side by side, because the former are decoded row by row and the latter whole, which
 * changes when a refusal or damage shows. A loop that calls ProbeAndOpen closes the source before
 * the next case writes to the same path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "source/VelmarUtils.h"
#include "tests/source/FormatReading.h"
#include "tests/support/FormatFixtures.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;

constexpr uint32_t kWidth = 40;
constexpr uint32_t kHeight = 24;

// Smooth in every sample, so that quality 100 without subsampling comes back within a few steps.
Rgba8 Smooth(uint32_t x, uint32_t y) {
  // Over 40 x 24 pixels no sample leaves the range of a byte: red ends at 20 + 39 * 5 = 215, green
  // at 30 + 23 * 7 = 191, and blue falls to 200 - 78 - 69 = 53. A picture wider than 48 would wrap
  // red from 255 to 0, and that sharp edge would not survive JPEG within a few steps.
  return {uint8_t(20 + x * 5), uint8_t(30 + y * 7), uint8_t(200 - x * 2 - y * 3), uint8_t(10 + x + y)};
}

// A different number of rows or a different row length fails the test without stopping it. The
// loops then cover what both images have, so a short row is not read past its end. Two empty
// images give 0.
int LargestDifference(const std::vector<std::vector<uint8_t>>& a, const std::vector<std::vector<uint8_t>>& b) {
  EXPECT_EQ(a.size(), b.size());
  int largest = 0;
  for (std::size_t y = 0; y < std::min(a.size(), b.size()); ++y) {
    EXPECT_EQ(a[y].size(), b[y].size());
    for (std::size_t i = 0; i < std::min(a[y].size(), b[y].size()); ++i)
      largest = std::max(largest, std::abs(int{a[y][i]} - int{b[y][i]}));
  }
  return largest;
}

// Offset of the first byte after the SOFn marker's length and precision: its height, then its width.
std::size_t FrameSizeOffset(const std::vector<uint8_t>& bytes) {
  // The scan starts behind the two bytes of the start marker. 0xC0 opens a baseline frame and 0xC2
  // a progressive one. Two marker bytes, two of length and one of precision make the 5 that is
  // added.
  for (std::size_t i = 2; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) return i + 5;
  // ADD_FAILURE records the failure but does not leave the function, so an offset must still be
  // returned.
  ADD_FAILURE() << "no frame header";
  return 0;
}

class JpegReaderTest : public FormatReadingTest {};

TEST_F(JpegReaderTest, EveryColourSpaceReadsAsWritten) {
  const struct {
    const char* name;
    JpegOptions options;
    // The model expected from the reader, which need not be the stored one: YCbCr must come back
    // as RGB, and YCCK as CMYK.
    ColourModel model;
    bool inverted;
  } cases[] = {
      {"grey", {.Input = JCS_GRAYSCALE, .Stored = JCS_GRAYSCALE}, ColourModel::Grey, false},
      {"YCbCr", {.Input = JCS_RGB, .Stored = JCS_YCbCr}, ColourModel::RGB, false},
      {"RGB", {.Input = JCS_RGB, .Stored = JCS_RGB}, ColourModel::RGB, false},
      // libjpeg marks these with Adobe's marker, which says the inks are stored inverted.
      {"CMYK", {.Input = JCS_CMYK, .Stored = JCS_CMYK}, ColourModel::CMYK, true},
      {"YCCK", {.Input = JCS_CMYK, .Stored = JCS_YCCK}, ColourModel::CMYK, true},
      {"progressive YCbCr", {.Input = JCS_RGB, .Stored = JCS_YCbCr, .Progressive = true}, ColourModel::RGB, false},
      {"progressive grey",
       {.Input = JCS_GRAYSCALE, .Stored = JCS_GRAYSCALE, .Progressive = true},
       ColourModel::Grey,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegOptions options = c.options;
    options.Width = kWidth;
    options.Height = kHeight;
    const std::string path = folder_ / "made.jpg";
    WriteJpeg(path, options, Smooth);
    ProbeAndOpen(path);
    const RowLayout& layout = velmar_.Layout();
    EXPECT_EQ(layout.Model, c.model);
    EXPECT_EQ(layout.SamplesPerPixel, ColourSamples(c.model));
    EXPECT_EQ(layout.Sample, SampleType::U8);
    EXPECT_EQ(layout.Inverted, c.inverted);
    // JPEG is lossy, so the rows are compared with a tolerance of 3 steps per sample instead of
    // for equality.
    EXPECT_LE(LargestDifference(AllRows(), PatternRows(kWidth, kHeight, ColourSamples(c.model), 8, Smooth)), 3);
    velmar_.CloseInFile();
  }
}

TEST_F(JpegReaderTest, ProfileIsJoinedFromItsApp2Markers) {
  // Larger than one marker holds, so that it is split over three.
  std::vector<uint8_t> profile(150000);
  // 31 is odd, so each run of 256 bytes holds every value once, and i / 256 shifts the next run by
  // one: byte 1 is 31, byte 257 is 32. Parts that were lost or joined in the wrong order would
  // therefore show.
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 31 + i / 256);
  const std::string path = folder_ / "tagged.jpg";
  WriteJpeg(path, {.IccProfile = profile}, Smooth);
  ProbeAndOpen(path);
  // A marker has room for 65519 profile bytes after its length and the ICC heading, so the parts
  // are 65519, 65519 and 18962 bytes.
  EXPECT_EQ(velmar_.Layout().IccProfile, profile);
}

TEST_F(JpegReaderTest, RefusalsNameTheirReason) {
  const std::string path = folder_ / "bad.jpg";
  WriteBytes(path, {'G', 'I', 'F', '8', '9', 'a', 0, 0});
  // An assertion that stops the test, because the next line takes the first message.
  ASSERT_EQ(Probe(path).size(), 1u);
  // rfind with position 0 tests for a beginning: libjpeg adds the bytes it found to its text, and
  // they are left out of the comparison.
  EXPECT_EQ(messages_.Texts[0].rfind("The file cannot be opened as a JPEG image: Not a JPEG file", 0), 0u)
      << messages_.Texts[0];
  EXPECT_FALSE(velmar_.Info.Valid);
  // The kind is set even when the file is refused.
  EXPECT_EQ(velmar_.Info.Kind, skJpeg);

  // 60000 x 60000 pixels: streamed by scanlines when baseline, refused when every coefficient must be kept.
  for (const bool progressive : {false, true}) {
    WriteJpeg(path, {.Progressive = progressive}, Smooth);
    auto bytes = ReadBytes(path);
    const std::size_t size = FrameSizeOffset(bytes);
    // The height stands at size and the width two bytes later. Both are big-endian: 60000 is
    // 0xEA60, so 0xEA goes first and 0x60 second.
    for (const std::size_t at : {size, size + 2}) {
      bytes[at] = 60000 >> 8;
      bytes[at + 1] = 60000 & 0xFF;
    }
    WriteBytes(path, bytes);
    const auto shown = Probe(path);
    EXPECT_EQ(velmar_.Info.Valid, !progressive);
    if (progressive) {
      // 60000 x 60000 pixels x 3 components x 2 bytes per coefficient are 21.6 billion bytes, or
      // 20599.4 MB of 1048576 bytes, which the message rounds up. The dot separates thousands.
      EXPECT_EQ(shown, std::vector<std::string>{"This JPEG image is progressive, so it can only be decoded whole, "
                                                "and its 20.600 MB exceed the 1.024 MB allowed for that: save it "
                                                "as a baseline JPEG"});
    } else {
      // The baseline file is accepted although its data still codes only the small picture written
      // before the patch.
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(velmar_.Info.Width, 60000u);
    }
  }
}

// A few hundred bytes declaring 28775 x 11882 progressive grey pixels: within the coefficient budget
// (685 MB), but no file of that size can code that many blocks, so nothing is allocated for them.
TEST_F(JpegReaderTest, ProgressiveHeaderLargerThanItsBytesIsRefused) {
  const std::string path = folder_ / "tiny.jpg";
  WriteJpeg(path, {.Input = JCS_GRAYSCALE, .Stored = JCS_GRAYSCALE, .Progressive = true}, Smooth);
  auto bytes = ReadBytes(path);
  const std::size_t size = FrameSizeOffset(bytes);
  // The frame header puts the height first, while the message below names the width first. 11882
  // is 0x2E6A and 28775 is 0x7067.
  bytes[size] = 11882 >> 8;
  bytes[size + 1] = 11882 & 0xFF;
  bytes[size + 2] = 28775 >> 8;
  bytes[size + 3] = 28775 & 0xFF;
  WriteBytes(path, bytes);
  const auto shown = Probe(path);
  EXPECT_FALSE(velmar_.Info.Valid);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "The JPEG file " + path +
                          " is damaged or cut short: its header describes 28.775 x 11.882 "
                          "pixels, which its " +
                          FormatThousands(static_cast<int64_t>(bytes.size())) + " bytes cannot hold");
}

TEST_F(JpegReaderTest, DamagedDataEndsTheStream) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const std::string path = folder_ / "damaged.jpg";
    WriteJpeg(path, {.Width = 64, .Height = 64, .Progressive = progressive}, TestPattern);
    ExpectDamageEndsTheStream(path, ReadBytes(path));
  }
}

TEST_F(JpegReaderTest, DamageSeenOnlyAtTheEndMarkerFailsTheLastRow) {
  const std::string path = folder_ / "tail.jpg";
  const struct {
    const char* name;
    bool progressive;
    Bytes junk;  // inserted before the end marker
    uint32_t wholeRows;
  } cases[] = {
      {"sound", false, {}, 64},
      {"27 extraneous bytes", false, Bytes(27, 0x55), 63},
      {"a marker libjpeg does not expect", false, {0xFF, 0xD8}, 63},
      // A progressive file is read whole before its first row.
      {"27 extraneous bytes, progressive", true, Bytes(27, 0x55), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteJpeg(path, {.Width = 64, .Height = 64, .Progressive = c.progressive}, TestPattern);
    Bytes bytes = ReadBytes(path);
    // The junk is inserted two bytes from the end, so it lands before the end marker only if the
    // file really ends in 0xFF 0xD9.
    ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
    ASSERT_EQ(bytes.back(), 0xD9);
    bytes.insert(bytes.end() - 2, c.junk.begin(), c.junk.end());
    WriteBytes(path, bytes);
    ProbeAndOpen(path);
    // Junk after the coded data harms no pixel, and a baseline decoder meets it only once the last
    // row is out; that row is then withheld, which leaves 63 of 64. The sound case shows that
    // rewriting the file costs no row by itself.
    EXPECT_EQ(WholeRows(), c.wholeRows);
    velmar_.CloseInFile();
  }
}

}  // namespace
}  // namespace pyratile
