#include "estimate/pipeline.h"

#include <array>
#include <cstdlib>
#include <ostream>
#include <string>

#include "estimate/amplitude_search.h"
#include "estimate/find_extrema.h"
#include "estimate/peak_file.h"
#include "estimate/peak_hints.h"
#include "estimate/spectrum_copy.h"
#include "model/dfb_spectrum.h"
#include "model/param_file.h"
#include "model/spectrum_file.h"
#include "textio/file_error.h"
#include "textio/number_format.h"

namespace dfb {
namespace {

constexpr std::array<CouplingRule, 4> kFinderCouplingRules = {{
    {"ICDFB", 1, 0},
    {"PCDFB", 1, 0},  // phase-shifted grating, index-coupled
    {"GCDFB", 1, 1},
    {"CCDFB", 1, 1},
}};

constexpr std::array<CouplingRule, 3> kHintCouplingRules = {{
    {"ICDFB", 1, 0},
    {"GCDFB", 1, 1},
    {"CCDFB", 1, 1},
}};

const std::string kParamFile = "dfb.new";
const std::string kSpectrumFile = "spec.dat";
const std::string kPeakFile = "peak.new";
const std::string kHintFile = "auto.dat";

constexpr int kFewestPeaks = 4;
constexpr double kStartAdjFactor = 1e-9;

// Stop code 3: the finder could not pair every peak with a valley.
[[noreturn]] void stop_unpaired(std::ostream& console, int npeaks, int nvalleys) {
  write_free_line(console, "npeaks not equal nvalleys !!");
  write_free_line(console, "npeaks= ", npeaks, " nvalleys= ", nvalleys);
  throw StopRun(3);
}

// Stop code 1: too few Fabry-Perot modes for a mode spacing from peaks 2 and
// npeaks-1.
[[noreturn]] void stop_too_few_peaks(std::ostream& console) {
  const std::string stars(56, '*');
  write_free_line(console, stars);
  write_free_line(console, "spectrum is so noisy, or number of FP peaks is too small");
  write_free_line(console, stars);
  throw StopRun(1);
}

int no_starting_set(std::ostream& console, const std::string& reason) {
  write_free_line(console, reason + "; dfb.new left unchanged");
  return kNoStartingSetStatus;
}

// Front-facet model value at one wavelength for a set of slots.
double model_at(const ParamSet& tmpl, double cavity_length, SpectrumData& data, const ParamSlots& slots) {
  std::array<double, 1> front{};
  std::array<double, 1> rear{};
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  double length = cavity_length;  // the model overwrites it with the adjusted length
  dfb_spectrum(1, slots, std::span<const double>(data.data(), 1), front, rear, max_rt_gain, max_gain_point,
               tmpl.int_loss, tmpl.confinement, tmpl.bragg_number, length, tmpl.log_scale);
  return front[0];
}

}  // namespace

const EstimateVariant kEstimatePeakVariant{PeakSource::finder, BraggSource::widest_gap,
                                           StrongestPeakCheck::take_strongest, true, kFinderCouplingRules,
                                           false};
const EstimateVariant kEstimateVariant{PeakSource::finder, BraggSource::widest_gap, StrongestPeakCheck::warn,
                                       true, kFinderCouplingRules, false};
const EstimateVariant kEstimateAutoVariant{PeakSource::finder_then_hints, BraggSource::widest_gap,
                                           StrongestPeakCheck::none, false, kHintCouplingRules, true};
const EstimateVariant kEstimateManualVariant{PeakSource::hints, BraggSource::strongest_point,
                                             StrongestPeakCheck::none, false, kHintCouplingRules, true};

int run_estimate(const EstimateVariant& v, std::ostream& console) {
  ParamSet tmpl;
  read_params(kParamFile, tmpl);
  SpectrumData data{};
  int ndata = 0;
  read_spectrum(data, ndata, 0.0, 1, kSpectrumFile);
  const SpectrumCopy spectrum = read_spectrum_copy(kSpectrumFile);

  // Fabry-Perot peaks and valleys; the stop band is taken from the finder's
  // peaks before any hint moves them.
  Extrema extrema;
  WidestGap gap;
  if (v.peaks != PeakSource::hints) {
    extrema = find_extrema(spectrum.intensity);
    if (extrema.peaks.size() != extrema.valleys.size()) {
      stop_unpaired(console, static_cast<int>(extrema.peaks.size()), static_cast<int>(extrema.valleys.size()));
    }
    gap = widest_gap(make_peak_list(spectrum, extrema).peak_wavelength);
  }
  if (v.peaks != PeakSource::finder) {
    const PeakHints hints = read_hint_file(kHintFile, static_cast<int>(extrema.peaks.size()));
    if (!hint_count_usable(hints.npeaks)) {
      write_free_line(console, "number of peaks in auto.dat must lie between 2 and 100:", hints.npeaks);
      return kNoStartingSetStatus;
    }
    apply_hints(hints, spectrum.wavelength, extrema);
  }

  const PeakList list = make_peak_list(spectrum, extrema);
  write_peak_file(kPeakFile, list);
  const int npeaks = list.npeaks();
  if (npeaks < kFewestPeaks) stop_too_few_peaks(console);

  // Bragg wavelength.
  double braggwave = 0.0;
  if (v.bragg == BraggSource::widest_gap) {
    if (!(gap.braggwave > 0.0)) {
      return no_starting_set(console, "no Bragg wavelength: no gap between the inner Fabry-Perot peaks is wider than 0");
    }
    braggwave = gap.braggwave;
    if (v.strongest_peak_check != StrongestPeakCheck::none) {
      const int imax = strongest_peak(list.peak_intensity);
      if (std::abs(gap.ibragg - imax) >= 2) {
        write_free_line(console, "** I can't recognize braggwave correctly ! **");
        if (v.strongest_peak_check == StrongestPeakCheck::take_strongest) {
          if (imax == 0) {
            return no_starting_set(console, "no Bragg wavelength: no inner Fabry-Perot peak is above -1000");
          }
          write_free_line(console, "Braggwave is judged from intensity peak wavelength");
          braggwave = list.peak_wavelength[static_cast<std::size_t>(imax - 1)];
        }
      }
    }
  } else {
    braggwave = strongest_point_wavelength(spectrum.wavelength, spectrum.intensity);
    if (!(braggwave > 0.0)) {
      return no_starting_set(console, "no Bragg wavelength: no point of the spectrum is above -1000");
    }
  }

  // Peak 2, valley 2 and peak npeaks-1 carry the estimate; hinted ones may
  // name no point when no wavelength of the spectrum lies near the hint.
  const std::size_t second = 1;
  const std::size_t last_but_one = static_cast<std::size_t>(npeaks - 2);
  if (extrema.peaks[second] < 0 || extrema.valleys[second] < 0 || extrema.peaks[last_but_one] < 0) {
    return no_starting_set(console, "no point of the spectrum lies near the wavelengths of auto.dat");
  }
  const double lambda2 = list.peak_wavelength[second];

  const ModeSpacing spacing =
      mode_spacing(lambda2, list.peak_wavelength[last_but_one], npeaks, braggwave, tmpl.cavity_length);

  const bool derive_period = tmpl.fit_flags[slot::period] == 1;
  const GratingIndex grating = derive_period ? derived_grating(braggwave, spacing.ng)
                                             : given_grating(braggwave, spacing.ng, tmpl.period);
  if (!derive_period) {
    if (dndl_positive(grating.dndl)) {
      write_free_line(console, "warning : dndl > 0 !!");
    } else if (v.acknowledges_given_period) {
      write_free_line(console, "don't mind if warning !!");
    }
  }

  double r_rear = tmpl.r_rear;
  double r_front = tmpl.r_front;
  if (!keeps_template_facets(tmpl.title)) {
    r_rear = cleaved_facet_reflectivity(grating.neff);
    r_front = r_rear;
  }

  const double cavity_length = whole_period_length(tmpl.cavity_length, grating.period);
  const double phase_rear = rear_grating_phase(spacing.ng, grating.dndl, lambda2, cavity_length, grating.period);

  double k_index = 0.0;
  if (v.estimates_k_index) {
    const std::size_t below = static_cast<std::size_t>(gap.ibragg - 1);
    k_index = index_coupling(spacing.ng, grating.dndl, braggwave, list.peak_wavelength[below],
                             list.peak_wavelength[below + 1], cavity_length);
  }

  const float peak2 = static_cast<float>(list.peak_intensity[second]);
  const float valley2 = static_cast<float>(list.valley_intensity[second]);
  const double g_peak =
      net_peak_gain(peak2, valley2, tmpl.log_scale, r_rear, r_front, cavity_length, tmpl.confinement, tmpl.int_loss);

  ParamSlots slots{};
  slots[slot::g_peak] = g_peak;
  slots[slot::e_peak] = gain_peak_energy(braggwave);
  slots[slot::ng] = spacing.ng;
  slots[slot::dndl] = grating.dndl;
  slots[slot::kappa_re] = k_index;  // +K_index: the model runs with this sign
  slots[slot::r_rear] = r_rear;
  slots[slot::r_front] = r_front;
  slots[slot::period] = grating.period;
  slots[slot::adj_factor] = kStartAdjFactor;
  slots[slot::phase_rear] = phase_rear;
  const FitFlags flags = first_fit_flags(title_field(tmpl.title, 1, 5), v.coupling_rules);

  // Output scale: the model at peak 2 against its measured intensity.
  data[0] = lambda2;
  const AmplitudeResult search = amplitude_search(slots, peak2, [&](const ParamSlots& s) {
    return model_at(tmpl, cavity_length, data, s);
  });
  if (search.end == SearchEnd::not_a_number) {
    return no_starting_set(console, "output-scale search stopped: the model or measured intensity of peak 2 is not a number");
  }
  if (search.end == SearchEnd::iteration_limit) {
    return no_starting_set(console, "output-scale search stopped: the model did not meet the intensity of peak 2 within " +
                                        std::to_string(kAmplitudeSearchLimit) + " runs");
  }

  ParamSet result = with_slots(tmpl, slots);
  result.cavity_length = cavity_length;
  result.read_wavelength = 1;
  result.fit_flags = flags;
  // The file holds K_index with its own sign. Without an estimate the value
  // handed over is the slot itself, so the record shows minus zero like the
  // K_gain record.
  result.kappa_re = v.estimates_k_index ? -slots[slot::kappa_re] : slots[slot::kappa_re];
  result.kappa_im = slots[slot::kappa_im];
  write_params(result, kParamFile);
  return 0;
}

int estimate_main(const EstimateVariant& variant) {
  int status = 0;
  const int end = run_program_main([&](std::ostream& console) { status = run_estimate(variant, console); });
  return end != 0 ? end : status;
}

}  // namespace dfb
