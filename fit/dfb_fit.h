#pragma once
// The fitting program: fits the flagged parameters of "dfb.new" to the
// measured spectrum "spec.dat" in the current directory and rewrites
// "dfb.new" with the result.

#include <iosfwd>

namespace dfb {

// What one run did, for reports and benchmarks; the program itself shows
// only its console lines and the rewritten file.
struct DfbFitRun {
  int ndata = 0;                 // measured points used
  int fits = 0;                  // solver calls
  int residual_evaluations = 0;  // the run's evaluation count
  int jacobian_evaluations = 0;
  bool refitted = false;         // the gain-peak check failed and the fit was repeated
};

// One run, in the current directory, writing its console lines (free format,
// CR LF) to `console`:
//  - read "dfb.new" and "spec.dat" (the wavelengths always from the file);
//  - for a "GCDFB" laser whose K_gain is flagged, a first fit with K_gain
//    held at 0;
//  - the main fit;
//  - when the gain-peak energy is fitted and ends outside the photon-energy
//    range of the measured spectrum, or the gain curvature ends negative, one
//    refit from the initial gain values;
//  - for the "GCDFB" laser, a further fit with K_gain freed;
//  - signs and phases normalised, "dfb.new" rewritten with the flags as read
//    and the wavelength switch 1, and the three closing lines.
// A laser without a cavity, a measured wavelength that is not a positive
// number, or start values whose residuals are not all finite (a spectrum
// point or a parameter that is not a number), throw RefusedInput before
// "dfb.new" is touched. Failed file operations throw
// FatalFileError.
DfbFitRun run_dfb_fit(std::ostream& console);

}  // namespace dfb
