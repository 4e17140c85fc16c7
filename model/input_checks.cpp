/*
 * Turns a parameter set that describes no laser into a one-line message naming the file, the
 * record's label and its value. laser_fault runs the grating-order check first, then the period,
 * cavity length and both phases in turn, and only then asks cavity_layout whether they combine
 * into a cavity, so the first bad record found is the one reported. value_text and record_label
 * render values and labels as the file shows them.
 */
#include "model/input_checks.h"

#include <cmath>
#include <cstdio>
#include <cstddef>

#include "model/cavity_terms.h"

namespace dfb {

namespace {

constexpr int kGratingOrderRecord = 2;
constexpr int kCavityLengthRecord = 3;
constexpr int kPeriodRecord = 4;
constexpr int kRearPhaseRecord = 15;
constexpr int kFrontPhaseRecord = 16;

// Converts radians to degrees for messages, so pi gives 180.
double degrees(double radians) { return radians * 360.0 / kTwoPi; }

}  // namespace

std::string value_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char text[32];
  // Seven significant digits, so 0.25 gives "0.25" and 1e-8 gives "1e-08".
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

std::string record_label(int number) {
  // Record numbers count from 1, so record 4 is element 3; a label of only blanks gives an empty
  // string.
  const std::string_view label = kParamRecords[static_cast<std::size_t>(number - 1)].label;
  const std::size_t first = label.find_first_not_of(' ');
  return std::string(first == std::string_view::npos ? std::string_view() : label.substr(first));
}

std::optional<std::string> grating_order_fault(const ParamSet& p, std::string_view file) {
  if (p.bragg_number >= 1) return std::nullopt;
  return std::string(file) + ": the " + record_label(kGratingOrderRecord) + " is " +
         std::to_string(p.bragg_number) + ", not a grating order of 1 or more";
}

std::optional<std::string> laser_fault(const ParamSet& p, std::string_view file) {
  if (std::optional<std::string> fault = grating_order_fault(p, file)) return fault;
  // Built only for a message: the programs' fits judge every re-read of
  // their parameter file with this check.
  const auto at = [file] { return std::string(file) + ": the "; };
  // The negated test also rejects a NaN period, since every comparison with NaN is false.
  if (!(p.period > 0.0 && std::isfinite(p.period))) {
    return at() + record_label(kPeriodRecord) + " is " + value_text(p.period) +
           ", not a positive number: the laser has no cavity";
  }
  if (!(p.cavity_length >= 0.0 && std::isfinite(p.cavity_length))) {
    return at() + record_label(kCavityLengthRecord) + " is " + value_text(p.cavity_length) +
           ", not a finite length of 0 or more";
  }
  if (!std::isfinite(p.phase_rear)) {
    return at() + record_label(kRearPhaseRecord) + " is " + value_text(degrees(p.phase_rear)) +
           ", not a finite angle";
  }
  if (!std::isfinite(p.minus_phase_front)) {
    // The front phase is held negated, so it is negated back to show the angle as the file gives
    // it.
    return at() + record_label(kFrontPhaseRecord) + " is " + value_text(-degrees(p.minus_phase_front)) +
           ", not a finite angle";
  }
  const CavityLayout layout =
      cavity_layout(p.cavity_length, p.period, p.period, p.phase_rear, p.minus_phase_front);
  if (layout.valid) return std::nullopt;
  const std::string length = at() + record_label(kCavityLengthRecord) + " of " + value_text(p.cavity_length);
  // The layout's effective length tells its failures apart: NaN for uncountable periods, negative
  // when the phases cut off too much, otherwise too many sections.
  if (std::isnan(layout.l_eff)) {
    return length + " holds more whole periods of " + value_text(p.period) + " um than can be counted";
  }
  if (layout.l_eff < 0.0) {
    return length + " is shorter than the grating phases cut off (effective length " +
           value_text(layout.l_eff) + " um)";
  }
  return length + " has more 10 um sections than can be counted";
}

}  // namespace dfb
