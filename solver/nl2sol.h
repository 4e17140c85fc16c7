#pragma once
// Adaptive nonlinear least squares: minimise f(x) = 1/2 * sum_i r_i(x)^2.
//
// Method: NL2SOL, the adaptive nonlinear least-squares algorithm of
//   J. E. Dennis, D. M. Gay and R. E. Welsch, "An Adaptive Nonlinear
//   Least-Squares Algorithm", ACM Transactions on Mathematical Software 7(3),
//   348-368 (1981), and its Algorithm 573.
//
// At every iteration the solver keeps two quadratic models of f near the
// current point x: the Gauss-Newton model with Hessian J^T J and the augmented
// model with Hessian J^T J + S, where S is a secant (quasi-Newton) estimate of
// the second-order part sum_i r_i * Hess(r_i). A step is the minimiser of the
// chosen model inside a scaled trust region |D s| <= radius: a
// Levenberg-Marquardt "hook" step from a pivoted QR factorisation of J for the
// Gauss-Newton model, a More-Hebden step on Cholesky factorisations for the
// augmented model. The actual decrease of f at the trial point decides whether
// the step is accepted, how the radius changes and whether the other model
// would have predicted the decrease better (then the solver switches).
//
// Everything a call needs is allocated once at its start; nothing is kept
// between calls and nothing is printed.

#include <functional>
#include <vector>

namespace dfb {

// Fills r[0..n) with the residuals at x[0..p). Returning false means the
// residuals cannot be computed at x; the solver then shortens its step. A
// residual vector holding NaN or infinity, or whose norm exceeds
// Nl2solOptions::rlimit, is treated the same way.
using ResidualFunction = std::function<bool(const double* x, double* r)>;

// Fills jacobian[0..n*p) with dr_i/dx_j at x, column-major: n rows by p
// columns, column j at jacobian + j*n. Returning false (or a non-finite entry)
// means the derivatives cannot be computed at x.
using JacobianFunction = std::function<bool(const double* x, double* jacobian)>;

// The settings of one call. The defaults are those that the package derives
// for a double of relative precision 2.775557562e-17, with the first step
// bound lmax0 raised to 100.
struct Nl2solOptions {
  // Limits.
  int mxfcal = 200;  // residual evaluations at most, the start point included
                     // (the covariance evaluations are not counted)
  int mxiter = 150;  // iterations at most

  // Trust-region step computation.
  double lmax0 = 100.0;     // bound on the scaled length |D s| of the first step
  double epslon = 0.1;      // relative accuracy of a step that is not a full
                            // Newton step: its model decrease is within this
                            // fraction of the best decrease in the region
  double phmnfc = -0.1;     // a step lies on the trust-region boundary when
  double phmxfc = 0.1;      //   (1+phmnfc)*radius <= |D s| <= (1+phmxfc)*radius

  // Radius changes.
  double decfac = 0.5;  // radius factor after a failed residual evaluation
  double incfac = 2.0;  // smallest factor by which the radius grows
  double rdfcmn = 0.1;  // smallest factor by which the radius shrinks
  double rdfcmx = 4.0;  // largest factor by which the radius grows

  // Step assessment (dF actual decrease, pred predicted decrease, gts = g^T s):
  double tuner1 = 0.1;     // dF <= tuner1*pred: poor step, radius shrinks
  double tuner2 = 1.0e-4;  // dF <= tuner2*pred: step rejected
  double tuner3 = 0.75;    // dF >= tuner3*|gts|: very good step, radius grows
  double tuner4 = 0.5;     // gradient test: radius doubles when the model
                           //   predicted the new gradient this well
  double tuner5 = 0.75;    // gradient test: radius doubles when the slope along
                           //   the step fell below tuner5 of its start value

  // Convergence tests.
  double afctol = 1.0e-20;               // absolute function convergence: f < afctol
  double rfctol = 1.0e-10;               // relative function convergence: the
                                         //   model predicts a relative decrease
                                         //   of at most rfctol
  double xctol = 5.265721227370473e-9;   // x-convergence: relative step of a
                                         //   full Newton step at most xctol
  double xftol = 100.0 * 2.775557562e-17;  // false convergence: relative step
                                           //   at most xftol without decrease

  // Scaling D = diag(d), recomputed at every new Jacobian.
  double d0init = 1.0;   // d_i for a Jacobian column of norm below jtinit
  double dinit = 0.0;    // d before the first Jacobian
  double jtinit = 1.0e-6;  // column norm below which d0init is used
  double dfac = 0.6;     // d_i falls by at most this factor per iteration

  // Safeguards.
  double rlimit = 1.3031883977384083e19;  // residual norm above this counts as
                                          //   a failed evaluation
  double cosmin = 1.0e-6;  // secant update damped when the cosine between step
                           //   and gradient change is below cosmin
  double fuzz = 1.5;       // model switch when the other model's prediction
                           //   error is smaller by this factor

  // Covariance at a converged solution.
  bool covreq = true;  // compute sigma^2 H^-1 (J^T J) H^-1 with H from gradient
                       //   differences after x-, relative-, both or absolute
                       //   function convergence
  double delta0 = 5.265721227370473e-9;  // relative step of those gradient
                                         //   differences
};

// Why a call returned.
enum class Nl2solStop {
  x_convergence,                // relative step of a Newton step below xctol
  relative_function_convergence,  // predicted relative decrease below rfctol
  both_convergence,             // x- and relative function convergence at once
  absolute_function_convergence,  // f below afctol
  singular_convergence,         // no significant decrease within a step of
                                //   length lmax0: J or the model is singular
  false_convergence,            // step shrank to nothing without decrease:
                                //   an error in J, noise, or a kink in r
  evaluation_limit,             // mxfcal residual evaluations made
  iteration_limit,              // mxiter iterations made
  start_evaluation_failure,     // r or J cannot be computed at the start values
  bad_sizes,                    // p <= 0 or n < p (or a negative size)
};

// Text for a stop reason, e.g. for reports.
const char* to_string(Nl2solStop stop);

// True for the four codes after which the covariance is computed.
bool is_converged(Nl2solStop stop);

struct Nl2solSummary {
  Nl2solStop stop = Nl2solStop::bad_sizes;
  int residual_evaluations = 0;  // every residual call, covariance included
  int jacobian_evaluations = 0;  // every Jacobian call, covariance included
  int covariance_residual_evaluations = 0;  // of those, made for the covariance
  int covariance_jacobian_evaluations = 0;
  int iterations = 0;
  double half_sum_of_squares = 0.0;  // f = 1/2 sum r_i^2 at the returned x
  bool covariance_computed = false;
  std::vector<double> covariance;    // p x p, column-major, when computed
};

// Minimises 1/2 |r(x)|^2 over x[0..p) for n residuals.
// x: in, the start values; out, the best point found (unchanged when the
// call stops with start_evaluation_failure or bad_sizes).
//
// Evaluation pattern: r and then J at the start values come first, before n
// and p are checked. After x-, relative-, both or absolute function
// convergence with covreq set, r and J are evaluated once at the solution
// with each component displaced in turn, and J once more at the solution.
Nl2solSummary nl2sol(int n, int p, double* x, const ResidualFunction& residuals,
                     const JacobianFunction& jacobian,
                     const Nl2solOptions& options = {});

}  // namespace dfb
