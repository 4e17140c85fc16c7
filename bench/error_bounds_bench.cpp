// The error-bounds program on a 200-point spectrum in dB, made by the model
// from a known 200 um index-coupled laser with 0.1 dB of Gaussian noise.
// K_index and both grating phases are searched; g_peak, gain2, e_peak, ng,
// dndl and adj_factor are refitted at every trial.
//
// BM_ErrorBoundsRun/<threads>/<busy>: one whole run on 1, 2, 4 and all
//   threads, idle and with the other CPUs busy (bench_threads.h); counters:
//   the fits it made, their residual evaluations, and the time per fit.
// BM_Refit: one refit from the fitted values (the unit of work of a trial).
// BM_TrialOverhead: everything a trial does besides its refit: writing
//   "errparam.tmp", the 20 console lines of the fitted values and the
//   progress line, and the model run that scores the refit.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_threads.h"
#include "error_bounds/error_bounds.h"
#include "error_bounds/refit_slots.h"
#include "error_bounds/test_fixtures.h"
#include "model/dfb_spectrum.h"
#include "model/param_file.h"
#include "model/spectrum_file.h"
#include "textio/number_format.h"

namespace {

constexpr int kPoints = 200;

// A scratch working directory holding "errparam.dat" and "errspec.dat".
class BenchDirectory {
 public:
  BenchDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dfb_error_bounds_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    cwd_.emplace(path_);

    const dfb::ParamSet truth = dfb::testing::example_laser();
    dfb::write_params(truth, "true.dat");
    dfb::testing::write_synthetic_spectrum("errspec.dat", "true.dat", 1540.0, 1560.0, kPoints, 0.1,
                                           17);
    dfb::ParamSet start = truth;
    start.fit_flags = {};
    for (int k : {dfb::slot::kappa_re, dfb::slot::phase_rear, dfb::slot::minus_phase_front,
                  dfb::slot::g_peak, dfb::slot::gain2, dfb::slot::e_peak, dfb::slot::ng,
                  dfb::slot::dndl, dfb::slot::adj_factor}) {
      start.fit_flags[k] = 1;
    }
    start.g_peak *= 1.05;
    start.kappa_re *= 0.95;
    dfb::write_params(start, "errparam.dat");
  }
  ~BenchDirectory() {
    cwd_.reset();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::filesystem::path path_;
  std::optional<dfb::testing::ScopedWorkingDirectory> cwd_;
};

void BM_ErrorBoundsRun(benchmark::State& state) {
  const dfb::bench::ThreadSetup setup(state, 0);
  BenchDirectory dir;
  std::ostream console(nullptr);  // discards the console lines
  dfb::ErrorBoundsRun run;
  for (auto _ : state) {
    run = dfb::run_error_bounds(console);
    benchmark::DoNotOptimize(run.measured_err);
  }
  state.counters["fits"] = run.fits;
  state.counters["residual_evals"] = run.residual_evaluations;
  state.counters["per_fit"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * run.fits,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ErrorBoundsRun)
    ->ArgNames({"threads", "busy"})
    ->Apply([](benchmark::internal::Benchmark* b) { dfb::bench::add_thread_cases(b); })
    ->UseRealTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// "errparam.tmp" as a K_index trial writes it, from the fitted values.
void write_k_trial_file() {
  dfb::ParamSet p;
  dfb::read_params("errparam.dat", p);
  p.fit_flags[dfb::slot::kappa_re] = 0;
  dfb::write_params(p, dfb::kTrialParamFile);
}

void BM_Refit(benchmark::State& state) {
  BenchDirectory dir;
  write_k_trial_file();
  std::ostream console(nullptr);
  int eval_count = 0;
  dfb::ParamSlots slots{};
  int evaluations = 0;
  for (auto _ : state) {
    evaluations = dfb::refit_slots(slots, eval_count, console).residual_evaluations;
    benchmark::DoNotOptimize(slots);
  }
  state.counters["residual_evals"] = evaluations;
}
BENCHMARK(BM_Refit)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TrialOverhead(benchmark::State& state) {
  BenchDirectory dir;
  dfb::ParamSet params;
  dfb::read_params("errparam.dat", params);
  dfb::SpectrumData data{};
  int ndata = 0;
  dfb::read_spectrum(data, ndata, 0.0, 1, "errspec.dat");
  const dfb::ParamSlots slots = dfb::set_slots(params);
  std::vector<double> front(ndata), rear(ndata);
  std::ostringstream console;
  for (auto _ : state) {
    dfb::write_params(params, dfb::kTrialParamFile);
    console.str("");
    dfb::write_free_line(console, "fitted");
    for (double v : slots) dfb::write_free_line(console, v);
    dfb::write_free_line(console, 8, " xxtmp= ", slots[7], " jreal=", 3.0, " djreal=", 4.0,
                         " sum=", 1.25);
    double length = params.cavity_length;
    double max_rt_gain = 0.0;
    int max_gain_point = 0;
    dfb::dfb_spectrum(ndata, slots, std::span<const double>(data.data(), ndata), front, rear,
                      max_rt_gain, max_gain_point, params.int_loss, params.confinement,
                      params.bragg_number, length, params.log_scale);
    double sum = 0.0;
    for (int k = 0; k < ndata; ++k) {
      const double d = data[ndata + k] - front[k];
      sum = sum + d * d;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TrialOverhead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
