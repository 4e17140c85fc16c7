#pragma once
// One least-squares fit of the varied slots, shared by the fit program and
// the error-bounds refit: pack, solve, unpack.

#include "fit/fit_objective.h"
#include "model/slots.h"
#include "solver/nl2sol.h"

namespace dfb {

// Packs the slots whose flag in `flags` is exactly 1 (ascending slot order),
// runs the solver on `objective` starting afresh from its default settings
// (every call is a new fit; nothing carries over from an earlier one), and
// unpacks the returned vector into those slots; the other slots are left
// alone. The vector is taken as the solver returns it: a fit that stopped at
// an evaluation or iteration limit, or on singular or false convergence, is
// used like a converged one. The summary is handed back for information only.
//
// `flags` must equal the flags in the parameter file that `objective`
// re-reads on every evaluation, so that both agree on what the vector holds.
Nl2solSummary run_fit(FitObjective& objective, const FitFlags& flags, ParamSlots& slots);

}  // namespace dfb
