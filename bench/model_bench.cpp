// Time of one evaluation of the DFB spectrum model at 200 wavelengths, and
// per section and wavelength, on 1, 2, 4 and all threads, on an idle machine
// and with the other CPUs busy (bench_threads.h).
//
// Beside it the floor set by the transcendental calls that a section cannot
// avoid at each wavelength: the real exponentials e^(Re u) and e^(−Re u) of
// the front and the rear matrix (4) and the sine-cosine pairs of Im u for
// both matrices (2). The three phase angles of a section (the front matrix's
// two and the rear matrix's one) do not depend on the wavelength and are
// formed once per section and evaluation. BM_TranscendentalFloor/5 is the
// floor of a model that forms them at every wavelength (4 exp + 5 sincos).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_threads.h"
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

dfb::CavityLayout bench_layout(const dfb::ParamSlots& p) {
  const double period = p[dfb::slot::period];
  return dfb::cavity_layout(kLength, period, period, p[dfb::slot::phase_rear],
                            p[dfb::slot::minus_phase_front]);
}

void set_section_counter(benchmark::State& state, int sections) {
  state.counters["per_section"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kWavelengths * sections,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: threads, busy.
void BM_DfbSpectrum(benchmark::State& state) {
  const dfb::bench::ThreadSetup setup(state, 0);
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
  set_section_counter(state, bench_layout(p).nsection + 1);
}
BENCHMARK(BM_DfbSpectrum)
    ->ArgNames({"threads", "busy"})
    ->Apply([](benchmark::internal::Benchmark* b) { dfb::bench::add_thread_cases(b); })
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The same sections on one thread, each making only its transcendental
// calls with the very arguments of the model: Re and Im of u = ℓ·gamma_c for
// the front (ℓ = l_eff − z) and the rear (ℓ = z) matrix at every wavelength,
// and the phase angles beta_bragg·(l_eff − z), beta_bragg·(l_eff + z) and
// beta_bragg·z once per section (argument 2) or at every wavelength
// (argument 5). The propagation constants of each wavelength are prepared
// outside the timing.
void BM_TranscendentalFloor(benchmark::State& state) {
  const bool phases_per_wavelength = state.range(0) == 5;
  const dfb::ParamSlots p = bench_laser();
  const dfb::CavityLayout layout = bench_layout(p);
  const double l_eff = layout.l_eff;
  const dfb::CavityCoupling coupling = dfb::cavity_coupling(p, 1);
  const double beta_bragg = coupling.beta_bragg;
  std::vector<dfb::Complex> gamma;
  for (double lambda : bench_wavelengths()) {
    gamma.push_back(dfb::wavelength_terms(p, lambda, 0.0, 1.0, coupling).gamma_c);
  }
  auto phase_sum = [&](double z) {
    double sum = 0.0;
    for (double a : {beta_bragg * (l_eff - z), beta_bragg * (l_eff + z), beta_bragg * z}) {
      sum += std::sin(a) * std::cos(a);
    }
    return sum;
  };
  for (auto _ : state) {
    double sink = 0.0;
    if (!phases_per_wavelength) {
      dfb::for_each_section(layout, [&](double z, double) { sink += phase_sum(z); });
    }
    for (const dfb::Complex g : gamma) {
      dfb::for_each_section(layout, [&](double z, double) {
        const double ell = l_eff - z;
        const double front_re = ell * g.re, front_im = ell * g.im;
        const double rear_re = z * g.re, rear_im = z * g.im;
        sink += std::exp(front_re) + std::exp(-front_re) + std::exp(rear_re) + std::exp(-rear_re);
        sink += std::sin(front_im) * std::cos(front_im) + std::sin(rear_im) * std::cos(rear_im);
        if (phases_per_wavelength) sink += phase_sum(z);
      });
    }
    benchmark::DoNotOptimize(sink);
  }
  set_section_counter(state, layout.nsection + 1);
}
BENCHMARK(BM_TranscendentalFloor)->ArgName("sincos")->Arg(2)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
