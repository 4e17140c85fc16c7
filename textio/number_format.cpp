#include "textio/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace dfb {

namespace {

// Digits and decimal exponent of |x| rounded to `digits` significant digits:
// |x| ~ d.ddd * 10^exponent. x must be finite and nonzero.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

Decimal decimal_digits(double magnitude, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, magnitude);
  Decimal d;
  const char* p = buffer;
  for (; *p != 'e' && *p != '\0'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits += *p;
  }
  if (*p == 'e') d.exponent = std::atoi(p + 1);
  return d;
}

std::string three_digit_exponent(int exponent) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return buffer;
}

// Free-format double without the two leading columns.
std::string free_magnitude(double magnitude) {
  constexpr int kFixedDigits = 15;
  if (magnitude == 0.0) {
    std::string zero(kFixedDigits + 1, '0');
    zero[0] = '.';
    return zero;
  }
  // Fixed form from 0.1 up to the values whose 15 digits stay below 1e15;
  // a value just below 0.1 keeps the exponent form even when 15 digits would
  // round it to 0.1, one just below 1e15 takes it because 15 digits cannot
  // show it in fixed form.
  const Decimal fixed = decimal_digits(magnitude, kFixedDigits);
  if (magnitude >= 0.1 && fixed.exponent < 15) {
    const std::size_t before_point = static_cast<std::size_t>(fixed.exponent + 1);
    return fixed.digits.substr(0, before_point) + "." + fixed.digits.substr(before_point);
  }
  const Decimal wide = decimal_digits(magnitude, kFixedDigits + 1);
  return wide.digits.substr(0, 1) + "." + wide.digits.substr(1) + "E" +
         three_digit_exponent(wide.exponent);
}

std::string right_justify(const std::string& text, int width) {
  const std::size_t w = static_cast<std::size_t>(width);
  if (text.size() > w) return std::string(w, '*');
  return std::string(w - text.size(), ' ') + text;
}

}  // namespace

std::string free_real(double x) {
  const std::string lead = std::signbit(x) && !std::isnan(x) ? " -" : "  ";
  if (std::isnan(x)) return lead + "NaN";
  if (std::isinf(x)) return lead + "INF";
  return lead + free_magnitude(std::fabs(x));
}

std::string free_int(int value) {
  if (value < 0) return " -" + std::to_string(-static_cast<long long>(value));
  return "  " + std::to_string(value);
}

std::string exp13(double x) {
  if (std::isnan(x)) return right_justify("NaN", kExpFieldWidth);
  if (std::isinf(x)) return right_justify(x < 0 ? "-INF" : "INF", kExpFieldWidth);
  // A positive value has a zero before the point; a negative one has its
  // minus sign there instead, so the field keeps its 13 characters.
  const std::string lead = std::signbit(x) ? "-." : "0.";
  if (x == 0.0) return lead + "0000000E+00";
  // 0.ddddddd * 10^e, with e one above the exponent of d.dddddd
  const Decimal d = decimal_digits(std::fabs(x), 7);
  const int e = d.exponent + 1;
  char exponent[16];
  if (std::abs(e) <= 99) {
    std::snprintf(exponent, sizeof exponent, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
  } else {
    std::snprintf(exponent, sizeof exponent, "%c%03d", e < 0 ? '-' : '+', std::abs(e));
  }
  const std::string text = lead + d.digits + exponent;
  // A double's exponent never needs more than three digits, so the field
  // always fits; the check keeps the form's rule for any other value.
  if (text.size() != static_cast<std::size_t>(kExpFieldWidth)) return std::string(kExpFieldWidth, '*');
  return text;
}

std::string int_field(int value, int width) { return right_justify(std::to_string(value), width); }

}  // namespace dfb
