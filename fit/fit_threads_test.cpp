// A whole fit with the model and the Jacobian shared out to threads prints
// and writes exactly what it prints and writes on one thread.

#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fit/dfb_fit.h"
#include "model/cavity_terms.h"
#include "model/dfb_spectrum.h"
#include "model/param_file.h"
#include "model/worker_pool.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

// A 300 µm laser near 1550 nm with a high-reflecting rear facet; the cases
// below give it index, gain or complex coupling.
ParamSet laser(const std::string& title, double kappa_re, double kappa_im, int log_scale) {
  ParamSet p;
  p.title = title;
  p.bragg_number = 1;
  p.cavity_length = 300.0;
  p.period = 0.2422;
  p.kappa_re = kappa_re;
  p.kappa_im = kappa_im;
  p.g_peak = kappa_im == 0.0 ? 0.0005 : -0.001;
  p.gain2 = 0.5;
  p.e_peak = kHc / (1.552 * kCharge);
  p.adj_factor = 0.01;
  p.dndl = -0.1;
  p.ng = (1.0 - (2.0 * p.dndl) * p.period) * 3.2;
  p.r_rear = std::sqrt(0.9);
  p.r_front = 0.1;
  p.phase_rear = 45.0 * kTwoPi / 360.0;
  p.minus_phase_front = 30.0 * kTwoPi / 360.0;
  p.log_scale = log_scale;
  p.read_wavelength = 1;
  return p;
}

struct FitCase {
  std::string name;
  ParamSet truth;
  std::vector<int> varied;
  int points;
};

std::vector<FitCase> fit_cases() {
  const std::vector<int> index_slots = {slot::g_peak, slot::kappa_re, slot::adj_factor, slot::ng,
                                        slot::phase_rear, slot::minus_phase_front};
  return {
      {"index dB", laser("ICDFB AR-HR", -0.005, 0.0, 1), index_slots, 200},
      {"index dB, 7 points", laser("ICDFB AR-HR", -0.005, 0.0, 1),
       {slot::g_peak, slot::adj_factor}, 7},
      // Gain coupling flagged: a first fit with K_gain held at 0, then freed.
      {"gain linear", laser("GCDFB AR-HR", 0.0, -0.001, 0),
       {slot::g_peak, slot::kappa_im, slot::adj_factor, slot::ng, slot::phase_rear}, 200},
      {"complex linear", laser("CCDFB AR-HR", -0.005, -0.001, 0), index_slots, 200},
      {"complex dB", laser("CCDFB AR-HR", -0.005, -0.001, 1), index_slots, 200},
  };
}

// "spec.dat": the model of the truth at `points` wavelengths from 1540 nm
// with a small deterministic ripple, and "dfb.new": the truth with the
// flagged values moved away from it.
void put_case(const FitCase& c, const std::filesystem::path& dir) {
  std::vector<double> lambda(c.points), front(c.points), rear(c.points);
  for (int i = 0; i < c.points; ++i) lambda[i] = (1540.0 + 20.0 * i / c.points) / 1000.0;
  double length = c.truth.cavity_length;
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  dfb_spectrum(c.points, set_slots(c.truth), lambda, front, rear, max_rt_gain, max_gain_point, 0.0,
               1.0, c.truth.bragg_number, length, c.truth.log_scale);
  std::string text;
  for (int i = 0; i < c.points; ++i) {
    const double ripple = 0.01 * std::sin(1.7 * i);
    const double value = c.truth.log_scale == 1 ? front[i] + ripple : front[i] * (1.0 + ripple);
    char line[96];
    std::snprintf(line, sizeof line, "%.4f %.9g\r\n", lambda[i] * 1000.0, value);
    text += line;
  }
  testing::write_file(dir / "spec.dat", text);

  ParamSet start = c.truth;
  ParamSlots slots = set_slots(c.truth);
  start.fit_flags = {};
  for (int s : c.varied) {
    start.fit_flags[s] = 1;
    slots[s] = s == slot::phase_rear || s == slot::minus_phase_front ? slots[s] + 0.2
                                                                      : slots[s] * 1.1;
  }
  write_params(with_slots(start, slots), (dir / "dfb.new").string());
}

struct FitOutput {
  std::string console;
  std::string param_file;
};

FitOutput fit_in(const std::filesystem::path& dir) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::ostringstream console;
  run_dfb_fit(console);
  std::filesystem::current_path(previous);
  return {console.str(), testing::read_file(dir / "dfb.new")};
}

TEST(FitThreads, ConsoleAndFileAreThoseOfOneThread) {
  for (const FitCase& c : fit_cases()) {
    FitOutput one;
    {
      const testing::TempDir dir;
      put_case(c, dir.path());
      const ScopedThreadCount scoped(1);
      one = fit_in(dir.path());
    }
    ASSERT_NE(one.console.find("points were calculated"), std::string::npos) << c.name;
    for (int threads : {2, 3, 8}) {
      const testing::TempDir dir;
      put_case(c, dir.path());
      const ScopedThreadCount scoped(threads);
      const FitOutput many = fit_in(dir.path());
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
    put_case(c, dir.path());
    // The program inherits the mask of the thread that starts it.
    EXPECT_EQ(sched_setaffinity(0, sizeof cpus, &cpus), 0);
    const testing::ProgramRun run = testing::run_program(testing::program_path("dfb_fit"), dir.path());
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    return ProgramOutput{run, testing::read_file(dir / "dfb.new")};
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
