/*
 * Takes TVelmar from probe to close over KRO, raw and TIFF files written on the spot, and compares
 * the delivered bytes with rows computed from the same pixel function. A probe, or DescribeRaw for
 * raw files, fills velmar_.Info; OpenInFile then provides the row buffer, ReadNextRow or ReadRows
 * deliver the rows, and CloseInFile gives the buffer up. Other tests remove, cut or rewrite the
 * file between those steps and expect a short count, a count of 0 or a refusal with a single
 * message.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "imaging/ColourStage.h"
#include "source/VelmarManager.h"
#include "tests/source/FormatReading.h"
#include "tests/source/RecordingMessages.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;
using Bytes = std::vector<uint8_t>;

constexpr const char* kNoMemory = "Velmar.OpenInFile : No enough memory";
constexpr const char* kTiffNotReadable = "Velmar.OpenInFile : The TIFF file cannot be read";
// Passed on as bigEndian16 when expected rows are built, so the 16-bit comparisons hold on
// machines of either byte order.
constexpr bool kNativeBigEndian = std::endian::native == std::endian::big;

// A test has one TVelmar and one list of messages, which keeps growing until it is cleared. A
// check at the end of a test that the list is empty therefore covers all the passes of its loop.
class RowStreamTest : public SourceTest {
 protected:
  // Probes the file already written at path as a KRO or TIFF and opens it for streaming.
  void ProbeAndOpen(const std::string& path) {
    // The probes are given no path and take it from Info, so it must be set first.
    velmar_.Info.FileName = path;
    if (path.ends_with(".kro")) {
      velmar_.ProbeKro(messages_);
    } else {
      velmar_.ProbeTiff(messages_);
    }
    // A failed ASSERT leaves this helper but not the test that called it, which carries on with a
    // stream that is not open. The first message is printed because it usually names the cause.
    ASSERT_TRUE(velmar_.Info.Valid) << (messages_.Texts.empty() ? "" : messages_.Texts[0]);
    ASSERT_TRUE(velmar_.OpenInFile(path, messages_));
  }

  // Does by hand what a probe does for the other formats, as raw files have no header. Three
  // channels are assumed, so a pixel takes 3 bytes at 8 bits and 6 at 16. RowSize is not set here;
  // OpenInFile works it out.
  void DescribeRaw(const std::string& path, uint32_t width, uint32_t height, int bits) {
    velmar_.Info.FileName = path;
    velmar_.Info.Kind = skRaw;
    velmar_.Info.Width = width;
    velmar_.Info.Height = height;
    velmar_.Info.Channels = 3;
    velmar_.Info.BitsPerChannel = static_cast<uint8_t>(bits);
    velmar_.Info.BytesPerPixel = static_cast<uint8_t>(bits == 8 ? 3 : 6);
    velmar_.Info.Valid = true;
  }

  // Returns a copy, so a collected row does not depend on what later reads leave in the buffer.
  // After a close the buffer is null and count must be 0.
  Bytes Row(int32_t count) const { return Bytes(velmar_.RowBuffer(), velmar_.RowBuffer() + count); }

  // Every row the stream delivers, each checked to be whole.
  std::vector<Bytes> AllRows() {
    std::vector<Bytes> rows;
    // Begins at row 0, so the tests call this on a stream they have just opened.
    for (uint32_t y = 0; y < velmar_.Info.Height; ++y) {
      const int32_t count = velmar_.ReadNextRow(static_cast<int32_t>(y));
      // A short row is reported but still collected, at its short length, so the caller's
      // comparison fails as well.
      EXPECT_EQ(count, velmar_.Info.RowSize) << "row " << y;
      rows.push_back(Row(count));
    }
    return rows;
  }

  // Every row again, asked for in runs of up to `run` rows, each run taken as far as the reader gives it.
  std::vector<Bytes> AllRowsInRuns(uint32_t run) {
    // ReadRows may give fewer rows than asked for, so y moves on by what came. With 21 rows, runs
    // of 5 ask for 5, 5, 5, 5 and 1, and a run of 64 asks for 21 at once.
    std::vector<Bytes> rows;
    const std::size_t rowSize = static_cast<std::size_t>(velmar_.Info.RowSize);
    Bytes buffer(rowSize * run);
    for (uint32_t y = 0; y < velmar_.Info.Height;) {
      const uint32_t got = velmar_.ReadRows(y, std::min(run, velmar_.Info.Height - y), buffer.data());
      EXPECT_GT(got, 0u) << "row " << y;
      // Without this a reader that gives nothing would keep the loop going for ever, since y would
      // not move.
      if (got == 0) break;
      for (uint32_t i = 0; i < got; ++i)
        rows.emplace_back(buffer.begin() + i * rowSize, buffer.begin() + (i + 1) * rowSize);
      y += got;
    }
    return rows;
  }

  static std::vector<Bytes> ExpectedRows(const PixelFunction& pixels, uint32_t width, uint32_t height, int channels,
                                         int bits, bool bigEndian16) {
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < height; ++y) rows.push_back(ExpectedRow(pixels, y, width, channels, bits, bigEndian16));
    return rows;
  }

  ScratchFolder folder_;
  TVelmar velmar_;
  RecordingMessages messages_;
};

TEST_F(RowStreamTest, KroRowsStartAfterTheHeader) {
  for (const int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const std::string path = folder_ / "pano.kro";
    WriteKro(path, 5, 4, bits, TestPattern);
    ProbeAndOpen(path);
    EXPECT_EQ(velmar_.Info.RowSize, 5 * 4 * bits / 8);
    const auto file = ReadBytes(path);
    ASSERT_EQ(velmar_.ReadNextRow(0), velmar_.Info.RowSize);
    // Only 8-bit rows can be compared with the file byte for byte; 16-bit samples may have been
    // swapped on the way. The pixels begin at byte 20, behind the header.
    if (bits == 8)
      EXPECT_EQ(Row(velmar_.Info.RowSize), Bytes(file.begin() + 20, file.begin() + 20 + velmar_.Info.RowSize));
    // Row 0 has been consumed, so the stream is closed and opened again for AllRows to start at
    // the top.
    velmar_.CloseInFile();

    // 16-bit samples arrive in the machine's order, whatever the file's.
    ASSERT_TRUE(velmar_.OpenInFile(path, messages_));
    EXPECT_EQ(AllRows(), ExpectedRows(TestPattern, 5, 4, 4, bits, kNativeBigEndian));
    EXPECT_EQ(velmar_.ReadNextRow(4), 0) << "past the last row";
    velmar_.CloseInFile();
  }
}

// A raw row of 3 pixels takes 9 bytes at 8 bits and 18 at 16, with nothing before the first one.
TEST_F(RowStreamTest, RawRowsStartAtTheFirstByteAndEndShort) {
  for (const int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const std::string path = folder_ / "pano.raw";
    WriteRaw(path, 3, 4, bits, TestPattern);
    const auto file = ReadBytes(path);
    DescribeRaw(path, 3, 4, bits);
    ASSERT_TRUE(velmar_.OpenInFile(path, messages_));
    const int32_t rowSize = velmar_.Info.RowSize;
    ASSERT_EQ(rowSize, 3 * 3 * bits / 8);
    EXPECT_EQ(AllRows(), ExpectedRows(TestPattern, 3, 4, 3, bits, kNativeBigEndian));
    velmar_.CloseInFile();

    // One byte short: the last row comes back one byte short, and then nothing.
    WriteBytes(path, Bytes(file.begin(), file.end() - 1));
    ASSERT_TRUE(velmar_.OpenInFile(path, messages_));
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(velmar_.ReadNextRow(y), rowSize);
    EXPECT_EQ(velmar_.ReadNextRow(3), rowSize - 1);
    // file still holds the uncut bytes, so the last row begins rowSize before its end, and its
    // final byte is the one that was cut off.
    EXPECT_EQ(Row(rowSize - 1), Bytes(file.end() - rowSize, file.end() - 1));
    EXPECT_EQ(velmar_.ReadNextRow(4), 0);
    velmar_.CloseInFile();
  }
  // A file that ends early is shown by the short count alone, without a message.
  EXPECT_TRUE(messages_.Texts.empty());
}

// Two of the three rows are read before the close, so a reopened stream that went on from its old
// position would not deliver row 0.
TEST_F(RowStreamTest, CloseReleasesEverythingAndReopenStartsAgain) {
  const std::string path = folder_ / "pano.kro";
  WriteKro(path, 6, 3, 8, TestPattern);
  ProbeAndOpen(path);
  // The byte order given here has no effect on 8-bit samples.
  const Bytes first = ExpectedRow(TestPattern, 0, 6, 4, 8, true);
  ASSERT_EQ(velmar_.ReadNextRow(0), 24);
  ASSERT_EQ(velmar_.ReadNextRow(1), 24);
  velmar_.CloseInFile();
  EXPECT_EQ(velmar_.RowBuffer(), nullptr);
  // Row 2 exists in the file, so the 0 comes from the stream being closed.
  EXPECT_EQ(velmar_.ReadNextRow(2), 0);

  ASSERT_TRUE(velmar_.OpenInFile(path, messages_));
  ASSERT_EQ(velmar_.ReadNextRow(0), 24);
  EXPECT_EQ(Row(24), first);
  velmar_.CloseInFile();
  EXPECT_EQ(velmar_.RowBuffer(), nullptr);
}

// A KRO or raw file that has vanished still opens and gets its buffer; the loss shows at the first
// read, as a count of 0. TIFF differs: there OpenInFile itself refuses.
TEST_F(RowStreamTest, KroOrRawGoneBeforeTheRunDeliversNothing) {
  for (const char* name : {"gone.kro", "gone.raw"}) {
    SCOPED_TRACE(name);
    const std::string path = folder_ / name;
    if (std::string(name).ends_with(".kro")) {
      WriteKro(path, 4, 2, 8, TestPattern);
      velmar_.Info.FileName = path;
      velmar_.ProbeKro(messages_);
    } else {
      WriteRaw(path, 4, 2, 8, TestPattern);
      DescribeRaw(path, 4, 2, 8);
    }
    ASSERT_TRUE(velmar_.Info.Valid);
    std::filesystem::remove(path);
    EXPECT_TRUE(velmar_.OpenInFile(path, messages_));
    EXPECT_NE(velmar_.RowBuffer(), nullptr);
    EXPECT_EQ(velmar_.ReadNextRow(0), 0);
    velmar_.CloseInFile();
  }
  EXPECT_TRUE(messages_.Texts.empty());
}

TEST_F(RowStreamTest, KroTruncatedInsideTheHeaderDeliversNothing) {
  const std::string path = folder_ / "cut.kro";
  WriteKro(path, 4, 2, 8, TestPattern);
  ProbeAndOpen(path);
  velmar_.CloseInFile();
  const Bytes file = ReadBytes(path);
  // The file is probed whole and cut afterwards, so Info is valid while the 20-byte header now
  // stops at byte 12.
  WriteBytes(path, Bytes(file.begin(), file.begin() + 12));
  ASSERT_TRUE(velmar_.OpenInFile(path, messages_));
  EXPECT_EQ(velmar_.ReadNextRow(0), 0);
}

// However the file stores its samples, in strips or tiles, in one plane or several, compressed or
// not, the stream must deliver the same interleaved rows. The width of 37 and the height of 21 are
// no multiples of 16, as tile sides must be, so the tiles at the right and bottom edges are partly
// empty.
TEST_F(RowStreamTest, EveryRgbTiffLayoutStreamsTheSameRows) {
  const struct {
    const char* name;
    TiffOptions options;
  } cases[] = {
      {"strips", {.Width = 37, .Height = 21}},
      {"one strip", {.Width = 37, .Height = 21, .RowsPerStrip = 21}},
      {"tiles with partial edges", {.Width = 37, .Height = 21, .Tiled = true}},
      {"BigTIFF tiles", {.Width = 37, .Height = 21, .Tiled = true, .BigTiff = true}},
      {"big-endian", {.Width = 37, .Height = 21, .BigEndian = true}},
      {"LZW strips", {.Width = 37, .Height = 21, .Compression = COMPRESSION_LZW}},
      {"deflate tiles", {.Width = 37, .Height = 21, .Compression = COMPRESSION_ADOBE_DEFLATE, .Tiled = true}},
      {"PackBits tiles", {.Width = 37, .Height = 21, .Compression = COMPRESSION_PACKBITS, .Tiled = true}},
      {"separate planes in strips", {.Width = 37, .Height = 21, .Planar = PLANARCONFIG_SEPARATE}},
      {"separate planes in tiles",
       {.Width = 37, .Height = 21, .Compression = COMPRESSION_LZW, .Planar = PLANARCONFIG_SEPARATE, .Tiled = true}},
      {"RGBA strips", {.Width = 37, .Height = 21, .Samples = 4}},
      {"RGBA separate tiles",
       {.Width = 37, .Height = 21, .Samples = 4, .Planar = PLANARCONFIG_SEPARATE, .Tiled = true}},
      {"16-bit strips", {.Width = 37, .Height = 21, .Bits = 16}},
      {"16-bit big-endian tiles", {.Width = 37, .Height = 21, .Bits = 16, .Tiled = true, .BigEndian = true}},
      {"16-bit RGBA separate", {.Width = 37, .Height = 21, .Bits = 16, .Samples = 4, .Planar = PLANARCONFIG_SEPARATE}},
      {"16-bit big-endian separate, one strip",
       {.Width = 37, .Height = 21, .Bits = 16, .Planar = PLANARCONFIG_SEPARATE, .RowsPerStrip = 21, .BigEndian = true}},
      {"LZW separate, one strip",
       {.Width = 37,
        .Height = 21,
        .Compression = COMPRESSION_LZW,
        .Planar = PLANARCONFIG_SEPARATE,
        .RowsPerStrip = 21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ / "layout.tif";
    ASSERT_TRUE(WriteTiff(path, c.options, TestPattern));
    ProbeAndOpen(path);
    // Of separate planes, those of the colours and of the alpha are read.
    const int samples = c.options.Samples;
    const std::vector<Bytes> expected = ExpectedRows(TestPattern, 37, 21, samples, c.options.Bits, kNativeBigEndian);
    EXPECT_EQ(AllRows(), expected);
    velmar_.CloseInFile();
    // Runs of rows that start and end inside strips, and runs longer than the image.
    for (const uint32_t run : {5u, 64u}) {
      ProbeAndOpen(path);
      EXPECT_EQ(AllRowsInRuns(run), expected) << "runs of " << run;
      velmar_.CloseInFile();
    }
  }
  EXPECT_TRUE(messages_.Texts.empty());
}

// Strips stored in the file in the reverse of their order, and a file cut inside its strip data: runs of
// rows stop where the strips stop following each other and where the file ends, whole rows only.
TEST_F(RowStreamTest, RunsOfTiffRowsEndAtStripsOutOfOrderAndAtTheFileEnd) {
  const std::string path = folder_ / "reversed.tif";
  ASSERT_TRUE(WriteTiff(path, {.Width = 37, .Height = 21, .StripsInReverse = true}, TestPattern));
  ProbeAndOpen(path);
  // Room for the whole image, 21 rows of 37 * 3 = 111 bytes, as a single call may ask for all of
  // them.
  Bytes buffer(21 * 37 * 3);
  // Rows 1 and 2 are what is left of a strip of three rows. Strip 1 lies before strip 0 in the
  // file, so the run cannot go on into it.
  EXPECT_EQ(velmar_.ReadRows(1, 20, buffer.data()), 2u);  // the rest of strip 0, which lies last
  velmar_.CloseInFile();
  ProbeAndOpen(path);
  // Short runs lose nothing: asking again from where the last one stopped yields the whole image.
  EXPECT_EQ(AllRowsInRuns(21), ExpectedRows(TestPattern, 37, 21, 3, 8, kNativeBigEndian));
  velmar_.CloseInFile();

  // One strip: the file is cut half way through row 10.
  const std::string cut = folder_ / "cut.tif";
  ASSERT_TRUE(WriteTiff(cut, {.Width = 37, .Height = 21, .RowsPerStrip = 21}, TestPattern));
  ProbeAndOpen(cut);
  // A second handle, used to look up where the strip begins. The "m" stops libtiff from mapping
  // the file into memory, as it is about to shrink.
  const std::unique_ptr<TIFF, decltype(&TIFFClose)> written(TIFFOpen(cut.c_str(), "rm"), TIFFClose);
  ASSERT_NE(written, nullptr);
  const uint64_t start = TIFFGetStrileOffset(written.get(), 0);
  // The cut comes after the stream was opened. 10 * 111 + 50 bytes of the strip remain: ten whole
  // rows and 50 bytes of the next, which must not be counted.
  std::filesystem::resize_file(cut, start + 10 * 37 * 3 + 50);
  EXPECT_EQ(velmar_.ReadRows(0, 21, buffer.data()), 10u);
  EXPECT_EQ(velmar_.ReadRows(10, 11, buffer.data()), 0u);
}

// The largest difference between a delivered row and the pixels it should hold, over R, G, B and
// (for 4 channels) an opaque alpha.
int LargestDifference(const Bytes& row, const PixelFunction& pixels, uint32_t y, int channels) {
  // The pixel count follows from the row's length, so channels must match how the row was made,
  // and may be 4 at most. A byte of 10 where 13 is expected counts as 3, the sign being dropped.
  int largest = 0;
  for (uint32_t x = 0; x < row.size() / channels; ++x) {
    const Rgba8 p = pixels(x, y);
    const int expected[4] = {p.R, p.G, p.B, 255};
    for (int s = 0; s < channels; ++s) largest = std::max(largest, std::abs(row[x * channels + s] - expected[s]));
  }
  return largest;
}

// Rows of other colour models come in their own samples; the colour stage makes them RGB.
TEST_F(RowStreamTest, OtherColourModelsBecomeRgb) {
  // Values change by at most 3 from pixel to pixel, so JPEG loses little of them. Nothing wraps
  // within 48 x 48: red reaches 40 + 47 * 3 = 181, green falls to 200 - 141 = 59 and blue ends at
  // 90 + 94 = 184.
  const auto smooth = [](uint32_t x, uint32_t y) {
    return Rgba8{uint8_t(40 + x * 3), uint8_t(200 - y * 3), uint8_t(90 + (x + y))};
  };
  // channels is the number the reader must report, and tolerance the largest error allowed in an
  // RGB byte: none for CMYK, 2 for the rounding of YCbCr and 6 where JPEG adds its own loss.
  const struct {
    const char* name;
    TiffOptions options;
    int channels;
    int tolerance;
  } cases[] = {
      {"CMYK strips", {.Width = 48, .Height = 40, .Samples = 4, .Photometric = PHOTOMETRIC_SEPARATED}, 4, 0},
      {"CMYK separate tiles",
       {.Width = 48,
        .Height = 40,
        .Samples = 4,
        .Photometric = PHOTOMETRIC_SEPARATED,
        .Planar = PLANARCONFIG_SEPARATE,
        .Tiled = true},
       4,
       0},
      {"YCbCr, uncompressed", {.Width = 48, .Height = 40, .Photometric = PHOTOMETRIC_YCBCR}, 3, 2},
      {"YCbCr in JPEG strips",
       {.Width = 48,
        .Height = 40,
        .Photometric = PHOTOMETRIC_YCBCR,
        .Compression = COMPRESSION_JPEG,
        .RowsPerStrip = 16},
       3,
       6},
      {"YCbCr in JPEG tiles",
       {.Width = 48, .Height = 48, .Photometric = PHOTOMETRIC_YCBCR, .Compression = COMPRESSION_JPEG, .Tiled = true},
       3,
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ / "colour.tif";
    ASSERT_TRUE(WriteTiff(path, c.options, smooth));
    ProbeAndOpen(path);
    ASSERT_EQ(velmar_.Info.Channels, c.channels);
    // The samples' own values (CMYK as plain inks): what the readers decode, not what a press makes of it.
    const ColourStage stage(velmar_.Layout(), true);
    int largest = 0;
    // The output has 3 bytes a pixel whatever comes in: a CMYK row of 48 pixels shrinks from 192
    // bytes to 144.
    Bytes rgb(std::size_t{velmar_.Info.Width} * 3);
    const auto rows = AllRows();
    for (uint32_t y = 0; y < rows.size(); ++y) {
      stage.Convert(rows[y].data(), rgb.data(), velmar_.Info.Width);
      largest = std::max(largest, LargestDifference(rgb, smooth, y, 3));
    }
    EXPECT_LE(largest, c.tolerance);
    velmar_.CloseInFile();
  }
}

// The file is probed once, as 8 x 4 pixels of 3 bytes, so rows of 24 bytes. All the changes are
// opened against that same Info.
TEST_F(RowStreamTest, TiffGoneOrChangedBeforeTheRunIsRefused) {
  const std::string path = folder_ / "pano.tif";
  ASSERT_TRUE(WriteTiff(path, {.Width = 8, .Height = 4}, TestPattern));
  velmar_.Info.FileName = path;
  velmar_.ProbeTiff(messages_);
  ASSERT_TRUE(velmar_.Info.Valid);

  // Wider rows than the probe saw must never be read into the smaller buffer.
  const std::function<void()> changes[] = {
      [&] { std::filesystem::remove(path); },
      [&] { WriteTiff(path, {.Width = 64, .Height = 4}, TestPattern); },
      [&] { WriteTiff(path, {.Width = 8, .Height = 4, .Bits = 16}, TestPattern); },
      [&] { WriteTiff(path, {.Width = 8, .Height = 4, .Samples = 4, .Tiled = true}, TestPattern); },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE(i);
    changes[i]();
    // Exactly one message is expected from a pass, so those of the pass before must go.
    messages_.Texts.clear();
    EXPECT_FALSE(velmar_.OpenInFile(path, messages_));
    EXPECT_EQ(messages_.Texts, std::vector<std::string>{kTiffNotReadable});
    // A refused open must not leave a buffer behind.
    EXPECT_EQ(velmar_.RowBuffer(), nullptr);
  }
}

TEST_F(RowStreamTest, DamagedTiffDataGivesNoRows) {
  const std::string path = folder_ / "damaged.tif";
  ASSERT_TRUE(WriteTiff(path, {.Width = 16, .Height = 16, .Compression = COMPRESSION_LZW, .Tiled = true}, TestPattern));
  ProbeAndOpen(path);
  velmar_.CloseInFile();
  // Overwrite the tile data (it follows the 8-byte header) with bytes LZW cannot decode.
  auto bytes = ReadBytes(path);
  // The directory stays intact, so the file still opens and the damage shows on decoding. Nine
  // one-bits make the LZW code 511, which has no table entry at the start of a tile.
  std::fill(bytes.begin() + 8, bytes.begin() + 40, 0xFF);
  WriteBytes(path, bytes);
  ASSERT_TRUE(velmar_.OpenInFile(path, messages_));
  EXPECT_EQ(velmar_.ReadNextRow(0), 0);
}

// 0xFFFFFFFF pixels of 8 bytes make a row of 2^35 - 8 bytes. Cut down to 32 bits that would be
// 0xFFFFFFF8, or -8 as a signed number, so the size must be checked before it is narrowed. The
// probe accepts the file; the refusal belongs to OpenInFile.
TEST_F(RowStreamTest, RowTooLargeForThirtyTwoBitsIsOutOfMemory) {
  const std::string path = folder_ / "wide.kro";
  WriteSparseKro(path, {.Width = 0xFFFFFFFFu, .Height = 1, .Bits = 16});
  velmar_.Info.FileName = path;
  velmar_.ProbeKro(messages_);
  ASSERT_TRUE(velmar_.Info.Valid);
  EXPECT_FALSE(velmar_.OpenInFile(path, messages_));
  EXPECT_EQ(messages_.Texts, std::vector<std::string>{kNoMemory});
  EXPECT_EQ(velmar_.RowBuffer(), nullptr);
}

// Runs in a child whose address space is capped below the row's size, so the allocation really fails.
void OpenUnderAddressSpaceLimit(const std::string& path) {
  // The exit code carries the result to the parent: 0 when the open failed as it should, 1 when it
  // did not, 2 for a failed probe and 3 when the cap could not be set.
  TVelmar velmar;
  RecordingMessages messages;
  velmar.Info.FileName = path;
  velmar.ProbeKro(messages);
  if (!velmar.Info.Valid) std::exit(2);
  // Set after the probe, so that just the opening runs under the 256 MB limit.
  if (!CapAddressSpace(rlim_t{256} << 20)) std::exit(3);
  const bool opened = velmar.OpenInFile(path, messages);
  std::exit(!opened && messages.Texts == std::vector<std::string>{kNoMemory} && velmar.RowBuffer() == nullptr ? 0 : 1);
}

TEST_F(RowStreamTest, RowBufferThatCannotBeAllocated) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "The sanitizers reserve more address space than the cap allows";
#endif
  // 100000000 pixels of 8 bytes: 800 MB, far above the cap.
  const std::string path = folder_ / "huge.kro";
  // 800000000 still fits in a signed 32-bit number, so unlike the test with the widest row this
  // one gets as far as the allocation.
  WriteSparseKro(path, {.Width = 100000000, .Height = 1, .Bits = 16});
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Messages and buffer belong to the child and are checked there; the parent sees the exit code
  // alone.
  EXPECT_EXIT(OpenUnderAddressSpaceLimit(path), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pyratile
