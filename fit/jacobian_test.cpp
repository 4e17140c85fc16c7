#include "fit/jacobian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fit/fit_vector.h"
#include "model/cavity_terms.h"
#include "model/dfb_spectrum.h"
#include "model/worker_pool.h"

namespace dfb {
namespace {

// The slots that a parameter file can flag.
constexpr int kFlaggable[] = {slot::g_peak,   slot::gain2,    slot::e_peak,     slot::ng,
                              slot::dndl,     slot::kappa_re, slot::kappa_im,   slot::r_rear,
                              slot::r_front,  slot::period,   slot::adj_factor, slot::phase_rear,
                              slot::minus_phase_front};

bool acts_through_length(int s) {
  return s == slot::period || s == slot::phase_rear || s == slot::minus_phase_front;
}

// First central-difference step per slot, about 0.3 rad of round-trip phase
// or 0.05 of round-trip gain in a 300 um cavity; the halving goes down to
// some 1e-5 of it. The model's phase angles beta_bragg*z reach some 7500 rad
// with rounding noise of about 1e-12 rad, which the slots acting through
// l_eff feel at the smallest steps.
double step_for(int s, double value) {
  switch (s) {
    case slot::g_peak: return 1e-4;
    case slot::gain2: return 0.1;
    case slot::e_peak: return 1e-2;
    case slot::ng: return 1e-4;
    case slot::dndl: return 1e-4;
    case slot::kappa_re: return 1e-4;
    case slot::kappa_im: return 1e-4;
    case slot::r_rear: return 1e-2;
    case slot::r_front: return 1e-2;
    case slot::period: return 1e-5;
    case slot::adj_factor: return 1e-2 * std::fabs(value);
    default: return 0.3;  // grating phases
  }
}

struct Laser {
  std::string name;
  ParamSlots slots;
  double cavity_length;
  int bragg_number;
  double int_loss;
  double confinement;
};

ParamSlots base_slots() {
  ParamSlots p{};
  p[slot::g_peak] = 0.0015;
  p[slot::gain2] = 0.4;
  p[slot::e_peak] = 0.78;
  p[slot::ng] = 3.4;
  p[slot::dndl] = -0.125;
  p[slot::kappa_re] = -0.006;
  p[slot::period] = 0.25;
  p[slot::adj_factor] = 0.01;
  return p;
}

// Index coupling, cleaved-free facets, no grating phases: l_eff = 300 um
// exactly, so the cavity ends in a full section.
Laser index_coupled() {
  return {"index_coupled", base_slots(), 300.1, 1, 0.0, 1.0};
}

// Gain coupling, both facets reflecting, both grating phases set.
Laser gain_coupled() {
  ParamSlots p = base_slots();
  p[slot::kappa_im] = 0.0015;
  p[slot::r_rear] = 0.3;
  p[slot::r_front] = 0.55;
  p[slot::phase_rear] = 0.7;
  p[slot::minus_phase_front] = -1.1;
  return {"gain_coupled", p, 295.1, 1, 0.0, 1.0};
}

// Second-order grating (period doubled), anti-phase gain coupling, a highly
// reflecting rear facet, internal loss and a confinement factor below 1.
Laser second_order() {
  ParamSlots p = base_slots();
  p[slot::g_peak] = 0.004;
  p[slot::kappa_re] = 0.004;
  p[slot::kappa_im] = -0.001;
  p[slot::r_rear] = 0.9;
  p[slot::r_front] = 0.2;
  p[slot::period] = 0.5;
  p[slot::phase_rear] = 2.5;
  p[slot::minus_phase_front] = 0.4;
  return {"second_order", p, 255.3, 2, 0.0005, 0.8};
}

// A 7 um cavity: a single section of length 7 at z = 3.5.
Laser short_cavity() {
  ParamSlots p = base_slots();
  p[slot::g_peak] = 0.02;
  p[slot::kappa_re] = -0.05;
  p[slot::kappa_im] = 0.01;
  p[slot::r_rear] = 0.6;
  p[slot::r_front] = 0.4;
  return {"short_cavity", p, 7.1, 1, 0.0, 1.0};
}

std::vector<double> wavelengths() {
  // Across and around the stop band near 1.6 um.
  std::vector<double> w;
  for (int k = 0; k < 9; ++k) w.push_back(1.592 + 0.002 * k);
  return w;
}

// The model's front-facet spectrum.
std::vector<double> model_front(const Laser& laser, const ParamSlots& slots,
                                const std::vector<double>& lambdas, int log_scale) {
  const int n = static_cast<int>(lambdas.size());
  std::vector<double> front(n), rear(n);
  double length = laser.cavity_length;
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  dfb_spectrum(n, slots, lambdas, front, rear, max_rt_gain, max_gain_point, laser.int_loss,
               laser.confinement, laser.bragg_number, length, log_scale);
  return front;
}

struct Section {
  double z;
  double dz;
};

// The model's front-facet value summed over an explicit list of sections,
// with l_eff taken from the periods counted with `count_period`. With the
// sections of the cavity's own layout this is the model itself; with a list
// kept fixed while the slots move it is the model with a frozen section grid.
std::vector<double> front_on_sections(const Laser& laser, const ParamSlots& slots,
                                      double count_period, const std::vector<Section>& sections,
                                      const std::vector<double>& lambdas, int log_scale) {
  const CavityLayout layout =
      cavity_layout(laser.cavity_length, count_period, slots[slot::period],
                    slots[slot::phase_rear], slots[slot::minus_phase_front]);
  const CavityCoupling c = cavity_coupling(slots, laser.bragg_number);
  std::vector<double> out;
  for (double lambda : lambdas) {
    const WavelengthTerms w =
        wavelength_terms(slots, lambda, laser.int_loss, laser.confinement, c);
    double sum = 0.0;
    for (const Section& s : sections) {
      const SectionMatrix a = front_matrix(s.z, layout.l_eff, w, c);
      const SectionMatrix b = rear_matrix(s.z, w, c);
      const RearResponse rear = rear_response(b.m, c.refl_rear);
      const FrontResponse front = front_response(a.m, c.refl_front);
      const double d = round_trip_distance(rear.rho_rear * front.rho_front);
      sum = emission_term(modulus(rear.rho_rear), modulus(front.xfer_front), s.dz, d) + sum;
    }
    const double linear = ((sum * c.trans_front) * slots[slot::adj_factor]) / 2.0;
    out.push_back(log_scale == 1 ? (kLog10Of2 * std::log2(linear)) * 10.0 : linear);
  }
  return out;
}

std::vector<Section> sections_of(const CavityLayout& layout) {
  std::vector<Section> out;
  for_each_section(layout, [&](double z, double dz) { out.push_back({z, dz}); });
  return out;
}

// The full sections of `layout` and a last section whose length and
// position follow l_eff, as the model places them while l_eff stays
// within the same 10 um.
std::vector<Section> sections_with_moving_last(const CavityLayout& base, double l_eff) {
  std::vector<Section> out = sections_of(base);
  out.pop_back();
  const double last_len = l_eff - 10.0 * base.nsection;
  out.push_back({10.0 * base.nsection + last_len / 2.0, last_len});
  return out;
}

// Five-point central differences (truncation error of order h^4) over a
// halving sequence of steps, entry by entry taking the estimate where two
// successive steps agree best: large steps suffer from truncation near the
// sharp resonances of the spectrum, small ones from the model's rounding.
template <class F>
std::vector<double> central_difference(const ParamSlots& slots, int s, F&& f) {
  constexpr int kSteps = 17;
  auto estimate = [&](double h) {
    auto at = [&](double offset) {
      ParamSlots q = slots;
      q[s] = slots[s] + offset;
      return f(q);
    };
    const std::vector<double> f1 = at(h), f_1 = at(-h), f2 = at(2.0 * h), f_2 = at(-2.0 * h);
    std::vector<double> d(f1.size());
    for (std::size_t k = 0; k < d.size(); ++k) {
      d[k] = (8.0 * (f1[k] - f_1[k]) - (f2[k] - f_2[k])) / (12.0 * h);
    }
    return d;
  };
  double h = step_for(s, slots[s]);
  std::vector<double> previous = estimate(h);
  std::vector<double> best(previous.size());
  std::vector<double> best_gap(previous.size(), HUGE_VAL);
  for (int i = 1; i < kSteps; ++i) {
    h /= 2.0;
    const std::vector<double> current = estimate(h);
    for (std::size_t k = 0; k < current.size(); ++k) {
      const double gap = std::fabs(current[k] - previous[k]);
      if (gap < best_gap[k]) {
        best_gap[k] = gap;
        best[k] = current[k];
      }
    }
    previous = current;
  }
  return best;
}

FitFlags all_flaggable() {
  FitFlags flags{};
  for (int s : kFlaggable) flags[s] = 1;
  return flags;
}

// Column of slot s when every flaggable slot is varied.
int column_of(int s) {
  int c = 0;
  for (int t : kFlaggable) {
    if (t == s) return c;
    ++c;
  }
  return -1;
}

std::vector<double> jacobian_of(const Laser& laser, const ParamSlots& slots, double period_as_read,
                                const FitFlags& flags, const std::vector<double>& lambdas,
                                int log_scale) {
  JacobianInputs in;
  in.bragg_number = laser.bragg_number;
  in.cavity_length = laser.cavity_length;
  in.period_as_read = period_as_read;
  in.int_loss = laser.int_loss;
  in.confinement = laser.confinement;
  in.log_scale = log_scale;
  std::vector<double> jac(lambdas.size() * count_varied(flags), -999.0);
  FrontJacobian j;
  j.evaluate(slots, flags, in, lambdas, jac);
  return jac;
}

// |a - b| within tol of the larger of |b| and a floor of 1e-3 of the
// column's largest value (a derivative that passes through zero between
// points has no relative accuracy of its own at the crossing).
void expect_column_near(const std::vector<double>& jac, int column,
                        const std::vector<double>& expected, double tol,
                        const std::string& what) {
  const std::size_t n = expected.size();
  double scale = 0.0;
  for (double e : expected) scale = std::max(scale, std::fabs(e));
  for (std::size_t k = 0; k < n; ++k) {
    const double got = jac[k + n * column];
    const double bound = tol * std::max(std::fabs(expected[k]), 1e-3 * scale);
    EXPECT_NEAR(got, expected[k], bound) << what << " point " << k;
  }
}

struct ScaleCase {
  int log_scale;
  const char* name;
};
constexpr ScaleCase kScales[] = {{0, "linear"}, {1, "dB"}};

TEST(FrontJacobian, MatchesCentralDifferencesOfTheModelForSlotsThatKeepTheLength) {
  const std::vector<double> lambdas = wavelengths();
  for (const Laser& laser : {index_coupled(), gain_coupled(), second_order(), short_cavity()}) {
    for (const ScaleCase& sc : kScales) {
      const std::vector<double> jac = jacobian_of(laser, laser.slots, laser.slots[slot::period],
                                                  all_flaggable(), lambdas, sc.log_scale);
      for (int s : kFlaggable) {
        if (acts_through_length(s)) continue;
        const std::vector<double> fd = central_difference(laser.slots, s, [&](const ParamSlots& q) {
          return model_front(laser, q, lambdas, sc.log_scale);
        });
        expect_column_near(jac, column_of(s), fd, 1e-6,
                           laser.name + " " + sc.name + " slot " + std::to_string(s + 1));
      }
    }
  }
}

// Slots 14, 16 and 17 move l_eff. The Jacobian keeps the section grid of the
// current layout (the last section's position and length included) and
// counts whole periods with the period as read; it is then the derivative of
// the model summed over that frozen grid, which at the point itself is the
// model bit for bit.
TEST(FrontJacobian, LengthSlotsAreTheDerivativeOfTheModelOnAFrozenSectionGrid) {
  const std::vector<double> lambdas = wavelengths();
  for (const Laser& laser : {index_coupled(), gain_coupled(), second_order(), short_cavity()}) {
    const double period = laser.slots[slot::period];
    const CavityLayout layout =
        cavity_layout(laser.cavity_length, period, period, laser.slots[slot::phase_rear],
                      laser.slots[slot::minus_phase_front]);
    const std::vector<Section> frozen = sections_of(layout);
    for (const ScaleCase& sc : kScales) {
      const std::vector<double> base =
          front_on_sections(laser, laser.slots, period, frozen, lambdas, sc.log_scale);
      const std::vector<double> model = model_front(laser, laser.slots, lambdas, sc.log_scale);
      for (std::size_t k = 0; k < lambdas.size(); ++k) ASSERT_EQ(base[k], model[k]) << k;

      const std::vector<double> jac =
          jacobian_of(laser, laser.slots, period, all_flaggable(), lambdas, sc.log_scale);
      for (int s : {slot::period, slot::phase_rear, slot::minus_phase_front}) {
        const std::vector<double> fd = central_difference(laser.slots, s, [&](const ParamSlots& q) {
          return front_on_sections(laser, q, period, frozen, lambdas, sc.log_scale);
        });
        expect_column_near(jac, column_of(s), fd, 1e-6,
                           laser.name + " " + sc.name + " slot " + std::to_string(s + 1));
      }
    }
  }
}

// Away from a section boundary, the model's own derivative for a length
// slot differs from the Jacobian exactly by the last section following
// l_eff: letting only that section move reproduces the model's central
// difference, and the difference itself is far above the agreement above.
TEST(FrontJacobian, TheModelDiffersOnlyByItsLastSectionFollowingTheLength) {
  const std::vector<double> lambdas = wavelengths();
  for (const Laser& laser : {gain_coupled(), second_order()}) {
    const double period = laser.slots[slot::period];
    const CavityLayout layout =
        cavity_layout(laser.cavity_length, period, period, laser.slots[slot::phase_rear],
                      laser.slots[slot::minus_phase_front]);
    ASSERT_GT(layout.last_len, 1.0);
    ASSERT_LT(layout.last_len, 9.0);
    const std::vector<double> jac =
        jacobian_of(laser, laser.slots, period, all_flaggable(), lambdas, 0);
    for (int s : {slot::period, slot::phase_rear, slot::minus_phase_front}) {
      const std::string what = laser.name + " slot " + std::to_string(s + 1);
      const std::vector<double> model_fd =
          central_difference(laser.slots, s, [&](const ParamSlots& q) {
            return model_front(laser, q, lambdas, 0);
          });
      const std::vector<double> moving_fd =
          central_difference(laser.slots, s, [&](const ParamSlots& q) {
            const double l_eff = cavity_layout(laser.cavity_length, period, q[slot::period],
                                               q[slot::phase_rear], q[slot::minus_phase_front])
                                     .l_eff;
            return front_on_sections(laser, q, period, sections_with_moving_last(layout, l_eff),
                                     lambdas, 0);
          });
      expect_column_near(moving_fd, 0, model_fd, 1e-6, what + " moving last section");

      double largest_gap = 0.0, largest = 0.0;
      for (std::size_t k = 0; k < lambdas.size(); ++k) {
        largest_gap = std::max(largest_gap, std::fabs(jac[k + lambdas.size() * column_of(s)] -
                                                      model_fd[k]));
        largest = std::max(largest, std::fabs(model_fd[k]));
      }
      EXPECT_GT(largest_gap, 1e-4 * largest) << what;
    }
  }
}

// With the period moved so far that the cavity length holds one period
// fewer of it, the model counts 1179 periods and the Jacobian still counts
// the 1180 of the period as read: its columns are those of the cavity with
// 1180 periods, one period longer than the model's.
TEST(FrontJacobian, WholePeriodsAreCountedWithThePeriodAsRead) {
  const Laser laser = gain_coupled();
  const std::vector<double> lambdas = wavelengths();
  const double period_as_read = 0.25;
  ParamSlots slots = laser.slots;
  slots[slot::period] = 0.2502;
  const CavityLayout counted_as_read =
      cavity_layout(laser.cavity_length, period_as_read, slots[slot::period],
                    slots[slot::phase_rear], slots[slot::minus_phase_front]);
  const CavityLayout counted_now =
      cavity_layout(laser.cavity_length, slots[slot::period], slots[slot::period],
                    slots[slot::phase_rear], slots[slot::minus_phase_front]);
  ASSERT_EQ(counted_as_read.nper, 1180);
  ASSERT_EQ(counted_now.nper, 1179);

  const std::vector<Section> frozen = sections_of(counted_as_read);
  const std::vector<double> jac =
      jacobian_of(laser, slots, period_as_read, all_flaggable(), lambdas, 0);
  for (int s : kFlaggable) {
    const std::vector<double> fd = central_difference(slots, s, [&](const ParamSlots& q) {
      return front_on_sections(laser, q, period_as_read, frozen, lambdas, 0);
    });
    expect_column_near(jac, column_of(s), fd, 1e-6, "slot " + std::to_string(s + 1));
  }
}

TEST(FrontJacobian, ScaleSwitchOtherThanOneIsLinearLikeTheModel) {
  const Laser laser = gain_coupled();
  const std::vector<double> lambdas = wavelengths();
  const double period = laser.slots[slot::period];
  const std::vector<double> linear =
      jacobian_of(laser, laser.slots, period, all_flaggable(), lambdas, 0);
  for (int log_scale : {2, -1}) {
    EXPECT_EQ(jacobian_of(laser, laser.slots, period, all_flaggable(), lambdas, log_scale), linear)
        << log_scale;
  }
}

// Each row depends on its own wavelength only, and the number of rows is
// not bounded by a table of the object's own.
TEST(FrontJacobian, RowsAreIndependentOfEachOtherAndOfTheirCount) {
  const Laser laser = gain_coupled();
  std::vector<double> lambdas;
  for (int k = 0; k < 250; ++k) lambdas.push_back(1.59 + 0.00008 * k);
  const double period = laser.slots[slot::period];
  const FitFlags flags = all_flaggable();
  const std::size_t columns = count_varied(flags);
  const std::vector<double> all = jacobian_of(laser, laser.slots, period, flags, lambdas, 1);
  for (std::size_t k : {std::size_t{0}, std::size_t{199}, std::size_t{249}}) {
    const std::vector<double> one =
        jacobian_of(laser, laser.slots, period, flags, {lambdas[k]}, 1);
    for (std::size_t c = 0; c < columns; ++c) EXPECT_EQ(all[k + lambdas.size() * c], one[c]);
  }
}

// Where the model has no cavity (a period that is not positive, a length
// that counts no whole period with the period as read) its spectrum is NaN,
// and so is every derivative. A cavity shorter than one period has no
// section: the spectrum is 0, its linear derivatives 0 and its dB values
// not finite.
TEST(FrontJacobian, NoCavityGivesNaNAndAnEmptyCavityZero) {
  const Laser laser = gain_coupled();
  const std::vector<double> lambdas = {1.595, 1.6};
  const FitFlags flags = all_flaggable();
  ParamSlots negative_period = laser.slots;
  negative_period[slot::period] = -0.25;
  for (const std::vector<double>& jac :
       {jacobian_of(laser, negative_period, 0.25, flags, lambdas, 0),
        jacobian_of(laser, laser.slots, 0.0, flags, lambdas, 0),
        jacobian_of(laser, laser.slots, 1e-300, flags, lambdas, 1)}) {
    for (double v : jac) EXPECT_TRUE(std::isnan(v));
  }

  Laser empty = laser;
  empty.cavity_length = 0.1;
  empty.slots[slot::phase_rear] = 0.0;
  empty.slots[slot::minus_phase_front] = 0.0;
  for (double v : jacobian_of(empty, empty.slots, 0.25, flags, lambdas, 0)) EXPECT_EQ(v, 0.0);
  for (double v : jacobian_of(empty, empty.slots, 0.25, flags, lambdas, 1)) {
    EXPECT_FALSE(std::isfinite(v));
  }
}

// The rows shared out to threads, each with its own seeds and sums, and the
// phase factors of each section shared by all rows: the bits of one thread
// for every laser, scale and number of rows, NaN rows included.
TEST(FrontJacobian, ThreadsGiveTheBitsOfOneThread) {
  std::vector<double> wide, fine;
  for (int k = 0; k < 200; ++k) wide.push_back(1.58 + 0.0002 * k);
  for (int k = 0; k < 400; ++k) fine.push_back(1.59 + 0.00005 * k);
  std::vector<double> with_nan = wide;
  with_nan[0] = std::nan("");
  with_nan[101] = std::nan("");
  with_nan[199] = std::nan("");
  const std::vector<std::vector<double>> lists = {
      {1.6}, {1.599, 1.601}, {1.601, 1.6, 1.599}, wide, fine, with_nan};
  const FitFlags flags = all_flaggable();
  for (const Laser& laser : {index_coupled(), gain_coupled(), second_order(), short_cavity()}) {
    const double period = laser.slots[slot::period];
    for (const ScaleCase& sc : kScales) {
      for (const std::vector<double>& lambdas : lists) {
        std::vector<double> one;
        {
          const ScopedThreadCount scoped(1);
          one = jacobian_of(laser, laser.slots, period, flags, lambdas, sc.log_scale);
        }
        for (int threads : {2, 3, 8}) {
          const ScopedThreadCount scoped(threads);
          const std::vector<double> many =
              jacobian_of(laser, laser.slots, period, flags, lambdas, sc.log_scale);
          ASSERT_EQ(many.size(), one.size());
          for (std::size_t i = 0; i < one.size(); ++i) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(many[i]), std::bit_cast<std::uint64_t>(one[i]))
                << laser.name << " " << sc.name << " rows " << lambdas.size() << " threads "
                << threads << " entry " << i;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace dfb
