#include "solver/gauss_newton_step.h"

#include <algorithm>
#include <cmath>

namespace dfb {

GaussNewtonFactors::GaussNewtonFactors(int n, int p)
    : scaled_jacobian(n, p),
      qr(n, p),
      r_factor(p, p),
      qtr(n),
      pivoted_gradient(p),
      newton_w(p),
      damped_r(p, p),
      w(p),
      row(p),
      rhs(p),
      t(p) {}

namespace {

// qtr := Q^T qtr, with Q the product of the Householder reflectors stored in
// the factorisation (H_k = I - tau_k v_k v_k^T, v_k(0) = 1).
void apply_q_transpose(const Eigen::ColPivHouseholderQR<Eigen::MatrixXd>& qr,
                       Eigen::VectorXd& qtr) {
  const Eigen::MatrixXd& packed = qr.matrixQR();
  const Eigen::Index n = packed.rows();
  const Eigen::Index reflectors = std::min(packed.rows(), packed.cols());
  for (Eigen::Index k = 0; k < reflectors; ++k) {
    const double tau = qr.hCoeffs()(k);
    if (tau == 0.0) continue;
    const Eigen::Index tail = n - k - 1;
    const auto essential = packed.col(k).tail(tail);
    double dot = qtr(k) + essential.dot(qtr.tail(tail));
    dot *= tau;
    qtr(k) -= dot;
    qtr.tail(tail) -= dot * essential;
  }
}

// Solves the upper-triangular system U x = b in place (b becomes x).
void solve_upper(const Eigen::MatrixXd& u, Eigen::VectorXd& b) {
  u.triangularView<Eigen::Upper>().solveInPlace(b);
}

// Solves U^T x = b in place.
void solve_upper_transposed(const Eigen::MatrixXd& u, Eigen::VectorXd& b) {
  u.triangularView<Eigen::Upper>().transpose().solveInPlace(b);
}

// Folds the rows sqrt(alpha) e_k^T into R by Givens rotations, so that
// damped_r^T damped_r = R^T R + alpha I, and solves for w with
// damped_r w = (rotated -c).
void solve_damped(GaussNewtonFactors& f, double alpha) {
  const Eigen::Index p = f.r_factor.cols();
  f.damped_r = f.r_factor.triangularView<Eigen::Upper>();
  f.rhs = -f.qtr.head(p);
  const double root = std::sqrt(alpha);
  for (Eigen::Index k = 0; k < p; ++k) {
    f.row.setZero();
    f.row(k) = root;
    double extra = 0.0;  // right-hand side of the row being folded in
    for (Eigen::Index j = k; j < p; ++j) {
      const double b = f.row(j);
      if (b == 0.0) continue;
      const double a = f.damped_r(j, j);
      double cs, sn;
      if (std::abs(a) < std::abs(b)) {
        const double cot = a / b;
        sn = 1.0 / std::sqrt(1.0 + cot * cot);
        cs = sn * cot;
      } else {
        const double tan = b / a;
        cs = 1.0 / std::sqrt(1.0 + tan * tan);
        sn = cs * tan;
      }
      f.damped_r(j, j) = cs * a + sn * b;
      const double rj = f.rhs(j);
      f.rhs(j) = cs * rj + sn * extra;
      extra = -sn * rj + cs * extra;
      for (Eigen::Index i = j + 1; i < p; ++i) {
        const double rji = f.damped_r(j, i);
        f.damped_r(j, i) = cs * rji + sn * f.row(i);
        f.row(i) = -sn * rji + cs * f.row(i);
      }
    }
  }
  f.w = f.rhs;
  solve_upper(f.damped_r, f.w);
}

// |U^-T w|^2 / |w|^2: minus the derivative of |w(alpha)| with respect to
// alpha, divided by |w|, for the factor U of the current multiplier.
double curvature_along(const Eigen::MatrixXd& u, const Eigen::VectorXd& w,
                       Eigen::VectorXd& t) {
  const double length = w.norm();
  t = w / length;
  solve_upper_transposed(u, t);
  return t.squaredNorm();
}

// Multiplier to try when the Newton update leaves the bracket [lower, upper].
double inside_bracket(double lower, double upper) {
  return std::max(0.001, std::sqrt(lower / upper)) * upper;
}

void finish_step(const GaussNewtonFactors& f, const Eigen::VectorXd& d,
                 double alpha, TrialStep& step) {
  const double length = f.w.norm();
  step.alpha = alpha;
  step.scaled_length = length;
  step.gts = f.pivoted_gradient.dot(f.w);
  step.pred = 0.5 * (alpha * length * length - step.gts);
  step.s.noalias() = f.qr.colsPermutation() * f.w;
  step.s.array() /= d.array();
}

}  // namespace

void factor_gauss_newton(const Eigen::MatrixXd& jacobian,
                         const Eigen::VectorXd& residuals,
                         const Eigen::VectorXd& d, GaussNewtonFactors& f) {
  const Eigen::Index p = jacobian.cols();
  f.scaled_jacobian.noalias() = jacobian * d.cwiseInverse().asDiagonal();
  f.qr.compute(f.scaled_jacobian);
  f.r_factor = f.qr.matrixQR().topRows(p).triangularView<Eigen::Upper>();
  f.qtr = residuals;
  apply_q_transpose(f.qr, f.qtr);
  f.pivoted_gradient.noalias() =
      f.r_factor.triangularView<Eigen::Upper>().transpose() * f.qtr.head(p);

  f.rank = static_cast<int>(f.qr.rank());
  f.nreduc = 0.5 * f.qtr.head(f.rank).squaredNorm();
  f.newton_exists = f.rank == p;
  f.newton_length = 0.0;
  f.newton_curvature = 0.0;
  if (f.newton_exists) {
    f.newton_w = -f.qtr.head(p);
    solve_upper(f.r_factor, f.newton_w);
    f.newton_length = f.newton_w.norm();
    if (f.newton_length > 0.0)
      f.newton_curvature = curvature_along(f.r_factor, f.newton_w, f.t);
  }
}

void gauss_newton_step(GaussNewtonFactors& f, const Eigen::VectorXd& d,
                       double radius, double alpha_start,
                       const Nl2solOptions& options, TrialStep& step) {
  step.model = Model::gauss_newton;
  step.radius = radius;
  step.newton_exists = f.newton_exists;
  step.nreduc = f.newton_exists ? f.nreduc : 0.0;
  step.full_newton = false;

  const double gradient_norm = f.pivoted_gradient.norm();
  if (gradient_norm == 0.0 || !(radius > 0.0)) {
    // x is stationary for the model, or no room to move: the null step.
    f.w.setZero();
    step.full_newton = f.newton_exists && gradient_norm == 0.0;
    finish_step(f, d, 0.0, step);
    return;
  }

  const double high = (1.0 + options.phmxfc) * radius;
  const double low = (1.0 + options.phmnfc) * radius;
  if (f.newton_exists && f.newton_length <= high) {
    f.w = f.newton_w;
    step.full_newton = true;
    finish_step(f, d, 0.0, step);
    return;
  }

  // More-Hebden iteration on phi(alpha) = |w(alpha)| - radius, which is
  // convex and decreasing; its Newton iterates from the left never overshoot.
  double lower = 0.0;
  if (f.newton_exists)
    lower = (f.newton_length - radius) / (radius * f.newton_curvature);
  double upper = gradient_norm / radius;
  double alpha = alpha_start;
  if (!(alpha > lower && alpha < upper)) alpha = inside_bracket(lower, upper);

  constexpr int kMaxIterations = 30;
  double solved = alpha;  // multiplier of the step in f.w
  for (int it = 0; it < kMaxIterations; ++it) {
    solve_damped(f, alpha);
    solved = alpha;
    const double length = f.w.norm();
    if (length >= low && length <= high) break;
    if (length < low) {
      // Without a Gauss-Newton step (J rank-deficient) the boundary may be
      // out of reach as alpha falls to 0: a short step is good enough when
      // no step in the region can gain more than a fraction epslon over its
      // decrease, best decrease <= pred + alpha/2 (radius^2 - length^2).
      const double pred =
          0.5 * (alpha * length * length - f.pivoted_gradient.dot(f.w));
      if (!f.newton_exists &&
          0.5 * alpha * (radius - length) * (radius + length) <= options.epslon * pred)
        break;
      upper = std::min(upper, alpha);
    } else {
      lower = std::max(lower, alpha);
    }
    if (length == 0.0) break;
    const double curvature = curvature_along(f.damped_r, f.w, f.t);
    const double next = alpha + ((length - radius) / radius) / curvature;
    if (upper <= lower) break;  // bracket collapsed: keep this step
    alpha = (next > lower && next < upper) ? next : inside_bracket(lower, upper);
  }
  finish_step(f, d, solved, step);
}

}  // namespace dfb
