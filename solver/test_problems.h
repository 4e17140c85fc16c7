#pragma once
// Standard nonlinear least-squares test problems of J. J. More, B. S. Garbow
// and K. E. Hillstrom, "Testing Unconstrained Optimization Software", ACM
// Transactions on Mathematical Software 7(1), 17-41 (1981), with analytic
// Jacobians. Shared by the solver's tests and its report program.

#include <string>
#include <vector>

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
// Kowalik-Osborne, Brown-Dennis (m = 20), Osborne 1.
const std::vector<TestProblem>& test_problems();

// The problem of that name; throws std::out_of_range when there is none.
const TestProblem& test_problem(const std::string& name);

}  // namespace dfb
