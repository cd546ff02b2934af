// Sources decoded on several threads deliver what one thread delivers: the same rows, in order, whether
// taken one by one or in runs, and the same end with the same messages where the file is damaged.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "source/VelmarManager.h"
#include "tests/source/RecordingMessages.h"
#include "tests/support/FormatFixtures.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;
using Bytes = std::vector<uint8_t>;

std::vector<std::string> hooked;

void RecordHook(const std::string& module, const std::string& message) { hooked.push_back(module + ": " + message); }

// What a stream gave before its first short row, and every message about it.
struct Streamed {
  std::vector<Bytes> Rows;
  std::vector<std::string> Messages;
};

class ParallelDecodeTest : public SourceTest {
 protected:
  void SetUp() override {
    SourceTest::SetUp();
    TiffWarningHook = RecordHook;
    TiffErrorHook = RecordHook;
  }
  void TearDown() override {
    TiffWarningHook = nullptr;
    TiffErrorHook = nullptr;
    hooked.clear();
  }

  // Streams path with threads decoding, in runs of run rows (1: row by row).
  static Streamed Stream(const std::string& path, unsigned threads, uint32_t run) {
    hooked.clear();
    TVelmar velmar;
    RecordingMessages messages;
    velmar.Info.FileName = path;
    velmar.ProbeKind(SourceKindOf(path), messages);
    Streamed streamed;
    if (velmar.Info.Valid && velmar.OpenInFile(path, messages, threads)) {
      const auto rowBytes = static_cast<std::size_t>(velmar.Info.RowSize);
      Bytes rows(rowBytes * run);
      for (uint32_t y = 0; y < velmar.Info.Height;) {
        const uint32_t got =
            run == 1 ? (velmar.ReadNextRow(static_cast<int32_t>(y), rows.data()) == velmar.Info.RowSize ? 1 : 0)
                     : velmar.ReadRows(y, std::min(run, velmar.Info.Height - y), rows.data());
        if (got == 0) break;
        for (uint32_t i = 0; i < got; ++i)
          streamed.Rows.emplace_back(rows.begin() + std::ptrdiff_t(i * rowBytes),
                                     rows.begin() + std::ptrdiff_t((i + 1) * rowBytes));
        y += got;
      }
    }
    streamed.Messages = messages.Texts;
    streamed.Messages.insert(streamed.Messages.end(), hooked.begin(), hooked.end());
    return streamed;
  }

  // Streams path with 1 and with several threads, row by row and in runs: all the same.
  static void ExpectSameAsOneThread(const std::string& path, uint32_t wholeRows) {
    const Streamed one = Stream(path, 1, 1);
    EXPECT_EQ(one.Rows.size(), wholeRows);
    for (const unsigned threads : {2u, 5u}) {
      for (const uint32_t run : {1u, 7u, 300u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, runs of " + std::to_string(run));
        const Streamed many = Stream(path, threads, run);
        EXPECT_EQ(many.Rows.size(), one.Rows.size());
        EXPECT_TRUE(many.Rows == one.Rows);
        EXPECT_EQ(many.Messages, one.Messages);
      }
    }
  }

  ScratchFolder folder_;
};

const struct {
  const char* Name;
  TiffOptions Options;
} kTiffs[] = {
    {"LZW tiles with partial edges", {.Width = 45, .Height = 300, .Compression = COMPRESSION_LZW, .Tiled = true}},
    {"deflate 16-bit tiles, big-endian",
     {.Width = 45,
      .Height = 200,
      .Bits = 16,
      .Compression = COMPRESSION_ADOBE_DEFLATE,
      .Tiled = true,
      .BigEndian = true}},
    {"PackBits RGBA tiles",
     {.Width = 40, .Height = 100, .Samples = 4, .Compression = COMPRESSION_PACKBITS, .Tiled = true}},
    {"LZW separate planes in tiles",
     {.Width = 45, .Height = 100, .Compression = COMPRESSION_LZW, .Planar = PLANARCONFIG_SEPARATE, .Tiled = true}},
    {"JPEG YCbCr tiles",
     {.Width = 40, .Height = 100, .Photometric = PHOTOMETRIC_YCBCR, .Compression = COMPRESSION_JPEG, .Tiled = true}},
    {"LZW strips of 3 rows", {.Width = 37, .Height = 100, .Compression = COMPRESSION_LZW}},
    {"LZW strips in reverse", {.Width = 37, .Height = 100, .Compression = COMPRESSION_LZW, .StripsInReverse = true}},
    {"deflate grey strips, one row each",
     {.Width = 37,
      .Height = 50,
      .Samples = 1,
      .Photometric = PHOTOMETRIC_MINISBLACK,
      .Compression = COMPRESSION_ADOBE_DEFLATE,
      .RowsPerStrip = 1}},
    {"JPEG YCbCr strips",
     {.Width = 40,
      .Height = 64,
      .Photometric = PHOTOMETRIC_YCBCR,
      .Compression = COMPRESSION_JPEG,
      .RowsPerStrip = 16}},
    // More bands of strips than are decoded ahead, so that every band's buffer is used again.
    {"LZW strips, many bands", {.Width = 3000, .Height = 4000, .Compression = COMPRESSION_LZW, .RowsPerStrip = 100}},
    {"uncompressed strips", {.Width = 3000, .Height = 1000, .RowsPerStrip = 100}},
};

TEST_F(ParallelDecodeTest, EveryLayoutGivesTheRowsOfOneThread) {
  for (const auto& c : kTiffs) {
    SCOPED_TRACE(c.Name);
    const std::string path = folder_ / "source.tif";
    ASSERT_TRUE(WriteTiff(path, c.Options, TestPattern));
    ExpectSameAsOneThread(path, c.Options.Height);
    const auto messages = Stream(path, 1, 1).Messages;
    EXPECT_TRUE(messages.empty()) << messages.front();
  }
}

// Cut short or overwritten in the middle: the stream ends at the same row, with the same messages.
TEST_F(ParallelDecodeTest, DamagedFilesEndWhereOneThreadEnds) {
  for (const auto& c : kTiffs) {
    SCOPED_TRACE(c.Name);
    const std::string path = folder_ / "damaged.tif";
    ASSERT_TRUE(WriteTiff(path, c.Options, TestPattern));
    const Bytes sound = ReadBytes(path);
    Bytes cut(sound.begin(), sound.begin() + std::ptrdiff_t(sound.size() / 2));
    Bytes overwritten = sound;
    std::fill_n(overwritten.begin() + std::ptrdiff_t(sound.size() / 2), 64, 0xFF);
    for (const Bytes* damaged : {&cut, &overwritten}) {
      // Overwritten samples that need no decoding are no damage a reader can see.
      if (damaged == &overwritten && c.Options.Compression == COMPRESSION_NONE) continue;
      SCOPED_TRACE(damaged == &cut ? "cut in half" : "overwritten");
      WriteBytes(path, *damaged);
      const Streamed one = Stream(path, 1, 1);
      if (one.Rows.empty() && one.Messages.empty()) continue;  // the directory went with the cut: not opened
      EXPECT_LT(one.Rows.size(), c.Options.Height);
      if (c.Options.Compression != COMPRESSION_NONE) EXPECT_FALSE(one.Messages.empty());
      ExpectSameAsOneThread(path, static_cast<uint32_t>(one.Rows.size()));
    }
  }
}

// A file cut inside its pixels after it was opened: with threads to decode or not, a run of rows stops
// at the last whole row before the cut.
TEST_F(ParallelDecodeTest, UncompressedRowsCutAfterOpeningEndAtTheCut) {
  const std::string path = folder_ / "cut.tif";
  constexpr uint32_t kCutRow = 550;
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ASSERT_TRUE(WriteTiff(path, {.Width = 3000, .Height = 1000, .RowsPerStrip = 1000}, TestPattern));
    uint64_t start = 0;
    {
      const std::unique_ptr<TIFF, decltype(&TIFFClose)> written(TIFFOpen(path.c_str(), "rm"), TIFFClose);
      ASSERT_NE(written, nullptr);
      start = TIFFGetStrileOffset(written.get(), 0);
    }
    TVelmar velmar;
    RecordingMessages messages;
    velmar.Info.FileName = path;
    velmar.ProbeKind(SourceKindOf(path), messages);
    ASSERT_TRUE(velmar.Info.Valid && velmar.OpenInFile(path, messages, threads));
    const auto rowBytes = static_cast<std::size_t>(velmar.Info.RowSize);
    std::filesystem::resize_file(path, start + kCutRow * rowBytes + 100);
    Bytes rows(1000 * rowBytes);
    EXPECT_EQ(velmar.ReadRows(0, 1000, rows.data()), kCutRow);
    EXPECT_EQ(velmar.ReadRows(kCutRow, 1000 - kCutRow, rows.data()), 0u);
  }
}

// Photoshop files as ImageMagick writes them, two bands or more each.
const struct {
  const char* Name;
  const char* Output;  // ImageMagick's format prefix and the file's extension
  const char* Compression;
  int Bits;
  const char* Input;
  uint32_t Width;
  uint32_t Height;
} kPhotoshop[] = {
    {"PSD RLE", "PSD:made.psd", "RLE", 8, "rgb", 1501, 1000},
    {"PSB RLE 16-bit", "PSB:made.psb", "RLE", 16, "rgb", 700, 1100},
    {"PSD RLE with alpha", "PSD:made.psd", "RLE", 8, "rgba", 1200, 900},
    {"PSB raw", "PSB:made.psb", "None", 8, "cmyk", 1100, 1000},
};

std::string PhotoshopPath(const ScratchFolder& folder, const char* output) {
  return folder / (std::string(output).substr(4));
}

TEST_F(ParallelDecodeTest, PhotoshopFilesGiveTheRowsOfOneThread) {
  for (const auto& c : kPhotoshop) {
    SCOPED_TRACE(c.Name);
    const std::string path = PhotoshopPath(folder_, c.Output);
    ConvertSamples(folder_.Path(), c.Width, c.Height, c.Bits, c.Input, TestPattern,
                   std::string("-compress ") + c.Compression, std::string(c.Output, 4) + path);
    ExpectSameAsOneThread(path, c.Height);
    const Bytes sound = ReadBytes(path);
    if (c.Compression != std::string("RLE")) continue;
    // Cut inside the last channel's rows, and with a run header overwritten in the middle of them.
    Bytes cut(sound.begin(), sound.end() - std::ptrdiff_t(sound.size() / 8));
    Bytes overwritten = sound;
    std::fill_n(overwritten.end() - std::ptrdiff_t(sound.size() / 3), 600, 0x81);
    for (const Bytes* damaged : {&cut, &overwritten}) {
      SCOPED_TRACE(damaged == &cut ? "cut short" : "overwritten");
      WriteBytes(path, *damaged);
      const Streamed one = Stream(path, 1, 1);
      if (one.Rows.empty()) continue;  // refused by the probe
      EXPECT_LT(one.Rows.size(), c.Height);
      ExpectSameAsOneThread(path, static_cast<uint32_t>(one.Rows.size()));
    }
  }
}

}  // namespace
}  // namespace pyratile
