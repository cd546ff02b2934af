/*
 * Feeds malformed and damaged TIFFs through TVelmar and checks where libtiff's diagnostics end up:
 * in the messages object and the hooks, not on stderr. Each file is written to a scratch folder,
 * probed, and, if the probe calls it valid, opened and read by rows. The hooks are globals shared
 * by the tests, so a test installs the one it needs and TearDown removes it. The last test also
 * counts the whole rows decoded, tying a warning about the data to a row that fails.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <functional>

#include "source/VelmarManager.h"
#include "tests/source/RecordingMessages.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

using namespace pyratile::testing;

std::vector<std::string> hooked;

void RecordHook(const std::string& module, const std::string& message) { hooked.push_back(module + ": " + message); }

class TiffDiagnosticsTest : public SourceTest {
 protected:
  void TearDown() override {
    // The hooks outlive the fixture, and the stderr test counts on starting with none installed.
    TiffWarningHook = nullptr;
    TiffErrorHook = nullptr;
    hooked.clear();
  }

  // Probes and streams a set of malformed TIFFs.
  void ProbeMalformedFiles() {
    const std::string path = folder_ / "bad.tif";
    // All makers write to the same path, so each file has to be probed before the next maker runs.
    const std::function<void()> makers[] = {
        [&] {
          // Little-endian header whose first directory offset is 0x7FFFFFFF, far past the end of
          // this eight-byte file.
          WriteBytes(path, {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F});
        },
        [&] {
          // Big-endian header that stops before its directory offset.
          WriteBytes(path, {'M', 'M', 0, 42});
        },
        [&] {
          WriteTiff(path, {.Width = 6, .Height = 4}, TestPattern);
          RemoveTiffTag(path, TIFFTAG_IMAGEWIDTH);
        },
        [&] {
          WriteTiff(path, {.Width = 6, .Height = 4}, TestPattern);
          RemoveTiffTag(path, TIFFTAG_STRIPOFFSETS);
        },
        [&] {
          WriteTiff(path, {.Width = 16, .Height = 16, .Compression = COMPRESSION_LZW, .Tiled = true}, TestPattern);
          auto bytes = ReadBytes(path);
          // Bytes 0 to 7, the place of a classic TIFF header, stay intact; the next 32 become
          // 0xFF.
          std::fill(bytes.begin() + 8, bytes.begin() + 40, 0xFF);
          WriteBytes(path, bytes);
        },
    };
    for (const auto& make : makers) {
      make();
      velmar_.Info.FileName = path;
      velmar_.ProbeTiff(messages_);
      if (velmar_.Info.Valid && velmar_.OpenInFile(path, messages_)) {
        // One row is enough to start decoding; its result is ignored because the tests judge the
        // diagnostics alone.
        velmar_.ReadNextRow(0);
        velmar_.CloseInFile();
      }
    }
  }

  ScratchFolder folder_;
  TVelmar velmar_;
  RecordingMessages messages_;
};

TEST_F(TiffDiagnosticsTest, LibtiffStaysSilentOnTheTerminal) {
  ::testing::internal::CaptureStderr();
  ProbeMalformedFiles();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Shows that the silence above did not come from having nothing to report.
  EXPECT_FALSE(messages_.Texts.empty());
}

TEST_F(TiffDiagnosticsTest, HooksReceiveTheFormattedDiagnostics) {
  TiffErrorHook = RecordHook;
  ProbeMalformedFiles();
  ASSERT_FALSE(hooked.empty());
  // A formatted message names its module and has no conversion left in it.
  for (const auto& text : hooked) {
    // RecordHook puts ": " after the module, so finding it at position 0 would mean an empty
    // module name.
    EXPECT_NE(text.find(": "), 0u) << text;
    EXPECT_EQ(text.find("%s"), std::string::npos) << text;
    EXPECT_EQ(text.find("%u"), std::string::npos) << text;
  }
}

// An 8 x 4 RGB TIFF of one PackBits strip holding exactly the bytes given.
void WritePackBitsTiff(const std::string& path, std::vector<uint8_t> strip) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 4);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
  // The raw write bypasses the PackBits encoder, so faulty runs reach the file unchanged. EXPECT
  // rather than ASSERT lets a failure still reach TIFFClose.
  EXPECT_EQ(TIFFWriteRawStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size())),
            static_cast<tmsize_t>(strip.size()));
  TIFFClose(tiff);
}

// A 64 x 64 JPEG-compressed TIFF of one strip, with the end marker written over its data at three
// quarters of the strip when broken: libjpeg decodes on with a warning, and grey below.
void WriteJpegTiff(const std::string& path, bool broken) {
  const auto smooth = [](uint32_t x, uint32_t y) { return Rgba8{uint8_t(x * 4), uint8_t(y * 4), 100}; };
  ASSERT_TRUE(WriteTiff(path,
                        {.Width = 64,
                         .Height = 64,
                         .Photometric = PHOTOMETRIC_YCBCR,
                         .Compression = COMPRESSION_JPEG,
                         .RowsPerStrip = 64},
                        smooth));
  if (!broken) return;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  // With an offset of 8 and 1000 bytes of data, this gives 8 + 750 = 758.
  const uint64_t at = TIFFGetStrileOffset(tiff, 0) + TIFFGetStrileByteCount(tiff, 0) * 3 / 4;
  TIFFClose(tiff);
  auto bytes = ReadBytes(path);
  bytes.at(at) = 0xFF;
  bytes.at(at + 1) = 0xD9;
  WriteBytes(path, bytes);
}

TEST_F(TiffDiagnosticsTest, WarningsAboutTheDataFailTheRowAndReachTheErrorHook) {
  TiffErrorHook = RecordHook;
  const std::string path = folder_ / "warned.tif";
  const struct {
    const char* name;
    std::function<void()> make;
    bool sound;
    std::string warning;
  } cases[] = {
      {"PackBits, each row one run",
       [&] {
         // 0xE9 is -23 as a signed byte, which repeats the next byte 24 times: one row of 8 pixels
         // by 3 samples.
         WritePackBitsTiff(path, {0xE9, 1, 0xE9, 2, 0xE9, 3, 0xE9, 4});
       },
       true, ""},
      // 128 bytes into a row of 24: libtiff drops the rest with a warning and decodes on.
      {"PackBits, a run longer than its row",
       [&] {
         // 0x81 is -127, so 128 copies; 128 - 24 leaves the 104 bytes named in the expected
         // warning.
         WritePackBitsTiff(path, {0x81, 1, 0xE9, 2, 0xE9, 3, 0xE9, 4});
       },
       false, "Discarding 104 bytes"},
      {"JPEG", [&] { WriteJpegTiff(path, false); }, true, ""},
      {"JPEG, an end marker amid the data", [&] { WriteJpegTiff(path, true); }, false, "Corrupt JPEG data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    // Cleared after the file is made, so that only diagnostics from reading this case count.
    hooked.clear();
    velmar_.Info.FileName = path;
    velmar_.ProbeTiff(messages_);
    ASSERT_TRUE(velmar_.Info.Valid);
    ASSERT_TRUE(velmar_.OpenInFile(path, messages_));
    uint32_t whole = 0;
    // Stops at the first row that does not return RowSize, so whole is the number of good rows
    // before it.
    while (whole < velmar_.Info.Height && velmar_.ReadNextRow(static_cast<int32_t>(whole)) == velmar_.Info.RowSize)
      ++whole;
    velmar_.CloseInFile();
    if (c.sound) {
      EXPECT_EQ(whole, velmar_.Info.Height);
      EXPECT_TRUE(hooked.empty()) << hooked.front();
      continue;
    }
    EXPECT_LT(whole, velmar_.Info.Height);
    ASSERT_FALSE(hooked.empty());
    EXPECT_NE(hooked.back().find(c.warning), std::string::npos) << hooked.back();
  }
}

}  // namespace
}  // namespace pyratile
