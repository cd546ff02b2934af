// The source changes after the probe accepted it: before the run opens it, or while rows are read.

#include "tests/faults/FaultRun.h"

namespace pyratile::faults {
namespace {

// UseTiff goes through the probe and WriteTiff does not, so a test can put another file at the
// probed path while source.Info still describes the first one.
class SourceChangeTest : public FaultRun {
 protected:
  void UseTiff(uint32_t width, uint32_t height) {
    UseSource("pano.tif");
    WriteTiff(settings.SourcePath, width, height);
    source.ProbeTiff(host);
    ASSERT_TRUE(source.Info.Valid);
  }
  void WriteTiff(const std::string& path, uint32_t width, uint32_t height) const {
    testing::TiffOptions options;
    options.Width = width;
    options.Height = height;
    options.RowsPerStrip = 16;
    ASSERT_TRUE(testing::WriteTiff(path, options, Gradient(90)));
  }
};

TEST_F(SourceChangeTest, ATiffThatNoLongerOpensAsProbedIsRefusedBeforeAnythingIsWritten) {
  struct Change {
    const char* Name;
    std::function<void()> Apply;
  };
  // Each Apply runs after UseTiff has written and probed a fresh 600 x 400 TIFF, so the cases
  // don't build on each other's damage.
  const Change changes[] = {
      {"cut short", [this] { fs::resize_file(settings.SourcePath, 100); }},
      {"emptied", [this] { fs::resize_file(settings.SourcePath, 0); }},
      {"replaced by a narrower image", [this] { WriteTiff(settings.SourcePath, 500, 400); }},
      {"replaced by a KRO", [this] { testing::WriteKro(settings.SourcePath, 600, 400, 8, Gradient(1)); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.Name);
    // The check below compares the whole message list, so a message kept from the previous change
    // would fail this one.
    host = RecordingHost{};
    UseTiff(600, 400);
    change.Apply();

    const RunResult result = Run(Viewer::PanoJS);

    EXPECT_EQ(result.Outcome, RunOutcome::OpenFailed);
    EXPECT_EQ(host.Messages, std::vector<std::string>{"Velmar.OpenInFile : The TIFF file cannot be read"});
    ExpectEndedUnfinished();
    EXPECT_TRUE(fs::is_empty(out));
  }
}

TEST_F(SourceChangeTest, ATiffCutShortWhileItsRowsAreReadEndsTheExportWithAReadError) {
  UseTiff(600, 400);
  bool cut = false;
  host.OnTurn = [&](RecordingHost& h) {
    // OnTurn runs again on later turns; the flag keeps the cut to the first turn of the second
    // band.
    if (cut || !StartsWith(h.LastStatus(), "Exporting row 2/")) return;
    cut = true;
    fs::resize_file(settings.SourcePath, 4096);
  };

  const RunResult result = Run(Viewer::None);

  // Without this check, a changed status text would leave the file whole and the failures below
  // would point at the wrong cause.
  ASSERT_TRUE(cut);
  EXPECT_EQ(host.Messages, std::vector<std::string>{"Read file error"});
  // Rows count from 0, so the first row of the second band has the number TileHeight.
  EXPECT_TRUE(result.ReadFailed);
  // Cut at the turn before band 2's first row: that row is the first the file no longer holds.
  EXPECT_EQ(result.FailedRow, result.TileHeight);
}

}  // namespace
}  // namespace pyratile::faults
