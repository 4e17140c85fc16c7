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
  GradientTestWork(int n, int p) : js(n), error(p) {}
  Eigen::VectorXd js;     // J_old s
  Eigen::VectorXd error;  // g_old + H s - g_new
};

// The error of the step's model in predicting the gradient at the new point,
// g_old + H s - g_new, into work.error. H is the Hessian of the step's model
// at the old point: J_old^T J_old, plus S for the augmented model, with
// secant_s = S s for S before its update.
void gradient_prediction_error(const TrialStep& step, const Eigen::VectorXd& g_old,
                               const Eigen::VectorXd& g_new, const Eigen::MatrixXd& j_old,
                               const Eigen::VectorXd& secant_s, GradientTestWork& work);

// Radius factor after a good step: incfac when the model predicted the new
// gradient well, |D^-1 error| <= tuner4 |D^-1 g_new| in the scale d of the
// new point, or when the slope along s is still steep,
// g_new^T s < tuner5 g_old^T s; 1 otherwise.
double gradient_test_factor(const TrialStep& step, const Eigen::VectorXd& g_new,
                            const Eigen::VectorXd& error, const Eigen::VectorXd& d,
                            const Nl2solOptions& options);

}  // namespace dfb
