#include "calc_spectrum/calc_spectrum.h"

#include <array>
#include <optional>
#include <ostream>
#include <span>

#include "model/dfb_spectrum.h"
#include "model/input_checks.h"
#include "model/param_file.h"
#include "model/run_summary.h"
#include "model/spectrum_file.h"
#include "textio/file_error.h"
#include "textio/number_format.h"

namespace dfb {
namespace {

constexpr double kHc = 1.9864775901806079e-19;       // h*c [J um]
constexpr double kCharge = 1.6020000460965951e-19;   // elementary charge [C]

// Net gain of the parabolic gain curve at wavelength lambda [um], without
// confinement and internal loss.
double net_gain_at(const ParamSet& p, double lambda) {
  const double e_photon = kHc / (lambda * kCharge);
  const double detuning = p.e_peak - e_photon;
  return p.g_peak - p.gain2 * (detuning * detuning);
}

double index_at(const ParamSet& p, double lambda) { return p.ng + p.dndl * lambda; }

// The gain and index lines at the three wavelengths. Without measured points
// there is no first and last wavelength; those lines say so instead of
// showing values of points that do not exist.
void write_gain_and_index(std::ostream& console, const ParamSet& p, const SpectrumData& data, int ndata,
                          double braggwave) {
  const bool has_points = ndata > 0;
  const double first = has_points ? wavelength_at(data, 0) : 0.0;
  const double last = has_points ? wavelength_at(data, ndata - 1) : 0.0;
  const struct {
    const char* which;
    double lambda;
    bool defined;
  } points[3] = {{"first", first, has_points}, {"bragg", braggwave, true}, {"last", last, has_points}};

  for (const auto& pt : points) {
    if (pt.defined) {
      write_free_line(console, "gain at ", pt.lambda * 1000.0, " is ", net_gain_at(p, pt.lambda));
    } else {
      write_free_line(console, "gain at ", pt.which, " point: no measured points");
    }
  }
  for (const auto& pt : points) {
    if (pt.defined) {
      write_free_line(console, "n at ", pt.lambda * 1000.0, " is ", index_at(p, pt.lambda));
    } else {
      write_free_line(console, "n at ", pt.which, " point: no measured points");
    }
  }
}

// Mean of the squared differences between the model's front-facet spectrum
// and the measurement, both in the scale the parameter file selects.
void write_sigma2(std::ostream& console, const SpectrumData& data, int ndata,
                  const std::array<double, kSpectrumDataSize>& spec_front) {
  if (ndata <= 0) {
    write_free_line(console, "sigma2 = no measured points");
    return;
  }
  double sum = 0.0;
  for (int k = 0; k < ndata; ++k) {
    const double d = spec_front[static_cast<std::size_t>(k)] - measured_at(data, ndata, k);
    sum += d * d;
  }
  const double sigma2 = sum / ndata;
  write_free_line(console, "sigma2 = " + exp13(sigma2));
}

}  // namespace

void calc_spectrum_run(std::ostream& console) {
  ParamSet p;
  read_params("dfb.new", p);
  if (std::optional<std::string> fault = laser_fault(p, "dfb.new")) {
    throw RefusedInput(*fault + "; nothing calculated");
  }

  // The index at the Bragg wavelength and the Bragg wavelength itself for
  // the grating order of the file.
  const double n_bragg = p.ng / (1.0 - 2.0 * p.dndl * p.period / p.bragg_number);
  const double braggwave = 2.0 * n_bragg * p.period / p.bragg_number;
  const double gain_peak_wl = kHc / (p.e_peak * kCharge);

  SpectrumData data{};
  int ndata = 0;
  read_spectrum(data, ndata, braggwave, p.read_wavelength, "spec.dat");
  if (p.read_wavelength == 1) {
    if (std::optional<std::string> fault = wavelength_fault("spec.dat")) {
      throw RefusedInput(*fault + "; nothing calculated");
    }
  }

  std::array<double, kSpectrumDataSize> spec_front{};
  std::array<double, kSpectrumDataSize> spec_rear{};
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  const ParamSlots slots = set_slots(p);
  dfb_spectrum(ndata, slots, std::span<const double>(data.data(), kSpectrumDataSize), spec_front, spec_rear,
               max_rt_gain, max_gain_point, p.int_loss, p.confinement, p.bragg_number, p.cavity_length,
               p.log_scale);
  const double l_eff = p.cavity_length;

  write_gain_and_index(console, p, data, ndata, braggwave);
  if (p.read_wavelength == 1) write_sigma2(console, data, ndata, spec_front);

  write_spectrum(std::span<const double>(spec_front), std::span<const double>(spec_rear),
                 std::span<const double>(data.data(), kSpectrumDataSize), l_eff, braggwave, gain_peak_wl,
                 max_rt_gain, ndata, p.log_scale, p.read_wavelength, "fspec.new", console);
}

}  // namespace dfb
