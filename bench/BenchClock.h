#pragma once
// Timing for the benchmarks that repeat one piece of work: the thread's CPU time, which other work on a
// busy machine disturbs less than the clock, and the wall clock.

#include <chrono>
#include <ctime>

namespace pyratile::bench {

inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Seconds of the thread's CPU time per call of work, over at least a second.
template <typename Work>
double CpuSecondsPerCall(Work&& work) {
  int calls = 0;
  const double start = ThreadSeconds();
  double elapsed = 0;
  do {
    work();
    ++calls;
    elapsed = ThreadSeconds() - start;
  } while (elapsed < 1.0);
  return elapsed / calls;
}

// Wall seconds per call of work, over at least a second.
template <typename Work>
double SecondsPerCall(Work&& work) {
  using Clock = std::chrono::steady_clock;
  int calls = 0;
  const auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    work();
    ++calls;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < 1.0);
  return elapsed.count() / calls;
}

}  // namespace pyratile::bench
