#pragma once
// Ctrl-C acts as "Stop": the first one asks the run to stop, a second one ends the program at once.

namespace pyratile::cli {

void InstallInterruptHandler();
bool InterruptRequested();
void ClearInterrupt();

}  // namespace pyratile::cli
