/*
 * Checks both number formats by exact text. Covered are exp13's 13-character field, its carry into
 * the exponent and its three-digit exponent without E, int_field's asterisk fill, free_real's
 * fixed range and exponent form, and free_line and write_free_line joining items with CR LF line
 * ends.
 */
#include "textio/number_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>

namespace dfb {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// exp13 tests for NaN before it looks at the sign, so a negated NaN also prints as NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct RealCase {
  double value;
  const char* text;
};

TEST(Exp13, WritesSevenDigitMantissaWithSignInPlaceOfLeadingZero) {
  // For 0.99999999, printing with six decimals gives 1.000000e+00, so the digits are 1000000 and
  // the exponent is 0. The 0.d form adds one, giving E+01.
  const RealCase cases[] = {
      {1.234567, "0.1234567E+01"},
      {-1.234567, "-.1234567E+01"},
      {1550.0, "0.1550000E+04"},
      {0.32, "0.3200000E+00"},
      {0.1, "0.1000000E+00"},
      {0.01, "0.1000000E-01"},
      {-47.5, "-.4750000E+02"},
      {0.0, "0.0000000E+00"},
      {-0.0, "-.0000000E+00"},
      // rounding to seven digits carries into the exponent
      {0.99999999, "0.1000000E+01"},
      {-0.99999999, "-.1000000E+01"},
      {9.99999996e-3, "0.1000000E-01"},
      {0.12345675000000001, "0.1234568E+00"},
  };
  for (const RealCase& c : cases) EXPECT_EQ(exp13(c.value), c.text) << c.value;
}

TEST(Exp13, WritesThreeDigitExponentsWithoutTheLetter) {
  // 1e99 has decimal exponent 99, and the 0.d form raises it to 100. Three digits take the place
  // of the letter E, keeping 13 characters. 1e-100 rises to -99 and keeps its E.
  const RealCase cases[] = {
      {1e-100, "0.1000000E-99"},
      {1e99, "0.1000000+100"},
      {1.234567e-101, "0.1234567-100"},
      {1.234567e99, "0.1234567+100"},
      {-1.234567e99, "-.1234567+100"},
      {9.99999996e98, "0.1000000+100"},  // carry from two to three exponent digits
      {1.7976931348623157e308, "0.1797693+309"},
      {4.9406564584124654e-324, "0.4940656-323"},
  };
  for (const RealCase& c : cases) EXPECT_EQ(exp13(c.value), c.text) << c.value;
}

TEST(Exp13, WritesInfinityAndNaNAsWordsRightJustified) {
  EXPECT_EQ(exp13(kInf), "          INF");
  EXPECT_EQ(exp13(-kInf), "         -INF");
  EXPECT_EQ(exp13(kNaN), "          NaN");
  EXPECT_EQ(exp13(-kNaN), "          NaN");
}

TEST(Exp13, AlwaysThirteenCharacters) {
  // The ends of the loop reach products that overflow to infinity and underflow to zero, so the
  // word and zero branches are checked for width too.
  for (int e = -324; e <= 308; ++e) {
    for (double m : {1.0, 4.999999, 9.9999999}) {
      const double x = m * std::pow(10.0, e);
      EXPECT_EQ(exp13(x).size(), 13u) << x;
      EXPECT_EQ(exp13(-x).size(), 13u) << -x;
    }
  }
}

TEST(IntField, RightJustifiesOrFillsWithAsterisks) {
  struct Case {
    int value;
    int width;
    const char* text;
  } cases[] = {
      {5, 2, " 5"},           {0, 2, " 0"},           {-5, 2, "-5"},
      {10, 2, "10"},          {100, 2, "**"},         {-10, 2, "**"},
      {999, 3, "999"},        {1000, 3, "***"},       {-99, 3, "-99"},
      {-100, 3, "***"},       {1, 10, "         1"},  {-1, 10, "        -1"},
      {INT_MAX, 10, "2147483647"}, {INT_MIN, 10, "**********"},
  };
  // INT_MIN needs eleven characters with its sign, one more than the width, so the whole field is
  // asterisks.
  for (const Case& c : cases) EXPECT_EQ(int_field(c.value, c.width), c.text) << c.value;
}

TEST(FreeReal, FixedFormBetweenOneTenthAndTenToTheFifteen) {
  // 999999999999999.0 has decimal exponent 14, so all 15 digits stand before the point and the
  // text ends with a bare point. 0.5 has exponent -1, so no digit comes before the point.
  const RealCase cases[] = {
      {0.5, "  .500000000000000"},
      {0.1, "  .100000000000000"},
      {1.0, "  1.00000000000000"},
      {-2.5, " -2.50000000000000"},
      {1550.0, "  1550.00000000000"},
      {123456.789, "  123456.789000000"},
      {999999999999999.0, "  999999999999999."},
      {1.0 / 3.0, "  .333333333333333"},
      {0.0, "  .000000000000000"},
      {-0.0, " -.000000000000000"},
  };
  for (const RealCase& c : cases) EXPECT_EQ(free_real(c.value), c.text) << c.value;
}

TEST(FreeReal, ExponentFormOutsideTheFixedRange) {
  // Exponents are padded to a sign and three digits, so -5 is written E-005.
  const RealCase cases[] = {
      {1e-5, "  1.000000000000000E-005"},
      {-1e-5, " -1.000000000000000E-005"},
      {0.09, "  9.000000000000000E-002"},
      // the double just below 0.1 is below the fixed range even though 15
      // digits would round it to 0.1
      {0.09999999999999999, "  9.999999999999999E-002"},
      {-(0.3 - 0.2), " -9.999999999999998E-002"},
      {1e15, "  1.000000000000000E+015"},
      {1e300, "  1.000000000000000E+300"},
      {-2.5e-300, " -2.500000000000000E-300"},
      // 15 digits round it to 1e15: exponent form, written with 16 digits
      {999999999999999.5, "  9.999999999999995E+014"},
  };
  for (const RealCase& c : cases) EXPECT_EQ(free_real(c.value), c.text) << c.value;
}

TEST(FreeReal, InfinityAndNaN) {
  EXPECT_EQ(free_real(kInf), "  INF");
  EXPECT_EQ(free_real(-kInf), " -INF");
  EXPECT_EQ(free_real(kNaN), "  NaN");
}

TEST(FreeLine, ItemsSideBySideEndedByCrLf) {
  EXPECT_EQ(free_int(12), "  12");
  EXPECT_EQ(free_int(0), "  0");
  EXPECT_EQ(free_int(-3), " -3");
  EXPECT_EQ(free_int(INT_MIN), " -2147483648");
  EXPECT_EQ(free_line("wz= ", 2.0), "wz=   2.00000000000000");
  EXPECT_EQ(free_line(400, " points were calculated"), "  400 points were calculated");
  // 1.5f picks the double overload, because float to double is a promotion. INT_MIN is negated as
  // long long so its digits come out whole.
  EXPECT_EQ(free_line(1.5f, " ", -3), "  1.50000000000000  -3");
  std::ostringstream out;
  write_free_line(out, "gain at ", 1550.0, " is ", -0.5);
  write_free_line(out, "log scale");
  EXPECT_EQ(out.str(), "gain at   1550.00000000000 is  -.500000000000000\r\nlog scale\r\n");
}

}  // namespace
}  // namespace dfb
