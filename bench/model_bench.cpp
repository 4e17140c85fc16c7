// Time per section evaluation of the DFB spectrum model, and the floor set by
// the transcendental calls that one section cannot avoid: the real
// exponentials e^(Re u) and e^(−Re u) of the front and the rear matrix (4) and
// the sine-cosine pairs of Im u for both matrices, of the two phase angles of
// the front matrix and of the shared phase angle of the rear matrix (5).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model/cavity_terms.h"
#include "model/dfb_spectrum.h"

namespace {

constexpr int kWavelengths = 200;
constexpr double kLength = 600.0;  // µm: 60 sections of 10 µm

dfb::ParamSlots bench_laser() {
  dfb::ParamSlots p{};
  p[dfb::slot::g_peak] = 0.002;
  p[dfb::slot::gain2] = 0.05;
  p[dfb::slot::e_peak] = 0.78;
  p[dfb::slot::ng] = 3.4;
  p[dfb::slot::dndl] = -0.125;
  p[dfb::slot::kappa_re] = -0.004;
  p[dfb::slot::kappa_im] = 0.001;
  p[dfb::slot::r_rear] = 0.55;
  p[dfb::slot::r_front] = 0.3;
  p[dfb::slot::period] = 0.25;
  p[dfb::slot::adj_factor] = 1.0;
  p[dfb::slot::phase_rear] = 0.4;
  return p;
}

std::vector<double> bench_wavelengths() {
  std::vector<double> wl(kWavelengths);
  for (int i = 0; i < kWavelengths; ++i) wl[i] = 1.59 + 0.02 * i / (kWavelengths - 1);
  return wl;
}

int sections_per_wavelength(const dfb::ParamSlots& p) {
  const double period = p[dfb::slot::period];
  const dfb::CavityLayout layout = dfb::cavity_layout(kLength, period, period,
                                                      p[dfb::slot::phase_rear],
                                                      p[dfb::slot::minus_phase_front]);
  return layout.nsection + 1;
}

void set_section_counter(benchmark::State& state, int sections) {
  state.counters["per_section"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kWavelengths * sections,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DfbSpectrum(benchmark::State& state) {
  const dfb::ParamSlots p = bench_laser();
  const std::vector<double> wavelengths = bench_wavelengths();
  std::vector<double> front(kWavelengths), rear(kWavelengths);
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  for (auto _ : state) {
    double length = kLength;
    dfb::dfb_spectrum(kWavelengths, p, wavelengths, front, rear, max_rt_gain, max_gain_point, 0.0,
                      1.0, 1, length, 0);
    benchmark::DoNotOptimize(front.data());
    benchmark::DoNotOptimize(rear.data());
    benchmark::ClobberMemory();
  }
  set_section_counter(state, sections_per_wavelength(p));
}
BENCHMARK(BM_DfbSpectrum);

// The same sections, each making only the 4 exponentials and 5 sine-cosine
// pairs, with the very arguments of the model: Re and Im of u = ℓ·gamma_c for
// the front (ℓ = l_eff − z) and the rear (ℓ = z) matrix, and the phase angles
// beta_bragg·(l_eff − z), beta_bragg·(l_eff + z) and beta_bragg·z. The
// propagation constants of each wavelength are prepared outside the timing.
void BM_TranscendentalFloor(benchmark::State& state) {
  const dfb::ParamSlots p = bench_laser();
  const dfb::CavityLayout layout =
      dfb::cavity_layout(kLength, p[dfb::slot::period], p[dfb::slot::period],
                         p[dfb::slot::phase_rear], p[dfb::slot::minus_phase_front]);
  const int sections = layout.nsection + 1;
  const double l_eff = layout.l_eff;
  const dfb::CavityCoupling coupling = dfb::cavity_coupling(p, 1);
  const double beta_bragg = coupling.beta_bragg;
  std::vector<dfb::Complex> gamma;
  for (double lambda : bench_wavelengths()) {
    gamma.push_back(dfb::wavelength_terms(p, lambda, 0.0, 1.0, coupling).gamma_c);
  }
  for (auto _ : state) {
    double sink = 0.0;
    for (const dfb::Complex g : gamma) {
      dfb::for_each_section(layout, [&](double z, double) {
        const double ell = l_eff - z, sigma = l_eff + z;
        const double front_re = ell * g.re, front_im = ell * g.im;
        const double rear_re = z * g.re, rear_im = z * g.im;
        sink += std::exp(front_re) + std::exp(-front_re) + std::exp(rear_re) + std::exp(-rear_re);
        const double angles[5] = {front_im, rear_im, beta_bragg * ell, beta_bragg * sigma,
                                  beta_bragg * z};
        for (double a : angles) sink += std::sin(a) * std::cos(a);
      });
    }
    benchmark::DoNotOptimize(sink);
  }
  set_section_counter(state, sections);
}
BENCHMARK(BM_TranscendentalFloor);

}  // namespace

BENCHMARK_MAIN();
