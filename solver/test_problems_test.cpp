// The analytic Jacobians of the test problems against central differences,
// and the published minimisers of the problems as a check of the residuals.
#include "solver/test_problems.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace dfb {
namespace {

// Central difference of residual i with respect to x_j.
double central_difference(const TestProblem& problem, std::vector<double> x,
                          int i, int j) {
  const double h = 1e-6 * std::max(1.0, std::abs(x[j]));
  std::vector<double> plus(problem.n), minus(problem.n);
  const double xj = x[j];
  x[j] = xj + h;
  problem.residuals(x.data(), plus.data());
  x[j] = xj - h;
  problem.residuals(x.data(), minus.data());
  return (plus[i] - minus[i]) / (2.0 * h);
}

TEST(TestProblems, AnalyticJacobiansMatchCentralDifferences) {
  for (const TestProblem& problem : test_problems()) {
    // The start point and a point displaced from it in every component
    // (away from the problems' singular lines).
    std::vector<double> shifted = problem.start;
    for (int j = 0; j < problem.p; ++j) shifted[j] = 1.1 * shifted[j] + 0.013 * (j + 1);
    for (const std::vector<double>& x : {problem.start, shifted}) {
      std::vector<double> jac(problem.n * problem.p);
      problem.jacobian(x.data(), jac.data());
      for (int j = 0; j < problem.p; ++j) {
        for (int i = 0; i < problem.n; ++i) {
          const double analytic = jac[i + j * problem.n];
          const double numeric = central_difference(problem, x, i, j);
          EXPECT_NEAR(analytic, numeric, 1e-5 * std::max(1.0, std::abs(analytic)))
              << problem.name << " dr" << i << "/dx" << j;
        }
      }
    }
  }
}

double sum_of_squares(const TestProblem& problem, const std::vector<double>& x) {
  std::vector<double> r(problem.n);
  problem.residuals(x.data(), r.data());
  double s = 0.0;
  for (double v : r) s += v * v;
  return s;
}

TEST(TestProblems, PublishedMinimisersGiveThePublishedSums) {
  struct Case {
    const char* problem;
    std::vector<double> x;
    double sum;  // sum of squares at x (More, Garbow and Hillstrom 1981)
    double tolerance;
  };
  const std::vector<Case> cases = {
      {"Rosenbrock", {1.0, 1.0}, 0.0, 0.0},
      {"Freudenstein-Roth", {5.0, 4.0}, 0.0, 0.0},
      {"Helical valley", {1.0, 0.0, 0.0}, 0.0, 0.0},
      {"Box 3D", {1.0, 10.0, 1.0}, 0.0, 1e-30},
      {"Box 3D", {10.0, 1.0, -1.0}, 0.0, 1e-30},
      {"Powell singular", {0.0, 0.0, 0.0, 0.0}, 0.0, 0.0},
      {"Jennrich-Sampson", {0.2578252, 0.2578252}, 124.362, 1e-3},
      {"Bard", {0.08241056, 1.133036, 2.343695}, 8.21487e-3, 1e-8},
      {"Meyer", {0.005609636, 6181.346, 345.2236}, 87.9458, 1e-3},
      {"Kowalik-Osborne", {0.1928069, 0.1912823, 0.1230565, 0.1360623}, 3.07505e-4, 1e-9},
      {"Brown-Dennis", {-11.59444, 13.20363, -0.4034394, 0.2367787}, 85822.2, 0.1},
      {"Osborne 1", {0.3754100, 1.935847, -1.464687, 0.01286753, 0.02212270}, 5.46489e-5, 1e-10},
      {"Beale", {3.0, 0.5}, 0.0, 0.0},
      {"Extended Rosenbrock", std::vector<double>(10, 1.0), 0.0, 0.0},
      // The zero residual at alpha = 1 of (alpha, ..., alpha, alpha^(1-n)),
      // and the local minimum f = 1 at (0, ..., 0, n + 1).
      {"Brown almost-linear", std::vector<double>(10, 1.0), 0.0, 0.0},
      {"Brown almost-linear", {0, 0, 0, 0, 0, 0, 0, 0, 0, 11.0}, 1.0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(sum_of_squares(test_problem(c.problem), c.x), c.sum, c.tolerance) << c.problem;
}

}  // namespace
}  // namespace dfb
