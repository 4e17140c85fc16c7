#pragma once
// The error-bounds program: fits "errparam.dat" to "errspec.dat" with the
// facet reflectivities held, then, for each of K_index, K_gain and the two
// grating phases that is flagged, searches the values above and below the
// fit at which the sum of squared differences (the other flagged values
// refitted at every trial) has risen by 8.1 to 9.9 times the best fit's mean
// squared difference, and writes lower bound, fitted value and upper bound to
// "err.new".

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "error_bounds/bound_search.h"
#include "error_bounds/bounds_file.h"
#include "model/slots.h"

namespace dfb {

inline const std::string kBoundsParamFile = "errparam.dat";

// The phase step of the searches: one degree as the single-precision value
// widened to double (not the exact pi/180).
inline constexpr double kPhaseStep = 0.017453293428246197;

// What one run did, for reports and benchmarks; the program itself shows
// only its console lines and files.
struct ErrorBoundsRun {
  int ndata = 0;
  double measured_err = 0.0;
  int fits = 0;                  // refits, the first fit included
  int residual_evaluations = 0;  // over all fits
  bool trial_limit = false;      // a search reached its trial limit
};

// The step of the search of `slot_index` around the fitted slots `fitted`:
// one per cent of the fitted value for K_index and K_gain, one degree for
// the phases; negated for the search along -step (pass 2).
double scan_step(int slot_index, const ParamSlots& fitted, int pass);

// Sets the trial value of the searched slot, scan_step*jreal + fitted value.
// While a phase is searched, the other phase follows at the difference
// `phase_offset` (slot 17 minus slot 16 as read), so that every trial keeps
// the sum of the phases as read.
void set_trial_value(ParamSlots& trial_slots, int slot_index, const ParamSlots& fitted,
                     double step, double jreal, double phase_offset);

// Makes the trial function of one search (a fresh one per search: its trial
// slots start from the fit), for slot `slot_index` and pass 1 or 2.
using SlotTrialFactory = std::function<TrialFunction(int slot_index, int pass)>;
// Told after every trial that does not end its search.
using SlotProgressFunction =
    std::function<void(int slot_index, const TrialScore& score, double jreal, double djreal)>;

// Pass 1, then pass 2; within each the flagged slots among 8, 9, 16, 17 in
// this order. Returns the bounds, or nothing when a search reached its trial
// limit (the run then ends without bounds).
std::optional<SlotBounds> search_all_bounds(const FitFlags& flags_read, const SearchWindow& window,
                                            const SlotTrialFactory& make_trial,
                                            const SlotProgressFunction& report_progress);

// The end of a run at the trial limit: "err.new" opened and closed without a
// record (so it is left empty), then the console line "iteration limit !!".
void end_at_trial_limit(std::ostream& console);

// One whole run in the current directory, console lines (free format, CR LF)
// to `console`. A laser without a cavity or a measured wavelength that is
// not a positive number (both before "errparam.tmp" is written), or start
// values whose residuals are not all finite, throw RefusedInput before the
// first fit ("err.new" is not touched). Failed file operations throw FatalFileError.
ErrorBoundsRun run_error_bounds(std::ostream& console);

}  // namespace dfb
