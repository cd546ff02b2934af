// A source tens of thousands of tiles wide tiles under a low open-file limit: its bands go to one file
// when they do not fit their buffers, whatever their width. The limits are changed in a child process,
// so the test binary keeps its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/faults/FaultRun.h"

namespace pyratile::faults {
namespace {

constexpr uint32_t kColumns = 18000;  // fits below the hard limit many systems start with (20000)

class OpenFileLimitTest : public FaultRun {
 protected:
  void SetUp() override {
    FaultRun::SetUp();
    UseSource("wide.kro");
    testing::WriteKro(settings.SourcePath, 128 * kColumns, 2, 8, Gradient(90));
    source.ProbeKro(host);
    ASSERT_TRUE(source.Info.Valid);
  }

  // Runs with the open-file limit set to files (soft and hard), reports on stderr and exits 0 when
  // the run ended as expected.
  [[noreturn]] void RunLimited(rlim_t files, RunOutcome expected) {
    const rlimit limit{files, files};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      std::fprintf(stderr, "cannot set the limit\n");
      std::exit(2);
    }
    const RunResult result = Run(Viewer::None);
    for (const std::string& message : host.Messages) std::fprintf(stderr, "%s\n", message.c_str());
    std::fprintf(stderr, "%s\n", host.LastStatus().c_str());
    std::exit(result.Outcome == expected ? 0 : 1);
  }
};

// 18,000 tiles across, each band's tiles made at once.
TEST_F(OpenFileLimitTest, AWideSourceTilesUnderALowLimitWhicheverWayItsLevelsAreMade) {
  for (const bool fromPixels : {false, true}) {
    SCOPED_TRACE(fromPixels ? "levels from the pixels" : "levels from the tiles");
    settings.Levels = fromPixels ? LevelSource::Pixels : LevelSource::Tiles;
    UseOutput(scratch / (fromPixels ? "pixels" : "tiles"));
    EXPECT_EXIT(RunLimited(1024, RunOutcome::Completed), ::testing::ExitedWithCode(0),
                "Tiling completed \\(X = 18.000 / Y = 1\\)");
    EXPECT_TRUE(fs::is_regular_file(out + "img" + kPathSeparator + "wide_00000_17999_00000.jpg"));
  }
}

}  // namespace
}  // namespace pyratile::faults
