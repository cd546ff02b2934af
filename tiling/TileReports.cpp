/*
 * Each job given to the pool has its report at the same position in the queue, so the two are
 * added and removed together and an index into one serves for the other.
 */
#include "tiling/TileReports.h"

#include <algorithm>

namespace pyratile {

void TileReports::Submit(WorkerPool::Job job, Report report, bool urgent) {
  reports_.push_back(std::move(report));
  pool_.Submit(std::move(job), urgent);
}

// The oldest job's state is checked first, so more() is asked only when going on would mean
// waiting.
void TileReports::ReportWhile(const std::function<bool()>& more) {
  while (!stopped_ && !reports_.empty() && (pool_.OldestDone() || more())) ReportOldest();
}

void TileReports::WaitForTagged(int tag) {
  for (std::size_t i = 0; !stopped_;) {
    while (i < reports_.size() && (reports_[i].Tag != tag || pool_.Ended(i))) ++i;
    if (i == reports_.size()) return;
    // Waits for this very job, so older untagged ones still running do not hold it up.
    pool_.WaitFor(i);
    // A turn for every tile done in order, which may see Stop; those reported leave the front.
    const std::size_t pending = reports_.size();
    ReportDone();
    i -= std::min(i, pending - reports_.size());
  }
}

void TileReports::ReportOldest() {
  // Off the queue before Shown runs, since Shown may submit further jobs.
  const Report report = std::move(reports_.front());
  pool_.CollectOldest();
  reports_.pop_front();
  report.Shown();
  if (!report.Turn) return;
  host_.ProcessEvents();
  if (host_.StopRequested()) Abandon();
}

// Shown is skipped, so no follow-on blocks are submitted from it.
void TileReports::Drain() {
  while (!reports_.empty()) {
    pool_.CollectOldest();
    reports_.pop_front();
    host_.ProcessEvents();
  }
}

void TileReports::Abandon() {
  stopped_ = true;
  pool_.Abandon();
  reports_.clear();
}

}  // namespace pyratile
