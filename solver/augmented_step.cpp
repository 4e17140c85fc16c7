#include "solver/augmented_step.h"

#include <algorithm>
#include <cmath>

namespace dfb {

AugmentedFactors::AugmentedFactors(int p)
    : hessian(p, p),
      gradient(p),
      shifted(p, p),
      llt(p),
      newton_z(p),
      z(p),
      u(p),
      t(p),
      best_z(p),
      hz(p) {}

namespace {

double inside_bracket(double lower, double upper) {
  return std::max(0.001, std::sqrt(lower / upper)) * upper;
}

// |U^-T v|^2 / |v|^2 for the current factor B + alpha I = U^T U.
double curvature_along(const Eigen::LLT<Eigen::MatrixXd, Eigen::Upper>& llt,
                       const Eigen::VectorXd& v, Eigen::VectorXd& t) {
  t = v / v.norm();
  llt.matrixL().solveInPlace(t);
  return t.squaredNorm();
}

// Model decrease -(gz + 1/2 z^T B z) evaluated directly.
double model_decrease(AugmentedFactors& f, const Eigen::VectorXd& z) {
  f.hz.noalias() = f.hessian * z;
  return -(f.gradient.dot(z) + 0.5 * z.dot(f.hz));
}

// Approximate unit eigenvector of the smallest eigenvalue of the factored
// matrix by a few steps of inverse iteration.
void smallest_eigenvector(const Eigen::LLT<Eigen::MatrixXd, Eigen::Upper>& llt,
                          Eigen::VectorXd& u) {
  const Eigen::Index p = u.size();
  for (Eigen::Index i = 0; i < p; ++i)
    u(i) = (i % 2 == 0 ? 1.0 : -1.0) * (1.0 + static_cast<double>(i) / p);
  u.normalize();
  for (int it = 0; it < 4; ++it) {
    llt.solveInPlace(u);
    const double norm = u.norm();
    if (!(norm > 0.0) || !std::isfinite(norm)) break;
    u /= norm;
  }
}

void finish_step(const AugmentedFactors& f, const Eigen::VectorXd& z,
                 const Eigen::VectorXd& d, double alpha, double pred,
                 TrialStep& step) {
  step.alpha = alpha;
  step.scaled_length = z.norm();
  step.gts = f.gradient.dot(z);
  step.pred = pred;
  step.s = z.cwiseQuotient(d);
}

}  // namespace

void factor_augmented(const Eigen::MatrixXd& scaled_jacobian,
                      const Eigen::MatrixXd& secant, const Eigen::VectorXd& d,
                      const Eigen::VectorXd& gradient, AugmentedFactors& f) {
  const Eigen::Index p = d.size();
  f.hessian.noalias() = scaled_jacobian.transpose() * scaled_jacobian;
  for (Eigen::Index j = 0; j < p; ++j)
    for (Eigen::Index i = 0; i < p; ++i)
      f.hessian(i, j) += secant(i, j) / (d(i) * d(j));
  f.gradient = gradient.cwiseQuotient(d);

  f.min_diagonal = f.hessian.diagonal().minCoeff();
  f.gershgorin_low = f.gershgorin_high = f.hessian(0, 0);
  for (Eigen::Index i = 0; i < p; ++i) {
    const double off = f.hessian.row(i).cwiseAbs().sum() - std::abs(f.hessian(i, i));
    f.gershgorin_low = std::min(f.gershgorin_low, f.hessian(i, i) - off);
    f.gershgorin_high = std::max(f.gershgorin_high, f.hessian(i, i) + off);
  }

  f.llt.compute(f.hessian);
  f.positive_definite = f.llt.info() == Eigen::Success;
  f.nreduc = 0.0;
  f.newton_length = 0.0;
  f.newton_curvature = 0.0;
  if (f.positive_definite) {
    f.newton_z = f.gradient;
    f.llt.solveInPlace(f.newton_z);
    f.newton_z = -f.newton_z;
    f.nreduc = -0.5 * f.gradient.dot(f.newton_z);
    f.newton_length = f.newton_z.norm();
    if (!std::isfinite(f.nreduc) || !std::isfinite(f.newton_length)) {
      f.positive_definite = false;
      f.nreduc = 0.0;
    } else if (f.newton_length > 0.0) {
      f.newton_curvature = curvature_along(f.llt, f.newton_z, f.t);
    }
  }
}

void augmented_step(AugmentedFactors& f, const Eigen::VectorXd& d,
                    double radius, double alpha_start,
                    const Nl2solOptions& options, TrialStep& step) {
  step.model = Model::augmented;
  step.radius = radius;
  step.newton_exists = f.positive_definite;
  step.nreduc = f.positive_definite ? f.nreduc : 0.0;
  step.full_newton = false;

  const double gradient_norm = f.gradient.norm();
  if (gradient_norm == 0.0 || !(radius > 0.0)) {
    f.z.setZero();
    step.full_newton = f.positive_definite && gradient_norm == 0.0;
    finish_step(f, f.z, d, 0.0, 0.0, step);
    return;
  }

  const double high = (1.0 + options.phmxfc) * radius;
  const double low = (1.0 + options.phmnfc) * radius;
  if (f.positive_definite && f.newton_length <= high) {
    step.full_newton = true;
    finish_step(f, f.newton_z, d, 0.0, f.nreduc, step);
    return;
  }

  // Bracket of the multiplier. B + alpha I needs alpha > -lambda_min(B) >=
  // -min_i B_ii; |z(alpha)| <= radius once alpha >= |g|/radius - lambda_min;
  // |z(alpha)| > radius while alpha < |g|/radius - lambda_max.
  double floor = std::max(0.0, -f.min_diagonal);  // lower bound of -lambda_min
  double lower = std::max(floor, gradient_norm / radius - f.gershgorin_high);
  if (f.positive_definite)
    lower = std::max(lower, (f.newton_length - radius) /
                                (radius * f.newton_curvature));
  double upper = gradient_norm / radius + std::max(0.0, -f.gershgorin_low);
  upper = std::max(upper, lower);
  double alpha = alpha_start;
  if (!(alpha > lower && alpha < upper)) alpha = inside_bracket(lower, upper);

  bool have_short = false;  // best step inside the region seen so far
  double short_pred = -1.0, short_alpha = 0.0;

  constexpr int kMaxIterations = 50;
  for (int it = 0; it < kMaxIterations; ++it) {
    f.shifted = f.hessian;
    f.shifted.diagonal().array() += alpha;
    f.llt.compute(f.shifted);
    if (f.llt.info() != Eigen::Success) {
      floor = std::max(floor, alpha);
      lower = std::max(lower, alpha);
      if (upper <= lower) upper = 2.0 * lower + gradient_norm / radius;
      alpha = inside_bracket(lower, upper);
      continue;
    }
    f.z = f.gradient;
    f.llt.solveInPlace(f.z);
    f.z = -f.z;
    const double length = f.z.norm();
    // z^T (B + alpha I) z = -g^T z, so the decrease is
    // 1/2 (z^T (B + alpha I) z + alpha |z|^2).
    const double pred = 0.5 * (alpha * length * length - f.gradient.dot(f.z));
    if (length >= low && length <= high) {
      finish_step(f, f.z, d, alpha, pred, step);
      return;
    }
    if (length > high) {
      lower = std::max(lower, alpha);
    } else {
      upper = std::min(upper, alpha);
      if (pred > short_pred) {
        have_short = true;
        short_pred = pred;
        short_alpha = alpha;
        f.best_z = f.z;
      }
      // No step in the region decreases the model by more than
      // bound = pred + alpha/2 (radius^2 - length^2).
      const double bound = pred + 0.5 * alpha * (radius - length) * (radius + length);
      if (bound - pred <= options.epslon * pred) {
        finish_step(f, f.z, d, alpha, pred, step);
        return;
      }
      // Hard case: along an eigenvector u of the smallest eigenvalue the
      // model changes by only 1/2 tau^2 u^T (B + alpha I) u on the way to
      // the boundary.
      smallest_eigenvector(f.llt, f.u);
      f.hz.noalias() = f.shifted * f.u;
      const double uau = f.u.dot(f.hz);
      floor = std::max(floor, alpha - uau);
      lower = std::max(lower, floor);
      const double zu = f.z.dot(f.u);
      const double room = (radius - length) * (radius + length);
      const double root = std::sqrt(zu * zu + room);
      const double tau = zu >= 0.0 ? room / (zu + root) : -room / (root - zu);
      const double cost = 0.5 * tau * tau * uau;
      if (cost <= options.epslon * bound) {
        f.z += tau * f.u;
        finish_step(f, f.z, d, alpha, bound - cost, step);
        return;
      }
    }
    const double curvature = curvature_along(f.llt, f.z, f.t);
    const double next = alpha + ((length - radius) / radius) / curvature;
    if (upper <= lower) break;
    alpha = (next > lower && next < upper) ? next : inside_bracket(lower, upper);
  }

  if (have_short) {
    finish_step(f, f.best_z, d, short_alpha, short_pred, step);
    return;
  }
  // No usable multiplier found: the Cauchy step along -D^-1 g.
  f.hz.noalias() = f.hessian * f.gradient;
  const double curvature = f.gradient.dot(f.hz);
  double length = radius;
  if (curvature > 0.0)
    length = std::min(radius, gradient_norm * gradient_norm * gradient_norm / curvature);
  f.z = -(length / gradient_norm) * f.gradient;
  finish_step(f, f.z, d, 0.0, model_decrease(f, f.z), step);
}

}  // namespace dfb
