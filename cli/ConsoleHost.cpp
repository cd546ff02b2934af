/*
 * Turns a run's messages, status texts and bar positions into terminal output. Status texts are
 * reduced to a phase, and a change of phase decides when a line is printed or a redraw forced; bar
 * positions feed the overall percentage. The progress line has no newline at its end, so a message
 * first erases it, and the next status or bar update draws it again.
 */
#include "cli/ConsoleHost.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "cli/Interrupt.h"
#include "cli/TerminalText.h"

namespace pyratile::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::size_t TerminalColumns(std::FILE* out) {
  winsize size{};
  // One column is left free so that a full line does not wrap, which the carriage return could not
  // undo. Without a known width, 79 assumes the usual 80 columns.
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

}  // namespace

std::string StatusPhase(const std::string& status) {
  if (StartsWith(status, "Tiling ")) return {};
  if (StartsWith(status, "Exporting row") || StartsWith(status, "Converting tile to") ||
      StartsWith(status, "Creating row tiles"))
    return "export";
  // Keeps the level's number: "Level 2 - row 5" gives "Level 2", so each level counts as a new
  // phase while its rows do not.
  if (StartsWith(status, "Level ")) return status.substr(0, status.find(" - "));
  return status.substr(0, status.find_first_of("0123456789"));
}

ConsoleHost::ConsoleHost(bool panoJs, ProgressShown progress, std::FILE* out, std::FILE* err)
    : panoJs_(panoJs), progress_(progress), out_(out), err_(err) {}

void ConsoleHost::ShowMessage(const std::string& text) {
  EndProgressLine();
  // Stored without the subject that may be put before it on the terminal.
  if (firstMessage_.empty()) firstMessage_ = text;
  const bool named = subjectName_.empty() || text.find(subjectName_) != std::string::npos;
  std::fprintf(err_, "%s\n", TerminalLine(named ? text : subjectShown_ + ": " + text).c_str());
  std::fflush(err_);
}

void ConsoleHost::SetStatus(const std::string& text) {
  status_ = text;
  std::string phase = StatusPhase(text);
  // Must be worked out before phase_ is overwritten below. A text without a phase leaves phase_ as
  // it was and forces nothing.
  const bool newPhase = !phase.empty() && phase != phase_;
  if (!phase.empty()) phase_ = std::move(phase);
  if (progress_ == ProgressShown::TerminalLine) {
    DrawProgressLine(newPhase);
  } else if (progress_ == ProgressShown::PhaseLines && newPhase) {
    std::fprintf(out_, "%s\n", TerminalLine(text).c_str());
    std::fflush(out_);
  }
}

void ConsoleHost::ResetProgress() { overall_.Reset(panoJs_); }

void ConsoleHost::SetBarMaximum(int bar, int64_t maximum) { overall_.SetBarMaximum(bar, maximum); }

void ConsoleHost::SetBarPosition(int bar, int64_t position) {
  overall_.SetBarPosition(bar, position);
  if (progress_ == ProgressShown::TerminalLine) DrawProgressLine(false);
}

bool ConsoleHost::StopRequested() const { return InterruptRequested(); }

void ConsoleHost::DrawProgressLine(bool force) {
  const auto now = std::chrono::steady_clock::now();
  // An update within 100 ms of the last draw is dropped, and its values appear with the next draw.
  // A new phase, or a line that was just erased, is drawn at once.
  if (!force && lineShown_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  char gauge[16];
  std::snprintf(gauge, sizeof gauge, "[%3d%%] ", overall_.Percent());
  std::string line = gauge + TerminalLine(status_);
  line.resize(std::min(line.size(), TerminalColumns(out_)));
  std::fprintf(out_, "\r\033[K%s", line.c_str());
  std::fflush(out_);
  lineShown_ = true;
}

void ConsoleHost::EndProgressLine() {
  if (!lineShown_) return;
  std::fprintf(out_, "\r\033[K");
  std::fflush(out_);
  lineShown_ = false;
}

}  // namespace pyratile::cli
