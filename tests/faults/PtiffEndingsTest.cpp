// The pyramidal TIFF under a full disk and a kill: its tiles and the TIFF itself have no name until the
// TIFF is whole, so a run that cannot finish leaves nothing in the output folder but what was there.

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/faults/FaultRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TiffLevels.h"

namespace pyratile::faults {
namespace {

// Every name in folder but the run's lock, which a run leaves for the next.
std::vector<std::string> NamesBesideTheLock(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != ".pyratile.lock") names.push_back(entry.path().filename().string());
  return names;
}

struct FullDiskCase {
  const char* Name;
  const char* Phase;  // the status at which the device fills
  LevelSource Levels;
};

class PtiffFullDiskTest : public SmallDiskRun, public ::testing::WithParamInterface<FullDiskCase> {};

// Filled while the tiles are spooled, or while the TIFF is written from them.
TEST_P(PtiffFullDiskTest, LeavesNothingAndRunsAgainOnceThereIsRoom) {
  UseKro(600, 400);
  settings.Levels = GetParam().Levels;
  const std::string filler = disk + kPathSeparator + "filler";
  bool filled = false;
  host.OnTurn = [&](RecordingHost& h) {
    if (!filled && StartsWith(h.LastStatus(), GetParam().Phase)) {
      filled = true;
      FillDevice(filler);
    }
  };

  const RunResult result = Tile(FindLayout("ptiff"), source, levelTable, settings, host);

  ASSERT_TRUE(filled);
  ExpectFailedWith(result, std::strerror(ENOSPC));
  EXPECT_EQ(NamesBesideTheLock(out), std::vector<std::string>{});

  fs::remove(filler);
  host.OnTurn = nullptr;
  host.Messages.clear();
  host.Statuses.clear();
  EXPECT_EQ(Tile(FindLayout("ptiff"), source, levelTable, settings, host).Outcome, RunOutcome::Completed);
  EXPECT_TRUE(host.Messages.empty());
  EXPECT_EQ(NamesBesideTheLock(out), std::vector<std::string>{"pano.tif"});
  const testing::TiffLevels read = testing::ReadTiffLevels(out + "pano.tif");
  EXPECT_TRUE(read.Complaints.empty()) << read.Complaints.front();
  EXPECT_EQ(read.Levels.size(), 4u);  // 600 x 400 halved down to one tile of 128
}

INSTANTIATE_TEST_SUITE_P(Faults, PtiffFullDiskTest,
                         ::testing::Values(FullDiskCase{"SpoolFromPixels", "Exporting row 2/", LevelSource::Pixels},
                                           FullDiskCase{"SpoolFromTiles", "Exporting row 2/", LevelSource::Tiles},
                                           FullDiskCase{"Tiff", "Writing pano.tif", LevelSource::Pixels}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.Name; });

// Killed at moments all along the run, from the first rows to the TIFF's writing: no tile and no
// temporary is left under any name, and a TIFF only whole, as large as a finished run's and read back
// without a complaint.
TEST(PtiffKilledRunTest, LeavesNoFileAtAnyMoment) {
  testing::ScratchFolder scratch;
  const std::string source = scratch / "pano.kro";
  testing::WriteKro(source, 3000, 2000, 8, Gradient(90));
  const std::vector<std::string> arguments = {source, "-o", scratch / "out", "-t",   "128",
                                              "-j",   "2",  "--viewer",      "ptiff"};
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(testing::WaitForProgram(testing::StartProgram(PYRATILE_CLI, arguments)), 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  const auto finishedBytes = fs::file_size(scratch / "out/pano.tif");
  fs::remove_all(scratch / "out");

  int killed = 0;
  for (int kill = 0; kill < 6; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const pid_t pid = testing::StartProgram(PYRATILE_CLI, arguments);
    std::this_thread::sleep_for(whole * (2 * kill + 1) / 12);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) continue;  // done before the kill: nothing to see
    ++killed;
    if (!fs::exists(scratch / "out")) continue;
    std::vector<std::string> names = NamesBesideTheLock(scratch / "out");
    // The completion record comes after the TIFF, killed or not before the program's end.
    if (std::erase(names, ".pyratile-done.json") > 0) EXPECT_TRUE(fs::exists(scratch / "out/pano.tif"));
    if (names == std::vector<std::string>{"pano.tif"}) {
      EXPECT_EQ(fs::file_size(scratch / "out/pano.tif"), finishedBytes);
      const testing::TiffLevels read = testing::ReadTiffLevels(scratch / "out/pano.tif");
      EXPECT_TRUE(read.Complaints.empty()) << read.Complaints.front();
    } else {
      EXPECT_EQ(names, std::vector<std::string>{});
    }
    fs::remove_all(scratch / "out");
  }
  EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace pyratile::faults
