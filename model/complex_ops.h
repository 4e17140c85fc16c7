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

// |x + iy| = √(x² + y²) without intermediate overflow or underflow of the
// squares: std::hypot guarantees that (C 7.12.7.3; glibc scales internally).
// A NaN part gives NaN, as √(x² + y²) does; hypot alone would give +inf when
// the other part is infinite, and the model wants a NaN to run through its
// sums and into its maximum.
inline double modulus(Complex w) {
  if (std::isnan(w.re) || std::isnan(w.im)) return std::numeric_limits<double>::quiet_NaN();
  return std::hypot(w.re, w.im);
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

// (a + ib)/(c + id) by Smith's method, which divides by the larger part of
// the divisor so that no product of two large or two small parts is formed.
// A zero divisor (both parts 0) gives NaN + i·NaN.
inline Complex complex_div(Complex num, Complex den) {
  const double a = num.re, b = num.im, c = den.re, d = den.im;
  if (c == 0.0 && d == 0.0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  if (std::fabs(c) > std::fabs(d)) {
    const double r = d / c;
    const double q = c + d * r;
    return {(a + b * r) / q, (b - a * r) / q};
  }
  const double r = c / d;
  const double q = c * r + d;
  return {(a * r + b) / q, (b * r - a) / q};
}

}  // namespace dfb
