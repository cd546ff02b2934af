#pragma once
// A run host for the benchmarks: no window, no Stop, messages on standard error.

#include <cstdio>
#include <string>

#include "tiling/RunHost.h"

namespace pyratile::bench {

class BenchHost : public RunHost {
 public:
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void SetStatus(const std::string& text) override { status = text; }
  void ResetProgress() override {}
  void ShowBar(int) override {}
  void SetBarMaximum(int, int64_t) override {}
  void SetBarPosition(int, int64_t) override {}
  void ProcessEvents() override {}
  bool StopRequested() const override { return false; }

  std::string status;  // the last one
};

}  // namespace pyratile::bench
