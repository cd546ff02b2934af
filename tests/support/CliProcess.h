#pragma once
// The built pyratile-cli as a child process: started through the shell (for limits such as ulimit),
// its standard output and error in files, its exit status as a shell would report it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pyratile::testing {

struct CliRun {
  int Exit = -1;  // 128 + the signal when a signal ended it
  std::string Out;
  std::string Err;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

// Starts program with args; standard error goes to stem + "stderr", standard output to stem + "stdout"
// or, when stdoutFd is given, to that descriptor. The child starts with the default action for every
// signal, whatever the test binary set.
inline pid_t StartCli(const std::string& program, const std::vector<std::string>& args, const std::string& stem,
                      const std::string& shellPrefix = "", int stdoutFd = -1) {
  std::string line = shellPrefix + "exec '" + program + "'";
  for (const std::string& arg : args) line += " '" + arg + "'";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (stem + "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (stem + "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv{const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), line.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits until the file holds text (true) or seconds have passed (false).
inline bool WaitForText(const std::string& path, const std::string& text, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (ReadText(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline CliRun FinishCli(pid_t pid, const std::string& stem) {
  int status = 0;
  waitpid(pid, &status, 0);
  CliRun run;
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Out = ReadText(stem + "stdout");
  run.Err = ReadText(stem + "stderr");
  return run;
}

}  // namespace pyratile::testing
