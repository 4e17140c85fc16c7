// A whole run of the fitting program, as a user makes it: "dfb.new" and a
// measured 200-point spectrum "spec.dat" in the working directory, the run,
// the rewritten "dfb.new". The spectrum is that of an index-coupled 300 um
// laser in dB with a small deterministic ripple standing in for measurement
// noise, so the fit ends at a non-zero sum of squares as a real one does.
//
// BM_FitRun/<k>/<threads>/<busy> fits the first k values of the list below
// from a perturbed start: k = 3, 5 and 7 on all threads, and k = 7 on 1, 2,
// 4 and all threads, idle and with the other CPUs busy (bench_threads.h).
// The counters give the evaluations of the run (residual: the count lines it
// prints; Jacobian) and the sum of squared differences of the rewritten
// file.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_threads.h"
#include "fit/dfb_fit.h"
#include "model/dfb_spectrum.h"
#include "model/param_file.h"
#include "model/spectrum_file.h"

namespace {

constexpr int kPoints = 200;
constexpr double kTurn = 6.2831854820251465;

constexpr int kVariedOrder[] = {dfb::slot::g_peak,     dfb::slot::kappa_re, dfb::slot::adj_factor,
                                dfb::slot::ng,         dfb::slot::phase_rear,
                                dfb::slot::minus_phase_front, dfb::slot::gain2};

dfb::ParamSet bench_laser() {
  dfb::ParamSet p;
  p.title = "ICDFB AR-HR";
  p.bragg_number = 1;
  p.cavity_length = 300.0;
  p.period = 0.2422;
  p.kappa_re = -0.005;
  p.g_peak = 0.0005;
  p.gain2 = 0.5;
  p.e_peak = 1.9864775901806079e-19 / (1.552 * 1.6020000460965951e-19);
  p.adj_factor = 0.01;
  p.dndl = -0.1;
  p.ng = (1.0 - (2.0 * p.dndl) * p.period) * 3.2;
  p.r_rear = std::sqrt(0.9);
  p.r_front = 0.1;
  p.phase_rear = 45.0 * kTurn / 360.0;
  p.minus_phase_front = 30.0 * kTurn / 360.0;
  p.log_scale = 1;
  p.read_wavelength = 1;
  return p;
}

// 200 points from 1540 to 1559.9 nm; the model of `truth` plus a ripple of
// a few hundredths of a dB.
std::string spectrum_text(const dfb::ParamSet& truth) {
  std::vector<double> lambda(kPoints), front(kPoints), rear(kPoints);
  for (int i = 0; i < kPoints; ++i) lambda[i] = (1540.0 + 0.1 * i) / 1000.0;
  double length = truth.cavity_length;
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  dfb::dfb_spectrum(kPoints, dfb::set_slots(truth), lambda, front, rear, max_rt_gain, max_gain_point,
                    0.0, 1.0, truth.bragg_number, length, truth.log_scale);
  std::string text;
  unsigned state = 12345u;
  for (int i = 0; i < kPoints; ++i) {
    state = state * 1103515245u + 12345u;
    const double ripple = 0.05 * ((state >> 16 & 0x7fff) / 32767.0 - 0.5);
    char line[80];
    std::snprintf(line, sizeof line, "%.1f %.6f\r\n", lambda[i] * 1000.0, front[i] + ripple);
    text += line;
  }
  return text;
}

// The first `varied` values of the list flagged and moved away from the
// truth; the others left at their true values.
dfb::ParamSet start_for(const dfb::ParamSet& truth, int varied) {
  dfb::ParamSet moved = truth;
  moved.g_peak = truth.g_peak * 1.2;
  moved.kappa_re = truth.kappa_re * 0.9;
  moved.adj_factor = truth.adj_factor * 1.5;
  moved.ng = truth.ng * (1.0 + 3e-5);
  moved.phase_rear = truth.phase_rear + 0.3;
  moved.minus_phase_front = truth.minus_phase_front - 0.2;
  moved.gain2 = truth.gain2 * 0.8;
  const dfb::ParamSlots moved_slots = dfb::set_slots(moved);

  dfb::ParamSlots slots = dfb::set_slots(truth);
  dfb::ParamSet p = truth;
  p.fit_flags = {};
  for (int k = 0; k < varied; ++k) {
    p.fit_flags[kVariedOrder[k]] = 1;
    slots[kVariedOrder[k]] = moved_slots[kVariedOrder[k]];
  }
  return dfb::with_slots(p, slots);
}

double sum_of_squares(const dfb::ParamSet& p) {
  dfb::SpectrumData data{};
  int n = 0;
  dfb::read_spectrum(data, n, 0.0, 1, "spec.dat");
  std::vector<double> front(n), rear(n);
  double length = p.cavity_length;
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  dfb::dfb_spectrum(n, dfb::set_slots(p), std::span<const double>(data.data(), n), front, rear,
                    max_rt_gain, max_gain_point, 0.0, 1.0, p.bragg_number, length, p.log_scale);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (front[i] - data[n + i]) * (front[i] - data[n + i]);
  return sum;
}

// The run works in the current directory: a scratch one for the benchmark.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "dfb_fit_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

void BM_FitRun(benchmark::State& state) {
  const int varied = static_cast<int>(state.range(0));
  const dfb::bench::ThreadSetup setup(state, 1);
  ScratchDirectory scratch;
  const dfb::ParamSet truth = bench_laser();
  {
    std::ofstream("spec.dat", std::ios::binary) << spectrum_text(truth);
  }
  const dfb::ParamSet start = start_for(truth, varied);

  dfb::DfbFitRun run;
  for (auto _ : state) {
    state.PauseTiming();
    dfb::write_params(start, "dfb.new");
    std::ostringstream console;
    state.ResumeTiming();
    run = dfb::run_dfb_fit(console);
    benchmark::DoNotOptimize(run);
  }
  dfb::ParamSet fitted;
  dfb::read_params("dfb.new", fitted);
  state.counters["residual_evals"] = run.residual_evaluations;
  state.counters["jacobian_evals"] = run.jacobian_evaluations;
  state.counters["fits"] = run.fits;
  state.counters["sum_sq_start"] = sum_of_squares(start);
  state.counters["sum_sq_fit"] = sum_of_squares(fitted);
}
BENCHMARK(BM_FitRun)
    ->ArgNames({"varied", "threads", "busy"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int varied : {3, 5}) b->Args({varied, dfb::thread_count(), 0});
      dfb::bench::add_thread_cases(b, {7});
    })
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
