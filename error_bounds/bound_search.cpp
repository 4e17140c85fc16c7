/*
 * Carries out one bound search. search_bound steps jreal from 1 and asks run_trial for each
 * trial's sum. After each trial, stop_test ends the search if the sum lies in the search_window
 * band or |djreal| has left its limits. Otherwise next_increment rescales djreal for the next
 * trial.
 */
#include "error_bounds/bound_search.h"

#include <cmath>

namespace dfb {

SearchWindow search_window(int ndata, double measured_err) {
  const double n = static_cast<double>(ndata);
  return {(n + kWindowLowFactor) * measured_err, (n + kWindowHighFactor) * measured_err};
}

std::optional<SearchStop> stop_test(double sum, double djreal, const SearchWindow& window) {
  if (window.lower <= sum && sum <= window.upper) return SearchStop::in_window;
  if (std::fabs(djreal) <= kSmallStepLimit) return SearchStop::small_step;
  if (std::fabs(djreal) >= kLargeStepLimit) return SearchStop::large_step;
  return std::nullopt;
}

double next_increment(double djreal, double sum, const SearchWindow& window) {
  // Below the window an outward step doubles and a backward one reverses and halves, e.g. -2 gives
  // 1. A NaN sum fails this comparison and takes the above-window branch.
  if (sum < window.lower) return djreal > 0.0 ? 2.0 * djreal : -(djreal / 2.0);
  return djreal > 0.0 ? -(djreal / 2.0) : djreal / 2.0;
}

SearchResult search_bound(const SearchWindow& window, const TrialFunction& run_trial,
                          const ProgressFunction& report_progress) {
  SearchResult result;
  double jreal = 1.0;
  double djreal = 1.0;
  for (int trial = 1; trial <= kMaxTrials; ++trial) {
    const TrialScore score = run_trial(jreal);
    result.trials = trial;
    result.jreal = jreal;
    result.last = score;
    // The stop test runs before the increment changes, so the stopping trial is recorded but never
    // reported as progress.
    if (const auto stop = stop_test(score.sum, djreal, window)) {
      result.stop = *stop;
      return result;
    }
    djreal = next_increment(djreal, score.sum, window);
    report_progress(score, jreal, djreal);
    // djreal is updated before jreal moves, so the reported increment is the one leading to the
    // next trial.
    jreal = jreal + djreal;
  }
  result.stop = SearchStop::trial_limit;
  return result;
}

}  // namespace dfb
