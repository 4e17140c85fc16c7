// The program dfb_error_bounds run as a user runs it: files in a fresh
// directory, no arguments, its console and files compared afterwards.
// Spectra are made by the model from known lasers, with or without noise.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "error_bounds/test_fixtures.h"
#include "model/cavity_terms.h"
#include "model/param_file.h"
#include "textio/number_format.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using testing::TempDir;

double rad(double degrees) { return degrees * kTwoPi / 360.0; }

int count_lines(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& l : lines) n += l == text ? 1 : 0;
  return n;
}

// The number behind "average squared difference is   " on the console.
double measured_err_of(const std::vector<std::string>& lines) {
  const std::string prefix = "average squared difference is   ";
  for (const std::string& l : lines) {
    if (l.rfind(prefix, 0) == 0) return std::strtod(l.c_str() + prefix.size(), nullptr);
  }
  ADD_FAILURE() << "no measured_err line";
  return std::nan("");
}

// The jreal of every progress line of slot `slot_number`, in order.
std::vector<double> progress_jreals(const std::vector<std::string>& lines, int slot_number) {
  std::vector<double> jreals;
  const std::string head = free_int(slot_number) + " xxtmp= ";
  for (const std::string& l : lines) {
    if (l.rfind(head, 0) != 0) continue;
    const std::size_t at = l.find(" jreal=");
    jreals.push_back(std::strtod(l.c_str() + at + 7, nullptr));
  }
  return jreals;
}

struct Row {
  double under = 0.0, fitted = 0.0, over = 0.0;
};

// The rows of "err.new" by label (trailing blanks dropped).
std::map<std::string, Row> rows_of(const std::vector<std::string>& lines) {
  std::map<std::string, Row> rows;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    EXPECT_EQ(l.size(), 53u) << l;
    std::string label = l.substr(0, 12);
    label.erase(label.find_last_not_of(' ') + 1);
    rows[label] = {std::strtod(l.substr(12, 13).c_str(), nullptr),
                   std::strtod(l.substr(26, 13).c_str(), nullptr),
                   std::strtod(l.substr(40, 13).c_str(), nullptr)};
  }
  return rows;
}

class ErrorBoundsProgram : public ::testing::Test {
 protected:
  // The laser that makes the spectrum, in "true.dat"; its grating phases
  // (40 and 70 degrees) have the same sign, so normalising turns the front
  // one by a whole turn.
  void SetUp() override { write_params(truth, (dir / "true.dat").string()); }

  testing::SyntheticSpectrum write_spectrum(double first_nm, double last_nm, int count,
                                            double sigma, unsigned seed) {
    return testing::write_synthetic_spectrum(dir / "errspec.dat", dir / "true.dat", first_nm,
                                             last_nm, count, sigma, seed);
  }
  void write_start(const ParamSet& start) { write_params(start, (dir / "errparam.dat").string()); }

  // The truth with the given slots flagged, and those of them among g_peak,
  // K_index and the phases moved a little away.
  ParamSet perturbed_start(std::initializer_list<int> flagged) const {
    ParamSet p = truth;
    p.fit_flags = {};
    for (int k : flagged) p.fit_flags[k] = 1;
    if (p.fit_flags[slot::g_peak] == 1) p.g_peak *= 1.05;
    if (p.fit_flags[slot::kappa_re] == 1) p.kappa_re *= 0.95;
    if (p.fit_flags[slot::phase_rear] == 1) p.phase_rear = rad(45.0);
    if (p.fit_flags[slot::minus_phase_front] == 1) p.minus_phase_front = -rad(64.0);
    return p;
  }

  testing::ProgramRun run() {
    testing::ProgramRun r = testing::run_program(testing::program_path("dfb_error_bounds"), dir.path());
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    return r;
  }
  std::vector<std::string> err_new() const { return testing::console_lines(testing::read_file(dir / "err.new")); }
  ParamSet tmp_file() const {
    ParamSet p;
    read_params((dir / "errparam.tmp").string(), p);
    return p;
  }

  TempDir dir;
  const ParamSet truth = testing::example_laser();
};

// Nothing among K_index, K_gain and the phases is flagged 1 (K_index has a
// 2), and the reflectivities, flagged, are held: the first fit has nothing to
// vary. measured_err is then the mean squared difference of the laser of
// "errparam.dat", which here made the spectrum: the mean square of the noise.
TEST_F(ErrorBoundsProgram, WithoutSearchedSlotsOnlyTheFirstFitRunsAndErrNewHasTheHeaders) {
  const testing::SyntheticSpectrum s = write_spectrum(1546.0, 1554.0, 40, 0.1, 3);
  ParamSet start = truth;
  start.read_wavelength = 0;
  start.fit_flags = {};
  start.fit_flags[slot::kappa_re] = 2;
  start.fit_flags[slot::r_rear] = 1;
  start.fit_flags[slot::r_front] = 1;
  write_start(start);

  const testing::ProgramRun r = run();
  const std::vector<std::string> console = testing::console_lines(r.out);
  ASSERT_EQ(console.size(), 3u) << r.out;
  EXPECT_EQ(console[0], "  1");
  EXPECT_EQ(console[1], "Calculate one times");
  const double measured_err = measured_err_of(console);
  EXPECT_NEAR(measured_err / (s.noise_sum_of_squares / 40.0), 1.0, 1e-10);

  const std::vector<std::string> err = err_new();
  ASSERT_EQ(err.size(), 2u);
  EXPECT_EQ(err[0], "measured err is " + console[2].substr(32) + "   40 points");
  EXPECT_EQ(err[1], "parameter   under         fitted       over");

  // "errparam.tmp" is the file of the first fit: the wavelength switch as
  // read, the reflectivities held, the flag of 2 kept.
  const ParamSet tmp = tmp_file();
  EXPECT_EQ(tmp.read_wavelength, 0);
  EXPECT_EQ(tmp.fit_flags[slot::kappa_re], 2);
  EXPECT_EQ(tmp.fit_flags[slot::r_rear], 0);
  EXPECT_EQ(tmp.fit_flags[slot::r_front], 0);
  EXPECT_EQ(tmp.cavity_length, 200.0);
}

// Spectra of one point (or none) with K_index, g_peak and adj_factor
// flagged: with fewer points than varied values no fit moves anything, so
// every trial's sum is the model's at the trial value. A point 10 dB above
// the laser leaves every trial far below the window; a point on the laser
// puts every trial above it; no point makes measured_err not a number.
TEST_F(ErrorBoundsProgram, SearchesThatNeverReachTheWindowEndByTheStepLimits) {
  struct Case {
    const char* what;
    int points;
    double offset_db;
    std::vector<double> jreals;  // progress lines of one search
    const char* row;
    const char* record1;
  };
  const Case cases[] = {
      {"below the window", 1, 10.0, {1, 3, 7, 15, 31, 63, 127, 255, 511, 1023},
       // Pass 2 passes K_index = 0 at jreal 100: the trial at 2047 has a
       // negative K_index, which the refit turns back (negating K_gain and
       // turning both phases by half a turn), so "under" is positive.
       "Ki          0.9735000E-01 0.5000000E-02 0.1073500E+00", nullptr},
      {"above the window", 1, 0.0, {1, 0.5, 0.25},
       "Ki          0.4993750E-02 0.5000000E-02 0.5006250E-02", nullptr},
      {"no errspec.dat", 0, 0.0, {1, 0.5, 0.25},
       "Ki          0.4993750E-02 0.5000000E-02 0.5006250E-02", "measured err is   NaN   0 points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "errspec.dat");
    if (c.points == 1) {
      testing::SyntheticSpectrum s = write_spectrum(1500.0, 1500.0 + 1e-3, 2, 0.0, 1);
      testing::write_file(dir / "errspec.dat",
                          testing::spectrum_file_text({1500.0}, {s.clean[0] + c.offset_db}));
    }
    ParamSet start = truth;
    start.fit_flags = {};
    for (int k : {slot::kappa_re, slot::g_peak, slot::adj_factor}) start.fit_flags[k] = 1;
    write_start(start);

    const testing::ProgramRun r = run();
    const std::vector<std::string> console = testing::console_lines(r.out);
    const std::vector<double> pass = c.jreals;
    std::vector<double> both = pass;
    both.insert(both.end(), pass.begin(), pass.end());
    EXPECT_EQ(progress_jreals(console, 8), both);
    EXPECT_EQ(count_lines(console, "Calculate one times"), 1 + 2 * static_cast<int>(pass.size() + 1));
    EXPECT_EQ(count_lines(console, "fitted"), 2 * static_cast<int>(pass.size() + 1));

    const std::vector<std::string> err = err_new();
    ASSERT_EQ(err.size(), 3u);
    if (c.record1 != nullptr) {
      EXPECT_EQ(err[0], c.record1);
    }
    EXPECT_EQ(err[2], c.row);
    if (c.points == 0) {
      EXPECT_EQ(count_lines(console, "average squared difference is     NaN"), 1);
      EXPECT_EQ(testing::read_file(dir / "errspec.dat"), "");
    }
    // "errparam.tmp" holds the last trial before its refit: the searched
    // slot held, the reflectivities held, the others flagged, switch 1.
    const ParamSet tmp = tmp_file();
    EXPECT_EQ(tmp.fit_flags[slot::kappa_re], 0);
    EXPECT_EQ(tmp.fit_flags[slot::g_peak], 1);
    EXPECT_EQ(tmp.fit_flags[slot::adj_factor], 1);
    EXPECT_EQ(tmp.read_wavelength, 1);
  }
}

// On a spectrum without noise the first fit finds the laser to rounding, so
// measured_err is tiny, and every trial lies above the window: each search
// ends by the small-step limit one eighth of a step from the fit. Scoring the
// fit on the wrong cavity (its normalised phases with the length as read,
// one grating period off) would give a measured_err many orders larger.
TEST_F(ErrorBoundsProgram, CleanSpectrumFitsToRoundingAndBoundsSitAtTheSmallestStep) {
  write_spectrum(1546.0, 1554.0, 40, 0.0, 1);
  write_start(perturbed_start({slot::kappa_re, slot::g_peak, slot::adj_factor}));

  const testing::ProgramRun r = run();
  const std::vector<std::string> console = testing::console_lines(r.out);
  EXPECT_LT(measured_err_of(console), 1e-12);
  EXPECT_EQ(progress_jreals(console, 8), (std::vector<double>{1, 0.5, 0.25, 1, 0.5, 0.25}));
  const std::vector<std::string> err = err_new();
  ASSERT_EQ(err.size(), 3u);
  EXPECT_EQ(err[2], "Ki          0.4993750E-02 0.5000000E-02 0.5006250E-02");
}

double l_eff_of(const ParamSet& p) {
  return cavity_layout(p.cavity_length, p.period, p.period, p.phase_rear, p.minus_phase_front).l_eff;
}

// A phase trial gives both phases the sum they have in "errparam.dat", and
// the file folds each into (-180, 180] degrees. When only one of them folds,
// the cavity length moves by the matching whole period, so that the trial's
// refit works on the laser of "errparam.dat", not on one a period longer.
// Here the fitted rear phase of about -10 degrees comes back from the refit
// as about 350 degrees; the rear-phase trials then write about -10 degrees
// beside a front phase of about -378 degrees, which the file keeps unfolded.
TEST_F(ErrorBoundsProgram, PhaseTrialsThatFoldOnePhaseKeepTheLaserOfTheInput) {
  ParamSet laser = truth;
  laser.phase_rear = rad(-10.0);
  laser.minus_phase_front = rad(20.0);  // front phase -20 degrees
  write_params(laser, (dir / "true.dat").string());
  write_spectrum(1546.0, 1554.0, 40, 0.01, 7);
  ParamSet start = laser;
  start.phase_rear = rad(-8.0);
  start.fit_flags = {};
  for (int k : {slot::g_peak, slot::kappa_re, slot::adj_factor, slot::phase_rear}) start.fit_flags[k] = 1;
  write_start(start);
  ParamSet as_read;
  read_params((dir / "errparam.dat").string(), as_read);

  run();
  // The last trial file: pass 2 of the rear phase.
  const ParamSet tmp = tmp_file();
  EXPECT_EQ(tmp.fit_flags[slot::phase_rear], 0);
  const double rear_degrees = tmp.phase_rear * 360.0 / kTwoPi;
  const double front_degrees = -tmp.minus_phase_front * 360.0 / kTwoPi;
  ASSERT_LT(front_degrees, -360.0) << "the case must fold the rear phase only";
  ASSERT_GT(rear_degrees, -180.0);
  ASSERT_LT(rear_degrees, 0.0);
  EXPECT_NEAR(l_eff_of(tmp), l_eff_of(as_read), 1e-3 * as_read.period);

  const std::map<std::string, Row> rows = rows_of(err_new());
  ASSERT_EQ(rows.count("phase_rear"), 1u);
  const Row rear = rows.at("phase_rear");
  EXPECT_NEAR(rear.fitted, -10.0, 1.0);
  EXPECT_LT(rear.under, rear.fitted);
  EXPECT_GT(rear.over, rear.fitted);
}

// Inputs that cannot give a first fit are refused before it: one line
// naming the cause, exit status 2, no "err.new" (so nothing looks like
// bounds) and "errparam.dat" as it was. A laser without a grating order or
// a cavity, and a spectrum with a wavelength that is not a positive number,
// are refused before "errparam.tmp" is written: such a run writes nothing.
TEST_F(ErrorBoundsProgram, InputsThatCannotGiveAFitWriteNoBounds) {
  const struct {
    const char* what;
    int bragg_number;
    double period;
    double cavity_length;
    std::string spectrum_head;  // put before the spectrum's points
    const char* line;
    bool writes_trial_file = false;  // the first fit's "errparam.tmp"
  } cases[] = {
      {"negative grating order", -1, 0.2406832, 200.0, "",
       "errparam.dat: the bragg number is -1, not a grating order of 1 or more"},
      {"period of 0", 1, 0.0, 200.0, "",
       "errparam.dat: the period of the grating [um] is 0, not a positive number: the laser has no cavity"},
      {"negative cavity length", 1, 0.2406832, -1.0, "",
       "errparam.dat: the cavity length [um] is -1, not a finite length of 0 or more"},
      {"a measured value that is not a number", 1, 0.2406832, 200.0, "1546 nan\n",
       "errspec.dat line 1 (1546 nm, NaN): the intensity is not a finite number", true},
      {"a header line", 1, 0.2406832, 200.0, "nm dB\n",
       "errspec.dat line 1 (0 nm, 0): the wavelength is not a positive number (a header or other text line "
       "reads as 0)"},
      {"a negative wavelength below a blank line", 1, 0.2406832, 200.0, "1545.5 -30\n\n-1545.8 -31\n",
       "errspec.dat line 3 (-1545.8 nm, -31): the wavelength is not a positive number (a header or other text "
       "line reads as 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "errparam.tmp");
    write_spectrum(1546.0, 1554.0, 40, 0.1, 3);
    testing::write_file(dir / "errspec.dat", c.spectrum_head + testing::read_file(dir / "errspec.dat"));
    ParamSet start = perturbed_start({slot::kappa_re, slot::g_peak, slot::adj_factor});
    start.bragg_number = c.bragg_number;
    start.period = c.period;
    start.cavity_length = c.cavity_length;
    write_start(start);
    const std::map<std::string, std::string> before = testing::directory_files(dir.path());

    const testing::ProgramRun r =
        testing::run_program(testing::program_path("dfb_error_bounds"), dir.path());
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, std::string(c.line) + "; no bounds searched\r\n");
    EXPECT_EQ(r.err, "");
    std::map<std::string, std::string> after = testing::directory_files(dir.path());
    EXPECT_EQ(after.erase("errparam.tmp"), c.writes_trial_file ? 1u : 0u);
    EXPECT_EQ(after, before);  // no "err.new", "errparam.dat" and "errspec.dat" as they were
  }
}

// A phase row moves by a whole turn only as its fitted value asks, so a
// bound that the refit reduced across 0 or 360 degrees can show a turn away
// from the fitted value (a lower bound of 356 for a fitted 43). Bounds and
// true values are compared on the turn nearest the fitted value.
double near_turn(double degrees, double reference) {
  return degrees - 360.0 * std::round((degrees - reference) / 360.0);
}

Row unwrapped(const std::string& label, const Row& row) {
  if (label == "Ki") return row;
  return {near_turn(row.under, row.fitted), row.fitted, near_turn(row.over, row.fitted)};
}

struct NoisyRun {
  double measured_err = 0.0;
  double noise_mean_square = 0.0;
  std::map<std::string, Row> rows;
};

class NoisyErrorBounds : public ErrorBoundsProgram {
 protected:
  NoisyRun run_noisy(double sigma, unsigned seed) {
    const testing::SyntheticSpectrum s = write_spectrum(1546.0, 1554.0, 40, sigma, seed);
    write_start(perturbed_start({slot::kappa_re, slot::phase_rear, slot::minus_phase_front,
                                 slot::g_peak, slot::adj_factor}));
    const testing::ProgramRun r = run();
    NoisyRun result;
    result.measured_err = measured_err_of(testing::console_lines(r.out));
    result.noise_mean_square = s.noise_sum_of_squares / 40.0;
    result.rows = rows_of(err_new());
    return result;
  }
};

// Bounds of K_index and both grating phases from noisy spectra of a known
// laser: every row brackets its fitted value, and the true value lies inside
// the bounds in most cases (the window is about three standard deviations
// wide on either side).
TEST_F(NoisyErrorBounds, BoundsBracketTheFitAndMostlyTheTruth) {
  const std::map<std::string, double> true_values = {
      {"Ki", 0.005}, {"phase_rear", 40.0}, {"phase_front", 70.0}};
  int inside = 0;
  int rows = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const NoisyRun r = run_noisy(0.3, seed);
    // The first fit starts near the truth, and its minimum lies below the
    // sum at the truth, the noise itself (and not far below: five values
    // are fitted to forty points).
    EXPECT_LE(r.measured_err, r.noise_mean_square * (1.0 + 1e-9)) << "seed " << seed;
    EXPECT_GT(r.measured_err, 0.6 * r.noise_mean_square) << "seed " << seed;
    ASSERT_EQ(r.rows.size(), 3u) << "seed " << seed;
    for (const auto& [label, shown] : r.rows) {
      const Row row = unwrapped(label, shown);
      EXPECT_LE(row.under, row.fitted) << label << " seed " << seed;
      EXPECT_GE(row.over, row.fitted) << label << " seed " << seed;
      const double truth_value =
          label == "Ki" ? true_values.at(label) : near_turn(true_values.at(label), row.fitted);
      inside += (row.under <= truth_value && truth_value <= row.over) ? 1 : 0;
      ++rows;
    }
  }
  EXPECT_GE(inside, rows * 3 / 4) << inside << " of " << rows;
}

TEST_F(NoisyErrorBounds, BoundsShrinkWithTheNoiseAndThePhaseTrialsKeepTheirSum) {
  const NoisyRun loud = run_noisy(0.3, 5);
  // The last search (pass 2 of the front phase) left its trial file behind.
  const ParamSet tmp = tmp_file();
  const double sum_deg = (tmp.phase_rear - tmp.minus_phase_front) * 360.0 / kTwoPi;
  const double turns = (sum_deg - (45.0 + 64.0)) / 360.0;
  EXPECT_NEAR(turns, std::round(turns), 1e-6);
  EXPECT_EQ(tmp.fit_flags[slot::minus_phase_front], 0);
  EXPECT_EQ(tmp.fit_flags[slot::phase_rear], 1);
  EXPECT_EQ(tmp.fit_flags[slot::kappa_re], 1);

  const NoisyRun quiet = run_noisy(0.03, 5);
  for (const auto& [label, shown] : loud.rows) {
    const Row row = unwrapped(label, shown);
    const Row q = unwrapped(label, quiet.rows.at(label));
    EXPECT_LT(q.over - q.under, (row.over - row.under) / 3.0) << label;
  }
}

}  // namespace
}  // namespace dfb
