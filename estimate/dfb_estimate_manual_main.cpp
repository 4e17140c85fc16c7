// dfb_estimate_manual: starting values for the fit from the template "dfb.new" and the
// measured spectrum "spec.dat", written to "dfb.new" and "peak.new".
// Fabry-Perot peaks from the peak hints of "auto.dat" alone; Bragg
// wavelength at the strongest point of the spectrum; no index coupling
// estimate.
#include "estimate/pipeline.h"

int main() { return dfb::estimate_main(dfb::kEstimateManualVariant); }
