#include "error_bounds/refit_slots.h"

#include <ostream>

#include "fit/fit_objective.h"
#include "fit/normalise_slots.h"
#include "fit/run_fit.h"
#include "model/cavity_length.h"
#include "model/param_file.h"
#include "model/spectrum_file.h"
#include "textio/number_format.h"

namespace dfb {

RefitResult refit_slots(ParamSlots& slots, int& eval_count, std::ostream& console) {
  eval_count = 0;

  ParamSet params;
  read_params(kTrialParamFile, params);
  slots = set_slots(params);

  params.read_wavelength = 1;
  SpectrumData spectrum{};
  int ndata = 0;
  read_spectrum(spectrum, ndata, 0.0, params.read_wavelength, kErrorSpectrumFile);

  // The evaluations re-read "errparam.tmp" and take its flags; packing and
  // unpacking use the same flags.
  FitObjective objective(kTrialParamFile, spectrum.data(), ndata, eval_count, console);
  run_fit(objective, params.fit_flags, slots);

  // `slots` now hold exactly what the fit's last model saw: the file's
  // values with the fitted ones applied, phases not yet reduced.
  const ParamSlots fitted = slots;
  normalise_slots(slots);

  RefitResult result;
  result.scoring_length = matched_cavity_length(params.cavity_length, fitted, slots);
  result.residual_evaluations = eval_count;
  write_free_line(console, "Calculate one times");
  return result;
}

}  // namespace dfb
