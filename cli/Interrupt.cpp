#include "cli/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "cli/CliOptions.h"

namespace pyratile::cli {

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<int> interrupts{0};

void OnInterrupt(int) {
  if (interrupts.fetch_add(1) > 0) _exit(kExitInterrupted);
  stopRequested.store(true);
  static constexpr char kNotice[] = "\nStopping after the current step; press Ctrl-C again to quit at once.\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() { return stopRequested.load(); }

void ClearInterrupt() { stopRequested.store(false); }

}  // namespace pyratile::cli
