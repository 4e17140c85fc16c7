#pragma once
// Sign and phase conventions of a fitted laser. A negative facet amplitude
// reflectivity is the same facet with the grating shifted by half a period
// (pi in the grating phase); a positive kappa_re (negative K_index) is the
// same grating with both phases shifted by pi and kappa_im negated. After the
// signs are fixed, both grating phases are reduced to one turn [0, 2pi).

#include "model/slots.h"

namespace dfb {

void normalise_slots(ParamSlots& slots);

}  // namespace dfb
