#pragma once
// Ctrl-C, SIGTERM and SIGHUP act as "Stop": the first one asks the run to stop, a second one ends the
// program at once. A closed standard output (SIGPIPE) does not end the program; its writes are dropped.

namespace pyratile::cli {

// Lets writes to a closed pipe fail instead of killing the program.
void IgnoreBrokenPipes();
void InstallInterruptHandler();
bool InterruptRequested();
// The exit status of a run stopped by a signal: 128 plus its number (130 for Ctrl-C, 143 for SIGTERM,
// 129 for SIGHUP).
int InterruptExitCode();

}  // namespace pyratile::cli
