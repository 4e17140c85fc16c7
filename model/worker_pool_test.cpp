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

// Workers that make evaluations slower than the calling thread alone (here:
// a worker's range takes 2 ms, the caller's none) are halved after a window
// of such evaluations and given up after another; the next evaluations run
// on the calling thread in one range, and after a while sharing is tried
// again.
TEST(WorkerPool, SharingThatDoesNotPayIsGivenUpAndTriedAgain) {
  const ScopedThreadCount scoped(4);
  const std::thread::id caller = std::this_thread::get_id();
  auto ranges_of_one_evaluation = [&] {
    std::atomic<int> ranges{0};
    parallel_ranges(64, 1, [&](std::size_t, std::size_t) noexcept {
      ranges.fetch_add(1);
      if (std::this_thread::get_id() != caller) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    return ranges.load();
  };
  constexpr int kWindow = 8;
  for (int k = 0; k < 2 * kWindow; ++k) EXPECT_GT(ranges_of_one_evaluation(), 1) << k;
  for (int k = 0; k < 8; ++k) EXPECT_EQ(ranges_of_one_evaluation(), 1) << k;
  bool tried_again = false;
  for (int k = 0; k < 40 && !tried_again; ++k) tried_again = ranges_of_one_evaluation() > 1;
  EXPECT_TRUE(tried_again);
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
