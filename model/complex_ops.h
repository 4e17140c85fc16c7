#pragma once
// The suite's complex arithmetic. Every result of the model is defined by the
// written order of its real operations, so complex values are a plain pair of
// doubles and each operation spells out its real arithmetic. std::complex is
// not used: its multiplication and division follow other rules (Annex G
// recovery of infinities, different operand grouping) and would change bits.

#include <cmath>
#include <limits>

namespace dfb {

struct Complex {
  double re = 0.0;
  double im = 0.0;
};

// Part by part.
constexpr Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
constexpr Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
constexpr Complex operator-(Complex a) { return {-a.re, -a.im}; }

// (a + ib)(c + id) = (a·c − b·d) + i·(a·d + b·c), each real operation rounded.
constexpr Complex operator*(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// A real factor times both parts (not the complex product with s + 0i, which
// would add signed-zero and inf·0 terms).
constexpr Complex scale(double s, Complex w) { return {s * w.re, s * w.im}; }

// i·w = −Im w + i·Re w.
constexpr Complex times_i(Complex w) { return {-w.im, w.re}; }

// e^(x + iy) = e^x·cos y + i·e^x·sin y.
inline Complex complex_exp(Complex w) {
  const double ex = std::exp(w.re);
  return {ex * std::cos(w.im), ex * std::sin(w.im)};
}

// |x + iy| = √(x² + y²). The squares are summed directly while the larger
// part lies within 2^±500, where its square can neither overflow nor
// underflow (a square of the smaller part that underflows there lies far
// below the rounding of the sum); beyond, both parts are first scaled by a
// power of two (exact) and the root scaled back, so no intermediate square
// leaves the double range. An infinite part gives +inf, a NaN part NaN.
inline double modulus(Complex w) {
  const double x = std::fabs(w.re);
  const double y = std::fabs(w.im);
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  const double big = x > y ? x : y;
  if (big > 0x1p500) {
    const double xs = x * 0x1p-600, ys = y * 0x1p-600;
    return std::sqrt(xs * xs + ys * ys) * 0x1p600;
  }
  if (big < 0x1p-500) {
    const double xs = x * 0x1p600, ys = y * 0x1p600;
    return std::sqrt(xs * xs + ys * ys) * 0x1p-600;
  }
  return std::sqrt(x * x + y * y);
}

// Principal square root. r = |w|, s = √(0.5·r + 0.5·|x|); s = 0 gives 0.
// Otherwise d = |y|/(2·s) and the root is s + i·d for x ≥ 0, d + i·s for
// x < 0, its imaginary part negated for y < 0 (a y of −0 counts as not
// negative). The real part is never negative, and on the negative real axis
// the root is +i·√|x| whatever the sign of the zero imaginary part.
inline Complex complex_sqrt(Complex w) {
  const double r = modulus(w);
  const double s = std::sqrt(0.5 * r + 0.5 * std::fabs(w.re));
  if (s == 0.0) return {0.0, 0.0};
  const double d = std::fabs(w.im) / (2.0 * s);
  Complex root = (w.re >= 0.0) ? Complex{s, d} : Complex{d, s};
  if (w.im < 0.0) root.im = -root.im;
  return root;
}

// Division by c + id with Smith's method, which divides by the larger part of
// the divisor so that no product of two large or two small parts is formed.
// The divisor's ratio and denominator are prepared once, so that two
// quotients with the same divisor share them (the bits are those of two
// separate divisions).
struct SmithDivisor {
  bool zero = false;         // c and d both 0: every quotient is NaN + i·NaN
  bool real_larger = false;  // |c| > |d|
  double r = 0.0;            // d/c or c/d
  double den = 0.0;          // c + d·r or c·r + d
};

inline SmithDivisor smith_divisor(Complex divisor) {
  const double c = divisor.re, d = divisor.im;
  SmithDivisor s;
  if (c == 0.0 && d == 0.0) {
    s.zero = true;
  } else if (std::fabs(c) > std::fabs(d)) {
    s.real_larger = true;
    s.r = d / c;
    s.den = c + d * s.r;
  } else {
    s.r = c / d;
    s.den = c * s.r + d;
  }
  return s;
}

// (a + ib)/(c + id): ((a + b·r)/den) + i·((b − a·r)/den) when |c| > |d|,
// otherwise ((a·r + b)/den) + i·((b·r − a)/den).
inline Complex divide(Complex num, const SmithDivisor& s) {
  const double a = num.re, b = num.im;
  if (s.zero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  if (s.real_larger) return {(a + b * s.r) / s.den, (b - a * s.r) / s.den};
  return {(a * s.r + b) / s.den, (b * s.r - a) / s.den};
}

inline Complex complex_div(Complex num, Complex den) { return divide(num, smith_divisor(den)); }

}  // namespace dfb
