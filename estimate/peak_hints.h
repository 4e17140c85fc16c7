#pragma once
// The peak-hint file "auto.dat": the user names, by wavelength in nm, the
// Fabry-Perot extrema that the estimate rests on (peak 2, valley 2 and the
// next-to-last peak) and the number of peaks, for spectra on which the
// automatic finder misses or misplaces them. Each wavelength is turned into
// the nearest point of the program's own single-precision spectrum.

#include <span>
#include <string_view>

#include "estimate/find_extrema.h"

namespace dfb {

// Index (0-based) of the point whose wavelength [um] lies nearest to
// `target_nm`, the first of equally near points; `index` unchanged when no
// point lies closer than 1000 um (an empty spectrum). The target in um and
// each distance are formed in double precision, the best distance so far is
// held in single precision: a later point replaces the choice only when its
// distance is strictly below the stored (rounded) best.
int nearest_index(std::span<const float> wavelength_um, float target_nm, int index);

// The four records of the hint file, one value per line.
struct PeakHints {
  float peak2_nm = 0.0f;
  float valley2_nm = 0.0f;
  float last_but_one_nm = 0.0f;
  int npeaks = 0;
};

// Reads the hint file `name`. A record that holds a slash before its value
// leaves the wavelength at 0 nm, the count at `npeaks`. End of file before
// the fourth value is a fatal file error.
PeakHints read_hint_file(std::string_view name, int npeaks);

// No spectrum of the suite resolves more than 100 modes; a larger count in
// the hint file gives no starting set. A count below 4 (0 or negative
// included) ends the run with stop code 1 after "peak.new", like too few
// peaks from the finder.
inline constexpr int kMaxHintPeaks = 100;
bool hint_count_too_large(int npeaks);

// Sets both lists to hints.npeaks entries (none for a count of 0 or less;
// entries beyond the found ones are -1, no point) and places peak 2, valley
// 2 and peak npeaks-1 at the points nearest to the hinted wavelengths, in
// this order, each only where the lists have that entry; with a count of 3
// the last search moves peak 2 again.
void apply_hints(const PeakHints& hints, std::span<const float> wavelength_um, Extrema& lists);

}  // namespace dfb
