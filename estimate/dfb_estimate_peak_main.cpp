// dfb_estimate_peak: starting values for the fit from the template "dfb.new" and the
// measured spectrum "spec.dat", written to "dfb.new" and "peak.new".
// Fabry-Perot peaks from the automatic finder; the Bragg wavelength moves
// to the strongest peak when the stop band (widest gap) lies two or more
// modes away from it; index coupling estimated from the stop band.
#include "estimate/pipeline.h"

int main() { return dfb::estimate_main(dfb::kEstimatePeakVariant); }
