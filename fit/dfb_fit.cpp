#include "fit/dfb_fit.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "fit/fit_objective.h"
#include "fit/normalise_slots.h"
#include "fit/run_fit.h"
#include "fit/start_check.h"
#include "model/cavity_length.h"
#include "model/cavity_terms.h"
#include "model/input_checks.h"
#include "model/param_file.h"
#include "model/slots.h"
#include "model/spectrum_file.h"
#include "textio/file_error.h"
#include "textio/kept_original.h"
#include "textio/number_format.h"

namespace dfb {
namespace {

const std::string kParamFile = "dfb.new";
const std::string kSpectrumFile = "spec.dat";

// The parameter file as the residual and Jacobian evaluations read it: its
// slots hold the values of every slot a fit does not vary, and its cavity
// length is the one in which the model counts its periods.
struct FileContent {
  ParamSlots slots{};
  double cavity_length = 0.0;
};

FileContent content_of(const ParamSet& params) { return {set_slots(params), params.cavity_length}; }

// What the evaluations will read once `params` is written to "dfb.new":
// every real rounded to seven digits, the grating phases folded into
// (-180, 180] degrees. Found in memory, before the one write of the file.
FileContent returned_by_file(const ParamSet& params) {
  return content_of(read_back_params(params, kParamFile));
}

// The slots the model of a fit sees: the varied ones from the program's own
// slots (the fit's vector), all others as the evaluations read them from the
// file.
ParamSlots model_slots(const FileContent& file, const ParamSlots& own, const FitFlags& flags) {
  ParamSlots slots = file.slots;
  for (int k = 0; k < kSlotCount; ++k) {
    if (is_varied(flags[k])) slots[k] = own[k];
  }
  return slots;
}

// Whether a fit reads the file next: its varied values then start from the
// program's own slots, not from the file.
enum class Next { fit, end };

// The cavity length a rewrite gives "dfb.new": the one matched to the model
// that produced the slots, or the length as read as long as the file then
// still describes that model's laser (it does unless writing folded a phase
// by a turn).
enum class LengthRule { matched, kept_if_same_laser };

// Rewrites "dfb.new" once with `slots` and `flags`, so that the file
// describes the laser of `producer` (the model that produced the slots, its
// periods counted in `length_read`) with the period and phases the next
// model will use: as the file returns them, except that a fit that follows
// takes its varied values from `slots`. Returns what the evaluations will
// now read.
FileContent rewrite_file(const ParamSet& as_read, const ParamSlots& slots, const FitFlags& flags,
                         double length_read, const ParamSlots& producer, Next next, LengthRule rule) {
  ParamSet out = with_slots(as_read, slots);
  out.fit_flags = flags;
  out.cavity_length = length_read;
  const FileContent returned = returned_by_file(out);
  const ParamSlots used =
      next == Next::fit ? model_slots(returned, slots, flags) : returned.slots;
  if (rule == LengthRule::matched ||
      !describes_laser(returned.cavity_length, used, length_read, producer)) {
    out.cavity_length = matched_cavity_length(length_read, producer, used);
  }
  write_params(out, kParamFile);
  return returned_by_file(out);
}

// Photon energy (eV) of a wavelength in um; the product lambda*e first.
double photon_energy(double lambda) { return kHc / (lambda * kCharge); }

// The fitted gain peak must lie within the photon energies of the measured
// range and the gain curvature must not be negative. Returns the message of
// the first test that fails (a value that is not a number fails), or an
// empty view when all pass.
std::string_view gain_peak_fault(const ParamSlots& slots, double e_first, double e_last) {
  if (!(slots[slot::e_peak] >= e_last)) return "gain peak wavelength is too long";
  if (!(slots[slot::e_peak] <= e_first)) return "gain peak wavelength is too short";
  if (!(slots[slot::gain2] >= 0.0)) return "gain2 is negative number";
  return {};
}

void count_fit(DfbFitRun& run, const Nl2solSummary& summary) {
  run.fits += 1;
  run.jacobian_evaluations += summary.jacobian_evaluations;
}

// After a fit that varied the gain-peak energy: when the fitted gain peak
// lies outside the measured range or the curvature is negative, says so,
// puts the gain values back to their start values and fits once more. The
// refit's result is taken as it comes. Returns whether it refitted.
bool check_gain_peak(FitObjective& objective, const FitFlags& flags, const ParamSlots& start,
                     const SpectrumData& spectrum, int ndata, ParamSlots& slots, DfbFitRun& run,
                     std::ostream& console) {
  const double e_last = photon_energy(spectrum[ndata - 1]);
  const double e_first = photon_energy(spectrum[0]);
  const std::string_view fault = gain_peak_fault(slots, e_first, e_last);
  if (fault.empty()) return false;

  write_free_line(console, fault);
  slots[slot::g_peak] = start[slot::g_peak];
  slots[slot::gain2] = start[slot::gain2];
  slots[slot::e_peak] = start[slot::e_peak];
  write_free_line(console, std::string_view("call fitting routine again !!"));
  count_fit(run, run_fit(objective, flags, slots));
  return true;
}

// A run whose input cannot give a fit ends before anything is written.
[[noreturn]] void refuse(const std::string& cause) {
  throw RefusedInput(cause + "; dfb.new left unchanged");
}

void write_closing_lines(std::ostream& console, int ndata, bool refitted) {
  write_free_line(console, ndata, std::string_view(" points were calculated"));
  write_free_line(console, std::string_view("\a"));
  write_free_line(console, std::string_view(refitted ? "Calculate two times" : "Calculate one time"));
}

}  // namespace

DfbFitRun run_dfb_fit(std::ostream& console) {
  DfbFitRun run;
  int eval_count = 0;

  ParamSet params;
  read_params(kParamFile, params);
  if (std::optional<std::string> fault = laser_fault(params, kParamFile)) refuse(*fault);
  ParamSlots slots = set_slots(params);
  const FitFlags flags_read = params.fit_flags;
  FileContent file = content_of(params);

  params.read_wavelength = 1;
  SpectrumData spectrum{};
  int ndata = 0;
  read_spectrum(spectrum, ndata, 0.0, params.read_wavelength, kSpectrumFile);
  if (std::optional<std::string> fault = wavelength_fault(kSpectrumFile)) refuse(*fault);
  run.ndata = ndata;
  const ParamSlots start = slots;

  // A gain-coupled laser is first fitted with K_gain held at 0; the
  // evaluations take that from the file.
  FitFlags flags = flags_read;
  const bool gcdfb_stage = dfb_type(params) == "GCDFB" && flags[slot::kappa_im] == 1;
  if (gcdfb_stage) {
    flags[slot::kappa_im] = 0;
    slots[slot::kappa_im] = 0.0;
  }
  if (std::optional<std::string> fault =
          start_fault(params, slots, spectrum, ndata, kParamFile, kSpectrumFile)) {
    refuse(*fault);
  }
  // While the stages pass their values through "dfb.new", the file as the
  // user gave it is kept beside it: a fit stopped or failed before its end
  // puts it back, instead of leaving a stage's file (K_gain at 0, its flag
  // at 0) from which the next fit would never free K_gain.
  std::optional<KeptOriginal> as_given;
  if (gcdfb_stage) {
    as_given.emplace(kParamFile, unit::param_file);
    file = rewrite_file(params, slots, flags, file.cavity_length, slots, Next::fit,
                        LengthRule::kept_if_same_laser);
  }

  try {
    FitObjective objective(kParamFile, spectrum.data(), ndata, eval_count, console);
    count_fit(run, run_fit(objective, flags, slots));

    // Without a measured point there is no range to check the gain peak
    // against.
    if (flags[slot::e_peak] == 1 && ndata > 0) {
      run.refitted = check_gain_peak(objective, flags, start, spectrum, ndata, slots, run, console);
    }

    // The further stage frees K_gain, starting from the values fitted so far.
    if (gcdfb_stage) {
      const ParamSlots producer = model_slots(file, slots, flags);
      flags[slot::kappa_im] = 1;
      file = rewrite_file(params, slots, flags, file.cavity_length, producer, Next::fit,
                          LengthRule::matched);
      count_fit(run, run_fit(objective, flags, slots));
    }

    // The final file: signs and phases normalised, the flags as read.
    const ParamSlots producer = model_slots(file, slots, flags);
    normalise_slots(slots);
    rewrite_file(params, slots, flags_read, file.cavity_length, producer, Next::end,
                 LengthRule::matched);
  } catch (const FatalFileError& error) {
    // A file that someone else changed under the fit is theirs now: the
    // run writes nothing more, and puts nothing back over it.
    if (as_given && error.kind == FileErrorKind::changed_during_run) as_given->drop();
    throw;
  }
  if (as_given) as_given->drop();

  write_closing_lines(console, ndata, run.refitted);
  run.residual_evaluations = eval_count;
  return run;
}

}  // namespace dfb
