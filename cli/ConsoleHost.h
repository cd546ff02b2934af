#pragma once
// The run host of the command line: messages on standard error; on a terminal one self-updating
// progress line, otherwise one line per phase, on standard output. Control characters in them (a
// file name's) are shown escaped, never sent to the terminal.

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "tiling/RunHost.h"

namespace pyratile::cli {

// The part of a status text that names its phase: "Exporting row 3/20 (...)" and the conversions of
// a band are one phase, each scaled level another. Empty for the final texts ("Tiling ...").
std::string StatusPhase(const std::string& status);

class ConsoleHost : public RunHost {
 public:
  ConsoleHost(bool panoJs, bool terminal, std::FILE* out = stdout, std::FILE* err = stderr);

  void ShowMessage(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void ResetProgress() override;
  void ShowBar(int) override {}
  void SetBarMaximum(int bar, int64_t maximum) override;
  void SetBarPosition(int bar, int64_t position) override;
  void ProcessEvents() override {}
  bool StopRequested() const override;
  bool PanoJsSelected() const override { return panoJs_; }
  std::string FewerThreadsAdvice() const override { return " Try fewer worker threads with -j, for example -j 1."; }

  // Clears the progress line so that the next output starts on a clean line.
  void EndProgressLine();
  const std::string& LastStatus() const { return status_; }

 private:
  void DrawProgressLine(bool force);

  bool panoJs_;
  bool terminal_;
  std::FILE* out_;
  std::FILE* err_;
  std::string status_;
  std::string phase_;
  std::array<int64_t, kLevelBarCount> maximum_{};
  std::array<int64_t, kLevelBarCount> position_{};
  int activeBar_ = 0;
  bool lineShown_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace pyratile::cli
