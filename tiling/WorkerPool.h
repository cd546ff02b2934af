#pragma once
// Tile jobs on worker threads, collected in the order they were submitted. Each job learns the number
// of the worker running it, so that callers can keep coders and buffers per worker. The run's thread
// submits and collects; workers never touch the host. A caller that must wait for some later jobs (to
// reuse their pixels' buffer) submits them urgent, so that they run first while the older ones stay
// queued for the workers.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pyratile {

// Worker threads for a run's Threads setting: 0 means one per core.
unsigned WorkerCount(unsigned threads);

class WorkerPool {
 public:
  using Job = std::function<void(unsigned worker)>;  // worker: 0 to Threads() - 1

  // threads counts the caller: Threads() - 1 workers run in the background, and the caller, as the
  // last worker, runs queued jobs itself while it waits to collect. With one thread nothing runs in
  // the background: each job runs on the caller, as worker 0, when it is collected, so the run keeps
  // its plain sequential order.
  explicit WorkerPool(unsigned threads);
  // Drops the jobs not started and waits for the others.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned Threads() const { return threads_; }

  // urgent: runs before every job queued without it, after the urgent ones queued before.
  void Submit(Job job, bool urgent = false);
  // Jobs submitted and not yet collected.
  std::size_t Pending() const { return pending_.size(); }
  // The oldest pending job can be collected without waiting.
  bool OldestDone() const;
  // The pending job `index` (0: the oldest) has run.
  bool Ended(std::size_t index) const { return pending_[index].Ended->load(std::memory_order_acquire); }
  // Waits for the oldest pending job, running queued ones meanwhile (with one thread: runs it);
  // rethrows what it threw.
  void CollectOldest();
  // Waits for the pending job `index` (0: the oldest) to end, running queued ones meanwhile (with one
  // thread: runs it and those before it); it stays pending, its error for its collection.
  void WaitFor(std::size_t index);
  // Drops the jobs not started, waits for those running and forgets all of them with their errors.
  void Abandon();

  // Runs part(0) to part(count - 1) on the calling thread and on the workers that come free, ahead of
  // every queued job, and returns once all have ended; rethrows what the first that threw threw. Safe
  // from any thread, a job of this pool included: the caller runs whatever parts no worker took.
  void Spread(std::size_t count, const std::function<void(std::size_t part)>& part);

 private:
  struct Submitted {
    std::packaged_task<void(unsigned)> Task;  // with one thread: still to run
    std::future<void> Outcome;
    // Set as the job ends: polling it costs no system call, where polling the future costs one.
    std::shared_ptr<std::atomic<bool>> Ended;
  };

  void Work(unsigned worker);
  void Close();
  // Runs queued jobs on the calling thread, as the last worker, until the job has ended or only
  // running jobs are left: a caller that waits asleep would cost a switch per job.
  void HelpUntilEnded(const Submitted& job);

  unsigned threads_;
  std::deque<Submitted> pending_;  // the caller's view, in submission order

  std::mutex mutex_;
  std::condition_variable wake_;  // a job was queued, or the pool is closing
  std::condition_variable idle_;  // a worker finished a job
  std::deque<std::packaged_task<void(unsigned)>> queue_;
  std::size_t urgent_ = 0;  // jobs at the front of the queue that were submitted urgent
  unsigned running_ = 0;
  bool closing_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace pyratile
