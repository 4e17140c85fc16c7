#pragma once
// The 19 parameter slots of one laser, in the model's units, and their fit
// flags. The parameter file, the model, the fit and the Jacobian all index the
// same array; slot k of the laser's description lives at index k - 1.

#include <array>

namespace dfb {

inline constexpr int kSlotCount = 19;

using ParamSlots = std::array<double, kSlotCount>;
using FitFlags = std::array<int, kSlotCount>;

namespace slot {
inline constexpr int g_peak = 0;             // 1  net peak gain [1/um]
inline constexpr int gain2 = 1;              // 2  net gain curvature [1/(um eV^2)]
inline constexpr int e_peak = 2;             // 3  gain-peak photon energy [eV]
inline constexpr int ng = 3;                 // 4  group index (index at lambda = 0)
inline constexpr int dndl = 4;               // 5  first dispersion term [1/um]
inline constexpr int disp2 = 5;              // 6  second dispersion term [1/um^2], always 0
inline constexpr int disp3 = 6;              // 7  third dispersion term [1/um^3], always 0
inline constexpr int kappa_re = 7;           // 8  minus K_index [1/um]
inline constexpr int kappa_im = 8;           // 9  minus K_gain [1/um]
inline constexpr int r_rear = 9;             // 10 rear facet amplitude reflectivity
inline constexpr int r_front = 10;           // 11 front facet amplitude reflectivity
inline constexpr int fphase_rear = 11;       // 12 rear facet reflection phase, always 0
inline constexpr int fphase_front = 12;      // 13 front facet reflection phase, always 0
inline constexpr int period = 13;            // 14 grating period [um]
inline constexpr int adj_factor = 14;        // 15 average adjustment factor (output scale)
inline constexpr int phase_rear = 15;        // 16 rear grating phase [rad]
inline constexpr int minus_phase_front = 16; // 17 minus the front grating phase [rad]
inline constexpr int unused18 = 17;          // 18 not used by the model, always 0
inline constexpr int unused19 = 18;          // 19 not used by the model, always 0
}  // namespace slot

// A slot is varied by a fit only when its flag is exactly 1; any other value
// (0, 2, -1, ...) is carried through the file unchanged but means "fixed".
inline constexpr bool is_varied(int flag) { return flag == 1; }

}  // namespace dfb
