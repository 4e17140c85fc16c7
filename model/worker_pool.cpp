#include "model/worker_pool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

namespace dfb {

namespace {

constexpr int kMaxThreads = 256;

// Ranges per thread of an evaluation: short enough that a thread which
// another process takes the core from holds the others up by little, few
// enough that claiming them costs nothing beside a wavelength's sums.
constexpr std::uint32_t kRangesPerThread = 4;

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

// Returns once `word` no longer holds `expected`; a thread asleep in it
// wakes on a wake that names one of `bits`. On a machine whose other CPUs
// are free, std::atomic::wait first spins and yields a little, which often
// sees the change without sleeping. Where other processes hold the CPUs
// (`at_once`) the thread sleeps in the kernel at once instead: a thread that
// yields its CPU to another process gets it back only after that process's
// time slice, milliseconds later, and so holds up the evaluation.
//
// Neither way can sleep through the change it waits for. Every waker
// changes the word before it wakes, and the kernel compares the word with
// `expected` and queues the thread in one step as far as wakes of the word
// go: a change that lands after the load below either makes the system call
// return at once or finds the thread queued. std::atomic::wait gives the
// same promise for its own wake. A thread woken for nothing (a wake meant for
// an earlier evaluation, a signal) finds the word unchanged and sleeps again.
void wait_while(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::uint32_t bits,
                bool at_once) {
  if (!at_once) {
    word.wait(expected, std::memory_order_acquire);
    return;
  }
  while (word.load(std::memory_order_acquire) == expected) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected,
            nullptr, nullptr, bits);
  }
}

// Wakes every thread waiting in `word`: those asleep in the kernel whose
// bits meet `bits`, and those in std::atomic::wait, which has its own way of
// sleeping (the modes of wait_while change between evaluations, so either
// kind may be there). The library's wake does not serve for both: it may
// leave out its system call when the library counts none of its own waiters
// on the word, and a thread asleep in the kernel directly is not one of
// them. Until a thread of the process may have slept in the kernel directly
// (`kernel_sleepers`), the library's wake alone reaches every waiter and the
// direct one is left out: on an idle machine it would be a system call per
// wake for nobody.
void wake(std::atomic<std::uint32_t>& word, std::uint32_t bits, bool kernel_sleepers) {
  if (kernel_sleepers) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_BITSET_PRIVATE,
            std::numeric_limits<int>::max(), nullptr, nullptr, bits);
  }
  word.notify_all();
}

// The bit a worker sleeps under, and the bits of the first `helpers` workers
// (workers from 31 on share the last bit).
std::uint32_t worker_bit(int index) { return std::uint32_t{1} << std::min(index, 31); }
std::uint32_t helper_bits(int helpers) {
  return helpers >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << helpers) - 1;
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
// An evaluation is offered under a generation number, which the counter of
// its first unclaimed item carries in its upper half. A thread claims a
// range by advancing that counter only while it still holds the generation
// the thread read, so a worker that wakes after its evaluation ended finds
// another generation and goes back to sleep without touching anything. The
// caller takes ranges itself, then waits only for items that workers have
// claimed and not finished: a worker that the system has not run yet, or
// that found no range left, holds nothing up. (Under load a woken worker
// may get a CPU only milliseconds later.)
//
// The caller also times each evaluation, and a HelperBudget sets the
// helpers of the next ones from that.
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
    offered_.fetch_add(1, std::memory_order_release);
    wake(offered_, FUTEX_BITSET_MATCH_ANY, true);
    for (int w = 0; w < started_; ++w) workers_[w].join();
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
    if (wanted <= 1 || count > kMostShared || busy_.exchange(true, std::memory_order_acquire)) {
      task(context, 0, count);
      return;
    }
    const BusyHold hold(busy_);
    if (fresh_budget_.exchange(false, std::memory_order_relaxed)) budget_ = HelperBudget{};
    // Both before the evaluation is published (the release stores of next_
    // and offered_), so every thread that takes part in it sees them set as
    // here or later; see the members for why the second never goes back.
    sleep_in_kernel_at_once_.store(budget_.contended(), std::memory_order_relaxed);
    if (budget_.contended()) kernel_sleepers_possible_.store(true, std::memory_order_relaxed);
    const int helpers = start_workers(budget_.helpers(wanted - 1));
    if (helpers == 0) {
      run_alone(count, task, context);
      return;
    }
    share(helpers, static_cast<std::uint32_t>(count), task, context);
  }

 private:
  // Items of an evaluation that can be shared: the item counter holds them
  // in the lower half of 64 bits, and no claim may reach into the upper one.
  static constexpr std::size_t kMostShared = std::size_t{1} << 31;

  // A range claimed from the evaluation on offer, with what runs it.
  struct Claim {
    RangeTask task;
    void* context;
    std::uint32_t begin, end, count;
  };

  WorkerPool() = default;

  // Runs the evaluation on the calling thread and tells the budget how
  // long it took and for how much of that the thread had a CPU.
  void run_alone(std::size_t count, RangeTask task, void* context) {
    const Clock::time_point start = Clock::now();
    const double cpu_start = thread_cpu_seconds();
    task(context, 0, count);
    budget_.record_alone(seconds(Clock::now() - start), thread_cpu_seconds() - cpu_start);
  }

  // Offers the evaluation to `helpers` workers, takes ranges itself, waits
  // for the items the workers claimed, and tells the budget the
  // evaluation's wall time and the CPU time its items would have cost the
  // calling thread (its own CPU time per item times all items; the items of
  // an evaluation cost alike). The caller claims its first range before any
  // worker is woken, so that it runs items of every evaluation.
  void share(int helpers, std::uint32_t count, RangeTask task, void* context) {
    const Clock::time_point start = Clock::now();
    publish(helpers, count, task, context);
    Claim first{};
    claim_range(generation_, first);  // the first range of a fresh evaluation: always there
    offered_.store(generation_, std::memory_order_release);
    // A worker asleep in the kernel directly found sleep_in_kernel_at_once_
    // set, by this caller or an earlier one, and whoever set it set
    // kernel_sleepers_possible_ too. This caller did so itself or holds busy_
    // after that one (its release of busy_, this one's acquire), so it reads
    // the flag set and makes the direct wake. A worker that the wake does not
    // reach in time (not among the bits, or not run by the system yet) holds
    // nothing up: it has claimed no range, and this thread takes every range
    // left below and then waits only for the items claimed.
    wake(offered_, helper_bits(helpers), kernel_sleepers_possible_.load(std::memory_order_relaxed));
    const double cpu_start = thread_cpu_seconds();
    const std::uint32_t own_items = run_claim(first) + take_ranges(generation_);
    const double own_cpu = thread_cpu_seconds() - cpu_start;
    count_finished(own_items, count);
    wait_for_items(count);
    budget_.record(helpers, seconds(Clock::now() - start),
                   own_cpu * (static_cast<double>(count) / static_cast<double>(own_items)));
  }

  // Writes the evaluation and opens its ranges to claims under a new
  // generation; workers learn of it from offered_.
  void publish(int helpers, std::uint32_t count, RangeTask task, void* context) {
    const auto threads = static_cast<std::uint32_t>(helpers + 1);
    task_.store(task, std::memory_order_relaxed);
    context_.store(context, std::memory_order_relaxed);
    count_.store(count, std::memory_order_relaxed);
    range_.store(std::max<std::uint32_t>(1, count / (threads * kRangesPerThread)),
                 std::memory_order_relaxed);
    // The finished count may start again. The last shared evaluation
    // returned only once its count was reached (and this caller holds busy_
    // after its caller), so every item of it was counted by the thread that
    // ran it: no addition to it is left. A worker that wakes for it only now
    // finds the generation changed, claims nothing and adds nothing. The
    // workers of this evaluation add only after a claim, which reads the
    // generation stored below, after this. What may still come from the last
    // evaluation is the wake of its last addition: a wake for nothing, which
    // wait_while sleeps through again.
    done_.store(0, std::memory_order_relaxed);
    helpers_.store(helpers, std::memory_order_relaxed);
    if (++generation_ == 0) ++generation_;  // 0 is the generation of a worker never offered anything
    next_.store(std::uint64_t{generation_} << 32, std::memory_order_release);
  }

  // Sleeps until every item of the evaluation has finished. It waits only
  // for items claimed: the caller ran all the others itself and counted
  // them already, and a thread that claimed items runs them to the end
  // (tasks do not throw) and counts them, so the count is reached. The
  // thread whose addition reaches it then wakes this one (count_finished).
  // Only the caller that holds busy_ writes the sleep flags, so this reads
  // what run() stored.
  void wait_for_items(std::uint32_t count) {
    const bool at_once = sleep_in_kernel_at_once_.load(std::memory_order_relaxed);
    for (std::uint32_t done = done_.load(std::memory_order_acquire); done != count;
         done = done_.load(std::memory_order_acquire)) {
      wait_while(done_, done, FUTEX_BITSET_MATCH_ANY, at_once);
    }
  }

  // Starts workers up to `count` and returns how many there are. Whatever
  // keeps a thread from starting (the system refuses it, or its state
  // cannot be allocated) leaves the evaluation to those already running;
  // the next evaluation tries again.
  //
  // Workers take no signal. A signal meant for the process (Ctrl-C, a kill)
  // then reaches the thread that runs the program, and its handler, which
  // removes the run's temporary files, interrupts the one thread that makes
  // and renames them instead of running beside it. A thread starts with the
  // signal mask of the thread that creates it.
  int start_workers(int count) noexcept {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
      for (; started_ < count; ++started_) {
        const int index = started_;
        workers_[index] = std::thread([this, index] { work(index); });
      }
    } catch (...) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return std::min(count, started_);
  }

  // A worker sleeps until an evaluation is offered to the first workers,
  // itself among them, and takes ranges of it.
  void work(int index) {
    const std::uint32_t bit = worker_bit(index);
    std::uint32_t seen = 0;
    for (;;) {
      // This reads the flag as set for the evaluation this worker last saw
      // offered, or as set since: the caller stored it before its release
      // store of offered_, which this worker read with acquire (the first
      // time round, the start of the thread orders it after the store for
      // the evaluation that started it). The caller of the next evaluation
      // may change it while this worker already waits; the worker then waits
      // once more the old way. Seen late, a set flag costs this worker one
      // wait's spinning and yielding in std::atomic::wait; a cleared one (a
      // fresh budget), one sleep without spinning. Neither loses a wake (see
      // share).
      wait_while(offered_, seen, bit, sleep_in_kernel_at_once_.load(std::memory_order_relaxed));
      seen = offered_.load(std::memory_order_acquire);
      if (stopping_.load(std::memory_order_acquire)) return;
      if (index >= helpers_.load(std::memory_order_relaxed)) continue;
      // Items run mean the evaluation is still open: count_ is its count.
      const std::uint32_t items = take_ranges(seen);
      if (items > 0) count_finished(items, count_.load(std::memory_order_relaxed));
    }
  }

  // Runs ranges of the evaluation of `generation` until none is left;
  // returns the number of items it ran.
  std::uint32_t take_ranges(std::uint32_t generation) {
    std::uint32_t items = 0;
    Claim claim{};
    while (claim_range(generation, claim)) items += run_claim(claim);
    return items;
  }

  // Runs a claimed range; returns its items.
  static std::uint32_t run_claim(const Claim& claim) {
    claim.task(claim.context, claim.begin, claim.end);
    return claim.end - claim.begin;
  }

  // Counts the items a thread ran as finished, once per thread and
  // evaluation (so the threads do not contend for the counter range by
  // range). After the item that finishes the evaluation nothing of the
  // evaluation is touched: its caller may return.
  //
  // The caller sleeps in the kernel directly only if it set
  // sleep_in_kernel_at_once_ for this evaluation, and then it set
  // kernel_sleepers_possible_ before publishing it. A worker counts items
  // only after claiming a range of the evaluation, with an acquire of next_
  // that reads the generation published (the publishing store or a claim
  // after it): it finds the flag set, and makes the direct wake. (When the
  // caller makes the last addition itself, no one waits.)
  void count_finished(std::uint32_t items, std::uint32_t count) {
    if (done_.fetch_add(items, std::memory_order_acq_rel) + items == count) {
      wake(done_, FUTEX_BITSET_MATCH_ANY,
           kernel_sleepers_possible_.load(std::memory_order_relaxed));
    }
  }

  // Claims the next range of the evaluation of `generation`; false when
  // none is left or another evaluation is on offer. What the claim runs is
  // read before the counter is advanced: if the caller had moved on to
  // another evaluation meanwhile, the generation in the counter has changed
  // and the claim fails.
  bool claim_range(std::uint32_t generation, Claim& claim) {
    std::uint64_t next = next_.load(std::memory_order_acquire);
    for (;;) {
      if ((next >> 32) != generation) return false;
      claim.task = task_.load(std::memory_order_relaxed);
      claim.context = context_.load(std::memory_order_relaxed);
      claim.count = count_.load(std::memory_order_relaxed);
      claim.begin = static_cast<std::uint32_t>(next);
      if (claim.begin >= claim.count) return false;
      const std::uint32_t left = claim.count - claim.begin;
      claim.end = claim.begin + std::min(range_.load(std::memory_order_relaxed), left);
      if (next_.compare_exchange_weak(next, (std::uint64_t{generation} << 32) | claim.end,
                                      std::memory_order_acquire, std::memory_order_acquire)) {
        return true;
      }
    }
  }

  const int affinity_ = affinity_cpu_count();
  std::atomic<int> forced_{0};
  std::atomic<bool> busy_{false};
  std::atomic<bool> stopping_{false};
  std::unique_ptr<std::thread[]> workers_ = std::make_unique<std::thread[]>(kMaxThreads - 1);
  int started_ = 0;
  HelperBudget budget_;  // used by the caller that holds busy_
  std::atomic<bool> fresh_budget_{false};  // set_threads asks for a new budget
  // How threads wait during the evaluation on offer: set when the budget has
  // judged that other processes hold the CPUs, so that waiters sleep in the
  // kernel at once (see wait_while). Written by the caller that holds busy_
  // at the start of each evaluation; set for good once a window has lost,
  // until a fresh budget (set_threads) clears it. Workers read it late (see
  // work), which costs time, never a wake.
  std::atomic<bool> sleep_in_kernel_at_once_{false};
  // Whether a thread may sleep in the kernel directly, in this evaluation or
  // since an earlier one, so that a wake must make the direct kernel wake
  // besides the library's (see wake). Set with the flag above and never
  // cleared: a worker that read that flag set may still sleep in the kernel
  // after a fresh budget cleared it.
  std::atomic<bool> kernel_sleepers_possible_{false};

  // The evaluation on offer; written by the caller that holds busy_ before
  // it publishes the generation in next_, read by the threads that claim
  // ranges after they read it.
  std::uint32_t generation_ = 0;
  std::atomic<int> helpers_{0};  // workers below this index take part
  std::atomic<RangeTask> task_{nullptr};
  std::atomic<void*> context_{nullptr};
  std::atomic<std::uint32_t> count_{0};
  std::atomic<std::uint32_t> range_{1};
  alignas(64) std::atomic<std::uint64_t> next_{0};  // generation, first item not yet claimed
  alignas(64) std::atomic<std::uint32_t> done_{0};  // items finished
  alignas(64) std::atomic<std::uint32_t> offered_{0};  // generation the workers sleep on
};

}  // namespace

int HelperBudget::helpers(int most) {
  if (alone_left_ > 0) {
    --alone_left_;
    return 0;
  }
  if (!probing_ && limit_ < most && --until_probe_ < 0) start_probe();
  return std::min(most, probing_ ? probe_ : limit_);
}

void HelperBudget::record(int helpers, double wall, double cpu) {
  window_.total += wall;
  window_.alone += cpu * slowdown();
  window_.widest = std::max(window_.widest, helpers);
  if (++window_.judged == kWindow) judge();
}

void HelperBudget::record_alone(double wall, double cpu) {
  lone_wall_ = kLoneKeep * lone_wall_ + wall;
  lone_cpu_ = kLoneKeep * lone_cpu_ + cpu;
}

double HelperBudget::slowdown() const {
  return lone_cpu_ > 0.0 ? std::max(1.0, lone_wall_ / lone_cpu_) : 1.0;
}

// The probe's window holds its own evaluations only.
void HelperBudget::start_probe() {
  probing_ = true;
  probe_ = std::max(1, 2 * limit_);
  window_ = Window{};
}

// Lone evaluations from now on tell what an evaluation costs alone; the
// next window is judged against them.
void HelperBudget::start_recheck() {
  rechecking_ = true;
  alone_left_ = kAloneToRecheck;
  lone_wall_ = 0.0;
  lone_cpu_ = 0.0;
}

void HelperBudget::judge() {
  const bool paid = window_.total < window_.alone;
  contended_ = contended_ || !paid;
  if (probing_) {
    // Kept only if it saved a clear part of the time alone: under load, one
    // evaluation that a worker happened to help makes a window pay by a few
    // percent, and the windows after it lose again.
    const bool kept = window_.total < kProbeGain * window_.alone;
    probing_ = false;
    if (kept) limit_ = std::max(limit_, window_.widest);
    wait_ = kept ? kProbeInterval : std::min(2 * wait_, kLongestWait);
    until_probe_ = wait_;
  } else if (paid) {
    rechecking_ = false;
  } else if (!rechecking_) {
    start_recheck();
  } else {
    rechecking_ = false;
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
