// A whole fit with the model and the Jacobian shared out to threads prints
// and writes exactly what it prints and writes on one thread.

#include <gtest/gtest.h>

#include <sched.h>

#include <sstream>
#include <string>
#include <vector>

#include "error_bounds/test_fixtures.h"
#include "fit/dfb_fit.h"
#include "model/param_file.h"
#include "model/worker_pool.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

struct FitCase {
  std::string name;
  ParamSet truth;
  std::vector<int> varied;
  int points;
};

// The known 200 µm laser of the test fixtures with index, gain or complex
// coupling, in dB and linear.
std::vector<FitCase> fit_cases() {
  const ParamSet index = testing::example_laser();
  ParamSet index_linear = index;
  index_linear.log_scale = 0;
  ParamSet gain = index;
  gain.title = "GCDFB AR-AR";
  gain.kappa_re = 0.0;
  gain.kappa_im = -0.001;
  gain.g_peak = 0.002;
  ParamSet complex = index;
  complex.title = "CCDFB AR-AR";
  complex.kappa_im = -0.001;
  ParamSet complex_linear = complex;
  complex_linear.log_scale = 0;

  const std::vector<int> main_slots = {slot::g_peak, slot::kappa_re, slot::adj_factor, slot::ng,
                                       slot::phase_rear, slot::minus_phase_front};
  return {
      {"index dB", index, main_slots, 200},
      {"index linear, 7 points", index_linear, {slot::g_peak, slot::adj_factor}, 7},
      // Gain coupling flagged: a first fit with K_gain held at 0, then freed.
      {"gain dB", gain, {slot::g_peak, slot::kappa_im, slot::adj_factor, slot::ng, slot::phase_rear},
       200},
      {"complex dB", complex, main_slots, 200},
      {"complex linear", complex_linear, main_slots, 200},
  };
}

// In the current directory: "spec.dat", the model of the truth from 1540 to
// 1560 nm with noise, and "dfb.new", the truth with the flagged values moved
// away from it.
void put_case(const FitCase& c) {
  write_params(c.truth, "true.dat");
  testing::write_synthetic_spectrum("spec.dat", "true.dat", 1540.0, 1560.0, c.points,
                                    c.truth.log_scale == 1 ? 0.05 : 0.0, 11);
  ParamSet start = c.truth;
  ParamSlots slots = set_slots(c.truth);
  start.fit_flags = {};
  for (int s : c.varied) {
    start.fit_flags[s] = 1;
    const bool phase = s == slot::phase_rear || s == slot::minus_phase_front;
    slots[s] = phase ? slots[s] + 0.2 : slots[s] * 1.1;
  }
  write_params(with_slots(start, slots), "dfb.new");
}

struct FitOutput {
  std::string console;
  std::string param_file;
};

// One run of the fit on `threads` threads in a fresh directory.
FitOutput fit_on(const FitCase& c, int threads) {
  const testing::TempDir dir;
  const testing::ScopedWorkingDirectory cwd(dir.path());
  put_case(c);
  const ScopedThreadCount scoped(threads);
  std::ostringstream console;
  run_dfb_fit(console);
  return {console.str(), testing::read_file("dfb.new")};
}

TEST(FitThreads, ConsoleAndFileAreThoseOfOneThread) {
  for (const FitCase& c : fit_cases()) {
    const FitOutput one = fit_on(c, 1);
    ASSERT_NE(one.console.find("points were calculated"), std::string::npos) << c.name;
    for (int threads : {2, 3, 8}) {
      const FitOutput many = fit_on(c, threads);
      EXPECT_EQ(many.console, one.console) << c.name << " threads " << threads;
      EXPECT_EQ(many.param_file, one.param_file) << c.name << " threads " << threads;
    }
  }
}

// The program takes its thread count from the CPUs it may run on: run on
// one CPU and on all of them, it prints and writes the same bytes.
TEST(FitThreads, ProgramOnOneCpuAndOnAll) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  const FitCase c = fit_cases()[3];
  struct ProgramOutput {
    testing::ProgramRun run;
    std::string param_file;
  };
  auto run_on = [&](const cpu_set_t& cpus) {
    const testing::TempDir dir;
    const testing::ScopedWorkingDirectory cwd(dir.path());
    put_case(c);
    // The program inherits the mask of the thread that starts it.
    EXPECT_EQ(sched_setaffinity(0, sizeof cpus, &cpus), 0);
    const testing::ProgramRun run = testing::run_program(testing::program_path("dfb_fit"), dir.path());
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    return ProgramOutput{run, testing::read_file("dfb.new")};
  };
  const ProgramOutput single = run_on(one);
  const ProgramOutput every = run_on(all);
  EXPECT_EQ(single.run.exit_status, 0);
  EXPECT_EQ(every.run.exit_status, 0);
  EXPECT_NE(single.run.out.find("points were calculated"), std::string::npos);
  EXPECT_EQ(every.run.out, single.run.out);
  EXPECT_EQ(every.run.err, single.run.err);
  EXPECT_EQ(every.param_file, single.param_file);
}

}  // namespace
}  // namespace dfb
