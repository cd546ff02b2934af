// A source tens of thousands of tiles wide keeps that many strip files open at once. The limits are
// changed in a child process, so the test binary keeps its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/faults/FaultRun.h"
#include "tiling/OpenFileLimit.h"

namespace pyratile::faults {
namespace {

constexpr uint32_t kColumns = 18000;  // fits below the hard limit many systems start with (20000)

// Whether this process may set its open-file limit to files, tried in a child.
bool MaySetOpenFileLimit(rlim_t files) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{files, files};
    _exit(setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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

TEST_F(OpenFileLimitTest, TooFewOpenFilesRefuseTheRunBeforeAnythingIsWritten) {
  EXPECT_EXIT(RunLimited(1024, RunOutcome::Failed), ::testing::ExitedWithCode(0),
              "needs 18.000 strip files open at once, but this system allows only 1.024 open files");
  EXPECT_TRUE(fs::is_empty(out));
}

// The levels from the pixels encode every tile straight from the band: no strip is open, whatever the width.
TEST_F(OpenFileLimitTest, TheLevelsFromThePixelsTileAWideSourceUnderALowLimit) {
  settings.Levels = LevelSource::Pixels;
  EXPECT_EXIT(RunLimited(1024, RunOutcome::Completed), ::testing::ExitedWithCode(0),
              "Tiling completed \\(X = 18.000 / Y = 1\\)");
  EXPECT_TRUE(fs::is_regular_file(out + "img" + kPathSeparator + "wide_00000_17999_00000.jpg"));
}

TEST_F(OpenFileLimitTest, AWideSourceTilesWhenTheLimitAllows) {
  rlimit current{};
  getrlimit(RLIMIT_NOFILE, &current);
  rlim_t needed = kColumns + 1024;
  if (current.rlim_max != RLIM_INFINITY && current.rlim_max >= kColumns + kReservedDescriptors)
    needed = current.rlim_max;
  else if (!MaySetOpenFileLimit(needed))
    GTEST_SKIP() << "this process may not raise its open-file limit to " << needed
                 << " (needs root with CAP_SYS_RESOURCE)";
  EXPECT_EXIT(RunLimited(needed, RunOutcome::Completed), ::testing::ExitedWithCode(0),
              "Tiling completed \\(X = 18.000 / Y = 1\\)");
  // The child's tiles are on disk: every column, none left as a strip.
  EXPECT_TRUE(fs::is_regular_file(out + "img" + kPathSeparator + "wide_00000_17999_00000.jpg"));
  EXPECT_FALSE(fs::exists(out + "img" + kPathSeparator + "wide_00000_17999_00000.raw"));
}

}  // namespace
}  // namespace pyratile::faults
