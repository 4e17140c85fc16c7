#include "estimate/spectrum_copy.h"

#include "textio/file_error.h"
#include "textio/free_reader.h"

namespace dfb {

SpectrumCopy read_spectrum_copy(const std::string& name) {
  SpectrumCopy copy;
  FreeReader in(name, unit::spectrum_file);
  for (;;) {
    // A pair whose read ends at a slash keeps 0 for the values it left out.
    float wavelength_nm = 0.0f;
    float intensity = 0.0f;
    if (!in.try_read({&wavelength_nm, &intensity})) break;
    copy.wavelength.push_back(wavelength_nm);
    copy.intensity.push_back(intensity);
  }
  in.close();
  for (float& w : copy.wavelength) w = w / 1000.0f;
  return copy;
}

}  // namespace dfb
