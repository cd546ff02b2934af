#pragma once
// A RunHost for tests: records what a run shows and lets a test press "Stop" from inside a turn.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tiling/RunHost.h"

namespace pyratile::testing {

struct RecordedBar {
  bool Visible = false;
  int64_t Maximum = 0;
  int64_t Position = 0;
};

class RecordingHost : public RunHost {
 public:
  std::vector<std::string> Statuses;
  std::vector<std::string> Messages;
  std::array<RecordedBar, kLevelBarCount> Bars{};
  bool Stop = false;
  int Turns = 0;
  // Called at every turn of the event loop, after Turns is counted: the place to set Stop.
  std::function<void(RecordingHost&)> OnTurn;
  // Called after every status text is recorded.
  std::function<void(RecordingHost&)> OnStatus;

  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void SetStatus(const std::string& text) override {
    Statuses.push_back(text);
    if (OnStatus) OnStatus(*this);
  }
  void ResetProgress() override { Bars.fill(RecordedBar{}); }
  void ShowBar(int bar) override { Bars.at(bar).Visible = true; }
  void SetBarMaximum(int bar, int64_t maximum) override { Bars.at(bar).Maximum = maximum; }
  void SetBarPosition(int bar, int64_t position) override { Bars.at(bar).Position = position; }
  void ProcessEvents() override {
    ++Turns;
    if (OnTurn) OnTurn(*this);
  }
  bool StopRequested() const override { return Stop; }

  const std::string& LastStatus() const {
    static const std::string none;
    return Statuses.empty() ? none : Statuses.back();
  }
};

}  // namespace pyratile::testing
