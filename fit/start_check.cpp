/*
 * Explains why a fit cannot start. start_fault evaluates the model spectrum once at the start
 * slots and stops at the first point whose front residual is not finite. It then blames, in turn,
 * that measured point, a non-finite fixed slot, a dB-scale parameter, or else the model at that
 * point. fixed_value_fault maps slots to records through kParamRecords and can also be called with
 * real fit flags.
 */
#include "fit/start_check.h"

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "model/dfb_spectrum.h"
#include "model/input_checks.h"

namespace dfb {

namespace {

// These record numbers are used only to label adj_factor and the front reflectivity in messages.
constexpr int kAdjFactorRecord = 10;
constexpr int kFrontReflectivityRecord = 14;

// The record that carries a slot's value and fit flag, 0 when none does.
int record_of_slot(int slot_index) {
  // The first record whose flag_slot matches wins. A slot with no record gives 0, and
  // fixed_value_fault skips it.
  for (const ParamRecord& r : kParamRecords) {
    if (r.flag_slot == slot_index) return r.number;
  }
  return 0;
}

// The parameter that leaves the model without a finite spectrum, if one does.
std::optional<std::string> parameter_fault(const ParamSet& params, const ParamSlots& start,
                                           std::string_view param_file) {
  // With default flags no slot counts as varied, so a non-finite slot that has a record is
  // reported before the dB checks.
  if (std::optional<std::string> fault = fixed_value_fault(start, FitFlags{}, param_file)) return fault;
  const std::string at = std::string(param_file) + ": the ";
  if (params.log_scale == 1) {
    // The front spectrum has the sign of (1 - r_front^2) * adj_factor; a
    // negative spectrum, or one of 0, has no dB value.
    const double r_front = start[slot::r_front];
    // The negated comparison also rejects NaN. An adj_factor of 0 gives a spectrum of 0, which has
    // no dB value.
    if (!(start[slot::adj_factor] > 0.0)) {
      return at + record_label(kAdjFactorRecord) + " is " + value_text(start[slot::adj_factor]) +
             ": spectra in dB need a positive scale";
    }
    // Example: r_front = 1 gives (1 - 1) = 0, and r_front = 1.2 gives 1 - 1.44 < 0; neither
    // spectrum has a dB value.
    if (!(r_front * r_front < 1.0)) {
      return at + record_label(kFrontReflectivityRecord) + " is " + value_text(r_front * r_front) +
             ": from 1 up the front facet emits no spectrum with a dB value";
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> fixed_value_fault(const ParamSlots& slots, const FitFlags& flags,
                                             std::string_view where) {
  // Slots are checked in ascending order, so only the first fault is reported.
  for (int k = 0; k < kSlotCount; ++k) {
    const int record = record_of_slot(k);
    if (record != 0 && !is_varied(flags[k]) && !std::isfinite(slots[k])) {
      return std::string(where) + ": the " + record_label(record) + " gives the model no finite value";
    }
  }
  return std::nullopt;
}

std::optional<std::string> start_fault(const ParamSet& params, const ParamSlots& start,
                                       const SpectrumData& spectrum, int ndata,
                                       std::string_view param_file, std::string_view spectrum_file) {
  // With no points there is no residual to check.
  if (ndata <= 0) return std::nullopt;
  const std::size_t n = static_cast<std::size_t>(ndata);
  std::vector<double> front(n);
  std::vector<double> rear(n);
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  double length = params.cavity_length;
  dfb_spectrum(ndata, start, std::span<const double>(spectrum.data(), n), front, rear, max_rt_gain,
               max_gain_point, params.int_loss, params.confinement, params.bragg_number, length,
               params.log_scale);

  for (int k = 0; k < ndata; ++k) {
    const double measured = measured_at(spectrum, ndata, k);
    // The difference catches both a non-finite model value and a non-finite measurement; infinity
    // minus infinity is NaN and is caught too.
    if (std::isfinite(front[static_cast<std::size_t>(k)] - measured)) continue;

    const double lambda = wavelength_at(spectrum, k);
    const std::string file(spectrum_file);
    // Wavelengths are held in micrometres and shown in nanometres.
    const std::string point = file + " line " + std::to_string(spectrum_point_line(file, k)) + " (" +
                              value_text(lambda * 1000.0) + " nm, " + value_text(measured) + ")";
    if (!std::isfinite(measured)) return point + ": the intensity is not a finite number";
    if (!(lambda > 0.0 && std::isfinite(lambda))) {
      return point + ": the wavelength is not a positive number (a header or other text line reads as 0)";
    }
    // The point itself is blamed first, then a parameter, and only then the model in general.
    if (std::optional<std::string> fault = parameter_fault(params, start, param_file)) return fault;
    return "the model spectrum of " + std::string(param_file) + " is not a finite number at " + point;
  }
  return std::nullopt;
}

}  // namespace dfb
