#include "error_bounds/refit_slots.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "error_bounds/test_fixtures.h"
#include "fit/fit_objective.h"
#include "fit/fit_vector.h"
#include "model/cavity_terms.h"
#include "model/dfb_spectrum.h"
#include "model/param_file.h"
#include "model/spectrum_file.h"
#include "solver/nl2sol.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using testing::ScopedWorkingDirectory;
using testing::TempDir;

double rad(double degrees) { return degrees * kTwoPi / 360.0; }

// The console lines of one refit: the count lines 1..n, then the closing line.
std::string refit_console(int evaluations) {
  std::string text;
  for (int k = 1; k <= evaluations; ++k) text += "  " + std::to_string(k) + "\r\n";
  return text + "Calculate one times\r\n";
}

// A laser whose grating phases (40 and 70 degrees) have the same sign: the
// writer keeps them, normalising turns the front one (slot 17 = -70 degrees)
// by a whole turn.
ParamSet start_laser(const FitFlags& flags) {
  ParamSet p = testing::example_laser();
  p.g_peak *= 1.05;
  p.kappa_re *= 0.95;
  p.fit_flags = flags;
  return p;
}

// Sum of squared differences between the measured spectrum and the model's
// front facet for `slots` on a cavity of `length`.
double model_sum_of_squares(const ParamSlots& slots, double length, const ParamSet& params,
                            const testing::SyntheticSpectrum& s) {
  std::vector<double> front(s.wavelengths.size()), rear(s.wavelengths.size());
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  dfb_spectrum(static_cast<int>(front.size()), slots, s.wavelengths, front, rear, max_rt_gain,
               max_gain_point, params.int_loss, params.confinement, params.bragg_number, length,
               params.log_scale);
  double sum = 0.0;
  for (std::size_t k = 0; k < front.size(); ++k) {
    const double d = s.measured[k] - front[k];
    sum += d * d;
  }
  return sum;
}

class RefitSlotsTest : public ::testing::Test {
 protected:
  void write_files(const ParamSet& start, double sigma) {
    write_params(testing::example_laser(), (dir / "true.dat").string());
    spectrum = testing::write_synthetic_spectrum(dir / "errspec.dat", dir / "true.dat", 1546.0,
                                                 1554.0, 40, sigma, 11);
    write_params(start, (dir / "errparam.tmp").string());
  }

  TempDir dir;
  testing::SyntheticSpectrum spectrum;
};

TEST_F(RefitSlotsTest, OnlyTheFilesDecideAndEveryFitCountsFromOne) {
  FitFlags flags{};
  flags[slot::g_peak] = 1;
  flags[slot::adj_factor] = 1;
  flags[slot::kappa_re] = 1;
  write_files(start_laser(flags), 0.1);
  ScopedWorkingDirectory cwd(dir.path());

  ParamSlots first;
  first.fill(std::numeric_limits<double>::quiet_NaN());
  std::ostringstream console_first;
  int eval_count = 12345;
  const RefitResult r1 = refit_slots(first, eval_count, console_first);

  ParamSlots second{};
  second[slot::kappa_re] = 3.0;
  std::ostringstream console_second;
  const RefitResult r2 = refit_slots(second, eval_count, console_second);

  EXPECT_EQ(first, second);
  EXPECT_EQ(r1.scoring_length, r2.scoring_length);
  EXPECT_GT(r1.residual_evaluations, 3);
  EXPECT_EQ(console_first.str(), refit_console(r1.residual_evaluations));
  EXPECT_EQ(console_second.str(), refit_console(r1.residual_evaluations));
  EXPECT_EQ(eval_count, r1.residual_evaluations);
  // The fit moved the flagged start values toward the laser that made the
  // spectrum.
  EXPECT_NEAR(first[slot::kappa_re], -0.005, 0.0003);
  EXPECT_NEAR(first[slot::g_peak], 0.004, 0.0005);
}

TEST_F(RefitSlotsTest, WithNothingToFitTheSlotsComeBackAsReadAndNormalised) {
  struct Case {
    const char* what;
    bool flags_set;  // g_peak and K_index flagged 1 (else no flag is 1)
    int spectrum;    // 0: 40 points, 1: empty file, 2: no file
  };
  const Case cases[] = {
      {"no flag equal to 1", false, 0},
      {"empty errspec.dat", true, 1},
      {"missing errspec.dat", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParamSet start = testing::example_laser();
    start.phase_rear = rad(-10.0);  // slot 16 negative: reduced to 350 degrees
    start.fit_flags = {};
    start.fit_flags[slot::kappa_re] = c.flags_set ? 1 : 2;  // 2 counts as not flagged
    start.fit_flags[slot::g_peak] = c.flags_set ? 1 : 0;
    write_files(start, 0.1);
    if (c.spectrum == 1) testing::write_file(dir / "errspec.dat", "");
    if (c.spectrum == 2) std::filesystem::remove(dir / "errspec.dat");
    ScopedWorkingDirectory cwd(dir.path());

    ParamSlots slots{};
    std::ostringstream console;
    int eval_count = 0;
    const RefitResult r = refit_slots(slots, eval_count, console);

    EXPECT_EQ(console.str(), refit_console(1));
    EXPECT_EQ(slots[slot::kappa_re], -0.005);
    EXPECT_EQ(slots[slot::g_peak], 0.004);
    EXPECT_NEAR(slots[slot::phase_rear], rad(350.0), 1e-12);
    EXPECT_NEAR(slots[slot::minus_phase_front], rad(290.0), 1e-12);  // -70 + 360
    EXPECT_NEAR(slots[slot::r_rear], 0.1, 1e-15);
    // The length to score on keeps the effective length the file gave.
    const CavityLayout as_file = cavity_layout(200.0, slots[slot::period], slots[slot::period],
                                               rad(-10.0), -rad(70.0));
    const CavityLayout scored = cavity_layout(r.scoring_length, slots[slot::period],
                                              slots[slot::period], slots[slot::phase_rear],
                                              slots[slot::minus_phase_front]);
    EXPECT_NEAR(scored.l_eff, as_file.l_eff, 1e-9);
    EXPECT_TRUE(std::filesystem::exists(dir / "errspec.dat"));
  }
}

// The refit hands back normalised phases; on the cavity length of its file
// they would describe a laser one grating period away from the one it
// fitted. The length it hands back must make the model reproduce the fit's
// own sum of squares, obtained here by running the solver directly on the
// same objective.
TEST_F(RefitSlotsTest, ScoringLengthReproducesTheFitsOwnSumOfSquares) {
  FitFlags flags{};
  flags[slot::g_peak] = 1;
  flags[slot::adj_factor] = 1;
  flags[slot::kappa_re] = 1;
  flags[slot::phase_rear] = 1;
  flags[slot::minus_phase_front] = 1;
  const ParamSet start = start_laser(flags);
  write_files(start, 0.1);
  ScopedWorkingDirectory cwd(dir.path());

  ParamSlots slots{};
  std::ostringstream console;
  int eval_count = 0;
  const RefitResult refit = refit_slots(slots, eval_count, console);

  // The fit's own minimum.
  ParamSet file;
  read_params("errparam.tmp", file);
  std::array<double, kSlotCount> x{};
  const int nfit = pack_slots(set_slots(file), file.fit_flags, x);
  const std::span<const double> fitted(x.data(), static_cast<std::size_t>(nfit));
  SpectrumData data{};
  int ndata = 0;
  read_spectrum(data, ndata, 0.0, 1, "errspec.dat");
  int count = 0;
  std::ostringstream sink;
  FitObjective objective("errparam.tmp", data.data(), ndata, count, sink);
  nl2sol(
      ndata, nfit, x.data(),
      [&](const double* v, double* r) { return objective.calc_residuals({v, fitted.size()}, r); },
      [&](const double* v, double* j) { return objective.calc_jacobian({v, fitted.size()}, j); });
  std::vector<double> residuals(static_cast<std::size_t>(ndata));
  objective.calc_residuals(fitted, residuals.data());
  double own = 0.0;
  for (double r : residuals) own += r * r;

  // Exactly one phase of this fit lies below 0 before normalising.
  ASSERT_NE(x[3] < 0.0, x[4] < 0.0) << x[3] << " " << x[4];
  const double scored = model_sum_of_squares(slots, refit.scoring_length, file, spectrum);
  EXPECT_NEAR(scored / own, 1.0, 1e-9);
  EXPECT_LT(own, 1.05 * spectrum.noise_sum_of_squares);
  // The same slots on the length of the file are another laser, one period
  // longer, with another sum.
  const double on_file_length = model_sum_of_squares(slots, file.cavity_length, file, spectrum);
  EXPECT_GT(std::fabs(on_file_length / own - 1.0), 1e-3) << on_file_length << " " << own;
}

}  // namespace
}  // namespace dfb
