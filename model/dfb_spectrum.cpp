#include "model/dfb_spectrum.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "model/cavity_terms.h"
#include "model/worker_pool.h"

namespace dfb {

namespace {

// The largest round-trip gain modulus met at one wavelength, in the form
// that folds into the running maximum over all wavelengths in their order.
//
// The running maximum takes a section's modulus g when NOT (max >= g): a
// larger modulus replaces, an equal one does not, and a NaN on either side
// does. Within one wavelength every replacement stores the same wavelength
// index, so the wavelength acts on the state it finds in one of two ways:
//  - with a NaN modulus among its sections, the last NaN replaces whatever
//    came before, and the sections after it fold from NaN: the wavelength
//    leaves the state it would leave started from NaN, whatever the state;
//  - without one, a NaN state is replaced by the first modulus and then
//    rises to the wavelength's largest, and a number rises to it only when
//    below it: the state becomes the wavelength's largest modulus exactly
//    when NOT (state >= largest).
// In both cases `largest`, the wavelength's own fold started from NaN, is
// the value stored.
struct GainPeak {
  double largest = std::numeric_limits<double>::quiet_NaN();
  bool nan_met = false;

  void add(double gain) {
    if (!(largest >= gain)) largest = gain;
    if (std::isnan(gain)) nan_met = true;
  }
};

// Sums of the emission of all sections toward both facets at one wavelength.
struct FacetSums {
  double front = 0.0;
  double rear = 0.0;
};

FacetSums sum_sections(const SectionPhaseTable& phases, const CavityCoupling& coupling,
                       const WavelengthTerms& w, GainPeak& peak) {
  FacetSums sums;
  const double l_eff = phases.layout().l_eff;
  phases.for_each_section([&](double z, double dz, const SectionPhases& phase) {
    const SectionMatrix a = front_matrix(z, l_eff, w, coupling, phase);
    const SectionMatrix b = rear_matrix(z, w, coupling, phase);
    const RearResponse rear = rear_response(b.m, coupling.refl_rear);
    const FrontResponse front = front_response(a.m, coupling.refl_front);
    const Complex rt_gain = rear.rho_rear * front.rho_front;
    const Complex xfer_rear = rear_transfer(rear);

    const double distance = round_trip_distance(rt_gain);
    sums.front = emission_term(modulus(rear.rho_rear), modulus(front.xfer_front), dz, distance) +
                 sums.front;
    sums.rear =
        emission_term(modulus(front.rho_front), modulus(xfer_rear), dz, distance) + sums.rear;
    peak.add(modulus(rt_gain));
  });
  return sums;
}

// 10·log10 x, as (log10 2 · log2 x)·10.
double to_db(double x) { return (kLog10Of2 * std::log2(x)) * 10.0; }

// Working storage of the model for the thread that calls it, grown to the
// largest cavity and wavelength count met and then reused, so that the
// thousands of evaluations of a fit allocate nothing.
struct ModelScratch {
  SectionPhaseTable phases;
  std::vector<GainPeak> peaks;  // one per wavelength
};

ModelScratch& model_scratch() {
  thread_local ModelScratch scratch;
  return scratch;
}

// Section evaluations that make a thread worth waking: a few tens of
// microseconds of work, against the few microseconds it takes to wake one.
constexpr std::size_t kSectionsPerThread = 256;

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

  ModelScratch& scratch = model_scratch();
  scratch.phases.build(layout, coupling.beta_bragg);
  scratch.peaks.assign(n, GainPeak{});

  // The wavelengths are independent of each other: each thread fills the
  // spectra and the gain peak of its own wavelengths.
  const std::size_t sections =
      layout.nsection < 0 ? 0 : static_cast<std::size_t>(layout.nsection) + 1;
  const std::size_t per_thread = kSectionsPerThread / std::max<std::size_t>(sections, 1);
  parallel_ranges(n, per_thread, [&](std::size_t begin, std::size_t end) noexcept {
    for (std::size_t i = begin; i < end; ++i) {
      const WavelengthTerms w = wavelength_terms(p, wavelengths[i], int_loss, confinement, coupling);
      const FacetSums sums = sum_sections(scratch.phases, coupling, w, scratch.peaks[i]);
      spec_front[i] = ((sums.front * coupling.trans_front) * adj_factor) / 2.0;
      spec_rear[i] = ((sums.rear * coupling.trans_rear) * adj_factor) / 2.0;
      if (log_scale == 1) {
        spec_front[i] = to_db(spec_front[i]);
        spec_rear[i] = to_db(spec_rear[i]);
      }
    }
  });

  // The running maximum over the wavelengths in their order (see GainPeak).
  // A cavity without sections meets no round-trip gain at all.
  if (sections == 0) return;
  for (std::size_t i = 0; i < n; ++i) {
    const GainPeak& peak = scratch.peaks[i];
    if (peak.nan_met || !(max_rt_gain >= peak.largest)) {
      max_rt_gain = peak.largest;
      max_gain_point = static_cast<int>(i) + 1;
    }
  }
}

}  // namespace dfb
