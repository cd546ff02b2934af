#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Runs the command through the shell; its exit status and what it printed on both streams.
std::pair<int, std::string> RunShell(const std::string& command) {
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, {}};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  return {pclose(pipe), output};
}

TEST(StartUp, WithoutADisplayTheProgramSaysSoAndEndsCleanly) {
  const auto [status, output] =
      RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" PYRATILE_DESKTOP "'");
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << output;
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  EXPECT_NE(output.find("no display found"), std::string::npos) << output;
  EXPECT_NE(output.find("pyratile-cli"), std::string::npos) << output;
}

}  // namespace
