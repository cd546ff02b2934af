// The output folder's device fills up while a run writes: a small tmpfs, filled to the last byte at
// the moment the phase under test begins.

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/faults/FaultRun.h"

namespace pyratile::faults {
namespace {

// Fills the file system holding path until a write is refused.
void FillDevice(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const std::vector<char> block(64 * 1024, 'x');
  while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) {
  }
  std::fclose(file);
}

class FullDiskTest : public FaultRun, public ::testing::WithParamInterface<std::pair<Viewer, const char*>> {
 protected:
  std::string disk;
  bool mounted = false;

  void SetUp() override {
    FaultRun::SetUp();
    disk = scratch / "disk";
    fs::create_directories(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): needs root with CAP_SYS_ADMIN";
    mounted = true;
    UseOutput(disk + kPathSeparator + "out");
  }
  void TearDown() override {
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
  }
};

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
