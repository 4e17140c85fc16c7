/*
 * Builds the cavity terms in the order the model needs them. cavity_layout cuts the length into
 * periods and 10 µm sections, and cavity_coupling gives beta_bragg and the facet terms.
 * SectionPhaseTable::build takes both and keeps the layout and the phase factors for reuse.
 * wavelength_terms then takes the coupling's beta_bragg for each wavelength.
 */
#include "model/cavity_terms.h"

#include <algorithm>

namespace dfb {

namespace {

// trunc(x) toward zero into a 32-bit integer, when the result fits.
bool truncate_to_int(double x, int& out) {
  // The bounds lie one past the int range, so every accepted x truncates into [INT_MIN, INT_MAX].
  if (!(x > -2147483649.0 && x < 2147483648.0)) return false;  // also rejects NaN
  out = static_cast<int>(x);
  return true;
}

}  // namespace

CavityLayout cavity_layout(double length, double count_period, double period, double phase_rear,
                           double minus_phase_front) {
  CavityLayout layout;
  // Written negated so that NaN periods also return the default layout: l_eff NaN, nsection −1,
  // valid false.
  if (!(count_period > 0.0 && period > 0.0)) return layout;
  if (!truncate_to_int(length / count_period, layout.nper)) return layout;

  // Example: length 300 and period 0.25 give nper 1200; phase_rear kPi then gives 300 − 0.125 =
  // 299.875.
  layout.l_eff = ((static_cast<double>(layout.nper) * period) - (period * phase_rear) / kTwoPi) +
                 (period * minus_phase_front) / kTwoPi;
  // Negative or NaN l_eff returns with l_eff kept but valid false.
  if (!(layout.l_eff >= 0.0 && std::isfinite(layout.l_eff))) return layout;

  int nsection = 0;
  // Example: l_eff 299.875 gives nsection 29 and last_len 9.875.
  if (!truncate_to_int(layout.l_eff / kSectionLength, nsection)) return layout;
  double last_len = layout.l_eff - static_cast<double>(nsection) * kSectionLength;
  // l_eff 300 gives 30 and 0, which become 29 and 10; l_eff 0 gives 0, which becomes −1.
  if (last_len == 0.0 || std::isnan(last_len)) {
    // A length that is a whole number of sections ends in a full section,
    // not in an empty one; an l_eff of 0 leaves no section at all.
    nsection = nsection - 1;
    last_len = kSectionLength;
  }
  layout.nsection = nsection;
  layout.last_len = last_len;
  layout.valid = true;
  return layout;
}

CavityCoupling cavity_coupling(const ParamSlots& slots, int bragg_number) {
  CavityCoupling c;
  c.beta_bragg = (static_cast<double>(bragg_number) * kPi) / slots[slot::period];

  const Complex kappa{slots[slot::kappa_re], slots[slot::kappa_im]};
  const double phase_rear = slots[slot::phase_rear];
  c.kappa12 = kappa * complex_exp(Complex{0.0, -phase_rear});
  c.kappa21 = kappa * complex_exp(Complex{0.0, phase_rear});

  const double r_rear = slots[slot::r_rear];
  const double r_front = slots[slot::r_front];
  c.refl_rear = scale(r_rear, complex_exp(Complex{0.0, slots[slot::fphase_rear]}));
  c.refl_front = scale(r_front, complex_exp(Complex{0.0, slots[slot::fphase_front]}));
  c.trans_rear = 1.0 - r_rear * r_rear;
  c.trans_front = 1.0 - r_front * r_front;
  return c;
}

void SectionPhaseTable::build(const CavityLayout& layout, double beta_bragg) {
  layout_ = layout;
  beta_bragg_ = beta_bragg;
  entries_.clear();
  if (layout.nsection < 0) return;
  const auto sections = static_cast<std::size_t>(layout.nsection) + 1;
  // Capped so that a huge layout reserves at most kMaxTabled entries; later sections are formed on
  // the spot when visited.
  entries_.reserve(std::min(sections, kMaxTabled));
  dfb::for_each_section(layout, [&](double z, double) {
    // Pushed in visiting order, so entries_[j] belongs to the j-th section that for_each_section
    // visits.
    if (entries_.size() < kMaxTabled) entries_.push_back(section_phases(z, layout.l_eff, beta_bragg));
  });
}

WavelengthTerms wavelength_terms(const ParamSlots& slots, double lambda, double int_loss,
                                 double confinement, const CavityCoupling& coupling) {
  WavelengthTerms w;
  w.k0 = kTwoPi / lambda;
  // h·c in J·µm over λ in µm gives J; dividing by the charge gives eV.
  w.e_photon = kHc / (lambda * kCharge);

  const double offset = w.e_photon - slots[slot::e_peak];
  w.net_gain = slots[slot::g_peak] - (offset * offset) * slots[slot::gain2];

  // 2π·n(λ)/λ for n(λ) = ng + dndl·λ + disp2·λ² + disp3·λ³.
  w.beta = ((((slots[slot::disp2] * lambda + slots[slot::dndl]) +
              (slots[slot::disp3] * lambda) * lambda) *
             kFourPi) *
            0.5) +
           w.k0 * slots[slot::ng];
  // The factor 0.5 turns the power gain into the amplitude gain.
  w.alpha = ((w.net_gain * confinement) - int_loss) * 0.5;
  w.delta = w.beta - coupling.beta_bragg;

  // kappa12·kappa21 − (delta + i·alpha)², the square formed as the product
  // (delta·delta − alpha·alpha) + i·(delta·alpha + alpha·delta).
  const Complex detuning{w.delta, w.alpha};
  w.gamma_c = complex_sqrt((coupling.kappa12 * coupling.kappa21) - detuning * detuning);
  w.gamma_inv = complex_div(Complex{1.0, 0.0}, w.gamma_c);
  return w;
}

}  // namespace dfb
