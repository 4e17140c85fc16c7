#include "model/dfb_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "model/cavity_terms.h"

namespace dfb {

namespace {

// Sums of the emission of all sections toward both facets at one wavelength,
// and the running maximum of the round-trip gain modulus.
struct FacetSums {
  double front = 0.0;
  double rear = 0.0;
};

FacetSums sum_sections(const CavityLayout& layout, const CavityCoupling& coupling,
                       const WavelengthTerms& w, int point, double& max_rt_gain,
                       int& max_gain_point) {
  FacetSums sums;
  for_each_section(layout, [&](double z, double dz) {
    const SectionMatrix a = front_matrix(z, layout.l_eff, w, coupling);
    const SectionMatrix b = rear_matrix(z, w, coupling);
    const RearResponse rear = rear_response(b.m, coupling.refl_rear);
    const FrontResponse front = front_response(a.m, coupling.refl_front);
    const Complex rt_gain = rear.rho_rear * front.rho_front;
    const Complex xfer_rear = rear_transfer(rear);

    const double distance = round_trip_distance(rt_gain);
    sums.front = emission_term(modulus(rear.rho_rear), modulus(front.xfer_front), dz, distance) +
                 sums.front;
    sums.rear =
        emission_term(modulus(front.rho_front), modulus(xfer_rear), dz, distance) + sums.rear;

    // NOT (max >= g): a larger modulus replaces, an equal one does not, and
    // a NaN on either side does.
    const double gain = modulus(rt_gain);
    if (!(max_rt_gain >= gain)) {
      max_rt_gain = gain;
      max_gain_point = point;
    }
  });
  return sums;
}

// 10·log10 x, as (log10 2 · log2 x)·10.
double to_db(double x) { return (kLog10Of2 * std::log2(x)) * 10.0; }

}  // namespace

void dfb_spectrum(int ndata, const ParamSlots& param_slots, std::span<const double> wavelengths,
                  std::span<double> spec_front, std::span<double> spec_rear, double& max_rt_gain,
                  int& max_gain_point, double int_loss, double confinement, int bragg_number,
                  double& length, int log_scale) {
  const ParamSlots& p = param_slots;
  const double period = p[slot::period];
  const CavityLayout layout =
      cavity_layout(length, period, period, p[slot::phase_rear], p[slot::minus_phase_front]);
  length = layout.l_eff;

  const CavityCoupling coupling = cavity_coupling(p, bragg_number);
  const double adj_factor = p[slot::adj_factor];

  max_rt_gain = 0.0;
  max_gain_point = 0;

  const std::size_t n = std::min({static_cast<std::size_t>(std::max(ndata, 0)), wavelengths.size(),
                                  spec_front.size(), spec_rear.size()});

  if (!layout.valid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::fill_n(spec_front.begin(), n, nan);
    std::fill_n(spec_rear.begin(), n, nan);
    max_rt_gain = nan;
    return;
  }

  for (std::size_t i = 0; i < n; ++i) {
    const WavelengthTerms w = wavelength_terms(p, wavelengths[i], int_loss, confinement, coupling);
    const FacetSums sums =
        sum_sections(layout, coupling, w, static_cast<int>(i) + 1, max_rt_gain, max_gain_point);
    spec_front[i] = ((sums.front * coupling.trans_front) * adj_factor) / 2.0;
    spec_rear[i] = ((sums.rear * coupling.trans_rear) * adj_factor) / 2.0;
  }

  if (log_scale == 1) {
    for (std::size_t i = 0; i < n; ++i) {
      spec_front[i] = to_db(spec_front[i]);
      spec_rear[i] = to_db(spec_rear[i]);
    }
  }
}

}  // namespace dfb
