#pragma once
// The tiles a run hands to its workers, reported on the run's thread in the order they were handed out:
// the one place where a run's tiles, whichever way its levels are made, move the bars, give the host its
// turns and see Stop.

#include <cstddef>
#include <deque>
#include <functional>

#include "tiling/RunHost.h"
#include "tiling/WorkerPool.h"

namespace pyratile {

class TileReports {
 public:
  TileReports(WorkerPool& pool, RunHost& host) : pool_(pool), host_(host) {}

  // What happens on the run's thread once a job is collected.
  struct Report {
    std::function<void()> Shown;  // its status text and bar, and what the tile goes on to
    bool Turn = true;             // a turn and a look at Stop follow
    int Tag = 0;                  // the caller's, for WaitForTagged
  };
  // urgent: as WorkerPool::Submit takes it.
  void Submit(WorkerPool::Job job, Report report, bool urgent = false);

  // Reports the jobs done, in order; then, while more() holds, waits for the oldest and reports it.
  void ReportWhile(const std::function<bool()>& more);
  void ReportDone() {
    ReportWhile([] { return false; });
  }
  void ReportAll() {
    ReportWhile([] { return true; });
  }
  // Waits until no job of that tag is left unfinished, reporting the jobs done in order meanwhile.
  void WaitForTagged(int tag);
  // Waits for the jobs handed out without reporting them, a turn after each: their tiles are whole.
  void Drain();
  // After Stop: the jobs not started are dropped, and nothing more is reported.
  void Abandon();
  bool Stopped() const { return stopped_; }
  bool Empty() const { return reports_.empty(); }
  // The workers, for a job that spreads its own work over them.
  WorkerPool& Pool() const { return pool_; }

 private:
  void ReportOldest();

  WorkerPool& pool_;
  RunHost& host_;
  std::deque<Report> reports_;  // of the pool's pending jobs, in the same order
  bool stopped_ = false;
};

}  // namespace pyratile
