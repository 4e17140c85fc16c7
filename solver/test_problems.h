#pragma once
// Standard nonlinear least-squares test problems of J. J. More, B. S. Garbow
// and K. E. Hillstrom, "Testing Unconstrained Optimization Software", ACM
// Transactions on Mathematical Software 7(1), 17-41 (1981), with analytic
// Jacobians. Shared by the solver's tests and its report program.

#include <string>
#include <vector>

#include "solver/nl2sol.h"

namespace dfb {

struct TestProblem {
  std::string name;
  int n = 0;                  // residuals
  int p = 0;                  // unknowns
  std::vector<double> start;  // the standard starting point x0
  void (*residuals)(const double* x, double* r) = nullptr;
  void (*jacobian)(const double* x, double* jac) = nullptr;  // column-major n x p
};

// Rosenbrock, Freudenstein-Roth, Jennrich-Sampson (m = 10), Helical valley,
// Bard, Meyer, Box three-dimensional (m = 10), Powell singular,
// Kowalik-Osborne, Brown-Dennis (m = 20), Osborne 1, Beale, extended
// Rosenbrock (n = 10), Brown almost-linear (n = 10).
const std::vector<TestProblem>& test_problems();

// The problem of that name; throws std::out_of_range when there is none.
const TestProblem& test_problem(const std::string& name);

// One run of the solver on a test problem and where it is known to end.
struct TestCase {
  std::string problem;
  double scale = 1.0;            // start at scale * x0
  // Where the run ends, as the sum of squares sum r_i^2 (twice f):
  // a published minimum, or a published limit that the iterates approach
  // while some components run off to infinity.
  double expected_sum = 0.0;
  double tolerance = 0.0;        // |sum - expected_sum| <= tolerance
  std::vector<Nl2solStop> stops;  // acceptable stop reasons
  const char* note = "";         // what the expected end is
  // The end of the original method where it is documented to differ from
  // expected_sum / stops (the iterates of a different path).
  const char* published_end = "";
  // Evaluations of the original method (start included, covariance
  // excluded), 0 where none is published.
  int published_residuals = 0;
  int published_jacobians = 0;
  int mxfcal = 200;              // limits of the run
  int mxiter = 150;
};

// The table of runs shared by the tests and the report.
const std::vector<TestCase>& test_cases();

// The start point scale * x0 of a case.
std::vector<double> start_point(const TestCase& c);

}  // namespace dfb
