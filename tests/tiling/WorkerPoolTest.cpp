#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tiling/WorkerPool.h"

namespace pyratile {
namespace {

// Collected in submission order, whoever ran them: a job's error comes out at its own collection.
TEST(WorkerPoolTest, JobsAreCollectedInOrderWithTheirOwnErrors) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WorkerPool pool(threads);
    std::mutex mutex;
    std::set<unsigned> workers;
    std::vector<std::atomic<int>> runs(40);
    for (int i = 0; i < 40; ++i)
      pool.Submit([&, i](unsigned worker) {
        ++runs[i];
        {
          std::lock_guard lock(mutex);
          workers.insert(worker);
        }
        if (i % 7 == 3) throw std::runtime_error(std::to_string(i));
      });
    for (int i = 0; i < 40; ++i) {
      if (i % 7 == 3) {
        try {
          pool.CollectOldest();
          ADD_FAILURE() << "job " << i << " threw nothing";
        } catch (const std::runtime_error& error) {
          EXPECT_EQ(error.what(), std::to_string(i));
        }
      } else {
        EXPECT_NO_THROW(pool.CollectOldest()) << i;
      }
    }
    EXPECT_EQ(pool.Pending(), 0u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(runs[i], 1) << i;
    EXPECT_LT(*workers.rbegin(), threads);
  }
}

// With the only background worker held by the oldest job, the rest can run only on the collecting
// thread: the oldest ends when it sees all of them done.
TEST(WorkerPoolTest, TheCollectingThreadRunsQueuedJobsWhileTheOldestRuns) {
  WorkerPool pool(2);
  constexpr int kOthers = 10;
  std::atomic<int> othersDone = 0;
  std::atomic<bool> sawOthersDone = false;
  std::atomic<unsigned> othersWorker = 0;
  std::atomic<bool> othersOnCaller = true;
  std::atomic<bool> holding = false;
  const std::thread::id caller = std::this_thread::get_id();
  pool.Submit([&](unsigned) {
    holding = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (othersDone < kOthers && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawOthersDone = othersDone == kOthers;
  });
  // The worker takes the oldest before the others are queued.
  while (!holding) std::this_thread::yield();
  for (int i = 0; i < kOthers; ++i)
    pool.Submit([&](unsigned worker) {
      othersWorker = worker;
      if (std::this_thread::get_id() != caller) othersOnCaller = false;
      ++othersDone;
    });
  pool.CollectOldest();
  EXPECT_TRUE(sawOthersDone);
  EXPECT_TRUE(othersOnCaller);
  EXPECT_EQ(othersWorker, 1u);  // the collecting thread is the last worker
  while (pool.Pending() > 0) pool.CollectOldest();
}

// An urgent job runs before the jobs queued earlier without it, so that a caller waiting for it leaves
// them to the workers; WaitFor runs nothing twice, and the jobs are still collected in their order.
TEST(WorkerPoolTest, AnUrgentJobRunsBeforeTheQueuedOnesAndIsWaitedForWithoutCollecting) {
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    WorkerPool pool(threads);
    std::atomic<bool> release = threads == 1, holding = false;
    std::atomic<int> plainRuns = 0, urgentRuns = 0, plainBeforeUrgent = -1;
    // With two threads, the only background worker is held, so the queue's order decides what the
    // waiting caller runs. The caller must not go on before the worker holds that job, or its own wait
    // could take the job and hold itself.
    pool.Submit([&](unsigned) {
      holding = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    if (threads > 1)
      while (!holding) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) pool.Submit([&](unsigned) { ++plainRuns; });
    pool.Submit(
        [&](unsigned) {
          ++urgentRuns;
          plainBeforeUrgent = plainRuns.load();
        },
        true);
    pool.WaitFor(6);
    EXPECT_EQ(urgentRuns, 1);
    // With one thread jobs keep their plain order: waiting for the last runs all before it.
    EXPECT_EQ(plainBeforeUrgent, threads == 1 ? 5 : 0);
    release = true;
    while (pool.Pending() > 0) pool.CollectOldest();
    EXPECT_EQ(plainRuns, 5);
    EXPECT_EQ(urgentRuns, 1);
  }
}

// Abandon drops what has not started; what runs, ends before it returns.
TEST(WorkerPoolTest, AbandonDropsTheJobsNotStarted) {
  WorkerPool pool(2);
  std::atomic<bool> release = false;
  std::atomic<int> started = 0;
  pool.Submit([&](unsigned) {
    ++started;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  for (int i = 0; i < 5; ++i) pool.Submit([&](unsigned) { ++started; });
  while (started == 0) std::this_thread::yield();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  pool.Abandon();
  releaser.join();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(pool.Pending(), 0u);
}

// Every part runs once, whether the pool's caller or one of its jobs spreads them; an error comes out
// of Spread once every other part has run.
TEST(WorkerPoolTest, SpreadRunsEveryPartOnceAndRethrowsOnceAllHaveEnded) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    for (const bool fromJob : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + " threads" + (fromJob ? ", from a job" : ""));
      WorkerPool pool(threads);
      constexpr std::size_t kParts = 50;
      std::vector<std::atomic<int>> runs(kParts);
      std::atomic<int> ended = 0;
      std::string error;
      int endedAtError = -1;
      const auto spread = [&] {
        try {
          pool.Spread(kParts, [&](std::size_t part) {
            ++runs[part];
            if (part == 7) throw std::runtime_error("part 7");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++ended;
          });
        } catch (const std::runtime_error& thrown) {
          error = thrown.what();
          endedAtError = ended;
        }
      };
      if (fromJob) {
        pool.Submit([&](unsigned) { spread(); });
        pool.CollectOldest();
      } else {
        spread();
      }
      EXPECT_EQ(error, "part 7");
      EXPECT_EQ(endedAtError, int(kParts) - 1);
      for (std::size_t part = 0; part < kParts; ++part) EXPECT_EQ(runs[part], 1) << part;
    }
  }
}

// The parts need no free worker: with the only background worker held, the caller runs them all. And
// they go before the jobs queued already: once part 0 lets the worker go, the worker takes part 1 next.
TEST(WorkerPoolTest, SpreadPartsNeedNoFreeWorkerAndGoAheadOfQueuedJobs) {
  WorkerPool pool(2);
  const std::thread::id caller = std::this_thread::get_id();
  for (const bool releasedByPart : {false, true}) {
    SCOPED_TRACE(releasedByPart ? "the worker let go by part 0" : "the worker held throughout");
    std::atomic<bool> release = false, holding = false;
    std::atomic<int> plainRuns = 0, plainBeforePart1 = -1;
    std::atomic<bool> part1OnWorker = false;
    pool.Submit([&](unsigned) {
      holding = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) pool.Submit([&](unsigned) { ++plainRuns; });
    std::atomic<int> onCaller = 0;
    pool.Spread(2, [&](std::size_t part) {
      onCaller += std::this_thread::get_id() == caller;
      if (!releasedByPart) return;
      if (part == 1) {
        part1OnWorker = std::this_thread::get_id() != caller;
        plainBeforePart1 = plainRuns.load();
        return;
      }
      release = true;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (plainBeforePart1 < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    if (releasedByPart) {
      EXPECT_TRUE(part1OnWorker);
      EXPECT_EQ(plainBeforePart1, 0);
      EXPECT_EQ(onCaller, 1);
    } else {
      EXPECT_EQ(onCaller, 2);
      EXPECT_EQ(plainRuns, 0);
    }
    release = true;
    while (pool.Pending() > 0) pool.CollectOldest();
    EXPECT_EQ(plainRuns, 5);
  }
}

}  // namespace
}  // namespace pyratile
