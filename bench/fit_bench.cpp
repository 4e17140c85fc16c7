// One Jacobian evaluation at 200 measured points against one model
// evaluation at the same points, both on one thread. The Jacobian shares the
// transcendental functions of every section among the varied slots, so each
// varied slot should cost well under half a model evaluation: the Jacobian
// with 10 varied slots should stay below 6 model evaluations.
//
// BM_Jacobian/<n> varies the first n slots of the list below; the slope
// over n is the cost of one varied slot. BM_JacobianThreads is the Jacobian
// with 10 varied slots on 1, 2, 4 and all threads, idle and with the other
// CPUs busy (bench_threads.h). BM_FitObjectiveJacobian adds the re-read of
// the parameter file that every solver call makes (all threads).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_threads.h"
#include "fit/fit_objective.h"
#include "fit/fit_vector.h"
#include "fit/jacobian.h"
#include "model/dfb_spectrum.h"
#include "model/param_file.h"

namespace {

constexpr int kPoints = 200;
constexpr double kCavityLength = 300.1;  // µm: 30 sections of 10 µm

constexpr int kVariedOrder[] = {dfb::slot::g_peak,   dfb::slot::gain2,      dfb::slot::e_peak,
                                dfb::slot::ng,       dfb::slot::dndl,       dfb::slot::kappa_re,
                                dfb::slot::kappa_im, dfb::slot::r_front,    dfb::slot::adj_factor,
                                dfb::slot::phase_rear, dfb::slot::r_rear,   dfb::slot::period,
                                dfb::slot::minus_phase_front};

dfb::ParamSlots bench_laser() {
  dfb::ParamSlots p{};
  p[dfb::slot::g_peak] = 0.0015;
  p[dfb::slot::gain2] = 0.4;
  p[dfb::slot::e_peak] = 0.78;
  p[dfb::slot::ng] = 3.4;
  p[dfb::slot::dndl] = -0.125;
  p[dfb::slot::kappa_re] = -0.006;
  p[dfb::slot::kappa_im] = 0.0015;
  p[dfb::slot::r_rear] = 0.3;
  p[dfb::slot::r_front] = 0.55;
  p[dfb::slot::period] = 0.25;
  p[dfb::slot::adj_factor] = 0.01;
  p[dfb::slot::phase_rear] = 0.7;
  p[dfb::slot::minus_phase_front] = -1.1;
  return p;
}

std::vector<double> bench_wavelengths() {
  std::vector<double> wl(kPoints);
  for (int i = 0; i < kPoints; ++i) wl[i] = 1.59 + 0.02 * i / (kPoints - 1);
  return wl;
}

dfb::FitFlags first_varied(int count) {
  dfb::FitFlags flags{};
  for (int i = 0; i < count; ++i) flags[kVariedOrder[i]] = 1;
  return flags;
}

void BM_Model(benchmark::State& state) {
  const dfb::ScopedThreadCount one_thread(1);
  const dfb::ParamSlots p = bench_laser();
  const std::vector<double> wl = bench_wavelengths();
  std::vector<double> front(kPoints), rear(kPoints);
  for (auto _ : state) {
    double length = kCavityLength;
    double max_rt_gain = 0.0;
    int max_gain_point = 0;
    dfb::dfb_spectrum(kPoints, p, wl, front, rear, max_rt_gain, max_gain_point, 0.0, 1.0, 1,
                      length, 0);
    benchmark::DoNotOptimize(front.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Model)->Unit(benchmark::kMicrosecond);

// Jacobian evaluations at the bench point with the first `varied` slots of
// the list varied.
void run_jacobian(benchmark::State& state, int varied) {
  const dfb::ParamSlots p = bench_laser();
  const dfb::FitFlags flags = first_varied(varied);
  const std::vector<double> wl = bench_wavelengths();
  dfb::JacobianInputs inputs;
  inputs.cavity_length = kCavityLength;
  inputs.period_as_read = p[dfb::slot::period];
  std::vector<double> jac(static_cast<std::size_t>(kPoints) * varied);
  dfb::FrontJacobian jacobian;
  for (auto _ : state) {
    jacobian.evaluate(p, flags, inputs, wl, jac);
    benchmark::DoNotOptimize(jac.data());
    benchmark::ClobberMemory();
  }
}

void BM_Jacobian(benchmark::State& state) {
  const dfb::ScopedThreadCount one_thread(1);
  run_jacobian(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Jacobian)->Arg(1)->Arg(5)->Arg(10)->Arg(13)->Unit(benchmark::kMicrosecond);

// Arguments: threads, busy.
void BM_JacobianThreads(benchmark::State& state) {
  const dfb::bench::ThreadSetup setup(state, 0);
  run_jacobian(state, 10);
}
BENCHMARK(BM_JacobianThreads)
    ->ArgNames({"threads", "busy"})
    ->Apply([](benchmark::internal::Benchmark* b) { dfb::bench::add_thread_cases(b); })
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The whole solver call: parameter file re-read, unpacking and Jacobian.
void BM_FitObjectiveJacobian(benchmark::State& state) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "dfb_fit_bench_params.new";
  const dfb::ParamSlots p = bench_laser();
  dfb::ParamSet params;
  params.title = "GCDFB AR-HR         ";
  params.bragg_number = 1;
  params.cavity_length = kCavityLength;
  params = dfb::with_slots(params, p);
  params.fit_flags = first_varied(10);
  dfb::write_params(params, file.string());

  std::vector<double> data = bench_wavelengths();
  data.resize(2 * kPoints, 1.0);
  std::vector<double> x(10);
  dfb::pack_slots(p, params.fit_flags, x);
  int eval_count = 0;
  std::ostringstream console;
  dfb::FitObjective objective(file.string(), data.data(), kPoints, eval_count, console);
  std::vector<double> jac(static_cast<std::size_t>(kPoints) * 10);
  for (auto _ : state) {
    objective.calc_jacobian(x, jac.data());
    benchmark::DoNotOptimize(jac.data());
    benchmark::ClobberMemory();
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_FitObjectiveJacobian)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
