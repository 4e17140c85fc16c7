#include "fit/run_fit.h"

#include <array>
#include <span>

#include "fit/fit_vector.h"

namespace dfb {

Nl2solSummary run_fit(FitObjective& objective, const FitFlags& flags, ParamSlots& slots) {
  std::array<double, kSlotCount> fit_vector{};
  const int nfit = pack_slots(slots, flags, fit_vector);
  // The solver's vector: the evaluations take its length, not the flags they
  // read, as the number of values they may unpack and columns they may fill.
  const std::size_t length = static_cast<std::size_t>(nfit);

  const ResidualFunction residuals = [&objective, length](const double* x, double* r) {
    return objective.calc_residuals(std::span<const double>(x, length), r);
  };
  const JacobianFunction jacobian = [&objective, length](const double* x, double* j) {
    return objective.calc_jacobian(std::span<const double>(x, length), j);
  };
  const Nl2solSummary summary =
      nl2sol(objective.ndata(), nfit, fit_vector.data(), residuals, jacobian, Nl2solOptions{});

  unpack_slots(std::span<const double>(fit_vector.data(), length), flags, slots);
  return summary;
}

}  // namespace dfb
