#pragma once
// The Gauss-Newton model's trust-region step: the Levenberg-Marquardt "hook"
// step of J. J. More, "The Levenberg-Marquardt algorithm: implementation and
// theory" (Lecture Notes in Mathematics 630, 1978), with the multiplier found
// by the More-Hebden iteration.
//
// Everything works in scaled variables z = D s, where the model's matrix is
// A = J D^-1. A is factored once per iteration by Householder QR with column
// pivoting, A P = Q R; a step for a multiplier alpha > 0 then solves
//   [R; sqrt(alpha) I] w ~ [-c; 0],  c = (Q^T r)[0..p),  z = P w,
// by Givens rotations that fold the diagonal rows into R.

#include <Eigen/Dense>

#include "solver/nl2sol.h"
#include "solver/trust_region_step.h"

namespace dfb {

struct GaussNewtonFactors {
  GaussNewtonFactors(int n, int p);

  Eigen::MatrixXd scaled_jacobian;                 // A = J D^-1, n x p
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr;  // A P = Q R
  Eigen::MatrixXd r_factor;                        // R, p x p upper triangular
  Eigen::VectorXd qtr;                             // Q^T r, n entries
  Eigen::VectorXd pivoted_gradient;                // P^T D^-1 g = R^T c
  int rank = 0;
  bool newton_exists = false;     // R nonsingular: the Gauss-Newton step exists
  Eigen::VectorXd newton_w;       // -R^-1 c, the Gauss-Newton step as w
  double newton_length = 0.0;     // |D s_GN| = |newton_w|
  double newton_curvature = 0.0;  // |R^-T newton_w|^2 / |newton_w|^2
  double nreduc = 0.0;            // 1/2 |c[0..rank)|^2

  // Scratch of the damped solves.
  Eigen::MatrixXd damped_r;  // upper-triangular factor of R^T R + alpha I
  Eigen::VectorXd w, row, rhs, t;
};

// Factors A = J D^-1 and computes the Gauss-Newton step at x, for the
// residuals r and the Jacobian J there.
void factor_gauss_newton(const Eigen::MatrixXd& jacobian,
                         const Eigen::VectorXd& residuals,
                         const Eigen::VectorXd& d, GaussNewtonFactors& f);

// The step of the Gauss-Newton model for the trust radius: the Gauss-Newton
// step when |D s_GN| <= (1+phmxfc) radius, otherwise the solution of
// (J^T J + alpha D^2) s = -g with |D s| in the band around the radius (or,
// when J is rank-deficient, a shorter step whose model decrease is within
// epslon of the best in the region).
// alpha_start is the first multiplier tried.
void gauss_newton_step(GaussNewtonFactors& f, const Eigen::VectorXd& d,
                       double radius, double alpha_start,
                       const Nl2solOptions& options, TrialStep& step);

}  // namespace dfb
