#include "fit/fit_objective.h"

#include <algorithm>
#include <ostream>
#include <span>
#include <utility>

#include "fit/fit_vector.h"
#include "fit/start_check.h"
#include "model/dfb_spectrum.h"
#include "model/input_checks.h"
#include "textio/file_error.h"
#include "textio/number_format.h"

namespace dfb {

FitObjective::FitObjective(std::string param_file_name, const double* spectrum_data, int ndata,
                           int& eval_count, std::ostream& console)
    : param_file_name_(std::move(param_file_name)),
      changed_(param_file_name_ + " changed during the fit"),
      spectrum_data_(spectrum_data),
      ndata_(ndata),
      eval_count_(eval_count),
      console_(console),
      spec_front_(static_cast<std::size_t>(std::max(ndata, 0))),
      spec_rear_(static_cast<std::size_t>(std::max(ndata, 0))) {}

ParamSlots FitObjective::reread(ParamSet& params, std::size_t varied) const {
  read_params(param_file_name_, params);
  const ParamSlots slots = set_slots(params);
  std::optional<std::string> fault = laser_fault(params, changed_);
  // The first read was judged on the residuals at the start values, which
  // exist only where there is a point; every fixed value enters them.
  if (!fault && ndata_ > 0) fault = fixed_value_fault(slots, params.fit_flags, changed_);
  const int flagged = count_varied(params.fit_flags);
  if (!fault && static_cast<std::size_t>(flagged) != varied) {
    fault = changed_ + ": it flags " + std::to_string(flagged) + " values, the fit varies " +
            std::to_string(varied);
  }
  if (fault) {
    throw FatalFileError(FileErrorKind::changed_during_run, param_file_name_, FileStatement::read,
                         unit::param_file, *fault);
  }
  return slots;
}

bool FitObjective::calc_residuals(std::span<const double> x, double* r) {
  // The count line comes first, so that a run shows every evaluation even
  // when the parameter file then fails to read.
  eval_count_ = eval_count_ + 1;
  write_free_line(console_, eval_count_);

  ParamSlots slots = reread(residual_params_, x.size());
  const ParamSet& params = residual_params_;
  unpack_slots(x, params.fit_flags, slots);

  const std::size_t n = spec_front_.size();
  const std::span<const double> wavelengths(spectrum_data_, n);
  double length = params.cavity_length;  // the model replaces it with l_eff
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  dfb_spectrum(ndata_, slots, wavelengths, spec_front_, spec_rear_, max_rt_gain, max_gain_point,
               params.int_loss, params.confinement, params.bragg_number, length, params.log_scale);

  const double* measured = spectrum_data_ + n;
  for (std::size_t k = 0; k < n; ++k) r[k] = spec_front_[k] - measured[k];
  return true;
}

bool FitObjective::calc_jacobian(std::span<const double> x, double* jacobian) {
  ParamSlots slots = reread(jacobian_params_, x.size());
  const ParamSet& params = jacobian_params_;
  unpack_slots(x, params.fit_flags, slots);

  JacobianInputs inputs;
  inputs.bragg_number = params.bragg_number;
  inputs.cavity_length = params.cavity_length;
  inputs.period_as_read = params.period;  // whole periods are counted with the period as read
  inputs.int_loss = params.int_loss;
  inputs.confinement = params.confinement;
  inputs.log_scale = params.log_scale;

  const std::span<const double> wavelengths(spectrum_data_, spec_front_.size());
  jacobian_.evaluate(slots, params.fit_flags, inputs, wavelengths,
                     std::span<double>(jacobian, wavelengths.size() * x.size()));
  return true;
}

}  // namespace dfb
