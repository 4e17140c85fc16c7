// The evaluation pattern of the solver as its callers rely on it: the start
// evaluations, the degenerate sizes, the calls after convergence, failed
// evaluations, the limits and the covariance.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "solver/nl2sol.h"
#include "solver/test_problems.h"

namespace dfb {
namespace {

// Values used to spoil residuals or Jacobian entries.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One callback invocation, with a copy of the p values of x taken at the time of the call.
struct Call {
  char kind;  // 'r' residuals, 'j' Jacobian
  std::vector<double> x;
  // Only set when a spoil function is installed; otherwise every call counts as usable.
  bool bad;   // the call returned an unusable result
};

// Wraps a test problem, records every call, and lets a test spoil results.
struct Recorder {
  // Held by reference: the problem must outlive the Recorder.
  const TestProblem& problem;
  std::vector<Call> calls;
  // Return false (or fill with something unusable) for the residuals at x.
  std::function<bool(const double* x, double* r)> spoil_residuals;
  // Receives the 1-based number of the Jacobian call, so a test can spoil chosen calls only.
  std::function<bool(int jacobian_call, const double* x, double* jac)> spoil_jacobian;
  int jacobian_count = 0;

  explicit Recorder(const TestProblem& p) : problem(p) {}

  // The lambda captures this, so the Recorder must stay alive and in place for the whole solver
  // call. The real residuals are computed first; the spoiler may then overwrite them or decline.
  // bad follows the solver's rules: any non-finite entry, a declined call, or an entry above 1e19
  // in magnitude, which covers the 2e19 case below whose norm exceeds rlimit.
  ResidualFunction residuals() {
    return [this](const double* x, double* r) {
      problem.residuals(x, r);
      bool ok = true, bad = false;
      if (spoil_residuals) {
        ok = spoil_residuals(x, r);
        for (int i = 0; i < problem.n; ++i) bad = bad || !std::isfinite(r[i]) || std::abs(r[i]) > 1e19;
        bad = bad || !ok;
      }
      // Recorded after spoiling, so bad describes what the solver actually received.
      calls.push_back({'r', std::vector<double>(x, x + problem.p), bad});
      return ok;
    };
  }
  JacobianFunction jacobian() {
    return [this](const double* x, double* jac) {
      problem.jacobian(x, jac);
      bool ok = true, bad = false;
      // Counted before the spoiler runs, so the first Jacobian call is number 1.
      ++jacobian_count;
      if (spoil_jacobian) {
        ok = spoil_jacobian(jacobian_count, x, jac);
        for (int i = 0; i < problem.n * problem.p; ++i) bad = bad || !std::isfinite(jac[i]);
        bad = bad || !ok;
      }
      calls.push_back({'j', std::vector<double>(x, x + problem.p), bad});
      return ok;
    };
  }
  int count(char kind) const {
    int c = 0;
    for (const Call& call : calls) c += call.kind == kind ? 1 : 0;
    return c;
  }
};

// The full sum of squares, twice f, which is why the checks below compare it with 2 *
// half_sum_of_squares.
double sum_of_squares(const TestProblem& problem, const double* x) {
  std::vector<double> r(problem.n);
  problem.residuals(x, r.data());
  double s = 0.0;
  for (double v : r) s += v * v;
  return s;
}

// Sizes with p <= 0 or n < p, none negative: the solver still evaluates r and then J once at the
// start values before it returns bad_sizes with x untouched. Each callback writes only the c.n or
// c.n*c.p entries the sizes allow; with n = 0 it writes none.
TEST(Nl2solSizes, DegenerateSizesReturnAfterTheStartEvaluations) {
  struct Case { int n, p; };
  const TestProblem& rosenbrock = test_problem("Rosenbrock");
  for (const Case c : {Case{2, 0}, Case{1, 2}, Case{0, 1}, Case{0, 0}}) {
    std::vector<double> x = {-1.2, 1.0};
    std::vector<char> kinds;
    const Nl2solSummary s = nl2sol(
        c.n, c.p, x.data(),
        [&](const double* v, double* r) {
          // The pointer must be the caller's own array, not a copy of it.
          EXPECT_EQ(v, x.data());
          for (int i = 0; i < c.n; ++i) r[i] = 1.0;
          kinds.push_back('r');
          return true;
        },
        [&](const double* v, double* j) {
          EXPECT_EQ(v, x.data());
          for (int i = 0; i < c.n * c.p; ++i) j[i] = 1.0;
          kinds.push_back('j');
          return true;
        });
    EXPECT_EQ(s.stop, Nl2solStop::bad_sizes) << c.n << "x" << c.p;
    EXPECT_EQ(kinds, (std::vector<char>{'r', 'j'}));
    EXPECT_EQ(s.residual_evaluations, 1);
    EXPECT_EQ(s.jacobian_evaluations, 1);
    EXPECT_EQ(x, (std::vector<double>{-1.2, 1.0}));
  }
  (void)rosenbrock;
}

// Unlike the cases above, a negative n or p ends the call before either callback runs. The same
// counting lambda serves as both callbacks because their signatures match.
TEST(Nl2solSizes, NegativeSizesMakeNoCalls) {
  double x[2] = {1.0, 2.0};
  int calls = 0;
  auto count = [&](const double*, double*) { ++calls; return true; };
  EXPECT_EQ(nl2sol(-1, 1, x, count, count).stop, Nl2solStop::bad_sizes);
  EXPECT_EQ(nl2sol(3, -2, x, count, count).stop, Nl2solStop::bad_sizes);
  EXPECT_EQ(calls, 0);
}

TEST(Nl2solPattern, StartsWithResidualsThenJacobianAtTheStartValues) {
  Recorder rec(test_problem("Osborne 1"));
  std::vector<double> x = rec.problem.start;
  nl2sol(rec.problem.n, rec.problem.p, x.data(), rec.residuals(), rec.jacobian());
  ASSERT_GE(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[0].kind, 'r');
  EXPECT_EQ(rec.calls[0].x, rec.problem.start);
  EXPECT_EQ(rec.calls[1].kind, 'j');
  EXPECT_EQ(rec.calls[1].x, rec.problem.start);
}

// After convergence the last 2p+1 calls form the covariance block: p pairs, each residuals then
// Jacobian at the solution with one component displaced, then one Jacobian at the solution itself.
// For p = 3 that is the last 7 calls.
TEST(Nl2solPattern, ConvergedFitEndsWithOneDisplacedPairPerValueAndAJacobianAtTheSolution) {
  for (const char* name : {"Rosenbrock", "Bard", "Osborne 1", "Freudenstein-Roth"}) {
    Recorder rec(test_problem(name));
    const int n = rec.problem.n, p = rec.problem.p;
    std::vector<double> x = rec.problem.start;
    const Nl2solSummary s = nl2sol(n, p, x.data(), rec.residuals(), rec.jacobian());
    ASSERT_TRUE(is_converged(s.stop)) << name;
    EXPECT_EQ(s.residual_evaluations, rec.count('r'));
    EXPECT_EQ(s.jacobian_evaluations, rec.count('j'));
    EXPECT_EQ(s.covariance_residual_evaluations, p);
    EXPECT_EQ(s.covariance_jacobian_evaluations, p + 1);

    const std::size_t total = rec.calls.size();
    // Index of the first call of the covariance block.
    const std::size_t block = total - static_cast<std::size_t>(2 * p + 1);
    for (int m = 0; m < p; ++m) {
      const Call& r = rec.calls[block + 2 * m];
      const Call& j = rec.calls[block + 2 * m + 1];
      EXPECT_EQ(r.kind, 'r') << name;
      EXPECT_EQ(j.kind, 'j') << name;
      EXPECT_EQ(r.x, j.x) << name;
      for (int k = 0; k < p; ++k) {
        // Only component m differs from the returned x; every other component is equal exactly.
        if (k == m) {
          EXPECT_NE(r.x[k], x[k]) << name << " value " << m;
        } else {
          EXPECT_EQ(r.x[k], x[k]) << name << " value " << m;
        }
      }
    }
    EXPECT_EQ(rec.calls.back().kind, 'j');
    EXPECT_EQ(rec.calls.back().x, x);
    // Before the displaced calls the solver had moved to the solution: its
    // last Jacobian there belongs to the returned x.
    int last_j = -1;
    // The last Jacobian before the block must be at the returned x, i.e. the solver had already
    // accepted the solution.
    for (std::size_t k = 0; k < block; ++k)
      if (rec.calls[k].kind == 'j') last_j = static_cast<int>(k);
    ASSERT_GE(last_j, 0);
    EXPECT_EQ(rec.calls[static_cast<std::size_t>(last_j)].x, x) << name;
    // The reported f belongs to the returned x.
    EXPECT_DOUBLE_EQ(2.0 * s.half_sum_of_squares, sum_of_squares(rec.problem, x.data()));
  }
}

// With covreq off a converged call makes no covariance calls and leaves the matrix empty.
TEST(Nl2solPattern, NoCovarianceCallsWhenNotRequested) {
  Recorder rec(test_problem("Bard"));
  std::vector<double> x = rec.problem.start;
  Nl2solOptions options;
  options.covreq = false;
  const Nl2solSummary s =
      nl2sol(rec.problem.n, rec.problem.p, x.data(), rec.residuals(), rec.jacobian(), options);
  ASSERT_TRUE(is_converged(s.stop));
  EXPECT_EQ(s.covariance_residual_evaluations + s.covariance_jacobian_evaluations, 0);
  EXPECT_FALSE(s.covariance_computed);
  EXPECT_TRUE(s.covariance.empty());
}

TEST(Nl2solCovariance, LinearProblemGivesSigmaSquaredTimesInverseNormalMatrix) {
  // r = A x - b: the Hessian of f is A^T A exactly, so the sandwich form
  // reduces to sigma^2 (A^T A)^-1 with sigma^2 = |r|^2 / (n - p).
  Eigen::MatrixXd a(5, 2);
  // Five rows by two columns, so n - p = 3 is the divisor of sigma^2 below.
  a << 1, 0.5, 1, 1.5, 1, 2.0, 1, 3.5, 1, 5.0;
  Eigen::VectorXd b(5);
  b << 1.1, 1.9, 3.2, 3.9, 5.3;
  std::vector<double> x = {10.0, -3.0};
  const Nl2solSummary s = nl2sol(
      5, 2, x.data(),
      [&](const double* v, double* r) {
        // Maps the two values of x as a fixed-size vector and writes A x - b into r.
        Eigen::Map<Eigen::VectorXd>(r, 5) = a * Eigen::Map<const Eigen::Vector2d>(v) - b;
        return true;
      },
      [&](const double*, double* j) {
        // Constant Jacobian, independent of x.
        Eigen::Map<Eigen::MatrixXd>(j, 5, 2) = a;
        return true;
      });
  ASSERT_TRUE(is_converged(s.stop)) << to_string(s.stop);
  // Reference least-squares solution from a pivoted QR.
  const Eigen::Vector2d solution = a.colPivHouseholderQr().solve(b);
  EXPECT_NEAR(x[0], solution(0), 1e-10);
  EXPECT_NEAR(x[1], solution(1), 1e-10);
  ASSERT_TRUE(s.covariance_computed);
  const double sigma2 = (a * solution - b).squaredNorm() / 3.0;
  const Eigen::Matrix2d expected = sigma2 * (a.transpose() * a).inverse();
  ASSERT_EQ(s.covariance.size(), 4u);
  // The covariance is column-major: entry k is row k % 2, column k / 2, e.g. k = 1 is row 1,
  // column 0. The tolerance is relative to the largest entry.
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(s.covariance[k], expected(k % 2, k / 2), 1e-6 * expected.cwiseAbs().maxCoeff());
}

TEST(Nl2solCovariance, DisplacementUsesTheScaleOfTheJacobianAtTheReturnedPoint) {
  // r(x) = x + k x^2 from x0 = 1e-3 (k = 100): Newton-like steps go to
  // 8.3e-5, 6.8e-7, 4.7e-11, where f < afctol. That last step lowered f, so
  // it is accepted with a Jacobian there, and an accepted Jacobian sets the
  // scale: d = max(dfac d_old, sqrt(J^2 + max(S, 0))). Along the way
  // J = 1 + 2 k x <= 1.2, so dfac d_old <= 0.72 < J; the secant estimate
  // after the last step meets S s = (J+ - J) r+, i.e. S = 2 k r+ ~ 1e-8. So
  // d = J(x) to about 1e-8, and the displacement for the covariance is
  // h = delta0 max(|x|, 1/d) = delta0 / (1 + 2 k x). The scale of the
  // iteration before (J = 1 + 1.4e-4 at 6.8e-7) would be 1e-4 off.
  const double k = 100.0;
  // Every residual point in order; the last is the single displaced point of the covariance block.
  std::vector<double> residual_points;
  double x = 1e-3;
  const Nl2solSummary s = nl2sol(
      1, 1, &x,
      [&](const double* v, double* r) {
        residual_points.push_back(v[0]);
        r[0] = v[0] + k * v[0] * v[0];
        return true;
      },
      [&](const double* v, double* j) {
        j[0] = 1.0 + 2.0 * k * v[0];
        return true;
      });
  ASSERT_EQ(s.stop, Nl2solStop::absolute_function_convergence) << to_string(s.stop);
  ASSERT_EQ(s.covariance_residual_evaluations, 1);
  ASSERT_LT(std::abs(x), 1e-9);
  const double delta0 = Nl2solOptions{}.delta0;
  // Since |x| < 1e-9, the 1/J term (about 1) dominates, so h is delta0 scaled by 1/J(x).
  const double expected = delta0 * std::max(std::abs(x), 1.0 / (1.0 + 2.0 * k * x));
  // A 1e-6 relative tolerance separates the scale at the returned x from the one an iteration
  // earlier, which differs by about 1e-4.
  EXPECT_NEAR(residual_points.back() - x, expected, 1e-6 * expected);
}

TEST(Nl2solFailures, UnusableTrialResidualsShortenTheStepAndAreNeverAccepted) {
  // From (-1.2, 1) the first Gauss-Newton step lands at x2 = -3.84: there
  // the residuals are spoiled in each of the ways the solver must catch.
  struct Case {
    const char* what;
    double value;
    bool declined;
  };
  const std::vector<Case> cases = {{"NaN", kNaN, false},
                                   {"+infinity", kInf, false},
                                   {"-infinity", -kInf, false},
                                   {"norm above rlimit", 2e19, false},
                                   {"declined", 0.0, true}};
  for (const Case& c : cases) {
    Recorder rec(test_problem("Rosenbrock"));
    rec.spoil_residuals = [&](const double* x, double* r) {
      // Points with x[1] >= -1, the start included, keep their true residuals.
      if (x[1] >= -1.0) return true;
      // Declined: the residuals themselves stay finite, but the false return alone must make the
      // solver reject the point.
      if (c.declined) return false;
      r[1] = c.value;
      return true;
    };
    std::vector<double> x = rec.problem.start;
    const Nl2solSummary s =
        nl2sol(rec.problem.n, rec.problem.p, x.data(), rec.residuals(), rec.jacobian());
    EXPECT_TRUE(is_converged(s.stop)) << c.what << ": " << to_string(s.stop);
    EXPECT_NEAR(x[0], 1.0, 1e-8) << c.what;
    EXPECT_NEAR(x[1], 1.0, 1e-8) << c.what;
    int bad = 0;
    // For every spoiled residual call, no Jacobian call may share its x: a point with unusable
    // residuals is never accepted.
    for (std::size_t k = 0; k < rec.calls.size(); ++k) {
      if (rec.calls[k].kind != 'r' || !rec.calls[k].bad) continue;
      ++bad;
      // No Jacobian at a point whose residuals were unusable.
      for (const Call& other : rec.calls)
        if (other.kind == 'j') {
          EXPECT_NE(other.x, rec.calls[k].x) << c.what;
        }
    }
    EXPECT_GT(bad, 0) << c.what << ": the spoiled region was never tried";
  }
}

// The spoilers act at every point, the start included. The call still makes exactly two calls,
// residuals then Jacobian, even when the residuals already failed, and it leaves x at the start
// values.
TEST(Nl2solFailures, UnusableResidualsAtTheStartStopWithXUnchanged) {
  struct Case {
    const char* what;
    bool residual_nan, residual_declined, jacobian_nan, jacobian_declined;
  };
  const std::vector<Case> cases = {{"residual NaN", true, false, false, false},
                                   {"residual declined", false, true, false, false},
                                   {"Jacobian infinite", false, false, true, false},
                                   {"Jacobian declined", false, false, false, true}};
  for (const Case& c : cases) {
    Recorder rec(test_problem("Bard"));
    rec.spoil_residuals = [&](const double*, double* r) {
      if (c.residual_nan) r[3] = kNaN;
      return !c.residual_declined;
    };
    rec.spoil_jacobian = [&](int, const double*, double* j) {
      if (c.jacobian_nan) j[5] = kInf;
      return !c.jacobian_declined;
    };
    std::vector<double> x = rec.problem.start;
    const Nl2solSummary s =
        nl2sol(rec.problem.n, rec.problem.p, x.data(), rec.residuals(), rec.jacobian());
    EXPECT_EQ(s.stop, Nl2solStop::start_evaluation_failure) << c.what;
    EXPECT_EQ(x, rec.problem.start) << c.what;
    EXPECT_EQ(rec.calls.size(), 2u) << c.what;
  }
}

TEST(Nl2solFailures, UnusableJacobianAtAnAcceptedPointRejectsThatStep) {
  // The Jacobian fails on its second to fourth calls, i.e. at the first
  // points the solver wants to move to; it must still reach the minimum.
  for (const bool declined : {false, true}) {
    Recorder rec(test_problem("Rosenbrock"));
    rec.spoil_jacobian = [&](int call, const double*, double* j) {
      // Call 1 is at the start and stays usable; calls 2 to 4 fail, by a false return or a NaN
      // entry.
      if (call < 2 || call > 4) return true;
      if (declined) return false;
      j[0] = kNaN;
      return true;
    };
    std::vector<double> x = rec.problem.start;
    const Nl2solSummary s =
        nl2sol(rec.problem.n, rec.problem.p, x.data(), rec.residuals(), rec.jacobian());
    EXPECT_TRUE(is_converged(s.stop)) << to_string(s.stop);
    EXPECT_NEAR(x[0], 1.0, 1e-8);
    EXPECT_NEAR(x[1], 1.0, 1e-8);
    // Trial points at which J failed are never returned to.
    for (const Call& call : rec.calls)
      if (call.kind == 'j' && call.bad) {
        // A point where J failed is never the one returned.
        EXPECT_NE(call.x, x);
      }
  }
}

TEST(Nl2solFailures, NothingUsableBeyondTheStartEndsWithinTheLimitsAtTheStart) {
  struct Case {
    const char* what;
    bool residuals_fail;  // else the Jacobian fails
  };
  for (const Case c : {Case{"residuals", true}, Case{"Jacobian", false}}) {
    Recorder rec(test_problem("Osborne 1"));
    const std::vector<double> start = rec.problem.start;
    // Exact comparison of all p values with the start.
    auto at_start = [&](const double* x) {
      return std::equal(start.begin(), start.end(), x);
    };
    // Spoils every point except the start, so the solver can never move; it must stop unconverged
    // at the start, within mxfcal, with the start's finite f.
    rec.spoil_residuals = [&](const double* x, double* r) {
      if (c.residuals_fail && !at_start(x)) r[0] = kNaN;
      return true;
    };
    rec.spoil_jacobian = [&](int, const double* x, double* j) {
      if (!c.residuals_fail && !at_start(x)) j[0] = kNaN;
      return true;
    };
    std::vector<double> x = start;
    const Nl2solSummary s =
        nl2sol(rec.problem.n, rec.problem.p, x.data(), rec.residuals(), rec.jacobian());
    EXPECT_FALSE(is_converged(s.stop)) << c.what << ": " << to_string(s.stop);
    EXPECT_EQ(x, start) << c.what;
    EXPECT_LE(s.residual_evaluations, Nl2solOptions{}.mxfcal) << c.what;
    EXPECT_TRUE(std::isfinite(s.half_sum_of_squares)) << c.what;
  }
}

TEST(Nl2solLimits, EvaluationLimitReturnsTheBestPointEvaluated) {
  // The limits include 1, where only the start is evaluated. Starting ten times farther out makes
  // each limit hit before convergence.
  for (const int mxfcal : {1, 2, 5, 10, 17, 24}) {
    Recorder rec(test_problem("Rosenbrock"));
    std::vector<double> x = rec.problem.start;
    for (double& v : x) v *= 10.0;
    Nl2solOptions options;
    options.mxfcal = mxfcal;
    const Nl2solSummary s =
        nl2sol(rec.problem.n, rec.problem.p, x.data(), rec.residuals(), rec.jacobian(), options);
    EXPECT_EQ(s.stop, Nl2solStop::evaluation_limit) << mxfcal;
    EXPECT_EQ(s.residual_evaluations, mxfcal);
    double lowest = std::numeric_limits<double>::infinity();
    for (const Call& call : rec.calls)
      if (call.kind == 'r') lowest = std::min(lowest, sum_of_squares(rec.problem, call.x.data()));
    // The returned f is the lowest over all residual calls, trial points included.
    EXPECT_DOUBLE_EQ(2.0 * s.half_sum_of_squares, lowest) << mxfcal;
    EXPECT_DOUBLE_EQ(sum_of_squares(rec.problem, x.data()), lowest) << mxfcal;
    // The returned point has had its Jacobian evaluated.
    bool jacobian_there = false;
    for (const Call& call : rec.calls) jacobian_there = jacobian_there || (call.kind == 'j' && call.x == x);
    EXPECT_TRUE(jacobian_there) << mxfcal;
  }
}

TEST(Nl2solLimits, IterationLimitStopsAfterThatManyIterations) {
  // mxiter = 0 stops before any iteration; in every case the reported f belongs to the returned x.
  for (const int mxiter : {0, 1, 3, 8}) {
    const TestProblem& problem = test_problem("Rosenbrock");
    std::vector<double> x = problem.start;
    Nl2solOptions options;
    options.mxiter = mxiter;
    const Nl2solSummary s = nl2sol(
        problem.n, problem.p, x.data(),
        [&](const double* v, double* r) { problem.residuals(v, r); return true; },
        [&](const double* v, double* j) { problem.jacobian(v, j); return true; }, options);
    EXPECT_EQ(s.stop, Nl2solStop::iteration_limit) << mxiter;
    EXPECT_EQ(s.iterations, mxiter);
    EXPECT_DOUBLE_EQ(2.0 * s.half_sum_of_squares, sum_of_squares(problem, x.data()));
  }
}

// Two identical calls must give bit-identical x, counts and covariance, showing that no state is
// carried from one call to the next.
TEST(Nl2solState, EveryCallStartsAfresh) {
  const TestProblem& problem = test_problem("Kowalik-Osborne");
  auto solve = [&](std::vector<double>& x) {
    return nl2sol(
        problem.n, problem.p, x.data(),
        [&](const double* v, double* r) { problem.residuals(v, r); return true; },
        [&](const double* v, double* j) { problem.jacobian(v, j); return true; });
  };
  std::vector<double> first = problem.start, second = problem.start;
  const Nl2solSummary a = solve(first);
  const Nl2solSummary b = solve(second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(a.residual_evaluations, b.residual_evaluations);
  EXPECT_EQ(a.jacobian_evaluations, b.jacobian_evaluations);
  EXPECT_EQ(a.covariance, b.covariance);
}

}  // namespace
}  // namespace dfb
