// The solver on the standard test problems of More, Garbow and Hillstrom:
// every run ends at the known minimum, or at the known limit, with a fitting
// stop reason.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "solver/nl2sol.h"
#include "solver/test_problems.h"

namespace dfb {
namespace {

Nl2solSummary run(const TestCase& c, std::vector<double>& x) {
  const TestProblem& problem = test_problem(c.problem);
  x = start_point(c);
  Nl2solOptions options;
  options.mxfcal = c.mxfcal;
  options.mxiter = c.mxiter;
  return nl2sol(
      problem.n, problem.p, x.data(),
      [&](const double* v, double* r) { problem.residuals(v, r); return true; },
      [&](const double* v, double* j) { problem.jacobian(v, j); return true; }, options);
}

class StandardProblems : public ::testing::TestWithParam<TestCase> {};

TEST_P(StandardProblems, EndsWhereTheMethodIsKnownToEnd) {
  const TestCase& c = GetParam();
  std::vector<double> x;
  const Nl2solSummary summary = run(c, x);

  const double sum = 2.0 * summary.half_sum_of_squares;
  EXPECT_NEAR(sum, c.expected_sum, c.tolerance) << c.note;
  EXPECT_NE(std::find(c.stops.begin(), c.stops.end(), summary.stop), c.stops.end())
      << "stopped with " << to_string(summary.stop);

  // The reported f is the one at the returned x.
  const TestProblem& problem = test_problem(c.problem);
  std::vector<double> r(problem.n);
  problem.residuals(x.data(), r.data());
  double check = 0.0;
  for (double v : r) check += v * v;
  EXPECT_DOUBLE_EQ(check, sum);

  // Limits and the evaluation pattern after convergence.
  const int own_residuals = summary.residual_evaluations - summary.covariance_residual_evaluations;
  EXPECT_LE(own_residuals, c.mxfcal);
  EXPECT_LE(summary.iterations, c.mxiter);
  if (is_converged(summary.stop)) {
    EXPECT_EQ(summary.covariance_residual_evaluations, problem.p);
    EXPECT_EQ(summary.covariance_jacobian_evaluations, problem.p + 1);
  } else {
    EXPECT_EQ(summary.covariance_residual_evaluations, 0);
    EXPECT_FALSE(summary.covariance_computed);
  }
}

std::string case_name(const ::testing::TestParamInfo<TestCase>& info) {
  std::string name = info.param.problem + "_x" + std::to_string(static_cast<int>(info.param.scale));
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(MoreGarbowHillstrom, StandardProblems,
                         ::testing::ValuesIn(test_cases()), case_name);

// Minimum of sum (exp(-t x1) - x3 c(t))^2, c(t) = exp(-t) - exp(-10 t): the
// Box 3D residuals with x2 at infinity. For fixed x1 the best x3 is a linear
// fit; x1 follows by a golden-section search.
double box3d_limit() {
  auto best_for = [](double x1) {
    double ec = 0.0, cc = 0.0;
    for (int i = 1; i <= 10; ++i) {
      const double t = 0.1 * i, c = std::exp(-t) - std::exp(-10.0 * t);
      ec += std::exp(-t * x1) * c;
      cc += c * c;
    }
    const double x3 = ec / cc;
    double sum = 0.0;
    for (int i = 1; i <= 10; ++i) {
      const double t = 0.1 * i, c = std::exp(-t) - std::exp(-10.0 * t);
      const double r = std::exp(-t * x1) - x3 * c;
      sum += r * r;
    }
    return sum;
  };
  double a = -5.0, b = 5.0;
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int it = 0; it < 200; ++it) {
    const double c = b - g * (b - a), d = a + g * (b - a);
    if (best_for(c) < best_for(d)) {
      b = d;
    } else {
      a = c;
    }
  }
  return best_for(0.5 * (a + b));
}

TEST(StandardProblemLimits, Box3dLimitValueIsTheTwoParameterBestFit) {
  for (const TestCase& c : test_cases()) {
    if (c.problem == "Box 3D" && c.expected_sum > 0.0) {
      EXPECT_NEAR(c.expected_sum, box3d_limit(), 1e-6);
    }
  }
}

// Minimum of sum (y_i - c i)^2 over c for the Beale data: x1 (1 - x2^i)
// = x1 (1 - x2) (1 + x2 + ... + x2^(i-1)) tends to c i as x2 -> 1 with
// c = x1 (1 - x2) held fixed.
double beale_limit() {
  const double y[] = {1.5, 2.25, 2.625};
  double yy = 0.0, iy = 0.0, ii = 0.0;
  for (int i = 1; i <= 3; ++i) {
    yy += y[i - 1] * y[i - 1];
    iy += i * y[i - 1];
    ii += i * i;
  }
  return yy - iy * iy / ii;
}

TEST(StandardProblemLimits, BealeLimitValueIsTheOneParameterBestFit) {
  int limits = 0;
  for (const TestCase& c : test_cases()) {
    if (c.problem == "Beale" && c.expected_sum > 0.0) {
      EXPECT_NEAR(c.expected_sum, beale_limit(), 1e-6);
      ++limits;
    }
  }
  EXPECT_GT(limits, 0);
}

}  // namespace
}  // namespace dfb
