// Runs into one archive under faults: stopped at any turn, or on a device that fills up, a run leaves no
// archive and no part of one beside the archive of an earlier run, which stays byte for byte.

#include <cerrno>
#include <cstring>

#include "tests/faults/FaultRun.h"
#include "tests/support/ChildProcess.h"
#include "tiling/StripExport.h"

namespace pyratile::faults {
namespace {

template <class Base>
class ArchiveRun : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    this->settings.Output = OutputKind::Zip;
  }

  std::string Archive() const { return this->out + "pano.zip"; }

  // The archive passes unzip's test, and unzipped it is the whole pyramid of the source of that blue.
  void ExpectCompleteArchive(Viewer viewer, uint8_t blue) {
    const std::string archive = Archive();
    const auto [tested, report] = testing::Shell("unzip -tq '" + archive + "'");
    ASSERT_TRUE(tested) << report;
    const std::string keep = this->out;
    const std::string unzipped = this->scratch / ("unzipped-" + std::to_string(blue));
    this->UseOutput(unzipped);
    const auto [done, output] = testing::Shell("cd '" + unzipped + "' && unzip -q '" + archive + "'");
    ASSERT_TRUE(done) << output;
    this->ExpectCompletePyramid(viewer, 600, 400, blue);
    this->UseOutput(keep);
  }
};

class ArchiveFaultsTest : public ArchiveRun<FaultRun> {};
class ArchiveOnAFullDiskTest : public ArchiveRun<SmallDiskRun> {};

TEST_F(ArchiveFaultsTest, StoppedAtAnyTurnARunLeavesTheArchiveBeforeAsItWas) {
  UseKro(600, 400, 30);
  ASSERT_EQ(Run(Viewer::Zoomify).Outcome, RunOutcome::Completed);
  const int turns = host.Turns;
  const std::vector<uint8_t> before = testing::ReadBytes(Archive());
  for (const int stopAt : {1, turns / 3, 2 * turns / 3, turns - 1}) {
    SCOPED_TRACE("stopped at turn " + std::to_string(stopAt) + " of " + std::to_string(turns));
    UseKro(600, 400, 60);
    host = RecordingHost{};
    host.OnTurn = [stopAt](RecordingHost& h) { h.Stop = h.Stop || h.Turns == stopAt; };
    EXPECT_EQ(Run(Viewer::Zoomify).Outcome, RunOutcome::Aborted);
    EXPECT_EQ(host.LastStatus(), "Tiling aborted");
    ExpectEndedUnfinished();
    EXPECT_EQ(testing::NamesIn(out), std::vector<std::string>{"pano.zip"});
    EXPECT_TRUE(testing::ReadBytes(Archive()) == before);
  }
  UseKro(600, 400, 90);
  host = RecordingHost{};
  ASSERT_EQ(Run(Viewer::Zoomify).Outcome, RunOutcome::Completed);
  ExpectCompleteArchive(Viewer::Zoomify, 90);
}

// A band too wide for its buffer waits in an unnamed file, which lies in the output folder: an archive's
// run has no tile folder on the disk to put it in.
TEST_F(ArchiveFaultsTest, ABandTooWideForItsBufferWaitsInAFileBesideTheArchive) {
  settings.TileSize = 1024;
  ASSERT_LT(kStripBufferBudget / (11 * 1024 * 3), 1024u);  // the band goes through its file
  UseKro(11 * 1024 - 24, 1030);
  const RunResult result = Run(Viewer::None);
  ASSERT_EQ(result.Outcome, RunOutcome::Completed) << (host.Messages.empty() ? "" : host.Messages[0]);
  EXPECT_EQ(testing::NamesIn(out), std::vector<std::string>{"pano.zip"});
  const auto [listed, names] = testing::Shell("unzip -Z1 '" + Archive() + "' | grep -c '\\.jpg$'");
  EXPECT_TRUE(listed);
  EXPECT_EQ(names, "22\n");  // 11 x 2 tiles
  const auto [tested, report] = testing::Shell("unzip -tq '" + Archive() + "'");
  EXPECT_TRUE(tested) << report;
}

// The archive grows on the output folder's device as the tiles are made.
TEST_F(ArchiveOnAFullDiskTest, FailsSayingTheDeviceIsFullLeavesNothingAndRunsAgainOnceThereIsRoom) {
  UseKro(600, 400);
  const std::string filler = disk + kPathSeparator + "filler";
  bool filled = false;
  host.OnTurn = [&](RecordingHost& h) {
    if (!filled && StartsWith(h.LastStatus(), "Exporting row 2/")) {
      filled = true;
      FillDevice(filler);
    }
  };

  const RunResult result = Run(Viewer::PanoJS);

  ASSERT_TRUE(filled);
  ExpectFailedWith(result, std::strerror(ENOSPC));
  EXPECT_EQ(testing::NamesIn(out), std::vector<std::string>{});

  fs::remove(filler);
  host = RecordingHost{};
  ASSERT_EQ(Run(Viewer::PanoJS).Outcome, RunOutcome::Completed);
  EXPECT_TRUE(host.Messages.empty());
  ExpectCompleteArchive(Viewer::PanoJS, 90);
}

}  // namespace
}  // namespace pyratile::faults
