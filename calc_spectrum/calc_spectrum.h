#pragma once
// The spectrum calculation: the spectrum of the laser in "dfb.new" at the
// measured wavelengths of "spec.dat" (when the file's wavelength switch is 1)
// or on a 400-point grid around the Bragg wavelength; gain and refractive
// index at the first, the Bragg and the last wavelength; for measured
// wavelengths the mean squared deviation from the measurement; the run
// summary; the computed spectrum in "fspec.new". "dfb.new" is only read.

#include <iosfwd>

namespace dfb {

// One run in the current working directory; console lines go to `console`.
// A laser without a cavity, or a wavelength read from "spec.dat" that is not
// a positive number, throws RefusedInput before any line is written.
void calc_spectrum_run(std::ostream& console);

}  // namespace dfb
