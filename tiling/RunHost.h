#pragma once
// What a tiling run needs from whoever drives it: the main window, the command-line twin or a test.
// Progress, turns of the event loop, Stop and messages only: what the run makes is fixed by its
// settings before it starts, and whoever drives it sets its own controls around it. Every call comes
// from the thread that started the run.

#include <cstdint>
#include <string>

#include "source/UserPrompts.h"

namespace pyratile {

// Bar 0 counts the full-resolution tiles; bars 1 to 10 the scaling steps (10 serves every step from 10 on).
inline constexpr int kLevelBarCount = 11;

class RunHost : public MessageSink {
 public:
  virtual void SetStatus(const std::string& text) = 0;

  // Every bar hidden, at position 0.
  virtual void ResetProgress() = 0;
  virtual void ShowBar(int bar) = 0;
  virtual void SetBarMaximum(int bar, int64_t maximum) = 0;
  virtual void SetBarPosition(int bar, int64_t position) = 0;

  // A turn of the event loop: repaint, and let "Stop" be pressed.
  virtual void ProcessEvents() = 0;
  // Whoever drives runs clears it before a run; a run never does, so a "Stop" that came while the
  // source was probed still stops it.
  virtual bool StopRequested() const = 0;

  // The source cannot be read on from the row the run has reached; the run goes on with the rows it has
  // (RunResult says which row and why). A host that tells the whole ending once the run is over may
  // keep quiet here.
  virtual void SourceReadFailed() { ShowMessage("Read file error"); }

  // Added to a report that memory or worker threads ran short: how to ask for fewer threads, with a
  // leading space; empty where the thread count cannot be chosen.
  virtual std::string FewerThreadsAdvice() const { return {}; }
};

}  // namespace pyratile
