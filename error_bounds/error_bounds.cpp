#include "error_bounds/error_bounds.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "error_bounds/refit_slots.h"
#include "fit/start_check.h"
#include "model/cavity_length.h"
#include "model/dfb_spectrum.h"
#include "model/input_checks.h"
#include "model/param_file.h"
#include "model/spectrum_file.h"
#include "textio/file_error.h"
#include "textio/number_format.h"
#include "textio/record_writer.h"

namespace dfb {
namespace {

// The sum of squared differences between the measured spectrum and the
// model's front-facet spectrum of a parameter set, with the model inputs of
// the parameter file as read (grating order, log scale, internal loss and
// confinement). The model's output arrays are allocated once per run.
class SpectrumScorer {
 public:
  SpectrumScorer(const ParamSet& params, const SpectrumData& spectrum, int ndata)
      : params_(params),
        spectrum_(spectrum),
        ndata_(ndata),
        spec_front_(static_cast<std::size_t>(ndata)),
        spec_rear_(static_cast<std::size_t>(ndata)) {}

  // `length` is the cavity length the model counts its periods in; the
  // model overwrites its own copy with l_eff.
  double sum_of_squares(const ParamSlots& slots, double length) {
    const std::size_t n = spec_front_.size();
    const std::span<const double> wavelengths(spectrum_.data(), n);
    double max_rt_gain = 0.0;
    int max_gain_point = 0;
    dfb_spectrum(ndata_, slots, wavelengths, spec_front_, spec_rear_, max_rt_gain, max_gain_point,
                 params_.int_loss, params_.confinement, params_.bragg_number, length,
                 params_.log_scale);
    const double* measured = spectrum_.data() + n;
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      const double diff = measured[k] - spec_front_[k];
      sum = sum + diff * diff;
    }
    return sum;
  }

 private:
  const ParamSet& params_;
  const SpectrumData& spectrum_;
  int ndata_;
  std::vector<double> spec_front_;
  std::vector<double> spec_rear_;
};

// "errparam.tmp" for the fit to come: the file as read, with the slots and
// flags of that fit and the given wavelength switch. The cavity length stays
// as read (every fit adapts to the cavity it is given) as long as the file
// then describes the laser of the slots, whose periods are counted in
// `slots_length`; when writing folds a grating phase by a turn, the length
// moves by the matching whole periods instead. The refit starts from the
// file's values, so the file alone says what its model sees.
void write_trial_file(const ParamSet& as_read, const ParamSlots& slots, const FitFlags& flags,
                      int read_wavelength, double slots_length) {
  ParamSet out = with_slots(as_read, slots);
  out.fit_flags = flags;
  out.read_wavelength = read_wavelength;
  const ParamSet returned = read_back_params(out, kTrialParamFile);
  const ParamSlots used = set_slots(returned);
  if (!describes_laser(returned.cavity_length, used, slots_length, slots)) {
    out.cavity_length = matched_cavity_length(slots_length, slots, used);
  }
  write_params(out, kTrialParamFile);
}

// A run whose input cannot give a fit ends before the first fit; "err.new"
// is not touched.
[[noreturn]] void refuse(const std::string& cause) { throw RefusedInput(cause + "; no bounds searched"); }

void write_fitted_lines(std::ostream& console, const ParamSlots& slots) {
  write_free_line(console, "fitted");
  for (double value : slots) write_free_line(console, value);
}

void count_refit(ErrorBoundsRun& run, const RefitResult& refit) {
  run.fits += 1;
  run.residual_evaluations += refit.residual_evaluations;
}

}  // namespace

double scan_step(int slot_index, const ParamSlots& fitted, int pass) {
  const bool coupling = slot_index == slot::kappa_re || slot_index == slot::kappa_im;
  const double step = coupling ? fitted[slot_index] / 100.0 : kPhaseStep;
  return pass == 1 ? step : -step;
}

void set_trial_value(ParamSlots& trial_slots, int slot_index, const ParamSlots& fitted,
                     double step, double jreal, double phase_offset) {
  trial_slots[slot_index] = (step * jreal) + fitted[slot_index];
  if (slot_index == slot::phase_rear) {
    trial_slots[slot::minus_phase_front] = trial_slots[slot::phase_rear] + phase_offset;
  } else if (slot_index == slot::minus_phase_front) {
    trial_slots[slot::phase_rear] = trial_slots[slot::minus_phase_front] - phase_offset;
  }
}

std::optional<SlotBounds> search_all_bounds(const FitFlags& flags_read, const SearchWindow& window,
                                            const SlotTrialFactory& make_trial,
                                            const SlotProgressFunction& report_progress) {
  SlotBounds bounds;
  for (int pass = 1; pass <= 2; ++pass) {
    for (int k : kSearchedSlots) {
      if (!is_searched(flags_read, k)) continue;
      const SearchResult result = search_bound(
          window, make_trial(k, pass),
          [&](const TrialScore& score, double jreal, double djreal) {
            report_progress(k, score, jreal, djreal);
          });
      if (result.stop == SearchStop::trial_limit) return std::nullopt;
      (pass == 1 ? bounds.plus : bounds.minus)[k] = result.last.value;
    }
  }
  return bounds;
}

void end_at_trial_limit(std::ostream& console) {
  RecordWriter file(kErrorBoundsFile, unit::error_file);
  file.close();
  write_free_line(console, "iteration limit !!");
}

ErrorBoundsRun run_error_bounds(std::ostream& console) {
  ErrorBoundsRun run;
  int eval_count = 0;

  // First fit, the facet reflectivities held.
  ParamSet params;
  read_params(kBoundsParamFile, params);
  if (std::optional<std::string> fault = laser_fault(params, kBoundsParamFile)) refuse(*fault);
  ParamSlots fitted = set_slots(params);
  const FitFlags flags_read = params.fit_flags;
  FitFlags start_flags = flags_read;
  start_flags[slot::r_rear] = 0;
  start_flags[slot::r_front] = 0;

  // The measured spectrum is read, and its wavelengths judged, before the
  // first "errparam.tmp" is written, so that a run refused for them writes
  // nothing.
  SpectrumData spectrum{};
  int ndata = 0;
  read_spectrum(spectrum, ndata, 0.0, 1, kErrorSpectrumFile);
  if (std::optional<std::string> fault = wavelength_fault(kErrorSpectrumFile)) refuse(*fault);
  run.ndata = ndata;
  write_trial_file(params, fitted, start_flags, params.read_wavelength, params.cavity_length);

  params.read_wavelength = 1;
  if (std::optional<std::string> fault =
          start_fault(params, fitted, spectrum, ndata, kBoundsParamFile, kErrorSpectrumFile)) {
    refuse(*fault);
  }
  SpectrumScorer scorer(params, spectrum, ndata);

  const RefitResult first = refit_slots(fitted, eval_count, console);
  count_refit(run, first);
  // An empty spectrum gives 0/0: not a number, and no trial lands in the
  // window.
  const double measured_err =
      scorer.sum_of_squares(fitted, first.scoring_length) / static_cast<double>(ndata);
  run.measured_err = measured_err;
  write_free_line(console, "average squared difference is   ", measured_err);

  // Searches. Both phases of every phase trial keep the sum they had in the
  // file as read.
  const SearchWindow window = search_window(ndata, measured_err);
  const double phase_offset = params.minus_phase_front - params.phase_rear;

  const SlotTrialFactory make_trial = [&](int slot_index, int pass) -> TrialFunction {
    const double step = scan_step(slot_index, fitted, pass);
    FitFlags trial_flags = flags_read;
    trial_flags[slot_index] = 0;
    trial_flags[slot::r_rear] = 0;
    trial_flags[slot::r_front] = 0;
    // Each trial starts where the previous refit of this search ended, on the
    // laser that refit optimised. A phase trial sets both phases anew with
    // the sum they had in "errparam.dat", whose periods the length as read
    // counts.
    const bool phase_search = slot_index == slot::phase_rear || slot_index == slot::minus_phase_front;
    return [&, slot_index, step, trial_flags, phase_search, trial_slots = fitted,
            slots_length = first.scoring_length](double jreal) mutable {
      set_trial_value(trial_slots, slot_index, fitted, step, jreal, phase_offset);
      write_trial_file(params, trial_slots, trial_flags, params.read_wavelength,
                       phase_search ? params.cavity_length : slots_length);
      const RefitResult refit = refit_slots(trial_slots, eval_count, console);
      slots_length = refit.scoring_length;
      count_refit(run, refit);
      write_fitted_lines(console, trial_slots);
      return TrialScore{trial_slots[slot_index],
                        scorer.sum_of_squares(trial_slots, refit.scoring_length)};
    };
  };
  const SlotProgressFunction report_progress = [&](int slot_index, const TrialScore& score,
                                                   double jreal, double djreal) {
    write_free_line(console, slot_index + 1, " xxtmp= ", score.value, " jreal=", jreal,
                    " djreal=", djreal, " sum=", score.sum);
  };

  const std::optional<SlotBounds> bounds =
      search_all_bounds(flags_read, window, make_trial, report_progress);
  if (!bounds) {
    run.trial_limit = true;
    end_at_trial_limit(console);
    return run;
  }
  write_error_bounds_file(kErrorBoundsFile, measured_err, ndata, flags_read, fitted, *bounds);
  return run;
}

}  // namespace dfb
