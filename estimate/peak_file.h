#pragma once
// The Fabry-Perot peaks and valleys of one run, as wavelengths and
// intensities of the spectrum copy, and the peak list file "peak.new".

#include <string>
#include <vector>

#include "estimate/find_extrema.h"
#include "estimate/spectrum_copy.h"

namespace dfb {

// Peak k and the valley that follows it (k from 0), each the
// single-precision value of the spectrum copy widened to double; wavelengths
// in um. An entry that names no point (a hinted count beyond the points the
// finder gave) holds 0 and 0.
struct PeakList {
  std::vector<double> peak_wavelength;
  std::vector<double> peak_intensity;
  std::vector<double> valley_wavelength;
  std::vector<double> valley_intensity;

  int npeaks() const { return static_cast<int>(peak_wavelength.size()); }
};

PeakList make_peak_list(const SpectrumCopy& spectrum, const Extrema& extrema);

// Writes two free-format records per peak: the peak's wavelength in nm and
// intensity, then those of the valley after it. A list without peaks leaves
// the file empty.
void write_peak_file(const std::string& name, const PeakList& list);

}  // namespace dfb
