#include "model/complex_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace dfb {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

TEST(ComplexArithmetic, ProductTimesIAndScale) {
  const Complex p = Complex{1.0, 2.0} * Complex{3.0, 4.0};
  EXPECT_EQ(p.re, -5.0);
  EXPECT_EQ(p.im, 10.0);

  // The product is formed part by part with no recovery of infinities:
  // (inf + 0i)(1 + 0i) has the imaginary part inf·0 + 0·1 = NaN.
  const Complex q = Complex{kInf, 0.0} * Complex{1.0, 0.0};
  EXPECT_EQ(q.re, kInf);
  EXPECT_TRUE(std::isnan(q.im));

  const Complex i_w = times_i(Complex{2.0, -3.0});
  EXPECT_EQ(i_w.re, 3.0);
  EXPECT_EQ(i_w.im, 2.0);

  // A real factor scales both parts, with no cross terms: 2·(inf + 0i) is
  // inf + 0i, while the product with 2 + 0i would give inf + i·NaN.
  const Complex s = scale(2.0, Complex{kInf, 0.0});
  EXPECT_EQ(s.re, kInf);
  EXPECT_EQ(s.im, 0.0);
}

TEST(ComplexArithmetic, ExponentialMatchesEulerFormula) {
  const Complex two = complex_exp(Complex{std::log(2.0), 0.0});
  EXPECT_DOUBLE_EQ(two.re, 2.0);
  EXPECT_EQ(two.im, 0.0);

  // e^(iπ) = −1, e^(1 + iπ/2) = i·e.
  const Complex minus_one = complex_exp(Complex{0.0, M_PI});
  EXPECT_DOUBLE_EQ(minus_one.re, -1.0);
  EXPECT_NEAR(minus_one.im, 0.0, 1e-15);
  const Complex ie = complex_exp(Complex{1.0, M_PI / 2});
  EXPECT_NEAR(ie.re, 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(ie.im, std::exp(1.0));

  // e^w·e^(−w) = 1 and e^(a+b) = e^a·e^b for assorted arguments.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(-5.0, 5.0);
  for (int k = 0; k < 200; ++k) {
    const Complex a{dist(rng), dist(rng)};
    const Complex b{dist(rng), dist(rng)};
    const Complex one = complex_exp(a) * complex_exp(-a);
    EXPECT_NEAR(one.re, 1.0, 1e-14);
    EXPECT_NEAR(one.im, 0.0, 1e-14);
    const Complex lhs = complex_exp(a + b);
    const Complex rhs = complex_exp(a) * complex_exp(b);
    const double size = modulus(lhs);
    EXPECT_NEAR(lhs.re, rhs.re, 1e-14 * size);
    EXPECT_NEAR(lhs.im, rhs.im, 1e-14 * size);
  }
}

// The principal root: non-negative real part, sign of the imaginary part from
// y (−0 counting as positive), +i·√|x| on the negative real axis.
TEST(ComplexArithmetic, SquareRootSignRules) {
  struct Case {
    Complex w;
    Complex root;
  };
  const std::vector<Case> cases = {
      {{4.0, 0.0}, {2.0, 0.0}},     {{4.0, -0.0}, {2.0, 0.0}},    {{-4.0, 0.0}, {0.0, 2.0}},
      {{-4.0, -0.0}, {0.0, 2.0}},   {{3.0, 4.0}, {2.0, 1.0}},     {{3.0, -4.0}, {2.0, -1.0}},
      {{-3.0, 4.0}, {1.0, 2.0}},    {{-3.0, -4.0}, {1.0, -2.0}},  {{0.0, 2.0}, {1.0, 1.0}},
      {{0.0, -2.0}, {1.0, -1.0}},   {{0.0, 0.0}, {0.0, 0.0}},     {{-0.0, -0.0}, {0.0, 0.0}},
      {{kInf, 1.0}, {kInf, 0.0}},
  };
  for (const Case& c : cases) {
    const Complex r = complex_sqrt(c.w);
    EXPECT_TRUE(same_bits(r.re, c.root.re)) << c.w.re << " " << c.w.im << " -> " << r.re;
    EXPECT_TRUE(same_bits(r.im, c.root.im)) << c.w.re << " " << c.w.im << " -> " << r.im;
  }
  const Complex nan_root = complex_sqrt(Complex{kNaN, 1.0});
  EXPECT_TRUE(std::isnan(nan_root.re));
  EXPECT_TRUE(std::isnan(nan_root.im));
}

TEST(ComplexArithmetic, SquareRootSquaresBackOverTheWholeRange) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-300, 300);
  for (int k = 0; k < 2000; ++k) {
    const int e = expo(rng);
    const Complex w{std::ldexp(mant(rng), e), std::ldexp(mant(rng), e)};
    const Complex r = complex_sqrt(w);
    EXPECT_GE(r.re, 0.0);
    const Complex back = r * r;
    const double size = modulus(w);
    EXPECT_NEAR(back.re, w.re, 1e-15 * size) << e;
    EXPECT_NEAR(back.im, w.im, 1e-15 * size) << e;
  }
}

TEST(ComplexArithmetic, SmithDivision) {
  // (1 + 2i)/(3 + 4i) = (11 + 2i)/25, through the |c| <= |d| branch;
  // (1 + 2i)/(4 + 3i) = (10 + 5i)/25, through the |c| > |d| branch.
  const Complex a = complex_div(Complex{1.0, 2.0}, Complex{3.0, 4.0});
  EXPECT_DOUBLE_EQ(a.re, 0.44);
  EXPECT_DOUBLE_EQ(a.im, 0.08);
  const Complex b = complex_div(Complex{1.0, 2.0}, Complex{4.0, 3.0});
  EXPECT_DOUBLE_EQ(b.re, 0.4);
  EXPECT_DOUBLE_EQ(b.im, 0.2);
  // Purely real and purely imaginary divisors.
  const Complex c = complex_div(Complex{6.0, -4.0}, Complex{2.0, 0.0});
  EXPECT_EQ(c.re, 3.0);
  EXPECT_EQ(c.im, -2.0);
  const Complex d = complex_div(Complex{6.0, -4.0}, Complex{0.0, 2.0});
  EXPECT_EQ(d.re, -2.0);
  EXPECT_EQ(d.im, -3.0);

  // A zero divisor, whatever the signs of its zeros, gives NaN + i·NaN.
  for (const Complex zero : {Complex{0.0, 0.0}, Complex{-0.0, 0.0}, Complex{0.0, -0.0}}) {
    const Complex q = complex_div(Complex{1.0, 0.0}, zero);
    EXPECT_TRUE(std::isnan(q.re));
    EXPECT_TRUE(std::isnan(q.im));
  }

  // No overflow or underflow where the naive |divisor|² would leave the range.
  const Complex big = complex_div(Complex{1e300, 1e300}, Complex{1e300, 1e300});
  EXPECT_DOUBLE_EQ(big.re, 1.0);
  EXPECT_EQ(big.im, 0.0);
  const Complex small = complex_div(Complex{3e-300, 1e-300}, Complex{1e-300, 1e-300});
  EXPECT_DOUBLE_EQ(small.re, 2.0);
  EXPECT_DOUBLE_EQ(small.im, -1.0);

  // (a/b)·b = a.
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> dist(-10.0, 10.0);
  for (int k = 0; k < 500; ++k) {
    const Complex num{dist(rng), dist(rng)};
    const Complex den{dist(rng), dist(rng)};
    const Complex back = complex_div(num, den) * den;
    EXPECT_NEAR(back.re, num.re, 1e-13 * modulus(num));
    EXPECT_NEAR(back.im, num.im, 1e-13 * modulus(num));
  }
}

TEST(ComplexArithmetic, ModulusWithoutIntermediateOverflowOrUnderflow) {
  EXPECT_EQ(modulus(Complex{3.0, 4.0}), 5.0);
  EXPECT_EQ(modulus(Complex{-3.0, -4.0}), 5.0);
  EXPECT_EQ(modulus(Complex{0.0, -0.0}), 0.0);
  // Squares that would overflow or underflow a double.
  EXPECT_DOUBLE_EQ(modulus(Complex{3e300, 4e300}), 5e300);
  EXPECT_DOUBLE_EQ(modulus(Complex{3e-300, 4e-300}), 5e-300);
  EXPECT_DOUBLE_EQ(modulus(Complex{1e308, 1e308}), std::sqrt(2.0) * 1e308);
  // Subnormal parts.
  EXPECT_NEAR(modulus(Complex{3e-320, 4e-320}), 5e-320, 1e-323);
  // Outside 2^±500 the parts are rescaled by a power of two: the modulus of
  // a scaled value is the scaled modulus, bit for bit, on both sides of the
  // thresholds.
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> part(-4.0, 4.0);
  for (int k = 0; k < 200; ++k) {
    const Complex w{part(rng), part(rng)};
    const double m = modulus(w);
    EXPECT_NEAR(m, std::hypot(w.re, w.im), 4.5e-16 * m);  // within an ulp
    for (int e : {-1000, -700, -520, -499, 499, 520, 700, 1000}) {
      EXPECT_EQ(modulus(Complex{std::ldexp(w.re, e), std::ldexp(w.im, e)}), std::ldexp(m, e)) << e;
    }
  }
  // Infinite and NaN parts: √(x² + y²) is infinite for an infinite part and
  // NaN whenever a part is NaN.
  EXPECT_EQ(modulus(Complex{-kInf, 1.0}), kInf);
  EXPECT_TRUE(std::isnan(modulus(Complex{kInf, kNaN})));
  EXPECT_TRUE(std::isnan(modulus(Complex{kNaN, 0.0})));
}

}  // namespace
}  // namespace dfb
