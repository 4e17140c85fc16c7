#pragma once
// The scale D = diag(d) of the trust region, the relative step size, and the
// stopping tests of the iteration.

#include <optional>

#include <Eigen/Dense>

#include "solver/nl2sol.h"

namespace dfb {

// d_i := max(dfac d_i, t_i) with t_i = sqrt(|J column i|^2 + max(S_ii, 0)),
// and t_i := max(d0init, jtinit) for t_i < jtinit. Called at every accepted
// Jacobian, the one at the start point included.
void update_scale(const Eigen::MatrixXd& jacobian, const Eigen::MatrixXd& secant,
                  const Nl2solOptions& options, Eigen::VectorXd& d);

// max_i d_i |x_i - x0_i| / max_i d_i (|x_i| + |x0_i|), 0 for a zero
// denominator.
double relative_step(const Eigen::VectorXd& x, const Eigen::VectorXd& x0,
                     const Eigen::VectorXd& d);

// What the stopping tests look at after a trial point was evaluated.
struct ConvergenceFacts {
  double f = 0.0;                  // f at the trial point
  double f0 = 0.0;                 // f at the iteration's point
  double actual_decrease = 0.0;    // f0 - f
  double pred = 0.0;               // decrease predicted by the step's model
  double scaled_length = 0.0;      // |D s|
  double nreduc = 0.0;             // decrease of the model's Newton step
  bool newton_exists = false;
  bool full_newton = false;        // the step was that Newton step
  bool poor_step = false;          // the step's decrease was too small
                                   // (rejected, or accepted grudgingly)
  double reldx = 0.0;              // relative_step of the trial
};

struct ConvergenceVerdict {
  std::optional<Nl2solStop> stop;
  // The singular-convergence test needs the decrease that the model predicts
  // for a step of scaled length lmax0: compute it and test again with it.
  bool needs_long_step = false;
};

// Stopping tests in order of precedence: x-, relative function or both
// convergence; absolute function convergence; singular convergence; false
// convergence. long_step_pred is the predicted decrease of a step of scaled
// length lmax0 when known, NaN otherwise.
ConvergenceVerdict test_convergence(const ConvergenceFacts& facts,
                                    double long_step_pred,
                                    const Nl2solOptions& options);

}  // namespace dfb
