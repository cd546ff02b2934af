// The files pyratile-cli writes for itself and reads back (its completion record, its lock) lie under
// names anyone who can write into the output folder can take. Put a FIFO, a link to /dev/zero or a
// file far too large in their place: the run neither waits on it nor reads it without end, says so
// where it matters, and leaves a file of its own there.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "files/TextFile.h"
#include "tests/support/CliProcess.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile::faults {
namespace {

namespace fs = std::filesystem;

enum class Planted { Fifo, LinkToZero, HugeFile };

struct OwnFileCase {
  const char* Label;
  const char* Name;
  Planted What;
  const char* Said;  // what standard error says; empty: nothing to say
};

void PrintTo(const OwnFileCase& c, std::ostream* out) { *out << c.Name << " (" << c.Label << ")"; }

class OwnFilesTest : public ::testing::TestWithParam<OwnFileCase> {
 protected:
  testing::ScratchFolder scratch;
};

// The run's exit status, or -1 when it had not ended within seconds (it is then killed).
int ExitWithin(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_P(OwnFilesTest, AreNeitherWaitedOnNorReadWithoutEnd) {
  const OwnFileCase& c = GetParam();
  const std::string source = scratch / "pano.kro";
  testing::WriteKro(source, 300, 200, 8, [](uint32_t x, uint32_t y) {
    return testing::Rgba8{uint8_t(x), uint8_t(y), 90, 255};
  });
  const std::string out = scratch / "out";
  fs::create_directories(out);
  const std::string planted = out + "/" + c.Name;
  switch (c.What) {
    case Planted::Fifo:
      ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0);
      break;
    case Planted::LinkToZero:
      fs::create_symlink("/dev/zero", planted);
      break;
    case Planted::HugeFile:
      testing::WriteBytes(planted, {'{'});
      fs::resize_file(planted, 1 << 30);  // sparse
      break;
  }
    // The memory limit ends a run that reads the link without end long before the machine feels it. The
    // sanitizers reserve their shadow memory beyond any such limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limit;
#else
  const std::string limit = "ulimit -v 4000000; ";
#endif
  const pid_t run =
      testing::StartCli(PYRATILE_CLI, {"--skip-done", "--viewer", "none", source, "-o", out}, scratch / "", limit);
  ASSERT_EQ(ExitWithin(run, 60), 0) << testing::ReadText(scratch / "stderr");
  const std::string err = testing::ReadText(scratch / "stderr");
  if (*c.Said == '\0') {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_NE(err.find(c.Said), std::string::npos) << err;
  }
  const fs::file_status left = fs::symlink_status(planted);
  EXPECT_TRUE(!fs::exists(left) || (fs::is_regular_file(left) && fs::file_size(planted) < 4096));
  EXPECT_TRUE(fs::exists(out + "/img/pano_00000_00000_00000.jpg"));
}

std::string CaseName(const ::testing::TestParamInfo<OwnFileCase>& info) {
  const char* what[] = {"Fifo", "LinkToDevZero", "HugeFile"};
  return std::string(info.param.Label) + what[static_cast<int>(info.param.What)];
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OwnFilesTest,
    ::testing::Values(OwnFileCase{"Record", ".pyratile-done.json", Planted::Fifo,
                                  "is a FIFO, not a file this program wrote: tiling the source again"},
                      OwnFileCase{"Record", ".pyratile-done.json", Planted::LinkToZero,
                                  "is a link, not a file this program wrote: tiling the source again"},
                      OwnFileCase{"Record", ".pyratile-done.json", Planted::HugeFile, "holds more than 65536 bytes"},
                      OwnFileCase{"Lock", ".pyratile.lock", Planted::Fifo, ""},
                      OwnFileCase{"Lock", ".pyratile.lock", Planted::LinkToZero, ""}),
    CaseName);

// What lies at the name, read back with a limit of four bytes.
TEST(ReadOwnFileTest, TakesAPlainFileUpToItsLimitAndNothingElse) {
  testing::ScratchFolder scratch;
  testing::WriteBytes(scratch / "four", {'a', 'b', 'c', 'd'});
  testing::WriteBytes(scratch / "five", {'a', 'b', 'c', 'd', 'e'});
  ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0644), 0);
  fs::create_symlink(scratch / "four", scratch / "link");
  fs::create_directory(scratch / "folder");
  EXPECT_EQ(ReadOwnFile(scratch / "four", 4), "abcd");
  EXPECT_EQ(ReadOwnFile(scratch / "missing", 4), std::nullopt);
  struct Refused {
    const char* Name;
    const char* Said;
  };
  for (const Refused& c : {Refused{"five", "holds more than 4 bytes"}, Refused{"fifo", "is a FIFO, not a file"},
                           Refused{"link", "is a link, not a file"}, Refused{"folder", "is a folder, not a file"}}) {
    try {
      ReadOwnFile(scratch / c.Name, 4);
      ADD_FAILURE() << c.Name << " was read";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.Said), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace pyratile::faults
