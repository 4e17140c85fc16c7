/*
 * Keeps a laser's effective length when slots are handed on. matched_cavity_length takes l_eff
 * from cavity_layout with the fitted slots and picks a length that yields it again with the used
 * period and phases. describes_laser compares two effective lengths within half a period.
 */
#include "model/cavity_length.h"

#include <cmath>

#include "model/cavity_terms.h"

namespace dfb {

double matched_cavity_length(double length_read, const ParamSlots& fitted, const ParamSlots& used) {
  const double fitted_period = fitted[slot::period];
  const CavityLayout producing =
      cavity_layout(length_read, fitted_period, fitted_period, fitted[slot::phase_rear],
                    fitted[slot::minus_phase_front]);

  const double period = used[slot::period];
  // phase_rear + phase_front, with slot 17 holding minus phase_front.
  const double phase_turns = (used[slot::phase_rear] - used[slot::minus_phase_front]) / kTwoPi;
  // Example: l_eff 100, period 0.2, phase_rear pi, slot 17 = 0 gives 500 + 0.5, which rounds to
  // 501 and yields 100.3. trunc(100.3 / 0.2) = 501, and 0.2 * (501 - 0.5) = 100 again.
  const double whole_periods = std::round(producing.l_eff / period + phase_turns);
  return (whole_periods + 0.5) * period;
}

namespace {

double effective_length(double length, const ParamSlots& slots) {
  const double period = slots[slot::period];
  return cavity_layout(length, period, period, slots[slot::phase_rear], slots[slot::minus_phase_front])
      .l_eff;
}

}  // namespace

bool describes_laser(double file_length, const ParamSlots& used, double producer_length,
                     const ParamSlots& producer) {
  const double wanted = effective_length(producer_length, producer);
  // A non-finite wanted length means there is no laser to keep.
  if (!std::isfinite(wanted)) return true;
  return std::abs(effective_length(file_length, used) - wanted) < 0.5 * used[slot::period];
}

}  // namespace dfb
