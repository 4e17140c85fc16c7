/*
 * Tests normalise_slots by starting each case from typical() and changing one or two slots, so the
 * expected change can be read off directly. The cases cover the sign fixes for reflectivity and
 * kappa_re, the reduction of phases to [0, 2pi), and the NaN and huge-phase inputs.
 */
#include "fit/normalise_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dfb {
namespace {

// These are the same widened constants the function adds, so the expected sums are built from
// identical values.
constexpr double kPi = 3.1415927410125732;
constexpr double kTwoPi = 6.2831854820251465;

// These slots already keep every convention (kappa_re negative, reflectivities positive, phases
// inside one turn), so normalise_slots leaves them unchanged unless a test alters one.
ParamSlots typical() {
  ParamSlots s{};
  s[slot::kappa_re] = -0.005;
  s[slot::kappa_im] = 0.001;
  s[slot::r_rear] = 0.5;
  s[slot::r_front] = 0.5;
  s[slot::phase_rear] = 1.0;
  s[slot::minus_phase_front] = 2.0;
  return s;
}

TEST(NormaliseSlots, NegativeRearPhaseGoesToOneTurn) {
  ParamSlots s = typical();
  s[slot::phase_rear] = -0.5;
  normalise_slots(s);
  EXPECT_DOUBLE_EQ(s[slot::phase_rear], kTwoPi - 0.5);
  // An in-range phase passes reduce_turns as phase - 0 * kTwoPi, so it comes back bit for bit.
  EXPECT_EQ(s[slot::minus_phase_front], 2.0);
}

TEST(NormaliseSlots, NegativeReflectivityMovesTheGratingHalfAPeriod) {
  ParamSlots s = typical();
  s[slot::r_rear] = -0.3;
  normalise_slots(s);
  EXPECT_EQ(s[slot::r_rear], 0.3);
  EXPECT_DOUBLE_EQ(s[slot::phase_rear], 1.0 + kPi);
  EXPECT_EQ(s[slot::minus_phase_front], 2.0);

  s = typical();
  s[slot::r_front] = -0.2;
  normalise_slots(s);
  EXPECT_EQ(s[slot::r_front], 0.2);
  EXPECT_DOUBLE_EQ(s[slot::minus_phase_front], 2.0 + kPi);
}

TEST(NormaliseSlots, PositiveKappaReFlipsCouplingAndBothPhases) {
  ParamSlots s = typical();
  s[slot::kappa_re] = 0.01;
  normalise_slots(s);
  EXPECT_EQ(s[slot::kappa_re], -0.01);
  EXPECT_EQ(s[slot::kappa_im], -0.001);
  // 2.0 + pi ≈ 5.14 is still below 2pi, so the reduction leaves it.
  EXPECT_DOUBLE_EQ(s[slot::phase_rear], 1.0 + kPi);
  EXPECT_DOUBLE_EQ(s[slot::minus_phase_front], 2.0 + kPi);
}

TEST(NormaliseSlots, WholeTurnsAreRemoved) {
  struct Case { double in, out; };
  // Trace of -kTwoPi - 0.25: turns ≈ -1.04 truncates to -1, which leaves -0.25, and adding 2pi
  // gives 2pi - 0.25.
  for (const Case& c : {Case{kTwoPi, 0.0}, Case{3 * kTwoPi + 0.25, 0.25}, Case{-kTwoPi - 0.25, kTwoPi - 0.25},
                        Case{0.0, 0.0}, Case{kPi, kPi}}) {
    ParamSlots s = typical();
    s[slot::phase_rear] = c.in;
    s[slot::minus_phase_front] = c.in;
    normalise_slots(s);
    EXPECT_NEAR(s[slot::phase_rear], c.out, 1e-12) << c.in;
    EXPECT_NEAR(s[slot::minus_phase_front], c.out, 1e-12) << c.in;
    EXPECT_GE(s[slot::phase_rear], 0.0);
    EXPECT_LT(s[slot::phase_rear], kTwoPi);
  }
}

TEST(NormaliseSlots, NotANumberCountsAsWrongSignAndHugePhasesDoNotOverflow) {
  ParamSlots s = typical();
  s[slot::r_rear] = std::numeric_limits<double>::quiet_NaN();
  // 1e300 / 2pi is far beyond 2^31, so reduce_turns returns it unchanged and no int conversion
  // overflows.
  s[slot::minus_phase_front] = 1e300;
  normalise_slots(s);
  // Negating NaN leaves NaN, but the rear phase still gains pi.
  EXPECT_TRUE(std::isnan(s[slot::r_rear]));
  EXPECT_DOUBLE_EQ(s[slot::phase_rear], 1.0 + kPi);
  EXPECT_EQ(s[slot::minus_phase_front], 1e300);
}

}  // namespace
}  // namespace dfb
