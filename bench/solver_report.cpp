// Report of the least-squares solver on the standard test problems: per case
// the residual and Jacobian evaluations (start point included, covariance
// excluded, as the original method's published counts), the stop reason and
// the final sum of squares, with the published counts where known.
#include <cmath>
#include <cstdio>
#include <vector>

#include "solver/nl2sol.h"
#include "solver/test_problems.h"

int main() {
  using namespace dfb;
  std::printf("%-18s %5s %6s %6s %5s   %-14s %-38s %14s  %s\n", "problem", "x0*", "nf", "ng",
              "iter", "published", "stop", "sum r^2", "expected end");
  int total_nf = 0, total_ng = 0, pub_nf = 0, pub_ng = 0, mine_nf = 0, mine_ng = 0;
  int published_cases = 0;
  int ended_as_expected = 0;
  for (const TestCase& c : test_cases()) {
    const TestProblem& problem = test_problem(c.problem);
    std::vector<double> x = start_point(c);
    Nl2solOptions options;
    options.mxfcal = c.mxfcal;
    options.mxiter = c.mxiter;
    const Nl2solSummary s = nl2sol(
        problem.n, problem.p, x.data(),
        [&](const double* v, double* r) { problem.residuals(v, r); return true; },
        [&](const double* v, double* j) { problem.jacobian(v, j); return true; }, options);
    // The evaluations the solver spent on its covariance are subtracted, so nf and ng count only
    // the search itself, with the start point included.
    const int nf = s.residual_evaluations - s.covariance_residual_evaluations;
    const int ng = s.jacobian_evaluations - s.covariance_jacobian_evaluations;
    total_nf += nf;
    total_ng += ng;
    char published[32] = "";
    // A published residual count of zero or less marks a case without published counts. Only the
    // other cases feed the pub_ and mine_ sums, so the percentages below compare the same cases.
    if (c.published_residuals > 0) {
      std::snprintf(published, sizeof published, "%d/%d", c.published_residuals,
                    c.published_jacobians);
      ++published_cases;
      pub_nf += c.published_residuals;
      pub_ng += c.published_jacobians;
      mine_nf += nf;
      mine_ng += ng;
    }
    // The summary holds half the sum of squares. Doubling it gives the value that is printed and
    // checked against expected_sum.
    const double sum = 2.0 * s.half_sum_of_squares;
    bool stop_ok = false;
    // A match with any one of the case's listed stop reasons is enough. An empty list leaves
    // stop_ok false, so that case always prints as an unexpected end.
    for (Nl2solStop stop : c.stops) stop_ok = stop_ok || stop == s.stop;
    // The stop reason and the sum must both hold. For example, an expected sum of 0 with a
    // tolerance of 1e-6 accepts a sum of 5e-7.
    const bool as_expected = stop_ok && std::abs(sum - c.expected_sum) <= c.tolerance;
    ended_as_expected += as_expected ? 1 : 0;
    std::printf("%-18s %5g %6d %6d %5d   %-14s %-38s %14.6g  %s%s", c.problem.c_str(), c.scale, nf,
                ng, s.iterations, published, to_string(s.stop), sum, c.note,
                as_expected ? "" : "  [UNEXPECTED END]");
    // Only the first character is tested, so an empty published_end adds no note.
    if (*c.published_end) std::printf("  [original method: %s]", c.published_end);
    std::printf("\n");
  }
  std::printf("\ntotal over %zu cases: %d residual / %d Jacobian evaluations\n", test_cases().size(),
              total_nf, total_ng);
  // This is a relative difference in percent: 110 here against 100 published gives +10.0. A
  // published total of zero yields 0 instead of dividing by it.
  auto percent = [](int here, int published) {
    return published > 0 ? 100.0 * (here - published) / published : 0.0;
  };
  std::printf("%d cases with published counts: %d/%d here, %d/%d published (%+.1f %% / %+.1f %%)\n",
              published_cases, mine_nf, mine_ng, pub_nf, pub_ng, percent(mine_nf, pub_nf),
              percent(mine_ng, pub_ng));
  std::printf("published total of the original method over its 39 standard cases: 1709/1187\n");
  std::printf("cases ending as expected: %d of %zu\n", ended_as_expected, test_cases().size());
  return 0;
}
