#pragma once
// The starting-value pipeline shared by the four estimate programs: from a
// template "dfb.new" and the measured spectrum "spec.dat" (and, in two of
// them, the peak hints "auto.dat") to the peak list "peak.new" and a first
// complete parameter set in "dfb.new" for the fit.
//
// The programs differ only in the data of an EstimateVariant: where the
// Fabry-Perot peaks come from, where the Bragg wavelength comes from and how
// the strongest peak is checked against it, whether the index coupling is
// estimated from the stop band, which type codes set the coupling flags, and
// whether a given period with a normal (non-positive) dispersion is
// acknowledged on the console.

#include <iosfwd>
#include <span>

#include "estimate/starting_values.h"

namespace dfb {

enum class PeakSource {
  finder,             // the automatic peak and valley finder
  finder_then_hints,  // the finder, then count and three extrema from "auto.dat"
  hints               // count and three extrema from "auto.dat" alone
};

enum class BraggSource {
  widest_gap,      // centre of the widest gap between the finder's inner peaks (the stop band)
  strongest_point  // wavelength of the strongest point of the whole spectrum
};

// What happens when the strongest inner peak lies two or more peaks away
// from the widest gap.
enum class StrongestPeakCheck {
  none,             // not checked
  warn,             // a warning; the gap centre stays
  take_strongest    // a warning, and the Bragg wavelength moves to the strongest peak
};

struct EstimateVariant {
  PeakSource peaks;
  BraggSource bragg;
  StrongestPeakCheck strongest_peak_check;
  bool estimates_k_index;
  std::span<const CouplingRule> coupling_rules;
  bool acknowledges_given_period;  // "don't mind if warning !!" when dndl <= 0
};

extern const EstimateVariant kEstimatePeakVariant;    // dfb_estimate_peak
extern const EstimateVariant kEstimateVariant;        // dfb_estimate
extern const EstimateVariant kEstimateAutoVariant;    // dfb_estimate_auto
extern const EstimateVariant kEstimateManualVariant;  // dfb_estimate_manual

// One run in the current directory, console lines to `console`, ending
// with "dfb.new" written. A run that produces no starting set (a wavelength
// of the spectrum that is not a positive number, refused before "peak.new";
// no Bragg wavelength in the spectrum, an unusable hint count, hinted
// extrema outside the spectrum, a template or spectrum that leaves the
// estimate undefined, an output-scale search that cannot meet the measured
// peak) throws RefusedInput with its line and leaves "dfb.new" as the
// template; the early ends with a stop code (too few peaks, unequal numbers
// of peaks and valleys) and fatal file errors are thrown as StopRun and
// FatalFileError.
void run_estimate(const EstimateVariant& variant, std::ostream& console);

// The whole program: run_estimate under the suite's program runner, which
// writes stop codes, refusals (exit status 2) and fatal file-error reports.
// Returns the exit status.
int estimate_main(const EstimateVariant& variant);

}  // namespace dfb
