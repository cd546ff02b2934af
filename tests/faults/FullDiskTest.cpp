// The output folder's device fills up while a run writes: a small tmpfs, filled to the last byte at
// the moment the phase under test begins.

#include <cerrno>
#include <cstring>

#include "tests/faults/FaultRun.h"

namespace pyratile::faults {
namespace {

class FullDiskTest : public SmallDiskRun, public ::testing::WithParamInterface<std::pair<Viewer, const char*>> {};

TEST_P(FullDiskTest, FailsSayingTheDeviceIsFullAndRunsAgainOnceThereIsRoom) {
  const auto [viewer, phase] = GetParam();
  UseKro(600, 400);
  const std::string filler = disk + kPathSeparator + "filler";
  bool filled = false;
  host.OnTurn = [&](RecordingHost& h) {
    if (!filled && StartsWith(h.LastStatus(), phase)) {
      filled = true;
      FillDevice(filler);
    }
  };

  const RunResult result = Run(viewer);

  ASSERT_TRUE(filled);
  ExpectFailedWith(result, std::strerror(ENOSPC));

  fs::remove(filler);
  host.OnTurn = nullptr;
  host.Messages.clear();
  host.Statuses.clear();
  EXPECT_EQ(Run(viewer).Outcome, RunOutcome::Completed);
  EXPECT_TRUE(host.Messages.empty());
  ExpectCompletePyramid(viewer, 600, 400, 90);
}

INSTANTIATE_TEST_SUITE_P(Faults, FullDiskTest,
                         ::testing::Values(std::pair{Viewer::None, "Exporting row 2/"},
                                           std::pair{Viewer::Zoomify, "Exporting row 1/"},
                                           std::pair{Viewer::PanoJS, "Level 2 "},
                                           std::pair{Viewer::DeepZoom, "Level 4 "}));

}  // namespace
}  // namespace pyratile::faults
