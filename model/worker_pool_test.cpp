#include "model/worker_pool.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <functional>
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
// GCC takes the free() of a replaced operator delete, once inlined where
// the block came from operator new, for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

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
// thread has run one (10 s at most): whether another thread helped. Each
// range that another thread runs calls `on_helper` there, one at a time.
bool another_thread_helps(const std::function<void()>& on_helper = [] {}) {
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable helped_now;
  bool helped = false;
  parallel_ranges(64, 1, [&](std::size_t, std::size_t) noexcept {
    std::unique_lock<std::mutex> lock(mutex);
    if (std::this_thread::get_id() != caller) {
      on_helper();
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

// Signals meant for the process reach the thread that runs the program,
// never a helper: every helper blocks them, and starting helpers leaves the
// caller's own mask as it was.
TEST(WorkerPool, HelpersTakeNoSignal) {
  const ScopedThreadCount scoped(4);
  bool helper_open_to_signals = false;
  ASSERT_TRUE(another_thread_helps([&] {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) {
      if (sigismember(&mask, signal_number) != 1) helper_open_to_signals = true;
    }
  }));
  EXPECT_FALSE(helper_open_to_signals);
  sigset_t own;
  pthread_sigmask(SIG_BLOCK, nullptr, &own);
  EXPECT_EQ(sigismember(&own, SIGTERM), 0);
}

// Evaluations fed to a HelperBudget: `times` alike evaluations in a row,
// each of which could use `most` helpers and must be given `helpers`. One
// that is shared then took `wall` ms and its items would have cost the
// calling thread `cpu` ms of CPU time; one run alone (no helpers) took
// `wall` ms, `cpu` of them on a CPU. The figures are recorded from
// dfb_error_bounds on 58 points and 8 CPUs, idle and with every CPU held by
// another process; its model evaluations could use 6 helpers and its
// Jacobians 7, and they alternate.
struct Step {
  int times;
  int most;
  int helpers;
  double wall;
  double cpu;
};

void expect_helpers(HelperBudget& budget, const std::vector<Step>& steps) {
  int evaluation = 0;
  for (std::size_t row = 0; row < steps.size(); ++row) {
    const Step& step = steps[row];
    for (int k = 0; k < step.times; ++k, ++evaluation) {
      const int given = budget.helpers(step.most);
      ASSERT_EQ(given, step.helpers) << "row " << row << ", evaluation " << evaluation;
      if (given > 0) {
        budget.record(given, step.wall * 1e-3, step.cpu * 1e-3);
      } else {
        budget.record_alone(step.wall * 1e-3, step.cpu * 1e-3);
      }
    }
  }
}

// Model and Jacobian evaluations alternate with different helper counts and
// are judged together, sixteen at a time. Idle, sharing pays and stays.
// With every CPU busy, the first window lost against the items' CPU time
// (no worker got a CPU in time for the first ones, and one evaluation
// waited 3 ms); sixteen evaluations alone then found that a thread alone
// takes twice its CPU time, and against that the next window paid, two
// waits of 3.5 and 7 ms included. A lost window also tells that other
// processes hold CPUs.
TEST(HelperBudget, AlternatingCountsAreJudgedTogether) {
  HelperBudget idle;
  expect_helpers(idle, {
      // idle: 2.46 against 10.37 ms
      {1, 6, 6, 0.121, 0.330}, {1, 6, 6, 0.119, 0.287}, {1, 7, 7, 0.223, 1.214},
      {1, 6, 6, 0.123, 0.317}, {1, 7, 7, 0.196, 0.982}, {1, 6, 6, 0.129, 0.340},
      {1, 7, 7, 0.181, 1.126}, {1, 6, 6, 0.102, 0.361}, {1, 7, 7, 0.197, 1.027},
      {1, 6, 6, 0.120, 0.296}, {1, 7, 7, 0.191, 0.992}, {1, 6, 6, 0.123, 0.298},
      {1, 7, 7, 0.184, 1.060}, {1, 6, 6, 0.116, 0.283}, {1, 7, 7, 0.209, 1.146},
      {1, 6, 6, 0.122, 0.311},
      {1, 6, 6, 0.098, 0.309},
  });
  EXPECT_FALSE(idle.contended());
  HelperBudget busy;
  expect_helpers(busy, {
      // busy: 8.02 against 7.85 ms lost
      {1, 6, 6, 0.245, 0.241}, {1, 6, 6, 0.224, 0.223}, {1, 7, 7, 0.838, 0.838},
      {1, 6, 6, 0.224, 0.224}, {1, 7, 7, 0.838, 0.824}, {1, 6, 6, 0.227, 0.246},
      {1, 7, 7, 0.612, 0.862}, {1, 6, 6, 0.149, 0.245}, {1, 7, 7, 0.233, 0.864},
      {1, 6, 6, 3.424, 0.267}, {1, 7, 7, 0.217, 0.681}, {1, 6, 6, 0.119, 0.334},
      {1, 7, 7, 0.229, 0.787}, {1, 6, 6, 0.100, 0.238}, {1, 7, 7, 0.211, 0.687},
      {1, 6, 6, 0.130, 0.294},
      // alone: 16.85 ms for 7.81 ms of CPU time
      {1, 6, 0, 0.243, 0.243}, {1, 7, 0, 0.942, 0.941}, {1, 6, 0, 0.240, 0.240},
      {1, 7, 0, 4.952, 1.095}, {1, 6, 0, 0.204, 0.204}, {1, 7, 0, 0.672, 0.672},
      {1, 6, 0, 0.195, 0.195}, {1, 7, 0, 0.664, 0.664}, {1, 6, 0, 0.192, 0.192},
      {1, 7, 0, 0.664, 0.664}, {1, 6, 0, 5.383, 0.202}, {1, 7, 0, 0.679, 0.678},
      {1, 6, 0, 0.198, 0.198}, {1, 7, 0, 0.754, 0.753}, {1, 6, 0, 0.195, 0.195},
      {1, 7, 0, 0.675, 0.673},
      // 12.49 against 7.38 ms of CPU time, 15.9 ms alone: paid
      {1, 6, 6, 0.135, 0.233}, {1, 7, 7, 0.196, 0.716}, {1, 7, 7, 0.242, 0.686},
      {1, 6, 6, 0.104, 0.223}, {1, 6, 6, 0.118, 0.227}, {1, 7, 7, 3.560, 0.866},
      {1, 6, 6, 0.125, 0.231}, {1, 7, 7, 0.166, 0.604}, {1, 6, 6, 0.093, 0.225},
      {1, 7, 7, 0.189, 0.596}, {1, 6, 6, 0.136, 0.213}, {1, 6, 6, 0.095, 0.189},
      {1, 7, 7, 6.911, 1.312}, {1, 6, 6, 0.138, 0.242}, {1, 7, 7, 0.190, 0.603},
      {1, 6, 6, 0.097, 0.211},
      {1, 7, 7, 0.172, 0.602},
  });
  EXPECT_TRUE(busy.contended());  // threads that wait sleep at once from the first loss on
}

// Where sharing gains nothing even against a thread alone that has its CPU
// to itself, a window that lost is confirmed by a second one after sixteen
// evaluations alone, and then halves the helpers, down to none. Each probe
// that loses, or saves less than a tenth, doubles the wait before the next
// one, up to 1024 evaluations; one that saves more keeps its helpers, sets
// the wait back to 32, and the next probe tries twice as many, up to all
// that an evaluation can use. Figures: a Jacobian that no worker helped
// with, one alone, one that a helper saved half of and one it saved 4 % of
// under load; a model evaluation on an idle machine.
TEST(HelperBudget, LossesAreConfirmedThenHalvedAndProbesClimbBack) {
  struct Figures {
    int most;
    double wall, cpu;
  };
  const Figures lost{7, 0.838, 0.838};
  const Figures lone{7, 0.664, 0.664};
  const Figures won{7, 0.309, 0.567};
  const Figures slight{7, 0.194, 0.202};
  const Figures idle{6, 0.121, 0.330};
  auto run = [](int times, int helpers, Figures f) {
    return Step{times, f.most, helpers, f.wall, f.cpu};
  };
  HelperBudget budget;
  expect_helpers(budget, {
      run(16, 7, lost),   run(16, 0, lone),    run(16, 7, lost),   // 7 → 3
      run(16, 3, lost),   run(16, 0, lone),    run(16, 3, lost),   // 3 → 1
      run(16, 1, lost),   run(16, 0, lone),    run(16, 1, lost),   // 1 → 0
      run(32, 0, lone),   run(16, 1, lost),                        // probe lost
      run(64, 0, lone),   run(16, 1, slight),                      // not kept
      run(128, 0, lone),  run(16, 1, lost),
      run(256, 0, lone),  run(16, 1, lost),
      run(512, 0, lone),  run(16, 1, lost),
      run(1024, 0, lone), run(16, 1, lost),
      run(1024, 0, lone), run(16, 1, won),                         // probe paid
      run(32, 1, won),    run(16, 2, won),
      run(32, 2, idle),   run(16, 4, idle),
      run(32, 4, idle),   run(16, 6, idle),    // probe of 8, at most 6
      run(64, 6, idle),                        // all the model can use: no probe
      run(32, 6, won),    run(16, 7, won),     // the Jacobian's probe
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
