// How the trust radius grows within an iteration: a very good step that the
// radius cut short is followed by longer trials, for as long as each one is
// very good again and lowers f.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "solver/nl2sol.h"

namespace dfb {
namespace {

TEST(Nl2solRadius, VeryGoodStepsCutShortByTheRadiusAreLengthenedInTheSameIteration) {
  // r(x) = x - b, one residual, from x0 = 0: d = |J| = 1, the first radius
  // is lmax0 / (1 + phmxfc) = 90.9 and the Gauss-Newton step s = b lies far
  // outside it. For a step 0 < s < b along the slope, f0 - f = b s - s^2/2
  // and |g^T s| = b s, so every trial is very good (ratio above 3/4) and
  // the radius grows by a factor between incfac = 2 and rdfcmx = 4; the
  // step of each trial lies within 10 % of its radius. The trials climb to
  // the Newton step, which ends the run at f = 0 in a single iteration.
  const double b = 1.0e6;
  std::vector<double> trials;  // x of every residual call
  double x = 0.0;
  Nl2solOptions options;
  options.covreq = false;
  const Nl2solSummary s = nl2sol(
      1, 1, &x,
      [&](const double* v, double* r) {
        trials.push_back(v[0]);
        r[0] = v[0] - b;
        return true;
      },
      [](const double*, double* j) {
        j[0] = 1.0;
        return true;
      },
      options);

  ASSERT_TRUE(is_converged(s.stop)) << to_string(s.stop);
  EXPECT_EQ(s.iterations, 1);
  EXPECT_EQ(x, b);
  ASSERT_GE(trials.size(), 3u);
  EXPECT_EQ(trials.front(), 0.0);  // the start
  EXPECT_EQ(trials.back(), b);     // the Newton step
  const double first_radius = options.lmax0 / (1.0 + options.phmxfc);
  EXPECT_GE(trials[1], (1.0 + options.phmnfc) * first_radius);
  EXPECT_LE(trials[1], (1.0 + options.phmxfc) * first_radius);
  const double most = options.rdfcmx * (1.0 + options.phmxfc);
  for (std::size_t k = 2; k + 1 < trials.size(); ++k) {
    const double growth = trials[k] / trials[k - 1];
    EXPECT_GE(growth, options.incfac * (1.0 + options.phmnfc)) << "trial " << k;
    EXPECT_LE(growth, most) << "trial " << k;
  }
  // Each trial lengthens the one before by at most 4.4: reaching b takes
  // at least this many of them.
  const double fewest = std::log(b / trials[1]) / std::log(most);
  EXPECT_GE(static_cast<double>(trials.size() - 2), std::ceil(fewest));
}

}  // namespace
}  // namespace dfb
