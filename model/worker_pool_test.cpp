#include "model/worker_pool.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

// Allocations on a thread fail while its flag is set: starting a thread
// there then throws std::bad_alloc, as it does when the system has no memory
// left for the new thread's state. The replacement serves this test program
// only.
namespace {
thread_local bool refuse_allocations = false;
}  // namespace

void* operator new(std::size_t size) {
  if (!refuse_allocations) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  }
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace dfb {
namespace {

// How often each item was visited, and by which threads.
struct Visits {
  explicit Visits(std::size_t count) : times(count) {}

  void visit(std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) times[i].fetch_add(1);
    const std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  }

  bool each_once() const {
    return std::all_of(times.begin(), times.end(), [](const auto& t) { return t.load() == 1; });
  }

  std::vector<std::atomic<int>> times;
  std::mutex mutex;
  std::set<std::thread::id> threads;
};

TEST(WorkerPool, EveryItemOnceOnNoMoreThreadsThanSet) {
  for (int threads : {1, 2, 3, 8, 13}) {
    const ScopedThreadCount scoped(threads);
    for (std::size_t count : {0, 1, 2, 3, 7, 64, 200, 401, 5000}) {
      for (std::size_t min_per_thread : {0, 1, 5, 100}) {
        // Repeated, so that workers from one call meet the next one.
        for (int repeat = 0; repeat < 3; ++repeat) {
          Visits visits(count);
          parallel_ranges(count, min_per_thread,
                          [&](std::size_t b, std::size_t e) noexcept { visits.visit(b, e); });
          EXPECT_TRUE(visits.each_once()) << threads << " " << count << " " << min_per_thread;
          EXPECT_LE(visits.threads.size(), static_cast<std::size_t>(threads));
        }
      }
    }
  }
}

// Fewer than two threads' worth of items stay on the calling thread, in one
// range.
TEST(WorkerPool, SmallCountsStayOnTheCallingThread) {
  const ScopedThreadCount scoped(8);
  struct Case {
    std::size_t count, min_per_thread;
  };
  for (const Case& c : {Case{1, 1}, Case{3, 2}, Case{199, 100}, Case{40, 40}}) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::thread::id runner;
    parallel_ranges(c.count, c.min_per_thread, [&](std::size_t b, std::size_t e) noexcept {
      ranges.emplace_back(b, e);
      runner = std::this_thread::get_id();
    });
    ASSERT_EQ(ranges.size(), 1u) << c.count;
    EXPECT_EQ(ranges[0], std::make_pair(std::size_t{0}, c.count));
    EXPECT_EQ(runner, std::this_thread::get_id());
  }
}

// A task that itself asks for a parallel evaluation, and evaluations asked
// for by several threads at once, all complete with every item once.
TEST(WorkerPool, NestedAndConcurrentEvaluationsComplete) {
  const ScopedThreadCount scoped(4);
  constexpr std::size_t kOuter = 16, kInner = 50;
  Visits inner(kOuter * kInner);
  parallel_ranges(kOuter, 1, [&](std::size_t b, std::size_t e) noexcept {
    for (std::size_t o = b; o < e; ++o) {
      parallel_ranges(kInner, 1, [&](std::size_t ib, std::size_t ie) noexcept {
        inner.visit(o * kInner + ib, o * kInner + ie);
      });
    }
  });
  EXPECT_TRUE(inner.each_once());

  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      for (int repeat = 0; repeat < 200; ++repeat) {
        Visits visits(97);
        parallel_ranges(97, 1, [&](std::size_t b, std::size_t e) noexcept { visits.visit(b, e); });
        if (!visits.each_once()) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(failures.load(), 0);
}

// An evaluation in which the calling thread holds its ranges until another
// thread has run one (10 s at most): whether another thread helped.
bool another_thread_helps() {
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable helped_now;
  bool helped = false;
  parallel_ranges(64, 1, [&](std::size_t, std::size_t) noexcept {
    std::unique_lock<std::mutex> lock(mutex);
    if (std::this_thread::get_id() != caller) {
      helped = true;
      helped_now.notify_all();
    } else {
      helped_now.wait_for(lock, std::chrono::seconds(10), [&] { return helped; });
    }
  });
  return helped;
}

// A worker that cannot be started (here its state cannot be allocated)
// leaves the evaluation to the threads already running, and the pool is
// not held: once threads start again, evaluations are shared again.
TEST(WorkerPool, AThreadThatCannotStartLeavesTheEvaluationToTheOthers) {
  const ScopedThreadCount scoped(4);
  Visits visits(64);
  refuse_allocations = true;
  parallel_ranges(64, 1, [&](std::size_t b, std::size_t e) noexcept {
    for (std::size_t i = b; i < e; ++i) visits.times[i].fetch_add(1);
  });
  refuse_allocations = false;
  EXPECT_TRUE(visits.each_once());
  EXPECT_TRUE(another_thread_helps());
}

// Evaluations fed to a HelperBudget: `times` alike evaluations in a row,
// each of which could use `most` helpers and must be given `helpers`; a
// shared one (helpers > 0) then took `total` ms on the wall and would have
// taken `alone` ms on the calling thread. The figures are recorded from
// dfb_error_bounds on 58 points and 8 CPUs, idle and with every CPU held by
// another process; its model evaluations could use 6 helpers and its
// Jacobians 7, and they alternate.
struct Step {
  int times;
  int most;
  int helpers;
  double total;
  double alone;
};

void expect_helpers(const std::vector<Step>& steps) {
  HelperBudget budget;
  int evaluation = 0;
  for (std::size_t row = 0; row < steps.size(); ++row) {
    const Step& step = steps[row];
    for (int k = 0; k < step.times; ++k, ++evaluation) {
      const int given = budget.helpers(step.most);
      ASSERT_EQ(given, step.helpers) << "row " << row << ", evaluation " << evaluation;
      if (given > 0) budget.record(given, step.total * 1e-3, step.alone * 1e-3);
    }
  }
}

// Model and Jacobian evaluations alternate with different helper counts and
// are judged together, four at a time: on an idle machine sharing pays and
// stays; with every CPU busy a window that lost halves the most helpers it
// used (7 → 3 → 1 → 0), one that paid keeps them, and after 32 evaluations
// without helpers a probe with one is judged on its own.
TEST(HelperBudget, AlternatingCountsAreJudgedTogether) {
  expect_helpers({
      // idle: 0.61 against 2.47 ms, then 0.70 against 2.97 ms
      {1, 6, 6, 0.125, 0.436}, {1, 6, 6, 0.118, 0.335}, {1, 7, 7, 0.255, 1.376},
      {1, 6, 6, 0.107, 0.326},
      {1, 7, 7, 0.214, 1.170}, {1, 6, 6, 0.157, 0.312}, {1, 7, 7, 0.226, 1.168},
      {1, 6, 6, 0.099, 0.318},
      {1, 7, 7, 0.237, 1.151},
  });
  expect_helpers({
      // busy: 1.730 against 1.725 ms lost, no worker got a CPU in time
      {1, 6, 6, 0.276, 0.273}, {1, 6, 6, 0.261, 0.260}, {1, 7, 7, 0.933, 0.933},
      {1, 6, 6, 0.260, 0.259},
      // 2.54 against 3.06 ms paid: one worker helped, 3 stay
      {1, 6, 3, 0.405, 0.403}, {1, 7, 3, 0.746, 1.271}, {1, 6, 3, 0.387, 0.384},
      {1, 7, 3, 1.005, 1.002},
      // 8.26 against 2.51 ms lost: one evaluation waited 6 ms for a CPU
      {1, 6, 3, 6.022, 0.278}, {1, 7, 3, 0.930, 0.928}, {1, 6, 3, 0.275, 0.274},
      {1, 7, 3, 1.028, 1.027},
      // 3.01 against 2.99 ms lost
      {1, 6, 1, 0.272, 0.271}, {1, 7, 1, 1.189, 1.176}, {1, 7, 1, 1.156, 1.155},
      {1, 6, 1, 0.396, 0.393},
      {32, 7, 0, 0.0, 0.0},
      // the probe: 2.45 against 2.42 ms lost
      {1, 7, 1, 0.937, 0.912}, {1, 6, 1, 0.287, 0.286}, {1, 7, 1, 0.930, 0.930},
      {1, 6, 1, 0.295, 0.294},
      {1, 7, 0, 0.0, 0.0},
  });
}

// Each probe that loses doubles the wait before the next one, up to 1024
// evaluations, and so does one that saves less than a quarter of the time
// alone; one that saves more keeps its helpers, sets the wait back to 32,
// and the next probe tries twice as many, up to all that an evaluation can
// use. Figures: a loss, a slight win and a clear win of the busy run, a win
// of the idle run.
TEST(HelperBudget, ProbesWaitLongerWhileTheyLoseAndClimbWhenTheyPay) {
  struct Figures {
    int most;
    double total, alone;
  };
  const Figures lost{7, 0.941, 0.938};
  const Figures slight{7, 0.818, 0.929};
  const Figures won{7, 0.746, 1.271};
  const Figures idle{6, 0.125, 0.436};
  auto run = [](int times, int helpers, Figures f) {
    return Step{times, f.most, helpers, f.total, f.alone};
  };
  expect_helpers({
      run(4, 7, lost),    run(4, 3, lost),     run(4, 1, lost),
      run(32, 0, lost),   run(4, 1, lost),     // probe lost
      run(64, 0, lost),   run(4, 1, slight),   // probe saved 12 %: not kept
      run(128, 0, lost),  run(4, 1, lost),     // probe lost
      run(256, 0, lost),  run(4, 1, lost),     // ...
      run(512, 0, lost),  run(4, 1, lost),
      run(1024, 0, lost), run(4, 1, lost),
      run(1024, 0, lost), run(4, 1, won),      // probe paid
      run(32, 1, won),    run(4, 2, won),      // probe paid
      run(32, 2, idle),   run(4, 4, idle),     // probe paid
      run(32, 4, idle),   run(4, 6, idle),     // probe of 8, at most 6: paid
      run(64, 6, idle),                        // all the model can use: no probe
      run(32, 6, won),    run(4, 7, won),      // the Jacobian's probe paid
      run(64, 7, won),    run(64, 6, idle),
  });
}

TEST(WorkerPool, ThreadCountFollowsTheAffinityMaskUnlessSet) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(thread_count(), CPU_COUNT(&set));
  {
    const ScopedThreadCount outer(3);
    EXPECT_EQ(thread_count(), 3);
    {
      const ScopedThreadCount inner(5);
      EXPECT_EQ(thread_count(), 5);
    }
    EXPECT_EQ(thread_count(), 3);  // the inner scope ends on the outer one's count
  }
  EXPECT_EQ(thread_count(), CPU_COUNT(&set));
}

}  // namespace
}  // namespace dfb
