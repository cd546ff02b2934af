#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>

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
    TiffWarningHook = nullptr;
    TiffErrorHook = nullptr;
    hooked.clear();
  }

  // Probes and streams a set of malformed TIFFs.
  void ProbeMalformedFiles() {
    const std::string path = folder_ / "bad.tif";
    const std::function<void()> makers[] = {
        [&] { WriteBytes(path, {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F}); },
        [&] { WriteBytes(path, {'M', 'M', 0, 42}); },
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
          std::fill(bytes.begin() + 8, bytes.begin() + 40, 0xFF);
          WriteBytes(path, bytes);
        },
    };
    for (const auto& make : makers) {
      make();
      velmar_.Info.FileName = path;
      velmar_.ProbeTiff(messages_);
      if (velmar_.Info.Valid && velmar_.OpenInFile(path, messages_)) {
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
  EXPECT_FALSE(messages_.Texts.empty());
}

TEST_F(TiffDiagnosticsTest, HooksReceiveTheFormattedDiagnostics) {
  TiffErrorHook = RecordHook;
  ProbeMalformedFiles();
  ASSERT_FALSE(hooked.empty());
  // A formatted message names its module and has no conversion left in it.
  for (const auto& text : hooked) {
    EXPECT_NE(text.find(": "), 0u) << text;
    EXPECT_EQ(text.find("%s"), std::string::npos) << text;
    EXPECT_EQ(text.find("%u"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace pyratile
