#pragma once
// The fit vector: the values of the varied slots (flag exactly 1), packed in
// ascending slot order. The solver works on this vector; the residual and
// Jacobian evaluations, the fit program and the refit routine all pack and
// unpack it the same way.

#include "model/slots.h"

namespace dfb {

// Appends the value of every varied slot to fit_vector (room for 19 values)
// in ascending slot order; returns how many were appended.
inline int pack_slots(const ParamSlots& slots, const FitFlags& flags, double* fit_vector) {
  int count = 0;
  for (int k = 0; k < kSlotCount; ++k) {
    if (is_varied(flags[k])) fit_vector[count++] = slots[k];
  }
  return count;
}

// Sets every varied slot to the next entry of fit_vector, in ascending slot
// order; returns how many entries were taken. Other slots keep their values.
inline int unpack_slots(const double* fit_vector, const FitFlags& flags, ParamSlots& slots) {
  int count = 0;
  for (int k = 0; k < kSlotCount; ++k) {
    if (is_varied(flags[k])) slots[k] = fit_vector[count++];
  }
  return count;
}

// Number of varied slots.
inline int count_varied(const FitFlags& flags) {
  int count = 0;
  for (int flag : flags) count += is_varied(flag) ? 1 : 0;
  return count;
}

}  // namespace dfb
