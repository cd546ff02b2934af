/*
 * Runs jobs from one queue guarded by mutex_, whose first urgent_ entries go ahead of the rest.
 * Submit queues a task and keeps its future in pending_, which belongs to the collecting thread;
 * CollectOldest and WaitFor take queued tasks themselves before they block. With one thread Submit
 * leaves the task in pending_ and the queue stays empty. Spread puts helpers at the front of the
 * same queue, and closing joins the workers once the queue is empty.
 */
#include "tiling/WorkerPool.h"

#include <algorithm>
#include <exception>

namespace pyratile {

unsigned WorkerCount(unsigned threads) {
  return threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(unsigned threads) : threads_(WorkerCount(threads)) {
  if (threads_ == 1) return;
  // The caller is the last worker: it runs queued jobs itself while it waits for the oldest.
  workers_.reserve(threads_ - 1);
  try {
    for (unsigned i = 0; i + 1 < threads_; ++i) workers_.emplace_back([this, i] { Work(i); });
  } catch (...) {
    // No destructor runs for a pool whose constructor throws, and destroying a joinable
    // std::thread ends the program, so the threads already started are joined here.
    Close();
    throw;
  }
}

WorkerPool::~WorkerPool() {
  Abandon();
  Close();
}

void WorkerPool::Close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void WorkerPool::Submit(Job job, bool urgent) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::packaged_task<void(unsigned)> task([job = std::move(job), ended](unsigned worker) {
    // A destructor sets the flag, so a job that throws counts as ended too.
    struct MarkEnded {
      std::atomic<bool>& Ended;
      ~MarkEnded() { Ended.store(true, std::memory_order_release); }
    } mark{*ended};
    job(worker);
  });
  Submitted pending{{}, task.get_future(), std::move(ended)};
  if (threads_ == 1) {
    pending.Task = std::move(task);
  } else {
    std::lock_guard lock(mutex_);
    // With two urgent jobs among five queued, a new urgent one goes in at index 2, behind those
    // two.
    queue_.insert(urgent ? queue_.begin() + static_cast<std::ptrdiff_t>(urgent_++) : queue_.end(), std::move(task));
    wake_.notify_one();
  }
  pending_.push_back(std::move(pending));
}

bool WorkerPool::OldestDone() const { return pending_.front().Task.valid() || Ended(0); }

void WorkerPool::CollectOldest() {
  WaitFor(0);
  // Taken off pending_ before get(), so a job that threw is not collected twice.
  Submitted oldest = std::move(pending_.front());
  pending_.pop_front();
  oldest.Outcome.get();
}

void WorkerPool::WaitFor(std::size_t index) {
  if (threads_ == 1) {
    for (std::size_t i = 0; i <= index; ++i) {
      // A task already run was moved from and is no longer valid, so none runs twice.
      if (!pending_[i].Task.valid()) continue;
      std::packaged_task<void(unsigned)> task = std::move(pending_[i].Task);
      task(0);
    }
    return;
  }
  HelpUntilEnded(pending_[index]);
  // Still needed after the flag is seen: it is set inside the task, just before the future becomes
  // ready.
  pending_[index].Outcome.wait();
}

void WorkerPool::HelpUntilEnded(const Submitted& job) {
  while (!job.Ended->load(std::memory_order_acquire)) {
    std::packaged_task<void(unsigned)> task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;  // the job is running: wait for it
      task = std::move(queue_.front());
      queue_.pop_front();
      if (urgent_ > 0) --urgent_;
    }
    task(threads_ - 1);  // what the job throws lands in its future
  }
}

void WorkerPool::Abandon() {
  std::unique_lock lock(mutex_);
  queue_.clear();
  urgent_ = 0;
  idle_.wait(lock, [this] { return running_ == 0; });
  pending_.clear();
}

void WorkerPool::Spread(std::size_t count, const std::function<void(std::size_t part)>& part) {
  // The parts go to whichever thread asks next; helpers that come once all are taken end at once, so
  // they hold the shared state, not the caller's frame.
  struct Parts {
    std::size_t Count;
    const std::function<void(std::size_t)>* Part;
    std::atomic<std::size_t> Next{0};
    std::atomic<std::size_t> Ended{0};
    std::mutex Mutex;  // guards Error
    std::exception_ptr Error;

    void RunWhileLeft() {
      // A late helper draws a number of Count or more and never touches Part, which may be gone by
      // then.
      for (std::size_t i = Next++; i < Count; i = Next++) {
        try {
          (*Part)(i);
        } catch (...) {
          const std::lock_guard lock(Mutex);
          if (!Error) Error = std::current_exception();
        }
        // Counted after Error is stored, so the caller that sees the full count can read Error
        // without the mutex.
        if (++Ended == Count) Ended.notify_all();
      }
    }
  };
  if (count == 0) return;
  auto parts = std::make_shared<Parts>();
  parts->Count = count;
  parts->Part = &part;
  // Three parts with seven workers queue two helpers, as the caller takes parts too.
  const std::size_t helpers = std::min<std::size_t>(count - 1, workers_.size());
  if (helpers > 0) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < helpers; ++i) queue_.emplace_front([parts](unsigned) { parts->RunWhileLeft(); });
    urgent_ += helpers;
    if (helpers == 1) {
      wake_.notify_one();
    } else {
      wake_.notify_all();
    }
  }
  parts->RunWhileLeft();
  for (std::size_t ended = parts->Ended; ended != count; ended = parts->Ended) parts->Ended.wait(ended);
  if (parts->Error) std::rethrow_exception(parts->Error);
}

void WorkerPool::Work(unsigned worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::packaged_task<void(unsigned)> task = std::move(queue_.front());
    queue_.pop_front();
    if (urgent_ > 0) --urgent_;
    // Raised under the lock that took the job, so Abandon never finds it neither queued nor
    // running.
    ++running_;
    lock.unlock();
    task(worker);  // what the job throws lands in its future
    lock.lock();
    --running_;
    idle_.notify_all();
  }
}

}  // namespace pyratile
