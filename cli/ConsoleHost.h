#pragma once
// The run host of the command line: messages on standard error; progress as one self-updating line
// with the whole run's percentage (on a terminal), as one line per phase, or not at all. Control characters
// in them (a file name's) are shown escaped, never sent to the terminal.

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "cli/OverallProgress.h"
#include "tiling/RunHost.h"

namespace pyratile::cli {

// The part of a status text that names its phase: "Exporting row 3/20 (...)" and the conversions of
// a band are one phase, each scaled level another. Empty for the final texts ("Tiling ...").
std::string StatusPhase(const std::string& status);

enum class ProgressShown { None, PhaseLines, TerminalLine };

class ConsoleHost : public RunHost {
 public:
  // progress goes to out; messages to err. panoJs: smaller levels follow the export (the percentage
  // counts them).
  ConsoleHost(bool panoJs, ProgressShown progress, std::FILE* out = stdout, std::FILE* err = stderr);

  void ShowMessage(const std::string& text) override;
  void SetStatus(const std::string& text) override;
  void ResetProgress() override;
  void ShowBar(int bar) override { overall_.ShowBar(bar); }
  void SetBarMaximum(int bar, int64_t maximum) override;
  void SetBarPosition(int bar, int64_t position) override;
  void ProcessEvents() override {}
  bool StopRequested() const override;
  std::string FewerThreadsAdvice() const override { return " Try fewer worker threads with -j, for example -j 1."; }

  // Among several sources, each message names the one it is about: shown before a message that does
  // not hold name (the source's file name) already.
  void SetMessageSubject(std::string shown, std::string name) {
    subjectShown_ = std::move(shown);
    subjectName_ = std::move(name);
  }
  // Clears the progress line so that the next output starts on a clean line.
  void EndProgressLine();
  const std::string& LastStatus() const { return status_; }
  bool TilesReported() const { return overall_.TilesReported(); }
  // The first message of the run, or empty.
  const std::string& FirstMessage() const { return firstMessage_; }

 private:
  void DrawProgressLine(bool force);

  bool panoJs_;
  ProgressShown progress_;
  std::FILE* out_;
  std::FILE* err_;
  std::string status_;
  std::string phase_;
  std::string firstMessage_;
  std::string subjectShown_;
  std::string subjectName_;
  OverallProgress overall_;
  bool lineShown_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace pyratile::cli
