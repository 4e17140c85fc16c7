// dfb_estimate_auto: starting values for the fit from the template "dfb.new" and the
// measured spectrum "spec.dat", written to "dfb.new" and "peak.new".
// Fabry-Perot peaks from the automatic finder, corrected by the peak hints
// of "auto.dat"; Bragg wavelength from the finder's stop band; no index
// coupling estimate.
#include "estimate/pipeline.h"

int main() { return dfb::estimate_main(dfb::kEstimateAutoVariant); }
