// Faults that strike while a run is going: the output folder taken away while the full resolution or the
// smaller levels are made. Each run must fail with a message naming the file, and the next run must succeed.

#include <functional>

#include "tests/faults/FaultRun.h"

namespace pyratile::faults {
namespace {

enum class Phase { Export, Scaling };

struct MidRunFault {
  const char* Name;
  Viewer Layout;
  Phase When;
  std::function<void(const std::string& out)> Strike;
  std::string Expected;  // in the message, after the output folder
};

void PrintTo(const MidRunFault& fault, std::ostream* out) { *out << fault.Name; }

class MidRunFaultTest : public FaultRun, public ::testing::WithParamInterface<MidRunFault> {};

TEST_P(MidRunFaultTest, FailsNamingTheFileAndTheNextRunCompletes) {
  const MidRunFault& fault = GetParam();
  UseKro(600, 400);
  bool struck = false;
  host.OnTurn = [&](RecordingHost& h) {
    const bool scaling = StartsWith(h.LastStatus(), "Level ");
    const bool exporting = StartsWith(h.LastStatus(), "Exporting row 2/");
    if (struck || !(fault.When == Phase::Scaling ? scaling : exporting)) return;
    struck = true;
    fault.Strike(out);
  };

  const RunResult failed = Run(fault.Layout);

  ASSERT_TRUE(struck) << "the run never reached the phase";
  ExpectFailedWith(failed, out);
  if (!host.Messages.empty()) EXPECT_NE(host.Messages[0].find(fault.Expected), std::string::npos) << host.Messages[0];

  // The same host and folder serve a clean run at once.
  fs::create_directories(out);
  host.OnTurn = nullptr;
  host.Messages.clear();
  host.Statuses.clear();
  const RunResult again = Run(fault.Layout);
  EXPECT_EQ(again.Outcome, RunOutcome::Completed);
  EXPECT_TRUE(host.Messages.empty());
  EXPECT_TRUE(again.ViewerFilesWritten);
  ExpectCompletePyramid(fault.Layout, 600, 400, 90);
}

// The run's workers may link a tile into a folder while it is being removed: then that folder is not
// empty when its turn comes, and the removal goes round again.
const auto kRemoveOutput = [](const std::string& out) {
  std::error_code error;
  for (int round = 0; round < 100 && fs::exists(out); ++round) fs::remove_all(out, error);
  ASSERT_FALSE(fs::exists(out)) << error.message();
};

INSTANTIATE_TEST_SUITE_P(
    Faults, MidRunFaultTest,
    ::testing::Values(
        MidRunFault{"OutputRemovedDuringPanoJSExport", Viewer::PanoJS, Phase::Export, kRemoveOutput, "No such file"},
        MidRunFault{"OutputRemovedDuringZoomifyExport", Viewer::Zoomify, Phase::Export, kRemoveOutput, "No such file"},
        MidRunFault{"OutputRemovedDuringDeepZoomExport", Viewer::DeepZoom, Phase::Export, kRemoveOutput,
                    "No such file"},
        MidRunFault{"OutputRemovedDuringPanoJSScaling", Viewer::PanoJS, Phase::Scaling, kRemoveOutput, "No such file"},
        MidRunFault{"OutputRemovedDuringZoomifyScaling", Viewer::Zoomify, Phase::Scaling, kRemoveOutput,
                    "No such file"},
        MidRunFault{"OutputRemovedDuringDeepZoomScaling", Viewer::DeepZoom, Phase::Scaling, kRemoveOutput,
                    "No such file"}),
    [](const ::testing::TestParamInfo<MidRunFault>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace pyratile::faults
