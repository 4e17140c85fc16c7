#include "model/cavity_length.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "model/dfb_spectrum.h"
#include "model/slots.h"

namespace dfb {
namespace {

constexpr double kTurn = 6.2831854820251465;  // 2pi as the suite carries it

// The effective length the model builds from a cavity length and slots,
// taken from the model itself (it writes l_eff into its length argument).
double model_l_eff(double length, const ParamSlots& slots) {
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  dfb_spectrum(0, slots, std::span<const double>{}, std::span<double>{}, std::span<double>{},
               max_rt_gain, max_gain_point, 0.0, 1.0, 1, length, 0);
  return length;
}

// A value as a record of the parameter file returns it: seven significant
// digits.
double seven_digits(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6e", x);
  return std::strtod(text, nullptr);
}

ParamSlots grating(double period, double phase_rear, double minus_phase_front) {
  ParamSlots s{};
  s[slot::period] = period;
  s[slot::phase_rear] = phase_rear;
  s[slot::minus_phase_front] = minus_phase_front;
  return s;
}

struct Case {
  const char* name;
  double length_read;
  ParamSlots fitted;  // as the producing model had them
  ParamSlots used;    // as they reach the next model
};

// Each "used" set is the fitted set moved by whole turns (as the reduction
// to [0, 2pi) and the file's folding into (-180, 180] degrees do), by pi on
// both phases with the coupling sign (as the sign normalisation does), or
// rounded to seven digits.
const Case kCases[] = {
    {"phases unchanged", 300.0, grating(0.2422, 0.7, -0.4), grating(0.2422, 0.7, -0.4)},
    {"rear phase reduced by a turn", 300.0, grating(0.2422, -0.5, 1.0),
     grating(0.2422, kTurn - 0.5, 1.0)},
    {"front phase reduced by a turn", 300.0, grating(0.2422, 1.0, 7.0),
     grating(0.2422, 1.0, 7.0 - kTurn)},
    {"rear phase folded below zero", 300.0, grating(0.2422, 4.5, 0.3),
     grating(0.2422, 4.5 - kTurn, 0.3)},
    {"front phase folded", 300.0, grating(0.2422, 0.2, 4.0), grating(0.2422, 0.2, 4.0 - kTurn)},
    {"both phases moved by pi, one reduced", 300.0, grating(0.2422, 5.9, 0.5),
     grating(0.2422, 5.9 + 3.1415927410125732 - kTurn, 0.5 + 3.1415927410125732)},
    {"two turns on one phase", 300.0, grating(0.2422, 13.0, -0.1),
     grating(0.2422, 13.0 - 2 * kTurn, -0.1)},
    {"fitted period rounded by the file", 298.7654, grating(0.24223456789, 2.2, -2.9),
     grating(seven_digits(0.24223456789), seven_digits(2.2), seven_digits(-2.9))},
    {"short cavity", 7.3, grating(0.2, 3.0, -3.0), grating(0.2, 3.0 - kTurn, -3.0 + kTurn)},
};

TEST(MatchedCavityLength, ReproducesTheFittedEffectiveLength) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const double fitted_l_eff = model_l_eff(c.length_read, c.fitted);
    const double length = matched_cavity_length(c.length_read, c.fitted, c.used);
    const double p = c.used[slot::period];

    // Read back by the model directly and after the file's seven digits. The
    // tolerance is far below a period and above what the seven-digit period
    // and phases of the file leave over the whole cavity.
    EXPECT_NEAR(model_l_eff(length, c.used), fitted_l_eff, 1e-3 * p);
    EXPECT_NEAR(model_l_eff(seven_digits(length), c.used), fitted_l_eff, 1e-3 * p);

    // The record keeps its meaning: a cavity length near the effective one,
    // half a period away from a whole count.
    EXPECT_LT(std::fabs(length - fitted_l_eff), 2.0 * p);
    const double count = length / p;
    EXPECT_NEAR(count - std::floor(count), 0.5, 1e-6);
  }
}

TEST(MatchedCavityLength, CasesThatMoveAPhaseWouldShiftTheLaserWithTheLengthAsRead) {
  // Guard for the table above: where the phases moved by whole turns in
  // sum, keeping the length as read gives a laser a whole number of periods
  // away, so those cases do exercise the mend.
  for (const Case& c : kCases) {
    const double shift = (model_l_eff(c.length_read, c.used) - model_l_eff(c.length_read, c.fitted)) /
                         c.used[slot::period];
    const double turns_moved =
        ((c.used[slot::phase_rear] - c.fitted[slot::phase_rear]) -
         (c.used[slot::minus_phase_front] - c.fitted[slot::minus_phase_front])) /
        kTurn;
    if (std::fabs(turns_moved) > 0.5) {
      SCOPED_TRACE(c.name);
      EXPECT_GT(std::fabs(shift), 0.99);
      EXPECT_NEAR(shift, std::round(shift), 1e-3);
    }
  }
}

TEST(MatchedCavityLength, IsStableWhenAppliedAgainToItsOwnResult) {
  // A fitted laser handed on, read back and handed on again unchanged keeps
  // its cavity: no period is gained or lost on the way.
  const ParamSlots fitted = grating(0.2422, -0.5, 7.0);
  const ParamSlots used = grating(0.2422, kTurn - 0.5, 7.0 - kTurn);
  const double first = matched_cavity_length(300.0, fitted, used);
  const double second = matched_cavity_length(seven_digits(first), used, used);
  EXPECT_NEAR(second, first, 1e-9);
  EXPECT_NEAR(model_l_eff(seven_digits(second), used), model_l_eff(300.0, fitted), 1e-6);
}

TEST(MatchedCavityLength, PeriodThatCannotCountTheLengthGivesNaN) {
  EXPECT_TRUE(std::isnan(matched_cavity_length(300.0, grating(0.0, 0.0, 0.0), grating(0.2, 0.0, 0.0))));
}

}  // namespace
}  // namespace dfb
