#include "estimate/pipeline.h"

#include <array>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "estimate/amplitude_search.h"
#include "estimate/find_extrema.h"
#include "estimate/peak_file.h"
#include "estimate/peak_hints.h"
#include "estimate/spectrum_copy.h"
#include "model/dfb_spectrum.h"
#include "model/input_checks.h"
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

constexpr int kRearReflectivityRecord = 13;
constexpr int kFrontReflectivityRecord = 14;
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

// A run that ends without a starting set: one console line, exit status 2,
// "dfb.new" left as the template.
[[noreturn]] void no_starting_set(const std::string& reason) {
  throw RefusedInput(reason + "; dfb.new left unchanged");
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

// Fabry-Perot peaks and valleys of the variant, and the stop band of the
// finder's peaks (taken before any hint moves them).
Extrema locate_extrema(const EstimateVariant& v, const SpectrumCopy& spectrum, std::ostream& console,
                       WidestGap& gap) {
  Extrema extrema;
  if (v.peaks != PeakSource::hints) {
    extrema = find_extrema(spectrum.intensity);
    if (extrema.peaks.size() != extrema.valleys.size()) {
      stop_unpaired(console, static_cast<int>(extrema.peaks.size()), static_cast<int>(extrema.valleys.size()));
    }
    gap = widest_gap(make_peak_list(spectrum, extrema).peak_wavelength);
  }
  if (v.peaks != PeakSource::finder) {
    const PeakHints hints = read_hint_file(kHintFile, static_cast<int>(extrema.peaks.size()));
    if (hint_count_too_large(hints.npeaks)) {
      throw RefusedInput(free_line("number of peaks in auto.dat is above 100, more than a peak list holds:",
                                   hints.npeaks));
    }
    apply_hints(hints, spectrum.wavelength, extrema);
  }
  return extrema;
}

// Bragg wavelength of the variant: the stop-band centre, moved to the
// strongest peak or only checked against it, or the strongest point of the
// spectrum.
double bragg_wavelength(const EstimateVariant& v, const WidestGap& gap, const PeakList& list,
                        const SpectrumCopy& spectrum, std::ostream& console) {
  if (spectrum.wavelength.empty()) no_starting_set("spec.dat holds no point");
  if (v.bragg == BraggSource::strongest_point) {
    const double braggwave = strongest_point_wavelength(spectrum.wavelength, spectrum.intensity);
    if (!(braggwave > 0.0)) no_starting_set("no Bragg wavelength: no point of the spectrum is above -1000");
    return braggwave;
  }
  if (!(gap.braggwave > 0.0)) {
    no_starting_set("no Bragg wavelength: no gap between the inner Fabry-Perot peaks is wider than 0");
  }
  if (v.strongest_peak_check == StrongestPeakCheck::none) return gap.braggwave;
  const int imax = strongest_peak(list.peak_intensity);
  if (std::abs(gap.ibragg - imax) < 2) return gap.braggwave;
  write_free_line(console, "** I can't recognize braggwave correctly ! **");
  if (v.strongest_peak_check == StrongestPeakCheck::warn) return gap.braggwave;
  if (imax == 0) no_starting_set("no Bragg wavelength: no inner Fabry-Perot peak is above -1000");
  write_free_line(console, "Braggwave is judged from intensity peak wavelength");
  return list.peak_wavelength[static_cast<std::size_t>(imax - 1)];
}

// The template's cavity: every estimate divides by its length, and a given
// period (fit flag 14 not 1) counts the whole periods of the length written.
// The template's grating phases play no part: the starting set has its own.
void check_template(const ParamSet& tmpl) {
  if (!(tmpl.cavity_length > 0.0 && std::isfinite(tmpl.cavity_length))) {
    no_starting_set("dfb.new: the " + record_label(3) + " is " + value_text(tmpl.cavity_length) +
                    ", not a positive length");
  }
  if (tmpl.fit_flags[slot::period] == 1) return;
  ParamSet cavity = tmpl;
  cavity.phase_rear = 0.0;
  cavity.minus_phase_front = 0.0;
  if (std::optional<std::string> fault = laser_fault(cavity, kParamFile)) no_starting_set(*fault);
}

// Why the net gain estimated from the contrast of peak 2 and valley 2 is not
// a finite number: intensities that a linear spectrum cannot have (a dB
// spectrum with the log-scale switch at 0), two hints on one point, a peak
// not above its valley, or facets that reflect nothing.
std::string gain_fault(const ParamSet& tmpl, const Extrema& extrema, const PeakList& list, double r_rear,
                       double r_front) {
  const auto point = [](double wavelength_um, double intensity) {
    std::string text = "(";  // appended piece by piece: g++ 12 warns falsely on a chain of +
    text += value_text(wavelength_um * 1000.0);
    text += " nm, ";
    text += value_text(intensity);
    text += ")";
    return text;
  };
  const std::string peak = "peak 2 " + point(list.peak_wavelength[1], list.peak_intensity[1]);
  const std::string valley = "valley 2 " + point(list.valley_wavelength[1], list.valley_intensity[1]);
  if (tmpl.log_scale != 1 && !(list.peak_intensity[1] > 0.0 && list.valley_intensity[1] >= 0.0)) {
    return "spec.dat: " + peak + " and " + valley +
           " are not the positive intensities of a linear spectrum; for a spectrum in dB set the log-scale "
           "switch of dfb.new (record 17) to 1";
  }
  if (extrema.peaks[1] == extrema.valleys[1]) {
    return "auto.dat: peak 2 and valley 2 name the same point of spec.dat " +
           point(list.peak_wavelength[1], list.peak_intensity[1]) + "; name the valley beside the peak";
  }
  if (!(list.peak_intensity[1] > list.valley_intensity[1])) {
    return "spec.dat: " + peak + " is not above " + valley;
  }
  if (!(r_rear * r_front > 0.0)) {
    // Reflectivities kept from the template are shown as its file holds
    // them (a negative one has no amplitude reflectivity to show).
    const bool from_template = keeps_template_facets(tmpl.title);
    const auto shown = [&](double r, int record) {
      return value_text(from_template ? file_record_value(kParamFile, record) : r * r);
    };
    return "dfb.new: power reflectivities of " + shown(r_rear, kRearReflectivityRecord) + " (rear) and " +
           shown(r_front, kFrontReflectivityRecord) +
           " (front) give no Fabry-Perot contrast to estimate the gain from";
  }
  return "the net peak gain from peak 2 and valley 2 of spec.dat is not a number";
}

// Period, dispersion and effective index; with a given period the sign of
// the dispersion is reported.
GratingIndex grating_index(const EstimateVariant& v, const ParamSet& tmpl, double braggwave, double ng,
                           std::ostream& console) {
  if (tmpl.fit_flags[slot::period] == 1) return derived_grating(braggwave, ng);
  const GratingIndex grating = given_grating(braggwave, ng, tmpl.period);
  if (dndl_positive(grating.dndl)) {
    write_free_line(console, "warning : dndl > 0 !!");
  } else if (v.acknowledges_given_period) {
    write_free_line(console, "don't mind if warning !!");
  }
  return grating;
}

// The starting slots from the peaks, the Bragg wavelength and the template;
// the output scale is left at its start value. `cavity_length` receives the
// length of whole grating periods.
ParamSlots first_slots(const EstimateVariant& v, const ParamSet& tmpl, const PeakList& list, const WidestGap& gap,
                       double braggwave, std::ostream& console, double& cavity_length) {
  const int npeaks = list.npeaks();
  const double lambda2 = list.peak_wavelength[1];
  const ModeSpacing spacing = mode_spacing(lambda2, list.peak_wavelength[static_cast<std::size_t>(npeaks - 2)],
                                           npeaks, braggwave, tmpl.cavity_length);
  const GratingIndex grating = grating_index(v, tmpl, braggwave, spacing.ng, console);

  double r_rear = tmpl.r_rear;
  double r_front = tmpl.r_front;
  if (!keeps_template_facets(tmpl.title)) {
    r_rear = cleaved_facet_reflectivity(grating.neff);
    r_front = r_rear;
  }

  cavity_length = whole_period_length(tmpl.cavity_length, grating.period);

  double k_index = 0.0;
  if (v.estimates_k_index) {
    const std::size_t below = static_cast<std::size_t>(gap.ibragg - 1);
    k_index = index_coupling(spacing.ng, grating.dndl, braggwave, list.peak_wavelength[below],
                             list.peak_wavelength[below + 1], cavity_length);
  }

  ParamSlots slots{};
  slots[slot::g_peak] = net_peak_gain(static_cast<float>(list.peak_intensity[1]),
                                      static_cast<float>(list.valley_intensity[1]), tmpl.log_scale, r_rear, r_front,
                                      cavity_length, tmpl.confinement, tmpl.int_loss);
  slots[slot::e_peak] = gain_peak_energy(braggwave);
  slots[slot::ng] = spacing.ng;
  slots[slot::dndl] = grating.dndl;
  slots[slot::kappa_re] = k_index;  // +K_index: the output-scale search runs the model with this sign
  slots[slot::r_rear] = r_rear;
  slots[slot::r_front] = r_front;
  slots[slot::period] = grating.period;
  slots[slot::adj_factor] = kStartAdjFactor;
  slots[slot::phase_rear] = rear_grating_phase(spacing.ng, grating.dndl, lambda2, cavity_length, grating.period);
  return slots;
}

// Output scale: the model at peak 2 against its measured intensity.
void fit_output_scale(const ParamSet& tmpl, const PeakList& list, double cavity_length, SpectrumData& data,
                      ParamSlots& slots) {
  data[0] = list.peak_wavelength[1];
  const AmplitudeResult search =
      amplitude_search(slots, static_cast<float>(list.peak_intensity[1]),
                       [&](const ParamSlots& s) { return model_at(tmpl, cavity_length, data, s); });
  if (search.end == SearchEnd::not_a_number) {
    no_starting_set("output-scale search stopped: the model or measured intensity of peak 2 is not a number");
  }
  if (search.end == SearchEnd::iteration_limit) {
    no_starting_set("output-scale search stopped: the model did not meet the intensity of peak 2 within " +
                    std::to_string(kAmplitudeSearchLimit) + " runs");
  }
}

// The starting set as written: title, grating order and scale switch of the
// template; every slot, the length of whole periods and the fit flags of a
// first fit new; wavelengths from the spectrum file.
ParamSet starting_set(const EstimateVariant& v, const ParamSet& tmpl, const ParamSlots& slots, double cavity_length) {
  ParamSet result = with_slots(tmpl, slots);
  result.cavity_length = cavity_length;
  result.read_wavelength = 1;
  result.fit_flags = first_fit_flags(title_field(tmpl.title, 1, 5), v.coupling_rules);
  // The file holds K_index with its own sign. Without an estimate the value
  // handed over is the slot itself, so the record shows minus zero like the
  // K_gain record.
  result.kappa_re = v.estimates_k_index ? -slots[slot::kappa_re] : slots[slot::kappa_re];
  result.kappa_im = slots[slot::kappa_im];
  return result;
}

}  // namespace

void run_estimate(const EstimateVariant& v, std::ostream& console) {
  ParamSet tmpl;
  read_params(kParamFile, tmpl);
  if (std::optional<std::string> fault = grating_order_fault(tmpl, kParamFile)) no_starting_set(*fault);
  SpectrumData data{};
  int ndata = 0;
  read_spectrum(data, ndata, 0.0, 1, kSpectrumFile);
  if (std::optional<std::string> fault = wavelength_fault(kSpectrumFile)) no_starting_set(*fault);
  const SpectrumCopy spectrum = read_spectrum_copy(kSpectrumFile);

  WidestGap gap;
  const Extrema extrema = locate_extrema(v, spectrum, console, gap);
  const PeakList list = make_peak_list(spectrum, extrema);
  write_peak_file(kPeakFile, list);
  const int npeaks = list.npeaks();
  if (npeaks < kFewestPeaks) stop_too_few_peaks(console);

  const double braggwave = bragg_wavelength(v, gap, list, spectrum, console);

  // Peak 2, valley 2 and peak npeaks-1 carry the estimate; hinted ones name
  // no point when no wavelength of the spectrum lies near the hint.
  if (extrema.peaks[1] < 0 || extrema.valleys[1] < 0 || extrema.peaks[static_cast<std::size_t>(npeaks - 2)] < 0) {
    no_starting_set("no point of the spectrum lies near the wavelengths of auto.dat");
  }

  check_template(tmpl);
  double cavity_length = 0.0;
  ParamSlots slots = first_slots(v, tmpl, list, gap, braggwave, console, cavity_length);
  if (!std::isfinite(slots[slot::g_peak])) {
    no_starting_set(gain_fault(tmpl, extrema, list, slots[slot::r_rear], slots[slot::r_front]));
  }
  fit_output_scale(tmpl, list, cavity_length, data, slots);
  write_params(starting_set(v, tmpl, slots, cavity_length), kParamFile);
}

const EstimateVariant kEstimatePeakVariant{PeakSource::finder, BraggSource::widest_gap,
                                           StrongestPeakCheck::take_strongest, true, kFinderCouplingRules,
                                           false};
const EstimateVariant kEstimateVariant{PeakSource::finder, BraggSource::widest_gap, StrongestPeakCheck::warn,
                                       true, kFinderCouplingRules, false};
const EstimateVariant kEstimateAutoVariant{PeakSource::finder_then_hints, BraggSource::widest_gap,
                                           StrongestPeakCheck::none, false, kHintCouplingRules, true};
const EstimateVariant kEstimateManualVariant{PeakSource::hints, BraggSource::strongest_point,
                                             StrongestPeakCheck::none, false, kHintCouplingRules, true};

int estimate_main(const EstimateVariant& variant) {
  return run_program_main([&](std::ostream& console) { run_estimate(variant, console); });
}

}  // namespace dfb
