/*
 * Runs the user's residual and Jacobian functions, counting each call and treating non-finite
 * results or residual norms above rlimit as failures.
 */
#include "solver/evaluation.h"

namespace dfb {

bool Evaluator::residuals_at(const Eigen::VectorXd& x, Eigen::VectorXd& r) {
  // Counted before the call, so failed evaluations also count toward the caller's evaluation
  // limit.
  ++residual_calls;
  if (!residuals(x.data(), r.data())) return false;
  if (!r.allFinite()) return false;
  return r.norm() <= rlimit;
}

bool Evaluator::jacobian_at(const Eigen::VectorXd& x, Eigen::MatrixXd& jac) {
  ++jacobian_calls;
  if (!jacobian(x.data(), jac.data())) return false;
  return jac.allFinite();
}

}  // namespace dfb
