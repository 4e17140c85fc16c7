#include "model/worker_pool.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace dfb {

namespace {

constexpr int kMaxThreads = 256;

// Ranges per thread of an evaluation: short enough that a thread which
// another process takes the core from holds the others up by little, few
// enough that claiming them costs nothing beside a wavelength's sums.
constexpr std::size_t kRangesPerThread = 4;

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int affinity_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::clamp(CPU_COUNT(&set), 1, kMaxThreads);
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreads);
}

// CPU time of the calling thread.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The calling thread's own part of a shared evaluation.
struct OwnPart {
  std::size_t items = 0;
  double wall = 0.0;  // seconds from its first range to the end of its last
  double cpu = 0.0;   // of which it ran on a CPU
};

// What an evaluation of `count` items would have taken on the calling
// thread alone: all items at the pace it ran its own (the items of an
// evaluation cost alike), plus, once, the time
// it was kept from its CPU meanwhile. Losing the CPU to another process is
// an event of a few milliseconds, not a cost per item: scaled with the
// items, a caller that lost its CPU after 2 items of 58 would count as if
// alone it had lost it 29 times, and sharing would seem to pay where it
// does not.
double time_alone(const OwnPart& own, std::size_t count) {
  const double pace = own.cpu / static_cast<double>(own.items);
  return pace * static_cast<double>(count) + std::max(0.0, own.wall - own.cpu);
}

// Releases the busy flag when the evaluation that set it ends, on every path.
class BusyHold {
 public:
  explicit BusyHold(std::atomic<bool>& busy) : busy_(busy) {}
  ~BusyHold() { busy_.store(false, std::memory_order_release); }
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;

 private:
  std::atomic<bool>& busy_;
};

// The workers and the one evaluation on offer to them.
//
// An evaluation is offered under a generation number. A worker woken for it
// joins by counting itself into `entry_` while the evaluation is open; the
// caller takes ranges itself, then closes the evaluation and waits only for
// the workers that joined. A worker that the system has not yet run when
// the ranges run out therefore holds nothing up, and one that wakes after
// the evaluation ended finds another generation (or a closed entry) and goes
// back to sleep without touching the evaluation.
//
// The caller also times each shared evaluation and estimates its time alone
// (time_alone), and a HelperBudget sets the helpers of the next ones from
// that.
class WorkerPool {
 public:
  // One pool per process: the workers are started once and reused by the
  // hundreds of evaluations of a fit, and the number of threads is a
  // property of the process (its affinity mask), not of one evaluation.
  static WorkerPool& instance() {
    static WorkerPool pool;
    return pool;
  }

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  ~WorkerPool() {
    stopping_.store(true, std::memory_order_release);
    for (int w = 0; w < started_; ++w) {
      workers_[w].ticket.fetch_add(1, std::memory_order_release);
      workers_[w].ticket.notify_one();
    }
    for (int w = 0; w < started_; ++w) workers_[w].thread.join();
  }

  int threads() const {
    const int forced = forced_.load(std::memory_order_relaxed);
    return forced > 0 ? forced : affinity_;
  }

  int set_threads(int count) {
    const int replaced = forced_.exchange(std::clamp(count, 0, kMaxThreads), std::memory_order_relaxed);
    fresh_budget_.store(true, std::memory_order_relaxed);  // no experience of the new count yet
    return replaced;
  }

  void run(std::size_t count, std::size_t min_per_thread, RangeTask task, void* context) {
    if (count == 0) return;
    const std::size_t worth = count / std::max<std::size_t>(min_per_thread, 1);
    const int wanted = static_cast<int>(std::min<std::size_t>(worth, threads()));
    if (wanted <= 1 || busy_.exchange(true, std::memory_order_acquire)) {
      task(context, 0, count);
      return;
    }
    const BusyHold hold(busy_);
    if (fresh_budget_.exchange(false, std::memory_order_relaxed)) budget_ = HelperBudget{};
    const int helpers = start_workers(budget_.helpers(wanted - 1));
    if (helpers == 0) {
      task(context, 0, count);
      return;
    }
    share(helpers, count, task, context);
  }

 private:
  static constexpr std::uint64_t kClosed = std::uint64_t{1} << 31;
  static constexpr std::uint64_t kJoinedMask = kClosed - 1;

  struct alignas(64) Worker {
    std::atomic<std::uint32_t> ticket{0};  // generation of the last evaluation offered
    std::thread thread;
  };

  WorkerPool() = default;

  // Offers the evaluation to `helpers` workers, takes ranges itself, waits
  // for the workers that joined, and tells the budget the evaluation's wall
  // time and the time it would have taken alone. An evaluation whose ranges
  // all went to the workers tells it nothing: there is no time alone to
  // compare with.
  void share(int helpers, std::size_t count, RangeTask task, void* context) {
    const Clock::time_point start = Clock::now();
    offer(helpers, count, task, context);
    const OwnPart own = take_own_part();
    wait_for_joined();
    const double total = seconds(Clock::now() - start);
    if (own.items > 0) budget_.record(helpers, total, time_alone(own, count));
  }

  // Runs ranges on the calling thread until none is left, timed.
  OwnPart take_own_part() {
    OwnPart own;
    const double cpu_start = thread_cpu_seconds();
    const Clock::time_point start = Clock::now();
    own.items = take_ranges();
    own.wall = seconds(Clock::now() - start);
    own.cpu = thread_cpu_seconds() - cpu_start;
    return own;
  }

  // Puts the evaluation on offer and wakes `helpers` workers for it.
  void offer(int helpers, std::size_t count, RangeTask task, void* context) {
    task_ = task;
    context_ = context;
    count_ = count;
    range_ = std::max<std::size_t>(1, count / (static_cast<std::size_t>(helpers + 1) * kRangesPerThread));
    next_.store(0, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    if (++generation_ == 0) ++generation_;  // 0 is the ticket of a worker never offered anything
    entry_.store(std::uint64_t{generation_} << 32, std::memory_order_release);
    for (int w = 0; w < helpers; ++w) {
      workers_[w].ticket.store(generation_, std::memory_order_release);
      workers_[w].ticket.notify_one();
    }
  }

  // Closes the evaluation to late workers and sleeps until those that
  // joined have finished their ranges.
  void wait_for_joined() {
    const std::uint64_t entry = entry_.fetch_or(kClosed, std::memory_order_acq_rel);
    const auto joined = static_cast<std::uint32_t>(entry & kJoinedMask);
    for (std::uint32_t done = done_.load(std::memory_order_acquire); done != joined;
         done = done_.load(std::memory_order_acquire)) {
      done_.wait(done, std::memory_order_acquire);
    }
  }

  // Starts workers up to `count` and returns how many there are. Whatever
  // keeps a thread from starting (the system refuses it, or its state
  // cannot be allocated) leaves the evaluation to those already running;
  // the next evaluation tries again.
  int start_workers(int count) noexcept {
    try {
      for (; started_ < count; ++started_) {
        const int index = started_;
        workers_[index].thread = std::thread([this, index] { work(index); });
      }
    } catch (...) {
    }
    return std::min(count, started_);
  }

  void work(int index) {
    Worker& self = workers_[index];
    std::uint32_t seen = 0;
    for (;;) {
      self.ticket.wait(seen, std::memory_order_acquire);
      seen = self.ticket.load(std::memory_order_acquire);
      if (stopping_.load(std::memory_order_acquire)) return;
      if (!join(seen)) continue;
      take_ranges();
      done_.fetch_add(1, std::memory_order_release);
      done_.notify_one();
    }
  }

  // Counts the worker into the evaluation of `generation` if it is still open.
  bool join(std::uint32_t generation) {
    std::uint64_t entry = entry_.load(std::memory_order_acquire);
    for (;;) {
      if ((entry >> 32) != generation || (entry & kClosed) != 0) return false;
      if (entry_.compare_exchange_weak(entry, entry + 1, std::memory_order_acquire,
                                       std::memory_order_acquire)) {
        return true;
      }
    }
  }

  // Runs ranges until none is left; returns the number of items it ran.
  std::size_t take_ranges() {
    std::size_t items = 0;
    for (;;) {
      const std::size_t begin = next_.fetch_add(range_, std::memory_order_relaxed);
      if (begin >= count_) return items;
      const std::size_t end = std::min(begin + range_, count_);
      task_(context_, begin, end);
      items += end - begin;
    }
  }

  const int affinity_ = affinity_cpu_count();
  std::atomic<int> forced_{0};
  std::atomic<bool> busy_{false};
  std::atomic<bool> stopping_{false};
  std::unique_ptr<Worker[]> workers_ = std::make_unique<Worker[]>(kMaxThreads - 1);
  int started_ = 0;
  HelperBudget budget_;  // used by the caller that holds busy_
  std::atomic<bool> fresh_budget_{false};  // set_threads asks for a new budget

  // The evaluation on offer; written by the caller that holds busy_ before
  // it opens the entry, read by the workers that joined.
  std::uint32_t generation_ = 0;
  RangeTask task_ = nullptr;
  void* context_ = nullptr;
  std::size_t count_ = 0;
  std::size_t range_ = 1;
  alignas(64) std::atomic<std::size_t> next_{0};      // first item not yet claimed
  alignas(64) std::atomic<std::uint64_t> entry_{0};   // generation, closed flag, workers joined
  alignas(64) std::atomic<std::uint32_t> done_{0};    // joined workers that have finished
};

}  // namespace

int HelperBudget::helpers(int most) {
  if (!probing_ && limit_ < most && --until_probe_ < 0) start_probe();
  return std::min(most, probing_ ? probe_ : limit_);
}

void HelperBudget::record(int helpers, double total, double alone) {
  window_.total += total;
  window_.alone += alone;
  window_.widest = std::max(window_.widest, helpers);
  if (++window_.judged == kWindow) judge();
}

// The probe's window holds its own evaluations only.
void HelperBudget::start_probe() {
  probing_ = true;
  probe_ = std::max(1, 2 * limit_);
  window_ = Window{};
}

void HelperBudget::judge() {
  if (probing_) {
    // Kept only if it saved a clear part of the time alone: under load, one
    // evaluation that a worker happened to help makes a window pay by a few
    // percent, and the windows after it lose again.
    const bool paid = window_.total < kProbeGain * window_.alone;
    probing_ = false;
    if (paid) limit_ = std::max(limit_, window_.widest);
    wait_ = paid ? kProbeInterval : std::min(2 * wait_, kLongestWait);
    until_probe_ = wait_;
  } else if (!(window_.total < window_.alone)) {
    limit_ = window_.widest / 2;
    until_probe_ = wait_;
  }
  window_ = Window{};
}

int thread_count() { return WorkerPool::instance().threads(); }

int set_thread_count(int count) { return WorkerPool::instance().set_threads(count); }

void run_ranges(std::size_t count, std::size_t min_per_thread, RangeTask task, void* context) {
  WorkerPool::instance().run(count, min_per_thread, task, context);
}

}  // namespace dfb
