#pragma once
// Covariance of the fitted values at a converged solution: the "sandwich"
// sigma^2 H^-1 (J^T J) H^-1, sigma^2 = 2 f / max(1, n - p), with H the
// Hessian of f estimated by forward differences of the gradient g = J^T r.

#include <vector>

#include <Eigen/Dense>

#include "solver/evaluation.h"
#include "solver/nl2sol.h"

namespace dfb {

struct CovarianceWork {
  CovarianceWork(int n, int p)
      : x(p), r(n), g(p), jac(n, p), hessian(p, p), jtj(p, p), product(p, p), llt(p) {}
  Eigen::VectorXd x, r, g;
  Eigen::MatrixXd jac, hessian, jtj, product;
  Eigen::LLT<Eigen::MatrixXd> llt;
};

// Makes p residual and p + 1 Jacobian evaluations: r and J at x + h_m e_m for
// every m, h_m = delta0 max(|x_m|, 1/d_m) with the sign of x_m (a failed
// residual evaluation is retried once at -h_m/2), then J at x. Writes the
// p x p column-major covariance and returns true, or returns false when an
// evaluation failed or H is not positive definite.
bool estimate_covariance(Evaluator& evaluator, const Eigen::VectorXd& x,
                         const Eigen::VectorXd& g, const Eigen::VectorXd& d,
                         double f, int n, const Nl2solOptions& options,
                         CovarianceWork& work, std::vector<double>& covariance);

}  // namespace dfb
