#pragma once
// The suite's two ways of writing numbers.
//
// Free format (console lines, "peak.new", the first records of "err.new"):
// items side by side, a text item unchanged, an integer as two blanks and
// its digits, a double as two blanks and 15 significant digits; a minus sign
// takes the place of the second blank. Doubles with 0.1 <= |x| and |x|
// below 1e15 after rounding to 15 significant digits, and zero, are written
// in fixed form without a zero before the point ("  .500000000000000",
// "  1550.00000000000"); all others as one digit, a point, 15 digits, E, a
// sign and three exponent digits ("  1.000000000000000E-005"). Minus zero is
// " -.000000000000000", infinities "  INF" and " -INF", not-a-number "  NaN".
//
// Fixed layout (parameter file, "fspec.new", rows of "err.new"): the
// 13-character exponent form "0.1234567E+01" / "-.1234567E+01" and integers
// right-justified in a field, both filled with asterisks when the value does
// not fit.
//
// Every written line ends with carriage return and line feed.

#include <ostream>
#include <string>
#include <string_view>

namespace dfb {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr int kExpFieldWidth = 13;

// One free-format double: "  .500000000000000", " -1.000000000000000E-005".
std::string free_real(double x);
// One free-format integer: "  12", " -3".
std::string free_int(int value);

inline void append_free_item(std::string& line, std::string_view text) { line += text; }
inline void append_free_item(std::string& line, int value) { line += free_int(value); }
inline void append_free_item(std::string& line, double value) { line += free_real(value); }

// A free-format line of the given items (text, int or double; a float is
// written as the double it widens to), without its line end.
template <class... Items>
std::string free_line(const Items&... items) {
  std::string line;
  (append_free_item(line, items), ...);
  return line;
}

// Writes one free-format line, ended by CR LF.
template <class... Items>
void write_free_line(std::ostream& out, const Items&... items) {
  out << free_line(items...) << kLineEnd;
}

// The 13-character exponent form with seven mantissa digits after the point:
// "0.1234567E+01", "-.1234567E+01", "0.0000000E+00", "-.0000000E+00" (minus
// zero), "0.1234567-100" (three-digit exponent, no letter E),
// "          INF", "         -INF", "          NaN".
std::string exp13(double x);

// An integer right-justified in a field of `width` characters; `width`
// asterisks when it does not fit (a minus sign counts as a character).
std::string int_field(int value, int width);

}  // namespace dfb
