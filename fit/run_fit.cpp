#include "fit/run_fit.h"

#include <array>

#include "fit/fit_vector.h"

namespace dfb {

Nl2solSummary run_fit(FitObjective& objective, const FitFlags& flags, ParamSlots& slots) {
  std::array<double, kSlotCount> fit_vector{};
  const int nfit = pack_slots(slots, flags, fit_vector.data());

  const ResidualFunction residuals = [&objective](const double* x, double* r) {
    return objective.calc_residuals(x, r);
  };
  const JacobianFunction jacobian = [&objective](const double* x, double* j) {
    return objective.calc_jacobian(x, j);
  };
  const Nl2solSummary summary =
      nl2sol(objective.ndata(), nfit, fit_vector.data(), residuals, jacobian, Nl2solOptions{});

  unpack_slots(fit_vector.data(), flags, slots);
  return summary;
}

}  // namespace dfb
