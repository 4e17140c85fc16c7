/*
 * Keeps the diagonal trust-region scale d from the Jacobian columns and the secant diagonal,
 * measures a step against the size of its end points in that scale, and runs the stopping tests.
 * test_convergence can answer with needs_long_step and no stop; the caller must then compute the
 * decrease predicted for a step of scaled length lmax0 and call it again with that value.
 */
#include "solver/scaling.h"

#include <algorithm>
#include <cmath>

namespace dfb {

void update_scale(const Eigen::MatrixXd& jacobian, const Eigen::MatrixXd& secant,
                  const Nl2solOptions& options, Eigen::VectorXd& d) {
  for (Eigen::Index i = 0; i < d.size(); ++i) {
    // Clamping S_ii at zero keeps a negative secant diagonal from pulling t below the column norm.
    double t = std::sqrt(jacobian.col(i).squaredNorm() + std::max(secant(i, i), 0.0));
    // An all-zero column would otherwise give t = 0.
    if (t < options.jtinit) t = std::max(options.d0init, options.jtinit);
    // The old d_i times dfac is a floor, so one call can lower d_i to no less than dfac times its
    // old value.
    d(i) = std::max(options.dfac * d(i), t);
  }
}

double relative_step(const Eigen::VectorXd& x, const Eigen::VectorXd& x0,
                     const Eigen::VectorXd& d) {
  double change = 0.0, size = 0.0;
  for (Eigen::Index i = 0; i < x.size(); ++i) {
    change = std::max(change, std::abs(d(i) * (x(i) - x0(i))));
    size = std::max(size, d(i) * (std::abs(x(i)) + std::abs(x0(i))));
  }
  // E.g. x = 2, x0 = 1, d = 1 gives change 1 and size 3, so 1/3; both points at zero give size 0
  // and report 0.
  return size > 0.0 ? change / size : 0.0;
}

ConvergenceVerdict test_convergence(const ConvergenceFacts& facts,
                                    double long_step_pred,
                                    const Nl2solOptions& options) {
  ConvergenceVerdict verdict;
  // The model-based tests mean something only while the model does not
  // badly underestimate the decrease.
  const bool model_trusted = facts.actual_decrease <= 2.0 * facts.pred;
  const double small = options.rfctol * std::abs(facts.f0);

  if (model_trusted && facts.newton_exists) {
    const bool relative = (facts.nreduc > 0.0 && facts.nreduc <= small) ||
                          (facts.nreduc == 0.0 && facts.pred == 0.0);
    const bool x_conv = facts.full_newton && facts.reldx <= options.xctol;
    if (relative && x_conv) verdict.stop = Nl2solStop::both_convergence;
    else if (relative) verdict.stop = Nl2solStop::relative_function_convergence;
    else if (x_conv) verdict.stop = Nl2solStop::x_convergence;
    if (verdict.stop) return verdict;
  }
  if (facts.f < options.afctol) {
    verdict.stop = Nl2solStop::absolute_function_convergence;
    return verdict;
  }
  if (model_trusted && facts.pred <= small) {
    // Even a step of length lmax0 may predict no significant decrease.
    if (facts.scaled_length > options.lmax0) {
      verdict.stop = Nl2solStop::singular_convergence;
      return verdict;
    }
    if (std::isnan(long_step_pred)) {
      verdict.needs_long_step = true;
      return verdict;
    }
    if (long_step_pred <= small) {
      verdict.stop = Nl2solStop::singular_convergence;
      return verdict;
    }
  }
  if (facts.poor_step && facts.reldx <= options.xftol)
    verdict.stop = Nl2solStop::false_convergence;
  return verdict;
}

}  // namespace dfb
