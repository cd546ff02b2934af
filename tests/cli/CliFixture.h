#pragma once
// A test that runs the built pyratile-cli in a scratch folder of its own, its standard output and error
// kept in files there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/CliProcess.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile::testing {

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
