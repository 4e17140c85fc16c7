#pragma once
// The cavity length to hand on together with fitted slots.
//
// The model counts whole grating periods in the cavity length,
// nper = trunc(length / period), and lets the two grating phases cut partial
// periods off the ends:
//   l_eff = period * (nper - (phase_rear + phase_front) / 2pi).
// A phase and the same phase plus a whole turn are therefore lasers one period
// apart, unless the length moves by that period too. Fitted phases are later
// reduced to one turn (normalise_slots) and folded into (-180, 180] degrees by
// the parameter file, and the fitted period differs from the one the length
// was counted with; handing on the length as read, or the effective length
// itself, can then describe a laser one period shorter or longer than the one
// that was fitted.

#include "model/slots.h"

namespace dfb {

// The cavity length that, with the period and grating phases of `used` (the
// slots as they will next reach the model: after normalise_slots and, when
// they go through a parameter file, as that file returns them), gives the
// effective length of the model that produced `fitted`. (A fit that
// follows in the same program takes its varied values from memory, not from
// the file: for those slots `used` holds the values the fit starts from.)
//
//   length_read  the cavity length that the producing model read (the
//                length its evaluations took from the parameter file);
//   fitted       the slots of the producing model, phases as fitted (before
//                any normalisation): its period (slot 14) counts the whole
//                periods of length_read and builds l_eff with the phases;
//   used         slots 14, 16 and 17 are read.
//
// With p, phase_rear and phase_front (= -slot 17) taken from `used`, N is
// the integer nearest to l_eff / p + (phase_rear + phase_front) / 2pi, and
// the result is (N + 1/2) * p: the model then counts N whole periods, and the
// half period keeps that count safe from the seven-digit rounding of the
// file. The result lies within about two periods of l_eff.
// A producing model whose periods cannot be counted (period not > 0) gives NaN.
double matched_cavity_length(double length_read, const ParamSlots& fitted, const ParamSlots& used);

// Whether a parameter file describes the laser of `producer`, whose whole
// periods are counted in `producer_length`: the model that next reads the
// file sees the slots `used` (period and phases as the file returns them,
// or as a fit takes them from memory) with the file's cavity length
// `file_length`, and the two effective lengths agree within half a period.
// They differ by whole periods when writing moved a phase by a turn (the file
// folds phases into (-180, 180] degrees). A producer without a cavity counts
// as described: there is no laser to keep.
bool describes_laser(double file_length, const ParamSlots& used, double producer_length,
                     const ParamSlots& producer);

}  // namespace dfb
