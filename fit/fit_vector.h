#pragma once
// The fit vector: the values of the varied slots (flag exactly 1), packed in
// ascending slot order. The solver works on this vector; the residual and
// Jacobian evaluations, the fit program and the refit routine all pack and
// unpack it the same way.
//
// Packing and unpacking never go past the end of the vector they are given:
// flags that name more varied slots than it holds (a parameter file changed
// under a running fit) leave the slots beyond its end alone. The evaluations
// refuse such a file before they unpack; the bound is what keeps a mismatch
// from touching memory that is not the vector's, whoever calls.

#include <span>

#include "model/slots.h"

namespace dfb {

// Number of varied slots.
inline int count_varied(const FitFlags& flags) {
  int count = 0;
  for (int flag : flags) count += is_varied(flag) ? 1 : 0;
  return count;
}

// Writes the value of every varied slot to the next entry of fit_vector in
// ascending slot order, as far as the vector reaches (19 entries hold any
// set of flags); returns how many were written.
inline int pack_slots(const ParamSlots& slots, const FitFlags& flags, std::span<double> fit_vector) {
  std::size_t count = 0;
  for (int k = 0; k < kSlotCount && count < fit_vector.size(); ++k) {
    if (is_varied(flags[k])) fit_vector[count++] = slots[k];
  }
  return static_cast<int>(count);
}

// Sets every varied slot to the next entry of fit_vector, in ascending slot
// order, as far as the vector reaches; returns how many entries were taken.
// Other slots, and varied ones beyond the vector's end, keep their values.
inline int unpack_slots(std::span<const double> fit_vector, const FitFlags& flags, ParamSlots& slots) {
  std::size_t count = 0;
  for (int k = 0; k < kSlotCount && count < fit_vector.size(); ++k) {
    if (is_varied(flags[k])) slots[k] = fit_vector[count++];
  }
  return static_cast<int>(count);
}

}  // namespace dfb
