#include "solver/covariance.h"

#include <algorithm>
#include <cmath>

namespace dfb {

namespace {

// Column m of the Hessian estimate from the gradient at x + h e_m.
bool hessian_column(Evaluator& evaluator, const Eigen::VectorXd& x,
                    const Eigen::VectorXd& g, double h, Eigen::Index m,
                    CovarianceWork& work) {
  work.x = x;
  work.x(m) += h;
  if (!evaluator.residuals_at(work.x, work.r)) {
    h = -0.5 * h;
    work.x = x;
    work.x(m) += h;
    if (!evaluator.residuals_at(work.x, work.r)) return false;
  }
  if (!evaluator.jacobian_at(work.x, work.jac)) return false;
  work.g.noalias() = work.jac.transpose() * work.r;
  work.hessian.col(m) = (work.g - g) / h;
  return true;
}

}  // namespace

bool estimate_covariance(Evaluator& evaluator, const Eigen::VectorXd& x,
                         const Eigen::VectorXd& g, const Eigen::VectorXd& d,
                         double f, int n, const Nl2solOptions& options,
                         CovarianceWork& work, std::vector<double>& covariance) {
  const Eigen::Index p = x.size();
  bool ok = true;
  for (Eigen::Index m = 0; m < p && ok; ++m) {
    double h = options.delta0 * std::max(std::abs(x(m)), 1.0 / d(m));
    if (x(m) < 0.0) h = -h;
    ok = hessian_column(evaluator, x, g, h, m, work);
  }
  // J at the solution once more: the Jacobian in the sandwich, and the one
  // the caller's state corresponds to when the call returns.
  const bool jacobian_ok = evaluator.jacobian_at(x, work.jac);
  if (!ok || !jacobian_ok) return false;

  work.product = 0.5 * (work.hessian + work.hessian.transpose());
  work.hessian = work.product;
  work.llt.compute(work.hessian);
  if (work.llt.info() != Eigen::Success) return false;

  const double sigma2 = 2.0 * f / std::max(1.0, static_cast<double>(n - p));
  work.jtj.noalias() = work.jac.transpose() * work.jac;
  work.llt.solveInPlace(work.jtj);                // H^-1 J^T J
  work.product = work.jtj.transpose();            // J^T J H^-1
  work.llt.solveInPlace(work.product);            // H^-1 J^T J H^-1
  Eigen::Map<Eigen::MatrixXd> out(covariance.data(), p, p);
  out = sigma2 * 0.5 * (work.product + work.product.transpose());
  return true;
}

}  // namespace dfb
