// Driver of the adaptive least-squares iteration: the start, the loop over
// iterations and trial steps, the assessment of every trial point, the
// acceptance of a step (new Jacobian, secant update, new scale and radius)
// and the stop with the optional covariance.

#include "solver/nl2sol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include <Eigen/Dense>

#include "solver/augmented_step.h"
#include "solver/covariance.h"
#include "solver/evaluation.h"
#include "solver/gauss_newton_step.h"
#include "solver/scaling.h"
#include "solver/secant_update.h"
#include "solver/step_assessment.h"
#include "solver/trust_region_step.h"

namespace dfb {

const char* to_string(Nl2solStop stop) {
  switch (stop) {
    case Nl2solStop::x_convergence: return "x-convergence";
    case Nl2solStop::relative_function_convergence: return "relative function convergence";
    case Nl2solStop::both_convergence: return "x- and relative function convergence";
    case Nl2solStop::absolute_function_convergence: return "absolute function convergence";
    case Nl2solStop::singular_convergence: return "singular convergence";
    case Nl2solStop::false_convergence: return "false convergence";
    case Nl2solStop::evaluation_limit: return "evaluation limit";
    case Nl2solStop::iteration_limit: return "iteration limit";
    case Nl2solStop::start_evaluation_failure: return "evaluation failure at the start";
    case Nl2solStop::bad_sizes: return "bad sizes";
  }
  return "unknown";
}

bool is_converged(Nl2solStop stop) {
  return stop == Nl2solStop::x_convergence ||
         stop == Nl2solStop::relative_function_convergence ||
         stop == Nl2solStop::both_convergence ||
         stop == Nl2solStop::absolute_function_convergence;
}

namespace {

// A trial point set aside within an iteration: the shorter step while a
// longer one is tried, or the first model's step while the other model's is.
struct KeptTrial {
  KeptTrial(int n, int p) : x(p), r(n), step(p) {}
  Eigen::VectorXd x, r;
  double f = 0.0;
  TrialStep step;
  StepAssessment assessment;
};

struct Workspace {
  Workspace(int n, int p)
      : x0(p), r0(n), g0(p), j0(n, p),
        x(p), r(n), g(p), j(n, p),
        d(p), secant(p, p),
        step(p), long_step(p),
        shorter(n, p), first(n, p),
        best_x(p), best_r(n), best_step(p),
        sss(p),
        gn(n, p), aug(p),
        secant_work(p), gradient_work(n, p), covariance_work(n, p) {}

  // The iteration's point, with its residuals, f = 1/2 |r|^2, J and g = J^T r.
  Eigen::VectorXd x0, r0, g0;
  Eigen::MatrixXd j0;
  double f0 = 0.0;
  // The trial point; J and g there once it is accepted.
  Eigen::VectorXd x, r, g;
  Eigen::MatrixXd j;
  double f = 0.0;

  Eigen::VectorXd d;       // scale of the trust region
  Eigen::MatrixXd secant;  // S of the augmented model
  TrialStep step;          // the step being tried
  TrialStep long_step;     // step of length lmax0 for the singular test
  KeptTrial shorter;       // very good step kept while a longer one is tried
  KeptTrial first;         // first model's step kept while the other's is tried

  // Lowest trial point below f0 in this iteration.
  bool have_best = false;
  Eigen::VectorXd best_x, best_r;
  Eigen::VectorXd best_step;  // best_x - x0 when it is accepted
  double best_f = 0.0;

  Eigen::VectorXd sss;  // S s
  GaussNewtonFactors gn;
  AugmentedFactors aug;
  bool aug_ready = false;  // aug holds this iteration's factors
  SecantWork secant_work;
  GradientTestWork gradient_work;
  CovarianceWork covariance_work;

  // Last multiplier of each model and the radius it was found for: the
  // next search starts from alpha * old radius / new radius.
  std::array<double, 2> alpha_prev{0.0, 0.0};
  std::array<double, 2> radius_prev{0.0, 0.0};
};

// What has happened in the current iteration.
struct IterationFlags {
  bool shrunk = false;          // radius decreased (rejected or failed step)
  bool switch_done = false;     // a model switch was considered
  bool longer_pending = false;  // a longer step is being tried (shorter kept)
  bool first_pending = false;   // the other model's step is being tried
};

enum class ActionKind { recompute, accept, stop };

struct Action {
  ActionKind kind = ActionKind::recompute;
  Model model = Model::gauss_newton;  // recompute: model to use
  double radius = 0.0;                // recompute: new trust radius
  double radfac = 1.0;                // accept: next radius factor
  bool radfac_final = true;           // accept: skip the gradient tests
  Nl2solStop stop = Nl2solStop::evaluation_limit;
};

Action recompute(Model model, double radius) {
  Action a;
  a.kind = ActionKind::recompute;
  a.model = model;
  a.radius = radius;
  return a;
}

Action accept(double radfac, bool radfac_final) {
  Action a;
  a.kind = ActionKind::accept;
  a.radfac = radfac;
  a.radfac_final = radfac_final;
  return a;
}

Action stop_with(Nl2solStop stop) {
  Action a;
  a.kind = ActionKind::stop;
  a.stop = stop;
  return a;
}

void compute_step(Workspace& ws, Model model, double radius,
                  const Nl2solOptions& options, TrialStep& step,
                  bool remember) {
  const auto m = static_cast<std::size_t>(model);
  const double start = (ws.radius_prev[m] > 0.0 && radius > 0.0)
                           ? ws.alpha_prev[m] * ws.radius_prev[m] / radius
                           : 0.0;
  if (model == Model::gauss_newton) {
    gauss_newton_step(ws.gn, ws.d, radius, start, options, step);
  } else {
    if (!ws.aug_ready) {
      factor_augmented(ws.gn.scaled_jacobian, ws.secant, ws.d, ws.g0, ws.aug);
      ws.aug_ready = true;
    }
    augmented_step(ws.aug, ws.d, radius, start, options, step);
  }
  if (remember) {
    ws.alpha_prev[m] = step.alpha;
    ws.radius_prev[m] = radius;
  }
}

void keep_trial(Workspace& ws, const StepAssessment& assessment, KeptTrial& kept) {
  kept.x = ws.x;
  kept.r = ws.r;
  kept.f = ws.f;
  kept.step = ws.step;
  kept.assessment = assessment;
}

void restore_trial(Workspace& ws, KeptTrial& kept) {
  ws.x.swap(kept.x);
  ws.r.swap(kept.r);
  ws.f = kept.f;
  ws.step = kept.step;
}

void remember_if_best(Workspace& ws) {
  if (ws.f < ws.f0 && (!ws.have_best || ws.f < ws.best_f)) {
    ws.have_best = true;
    ws.best_x = ws.x;
    ws.best_r = ws.r;
    ws.best_f = ws.f;
  }
}

// The kept first-model step turned out better than the other model's: act
// on its own assessment (it was rejected or poor).
Action act_on_first(const KeptTrial& first, IterationFlags& it) {
  if (first.assessment.quality == StepQuality::reject) {
    it.shrunk = true;
    return recompute(first.step.model,
                     first.assessment.shrink * first.step.scaled_length);
  }
  return accept(first.assessment.shrink, true);
}

// The stop that the convergence tests give for the trial point in ws, if
// any. A restored step (one kept while a longer one was tried) does not
// count for x-convergence.
std::optional<Nl2solStop> convergence_stop(Workspace& ws, StepQuality quality,
                                           bool restored,
                                           const Nl2solOptions& options) {
  const TrialStep& step = ws.step;
  ConvergenceFacts facts;
  facts.f = ws.f;
  facts.f0 = ws.f0;
  facts.actual_decrease = ws.f0 - ws.f;
  facts.pred = step.pred;
  facts.scaled_length = step.scaled_length;
  facts.nreduc = step.nreduc;
  facts.newton_exists = step.newton_exists;
  facts.full_newton = step.full_newton && !restored;
  facts.poor_step = quality == StepQuality::reject || quality == StepQuality::poor;
  facts.reldx = relative_step(ws.x, ws.x0, ws.d);
  ConvergenceVerdict verdict =
      test_convergence(facts, std::numeric_limits<double>::quiet_NaN(), options);
  if (verdict.needs_long_step) {
    compute_step(ws, step.model, options.lmax0, options, ws.long_step, false);
    verdict = test_convergence(facts, ws.long_step.pred, options);
  }
  return verdict.stop;
}

// The longer step was not better, or could not be evaluated: back to the
// kept very good step, which is accepted once its convergence tests, put
// off while the longer step was tried, have not stopped the run.
Action accept_shorter(Workspace& ws, const Nl2solOptions& options) {
  restore_trial(ws, ws.shorter);
  if (const auto stop = convergence_stop(ws, ws.shorter.assessment.quality, true, options))
    return stop_with(*stop);
  return accept(1.0, false);
}

Action after_failed_evaluation(Workspace& ws, IterationFlags& it,
                               const Nl2solOptions& options) {
  if (it.longer_pending) {
    it.longer_pending = false;
    return accept_shorter(ws, options);
  }
  if (it.first_pending) {
    it.first_pending = false;
    restore_trial(ws, ws.first);
    return act_on_first(ws.first, it);
  }
  it.shrunk = true;
  it.switch_done = true;
  return recompute(ws.step.model, options.decfac * ws.step.scaled_length);
}

// What the assessment of the trial point makes of it, the stopping tests
// aside: accept it, or recompute the step with the other model, a smaller
// radius or a larger one.
Action assessed_action(Workspace& ws, const StepAssessment& a, IterationFlags& it,
                       const Nl2solOptions& options) {
  const TrialStep& step = ws.step;
  switch (a.quality) {
    case StepQuality::reject:
    case StepQuality::poor: {
      if (!it.switch_done) {
        it.switch_done = true;  // at most two models per iteration
        ws.sss.noalias() = ws.secant * step.s;
        const double half_sss = 0.5 * step.s.dot(ws.sss);
        if (other_model_better(step.model, step.pred, ws.f0 - ws.f, half_sss,
                               options.fuzz)) {
          keep_trial(ws, a, ws.first);
          it.first_pending = true;
          return recompute(other_model(step.model), step.radius);
        }
      }
      if (a.quality == StepQuality::reject) {
        it.shrunk = true;
        return recompute(step.model, a.shrink * step.scaled_length);
      }
      return accept(a.shrink, true);
    }
    case StepQuality::good:
      return accept(1.0, false);
    case StepQuality::very_good:
      // A radius decreased earlier in the iteration is not enlarged again,
      // not even after a full Newton step.
      if (it.shrunk) return accept(1.0, false);
      if (step.full_newton) return accept(a.grow, true);
      // Keep this step and try a longer one; the longer trial is assessed
      // in turn, so the radius grows for as long as the trials stay very
      // good and keep lowering f.
      keep_trial(ws, a, ws.shorter);
      it.longer_pending = true;
      it.switch_done = true;
      return recompute(step.model, a.grow * step.scaled_length);
  }
  return accept(1.0, false);
}

Action after_evaluation(Workspace& ws, IterationFlags& it,
                        const Nl2solOptions& options) {
  if (it.longer_pending) {
    it.longer_pending = false;
    if (ws.f >= ws.shorter.f) return accept_shorter(ws, options);
  }
  if (it.first_pending) {
    it.first_pending = false;
    if (ws.f >= ws.first.f) {
      restore_trial(ws, ws.first);
      return act_on_first(ws.first, it);
    }
  }

  const StepAssessment a = assess_step(ws.f0 - ws.f, ws.step.pred, ws.step.gts, options);
  const Action action = assessed_action(ws, a, it, options);
  // Dennis, Gay and Welsch leave open whether the stopping tests also look
  // at a trial that is about to be lengthened. Here they are put off to the
  // trial finally kept (a longer one, or this one when restored): tested on
  // a step that the assessment itself finds too short, they can stop the
  // run with singular convergence far from any minimum, as on Brown's
  // almost-linear problem from 100 x0 after its first step.
  if (it.longer_pending) return action;
  if (const auto stop = convergence_stop(ws, a.quality, false, options))
    return stop_with(*stop);
  return action;
}

// Moves to the trial point: J there, the model of the next iteration, the
// secant update, the new scale, the radius factor from the gradient tests
// when not fixed yet, and the next radius. False (and nothing changed) when
// J cannot be evaluated there.
bool accept_trial(Workspace& ws, Evaluator& evaluator, const Nl2solOptions& options,
                  const Action& action, Model& model, double& radius) {
  if (!evaluator.jacobian_at(ws.x, ws.j)) return false;
  ws.g.noalias() = ws.j.transpose() * ws.r;
  const TrialStep& step = ws.step;
  // The model switch and the gradient tests use S as it was for the step.
  ws.sss.noalias() = ws.secant * step.s;
  const double half_sss = 0.5 * step.s.dot(ws.sss);
  model = other_model_better(step.model, step.pred, ws.f0 - ws.f, half_sss,
                             options.fuzz)
              ? other_model(step.model)
              : step.model;
  if (!action.radfac_final)
    gradient_prediction_error(step, ws.g0, ws.g, ws.j0, ws.sss, ws.gradient_work);

  secant_update(step.s, ws.g0, ws.g, ws.j0, ws.r, options.cosmin, ws.secant,
                ws.secant_work);
  update_scale(ws.j, ws.secant, options, ws.d);
  // The gradient tests measure in the scale of the new point.
  const double radfac =
      action.radfac_final
          ? action.radfac
          : gradient_test_factor(step, ws.g, ws.gradient_work.error, ws.d, options);
  radius = radfac * step.s.cwiseProduct(ws.d).norm();

  ws.x0.swap(ws.x);
  ws.r0.swap(ws.r);
  ws.j0.swap(ws.j);
  ws.g0.swap(ws.g);
  ws.f0 = ws.f;
  return true;
}

// Before a return: move to the lowest point of the iteration when it is
// below the iteration's point and J can be evaluated there. The move is an
// accepted step like any other: S is updated and the scale d is recomputed
// from the new J (the covariance's displacements depend on d).
void finish_with_best(Workspace& ws, Evaluator& evaluator,
                      const Nl2solOptions& options) {
  if (!ws.have_best) return;
  ws.have_best = false;
  if (!evaluator.jacobian_at(ws.best_x, ws.j)) return;
  ws.g.noalias() = ws.j.transpose() * ws.best_r;
  ws.best_step = ws.best_x - ws.x0;
  secant_update(ws.best_step, ws.g0, ws.g, ws.j0, ws.best_r, options.cosmin,
                ws.secant, ws.secant_work);
  update_scale(ws.j, ws.secant, options, ws.d);
  ws.x0 = ws.best_x;
  ws.r0 = ws.best_r;
  ws.f0 = ws.best_f;
  ws.j0.swap(ws.j);
  ws.g0.swap(ws.g);
}

Nl2solStop iterate(Workspace& ws, Evaluator& evaluator,
                   const Nl2solOptions& options, int& iterations) {
  ws.f0 = 0.5 * ws.r0.squaredNorm();
  ws.g0.noalias() = ws.j0.transpose() * ws.r0;
  ws.secant.setZero();
  ws.d.setConstant(options.dinit);
  update_scale(ws.j0, ws.secant, options, ws.d);

  Model model = Model::gauss_newton;
  double radius = options.lmax0 / (1.0 + options.phmxfc);

  for (;;) {
    if (iterations >= options.mxiter) return Nl2solStop::iteration_limit;
    ++iterations;
    factor_gauss_newton(ws.j0, ws.r0, ws.d, ws.gn);
    ws.aug_ready = false;
    ws.have_best = false;
    IterationFlags it;
    compute_step(ws, model, radius, options, ws.step, true);

    for (;;) {
      if (evaluator.residual_calls >= options.mxfcal) {
        finish_with_best(ws, evaluator, options);
        return Nl2solStop::evaluation_limit;
      }
      ws.x = ws.x0 + ws.step.s;
      const bool ok = evaluator.residuals_at(ws.x, ws.r);
      Action action;
      if (ok) {
        ws.f = 0.5 * ws.r.squaredNorm();
        remember_if_best(ws);
        action = after_evaluation(ws, it, options);
      } else {
        action = after_failed_evaluation(ws, it, options);
      }

      if (action.kind == ActionKind::stop) {
        finish_with_best(ws, evaluator, options);
        return action.stop;
      }
      if (action.kind == ActionKind::accept) {
        if (accept_trial(ws, evaluator, options, action, model, radius)) break;
        // J cannot be evaluated at the new point: treat the step like a
        // failed evaluation, and never return to that point.
        ws.have_best = false;
        it.shrunk = true;
        it.switch_done = true;
        it.longer_pending = it.first_pending = false;
        action = recompute(ws.step.model, options.decfac * ws.step.scaled_length);
      }
      compute_step(ws, action.model, action.radius, options, ws.step, true);
    }
  }
}

}  // namespace

Nl2solSummary nl2sol(int n, int p, double* x, const ResidualFunction& residuals,
                     const JacobianFunction& jacobian,
                     const Nl2solOptions& options) {
  Nl2solSummary summary;
  if (n < 0 || p < 0) {
    summary.stop = Nl2solStop::bad_sizes;
    return summary;
  }
  if (p == 0 || n < p) {
    // The start evaluations are made before the sizes are checked.
    std::vector<double> r(static_cast<std::size_t>(std::max(n, 1)));
    std::vector<double> jac(static_cast<std::size_t>(std::max(n * p, 1)));
    residuals(x, r.data());
    jacobian(x, jac.data());
    summary.residual_evaluations = summary.jacobian_evaluations = 1;
    summary.stop = Nl2solStop::bad_sizes;
    return summary;
  }

  Workspace ws(n, p);
  if (options.covreq) summary.covariance.reserve(static_cast<std::size_t>(p) * p);
  Evaluator evaluator{residuals, jacobian, options.rlimit};
  ws.x0 = Eigen::Map<const Eigen::VectorXd>(x, p);
  const bool start_r = evaluator.residuals_at(ws.x0, ws.r0);
  const bool start_j = evaluator.jacobian_at(ws.x0, ws.j0);
  if (!start_r || !start_j) {
    summary.stop = Nl2solStop::start_evaluation_failure;
    summary.half_sum_of_squares = std::numeric_limits<double>::quiet_NaN();
  } else {
    summary.stop = iterate(ws, evaluator, options, summary.iterations);
    const int r_before = evaluator.residual_calls;
    const int j_before = evaluator.jacobian_calls;
    if (options.covreq && is_converged(summary.stop)) {
      summary.covariance.resize(static_cast<std::size_t>(p) * p);
      summary.covariance_computed =
          estimate_covariance(evaluator, ws.x0, ws.g0, ws.d, ws.f0, n, options,
                              ws.covariance_work, summary.covariance);
      if (!summary.covariance_computed) summary.covariance.clear();
    }
    summary.covariance_residual_evaluations = evaluator.residual_calls - r_before;
    summary.covariance_jacobian_evaluations = evaluator.jacobian_calls - j_before;
    Eigen::Map<Eigen::VectorXd>(x, p) = ws.x0;
    summary.half_sum_of_squares = ws.f0;
  }
  summary.residual_evaluations = evaluator.residual_calls;
  summary.jacobian_evaluations = evaluator.jacobian_calls;
  return summary;
}

}  // namespace dfb
