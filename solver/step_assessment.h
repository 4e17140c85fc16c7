#pragma once
// Assessment of a trial step by its actual decrease of f: acceptance, the
// change of the trust radius, the model switch and the gradient tests
// (Dennis, Gay and Welsch 1981, section 5).

#include <Eigen/Dense>

#include "solver/nl2sol.h"
#include "solver/trust_region_step.h"

namespace dfb {

enum class StepQuality {
  reject,     // actual decrease <= tuner2 * pred
  poor,       // <= tuner1 * pred: accept with a smaller radius
  good,       // accept; radius from the gradient tests
  very_good,  // >= tuner3 * |g^T s|: accept or try a longer step
};

struct StepAssessment {
  StepQuality quality = StepQuality::reject;
  double shrink = 0.5;  // radius factor for a rejected or poor step
  double grow = 1.0;    // radius factor for a very good step
};

StepAssessment assess_step(double actual_decrease, double pred, double gts,
                           const Nl2solOptions& options);

// True when the other model would have predicted the actual decrease better:
// fuzz * |e'| < |e| with e = pred - actual decrease for the model used and
// e' = e -/+ 1/2 s^T S s for the other one (S before its update).
bool other_model_better(Model used, double pred, double actual_decrease,
                        double half_sss, double fuzz);

struct GradientTestWork {
  GradientTestWork(int n, int p) : js(n), hs(p), ss(p) {}
  Eigen::VectorXd js, hs, ss;
};

// Radius factor after a good step: incfac when the model predicted the new
// gradient well, |D^-1 (g0 + H s - g+)| <= tuner4 |D^-1 g+|, or when the slope
// along s is still steep, g+^T s < tuner5 g0^T s; 1 otherwise. H is the
// Hessian of the step's model at the old point.
double gradient_test_factor(const TrialStep& step, const Eigen::VectorXd& g_old,
                            const Eigen::VectorXd& g_new,
                            const Eigen::MatrixXd& j_old,
                            const Eigen::MatrixXd& secant,
                            const Eigen::VectorXd& d,
                            const Nl2solOptions& options, GradientTestWork& work);

}  // namespace dfb
