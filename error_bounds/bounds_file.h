#pragma once
// The error-bounds file "err.new": two free-format header records (the best
// fit's mean squared difference with the number of points, and the column
// titles), then one fixed-layout row per searched parameter with its lower
// bound, fitted value and upper bound in the parameter file's units and sign
// conventions (K_index and K_gain in 1/um, grating phases in degrees).

#include <array>
#include <string>

#include "model/slots.h"

namespace dfb {

inline const std::string kErrorBoundsFile = "err.new";

// The slots whose bounds are searched, in the order of the searches and of
// the rows: K_index, K_gain, rear and front grating phase.
inline constexpr std::array<int, 4> kSearchedSlots = {slot::kappa_re, slot::kappa_im,
                                                      slot::phase_rear, slot::minus_phase_front};

// Only slots flagged exactly 1 in the parameter file as read are searched.
inline constexpr bool is_searched(const FitFlags& flags, int slot_index) {
  return is_varied(flags[slot_index]);
}

// The searched slot's value at the end of the search that moved it along
// +step (pass 1, `plus`) and along -step (pass 2, `minus`), per slot.
struct SlotBounds {
  ParamSlots plus{};
  ParamSlots minus{};
};

// "measured err is ", measured_err, " ", ndata, " points" in free format.
std::string error_header_record(double measured_err, int ndata);
// "parameter   under         fitted       over".
std::string column_header_record();

// The row of one searched slot: a 12-character label and three values in
// the 13-character exponent form, one blank between values (53 characters).
//   slot 8  "Ki"          -minus, -fitted, -plus          (K_index = -slot 8)
//   slot 9  "Kg"          -minus, -fitted, -plus          (K_gain = -slot 9)
//   slot 16 "phase_rear"  D(minus), D(fitted), D(plus)    D(x) = x*360/2pi
//   slot 17 "phase_front" F(plus), F(fitted), F(minus)    F(x) = -(x*360/2pi)
// Slot 17 holds minus the front phase, so its +step search moves the front
// phase down and gives the lower value. A fitted rear phase in (180, 360]
// degrees moves the whole row down one turn, a fitted front phase in
// [-360, -180] moves it up one turn; the fitted value alone decides, so a
// bound may lie outside (-180, 180].
std::string bounds_row(int slot_index, double fitted, double plus_value, double minus_value);

// Writes the whole file: both header records and a row for every searched
// slot, in slot order.
void write_error_bounds_file(const std::string& name, double measured_err, int ndata,
                             const FitFlags& flags, const ParamSlots& fitted,
                             const SlotBounds& bounds);

}  // namespace dfb
