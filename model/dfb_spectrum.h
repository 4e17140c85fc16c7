#pragma once
// The below-threshold (spontaneous-emission) spectrum of a DFB laser.

#include <span>

#include "model/slots.h"

namespace dfb {

// For each of the first ndata wavelengths (µm), the spontaneous emission that
// leaves the front facet (spec_front) and the rear facet (spec_rear), summed
// over the cavity in 10 µm sections, scaled by slot 15 and converted to dB
// (10·log10) when log_scale is exactly 1; any other log_scale leaves them
// linear. max_rt_gain is the largest modulus of the round-trip gain met in
// any section at any wavelength, max_gain_point the 1-based index of its
// wavelength (0 when no section set it). Ties keep the earliest; a NaN
// modulus replaces the stored one and is replaced by the next.
//
// length is read as the cavity length and overwritten at once with the
// length adjusted to whole grating periods and the grating phases (l_eff),
// also when ndata is below 1. int_loss is subtracted from the confined net
// gain (confinement times the parabolic gain of slots 1 to 3).
//
// Entries 0..n−1 of both spectra are written and nothing else, n being ndata
// but never more than any of the three spans holds.
//
// Inputs for which no cavity exists (a period not > 0, a period or section
// count beyond the 32-bit range, an l_eff negative or not finite; see
// cavity_layout) give NaN in both spectra, a NaN max_rt_gain and a
// max_gain_point of 0; length receives l_eff as far as it can be formed
// (NaN when the periods cannot be counted).
void dfb_spectrum(int ndata, const ParamSlots& param_slots, std::span<const double> wavelengths,
                  std::span<double> spec_front, std::span<double> spec_rear, double& max_rt_gain,
                  int& max_gain_point, double int_loss, double confinement, int bragg_number,
                  double& length, int log_scale);

}  // namespace dfb
