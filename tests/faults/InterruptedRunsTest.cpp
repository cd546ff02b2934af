// Twenty runs into one folder, the layouts taking turns and each stopped at a random turn but the
// last: whatever the stopped runs left, the last one's pyramid is whole and made from its own source.

#include <random>

#include "tests/faults/FaultRun.h"

namespace pyratile::faults {
namespace {

constexpr int kRuns = 20;
constexpr Viewer kLayouts[] = {Viewer::PanoJS, Viewer::Zoomify, Viewer::DeepZoom, Viewer::None};

class InterruptedRunsTest : public FaultRun, public ::testing::WithParamInterface<Viewer> {
 protected:
  // Turns a whole run of the layout takes, counted in a folder of its own.
  int TurnsOfACompleteRun(Viewer viewer) {
    const std::string keep = out;
    UseOutput(scratch / ("count-" + std::string(ViewerName(viewer))));
    host = RecordingHost{};
    EXPECT_EQ(Run(viewer).Outcome, RunOutcome::Completed);
    const int turns = host.Turns;
    UseOutput(keep);
    return turns;
  }
};

TEST_P(InterruptedRunsTest, LastRunLeavesAWholePyramidBesideWhatStoppedRunsLeft) {
  const Viewer last = GetParam();
  UseKro(600, 400);
  int turns[4] = {};
  for (int i = 0; i < 4; ++i) turns[i] = TurnsOfACompleteRun(kLayouts[i]);

  std::mt19937 random(20240 + static_cast<int>(last));
  for (int run = 0; run < kRuns; ++run) {
    const bool stopped = run < kRuns - 1;
    const int index = stopped ? run % 4 : static_cast<int>(last);
    const Viewer viewer = stopped ? kLayouts[index] : last;
    // A source of its own for every run: its blue tells whose tile is whose.
    const auto blue = static_cast<uint8_t>(20 + 10 * run);
    UseKro(600, 400, blue);
    const int stopAt = std::uniform_int_distribution<int>(1, turns[index] - 1)(random);
    SCOPED_TRACE(std::string(ViewerName(viewer)) + " run " + std::to_string(run) + " stopped at turn " +
                 std::to_string(stopped ? stopAt : 0));
    host = RecordingHost{};
    if (stopped) host.OnTurn = [stopAt](RecordingHost& h) { h.Stop = h.Stop || h.Turns == stopAt; };

    const RunResult result = Run(viewer);

    if (stopped) {
      EXPECT_EQ(result.Outcome, RunOutcome::Aborted);
      EXPECT_EQ(host.LastStatus(), "Tiling aborted");
      EXPECT_TRUE(host.Messages.empty());
      ExpectEndedUnfinished();
      continue;
    }
    ASSERT_EQ(result.Outcome, RunOutcome::Completed);
    EXPECT_TRUE(host.Messages.empty());
    const int64_t tiles = ExpectCompletePyramid(viewer, 600, 400, blue);
    if (viewer == Viewer::DeepZoom) EXPECT_EQ(result.TileCount, tiles);
  }
  // What stopped runs leave are tiles and the last run's viewer files; no strip.
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    if (!entry.is_regular_file()) continue;
    const std::string extension = entry.path().extension().string();
    EXPECT_TRUE(extension == ".jpg" || extension == ".html" || extension == ".xml" || extension == ".js" ||
                extension == ".css" || extension == ".png")
        << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, InterruptedRunsTest,
                         ::testing::Values(Viewer::PanoJS, Viewer::Zoomify, Viewer::DeepZoom, Viewer::None),
                         [](const ::testing::TestParamInfo<Viewer>& info) { return ViewerName(info.param); });

}  // namespace
}  // namespace pyratile::faults
