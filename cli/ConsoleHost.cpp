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
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

}  // namespace

std::string StatusPhase(const std::string& status) {
  if (StartsWith(status, "Tiling ")) return {};
  if (StartsWith(status, "Exporting row") || StartsWith(status, "Converting tile to") ||
      StartsWith(status, "Creating row tiles"))
    return "export";
  if (StartsWith(status, "Level ")) return status.substr(0, status.find(" - "));
  return status.substr(0, status.find_first_of("0123456789"));
}

ConsoleHost::ConsoleHost(bool panoJs, bool terminal, std::FILE* out, std::FILE* err)
    : panoJs_(panoJs), terminal_(terminal), out_(out), err_(err) {}

void ConsoleHost::ShowMessage(const std::string& text) {
  EndProgressLine();
  std::fprintf(err_, "%s\n", TerminalText(text).c_str());
  std::fflush(err_);
}

void ConsoleHost::SetStatus(const std::string& text) {
  status_ = text;
  std::string phase = StatusPhase(text);
  const bool newPhase = !phase.empty() && phase != phase_;
  if (!phase.empty()) phase_ = std::move(phase);
  if (terminal_) {
    DrawProgressLine(newPhase);
  } else if (newPhase) {
    std::fprintf(out_, "%s\n", TerminalText(text).c_str());
    std::fflush(out_);
  }
}

void ConsoleHost::ResetProgress() {
  maximum_.fill(0);
  position_.fill(0);
  activeBar_ = 0;
}

void ConsoleHost::SetBarMaximum(int bar, int64_t maximum) {
  maximum_.at(bar) = maximum;
  activeBar_ = bar;
}

void ConsoleHost::SetBarPosition(int bar, int64_t position) {
  position_.at(bar) = position;
  activeBar_ = bar;
  if (terminal_) DrawProgressLine(false);
}

bool ConsoleHost::StopRequested() const { return InterruptRequested(); }

void ConsoleHost::DrawProgressLine(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && lineShown_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  std::string line = TerminalText(status_);
  const int64_t maximum = maximum_[activeBar_];
  if (maximum > 0) {
    const int64_t percent = std::clamp<int64_t>(position_[activeBar_] * 100 / maximum, 0, 100);
    char gauge[16];
    std::snprintf(gauge, sizeof gauge, "[%3d%%] ", static_cast<int>(percent));
    line.insert(0, gauge);
  }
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
