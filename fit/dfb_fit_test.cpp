// The fitting program run as a user runs it: the real binary in a scratch
// directory with real "dfb.new" and "spec.dat" files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/dfb_spectrum.h"
#include "model/param_file.h"
#include "model/slots.h"
#include "model/spectrum_file.h"
#include "textio/number_format.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

constexpr double kHc = 1.9864775901806079e-19;
constexpr double kCharge = 1.6020000460965951e-19;
constexpr double kTurn = 6.2831854820251465;

double energy_of_nm(double nm) { return kHc / ((nm / 1000.0) * kCharge); }

// An index-coupled laser of 300 um with a high-reflecting rear facet and a
// nearly anti-reflecting front facet, below threshold, Bragg wavelength near
// 1550 nm (n_bragg 3.2, period 0.2422 um). Spectra in dB.
ParamSet index_coupled_laser() {
  ParamSet p;
  p.title = "ICDFB AR-HR";
  p.bragg_number = 1;
  p.cavity_length = 300.0;
  p.period = 0.2422;
  p.kappa_re = -0.005;
  p.kappa_im = 0.0;
  p.g_peak = 0.0005;
  p.gain2 = 0.5;
  p.e_peak = energy_of_nm(1550.0);
  p.adj_factor = 0.01;
  p.dndl = -0.1;
  p.ng = (1.0 - (2.0 * p.dndl) * p.period) * 3.2;
  p.r_rear = std::sqrt(0.9);
  p.r_front = 0.1;
  p.phase_rear = 45.0 * kTurn / 360.0;
  p.minus_phase_front = 30.0 * kTurn / 360.0;  // front phase -30 degrees
  p.log_scale = 1;
  p.read_wavelength = 1;
  return p;
}

// The same cavity with gain coupling as well, net gain lowered to stay
// below threshold; spectra linear.
ParamSet gain_coupled_laser() {
  ParamSet p = index_coupled_laser();
  p.title = "GCDFB AR-HR";
  p.kappa_im = -0.001;
  p.g_peak = -0.001;
  p.log_scale = 0;
  return p;
}

ParamSet with_flags(ParamSet p, std::initializer_list<int> varied) {
  p.fit_flags = {};
  for (int s : varied) p.fit_flags[s] = 1;
  return p;
}

std::string count_line(int k) { return "  " + std::to_string(k); }

class DfbFitTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (*dir_ / name).string(); }

  // Writes `p` as "dfb.new" and returns it as the file gives it back.
  ParamSet put_laser(const ParamSet& p) {
    write_params(p, path("dfb.new"));
    return read_back();
  }

  ParamSet read_back() const {
    ParamSet p;
    read_params(path("dfb.new"), p);
    return p;
  }

  // "spec.dat" with the model's front spectrum of `truth` at n wavelengths
  // from first_nm in steps of step_nm (negative: listed from long to short),
  // written with all digits so the measurement is the model exactly.
  void put_model_spectrum(const ParamSet& truth, double first_nm, double step_nm, int n) {
    std::vector<double> nm(n), lambda(n), front(n), rear(n);
    for (int i = 0; i < n; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", first_nm + step_nm * i);
      nm[i] = std::strtod(text, nullptr);
      lambda[i] = nm[i] / 1000.0;
    }
    double length = truth.cavity_length;
    double max_rt_gain = 0.0;
    int max_gain_point = 0;
    dfb_spectrum(n, set_slots(truth), lambda, front, rear, max_rt_gain, max_gain_point, 0.0, 1.0,
                 truth.bragg_number, length, truth.log_scale);
    ASSERT_LT(max_rt_gain, 1.0) << "the synthetic laser must be below threshold";
    std::string text;
    for (int i = 0; i < n; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "%.3f %.17g\r\n", nm[i], front[i]);
      text += line;
    }
    testing::write_file(*dir_ / "spec.dat", text);
  }

  testing::ProgramRun run() {
    return testing::run_program(testing::program_path("dfb_fit"), dir_->path());
  }

  // Sum of squared differences between the model of `p` and "spec.dat".
  double sum_of_squares(const ParamSet& p) const {
    SpectrumData data{};
    int n = 0;
    read_spectrum(data, n, 0.0, 1, path("spec.dat"));
    std::vector<double> front(n), rear(n);
    double length = p.cavity_length;
    double max_rt_gain = 0.0;
    int max_gain_point = 0;
    dfb_spectrum(n, set_slots(p), std::span<const double>(data.data(), n), front, rear, max_rt_gain,
                 max_gain_point, 0.0, 1.0, p.bragg_number, length, p.log_scale);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += (front[i] - data[n + i]) * (front[i] - data[n + i]);
    return sum;
  }

  // A fresh scratch directory for the next case of a table.
  void fresh_dir() { dir_ = std::make_unique<testing::TempDir>(); }

  std::unique_ptr<testing::TempDir> dir_ = std::make_unique<testing::TempDir>();
};

double l_eff(const ParamSet& p) {
  double length = p.cavity_length;
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  dfb_spectrum(0, set_slots(p), std::span<const double>{}, std::span<double>{}, std::span<double>{},
               max_rt_gain, max_gain_point, 0.0, 1.0, p.bragg_number, length, p.log_scale);
  return length;
}

// The difference of two grating phases, as a turn-free angle in (-pi, pi].
double phase_difference(double a, double b) {
  double d = std::fmod(a - b, kTurn);
  if (d > kTurn / 2) d -= kTurn;
  if (d <= -kTurn / 2) d += kTurn;
  return d;
}

// The run's console: count lines 1..evaluations, the point-count line, the
// bell and the closing line. Returns the number of count lines.
int expect_plain_run(const testing::ProgramRun& run, int ndata, const std::string& closing) {
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = testing::console_lines(run.out);
  if (lines.size() < 4) {
    ADD_FAILURE() << "too few lines:\n" << run.out;
    return 0;
  }
  const int counts = static_cast<int>(lines.size()) - 3;
  for (int k = 1; k <= counts; ++k) EXPECT_EQ(lines[k - 1], count_line(k));
  EXPECT_EQ(lines[counts], count_line(ndata) + " points were calculated");
  EXPECT_EQ(lines[counts + 1], "\a");
  EXPECT_EQ(lines[counts + 2], closing);
  return counts;
}

// ---------------------------------------------------------------------------
// Fitting back synthetic spectra

TEST_F(DfbFitTest, IndexCoupledSpectrumInDbIsFittedBack) {
  const ParamSet truth = put_laser(with_flags(
      index_coupled_laser(), {slot::g_peak, slot::kappa_re, slot::adj_factor, slot::ng, slot::phase_rear}));
  put_model_spectrum(truth, 1544.0, 0.15, 80);

  ParamSet start = truth;
  start.g_peak = truth.g_peak * 1.2;
  start.kappa_re = truth.kappa_re * 0.9;
  start.adj_factor = truth.adj_factor * 1.5;
  start.ng = truth.ng * (1.0 + 3e-5);
  start.phase_rear = truth.phase_rear + 0.3;
  put_laser(start);

  const testing::ProgramRun result = run();
  expect_plain_run(result, 80, "Calculate one time");
  const ParamSet fit = read_back();

  EXPECT_NEAR(fit.g_peak, truth.g_peak, 1e-6 * std::fabs(truth.g_peak));
  EXPECT_NEAR(fit.kappa_re, truth.kappa_re, 1e-6 * std::fabs(truth.kappa_re));
  EXPECT_NEAR(fit.adj_factor, truth.adj_factor, 1e-6 * truth.adj_factor);
  EXPECT_NEAR(fit.ng, truth.ng, 1e-6 * truth.ng);
  EXPECT_NEAR(phase_difference(fit.phase_rear, truth.phase_rear), 0.0, 1e-5);
  EXPECT_NEAR(l_eff(fit), l_eff(truth), 1e-3 * truth.period);
  EXPECT_LT(sum_of_squares(fit), 1e-8);

  // Fixed values and the rest of the file come back as they were.
  EXPECT_EQ(fit.gain2, truth.gain2);
  EXPECT_EQ(fit.r_rear, truth.r_rear);
  EXPECT_EQ(fit.minus_phase_front, truth.minus_phase_front);
  EXPECT_EQ(fit.fit_flags, truth.fit_flags);
  EXPECT_EQ(fit.log_scale, 1);
  EXPECT_EQ(fit.read_wavelength, 1);
}

TEST_F(DfbFitTest, GainCoupledLinearSpectrumIsFittedBackThroughTheKGainStages) {
  const ParamSet truth = put_laser(with_flags(
      gain_coupled_laser(), {slot::g_peak, slot::kappa_re, slot::kappa_im, slot::adj_factor, slot::phase_rear}));
  put_model_spectrum(truth, 1544.0, 0.15, 80);

  ParamSet start = truth;
  start.g_peak = truth.g_peak * 0.8;
  start.kappa_re = truth.kappa_re * 1.1;
  start.kappa_im = truth.kappa_im * 1.5;  // replaced by 0 for the first stage
  start.adj_factor = truth.adj_factor * 1.3;
  start.phase_rear = truth.phase_rear - 0.2;
  put_laser(start);

  const testing::ProgramRun result = run();
  expect_plain_run(result, 80, "Calculate one time");
  const ParamSet fit = read_back();

  EXPECT_NEAR(fit.g_peak, truth.g_peak, 1e-6 * std::fabs(truth.g_peak));
  EXPECT_NEAR(fit.kappa_re, truth.kappa_re, 1e-6 * std::fabs(truth.kappa_re));
  EXPECT_NEAR(fit.kappa_im, truth.kappa_im, 1e-6 * std::fabs(truth.kappa_im));
  EXPECT_NEAR(fit.adj_factor, truth.adj_factor, 1e-6 * truth.adj_factor);
  EXPECT_NEAR(phase_difference(fit.phase_rear, truth.phase_rear), 0.0, 1e-5);
  EXPECT_NEAR(l_eff(fit), l_eff(truth), 1e-3 * truth.period);
  EXPECT_LT(sum_of_squares(fit), 1e-12);
  EXPECT_EQ(fit.fit_flags, truth.fit_flags);
  EXPECT_EQ(fit.log_scale, 0);
}

// ---------------------------------------------------------------------------
// The cavity length of the rewritten file
//
// The model counts whole periods in the cavity length and lets the grating
// phases cut partial periods off, so the length written with the fitted
// slots must give, with the phases as the file returns them (reduced to one
// turn, folded into (-180, 180] degrees), the effective length of the laser
// that was fitted.

double radians(double degrees) { return degrees * kTurn / 360.0; }

struct CavityCase {
  const char* name;
  int varied_phase;  // slot::phase_rear or slot::minus_phase_front
  // Grating phases in degrees (the front one as the file shows it): at the
  // start of the fit, and those of the laser the spectrum was made from,
  // reached from the start without crossing a whole turn.
  double rear_start, rear_truth, front_start, front_truth;
  // Whole periods by which two simpler choices of the written length would
  // move the laser: keeping the length as read, and the effective length
  // (whole periods of the length as read, times the period, less the phase
  // terms) written as the cavity length.
  double shift_keeping_length, shift_writing_l_eff;
  bool gain_coupled = false;  // "GCDFB" with K_gain fitted: staged fits
};

const CavityCase kCavityCases[] = {
    {"rear phase fitted across 180 degrees", slot::phase_rear, 176.0, 185.0, -30.0, -30.0, 1.0, 0.0},
    {"front phase fitted across 180 degrees", slot::minus_phase_front, 45.0, 45.0, 176.0, 185.0, 1.0,
     0.0},
    {"rear phase fitted across 0 degrees", slot::phase_rear, 4.0, -5.0, 30.0, 30.0, 0.0, -1.0},
    {"front phase fitted across 0 degrees", slot::minus_phase_front, 20.0, 20.0, -4.0, 5.0, 0.0, -1.0},
    {"GCDFB: rear phase across 180 degrees, rewritten between stages", slot::phase_rear, 176.0, 185.0,
     -30.0, -30.0, 1.0, 0.0, true},
};

ParamSet with_phases(ParamSet p, double rear_degrees, double front_degrees) {
  p.phase_rear = radians(rear_degrees);
  p.minus_phase_front = -radians(front_degrees);
  return p;
}

TEST_F(DfbFitTest, RewrittenFileIsTheFittedLaserAndStaysSoOverRepeatedFits) {
  for (const CavityCase& c : kCavityCases) {
    SCOPED_TRACE(c.name);
    fresh_dir();

    ParamSet laser = with_flags(
        index_coupled_laser(), {slot::g_peak, slot::kappa_re, slot::adj_factor, c.varied_phase});
    if (c.gain_coupled) {
      laser = with_flags(gain_coupled_laser(), {slot::g_peak, slot::kappa_re, slot::kappa_im,
                                                slot::adj_factor, c.varied_phase});
    }
    ParamSet start = with_phases(laser, c.rear_start, c.front_start);
    start.g_peak = laser.g_peak * 1.1;
    start.kappa_re = laser.kappa_re * 0.95;
    start.adj_factor = laser.adj_factor * 1.2;
    start = put_laser(start);

    // The laser the fit is after: the start file with the true varied
    // values, the phase unwrapped from its start value.
    ParamSet truth = with_phases(start, c.rear_truth, c.front_truth);
    truth.g_peak = laser.g_peak;
    truth.kappa_re = laser.kappa_re;
    truth.adj_factor = laser.adj_factor;
    truth.kappa_im = laser.kappa_im;
    put_model_spectrum(truth, 1544.0, 0.15, 80);

    const testing::ProgramRun first = run();
    expect_plain_run(first, 80, "Calculate one time");
    const ParamSet fit = read_back();
    EXPECT_NEAR(l_eff(fit), l_eff(truth), 1e-3 * truth.period);
    EXPECT_LT(sum_of_squares(fit), 1e-8);
    EXPECT_LT(std::fabs(fit.cavity_length - l_eff(fit)), 2.0 * truth.period);

    // Guard: each case is one that a simpler length gets wrong.
    ParamSet kept = fit;
    kept.cavity_length = start.cavity_length;
    ParamSet effective = fit;
    const int nper = static_cast<int>(start.cavity_length / start.period);
    effective.cavity_length = nper * truth.period - truth.phase_rear * truth.period / kTurn +
                              truth.minus_phase_front * truth.period / kTurn;
    EXPECT_NEAR((l_eff(kept) - l_eff(truth)) / truth.period, c.shift_keeping_length, 1e-3);
    EXPECT_NEAR((l_eff(effective) - l_eff(truth)) / truth.period, c.shift_writing_l_eff, 1e-3);

    // A second fit from the rewritten file finds the same laser and writes
    // the same cavity: nothing drifts.
    const testing::ProgramRun second = run();
    expect_plain_run(second, 80, "Calculate one time");
    const ParamSet again = read_back();
    EXPECT_EQ(again.cavity_length, fit.cavity_length);
    EXPECT_NEAR(l_eff(again), l_eff(truth), 1e-3 * truth.period);
    EXPECT_LT(sum_of_squares(again), 1e-8);
  }
}

// The fitted laser is also kept by the rewrite before the first stage of a
// staged fit. There the phases not fitted are taken from the file, which
// folds them into (-180, 180] degrees: a hand-written phase a whole turn
// outside that range, with the cavity length that makes it the same laser,
// must give the same fit as the folded phase with its own length.
TEST_F(DfbFitTest, FixedPhaseATurnOutsideTheWrittenRangeKeepsItsLaser) {
  ParamSet truth = with_flags(gain_coupled_laser(),
                              {slot::g_peak, slot::kappa_re, slot::kappa_im, slot::adj_factor});
  truth = put_laser(with_phases(truth, -140.0, -30.0));
  put_model_spectrum(truth, 1544.0, 0.15, 80);

  ParamSet start = truth;
  start.g_peak = truth.g_peak * 1.1;
  start.kappa_re = truth.kappa_re * 0.95;
  start.kappa_im = truth.kappa_im * 1.5;
  start.adj_factor = truth.adj_factor * 1.2;

  // The folded file: rear phase -140 degrees.
  const ParamSet folded = put_laser(start);
  expect_plain_run(run(), 80, "Calculate one time");
  const std::string folded_result = testing::read_file(*dir_ / "dfb.new");
  EXPECT_LT(sum_of_squares(read_back()), 1e-12);

  // The same laser with the rear phase at 220 degrees: a turn more of phase
  // cuts one period more off, so the file holds one period more of length.
  ParamSet outside = start;
  outside.cavity_length = start.cavity_length + start.period;
  write_params(outside, path("dfb.new"));
  std::string text = testing::read_file(*dir_ / "dfb.new");
  const std::size_t rear_record = text.find("  phase of the grating on rear facet") - 15;
  text.replace(rear_record, 13, exp13(220.0));
  testing::write_file(*dir_ / "dfb.new", text);
  const ParamSet outside_read = read_back();
  ASSERT_NEAR(outside_read.phase_rear, radians(220.0), 1e-6);
  ASSERT_NEAR(l_eff(outside_read), l_eff(folded), 1e-9);

  expect_plain_run(run(), 80, "Calculate one time");
  EXPECT_EQ(testing::read_file(*dir_ / "dfb.new"), folded_result);
}

// Each rewrite of "dfb.new" writes the file once: what the file will give
// back is learnt in memory first, so a run stopped at any moment leaves
// either the old file or a complete new one.
TEST_F(DfbFitTest, EachRewriteWritesTheFileOnce) {
  const struct {
    const char* name;
    ParamSet laser;
    int writes;
  } cases[] = {
      {"one fit: the final file", with_flags(index_coupled_laser(), {slot::g_peak, slot::kappa_re}), 1},
      {"GCDFB stages: before the first stage, before the further stage, the final file",
       with_flags(gain_coupled_laser(), {slot::g_peak, slot::kappa_re, slot::kappa_im}), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_dir();
    put_model_spectrum(c.laser, 1544.0, 0.15, 40);
    put_laser(c.laser);
    testing::WriteWatch watch(dir_->path());
    expect_plain_run(run(), 40, "Calculate one time");
    EXPECT_EQ(watch.writes("dfb.new"), c.writes);
  }
}

// ---------------------------------------------------------------------------
// Console sequence, gain-peak check and "GCDFB" staging
//
// With more varied values than measured points the solver makes its first
// residual and Jacobian evaluation and returns the start vector unchanged,
// so every fit prints exactly one count line and moves nothing: the console
// of a run can be predicted line by line.

// A measured spectrum of the given wavelengths (nm), values irrelevant.
void put_points(const testing::TempDir& dir, std::initializer_list<double> nm) {
  std::string text;
  for (double w : nm) text += std::to_string(w) + "  -30.0\r\n";
  testing::write_file(dir / "spec.dat", text);
}

struct ConsoleCase {
  const char* name;
  const char* title;
  std::initializer_list<int> varied;
  double gain2;
  std::initializer_list<double> points_nm;  // gain peak at 1550 nm
  std::vector<std::string> console;
};

const std::string kBell = "\a";

const ConsoleCase kConsoleCases[] = {
    {"gain peak and curvature pass, equality included", "ICDFB", {0, 1, 2}, 0.0, {1550.0},
     {"  1", "  1 points were calculated", kBell, "Calculate one time"}},
    {"gain peak beyond the long end", "ICDFB", {0, 1, 2}, 0.5, {1549.0},
     {"  1", "gain peak wavelength is too long", "call fitting routine again !!", "  2",
      "  1 points were calculated", kBell, "Calculate two times"}},
    {"gain peak beyond the short end", "ICDFB", {0, 1, 2}, 0.5, {1551.0},
     {"  1", "gain peak wavelength is too short", "call fitting routine again !!", "  2",
      "  1 points were calculated", kBell, "Calculate two times"}},
    {"negative curvature", "ICDFB", {0, 1, 2}, -0.1, {1550.0},
     {"  1", "gain2 is negative number", "call fitting routine again !!", "  2",
      "  1 points were calculated", kBell, "Calculate two times"}},
    {"first failing test names the fault", "ICDFB", {0, 1, 2}, -0.1, {1551.0},
     {"  1", "gain peak wavelength is too short", "call fitting routine again !!", "  2",
      "  1 points were calculated", kBell, "Calculate two times"}},
    {"spectrum listed from long to short", "ICDFB", {0, 1, 2}, 0.5, {1550.5, 1549.5},
     {"  1", "gain peak wavelength is too long", "call fitting routine again !!", "  2",
      "  2 points were calculated", kBell, "Calculate two times"}},
    {"gain peak not fitted: no check", "ICDFB", {0, 1}, -0.1, {1549.0},
     {"  1", "  1 points were calculated", kBell, "Calculate one time"}},
    {"no measured point: no check", "ICDFB", {0, 1, 2}, -0.1, {},
     {"  1", "  0 points were calculated", kBell, "Calculate one time"}},
    {"GCDFB: first stage and further stage", "GCDFB", {0, 2, 8}, 0.5, {1550.0},
     {"  1", "  2", "  1 points were calculated", kBell, "Calculate one time"}},
    {"GCDFB with a refit: three fits", "GCDFB", {0, 2, 8}, 0.5, {1549.0},
     {"  1", "gain peak wavelength is too long", "call fitting routine again !!", "  2", "  3",
      "  1 points were calculated", kBell, "Calculate two times"}},
    {"GCDFB with K_gain fixed: no stages", "GCDFB", {0, 2}, 0.5, {1550.0},
     {"  1", "  1 points were calculated", kBell, "Calculate one time"}},
    {"lower-case gcdfb: no stages", "gcdfb", {0, 2, 8}, 0.5, {1549.0},
     {"  1", "gain peak wavelength is too long", "call fitting routine again !!", "  2",
      "  1 points were calculated", kBell, "Calculate two times"}},
};

TEST_F(DfbFitTest, ConsoleSequenceOfSmallRuns) {
  for (const ConsoleCase& c : kConsoleCases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    ParamSet p = with_flags(gain_coupled_laser(), c.varied);
    p.title = c.title;
    p.gain2 = c.gain2;
    write_params(p, (dir / "dfb.new").string());
    if (c.points_nm.size() > 0) put_points(dir, c.points_nm);

    const testing::ProgramRun result = testing::run_program(testing::program_path("dfb_fit"), dir.path());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testing::console_lines(result.out), c.console);
    EXPECT_EQ(result.out.substr(result.out.size() - 2), "\r\n");

    // The flags go back as read; K_gain was held at 0 by the staged fits
    // (and not moved by the further stage), and kept otherwise.
    ParamSet back;
    read_params((dir / "dfb.new").string(), back);
    EXPECT_EQ(back.fit_flags, p.fit_flags);
    const bool staged = std::string(c.title) == "GCDFB" && p.fit_flags[slot::kappa_im] == 1;
    if (staged) {
      EXPECT_EQ(back.kappa_im, 0.0);
    } else {
      EXPECT_NEAR(back.kappa_im, p.kappa_im, 1e-9);
    }
    if (c.points_nm.size() == 0) {
      EXPECT_TRUE(std::filesystem::exists(dir / "spec.dat")) << "a missing spectrum is created empty";
    }
  }
}

TEST_F(DfbFitTest, NoFlagRewritesTheSameLaserWithWavelengthsFromTheFile) {
  // Nothing is fitted; the signs and phases are normalised (K_index given
  // negative, so the coupling changes sign and both phases turn by half a
  // turn), and the file still describes the same laser. The switch 0 asks
  // for a computed grid, but the fit always uses the measured wavelengths.
  ParamSet p = index_coupled_laser();
  put_model_spectrum(p, 1544.0, 0.15, 80);
  p.kappa_re = -p.kappa_re;
  p.phase_rear = p.phase_rear + 0.5 * kTurn;
  p.minus_phase_front = p.minus_phase_front + 0.5 * kTurn;
  p.read_wavelength = 0;
  const ParamSet as_read = put_laser(p);
  ASSERT_EQ(as_read.read_wavelength, 0);
  ASSERT_GT(as_read.kappa_re, 0.0);

  const testing::ProgramRun result = run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "  1\r\n  80 points were calculated\r\n\a\r\nCalculate one time\r\n");

  const ParamSet back = read_back();
  EXPECT_EQ(back.read_wavelength, 1);
  EXPECT_EQ(back.fit_flags, as_read.fit_flags);
  EXPECT_LT(back.kappa_re, 0.0);
  EXPECT_NEAR(back.kappa_re, -as_read.kappa_re, 1e-12);
  EXPECT_NEAR(l_eff(back), l_eff(as_read), 1e-3 * as_read.period);
  EXPECT_NEAR(sum_of_squares(back), sum_of_squares(as_read), 1e-6);
  EXPECT_LT(sum_of_squares(back), 1e-6);
}

// ---------------------------------------------------------------------------
// Inputs that cannot give a fit
//
// A laser without a cavity, or start values whose residuals are not all
// finite, would let the solver hand the start values back as if fitted. The
// run ends instead with one line naming the cause, exit status 2, before
// any count line, and "dfb.new" byte for byte as it was.

struct RefusedCase {
  const char* what;
  void (*change)(ParamSet& laser, std::string& spectrum);
  const char* line;
};

// The start laser with 40 measured points of its own spectrum, changed.
const RefusedCase kRefusedCases[] = {
    {"grating order 0", [](ParamSet& p, std::string&) { p.bragg_number = 0; },
     "dfb.new: the bragg number is 0, not a grating order of 1 or more"},
    {"negative grating order", [](ParamSet& p, std::string&) { p.bragg_number = -1; },
     "dfb.new: the bragg number is -1, not a grating order of 1 or more"},
    {"period of 0", [](ParamSet& p, std::string&) { p.period = 0.0; },
     "dfb.new: the period of the grating [um] is 0, not a positive number: the laser has no cavity"},
    {"negative period", [](ParamSet& p, std::string&) { p.period = -0.2422; },
     "dfb.new: the period of the grating [um] is -0.2422, not a positive number: the laser has no cavity"},
    {"period not a number", [](ParamSet& p, std::string&) { p.period = std::nan(""); },
     "dfb.new: the period of the grating [um] is NaN, not a positive number: the laser has no cavity"},
    {"negative cavity length", [](ParamSet& p, std::string&) { p.cavity_length = -300.0; },
     "dfb.new: the cavity length [um] is -300, not a finite length of 0 or more"},
    {"infinite cavity length", [](ParamSet& p, std::string&) { p.cavity_length = INFINITY; },
     "dfb.new: the cavity length [um] is INF, not a finite length of 0 or more"},
    {"more periods than can be counted", [](ParamSet& p, std::string&) { p.cavity_length = 1e12; },
     "dfb.new: the cavity length [um] of 1e+12 holds more whole periods of 0.2422 um than can be counted"},
    {"phases that cut off more than the length", [](ParamSet& p, std::string&) {
       p.cavity_length = 0.1;
       p.phase_rear = radians(170.0);
     },
     "dfb.new: the cavity length [um] of 0.1 is shorter than the grating phases cut off (effective length "
     "-0.09418889 um)"},  // -0.2422 * (170 - 30) / 360
    {"rear phase not a number", [](ParamSet& p, std::string&) { p.phase_rear = std::nan(""); },
     "dfb.new: the phase of the grating on rear facet [degree] is NaN, not a finite angle"},
    {"a measured value that is not a number", [](ParamSet&, std::string& spec) { spec += "1550.5 NaN\n"; },
     "spec.dat line 41 (1550.5 nm, NaN): the intensity is not a finite number"},
    {"a point of a long file (reduced to 200 points) below a blank line",
     [](ParamSet&, std::string& spec) {
       // Every point ten times: 400 records, bins of two; record 51 (line 52)
       // is the one its bin keeps.
       std::istringstream in(spec);
       std::string line;
       std::string longer = "\n";
       int record = 0;
       while (std::getline(in, line)) {
         for (int copy = 0; copy < 10; ++copy) {
           ++record;
           longer += record == 51 ? line.substr(0, line.find(' ')) + " NaN\n" : line + "\n";
         }
       }
       spec = longer;
     },
     "spec.dat line 52 (1544.75 nm, NaN): the intensity is not a finite number"},
    {"an infinite measured value", [](ParamSet&, std::string& spec) { spec = "1543.9 -inf\n" + spec; },
     "spec.dat line 1 (1543.9 nm, -INF): the intensity is not a finite number"},
    {"a header line", [](ParamSet&, std::string& spec) { spec = "wavelength intensity\n" + spec; },
     "spec.dat line 1 (0 nm, 0): the wavelength is not a positive number (a header or other text line reads "
     "as 0)"},
    {"a negative wavelength below a blank line",
     [](ParamSet&, std::string& spec) {
       const std::size_t line_21 = [&] {
         std::size_t at = 0;
         for (int line = 1; line < 21; ++line) at = spec.find('\n', at) + 1;
         return at;
       }();
       spec.insert(line_21, "\n-1547.0 -30.5\n");
     },
     "spec.dat line 22 (-1547 nm, -30.5): the wavelength is not a positive number (a header or other text "
     "line reads as 0)"},
    {"a header line above 400 points, which the reduction to 200 points drops",
     [](ParamSet&, std::string& spec) {
       // 401 records, bins of 2.005: the header shares bin 0 with the first
       // point, which overwrites it.
       std::istringstream in(spec);
       std::string line;
       std::string longer = "nm dB\n";
       while (std::getline(in, line)) {
         for (int copy = 0; copy < 10; ++copy) longer += line + "\n";
       }
       spec = longer;
     },
     "spec.dat line 1 (0 nm, 0): the wavelength is not a positive number (a header or other text line reads "
     "as 0)"},
    {"net peak gain not a number", [](ParamSet& p, std::string&) { p.g_peak = std::nan(""); },
     "dfb.new: the net peak gain [1/um] gives the model no finite value"},
    {"gain peak wavelength of 0", [](ParamSet& p, std::string&) { p.e_peak = INFINITY; },
     "dfb.new: the gain peak wavelength [nm] gives the model no finite value"},
    {"a scale of 0 in dB", [](ParamSet& p, std::string&) { p.adj_factor = 0.0; },
     "dfb.new: the average adjustment factor is 0: spectra in dB need a positive scale"},
};

TEST_F(DfbFitTest, InputsThatCannotGiveAFitAreRefusedAndTheFileKept) {
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(c.what);
    fresh_dir();
    ParamSet laser = with_flags(index_coupled_laser(), {slot::g_peak, slot::kappa_re, slot::adj_factor});
    put_model_spectrum(laser, 1544.0, 0.15, 40);
    std::string spectrum = testing::read_file(*dir_ / "spec.dat");
    c.change(laser, spectrum);
    testing::write_file(*dir_ / "spec.dat", spectrum);
    write_params(laser, path("dfb.new"));
    const std::string before = testing::read_file(*dir_ / "dfb.new");

    const testing::ProgramRun result = run();
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, std::string(c.line) + "; dfb.new left unchanged\r\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testing::read_file(*dir_ / "dfb.new"), before);
  }
}

// A title without a word (a quoted empty or blank title, one beginning with
// a separator, or a repeat count before an unclosed quote) goes through the
// rewrites of a staged fit and reads back as an empty title, every other
// record on its line.
TEST_F(DfbFitTest, TitlesWithoutAWordSurviveTheRewrites) {
  for (const char* title : {"''", "\"\"", "' '", "',GCDFB'", "\"2*'GC\""}) {
    SCOPED_TRACE(title);
    fresh_dir();
    const ParamSet laser = with_flags(gain_coupled_laser(), {slot::g_peak, slot::kappa_re});
    put_model_spectrum(laser, 1544.0, 0.15, 40);
    write_params(laser, path("dfb.new"));
    std::string text = testing::read_file(*dir_ / "dfb.new");
    text.replace(0, 20, title);
    testing::write_file(*dir_ / "dfb.new", text);

    expect_plain_run(run(), 40, "Calculate one time");
    const std::vector<std::string> records = testing::console_lines(testing::read_file(*dir_ / "dfb.new"));
    ASSERT_EQ(records.size(), 18u);
    EXPECT_EQ(records[0], "''                  ");
    const ParamSet back = read_back();
    EXPECT_EQ(back.title, std::string(20, ' '));
    EXPECT_EQ(back.fit_flags, laser.fit_flags);
    EXPECT_EQ(back.read_wavelength, 1);
  }
}

// dfb.new is replaced only by a complete new file: a write that fails
// (a file-size limit), a file the user may not write, and a symbolic link
// in place of the file. No temporary file stays behind in any case.
TEST_F(DfbFitTest, RewritesReplaceTheFileOnlyWhenTheNewOneIsComplete) {
  namespace fs = std::filesystem;
  const ParamSet laser = with_flags(gain_coupled_laser(), {slot::g_peak, slot::kappa_re, slot::kappa_im});
  const auto prepare = [&] {
    fresh_dir();
    put_model_spectrum(laser, 1544.0, 0.15, 40);
    write_params(laser, path("dfb.new"));
    return testing::read_file(*dir_ / "dfb.new");
  };

  enum class Setting { as_is, read_only, sticky_directory };
  const struct {
    const char* what;
    Setting setting;
    testing::RunSetup setup;
    const char* report;
  } failing[] = {
      {"file-size limit below the size of the file", Setting::as_is, {.file_size_limit = 200},
       "? file could not be written\n? cannot write file \"dfb.new\": File too large\n"
       "? WRITE statement, unit 10\n"},
      {"read-only dfb.new, run by an ordinary user", Setting::read_only, {.as_ordinary_user = true},
       "? file could not be opened\n? cannot open file \"dfb.new\": Permission denied\n"
       "? OPEN statement, unit 10\n"},
      {"another user's dfb.new, open to all, in a sticky directory", Setting::sticky_directory,
       {.as_ordinary_user = true},
       "? file could not be opened\n? cannot open file \"dfb.new\": Operation not permitted\n"
       "? OPEN statement, unit 10\n"},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.what);
    const std::string before = prepare();
    if (c.setting == Setting::read_only) {
      fs::permissions(dir_->path(), fs::perms::all);  // the directory stays open to the user
      fs::permissions(*dir_ / "dfb.new", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    if (c.setting == Setting::sticky_directory) {
      // As in /tmp: everyone may make files, only a file's owner replace it.
      fs::permissions(dir_->path(), fs::perms::all | fs::perms::sticky_bit);
      fs::permissions(*dir_ / "dfb.new", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::group_write | fs::perms::others_read |
                                             fs::perms::others_write);
    }
    const testing::ProgramRun result = testing::run_program(testing::program_path("dfb_fit"), dir_->path(), c.setup);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.report);
    EXPECT_EQ(testing::read_file(*dir_ / "dfb.new"), before);
    EXPECT_THAT(testing::hidden_files(dir_->path()), ::testing::IsEmpty());
  }
  {
    SCOPED_TRACE("dfb.new a symbolic link to a file in another directory");
    prepare();
    expect_plain_run(run(), 40, "Calculate one time");
    const std::string fitted = testing::read_file(*dir_ / "dfb.new");
    const fs::perm_options replace = fs::perm_options::replace;
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

    prepare();
    fs::create_directory(*dir_ / "lasers");
    fs::rename(*dir_ / "dfb.new", *dir_ / "lasers" / "gcdfb.par");
    fs::permissions(*dir_ / "lasers" / "gcdfb.par", mode, replace);
    fs::create_symlink("lasers/gcdfb.par", *dir_ / "dfb.new");
    expect_plain_run(run(), 40, "Calculate one time");
    EXPECT_TRUE(fs::is_symlink(*dir_ / "dfb.new"));
    EXPECT_EQ(testing::read_file(*dir_ / "lasers" / "gcdfb.par"), fitted);
    EXPECT_EQ(fs::status(*dir_ / "lasers" / "gcdfb.par").permissions(), mode);
    EXPECT_THAT(testing::hidden_files(dir_->path()), ::testing::IsEmpty());
    EXPECT_THAT(testing::hidden_files(*dir_ / "lasers"), ::testing::IsEmpty());
  }
}

// A staged fit stopped by Ctrl-C or a kill once it has rewritten dfb.new
// for its first stage leaves the file as the user gave it (or the complete
// fit, when the signal comes after the end), never the first stage's file
// with K_gain held at 0 and unflagged, from which the next fit would never
// free K_gain; nothing hidden stays behind.
TEST_F(DfbFitTest, AStoppedStagedFitLeavesTheFileAsGiven) {
  const ParamSet laser = with_flags(gain_coupled_laser(), {slot::g_peak, slot::kappa_re, slot::kappa_im});
  put_model_spectrum(laser, 1544.0, 0.15, 40);
  put_laser(laser);
  const std::string given = testing::read_file(*dir_ / "dfb.new");
  expect_plain_run(run(), 40, "Calculate one time");
  const std::string fitted = testing::read_file(*dir_ / "dfb.new");
  ASSERT_NE(fitted, given);

  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    testing::write_file(*dir_ / "dfb.new", given);
    testing::WriteWatch watch(dir_->path());
    const testing::StartedProgram started = testing::start_program(testing::program_path("dfb_fit"), dir_->path());
    // The first stage's file is in place before the first fit begins.
    for (int wait = 0; wait < 10000 && watch.writes("dfb.new") == 0; ++wait) usleep(1000);
    kill(started.pid, signal_number);
    int ended_by = 0;
    testing::finish_program(started, &ended_by);
    const std::string left = testing::read_file(*dir_ / "dfb.new");
    EXPECT_TRUE(left == given || (ended_by == 0 && left == fitted)) << left;
    EXPECT_THAT(testing::hidden_files(dir_->path()), ::testing::IsEmpty());
  }
}

TEST_F(DfbFitTest, MissingParameterFileIsFatalBeforeAnyConsoleLine) {
  put_points(*dir_, {1550.0});
  const testing::ProgramRun result = run();
  EXPECT_EQ(result.exit_status, 255);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.substr(0, 2), "? ");
}

}  // namespace
}  // namespace dfb
