#include "fit/fit_objective.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fit/fit_vector.h"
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
  for (int i = 0; i < 3; ++i) objective.calc_residuals({}, r);
  EXPECT_EQ(console_.str(), "  1\r\n  2\r\n  3\r\n");
  EXPECT_EQ(eval_count_, 3);

  // The counter belongs to the driver: it goes on from wherever the driver
  // left it, and the Jacobian neither counts nor prints.
  eval_count_ = 41;
  console_.str("");
  double jac[3];
  objective.calc_jacobian({}, jac);
  objective.calc_residuals({}, r);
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
  objective.calc_residuals({}, r.data());  // the vector is not read
  const std::vector<double> front = model_front(file, wavelengths_of(data, n));
  for (int k = 0; k < n; ++k) EXPECT_EQ(r[k], front[k] - data[n + k]) << k;
}

TEST_F(FitObjectiveTest, NoPointStillCountsAndReadsTheFile) {
  const std::vector<double> data;
  {
    const std::string file = write(laser());
    FitObjective objective(file, data.data(), 0, eval_count_, console_);
    double r = 7.0;
    objective.calc_residuals({}, &r);
    EXPECT_EQ(r, 7.0);
    EXPECT_EQ(console_.str(), "  1\r\n");
  }
  // The file is read even without a point: a missing one is fatal, after
  // the count line of that call.
  console_.str("");
  FitObjective missing((dir_ / "absent.new").string(), data.data(), 0, eval_count_, console_);
  double r = 7.0;
  EXPECT_THROW(missing.calc_residuals({}, &r), FatalFileError);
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
  const double x[] = {0.79};  // the one varied slot: its flag is the only one the file holds
  std::vector<double> r(n);
  objective.calc_residuals(x, r.data());
  const std::vector<double> front =
      model_front(plain_file, wavelengths_of(data, n), {{slot::e_peak, 0.79}});
  for (int k = 0; k < n; ++k) EXPECT_EQ(r[k], front[k] - data[n + k]) << k;
}

// ---------------------------------------------------------------------------
// Jacobian

constexpr double kSentinel = -12345.0;

class FitJacobianTest : public FitObjectiveTest {
 protected:
  // The Jacobian of the file `p` at the vector x, with room for `extra`
  // entries behind it that must stay untouched.
  std::vector<double> jacobian(const ParamSet& p, const std::vector<double>& data, int n,
                               const std::vector<double>& x, std::size_t columns,
                               std::size_t extra = 3) {
    const std::string file = write(p, "jac" + std::to_string(files_++) + ".new");
    FitObjective objective(file, data.data(), n, eval_count_, console_);
    std::vector<double> jac(static_cast<std::size_t>(n) * columns + extra, kSentinel);
    objective.calc_jacobian(x, jac.data());
    for (std::size_t i = jac.size() - extra; i < jac.size(); ++i) EXPECT_EQ(jac[i], kSentinel);
    jac.resize(jac.size() - extra);
    return jac;
  }

  // Model front-facet values of the file `p` at x: residual plus measurement.
  std::vector<double> model_values(const ParamSet& p, const std::vector<double>& data, int n,
                                   const std::vector<double>& x) {
    const std::string file = write(p, "res" + std::to_string(files_++) + ".new");
    FitObjective objective(file, data.data(), n, eval_count_, console_);
    std::vector<double> r(n);
    objective.calc_residuals(x, r.data());
    for (int k = 0; k < n; ++k) r[k] += data[n + k];
    return r;
  }

  int files_ = 0;
};

ParamSet with_flags(ParamSet p, std::initializer_list<int> varied) {
  for (int s : varied) p.fit_flags[s] = 1;
  return p;
}

TEST_F(FitJacobianTest, ColumnsFollowAscendingSlotOrderWhateverOrderTheFlagsAreSetIn) {
  const int n = 5;
  const std::vector<double> data = spectrum_data(n);
  // The values as they come back from the file, so that every run below
  // evaluates the same laser.
  ParamSet base;
  read_params(write(laser(), "base.new"), base);
  const double g = base.g_peak, kappa = base.kappa_re, phase = base.phase_rear;

  const std::vector<double> all =
      jacobian(with_flags(base, {slot::phase_rear, slot::kappa_re, slot::g_peak}), data, n,
               {g, kappa, phase}, 3);
  const std::vector<double> columns[] = {
      jacobian(with_flags(base, {slot::g_peak}), data, n, {g}, 1),
      jacobian(with_flags(base, {slot::kappa_re}), data, n, {kappa}, 1),
      jacobian(with_flags(base, {slot::phase_rear}), data, n, {phase}, 1)};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < n; ++k) EXPECT_EQ(all[k + n * c], columns[c][k]) << c << " " << k;
  }
  // The three derivatives differ, so a swapped column would show.
  EXPECT_NE(columns[0][0], columns[1][0]);
  EXPECT_NE(columns[1][0], columns[2][0]);
  EXPECT_NE(columns[0][0], columns[2][0]);
}

TEST_F(FitJacobianTest, SecondColumnStartsDirectlyBehindTheFirstForAHundredAndFiftyPoints) {
  const int n = 150;
  const std::vector<double> data = spectrum_data(n);
  const ParamSet p = with_flags(laser(), {slot::g_peak, slot::adj_factor});
  const std::vector<double> x = {0.0012, 0.02};
  const std::vector<double> jac = jacobian(p, data, n, x, 2);
  const std::vector<double> values = model_values(p, data, n, x);
  // Linear: the adjustment factor only scales, so its column is the model
  // value divided by it.
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(jac[150 + k], values[k] / 0.02, 1e-12 * std::fabs(values[k] / 0.02)) << k;
  }
  // The first column is that of the gain alone.
  const std::vector<double> gain = jacobian(with_flags(laser(), {slot::g_peak}), data, n, {0.0012}, 1);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(jac[k], gain[k] * 2.0, 1e-12 * std::fabs(gain[k] * 2.0)) << k;
}

TEST_F(FitJacobianTest, AdjustmentFactorColumnInDecibelIsTheSameForEveryPoint) {
  const int n = 6;
  const std::vector<double> data = spectrum_data(n);
  ParamSet p = with_flags(laser(), {slot::kappa_im, slot::adj_factor});
  p.log_scale = 1;
  const std::vector<double> jac = jacobian(p, data, n, {0.002, 0.03}, 2);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(jac[n + k], 10.0 / (kLn10 * 0.03), 1e-13 * (10.0 / (kLn10 * 0.03))) << k;
  }
}

// d(10·log10 f) = (10/ln 10)·df/f for every slot, the front reflectivity
// (which also enters the facet transmission) and the adjustment factor
// included.
TEST_F(FitJacobianTest, DecibelColumnsAreTheLinearOnesOverTheLinearValue) {
  const int n = 7;
  const std::vector<double> data = spectrum_data(n);
  const std::initializer_list<int> varied = {slot::g_peak,   slot::gain2,     slot::e_peak,
                                             slot::ng,       slot::dndl,      slot::kappa_re,
                                             slot::kappa_im, slot::r_rear,    slot::r_front,
                                             slot::period,   slot::adj_factor, slot::phase_rear,
                                             slot::minus_phase_front};
  ParamSet p = with_flags(laser(), varied);
  std::vector<double> x(varied.size());
  pack_slots(set_slots(p), p.fit_flags, x);

  p.log_scale = 0;
  const std::vector<double> linear = jacobian(p, data, n, x, x.size());
  const std::vector<double> values = model_values(p, data, n, x);
  p.log_scale = 1;
  const std::vector<double> db = jacobian(p, data, n, x, x.size());
  for (std::size_t c = 0; c < x.size(); ++c) {
    for (int k = 0; k < n; ++k) {
      const double expected = (10.0 / std::log(10.0)) * linear[k + n * c] / values[k];
      EXPECT_NEAR(db[k + n * c], expected, 1e-7 * std::fabs(expected) + 1e-12) << c << " " << k;
    }
  }
}

// A scale switch other than 0 and 1 leaves the model, and so the residual,
// linear; the Jacobian then gives the linear derivatives.
TEST_F(FitJacobianTest, OtherScaleSwitchesGiveTheLinearDerivatives) {
  const int n = 4;
  const std::vector<double> data = spectrum_data(n);
  ParamSet p = with_flags(laser(), {slot::g_peak, slot::r_front, slot::adj_factor});
  const std::vector<double> x = {0.0012, 0.5, 0.02};
  p.log_scale = 0;
  const std::vector<double> linear = jacobian(p, data, n, x, 3);
  for (int log_scale : {2, -1}) {
    p.log_scale = log_scale;
    EXPECT_EQ(jacobian(p, data, n, x, 3), linear) << log_scale;
    const std::vector<double> values = model_values(p, data, n, x);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(linear[2 * n + k], values[k] / 0.02, 1e-12 * values[k]);
  }
}

// Through the file: the columns agree with central differences of the
// residual evaluation itself.
TEST_F(FitJacobianTest, ColumnsAreTheDerivativesOfTheResiduals) {
  const int n = 5;
  const std::vector<double> data = spectrum_data(n);
  for (int log_scale : {0, 1}) {
    ParamSet p = with_flags(laser(), {slot::g_peak, slot::e_peak, slot::kappa_im, slot::r_rear,
                                      slot::r_front, slot::adj_factor});
    p.log_scale = log_scale;
    const std::string file = write(p, "fd" + std::to_string(log_scale) + ".new");
    FitObjective objective(file, data.data(), n, eval_count_, console_);
    const std::vector<double> x = {0.0012, 0.785, 0.002, 0.4, 0.5, 0.02};
    const std::vector<double> steps = {1e-7, 1e-5, 1e-7, 1e-6, 1e-6, 1e-6};
    std::vector<double> jac(n * x.size());
    objective.calc_jacobian(x, jac.data());
    for (std::size_t c = 0; c < x.size(); ++c) {
      std::vector<double> up = x, down = x, r_up(n), r_down(n);
      up[c] += steps[c];
      down[c] -= steps[c];
      objective.calc_residuals(up, r_up.data());
      objective.calc_residuals(down, r_down.data());
      for (int k = 0; k < n; ++k) {
        const double fd = (r_up[k] - r_down[k]) / (up[c] - down[c]);
        EXPECT_NEAR(jac[k + n * c], fd, 1e-5 * std::fabs(fd) + 1e-9) << log_scale << " " << c << " " << k;
      }
    }
  }
}

TEST_F(FitJacobianTest, FlagsOtherThanOneGiveNoColumnAndKeepTheFileValue) {
  const int n = 4;
  const std::vector<double> data = spectrum_data(n);
  ParamSet p = with_flags(laser(), {slot::kappa_re});
  p.fit_flags[slot::gain2] = 2;
  p.fit_flags[slot::ng] = -1;
  p.fit_flags[slot::r_rear] = 2;
  const std::vector<double> jac = jacobian(p, data, n, {-0.005}, 1);
  const std::vector<double> plain = jacobian(with_flags(laser(), {slot::kappa_re}), data, n, {-0.005}, 1);
  EXPECT_EQ(jac, plain);
}

TEST_F(FitJacobianTest, NothingIsWrittenWithoutPointsOrWithoutVariedSlots) {
  {
    const std::vector<double> data = spectrum_data(4);
    jacobian(laser(), data, 4, {}, 0, 4);  // no flag: the sentinels stay
  }
  const std::vector<double> none;
  jacobian(with_flags(laser(), {slot::g_peak}), none, 0, {0.001}, 1, 4);
  // The file is read even then: a missing one is fatal.
  FitObjective missing((dir_ / "absent.new").string(), none.data(), 0, eval_count_, console_);
  double jac = kSentinel;
  const double x = 0.001;
  EXPECT_THROW(missing.calc_jacobian({&x, 1}, &jac), FatalFileError);
  EXPECT_EQ(jac, kSentinel);
  EXPECT_EQ(console_.str(), "");
  EXPECT_EQ(eval_count_, 0);
}

// ---------------------------------------------------------------------------
// A parameter file changed between two evaluations of one fit

struct ChangedFileCase {
  const char* name;
  void (*change)(ParamSet&);
  const char* message;  // after "<file> changed during the fit: "
};

// The fit varies the net peak gain and K_index; the file is then replaced.
const ChangedFileCase kChangedFileCases[] = {
    {"more flags",
     [](ParamSet& p) {
       for (int s : {slot::g_peak, slot::gain2, slot::e_peak, slot::adj_factor, slot::ng, slot::dndl,
                     slot::kappa_re, slot::kappa_im, slot::r_rear, slot::r_front, slot::period,
                     slot::phase_rear, slot::minus_phase_front}) {
         p.fit_flags[s] = 1;
       }
     },
     "it flags 13 values, the fit varies 2"},
    {"fewer flags", [](ParamSet& p) { p.fit_flags[slot::kappa_re] = 0; }, "it flags 1 values, the fit varies 2"},
    {"a laser without a cavity", [](ParamSet& p) { p.period = -0.25; },
     "the period of the grating [um] is -0.25, not a positive number: the laser has no cavity"},
    {"grating order 0", [](ParamSet& p) { p.bragg_number = 0; },
     "the bragg number is 0, not a grating order of 1 or more"},
    {"a fixed value that is not a number", [](ParamSet& p) { p.ng = std::numeric_limits<double>::quiet_NaN(); },
     "the refractive index at bragg wavelength gives the model no finite value"},
};

TEST_F(FitObjectiveTest, AFileChangedUnderTheFitEndsTheRunBeforeAnythingIsUnpackedOrWritten) {
  const int n = 5;
  const std::vector<double> data = spectrum_data(n);
  const ParamSet fitted = with_flags(laser(), {slot::g_peak, slot::kappa_re});
  const std::vector<double> x = {0.0012, -0.005};
  for (const ChangedFileCase& c : kChangedFileCases) {
    for (const bool jacobian : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (jacobian ? ", Jacobian" : ", residuals"));
      const std::string file = write(fitted);
      FitObjective objective(file, data.data(), n, eval_count_, console_);
      std::vector<double> out(static_cast<std::size_t>(n) * x.size(), kSentinel);
      objective.calc_residuals(x, out.data());  // the first evaluation reads the file as written
      ASSERT_NE(out[0], kSentinel);

      ParamSet changed = fitted;
      c.change(changed);
      write(changed);
      std::fill(out.begin(), out.end(), kSentinel);
      try {
        if (jacobian) {
          objective.calc_jacobian(x, out.data());
        } else {
          objective.calc_residuals(x, out.data());
        }
        ADD_FAILURE() << "the changed file was used";
      } catch (const FatalFileError& error) {
        EXPECT_EQ(error.kind, FileErrorKind::changed_during_run);
        EXPECT_EQ(error.unit, unit::param_file);
        EXPECT_EQ(std::string(error.what()), file + " changed during the fit: " + c.message);
      }
      for (double v : out) EXPECT_EQ(v, kSentinel);
    }
  }
}

TEST_F(FitObjectiveTest, AFileChangedInItsFixedValuesOnlyIsUsed) {
  const int n = 4;
  const std::vector<double> data = spectrum_data(n);
  const ParamSet fitted = with_flags(laser(), {slot::g_peak});
  const std::string file = write(fitted);
  FitObjective objective(file, data.data(), n, eval_count_, console_);
  std::vector<double> r(n);
  const std::vector<double> x = {0.0012};
  objective.calc_residuals(x, r.data());

  ParamSet changed = fitted;
  changed.adj_factor = 0.02;  // twice the scale: linear residuals plus data double
  changed.fit_flags[slot::gain2] = 2;  // a flag other than 1 varies nothing
  write(changed);
  std::vector<double> r_changed(n);
  objective.calc_residuals(x, r_changed.data());
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(r_changed[k] + data[n + k], 2.0 * (r[k] + data[n + k]), 1e-12 * std::abs(r[k] + data[n + k]))
        << k;
  }
}

// Whoever calls, unpacking and the Jacobian stay within the vector and the
// matrix they are given: flags that name more slots than these hold leave
// the slots beyond alone and get no column.
TEST_F(FitJacobianTest, UnpackingAndColumnsStopAtTheEndOfTheirStorage) {
  FitFlags flags{};
  flags[slot::g_peak] = flags[slot::kappa_re] = flags[slot::phase_rear] = 1;
  ParamSlots slots{};
  slots.fill(-1.0);
  const std::vector<double> two = {0.5, 0.25};
  EXPECT_EQ(unpack_slots(two, flags, slots), 2);
  EXPECT_EQ(slots[slot::g_peak], 0.5);
  EXPECT_EQ(slots[slot::kappa_re], 0.25);
  EXPECT_EQ(slots[slot::phase_rear], -1.0);
  std::vector<double> packed(2, 0.0);
  EXPECT_EQ(pack_slots(slots, flags, packed), 2);
  EXPECT_EQ(packed, two);

  const int n = 4;
  const std::vector<double> data = spectrum_data(n);
  ParamSet base;
  read_params(write(laser(), "base.new"), base);
  const ParamSlots at = set_slots(base);
  JacobianInputs inputs;
  inputs.bragg_number = base.bragg_number;
  inputs.cavity_length = base.cavity_length;
  inputs.period_as_read = base.period;
  const std::vector<double> wavelengths(data.begin(), data.begin() + n);
  FrontJacobian full_jacobian;
  std::vector<double> full(static_cast<std::size_t>(n) * 3);
  full_jacobian.evaluate(at, flags, inputs, wavelengths, full);
  FrontJacobian short_jacobian;
  std::vector<double> room(static_cast<std::size_t>(n) * 2 + 1, kSentinel);  // two columns and a part
  short_jacobian.evaluate(at, flags, inputs, wavelengths, room);
  for (std::size_t i = 0; i < room.size() - 1; ++i) EXPECT_EQ(room[i], full[i]) << i;
  EXPECT_EQ(room.back(), kSentinel);
}

}  // namespace
}  // namespace dfb
