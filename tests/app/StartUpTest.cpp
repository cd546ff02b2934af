/*
 * Checks what the desktop program does with its arguments and surroundings before a window
 * matters. Most tests run the built program through RunShell and judge its exit status and
 * combined output: 0 for help and version, 1 without a display, 2 for bad usage. The last one
 * calls ReadCommandLine directly, within the test process.
 */
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

// Runs the command through the shell; its exit status and what it printed on both streams.
std::pair<int, std::string> RunShell(const std::string& command) {
  // popen reads only standard output, so standard error is joined to it to catch the messages as
  // well.
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // As a wait status, -1 does not count as a normal exit, so the callers' WIFEXITED check fails.
  if (pipe == nullptr) return {-1, {}};
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // pclose waits for the command and gives the raw wait status, which callers must take apart with
  // WIFEXITED and WEXITSTATUS.
  return {pclose(pipe), output};
}

TEST(StartUp, WithoutADisplayTheProgramSaysSoAndEndsCleanly) {
  // With these variables removed, the test behaves the same on a desktop as on a machine without
  // one.
  const auto [status, output] = RunShell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" PYRATILE_DESKTOP "'");
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << output;
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  EXPECT_NE(output.find("no display found"), std::string::npos) << output;
  EXPECT_NE(output.find("pyratile-cli"), std::string::npos) << output;
}

TEST(StartUp, HelpAndVersionAnswerOnTheTerminalWithoutADisplay) {
  struct Case {
    const char* arguments;
    const char* expected;
  };
  for (const Case& c : {Case{"--help", "Usage: pyratile [FILE]..."}, Case{"-h", "Usage: pyratile [FILE]..."},
                        Case{"--version", "pyratile " PYRATILE_VERSION "\n"},
                        Case{"some.tif --version", "pyratile " PYRATILE_VERSION "\n"}}) {
    SCOPED_TRACE(c.arguments);
    const auto [status, output] = RunShell(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" PYRATILE_DESKTOP "' " + std::string(c.arguments));
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // rfind from position 0 can match only at the very start, so nothing may be printed ahead of
    // the answer.
    EXPECT_EQ(output.rfind(c.expected, 0), 0u) << output;
  }
}

TEST(StartUp, UnknownOptionsAreBadUsage) {
  for (const char* arguments : {"--frobnicate", "a.tif b.tif -x"}) {
    SCOPED_TRACE(arguments);
    // The offscreen platform needs no display, so a missing one cannot be what ends the program
    // here.
    const auto [status, output] =
        RunShell("QT_QPA_PLATFORM=offscreen '" PYRATILE_DESKTOP "' " + std::string(arguments));
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 2) << output;
    EXPECT_NE(output.find("pyratile --help"), std::string::npos) << output;
  }
}

TEST(StartUp, CommandLineNamesEverySourceAfterQtHasTakenItsOptions) {
  using pyratile::app::ReadCommandLine;
  using Kind = pyratile::app::StartRequest::Kind;
  using Names = std::vector<std::string>;
  struct Case {
    Names arguments;
    Kind kind;
    Names sources;
  };
  // The first "--" ends the options and is dropped; whatever follows is a name, even "--help" or a
  // second "--". A lone "-" is a name too. Help and bad usage leave the sources empty, even when
  // files came before the option.
  const Case cases[] = {
      {{}, Kind::Window, {}},
      {{"pano.tif"}, Kind::Window, {"pano.tif"}},
      {{"a.tif", "b b.tif", "c.png"}, Kind::Window, {"a.tif", "b b.tif", "c.png"}},
      {{"a.tif", "--", "-odd-name.png", "--"}, Kind::Window, {"a.tif", "-odd-name.png", "--"}},
      {{"-"}, Kind::Window, {"-"}},
      {{"pano.tif", "-x"}, Kind::BadUsage, {}},
      {{"a.tif", "b.tif", "-h"}, Kind::Help, {}},
      {{"-v"}, Kind::Version, {}},
      {{"--", "--help"}, Kind::Window, {"--help"}},
  };
  for (const Case& c : cases) {
    const auto request = ReadCommandLine(c.arguments);
    EXPECT_EQ(request.What, c.kind) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(request.Sources, c.sources) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(request.Problem.empty(), c.kind != Kind::BadUsage) << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
