// A whole error-bound search with the model and the Jacobian shared out to
// threads prints and writes exactly what it prints and writes on one thread.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "error_bounds/error_bounds.h"
#include "error_bounds/test_fixtures.h"
#include "model/param_file.h"
#include "model/worker_pool.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

struct BoundsOutput {
  std::string console;
  std::string err_new;
  std::string trial_file;
};

// One run in a fresh directory: the known laser of the fixtures with noise,
// K_index, both phases, the gain and the scale flagged from a start moved
// away from the truth; K_index and the phases are searched.
BoundsOutput bounds_on(int threads) {
  const testing::TempDir dir;
  const testing::ScopedWorkingDirectory cwd(dir.path());
  const ParamSet truth = testing::example_laser();
  write_params(truth, "true.dat");
  testing::write_synthetic_spectrum("errspec.dat", "true.dat", 1546.0, 1554.0, 60, 0.2, 5);
  ParamSet start = truth;
  start.fit_flags = {};
  for (int s : {slot::g_peak, slot::kappa_re, slot::adj_factor, slot::phase_rear, slot::minus_phase_front}) {
    start.fit_flags[s] = 1;
  }
  start.g_peak *= 1.05;
  start.kappa_re *= 0.95;
  write_params(start, "errparam.dat");

  const ScopedThreadCount scoped(threads);
  std::ostringstream console;
  run_error_bounds(console);
  return {console.str(), testing::read_file("err.new"), testing::read_file("errparam.tmp")};
}

TEST(ErrorBoundsThreads, ConsoleAndFilesAreThoseOfOneThread) {
  const BoundsOutput one = bounds_on(1);
  ASSERT_NE(one.err_new.find("phase_front"), std::string::npos);
  for (int threads : {2, 8}) {
    const BoundsOutput many = bounds_on(threads);
    EXPECT_EQ(many.console, one.console) << "threads " << threads;
    EXPECT_EQ(many.err_new, one.err_new) << "threads " << threads;
    EXPECT_EQ(many.trial_file, one.trial_file) << "threads " << threads;
  }
}

}  // namespace
}  // namespace dfb
