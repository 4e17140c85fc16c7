#pragma once
// Fabry-Perot peak and valley finder of a measured below-threshold spectrum.
//
// Below threshold the spectrum is a comb of Fabry-Perot modes: maxima at the
// cavity resonances and minima between them. The finder looks only at the
// order of the points and their single-precision intensities (linear or dB,
// as the spectrum file holds them). Noise is suppressed by a five-point trend
// window: a peak is taken only where a clearly rising stretch turns into a
// clearly falling one, a valley only where a falling stretch turns into a
// rising one, and each is placed at the strongest (weakest) point of the
// turn. A second pass re-places every inner extremum between its two
// neighbours of the other kind.

#include <span>
#include <vector>

namespace dfb {

// Point indices (0-based, ascending) of the peaks and valleys. When the two
// counts are equal, peaks[0] lies before valleys[0] and valley k is the one
// that follows peak k.
struct Extrema {
  std::vector<int> peaks;
  std::vector<int> valleys;
};

// Finds the peaks and valleys of `intensity`. A result with unequal counts is
// returned as the scan left it (without the refinement pass); the caller
// treats it as a spectrum it cannot pair. Fewer than 8 points give no
// extremum.
Extrema find_extrema(std::span<const float> intensity);

}  // namespace dfb
