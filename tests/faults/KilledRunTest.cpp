// pyratile-cli killed with SIGKILL at points all along its run: whatever it leaves under a final name
// is whole, byte for byte what a finished run writes there. Only its hidden temporaries and the ".raw"
// strips of the band in hand may be cut short.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile::faults {
namespace {

namespace fs = std::filesystem;
using testing::Rgba8;

// The bytes of every file below folder, by relative path.
std::map<std::string, std::vector<uint8_t>> FilesBelow(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(folder).string()] = testing::ReadBytes(entry.path().string());
  return files;
}

std::size_t CountFilesBelow(const std::string& folder) {
  std::error_code error;
  std::size_t count = 0;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
  return count;
}

bool IsUnfinishedName(const std::string& relative) {
  const std::string name = fs::path(relative).filename().string();
  return name.front() == '.' || fs::path(name).extension() == ".raw";
}

class KilledRunTest : public ::testing::TestWithParam<const char*> {
 protected:
  testing::ScratchFolder scratch;

  std::vector<std::string> Arguments(const std::string& source, const std::string& output) const {
    return {source, "-o", output, "-t", "128", "-j", "2", "--viewer", GetParam()};
  }
};

TEST_P(KilledRunTest, EveryFileUnderAFinalNameIsWhole) {
  const std::string source = scratch / "pano.kro";
  testing::WriteKro(source, 1600, 1200, 8, [](uint32_t x, uint32_t y) {
    return Rgba8{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x ^ y), 255};
  });
  const std::string reference = scratch / "reference";
  ASSERT_EQ(testing::WaitForProgram(testing::StartProgram(PYRATILE_CLI, Arguments(source, reference))), 0);
  const auto finished = FilesBelow(reference);

  // Each kill waits until a further share of the finished run's file count is on disk, so the kills
  // spread over the whole run however fast the machine is.
  constexpr int kKills = 6;
  std::size_t compared = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const std::string output = scratch / ("killed-" + std::to_string(kill));
    const std::size_t target = finished.size() * (2 * kill + 1) / (2 * kKills);
    const pid_t pid = testing::StartProgram(PYRATILE_CLI, Arguments(source, output));
    int status = -1;
    while (CountFilesBelow(output) < target && ::waitpid(pid, &status, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(pid, SIGKILL);
    if (status == -1) testing::WaitForProgram(pid);

    for (const auto& [relative, bytes] : FilesBelow(output)) {
      if (IsUnfinishedName(relative)) continue;
      const auto match = finished.find(relative);
      ASSERT_NE(match, finished.end()) << "kill " << kill << ": " << relative;
      EXPECT_TRUE(match->second == bytes) << "kill " << kill << ": " << relative << " differs, " << bytes.size()
                                          << " bytes where a finished run has " << match->second.size();
      ++compared;
    }
  }
  EXPECT_GT(compared, finished.size());
}

INSTANTIATE_TEST_SUITE_P(Faults, KilledRunTest, ::testing::Values("panojs", "zoomify", "deepzoom"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace pyratile::faults
