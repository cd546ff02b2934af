#pragma once
// A test that runs the built pyratile-cli in a scratch folder of its own, its standard output and error
// kept in files there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CliProcess.h"
#include "tests/support/FormatFixtures.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile::testing {

// A JPEG of that size whose damage libjpeg finds only at its end marker: it fails its last row.
inline void WriteJpegDamagedAtItsEnd(const std::string& path, uint32_t width, uint32_t height) {
  WriteJpeg(path, {.Width = width, .Height = height}, [](uint32_t x, uint32_t y) {
    return Rgba8{static_cast<uint8_t>(x / 3), static_cast<uint8_t>(y / 2), 90, 255};
  });
  std::vector<uint8_t> bytes = ReadBytes(path);
  bytes.insert(bytes.end() - 2, 27, 0x55);
  WriteBytes(path, bytes);
}

class CliFixture : public ::testing::Test {
 protected:
  ScratchFolder scratch;

  // Starts the program with stdout and stderr in files; the shell line is there for limits.
  pid_t Start(const std::vector<std::string>& args, const std::string& shellPrefix = "") {
    return StartCli(PYRATILE_CLI, args, scratch / "", shellPrefix);
  }

  CliRun Finish(pid_t pid) { return FinishCli(pid, scratch / ""); }

  CliRun Cli(const std::vector<std::string>& args, const std::string& shellPrefix = "") {
    return Finish(Start(args, shellPrefix));
  }
};

}  // namespace pyratile::testing
