#pragma once
// The search for one bound of one parameter: the parameter is stepped away
// from its fitted value in multiples jreal of a fixed step, the other flagged
// values are refitted at every trial, and the search stops once the sum of
// squared differences has risen into a window above the best fit's sum, or
// when the step-size increment djreal has become too small or too large.
//
// The loop itself knows nothing of files, fits or the model: each trial is
// handed to a caller-supplied function that sets the trial value for a given
// jreal, refits and scores, so the loop can be driven by any scorer.

#include <functional>
#include <optional>

namespace dfb {

// A search makes at most this many trials; the run ends before a 101st.
inline constexpr int kMaxTrials = 100;

// Single-precision 8.1 and 9.9 widened to double: the window lies 8.1 to 9.9
// times the mean squared difference above the best fit's sum.
inline constexpr double kWindowLowFactor = 8.099999785423279;
inline constexpr double kWindowHighFactor = 9.900000214576721;
// |djreal| limits: single-precision 0.2 widened, and 1000. As djreal only
// takes values ±2^k they act as 0.125 and 1024.
inline constexpr double kSmallStepLimit = 0.20000000298023224;
inline constexpr double kLargeStepLimit = 1000.0;

struct SearchWindow {
  double lower = 0.0;
  double upper = 0.0;
};

// lower = (ndata + 8.1)·measured_err, upper = (ndata + 9.9)·measured_err.
// ndata·measured_err is the best fit's sum of squares.
SearchWindow search_window(int ndata, double measured_err);

enum class SearchStop {
  in_window,    // the trial's sum lies in the window (both ends inclusive)
  small_step,   // |djreal| <= 0.2
  large_step,   // |djreal| >= 1000
  trial_limit,  // a 101st trial was about to begin
};

// What one trial reports back: the searched slot's value as the refit
// returned it, and the trial's (undivided) sum of squared differences.
struct TrialScore {
  double value = 0.0;
  double sum = 0.0;
};

struct SearchResult {
  SearchStop stop = SearchStop::trial_limit;
  int trials = 0;       // trials made
  double jreal = 0.0;   // multiple of the step in the last trial made
  TrialScore last;      // that trial's score; its value is the bound
};

// Runs one trial at the given multiple of the step.
using TrialFunction = std::function<TrialScore(double jreal)>;
// Told after every trial that does not end the search: its score, the jreal
// it ran at and the increment that leads to the next trial.
using ProgressFunction = std::function<void(const TrialScore& score, double jreal, double djreal)>;

// Which test, if any, ends the search after a trial with sum `sum` reached
// through the increment `djreal`: in_window, small_step or large_step, tried
// in this order; nothing when the search goes on.
std::optional<SearchStop> stop_test(double sum, double djreal, const SearchWindow& window);

// The next increment: doubled while the sum is below the window and the
// search moves outward; reversed and halved when it has overshot; halved
// while it keeps moving back. A sum that is not a number counts as above.
double next_increment(double djreal, double sum, const SearchWindow& window);

// jreal = 1, djreal = 1, then trials until a stop test holds or the trial
// limit is reached.
SearchResult search_bound(const SearchWindow& window, const TrialFunction& run_trial,
                          const ProgressFunction& report_progress);

}  // namespace dfb
