// The solver allocates its storage once per call: the number of heap
// allocations made inside a call does not grow with the iterations.
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "solver/nl2sol.h"
#include "solver/test_problems.h"

namespace {
// Incremented by the replaced operator new below. It counts every heap allocation in the whole
// process, so solve reads it just before and just after the call it measures.
long g_allocations = 0;
}

// Every plain operator new in the binary comes here. A request for zero bytes becomes one byte, so
// a null from malloc always means exhaustion and becomes bad_alloc as the language requires.
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both delete forms release with std::free because the memory came from std::malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace dfb {
namespace {

struct Counted {
  long allocations;
  int iterations;
};

// scale multiplies the start values: 10 puts the start farther from the minimum, which takes a
// different number of iterations.
Counted solve(const std::string& name, double scale) {
  const TestProblem& problem = test_problem(name);
  std::vector<double> x = problem.start;
  for (double& v : x) v *= scale;
  const ResidualFunction residuals = [&](const double* v, double* r) {
    problem.residuals(v, r);
    return true;
  };
  const JacobianFunction jacobian = [&](const double* v, double* j) {
    problem.jacobian(v, j);
    return true;
  };
  // Read after the std::function wrappers are built, so any allocation they make is not charged to
  // the solver.
  const long before = g_allocations;
  const Nl2solSummary s = nl2sol(problem.n, problem.p, x.data(), residuals, jacobian);
  return {g_allocations - before, s.iterations};
}

TEST(Nl2solStorage, AllocationsDoNotGrowWithIterations) {
  for (const char* name : {"Rosenbrock", "Bard", "Osborne 1"}) {
    const Counted near_run = solve(name, 1.0);
    const Counted far_run = solve(name, 10.0);
    // Without different iteration counts, equal allocation counts would say nothing about growth
    // with iterations.
    ASSERT_NE(near_run.iterations, far_run.iterations) << name;
    EXPECT_EQ(near_run.allocations, far_run.allocations) << name;
    // A positive count shows that the counter does see the solver's own allocations.
    EXPECT_GT(near_run.allocations, 0) << name;
  }
}

}  // namespace
}  // namespace dfb
