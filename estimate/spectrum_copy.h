#pragma once
// The starting-value programs' own single-precision copy of the measured
// spectrum: every wavelength and intensity of the file (not reduced to the
// 200 points of the fit), each converted once from its decimal text to the
// nearest single-precision value, wavelengths then divided by 1000 in single
// precision to give um.

#include <string>
#include <vector>

namespace dfb {

struct SpectrumCopy {
  std::vector<float> wavelength;  // um
  std::vector<float> intensity;   // as in the file: linear, or dB
};

// Reads the pairs of `name` until its end (a file that does not exist is
// created empty); a value left without its partner at the end is dropped.
SpectrumCopy read_spectrum_copy(const std::string& name);

}  // namespace dfb
