/*
 * Makes Photoshop files, some with ImageMagick and some byte by byte from a PsdParts, and checks
 * what the reader makes of them: the row layout, the pixels, the ICC profile, the text of a
 * refusal or the number of whole rows. Files go into the fixture's scratch folder, a probe fills
 * velmar_.Info, and the opened stream then delivers the rows. The table loops that open a stream
 * share one velmar_, so they close it at the end of a pass. The test at the end needs no file and
 * calls the PackBits decoder directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "source/PsdReader.h"
#include "tests/source/FormatReading.h"
#include "tests/support/FormatFixtures.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;

// A packed run covers at most 128 bytes, so an 8-bit row of 301 needs three at least: 128 + 128 +
// 45.
constexpr uint32_t kWidth = 301;  // more than two PackBits runs of 128, and odd
constexpr uint32_t kHeight = 7;

// The refusal test compares whole texts, so a message reworded in the reader must be reworded here
// too.
constexpr const char* kNotPhotoshop = "The file is not a Photoshop image";
constexpr const char* kBitsError = "The image must be 8 or 16 bits";
constexpr const char* kZeroSize = "Height or Width = 0";
constexpr const char* kCutShort = "The Photoshop file is cut short before the end of its merged image";
constexpr const char* kBrokenCounts = "The Photoshop file is damaged: its RLE row counts do not fit the file";

// A missing file gives an empty vector rather than an error; the caller has to check for that.
std::vector<uint8_t> ProfileBytes(const std::string& name) {
  std::ifstream file("/usr/share/color/icc/colord/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Each sample as maximum - value: how Photoshop stores CMYK.
std::vector<std::vector<uint8_t>> Inverted(std::vector<std::vector<uint8_t>> rows) {
  // Inverting byte by byte is right for 16-bit samples too, in either byte order: 65535 - v never
  // borrows between the two bytes, so 0x1234 becomes 0xEDCB, which is ~0x12 followed by ~0x34. The
  // rows are taken by value, so the caller's own stay as they were.
  for (auto& row : rows)
    for (auto& byte : row) byte = static_cast<uint8_t>(~byte);
  return rows;
}

// Adds hand-made files to the shared probing and reading fixture: a test fills a PsdParts, writes
// it and passes the returned path on to ProbeAndOpen.
class PsdReaderTest : public FormatReadingTest {
 protected:
  // Calls without a name overwrite the same made.psd, so a test that needs two files at once must
  // name them.
  std::string WritePsd(const PsdParts& parts, const std::string& name = "made.psd") {
    const std::string path = folder_ / name;
    WriteBytes(path, PsdBytes(parts));
    return path;
  }

  // A raw 8-bit RGB merged image of parts' size: the planes one after the other.
  static std::vector<uint8_t> RawPlanes(const PsdParts& parts) {
    // Three channels of one byte are assumed: a 2 x 1 image gives 6 bytes of 0x40. The product is
    // taken in size_t.
    return std::vector<uint8_t>(std::size_t{parts.Width} * parts.Height * 3, 0x40);
  }
};

TEST_F(PsdReaderTest, ImageMagickFilesReadAsWritten) {
  const struct {
    const char* format;  // ImageMagick's name of the output
    const char* compression;
    int bits;
    const char* input;  // what ImageMagick reads: gray, rgb, rgba or cmyk
  } cases[] = {
      {"PSD", "RLE", 8, "rgb"},   {"PSD", "None", 8, "rgb"},   {"PSD", "RLE", 16, "rgb"},   {"PSD", "None", 16, "rgb"},
      {"PSB", "RLE", 8, "rgb"},   {"PSB", "None", 8, "rgb"},   {"PSB", "RLE", 16, "rgb"},   {"PSB", "None", 16, "rgb"},
      {"PSD", "RLE", 8, "rgba"},  {"PSD", "RLE", 8, "gray"},   {"PSB", "None", 16, "gray"}, {"PSD", "RLE", 8, "cmyk"},
      {"PSB", "RLE", 16, "cmyk"}, {"PSD", "None", 16, "cmyk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.compression + " " + std::to_string(c.bits) + " " + c.input);
    const std::string input = c.input;
    const std::string path = folder_ / (std::string("made.") + (c.format == std::string("PSB") ? "psb" : "psd"));
    // The "PSD:" or "PSB:" prefix sets ImageMagick's output format; the extension chosen above
    // merely agrees with it.
    ConvertSamples(folder_.Path(), kWidth, kHeight, c.bits, input, TestPattern,
                   std::string("-compress ") + c.compression, std::string(c.format) + ":" + path);
    ProbeAndOpen(path);
    const RowLayout& layout = velmar_.Layout();
    // Alpha is not counted as a colour, so rgba gives 3 + 1 samples and cmyk 4 + 0. Both have four
    // samples, and it takes the Alpha and Model checks below to tell them apart.
    const int colours = input == "gray" ? 1 : input == "cmyk" ? 4 : 3;
    // ImageMagick declares the alpha as the merged image's transparency (a negative layer count).
    const bool alpha = input == "rgba";
    EXPECT_EQ(layout.SamplesPerPixel, colours + (alpha ? 1 : 0));
    EXPECT_EQ(layout.Alpha, alpha ? AlphaKind::Straight : AlphaKind::None);
    EXPECT_EQ(layout.Sample, c.bits == 16 ? SampleType::U16 : SampleType::U8);
    EXPECT_EQ(layout.Model, colours == 1 ? ColourModel::Grey : colours == 3 ? ColourModel::RGB : ColourModel::CMYK);
    EXPECT_EQ(layout.Inverted, input == "cmyk");
    const auto expected = PatternRows(kWidth, kHeight, colours + (alpha ? 1 : 0), c.bits);
    // The reader hands CMYK on as the file stores it and reports that through Layout().Inverted,
    // so the expectation is inverted here and not the rows.
    EXPECT_EQ(AllRows(), input == "cmyk" ? Inverted(expected) : expected);
    velmar_.CloseInFile();
  }
}

// Checks the profile three ways: one embedded by ImageMagick, one placed behind another resource
// block, and one of no length.
TEST_F(PsdReaderTest, ProfileComesFromItsImageResource) {
  const std::string path = folder_ / "tagged.psd";
  const auto profile = ProfileBytes("AdobeRGB1998.icc");
  // Without this check a machine lacking the profile would compare an empty vector, which a reader
  // that found no profile would match.
  ASSERT_FALSE(profile.empty());
  ConvertSamples(folder_.Path(), 9, 4, 8, "rgb", TestPattern,
                 "-profile /usr/share/color/icc/colord/AdobeRGB1998.icc -compress RLE", path);
  ProbeAndOpen(path);
  EXPECT_EQ(velmar_.Layout().IccProfile, profile);

  // A block before it with an odd name and odd data length must be stepped over with its padding.
  PsdParts parts{.Width = 2, .Height = 1};
  // The block takes 18 bytes: signature 4, ID 2, name 4, data length 4, data 3 and one byte of
  // padding. The name with its length byte is already even and needs no padding. A reader that
  // forgot the data's padding byte would look for the next signature one byte early and miss the
  // profile behind it.
  std::vector<uint8_t> named = {'8', 'B', 'I', 'M', 0x03, 0xED, 3, 'a', 'b', 'c', 0, 0, 0, 3, 1, 2, 3, 0};
  const std::vector<uint8_t> fake = {'p', 'r', 'o', 'f'};
  parts.Resources = named;
  const auto icc = PsdResource(1039, fake);
  parts.Resources.insert(parts.Resources.end(), icc.begin(), icc.end());
  parts.ImageData = RawPlanes(parts);
  ProbeAndOpen(WritePsd(parts));
  EXPECT_EQ(velmar_.Layout().IccProfile, fake);
  velmar_.CloseInFile();

  // An empty profile block is no profile (read into no memory at all: the sanitizers watch that).
  parts.Resources = PsdResource(1039, {});
  ProbeAndOpen(WritePsd(parts));
  EXPECT_TRUE(velmar_.Layout().IccProfile.empty());
}

// These files are probed but not opened: a refusal has to come from the probe, with one message
// that gives the reason.
TEST_F(PsdReaderTest, FilesItCannotReadAreRefusedWithTheReason) {
  const auto base = [] {
    PsdParts parts;
    parts.ImageData = RawPlanes(parts);
    return parts;
  };
  // The change is made after base() has filled the planes, so a new width, depth or mode leaves
  // ImageData at its old size. A case that wants other image data must set it itself.
  const auto with = [&](auto change) {
    PsdParts parts = base();
    change(parts);
    return PsdBytes(parts);
  };
  const auto sound = PsdBytes(base());
  auto wrongSignature = sound;
  // Changes the last of the signature's four characters, so a comparison of fewer than four would
  // let the file through.
  wrongSignature[3] = 'T';
  auto noImageData = with([](PsdParts&) {});
  // Drops the planes and the 2-byte compression field before them, so the file ends where the
  // layer section does.
  noImageData.resize(noImageData.size() - RawPlanes(base()).size() - 2);
  auto hugeResources = with([](PsdParts& p) { p.Resources = PsdResource(1000, {1, 2}); });
  // Offset 33 is the low byte of the big-endian length: 26 bytes of header, 4 for the empty colour
  // mode section, then the three higher bytes. The length becomes 127.
  hugeResources[26 + 4 + 3] = 0x7F;  // the resource section's length, beyond the file
  // A 4-byte number 1 and then a flag byte of 0, by which resource 1057 says that the merged image
  // is not a real one.
  const std::vector<uint8_t> notMerged = {0, 0, 0, 1, 0};
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  } cases[] = {
      {"25 bytes", std::vector<uint8_t>(sound.begin(), sound.begin() + 25), kNotPhotoshop},
      {"signature", wrongSignature, kNotPhotoshop},
      {"version 3", with([](PsdParts& p) { p.Version = 3; }), kNotPhotoshop},
      {"width 0", with([](PsdParts& p) { p.Width = 0; }), kZeroSize},
      {"wider than a PSD may be", with([](PsdParts& p) { p.Width = 30001; }),
       "The Photoshop file is damaged: its size is beyond what the format allows"},
      {"higher than a PSB may be", with([](PsdParts& p) { p.Version = 2, p.Height = 300001; }),
       "The Photoshop file is damaged: its size is beyond what the format allows"},
      {"32 bits", with([](PsdParts& p) { p.Depth = 32; }), kBitsError},
      {"1 bit", with([](PsdParts& p) { p.Depth = 1; }), kBitsError},
      {"Lab", with([](PsdParts& p) { p.Mode = 9; }),
       "Photoshop images in this colour mode are not supported (only RGB, greyscale and CMYK): Lab"},
      {"indexed", with([](PsdParts& p) { p.Mode = 2; }),
       "Photoshop images in this colour mode are not supported (only RGB, greyscale and CMYK): indexed colour"},
      {"two channels of RGB", with([](PsdParts& p) { p.Channels = 2; }),
       "The Photoshop file is damaged: it has fewer channels than its colour mode"},
      {"resources past the end", hugeResources, kCutShort},
      {"merged image a stand-in", with([&](PsdParts& p) { p.Resources = PsdResource(1057, notMerged); }),
       "The Photoshop file holds no merged image (it was saved with \"Maximize compatibility\" off): save it "
       "again with that option on"},
      {"nothing after the layers", noImageData,
       "The Photoshop file holds no merged image (it was saved with \"Maximize compatibility\" off): save it "
       "again with that option on"},
      {"ZIP", with([](PsdParts& p) { p.Compression = 2; }),
       "The merged image of this Photoshop file is ZIP-compressed, which is not supported"},
      {"compression 7", with([](PsdParts& p) { p.Compression = 7; }),
       "The Photoshop file is damaged: its merged image has an unknown compression"},
      {"raw planes one byte short", with([](PsdParts& p) { p.ImageData.pop_back(); }), kCutShort},
      {"RLE counts past the end", with([](PsdParts& p) {
         // Two rows of three channels need six 2-byte counts. They add up to 200 + 200 + 4 * 5 =
         // 420 bytes, but 2 bytes follow them.
         p.Compression = 1;
         p.ImageData = {0, 200, 0, 200, 0, 5, 0, 5, 0, 5, 0, 5, 0x00, 0x11};
       }),
       kBrokenCounts},
      {"RLE count beyond any packed row", with([](PsdParts& p) {
         p.Compression = 1;
         // 12 bytes of counts and 200 of data: the file has more than the 25 bytes asked for, so
         // its length cannot be the reason for the refusal.
         p.ImageData = std::vector<uint8_t>(12 + 200, 0);
         // Index 1 is the low byte of the first count; 25 is one more than the limit of 24.
         p.ImageData[1] = 25;  // 2 * 4 + 16 is the most a row of 4 bytes may take
       }),
       kBrokenCounts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ / "bad.psd";
    WriteBytes(path, c.bytes);
    // Comparing the whole list also catches a second message after the right one.
    EXPECT_EQ(Probe(path), std::vector<std::string>{c.message});
    EXPECT_FALSE(velmar_.Info.Valid);
    // The kind is kept on refusal, even where the signature was wrong.
    EXPECT_EQ(velmar_.Info.Kind, skPsd);
  }
}

// Two files with unusable resources are probed in child processes under a memory cap, and a third
// with a foreign block signature is read normally.
TEST_F(PsdReaderTest, ImageResourcesAreCheckedBeforeTheyAreRead) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "The sanitizers reserve more address space than the cap allows";
#endif
  PsdParts zeros{.Width = 2, .Height = 1};
  zeros.Resources.assign(4096, 0);
  zeros.ImageData = RawPlanes(zeros);
  const std::string zeroed = WritePsd(zeros, "zeros.psd");

  // A profile resource of 3 GB in a sparse file: the header, the block's head, a hole, then the rest.
  constexpr uint64_t kProfileSize = uint64_t{3} << 30;
  PsdParts bomb{.Width = 2, .Height = 1};
  // A resource without data ends with its 4-byte data length, which is why the loop below finds
  // that field at sectionEnd - 4.
  bomb.Resources = PsdResource(1039, {});
  bomb.ImageData = RawPlanes(bomb);
  std::vector<uint8_t> bytes = PsdBytes(bomb);
  const std::size_t sectionEnd = 26 + 4 + 4 + bomb.Resources.size();
  // Writes both lengths big-endian, high byte first, with shifts of 24, 16, 8 and 0. The profile's
  // 3 << 30 becomes C0 00 00 00; the section's length is that plus the block's own head, and still
  // fits in 32 bits.
  for (int i = 0; i < 4; ++i) {
    bytes[26 + 4 + i] = static_cast<uint8_t>((bomb.Resources.size() + kProfileSize) >> (24 - 8 * i));
    bytes[sectionEnd - 4 + i] = static_cast<uint8_t>(kProfileSize >> (24 - 8 * i));
  }
  const std::string sparse = folder_ / "profile.psd";
  {
    std::ofstream file(sparse, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(sectionEnd));
    // Seeking beyond the end leaves a hole that reads as zeros, so the file has its full length
    // without 3 GB being written. What followed the resources goes behind the hole, where the
    // section's length says it is.
    file.seekp(static_cast<std::streamoff>(sectionEnd + kProfileSize));
    file.write(reinterpret_cast<const char*>(bytes.data() + sectionEnd),
               static_cast<std::streamsize>(bytes.size() - sectionEnd));
  }

  // In this style the child starts the binary anew and runs the test up to the EXPECT_EXIT, so it
  // makes these files for itself.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 3 << 30 bytes are 3072 MB; the message puts a point between the thousands.
  for (const auto& [path, message] :
       {std::pair{zeroed, " is damaged: its image resources cannot be read"},
        std::pair{sparse, " is damaged: its colour profile would take 3.072 MB, far more than any colour profile"}}) {
    SCOPED_TRACE(path);
    // The cap is set in the child and ends with it, so the rest of the test runs without one.
    EXPECT_EXIT(ProbeUnderMemoryCap(path, "The Photoshop file " + path + message), ::testing::ExitedWithCode(0), "");
  }

  // Blocks of ImageReady's signature are stepped over like Photoshop's own.
  PsdParts other{.Width = 2, .Height = 1};
  other.Resources = PsdResource(7000, {1, 2, 3});
  // Replaces the four signature bytes at the start of the block and leaves its lengths alone.
  std::copy_n("MeSa", 4, other.Resources.begin());
  const auto icc = PsdResource(1039, {'p', 'r', 'o', 'f'});
  other.Resources.insert(other.Resources.end(), icc.begin(), icc.end());
  other.ImageData = RawPlanes(other);
  ProbeAndOpen(WritePsd(other));
  EXPECT_EQ(velmar_.Layout().IccProfile, (std::vector<uint8_t>{'p', 'r', 'o', 'f'}));
}

TEST_F(PsdReaderTest, BrokenRowsEndTheStreamWhereTheyAre) {
  // Rows of 4 bytes in two rows of three channels, each packed as one literal of 4 bytes (5 bytes).
  const std::vector<uint8_t> literal = {3, 10, 20, 30, 40};
  // brokenCount is an index into the six counts, -1 for none, and cut is the number of bytes taken
  // off the end. The counts run channel by channel, so index 5 is the second row of the third
  // channel.
  const auto rle = [&](int brokenCount, const std::vector<uint8_t>& rowData, std::size_t cut) {
    PsdParts parts{.Compression = 1};
    // A count is two bytes, high byte first. The broken one claims 30 bytes where the packed row
    // has 5.
    for (int i = 0; i < 6; ++i) parts.ImageData.insert(parts.ImageData.end(), {0, uint8_t(i == brokenCount ? 30 : 5)});
    for (int i = 0; i < 6; ++i) parts.ImageData.insert(parts.ImageData.end(), rowData.begin(), rowData.end());
    parts.ImageData.resize(parts.ImageData.size() - cut);
    return parts;
  };
  // A row is whole when all three of its channels decode. Damage to the very last packed row
  // therefore leaves row 0 whole, while bad data in all six leaves none.
  const struct {
    const char* name;
    PsdParts parts;
    uint32_t wholeRows;
  } cases[] = {
      {"sound", rle(-1, literal, 0), 2},
      {"last channel's second count too large", rle(5, literal, 0), 1},
      {"a run past the row's end", rle(-1, {0xFC, 7, 0, 0, 0}, 0), 0},  // 5 copies into a row of 4
      {"a literal cut short by the next row", rle(-1, {4, 1, 2, 3, 4}, 0), 0},
      {"the last row cut short", rle(-1, literal, 2), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeAndOpen(WritePsd(c.parts));
    EXPECT_EQ(WholeRows(), c.wholeRows);
    velmar_.CloseInFile();
  }
}

// Header bytes up to 127 announce that many literals plus one, and those from 129 on announce 257
// minus the byte copies: 0xFE gives 3, 0x81 gives 128 and 0xFD gives 4, one too many for a row of
// 3. 0x80 stands for nothing and is skipped.
TEST(UnpackBitsTest, FillsTheRowExactlyOrFails) {
  using Bytes = std::vector<uint8_t>;
  const struct {
    const char* name;
    Bytes packed;
    std::size_t rowSize;
    bool decodes;
    Bytes row;
  } cases[] = {
      {"literal", {2, 'a', 'b', 'c'}, 3, true, {'a', 'b', 'c'}},
      {"run", {0xFE, 'x'}, 3, true, {'x', 'x', 'x'}},
      {"longest run", {0x81, 'y'}, 128, true, Bytes(128, 'y')},
      {"no-op between", {0x80, 0, 'a', 0x80, 0xFF, 'b'}, 3, true, {'a', 'b', 'b'}},
      {"bytes after the row ignored", {0, 'a', 0x80, 5}, 1, true, {'a'}},
      {"run past the end", {0xFD, 'x'}, 3, false, {}},
      {"literal past the end", {3, 'a', 'b', 'c', 'd'}, 3, false, {}},
      {"literal cut short", {2, 'a'}, 3, false, {}},
      {"run without its byte", {0xFE}, 3, false, {}},
      {"too little data", {0, 'a'}, 2, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The decoder learns the row's length from this size, so it must be set before the call.
    Bytes row(c.rowSize);
    EXPECT_EQ(UnpackBits(c.packed, row), c.decodes);
    // After a failure the row's contents are left open: part of it may have been filled.
    if (c.decodes) EXPECT_EQ(row, c.row);
  }
}

}  // namespace
}  // namespace pyratile
