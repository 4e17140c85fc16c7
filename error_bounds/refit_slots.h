#pragma once
// The one fitting step of the error-bounds program. The caller says what to
// fit, and from which start values, by writing the scratch parameter file
// "errparam.tmp" just before the call; the refit reads that file and the
// measured spectrum "errspec.dat" again, fits the flagged slots with the
// least-squares solver, normalises signs and phases and hands the slots back.

#include <iosfwd>
#include <string>

#include "model/slots.h"

namespace dfb {

inline const std::string kTrialParamFile = "errparam.tmp";
inline const std::string kErrorSpectrumFile = "errspec.dat";

// What one refit hands back besides the slots.
struct RefitResult {
  // The cavity length on which the returned (normalised) slots describe the
  // laser that the fit optimised. The fit's model counted whole periods in
  // the length of "errparam.tmp" and cut the phases as fitted off them;
  // normalising moves a phase by whole turns, and with the file's length the
  // model would then see a laser one grating period longer or shorter. This
  // length gives the normalised phases the fit's own effective length.
  double scoring_length = 0.0;
  int residual_evaluations = 0;  // of this fit (its evaluation count at the end)
};

// One fit:
//  - eval_count := 0, so the count lines of every fit start at 1;
//  - all 19 slots replaced by the values of "errparam.tmp" (whatever `slots`
//    held on entry);
//  - "errspec.dat" read (wavelengths always from the file, at most 200
//    points; a missing file is created empty and gives no point);
//  - the slots flagged exactly 1 in "errparam.tmp" fitted from fresh solver
//    defaults, the solver's vector taken as returned;
//  - normalise_slots, then the console line "Calculate one times".
// Failed file operations throw FatalFileError.
RefitResult refit_slots(ParamSlots& slots, int& eval_count, std::ostream& console);

}  // namespace dfb
