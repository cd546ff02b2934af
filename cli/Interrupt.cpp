/*
 * Stores the first stop signal in an atomic that InterruptRequested polls, and leaves the process
 * on the second. InterruptExitCode later derives the exit status from the stored number.
 */
#include "cli/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "cli/CliOptions.h"

namespace pyratile::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> stopSignal{0};
std::atomic<int> interrupts{0};

// write may be called from a signal handler; stdio functions may not.
void Notify(const char* text, std::size_t size) {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, size);
}

void OnInterrupt(int signal) {
  // fetch_add returns the earlier count, so a second signal of any of the three kinds ends here,
  // without running destructors or exit handlers.
  if (interrupts.fetch_add(1) > 0) _exit(128 + signal);
  stopSignal.store(signal);
  if (signal == SIGINT) {
    static constexpr char kNotice[] = "\nStopping after the current step; press Ctrl-C again to quit at once.\n";
    Notify(kNotice, sizeof kNotice - 1);
  } else {
    static constexpr char kNotice[] = "\nAsked to end: stopping after the current step.\n";
    Notify(kNotice, sizeof kNotice - 1);
  }
}

}  // namespace

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Holds the other stop signals back while the handler runs, so that two cannot nest.
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

bool InterruptRequested() { return stopSignal.load() != 0; }

int InterruptExitCode() {
  const int signal = stopSignal.load();
  return signal != 0 ? 128 + signal : kExitInterrupted;
}

}  // namespace pyratile::cli
