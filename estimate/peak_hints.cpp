#include "estimate/peak_hints.h"

#include <cmath>
#include <cstddef>

#include "textio/file_error.h"
#include "textio/free_reader.h"

namespace dfb {

int nearest_index(std::span<const float> wavelength_um, float target_nm, int index) {
  float best = 1000.0f;
  if (wavelength_um.empty()) return index;
  const double target_um = static_cast<double>(target_nm) / 1000.0;
  for (std::size_t i = 0; i < wavelength_um.size(); ++i) {
    const double d = std::fabs(static_cast<double>(wavelength_um[i]) - target_um);
    if (d < static_cast<double>(best)) {
      index = static_cast<int>(i);
      best = static_cast<float>(d);
    }
  }
  return index;
}

PeakHints read_hint_file(std::string_view name, int npeaks) {
  PeakHints hints;
  hints.npeaks = npeaks;
  FreeReader in(name, unit::hint_file);
  in.read({&hints.peak2_nm});
  in.read({&hints.valley2_nm});
  in.read({&hints.last_but_one_nm});
  in.read({&hints.npeaks});
  in.close();
  return hints;
}

bool hint_count_usable(int npeaks) { return npeaks >= kMinHintPeaks && npeaks <= kMaxHintPeaks; }

void apply_hints(const PeakHints& hints, std::span<const float> wavelength_um, Extrema& lists) {
  const std::size_t count = static_cast<std::size_t>(hints.npeaks);
  lists.peaks.resize(count, -1);
  lists.valleys.resize(count, -1);
  lists.peaks[1] = nearest_index(wavelength_um, hints.peak2_nm, lists.peaks[1]);
  lists.valleys[1] = nearest_index(wavelength_um, hints.valley2_nm, lists.valleys[1]);
  lists.peaks[count - 2] = nearest_index(wavelength_um, hints.last_but_one_nm, lists.peaks[count - 2]);
}

}  // namespace dfb
