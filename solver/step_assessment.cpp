/*
 * Judges a trial step from its actual decrease, the predicted decrease pred and the slope gts =
 * g^T s, which is negative along a descent step, returning its quality and the radius factors; it
 * also compares the two models' prediction errors and runs the gradient tests.
 * gradient_prediction_error must fill work.error before gradient_test_factor reads it.
 */
#include "solver/step_assessment.h"

#include <algorithm>
#include <cmath>

namespace dfb {

StepAssessment assess_step(double actual_decrease, double pred, double gts,
                           const Nl2solOptions& options) {
  StepAssessment a;
  // Radius factor that puts the minimiser of the quadratic through f0,
  // slope gts and f(1) = f0 - actual_decrease at the end of the new step.
  a.shrink = actual_decrease >= 0.0
                 ? 0.5
                 : std::max(options.rdfcmn, 0.5 * gts / (gts + actual_decrease));
  if (actual_decrease <= options.tuner2 * pred) {
    a.quality = StepQuality::reject;
  } else if (actual_decrease <= options.tuner1 * pred) {
    a.quality = StepQuality::poor;
  } else if (actual_decrease < options.tuner3 * std::abs(gts)) {
    a.quality = StepQuality::good;
  } else {
    a.quality = StepQuality::very_good;
    if (actual_decrease >= (1.0 - 0.5 / options.rdfcmx) * std::abs(gts))
      a.grow = options.rdfcmx;
    else
      a.grow = std::max(options.incfac, 0.5 * gts / (gts + actual_decrease));
  }
  return a;
}

bool other_model_better(Model used, double pred, double actual_decrease,
                        double half_sss, double fuzz) {
  const double e = pred - actual_decrease;
  const double e_other =
      used == Model::gauss_newton ? e - half_sss : e + half_sss;
  return fuzz * std::abs(e_other) < std::abs(e);
}

void gradient_prediction_error(const TrialStep& step, const Eigen::VectorXd& g_old,
                               const Eigen::VectorXd& g_new, const Eigen::MatrixXd& j_old,
                               const Eigen::VectorXd& secant_s, GradientTestWork& work) {
  work.js.noalias() = j_old * step.s;
  work.error.noalias() = j_old.transpose() * work.js;
  if (step.model == Model::augmented) work.error += secant_s;
  work.error += g_old - g_new;
}

double gradient_test_factor(const TrialStep& step, const Eigen::VectorXd& g_new,
                            const Eigen::VectorXd& error, const Eigen::VectorXd& d,
                            const Nl2solOptions& options) {
  // A slope still steep along s grows the radius without looking at the gradient error.
  if (g_new.dot(step.s) < options.tuner5 * step.gts) return options.incfac;
  const double miss = error.cwiseQuotient(d).norm();
  const double size = g_new.cwiseQuotient(d).norm();
  return miss <= options.tuner4 * size ? options.incfac : 1.0;
}

}  // namespace dfb
