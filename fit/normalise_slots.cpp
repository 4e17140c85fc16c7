#include "fit/normalise_slots.h"

#include <cmath>
#include <limits>

namespace dfb {
namespace {

constexpr double kPi = 3.1415927410125732;      // single-precision pi, widened
constexpr double kTwoPi = 6.2831854820251465;   // single-precision 2 pi, widened

// phase - t * 2pi with t = phase / 2pi truncated toward zero: the remainder
// with the sign of the phase. A quotient beyond the range of a 32-bit count
// (or not a number) leaves nothing sensible to subtract; such a phase is
// passed on unchanged.
double reduce_turns(double phase) {
  const double turns = phase / kTwoPi;
  if (!(std::fabs(turns) < 2147483648.0)) return phase;
  const int whole = static_cast<int>(turns);
  return phase - whole * kTwoPi;
}

}  // namespace

void normalise_slots(ParamSlots& s) {
  // A comparison with a value that is not a number fails, so such a value is
  // negated like a wrong sign.
  if (!(s[slot::r_rear] >= 0.0)) {
    s[slot::r_rear] = -s[slot::r_rear];
    s[slot::phase_rear] = s[slot::phase_rear] + kPi;
  }
  if (!(s[slot::r_front] >= 0.0)) {
    s[slot::r_front] = -s[slot::r_front];
    s[slot::minus_phase_front] = s[slot::minus_phase_front] + kPi;
  }
  if (!(s[slot::kappa_re] <= 0.0)) {
    s[slot::kappa_re] = -s[slot::kappa_re];
    s[slot::kappa_im] = -s[slot::kappa_im];
    s[slot::phase_rear] = s[slot::phase_rear] + kPi;
    s[slot::minus_phase_front] = s[slot::minus_phase_front] + kPi;
  }
  s[slot::phase_rear] = reduce_turns(s[slot::phase_rear]);
  s[slot::minus_phase_front] = reduce_turns(s[slot::minus_phase_front]);
  if (s[slot::phase_rear] < 0.0) s[slot::phase_rear] += kTwoPi;
  if (s[slot::minus_phase_front] < 0.0) s[slot::minus_phase_front] += kTwoPi;
}

}  // namespace dfb
