#pragma once
// End of a spectrum calculation: the run summary on the console and the
// computed-spectrum file ("fspec.new"), one 41-character record per point:
// wavelength in nm, front-facet and rear-facet spectrum, each in the
// 13-character exponent form, separated by one blank.

#include <ostream>
#include <span>
#include <string>

namespace dfb {

inline constexpr int kModelSpectrumRecordLength = 41;

// Prints the summary lines to `console` ("wz= ", Bragg and gain-peak
// wavelengths in nm, the largest round-trip gain, the threshold banner when
// it exceeds 1, the point count, the scale and the wavelength source), then
// writes `ndata` records to `fname`. The arrays hold the points in order;
// records are written for at most as many points as every array holds.
void write_spectrum(std::span<const double> spec_front, std::span<const double> spec_rear,
                    std::span<const double> wavelengths, double wz, double braggwave,
                    double gain_peak_wl, double max_rt_gain, int ndata, int log_scale,
                    int read_wavelength, const std::string& fname, std::ostream& console);

}  // namespace dfb
