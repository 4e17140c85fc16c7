#include "error_bounds/bounds_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "model/cavity_terms.h"

namespace dfb {
namespace {

double rad(double degrees) { return degrees * kTwoPi / 360.0; }

TEST(BoundsRow, LabelsSignsAndDegreeShifts) {
  struct Case {
    const char* what;
    int slot_index;
    double fitted, plus_value, minus_value;
    const char* expected;
  };
  const Case cases[] = {
      // K rows show K_index and K_gain, minus the slot values; the pass-2
      // value comes first.
      {"K_index", slot::kappa_re, -0.005, -0.0054, -0.0046,
       "Ki          0.4600000E-02 0.5000000E-02 0.5400000E-02"},
      {"negative K_gain", slot::kappa_im, 0.001, 0.0009, 0.0011,
       "Kg          -.1100000E-02 -.1000000E-02 -.9000000E-03"},
      // A fitted rear phase of 350 degrees shows as -10; the bound found at
      // 365 degrees, which the refit reduced to 5, moves with it to -355.
      {"rear phase shifted by the fitted value only", slot::phase_rear, rad(350.0), rad(5.0),
       rad(340.0), "phase_rear  -.2000000E+02 -.1000000E+02 -.3550000E+03"},
      {"rear phase of exactly 180 stays", slot::phase_rear, kPi, rad(181.0), rad(179.0),
       "phase_rear  0.1790000E+03 0.1800000E+03 0.1810000E+03"},
      {"rear phase of one turn becomes 0", slot::phase_rear, kTwoPi, rad(1.0), rad(359.0),
       "phase_rear  -.1000000E+01 0.0000000E+00 -.3590000E+03"},
      // Slot 17 holds minus the front phase: its +step search lowers the
      // front phase and gives the first value.
      {"front phase, slot 17 of 330 degrees", slot::minus_phase_front, rad(330.0), rad(340.0),
       rad(320.0), "phase_front 0.2000000E+02 0.3000000E+02 0.4000000E+02"},
      {"front phase of -180 becomes 180", slot::minus_phase_front, kPi, rad(181.0), rad(179.0),
       "phase_front 0.1790000E+03 0.1800000E+03 0.1810000E+03"},
      {"front phase of -179 stays", slot::minus_phase_front, rad(179.0), rad(180.5), rad(178.0),
       "phase_front -.1805000E+03 -.1790000E+03 -.1780000E+03"},
  };
  for (const Case& c : cases) {
    const std::string row = bounds_row(c.slot_index, c.fitted, c.plus_value, c.minus_value);
    EXPECT_EQ(row, c.expected) << c.what;
    EXPECT_EQ(row.size(), 53u) << c.what;
  }
}

TEST(BoundsRow, ValuesThatAreNotFiniteUseTheFixedLayoutWords) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string row = bounds_row(slot::kappa_re, -0.005, inf, nan);
  EXPECT_EQ(row, "Ki                    NaN 0.5000000E-02          -INF");
}

TEST(HeaderRecords, FreeFormatTexts) {
  EXPECT_EQ(error_header_record(1.0e-2, 60),
            "measured err is   1.000000000000000E-002   60 points");
  EXPECT_EQ(error_header_record(0.25, 7), "measured err is   .250000000000000   7 points");
  EXPECT_EQ(column_header_record(), "parameter   under         fitted       over");
}

}  // namespace
}  // namespace dfb
