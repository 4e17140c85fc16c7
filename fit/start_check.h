#pragma once
// A fit that cannot start: residuals at the start values that are not all
// finite numbers. The solver could take no step from there and would hand
// the start values back as if they were fitted; the programs refuse such an
// input instead, with one line that says which spectrum point or which
// parameter is the cause.

#include <optional>
#include <string>
#include <string_view>

#include "model/param_file.h"
#include "model/slots.h"
#include "model/spectrum_file.h"

namespace dfb {

// Why the residuals (the model's front-facet spectrum minus the measurement)
// of the slots `start`, with the cavity length and model inputs of `params`
// read from `param_file`, are not all finite at the measured points of
// `spectrum_file`. Looked for at the first point whose residual is not
// finite, named by its line in the file (read again for it), its wavelength
// and its value: that point itself (an intensity that is not a finite
// number, or a wavelength that is not a positive number, as a header line
// gives, which reads as 0); else a slot that is not a finite number, named
// by its record; else, in dB, a scale or front reflectivity that makes the
// spectrum negative; else that point of the model. Nothing when every
// residual is finite, also when there is no point at all.
// The first record, among those whose value a fit with `flags` does not
// vary (all of them for flags of 0), whose slot in `slots` is not a finite
// number: "<where>: the <record label> gives the model no finite value".
// Every such slot enters the model, so the spectrum would not be a number.
std::optional<std::string> fixed_value_fault(const ParamSlots& slots, const FitFlags& flags,
                                             std::string_view where);

std::optional<std::string> start_fault(const ParamSet& params, const ParamSlots& start,
                                       const SpectrumData& spectrum, int ndata,
                                       std::string_view param_file, std::string_view spectrum_file);

}  // namespace dfb
