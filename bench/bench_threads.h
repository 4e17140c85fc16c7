#pragma once
// Thread counts for the benchmarks: each timed case runs with a set number
// of evaluation threads (1, 2, 4 and all the CPUs the process may use), once
// on an otherwise idle machine and once with every other CPU held by a
// spinning thread, as another process computing would hold it.
//
// A case registered with add_thread_cases gets two more arguments, threads
// and busy; thread_setup reads them back (arguments before them are the
// case's own).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "model/worker_pool.h"

namespace dfb::bench {

// 1, 2, 4 and all the CPUs of the affinity mask, without repeats.
inline std::vector<int> thread_counts() {
  const int all = thread_count();
  std::vector<int> counts;
  for (int n : {1, 2, 4, all}) {
    if (n <= all && std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(n);
  }
  return counts;
}

// Adds (own..., threads, busy) for every thread count, idle and busy.
inline void add_thread_cases(benchmark::internal::Benchmark* b, std::vector<int64_t> own = {}) {
  for (int busy : {0, 1}) {
    for (int threads : thread_counts()) {
      std::vector<int64_t> args = own;
      args.push_back(threads);
      args.push_back(busy);
      b->Args(args);
    }
  }
}

// Spinning threads on all CPUs but one while the object lives.
class BusyCores {
 public:
  explicit BusyCores(bool busy) {
    if (!busy) return;
    for (int k = 1; k < thread_count(); ++k) {
      spinners_.emplace_back([this] {
        std::uint64_t n = 0;
        while (!stop_.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++n);
      });
    }
  }
  ~BusyCores() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& t : spinners_) t.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

// The thread count and the busy CPUs of a case from its arguments `first`
// and `first + 1`. The spinners are counted from the affinity mask, before
// the case's thread count is set.
class ThreadSetup {
 public:
  explicit ThreadSetup(const benchmark::State& state, int first)
      : busy_(state.range(first + 1) != 0), threads_(static_cast<int>(state.range(first))) {}

 private:
  BusyCores busy_;
  ScopedThreadCount threads_;
};

}  // namespace dfb::bench
