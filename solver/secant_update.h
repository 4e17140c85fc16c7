#pragma once
// The symmetric secant update of S, the estimate of sum_i r_i Hess(r_i) in the
// augmented model (Dennis, Gay and Welsch 1981, section 3): after a step s
// from x to x+ the update makes S+ s = y# with
//   y  = g+ - g             (change of the gradient J^T r),
//   y# = g+ - J^T r+        (old Jacobian, new residuals),
// choosing the change of least weighted Frobenius norm (the
// Dennis-Gay-Welsch form of the symmetric rank-two update with weights from
// y). S is first sized down by tau = min(1, |s^T y#| / |s^T S s|), and the
// correction is damped when s and y are nearly orthogonal.

#include <Eigen/Dense>

namespace dfb {

struct SecantWork {
  SecantWork(int p) : y(p), y_sharp(p), v(p), ss(p), w(p) {}
  Eigen::VectorXd y, y_sharp, v, ss, w;
};

// Updates S in place for the accepted step s (unscaled), the gradients
// g_old = J_old^T r_old and g_new = J_new^T r_new, the old Jacobian and the
// new residuals.
void secant_update(const Eigen::VectorXd& s, const Eigen::VectorXd& g_old,
                   const Eigen::VectorXd& g_new, const Eigen::MatrixXd& j_old,
                   const Eigen::VectorXd& r_new, double cosmin,
                   Eigen::MatrixXd& secant, SecantWork& work);

}  // namespace dfb
