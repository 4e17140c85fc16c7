#include "fit/fit_objective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/dfb_spectrum.h"
#include "model/param_file.h"
#include "textio/file_error.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

// A complex-coupled laser with both grating phases and both facets
// reflecting, below threshold near 1.6 um.
ParamSet laser() {
  ParamSet p;
  p.title = "GCDFB AR-HR         ";
  p.bragg_number = 1;
  p.cavity_length = 300.1;
  p.period = 0.25;
  p.kappa_re = -0.006;
  p.kappa_im = 0.0015;
  p.g_peak = 0.0015;
  p.gain2 = 0.4;
  p.e_peak = 0.78;
  p.adj_factor = 0.01;
  p.ng = 3.4;
  p.dndl = -0.125;
  p.r_rear = 0.3;
  p.r_front = 0.55;
  p.phase_rear = 0.7;
  p.minus_phase_front = -1.1;
  p.log_scale = 0;
  p.read_wavelength = 1;
  return p;
}

// Wavelengths (um) across the stop band, then the measured values.
std::vector<double> spectrum_data(int n) {
  std::vector<double> data(2 * static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    data[k] = 1.594 + 0.012 * k / std::max(n - 1, 1);
    data[n + k] = 0.25 + 0.125 * k;
  }
  return data;
}

// The model's front-facet spectrum of the parameter file as it reads back,
// with `changes` applied to its slots.
std::vector<double> model_front(const std::string& file, const std::vector<double>& wavelengths,
                                const std::vector<std::pair<int, double>>& changes = {}) {
  ParamSet p;
  read_params(file, p);
  ParamSlots slots = set_slots(p);
  for (const auto& [s, value] : changes) slots[s] = value;
  const int n = static_cast<int>(wavelengths.size());
  std::vector<double> front(n), rear(n);
  double length = p.cavity_length;
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  dfb_spectrum(n, slots, wavelengths, front, rear, max_rt_gain, max_gain_point, 0.0, 1.0,
               p.bragg_number, length, p.log_scale);
  return front;
}

std::vector<double> wavelengths_of(const std::vector<double>& data, int n) {
  return std::vector<double>(data.begin(), data.begin() + n);
}

class FitObjectiveTest : public ::testing::Test {
 protected:
  std::string write(const ParamSet& p, const std::string& name = "dfb.new") {
    const std::string file = (dir_ / name).string();
    write_params(p, file);
    return file;
  }

  testing::TempDir dir_;
  std::ostringstream console_;
  int eval_count_ = 0;
};

// ---------------------------------------------------------------------------
// Residuals

TEST_F(FitObjectiveTest, EveryResidualCallPrintsTheNextCountOnItsOwnLine) {
  const std::string file = write(laser());
  const std::vector<double> data = spectrum_data(3);
  FitObjective objective(file, data.data(), 3, eval_count_, console_);
  double r[3];
  for (int i = 0; i < 3; ++i) objective.calc_residuals(nullptr, r);
  EXPECT_EQ(console_.str(), "  1\r\n  2\r\n  3\r\n");
  EXPECT_EQ(eval_count_, 3);

  // The counter belongs to the driver: it goes on from wherever the driver
  // left it, and the Jacobian neither counts nor prints.
  eval_count_ = 41;
  console_.str("");
  double jac[3];
  objective.calc_jacobian(nullptr, jac);
  objective.calc_residuals(nullptr, r);
  EXPECT_EQ(console_.str(), "  42\r\n");
  EXPECT_EQ(eval_count_, 42);
}

TEST_F(FitObjectiveTest, ResidualIsModelFrontSpectrumAtVariedValuesMinusMeasurement) {
  ParamSet p = laser();
  p.fit_flags[slot::g_peak] = 1;
  p.fit_flags[slot::kappa_re] = 1;
  p.fit_flags[slot::phase_rear] = 1;
  // Flags other than 1 leave their slot at the file's value and take no
  // entry of the vector.
  p.fit_flags[slot::gain2] = 2;
  p.fit_flags[slot::ng] = -1;
  const std::string file = write(p);
  const int n = 6;
  const std::vector<double> data = spectrum_data(n);
  FitObjective objective(file, data.data(), n, eval_count_, console_);

  const double x[] = {0.0011, -0.0045, 1.3};
  std::vector<double> r(n + 1, 12345.0);
  objective.calc_residuals(x, r.data());

  const std::vector<double> front =
      model_front(file, wavelengths_of(data, n),
                  {{slot::g_peak, 0.0011}, {slot::kappa_re, -0.0045}, {slot::phase_rear, 1.3}});
  for (int k = 0; k < n; ++k) EXPECT_EQ(r[k], front[k] - data[n + k]) << k;
  EXPECT_EQ(r[n], 12345.0) << "nothing is written beyond the N residuals";
}

TEST_F(FitObjectiveTest, WithoutVariedSlotsTheResidualIsThatOfTheFileAsItStands) {
  const std::string file = write(laser());
  const int n = 4;
  const std::vector<double> data = spectrum_data(n);
  FitObjective objective(file, data.data(), n, eval_count_, console_);
  std::vector<double> r(n);
  objective.calc_residuals(nullptr, r.data());  // the vector is not read
  const std::vector<double> front = model_front(file, wavelengths_of(data, n));
  for (int k = 0; k < n; ++k) EXPECT_EQ(r[k], front[k] - data[n + k]) << k;
}

TEST_F(FitObjectiveTest, NoPointStillCountsAndReadsTheFile) {
  const std::vector<double> data;
  {
    const std::string file = write(laser());
    FitObjective objective(file, data.data(), 0, eval_count_, console_);
    double r = 7.0;
    objective.calc_residuals(nullptr, &r);
    EXPECT_EQ(r, 7.0);
    EXPECT_EQ(console_.str(), "  1\r\n");
  }
  // The file is read even without a point: a missing one is fatal, after
  // the count line of that call.
  console_.str("");
  FitObjective missing((dir_ / "absent.new").string(), data.data(), 0, eval_count_, console_);
  double r = 7.0;
  EXPECT_THROW(missing.calc_residuals(nullptr, &r), FatalFileError);
  EXPECT_EQ(console_.str(), "  2\r\n");
  EXPECT_EQ(r, 7.0);
}

TEST_F(FitObjectiveTest, DecibelResidualIsTenLog10OfTheLinearModelMinusTheMeasurementAsRead) {
  const int n = 5;
  const std::vector<double> data = spectrum_data(n);
  ParamSet p = laser();
  p.fit_flags[slot::kappa_im] = 1;
  const double x[] = {0.0025};

  p.log_scale = 0;
  const std::string linear_file = write(p, "linear.new");
  FitObjective linear(linear_file, data.data(), n, eval_count_, console_);
  std::vector<double> r_linear(n);
  linear.calc_residuals(x, r_linear.data());

  p.log_scale = 1;
  const std::string db_file = write(p, "db.new");
  FitObjective db(db_file, data.data(), n, eval_count_, console_);
  std::vector<double> r_db(n);
  db.calc_residuals(x, r_db.data());

  for (int k = 0; k < n; ++k) {
    const double measured = data[n + k];
    const double model_linear = r_linear[k] + measured;
    EXPECT_GT(model_linear, 0.0);
    EXPECT_NEAR(r_db[k], 10.0 * std::log10(model_linear) - measured, 1e-12) << k;
  }
}

TEST_F(FitObjectiveTest, SlotsOutsideTheFileAreAlwaysZeroAndNeverVaried) {
  const int n = 4;
  const std::vector<double> data = spectrum_data(n);
  const std::string plain_file = write(laser(), "plain.new");

  // Values and flags of slots 6, 7, 12, 13, 18 and 19 have no record: a
  // writer cannot pass them to the evaluations.
  ParamSet p = laser();
  p.disp2 = 0.5;
  p.disp3 = -0.25;
  p.fphase_rear = 1.0;
  p.fphase_front = 2.0;
  p.slot18 = 3.0;
  p.slot19 = 4.0;
  for (int s : {slot::disp2, slot::disp3, slot::fphase_rear, slot::fphase_front, slot::unused18,
                slot::unused19}) {
    p.fit_flags[s] = 1;
  }
  p.fit_flags[slot::e_peak] = 1;
  const std::string file = write(p, "extra.new");

  FitObjective objective(file, data.data(), n, eval_count_, console_);
  const double x[] = {0.79, 99.0, 99.0};  // only the first entry belongs to a varied slot
  std::vector<double> r(n);
  objective.calc_residuals(x, r.data());
  const std::vector<double> front =
      model_front(plain_file, wavelengths_of(data, n), {{slot::e_peak, 0.79}});
  for (int k = 0; k < n; ++k) EXPECT_EQ(r[k], front[k] - data[n + k]) << k;
}

}  // namespace
}  // namespace dfb
