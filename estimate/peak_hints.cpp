/*
 * Turns the hint file into peak and valley indices. read_hint_file fills a PeakHints, the caller
 * screens its count with hint_count_too_large, and apply_hints resizes the lists to that count and
 * snaps each hinted wavelength to a spectrum point through nearest_index.
 */
#include "estimate/peak_hints.h"

#include <algorithm>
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
  // Read last; every earlier record is read even when the count later proves unusable.
  in.read({&hints.npeaks});
  in.close();
  return hints;
}

bool hint_count_too_large(int npeaks) { return npeaks > kMaxHintPeaks; }

void apply_hints(const PeakHints& hints, std::span<const float> wavelength_um, Extrema& lists) {
  // A negative count is clamped to 0, so both lists end up empty.
  const std::size_t count = static_cast<std::size_t>(std::max(hints.npeaks, 0));
  lists.peaks.resize(count, -1);
  lists.valleys.resize(count, -1);
  auto place = [&wavelength_um](std::vector<int>& list, std::size_t entry, float target_nm) {
    // The entry's current value is passed as the fallback, so an empty spectrum keeps the finder's
    // index or the -1 filler.
    if (entry < list.size()) list[entry] = nearest_index(wavelength_um, target_nm, list[entry]);
  };
  // Peak 2, valley 2, then peak npeaks-1 (which a count below 2 does not
  // have).
  place(lists.peaks, 1, hints.peak2_nm);
  place(lists.valleys, 1, hints.valley2_nm);
  // With a count of 2 this moves peak 1 (entry 0).
  if (count >= 2) place(lists.peaks, count - 2, hints.last_but_one_nm);
}

}  // namespace dfb
