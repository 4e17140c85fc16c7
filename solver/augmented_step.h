#pragma once
// The augmented model's trust-region step: minimise g^T s + 1/2 s^T H s with
// H = J^T J + S subject to |D s| <= radius. In scaled variables z = D s the
// matrix is B = D^-1 H D^-1; the solution satisfies (B + alpha I) z = -D^-1 g
// with alpha >= 0 and B + alpha I positive semidefinite. alpha is found by the
// More-Hebden iteration safeguarded as in J. J. More and D. C. Sorensen,
// "Computing a trust region step", SIAM J. Sci. Stat. Comput. 4 (1983), with a
// Cholesky factorisation per trial multiplier. In the "hard case", where the
// boundary cannot be reached by alpha alone, the step moves to the boundary
// along an approximate eigenvector of the smallest eigenvalue.

#include <Eigen/Dense>

#include "solver/nl2sol.h"
#include "solver/trust_region_step.h"

namespace dfb {

struct AugmentedFactors {
  explicit AugmentedFactors(int p);

  Eigen::MatrixXd hessian;   // B = D^-1 (J^T J + S) D^-1
  Eigen::VectorXd gradient;  // D^-1 g
  Eigen::MatrixXd shifted;   // B + alpha I of the current trial multiplier
  Eigen::LLT<Eigen::MatrixXd, Eigen::Upper> llt;
  double min_diagonal = 0.0;     // min_i B_ii
  double gershgorin_low = 0.0;   // lower bound on the eigenvalues of B
  double gershgorin_high = 0.0;  // upper bound on the eigenvalues of B
  bool positive_definite = false;  // B positive definite: Newton step exists
  Eigen::VectorXd newton_z;        // -B^-1 D^-1 g
  double newton_length = 0.0;
  double newton_curvature = 0.0;   // |U^-T newton_z|^2 / |newton_z|^2, B = U^T U
  double nreduc = 0.0;             // 1/2 g^T H^-1 g

  // Scratch.
  Eigen::VectorXd z, u, t, best_z, hz;
};

// Forms B and D^-1 g from the scaled Jacobian A = J D^-1, the secant matrix S
// (unscaled), the scale d and the gradient g, and computes the Newton step
// when B is positive definite.
void factor_augmented(const Eigen::MatrixXd& scaled_jacobian,
                      const Eigen::MatrixXd& secant, const Eigen::VectorXd& d,
                      const Eigen::VectorXd& gradient, AugmentedFactors& f);

// The step of the augmented model for the trust radius; alpha_start is the
// first multiplier tried.
void augmented_step(AugmentedFactors& f, const Eigen::VectorXd& d,
                    double radius, double alpha_start,
                    const Nl2solOptions& options, TrialStep& step);

}  // namespace dfb
