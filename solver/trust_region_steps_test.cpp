// The two trust-region step routines against an independent solution of the
// trust-region subproblem (eigen-decomposition and the secular equation),
// and the secant update against the secant condition it is built to meet.
#include <cmath>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "solver/augmented_step.h"
#include "solver/gauss_newton_step.h"
#include "solver/secant_update.h"

namespace dfb {
namespace {

// Largest decrease -(g^T z + 1/2 z^T B z) over |z| <= radius, B symmetric.
double best_decrease(const Eigen::MatrixXd& b, const Eigen::VectorXd& g, double radius) {
  // Eigen sorts the eigenvalues in increasing order, so lam(0) is the smallest and gam holds g in
  // the eigenbasis, where the model separates into one term per eigenvalue.
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(b);
  const Eigen::VectorXd lam = es.eigenvalues();
  const Eigen::VectorXd gam = es.eigenvectors().transpose() * g;
  const Eigen::Index p = lam.size();
  // Step of the shifted system (B + mu I) z = -g in the eigenbasis; components whose shifted
  // eigenvalue is not positive are set to zero instead of divided.
  auto z_of = [&](double mu) {
    Eigen::VectorXd w(p);
    for (Eigen::Index i = 0; i < p; ++i) {
      const double den = lam(i) + mu;
      w(i) = den > 0.0 ? -gam(i) / den : 0.0;
    }
    return w;
  };
  auto decrease = [&](const Eigen::VectorXd& w) {  // in the eigenbasis
    return -(gam.dot(w) + 0.5 * w.dot(lam.cwiseProduct(w)));
  };
  const double lo = std::max(0.0, -lam(0));
  // Interior case: a definite B whose Newton step fits in the ball has that step as the minimiser.
  if (lam(0) > 0.0 && z_of(0.0).norm() <= radius) return decrease(z_of(0.0));
  const double tiny = 1e-12 * std::max(1.0, lo);
  // Hard case: the boundary is out of reach of mu > -lambda_min alone.
  bool orthogonal = true;
  for (Eigen::Index i = 0; i < p; ++i)
    if (lam(i) <= lam(0) + 1e-12 && std::abs(gam(i)) > 1e-12) orthogonal = false;
  // Hard case: g has no part along the lowest eigenvectors and even the smallest admissible shift
  // leaves the step short of the boundary, so the rest of the length is put along e_1. For B =
  // diag(-1, 2, 3), g = (0, 1, 1), radius 0.5: z = (0, -1/3, -1/4), |z| = 0.417, w(0) = sqrt(0.25
  // - 0.174) = 0.276.
  if (orthogonal && z_of(lo + tiny).norm() <= radius) {
    Eigen::VectorXd w = z_of(lo);
    for (Eigen::Index i = 0; i < p; ++i)
      if (lam(i) <= lam(0) + 1e-12) w(i) = 0.0;
    w(0) = std::sqrt(std::max(0.0, radius * radius - w.squaredNorm()));
    return decrease(w);
  }
  // Otherwise |z(mu)| falls as mu grows, so c is doubled (1, 3, 7, ...) until the step fits, then
  // bisection keeps a on the outside and c on the inside of the boundary.
  double a = lo, c = lo + 1.0;
  while (z_of(c).norm() > radius) c = 2.0 * c + 1.0;
  for (int it = 0; it < 300; ++it) {
    const double m = 0.5 * (a + c);
    (z_of(m).norm() > radius ? a : c) = m;
  }
  // Taken at c, so the decrease is that of a step with |z| <= radius.
  return decrease(z_of(c));
}

struct StepCase {
  const char* what;
  Eigen::MatrixXd jacobian;  // n x p
  Eigen::MatrixXd secant;    // p x p
  Eigen::VectorXd residuals;
  Eigen::VectorXd d;
  double radius;
};

// 4 radii times 4 matrices, 3 rank-deficient and 2 hard cases: 21 cases, radii from well inside to
// well beyond the Newton step.
std::vector<StepCase> step_cases() {
  std::vector<StepCase> cases;
  Eigen::MatrixXd j(4, 3);
  j << 1, 2, 0.5, -1, 0.3, 2, 0.2, -1, 1, 3, 0.1, -0.4;
  Eigen::VectorXd r(4);
  r << 1.0, -2.0, 0.5, 3.0;
  Eigen::MatrixXd s_pos(3, 3), s_neg(3, 3);
  s_pos << 1, 0.2, 0, 0.2, 2, 0.1, 0, 0.1, 0.5;
  // Diagonal -30 makes J^T J + S indefinite, so the region bound, not the Newton step, decides the
  // step.
  s_neg << -30, 1, 2, 1, -5, 0, 2, 0, 1;
  Eigen::VectorXd unit = Eigen::VectorXd::Ones(3);
  Eigen::VectorXd uneven(3);
  // Scales spread over five decades, to test that the region is taken in |D s| rather than |s|.
  uneven << 1e-3, 10.0, 250.0;
  Eigen::MatrixXd zero = Eigen::MatrixXd::Zero(3, 3);
  for (double radius : {1e-3, 0.3, 2.0, 50.0}) {
    cases.push_back({"definite", j, s_pos, r, unit, radius});
    cases.push_back({"indefinite", j, s_neg, r, unit, radius});
    cases.push_back({"uneven scale", j, s_neg, r, uneven, radius});
    cases.push_back({"no secant", j, zero, r, unit, radius});
  }
  // Rank-deficient Jacobian: the third column repeats the first.
  Eigen::MatrixXd deficient = j;
  deficient.col(2) = deficient.col(0);
  for (double radius : {0.1, 5.0, 1e3}) cases.push_back({"rank deficient", deficient, zero, r, unit, radius});
  // Hard case: J = 0, B = diag(-1, 2, 3), gradient orthogonal to e_1.
  Eigen::MatrixXd none = Eigen::MatrixXd::Zero(3, 3);
  Eigen::MatrixXd hard = Eigen::Vector3d(-1.0, 2.0, 3.0).asDiagonal();
  // With J = 0 the gradient J^T r vanishes, so the residual route cannot
  // carry it; these cases use the gradient directly (see below).
  for (double radius : {0.5, 3.0}) cases.push_back({"hard case", none, hard, Eigen::VectorXd::Zero(3), unit, radius});
  return cases;
}

Eigen::VectorXd gradient_of(const StepCase& c) {
  // what is a const char*, so it is compared as a std::string; comparing pointers would depend on
  // literal pooling.
  if (std::string(c.what) == "hard case") return Eigen::Vector3d(0.0, 1.0, 1.0);
  return c.jacobian.transpose() * c.residuals;
}

TEST(AugmentedStep, DecreaseWithinEpslonOfTheBestInTheRegion) {
  const Nl2solOptions options;
  for (const StepCase& c : step_cases()) {
    const Eigen::Index p = c.d.size();
    // J D^{-1}: column j of J divided by d_j.
    const Eigen::MatrixXd scaled = c.jacobian * c.d.cwiseInverse().asDiagonal();
    const Eigen::VectorXd g = gradient_of(c);
    AugmentedFactors f(static_cast<int>(p));
    factor_augmented(scaled, c.secant, c.d, g, f);
    TrialStep step(static_cast<int>(p));
    augmented_step(f, c.d, c.radius, 0.0, options, step);

    const Eigen::MatrixXd h = c.jacobian.transpose() * c.jacobian + c.secant;
    // In scaled variables z = D s the model has gradient D^{-1} g and Hessian D^{-1} H D^{-1}, so
    // best_decrease works in a plain Euclidean ball of radius |D s|.
    const Eigen::MatrixXd b = c.d.cwiseInverse().asDiagonal() * h * c.d.cwiseInverse().asDiagonal();
    const Eigen::VectorXd gs = g.cwiseQuotient(c.d);
    const double direct = -(g.dot(step.s) + 0.5 * step.s.dot(h * step.s));
    const double length = step.s.cwiseProduct(c.d).norm();
    SCOPED_TRACE(std::string(c.what) + " radius " + std::to_string(c.radius));
    // pred must agree with the model decrease recomputed from s itself.
    EXPECT_NEAR(step.pred, direct, 1e-8 * std::max(1.0, std::abs(direct)));
    EXPECT_NEAR(step.scaled_length, length, 1e-10 * std::max(1.0, length));
    // The step may overshoot the radius by at most the factor 1 + phmxfc.
    EXPECT_LE(length, (1.0 + options.phmxfc) * c.radius * (1.0 + 1e-12));
    // Near-optimality: at least (1 - epslon) of the best decrease in the ball grown by phmnfc.
    EXPECT_GE(direct, (1.0 - options.epslon) * best_decrease(b, gs, (1.0 + options.phmnfc) * c.radius));
    // No step can beat the optimum over the ball it lies in; the small slack absorbs the bisection
    // error of best_decrease.
    EXPECT_LE(direct, best_decrease(b, gs, length) * (1.0 + 1e-9) + 1e-14);
    EXPECT_NEAR(step.gts, g.dot(step.s), 1e-10 * std::max(1.0, std::abs(step.gts)));
  }
}

TEST(GaussNewtonStep, DecreaseWithinEpslonOfTheBestInTheRegion) {
  const Nl2solOptions options;
  for (const StepCase& c : step_cases()) {
    if (std::string(c.what) == "hard case") continue;  // needs S
    const Eigen::Index n = c.jacobian.rows(), p = c.d.size();
    // The Gauss-Newton routine takes the unscaled Jacobian and residuals, unlike the augmented
    // one, which gets J D^{-1} and g.
    GaussNewtonFactors f(static_cast<int>(n), static_cast<int>(p));
    factor_gauss_newton(c.jacobian, c.residuals, c.d, f);
    TrialStep step(static_cast<int>(p));
    gauss_newton_step(f, c.d, c.radius, 0.0, options, step);

    const Eigen::VectorXd g = c.jacobian.transpose() * c.residuals;
    const Eigen::MatrixXd h = c.jacobian.transpose() * c.jacobian;
    const Eigen::MatrixXd b = c.d.cwiseInverse().asDiagonal() * h * c.d.cwiseInverse().asDiagonal();
    const double direct = -(g.dot(step.s) + 0.5 * step.s.dot(h * step.s));
    const double length = step.s.cwiseProduct(c.d).norm();
    SCOPED_TRACE(std::string(c.what) + " radius " + std::to_string(c.radius));
    EXPECT_NEAR(step.pred, direct, 1e-8 * std::max(1.0, std::abs(direct)));
    EXPECT_LE(length, (1.0 + options.phmxfc) * c.radius * (1.0 + 1e-12));
    EXPECT_GE(direct, (1.0 - options.epslon) *
                          best_decrease(b, g.cwiseQuotient(c.d), (1.0 + options.phmnfc) * c.radius));
    EXPECT_LE(direct, best_decrease(b, g.cwiseQuotient(c.d), length) * (1.0 + 1e-9) + 1e-14);
    // A repeated column makes J^T J singular, so the Gauss-Newton model has no unique minimiser in
    // that case and only there.
    EXPECT_EQ(step.newton_exists, std::string(c.what) != "rank deficient");
    // The Gauss-Newton decrease: 1/2 |r|^2 minus the least-squares residual.
    if (step.newton_exists) {
      // Column-pivoting QR gives the least-squares solution of J s = -r for the full-rank cases.
      const Eigen::VectorXd ls = c.jacobian.colPivHouseholderQr().solve(-c.residuals);
      const double nreduc = 0.5 * (c.residuals.squaredNorm() - (c.residuals + c.jacobian * ls).squaredNorm());
      EXPECT_NEAR(step.nreduc, nreduc, 1e-10 * nreduc);
    }
  }
}

TEST(SecantUpdate, MeetsTheSecantConditionAndStaysSymmetric) {
  Eigen::MatrixXd j_old(5, 3);
  j_old << 1, 2, 0.5, -1, 0.3, 2, 0.2, -1, 1, 3, 0.1, -0.4, 0.7, 0.7, -2;
  const Eigen::Vector3d s(0.3, -0.2, 0.5);
  Eigen::VectorXd r_new(5);
  r_new << 0.4, -1.0, 2.0, 0.1, -0.3;
  const Eigen::Vector3d g_old(1.0, -2.0, 0.5);
  const Eigen::Vector3d g_new(0.2, 0.7, -1.1);
  // y# = g_new - J_old^T r_new, the part of the gradient change that the secant matrix S must
  // account for.
  const Eigen::VectorXd y_sharp = g_new - j_old.transpose() * r_new;

  Eigen::MatrixXd small(3, 3);  // sizing keeps it: |s^T S s| < |s^T y#|
  small << 0.01, 0.0, 0.0, 0.0, 0.02, 0.0, 0.0, 0.0, 0.01;
  ASSERT_LT(std::abs(s.dot(small * s)), std::abs(s.dot(y_sharp)));
  // Once from zero and once from a small start that the sizing leaves in place, S must meet S s =
  // y# to relative 1e-12 and stay symmetric.
  for (const Eigen::MatrixXd& start : {Eigen::MatrixXd(Eigen::MatrixXd::Zero(3, 3)), small}) {
    Eigen::MatrixXd secant = start;
    SecantWork work(3);
    secant_update(s, g_old, g_new, j_old, r_new, 1e-6, secant, work);
    EXPECT_LT((secant * s - y_sharp).norm(), 1e-12 * y_sharp.norm());
    // Symmetry is checked absolutely, since the entries of S are of order one here.
    EXPECT_LT((secant - secant.transpose()).norm(), 1e-14);
  }
}

TEST(SecantUpdate, SizesALargeMatrixDownAndLeavesItWhenStepAndGradientChangeAreOrthogonal) {
  Eigen::MatrixXd j_old = Eigen::MatrixXd::Identity(2, 2);
  const Eigen::Vector2d s(1.0, 0.0);
  const Eigen::Vector2d g_old(0.0, 0.0);
  const Eigen::Vector2d g_new(0.0, 1.0);  // y = (0, 1) is orthogonal to s
  const Eigen::Vector2d r_new(0.0, 0.5);  // y# = g_new - r_new = (0, 0.5)
  Eigen::MatrixXd secant(2, 2);
  // A symmetric, nonzero start, so a zero result shows the sizing acted rather than an unchanged
  // zero.
  secant << 4.0, 1.0, 1.0, 3.0;
  SecantWork work(2);
  secant_update(s, g_old, g_new, j_old, r_new, 1e-6, secant, work);
  // s^T y# = 0 sizes S to zero; y^T s = 0 leaves no correction.
  EXPECT_EQ(secant.norm(), 0.0);
}

}  // namespace
}  // namespace dfb
