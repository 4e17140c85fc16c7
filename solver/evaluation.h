#pragma once
// Counted calls of the user's residual and Jacobian functions, with the
// checks that turn a non-finite or oversized result into a failed evaluation.

#include <Eigen/Dense>

#include "solver/nl2sol.h"

namespace dfb {

struct Evaluator {
  const ResidualFunction& residuals;
  const JacobianFunction& jacobian;
  double rlimit;
  int residual_calls = 0;
  int jacobian_calls = 0;

  // r := r(x). False when the function declines, a residual is NaN or
  // infinite, or |r| > rlimit.
  bool residuals_at(const Eigen::VectorXd& x, Eigen::VectorXd& r);

  // jac := J(x), column-major n x p. False when the function declines or an
  // entry is NaN or infinite.
  bool jacobian_at(const Eigen::VectorXd& x, Eigen::MatrixXd& jac);
};

}  // namespace dfb
