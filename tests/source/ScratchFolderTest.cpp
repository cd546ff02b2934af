// A death test's child of the threadsafe style re-runs the test and exits inside the statement, so no
// destructor of its own scratch folders runs: they must still go when it exits.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/SourceFixtures.h"

namespace pyratile::testing {
namespace {

TEST(ScratchFolderTest, AThreadsafeDeathTestsChildLeavesNoFolderBehind) {
  // The child inherits TMPDIR from here, so every folder it makes, the fixture's included, lies in this one.
  ScratchFolder here;
  const char* tmp = std::getenv("TMPDIR");
  const std::optional<std::string> before = tmp ? std::optional<std::string>(tmp) : std::nullopt;
  ASSERT_EQ(setenv("TMPDIR", here.Path().c_str(), 1), 0);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScratchFolder child;
        WriteBytes(child / "left.bin", {1, 2, 3});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  if (before)
    setenv("TMPDIR", before->c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(here.Path()));
}

}  // namespace
}  // namespace pyratile::testing
