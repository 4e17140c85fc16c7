#pragma once
// Test and benchmark helpers: a parameter file of a known DFB laser, a
// measured spectrum made from it by the model with Gaussian noise, written
// the way a user would give them to the error-bounds program, and a scoped
// change of the working directory for the routines that open files by their
// fixed names.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "model/cavity_terms.h"
#include "model/dfb_spectrum.h"
#include "model/param_file.h"
#include "model/spectrum_file.h"

namespace dfb::testing {

// Makes `dir` the working directory until the object goes out of scope.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkingDirectory() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// An index-coupled 1.55 um laser with anti-reflection facets: Bragg
// wavelength 2·period·n_bragg = 1.55 um, K_index·L = 1 over 200 um, net gain
// well below threshold, spectra in dB.
inline ParamSet example_laser() {
  ParamSet p;
  p.title = "ICDFB AR-AR         ";
  p.bragg_number = 1;
  p.cavity_length = 200.0;
  p.period = 0.2406832;
  p.kappa_re = -0.005;
  p.kappa_im = 0.0;
  p.g_peak = 0.004;
  p.gain2 = 0.5;
  p.e_peak = kHc / (1.552 * kCharge);
  p.adj_factor = 1.0;
  const double n_bragg = 3.22;
  p.dndl = -0.2;
  p.ng = (1.0 - (2.0 * p.dndl) * p.period) * n_bragg;
  p.r_rear = std::sqrt(0.01);
  p.r_front = std::sqrt(0.01);
  p.phase_rear = 40.0 * kTwoPi / 360.0;
  p.minus_phase_front = -(70.0 * kTwoPi / 360.0);
  p.log_scale = 1;
  p.read_wavelength = 1;
  p.fit_flags = {};
  return p;
}

// The model's front-facet spectrum of the laser as the file `param_file`
// holds it (every value with the file's seven digits), at `wavelengths` (um).
inline std::vector<double> model_spectrum(const std::string& param_file,
                                          const std::vector<double>& wavelengths) {
  ParamSet p;
  read_params(param_file, p);
  const ParamSlots slots = set_slots(p);
  std::vector<double> front(wavelengths.size());
  std::vector<double> rear(wavelengths.size());
  double length = p.cavity_length;
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  dfb_spectrum(static_cast<int>(wavelengths.size()), slots, wavelengths, front, rear, max_rt_gain,
               max_gain_point, p.int_loss, p.confinement, p.bragg_number, length, p.log_scale);
  return front;
}

// Adds Gaussian noise of standard deviation `sigma`; returns the sum of the
// squared noise terms actually added.
inline double add_noise(std::vector<double>& values, double sigma, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  double sum = 0.0;
  for (double& v : values) {
    const double e = sigma > 0.0 ? noise(rng) : 0.0;
    v += e;
    sum += e * e;
  }
  return sum;
}

// A measured-spectrum file: wavelength in nm and value, one pair a line.
inline std::string spectrum_file_text(const std::vector<double>& wavelengths_nm,
                                      const std::vector<double>& values) {
  std::string text;
  char line[96];
  for (std::size_t i = 0; i < wavelengths_nm.size(); ++i) {
    std::snprintf(line, sizeof line, "%.6f %.17g\n", wavelengths_nm[i], values[i]);
    text += line;
  }
  return text;
}

struct SyntheticSpectrum {
  std::vector<double> wavelengths;  // um, as the programs read them from the file
  std::vector<double> clean;        // the model's spectrum of the true laser
  std::vector<double> measured;     // clean plus noise, as written
  double noise_sum_of_squares = 0.0;
};

// Writes `spectrum_file` with `count` points evenly spread from first_nm to
// last_nm: the model spectrum of the laser in `true_param_file` plus noise.
// The model runs at the wavelengths exactly as the spectrum reader returns
// them from the file.
inline SyntheticSpectrum write_synthetic_spectrum(const std::filesystem::path& spectrum_file,
                                                  const std::filesystem::path& true_param_file,
                                                  double first_nm, double last_nm, int count,
                                                  double sigma, unsigned seed) {
  std::vector<double> nm(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) nm[i] = first_nm + (last_nm - first_nm) * i / (count - 1);
  {
    std::FILE* f = std::fopen(spectrum_file.c_str(), "wb");
    const std::string text = spectrum_file_text(nm, std::vector<double>(nm.size(), 0.0));
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  SpectrumData data{};
  int ndata = 0;
  read_spectrum(data, ndata, 0.0, 1, spectrum_file.string());

  SyntheticSpectrum s;
  s.wavelengths.assign(data.begin(), data.begin() + ndata);
  s.clean = model_spectrum(true_param_file.string(), s.wavelengths);
  s.measured = s.clean;
  s.noise_sum_of_squares = add_noise(s.measured, sigma, seed);
  std::FILE* f = std::fopen(spectrum_file.c_str(), "wb");
  const std::string text = spectrum_file_text(nm, s.measured);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return s;
}

}  // namespace dfb::testing
