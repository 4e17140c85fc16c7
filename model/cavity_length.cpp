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
  const double whole_periods = std::round(producing.l_eff / period + phase_turns);
  return (whole_periods + 0.5) * period;
}

}  // namespace dfb
