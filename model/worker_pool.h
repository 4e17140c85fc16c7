#pragma once
// The threads that the spectrum model and the analytic Jacobian share their
// wavelengths out to. Each wavelength's sums over the sections depend on no
// other wavelength, so the wavelengths of one evaluation are cut into
// consecutive ranges that the calling thread and sleeping workers claim one
// after another. No thread busy-waits: a worker sleeps until it is handed a
// range and the caller sleeps until the ranges it did not take itself are
// done. Where other processes hold the cores and sharing still costs more
// than it saves, the evaluations that follow are shared with fewer workers
// or none (HelperBudget below), so that they cost what they cost on one thread.

#include <cstddef>
#include <limits>
#include <memory>
#include <type_traits>

namespace dfb {

// The number of threads an evaluation may use, the calling thread included:
// the CPUs of the process's affinity mask (read once), unless set below.
int thread_count();

// Sets the number of threads from now on; a count below 1 returns to the
// affinity mask. Returns the setting it replaces (0 for the affinity mask).
// Tests and benchmarks compare and time counts with it; the programs never
// call it.
int set_thread_count(int count);

// Holds a thread count for its lifetime, then returns to the setting it
// replaced, so that nested scopes end on the count of the enclosing one.
class ScopedThreadCount {
 public:
  explicit ScopedThreadCount(int count) : replaced_(set_thread_count(count)) {}
  ~ScopedThreadCount() { set_thread_count(replaced_); }
  ScopedThreadCount(const ScopedThreadCount&) = delete;
  ScopedThreadCount& operator=(const ScopedThreadCount&) = delete;

 private:
  int replaced_;
};

// One range [begin, end) of a parallel evaluation. A task must not throw:
// the workers that joined an evaluation run ranges out of the caller's
// frame until the last one is done, so nothing may leave that frame early.
using RangeTask = void (*)(void* context, std::size_t begin, std::size_t end) noexcept;

// Runs task over consecutive ranges that together cover [0, count) once
// each, on the calling thread and at most thread_count() − 1 workers, and
// returns when all are done. A thread is only asked to help when it gets at
// least min_per_thread items, so a small count stays on the calling thread.
// Ranges run in any order and at the same time: the task writes only what
// its own items own. A call made while another evaluation holds the workers
// (another calling thread, or a task itself) runs on its own thread alone,
// and so does the part of an evaluation that no worker could be started
// for.
void run_ranges(std::size_t count, std::size_t min_per_thread, RangeTask task, void* context);

// run_ranges with body(begin, end) for the task; the body is noexcept.
template <class Body>
void parallel_ranges(std::size_t count, std::size_t min_per_thread, Body&& body) {
  using Callable = std::remove_reference_t<Body>;
  static_assert(std::is_nothrow_invocable_v<Callable&, std::size_t, std::size_t>,
                "the body of a parallel evaluation must be noexcept");
  const RangeTask task = [](void* context, std::size_t begin, std::size_t end) noexcept {
    (*static_cast<Callable*>(context))(begin, end);
  };
  run_ranges(count, min_per_thread, task,
             const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

// How many helpers (workers beside the calling thread) the shared
// evaluations of a process get; the pool asks it before each evaluation and
// tells it the times of each one. When other processes hold the CPUs, a
// worker that has taken a range may wait for a CPU while the caller waits
// for it: sharing can then cost more than it saves.
//
// So shared evaluations are judged kWindow at a time, whatever helper count
// each used (the model and the Jacobian of one fit ask for different counts
// and alternate): the window's wall time against the time the calling
// thread would have taken alone. That is the CPU time of the items times
// the slowdown that evaluations run alone met lately: on a machine whose
// CPUs other processes hold, a thread alone has its CPU only part of the
// time. A window that lost is judged again once: the next evaluations run
// alone to learn what an evaluation costs alone now, and the window after
// them, with the same helpers, decides; if it lost as well, the most
// helpers it used are halved, down to none. Below the count asked for, a
// window with twice as many is tried after a while and kept if it saved a
// tenth of the time alone; each probe that does not doubles the wait
// before the next, so a machine that stays busy pays for few of them.
// Single evaluations are not judged: one worker that woke late on an idle
// machine says little.
//
// Pure logic: the times come from the caller, so tests feed recorded ones.
class HelperBudget {
 public:
  static constexpr int kWindow = 16;          // shared evaluations judged together
  static constexpr int kProbeInterval = 32;   // evaluations below the count asked for, then a probe
  static constexpr int kLongestWait = 1024;   // the wait that probes which lost double up to
  static constexpr double kProbeGain = 0.9;   // a probe is kept below this share of the time alone
  static constexpr int kAloneToRecheck = 16;  // lone evaluations before a window is judged again
  static constexpr double kLoneKeep = 15.0 / 16.0;  // weight of the earlier lone evaluations

  // Helpers for the next evaluation, at most `most`.
  int helpers(int most);

  // A shared evaluation with `helpers` helpers took `wall` seconds; its
  // items would have cost the calling thread `cpu` seconds of CPU time.
  void record(int helpers, double wall, double cpu);

  // An evaluation on the calling thread alone took `wall` seconds, of which
  // the thread ran on a CPU for `cpu`.
  void record_alone(double wall, double cpu);

  // Whether a window has lost: other processes hold CPUs, and threads that
  // wait should sleep at once rather than spin and yield first.
  bool contended() const { return contended_; }

 private:
  double slowdown() const;  // wall time per CPU second of the lone evaluations, at least 1
  void start_probe();
  void start_recheck();
  void judge();

  int limit_ = std::numeric_limits<int>::max();  // none until a window loses
  bool probing_ = false;
  int probe_ = 0;
  int wait_ = kProbeInterval;
  int until_probe_ = kProbeInterval;
  bool contended_ = false;
  bool rechecking_ = false;  // the window being summed decides after a loss
  int alone_left_ = 0;       // lone evaluations still to run for the recheck
  double lone_wall_ = 0.0;   // decaying sums over the lone evaluations
  double lone_cpu_ = 0.0;

  // The shared evaluations summed since the last judgement.
  struct Window {
    double total = 0.0;
    double alone = 0.0;
    int widest = 0;  // the most helpers one of them used
    int judged = 0;
  };
  Window window_;
};

}  // namespace dfb
