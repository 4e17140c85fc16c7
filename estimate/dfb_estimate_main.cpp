// dfb_estimate: starting values for the fit from the template "dfb.new" and the
// measured spectrum "spec.dat", written to "dfb.new" and "peak.new".
// Fabry-Perot peaks from the automatic finder; the Bragg wavelength is the
// centre of the stop band (widest gap), with a warning only when the
// strongest peak lies two or more modes away; index coupling estimated.
#include "estimate/pipeline.h"

int main() { return dfb::estimate_main(dfb::kEstimateVariant); }
