#include "model/dfb_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/cavity_terms.h"
#include "model/worker_pool.h"

namespace dfb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ModelRun {
  std::vector<double> front;
  std::vector<double> rear;
  double max_rt_gain = -1.0;
  int max_gain_point = -1;
  double length = 0.0;
};

struct RunOptions {
  double length = 300.0;
  int log_scale = 0;
  int bragg_number = 1;
  double int_loss = 0.0;
  double confinement = 1.0;
};

ModelRun run_model(const ParamSlots& p, const std::vector<double>& wavelengths,
                   RunOptions opt = {}) {
  ModelRun run;
  run.front.assign(wavelengths.size(), -7.0);
  run.rear.assign(wavelengths.size(), -7.0);
  run.length = opt.length;
  dfb_spectrum(static_cast<int>(wavelengths.size()), p, wavelengths, run.front, run.rear,
               run.max_rt_gain, run.max_gain_point, opt.int_loss, opt.confinement,
               opt.bragg_number, run.length, opt.log_scale);
  return run;
}

// An index-coupled laser with its Bragg wavelength at 1.6 µm (n = 3.2,
// period 0.25 µm), kappa·L = 2 over 300 µm, flat gain, anti-reflection facets
// and both grating phases 0.
ParamSlots index_coupled_laser() {
  ParamSlots p{};
  p[slot::g_peak] = 0.002;
  p[slot::gain2] = 0.0;
  p[slot::e_peak] = 0.775;
  p[slot::ng] = 3.2;
  p[slot::kappa_re] = -2.0 / 300.0;  // minus K_index
  p[slot::period] = 0.25;
  p[slot::adj_factor] = 1.0;
  return p;
}

// A Fabry-Perot laser: no grating coupling, cleaved facets, dispersive index.
ParamSlots fabry_perot_laser() {
  ParamSlots p = index_coupled_laser();
  p[slot::kappa_re] = 0.0;
  p[slot::ng] = 3.6;
  p[slot::dndl] = -0.25;
  p[slot::r_rear] = 0.55;
  p[slot::r_front] = 0.55;
  return p;
}

std::vector<double> grid(double from, double to, int count) {
  std::vector<double> out;
  for (int k = 0; k < count; ++k) out.push_back(from + (to - from) * k / (count - 1));
  return out;
}

double relative_difference(double a, double b) { return std::fabs(a - b) / std::fabs(a); }

// ---------------------------------------------------------------------------
// Outputs and their edge cases

TEST(DfbSpectrum, NoWavelengthStillResetsTheMaximumAndAdjustsTheLength) {
  std::vector<double> wavelengths = {1.6};
  std::vector<double> front = {123.0}, rear = {456.0};
  double max_rt_gain = 99.0;
  int max_gain_point = 99;
  double length = 300.1;
  dfb_spectrum(0, index_coupled_laser(), wavelengths, front, rear, max_rt_gain, max_gain_point,
               0.0, 1.0, 1, length, 1);
  EXPECT_EQ(front[0], 123.0);
  EXPECT_EQ(rear[0], 456.0);
  EXPECT_EQ(max_rt_gain, 0.0);
  EXPECT_EQ(max_gain_point, 0);
  EXPECT_EQ(length, 300.0);

  dfb_spectrum(-3, index_coupled_laser(), wavelengths, front, rear, max_rt_gain, max_gain_point,
               0.0, 1.0, 1, length, 1);
  EXPECT_EQ(front[0], 123.0);
  EXPECT_EQ(max_gain_point, 0);
}

TEST(DfbSpectrum, LengthArgumentReceivesTheAdjustedLength) {
  ParamSlots p = index_coupled_laser();
  p[slot::phase_rear] = kPi;  // removes half a period: 0.125 µm
  ModelRun run = run_model(p, {1.6}, {.length = 300.0});
  EXPECT_DOUBLE_EQ(run.length, 299.875);
  // The same variable passed again counts whole periods in l_eff: 1199 of
  // them, less the half period of the phase.
  const double first = run.length;
  std::vector<double> wl = {1.6}, front(1), rear(1);
  double max_rt_gain = 0.0;
  int point = 0;
  double length = first;
  dfb_spectrum(1, p, wl, front, rear, max_rt_gain, point, 0.0, 1.0, 1, length, 0);
  EXPECT_DOUBLE_EQ(length, 1199 * 0.25 - 0.125);
  // The front grating phase only moves l_eff: same coupling, shorter cavity.
  ParamSlots q = index_coupled_laser();
  q[slot::minus_phase_front] = -kPi;
  EXPECT_DOUBLE_EQ(run_model(q, {1.6}).length, 299.875);
}

TEST(DfbSpectrum, WritesNoMoreEntriesThanTheArraysHold) {
  std::vector<double> wavelengths = {1.599, 1.6, 1.601, 1.602};
  std::vector<double> front(4, -1.0), rear(4, -1.0);
  double max_rt_gain = 0.0;
  int point = 0;
  double length = 300.0;
  // Three wavelengths asked for, but the front array offers only two entries.
  dfb_spectrum(3, index_coupled_laser(), wavelengths, std::span<double>(front).first(2), rear,
               max_rt_gain, point, 0.0, 1.0, 1, length, 0);
  EXPECT_GT(front[1], 0.0);
  EXPECT_EQ(front[2], -1.0);
  EXPECT_EQ(rear[2], -1.0);
  EXPECT_EQ(rear[3], -1.0);
  // Ten asked for, four given: all four and nothing else.
  dfb_spectrum(10, index_coupled_laser(), wavelengths, front, rear, max_rt_gain, point, 0.0, 1.0,
               1, length, 0);
  EXPECT_GT(front[3], 0.0);
  EXPECT_GT(rear[3], 0.0);
}

TEST(DfbSpectrum, CavityWithoutSectionsEmitsNothing) {
  const ModelRun lin = run_model(index_coupled_laser(), {1.6, 1.61}, {.length = 0.1});
  EXPECT_EQ(lin.length, 0.0);
  EXPECT_EQ(lin.front, std::vector<double>({0.0, 0.0}));
  EXPECT_EQ(lin.rear, std::vector<double>({0.0, 0.0}));
  EXPECT_EQ(lin.max_rt_gain, 0.0);
  EXPECT_EQ(lin.max_gain_point, 0);
  const ModelRun db = run_model(index_coupled_laser(), {1.6}, {.length = 0.1, .log_scale = 1});
  EXPECT_EQ(db.front[0], -std::numeric_limits<double>::infinity());
  EXPECT_EQ(db.rear[0], -std::numeric_limits<double>::infinity());
}

TEST(DfbSpectrum, NoCouplingAndNoReflectionGiveNoRoundTripGain) {
  ParamSlots p = index_coupled_laser();
  p[slot::kappa_re] = 0.0;
  const ModelRun run = run_model(p, grid(1.59, 1.61, 9));
  EXPECT_EQ(run.max_rt_gain, 0.0);
  EXPECT_EQ(run.max_gain_point, 0);
}

// The round-trip gain of a Fabry-Perot laser is r_rear·r_front·e^(2·alpha·L)
// at every position; with a parabolic gain it peaks at the gain peak.
TEST(DfbSpectrum, MaximumRoundTripGainAndItsWavelength) {
  ParamSlots p = fabry_perot_laser();
  p[slot::gain2] = 0.5;
  p[slot::e_peak] = 0.8;
  const double peak_wavelength = kHc / (0.8 * kCharge);
  const std::vector<double> wavelengths = {1.52, peak_wavelength, 1.60};
  const ModelRun run = run_model(p, wavelengths, {.length = 300.0, .int_loss = 0.0004, .confinement = 0.9});
  const double alpha = (0.002 * 0.9 - 0.0004) / 2;
  EXPECT_NEAR(run.max_rt_gain, 0.55 * 0.55 * std::exp(2 * alpha * 300.0), 1e-12);
  EXPECT_EQ(run.max_gain_point, 2);

  // Ties keep the earlier wavelength.
  EXPECT_EQ(run_model(p, {peak_wavelength, peak_wavelength}).max_gain_point, 1);
  EXPECT_EQ(run_model(p, {1.60, peak_wavelength, peak_wavelength, 1.52}).max_gain_point, 2);
}

TEST(DfbSpectrum, NaNGainRunsIntoTheMaximumAtTheLastWavelength) {
  ParamSlots p = index_coupled_laser();
  p[slot::g_peak] = kNaN;
  const ModelRun run = run_model(p, {1.599, 1.6, 1.601});
  EXPECT_TRUE(std::isnan(run.max_rt_gain));
  EXPECT_EQ(run.max_gain_point, 3);
  EXPECT_TRUE(std::isnan(run.front[0]));
  EXPECT_TRUE(std::isnan(run.rear[2]));
}

TEST(DfbSpectrum, DecibelsOnlyForLogScaleOne) {
  ParamSlots p = index_coupled_laser();
  p[slot::r_front] = 0.3;
  p[slot::adj_factor] = 2.5e-3;
  const std::vector<double> wavelengths = grid(1.595, 1.605, 11);
  const ModelRun linear = run_model(p, wavelengths, {.log_scale = 0});
  const ModelRun db = run_model(p, wavelengths, {.log_scale = 1});
  for (size_t i = 0; i < wavelengths.size(); ++i) {
    EXPECT_NEAR(db.front[i], 10 * std::log10(linear.front[i]), 1e-12);
    EXPECT_NEAR(db.rear[i], 10 * std::log10(linear.rear[i]), 1e-12);
  }
  EXPECT_EQ(db.max_rt_gain, linear.max_rt_gain);
  for (int other : {2, -1}) {
    const ModelRun run = run_model(p, wavelengths, {.log_scale = other});
    EXPECT_EQ(run.front, linear.front) << other;
    EXPECT_EQ(run.rear, linear.rear) << other;
  }
  // A negative scale has no logarithm.
  p[slot::adj_factor] = -1.0;
  EXPECT_TRUE(std::isnan(run_model(p, {1.6}, {.log_scale = 1}).front[0]));
}

// A second-order grating of twice the period has the same Bragg constant and
// the same cavity, so the same spectrum, bit for bit.
TEST(DfbSpectrum, SecondOrderGratingOfTwiceThePeriod) {
  const ParamSlots first = index_coupled_laser();
  ParamSlots second = first;
  second[slot::period] = 0.5;
  const std::vector<double> wavelengths = grid(1.595, 1.605, 21);
  const ModelRun a = run_model(first, wavelengths);
  const ModelRun b = run_model(second, wavelengths, {.bragg_number = 2});
  EXPECT_EQ(a.length, b.length);
  EXPECT_EQ(a.front, b.front);
  EXPECT_EQ(a.rear, b.rear);
  // The same period in second order moves the Bragg wavelength to 0.8 µm.
  const ModelRun moved = run_model(first, wavelengths, {.bragg_number = 2});
  EXPECT_NE(moved.front, a.front);
}

TEST(DfbSpectrum, InputsWithoutACavityGiveNaNSpectra) {
  struct Case {
    double length, period, phase_rear;
  };
  const std::vector<Case> cases = {
      {300.0, 0.0, 0.0},  {300.0, -0.25, 0.0}, {300.0, kNaN, 0.0}, {1e12, 1e-3, 0.0},
      {-300.0, 0.25, 0.0}, {0.1, 0.25, 6.0},   {300.0, 0.25, kNaN}, {3e10, 15.0, 0.0},
  };
  for (const Case& c : cases) {
    ParamSlots p = index_coupled_laser();
    p[slot::period] = c.period;
    p[slot::phase_rear] = c.phase_rear;
    const ModelRun run = run_model(p, {1.6, 1.61}, {.length = c.length});
    for (double v : run.front) EXPECT_TRUE(std::isnan(v)) << c.length << " " << c.period;
    for (double v : run.rear) EXPECT_TRUE(std::isnan(v)) << c.length << " " << c.period;
    EXPECT_TRUE(std::isnan(run.max_rt_gain));
    EXPECT_EQ(run.max_gain_point, 0);
  }
}

// ---------------------------------------------------------------------------
// Physics

// Without coupling and facet reflections the cavity is a travelling-wave
// amplifier: the emission of a section at z reaches the front facet amplified
// by e^(2·alpha·(L − z)) in power and the rear by e^(2·alpha·z), nothing
// returns, and each spectrum is the sum over the section midpoints times
// adj_factor/2.
TEST(DfbSpectrumPhysics, TravellingWaveAmplifier) {
  ParamSlots p = index_coupled_laser();
  p[slot::kappa_re] = 0.0;
  p[slot::adj_factor] = 3.0;
  struct Cavity {
    double length;
    std::vector<double> z, dz;
  };
  std::vector<Cavity> cavities = {{25.0, {5, 15, 22.5}, {10, 10, 5}}, {7.0, {3.5}, {7}}, {300.0, {}, {}}};
  for (int j = 0; j < 30; ++j) {
    cavities[2].z.push_back(5.0 + 10 * j);
    cavities[2].dz.push_back(10.0);
  }
  const double alpha = (0.002 * 0.8 - 0.0003) / 2;
  for (const Cavity& c : cavities) {
    const ModelRun run =
        run_model(p, {1.58, 1.6}, {.length = c.length, .int_loss = 0.0003, .confinement = 0.8});
    double front = 0.0, rear = 0.0;
    for (size_t j = 0; j < c.z.size(); ++j) {
      front += c.dz[j] * std::exp(2 * alpha * (c.length - c.z[j]));
      rear += c.dz[j] * std::exp(2 * alpha * c.z[j]);
    }
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(run.front[i], front * 3.0 / 2, 1e-12 * front) << c.length;
      EXPECT_NEAR(run.rear[i], rear * 3.0 / 2, 1e-12 * rear) << c.length;
    }
  }
}

// Without coupling the facets make a Fabry-Perot cavity: the spectrum peaks
// where the round trip holds a whole number of wavelengths, 2·n(λ)·L/λ = m,
// and the modes are λ²/(2·n_g·L) apart, with the group index
// n_g = n − λ·dn/dλ (here slot 4, since n = ng + dndl·λ).
TEST(DfbSpectrumPhysics, FabryPerotCombMatchesModeSpacing) {
  const ParamSlots p = fabry_perot_laser();
  const double length = 300.0, n_g = 3.6, dndl = -0.25;
  const std::vector<double> wavelengths = grid(1.545, 1.556, 4401);
  const ModelRun run = run_model(p, wavelengths, {.length = length});

  std::vector<double> peaks;
  for (size_t i = 1; i + 1 < wavelengths.size(); ++i) {
    const double l = run.front[i - 1], c = run.front[i], r = run.front[i + 1];
    if (c > l && c >= r) {
      // Parabola through the three points.
      const double step = wavelengths[i + 1] - wavelengths[i];
      peaks.push_back(wavelengths[i] + 0.5 * step * (l - r) / (l - 2 * c + r));
    }
  }
  ASSERT_GE(peaks.size(), 8u);
  for (size_t k = 0; k < peaks.size(); ++k) {
    const double lambda = peaks[k];
    const double order = 2 * (n_g + dndl * lambda) * length / lambda;
    // The model's 2π is the single-precision one, 2.8e-8 relative above 2π,
    // which moves an order near 1390 by 4e-5.
    EXPECT_NEAR(order, std::round(order), 1e-4) << lambda;
    if (k > 0) {
      const double mid = (peaks[k] + peaks[k - 1]) / 2;
      const double spacing = mid * mid / (2 * n_g * length);
      EXPECT_NEAR(peaks[k] - peaks[k - 1], spacing, 1e-5 * spacing) << mid;
    }
  }
  // The front and rear facets are alike, so are their spectra.
  for (size_t i = 0; i < wavelengths.size(); i += 97) {
    EXPECT_NEAR(run.front[i], run.rear[i], 1e-9 * run.front[i]);
  }
}

// Wavelengths at which the detuning from the Bragg constant is +d and −d, for
// a laser without dispersion (beta = 2π·ng/λ).
void symmetric_wavelengths(const ParamSlots& p, std::vector<double>& plus,
                           std::vector<double>& minus) {
  const double beta_bragg = kPi / p[slot::period];
  for (int k = 1; k <= 80; ++k) {
    const double d = k * 0.00025;
    plus.push_back(kTwoPi * p[slot::ng] / (beta_bragg + d));
    minus.push_back(kTwoPi * p[slot::ng] / (beta_bragg - d));
  }
}

// An index-coupled laser with anti-reflection facets and flat gain has a
// spectrum even in the detuning, with a stop band around the Bragg
// wavelength: its two strongest modes lie on either side, outside |delta| =
// kappa, and the emission at the Bragg wavelength is a deep minimum.
TEST(DfbSpectrumPhysics, IndexCoupledStopBandIsSymmetricInDetuning) {
  const ParamSlots p = index_coupled_laser();
  std::vector<double> plus, minus;
  symmetric_wavelengths(p, plus, minus);
  const ModelRun up = run_model(p, plus);
  const ModelRun down = run_model(p, minus);
  for (size_t k = 0; k < plus.size(); ++k) {
    EXPECT_NEAR(up.front[k], down.front[k], 1e-11 * up.front[k]) << k;
    EXPECT_NEAR(up.rear[k], down.rear[k], 1e-11 * up.rear[k]) << k;
  }
  // With both facets alike the two facets see the same spectrum.
  for (size_t k = 0; k < plus.size(); ++k) {
    EXPECT_NEAR(up.front[k], up.rear[k], 1e-9 * up.front[k]);
  }

  const size_t strongest = std::max_element(up.front.begin(), up.front.end()) - up.front.begin();
  const double kappa = 2.0 / 300.0;
  EXPECT_GT((strongest + 1) * 0.00025, kappa);
  const ModelRun bragg = run_model(p, {kTwoPi * p[slot::ng] / (kPi / p[slot::period])});
  EXPECT_LT(bragg.front[0], up.front[strongest] / 4);
}

// Swapping the facet reflectivities of a mirror-symmetric cavity (l_eff a
// whole number of sections, both grating phases 0) swaps the front and rear
// spectra, up to one thing: the grating phase at the front facet is
// 2·beta_bragg·l_eff = 2·nper·π with the single-precision π of the model,
// 2·nper·(π_single − π) ≈ 2.1e-4 rad off a whole turn for 1200 periods, which
// shifts the spectra by about 1e-4 relative. Setting the front facet's
// reflection phase to that angle puts the facet back on a whole turn and
// restores the mirror symmetry to rounding.
TEST(DfbSpectrumPhysics, SwappingFacetsSwapsSpectra) {
  ParamSlots rear_reflector = index_coupled_laser();
  rear_reflector[slot::r_rear] = 0.3;
  ParamSlots front_reflector = index_coupled_laser();
  front_reflector[slot::r_front] = 0.3;

  std::vector<double> wavelengths;
  symmetric_wavelengths(rear_reflector, wavelengths, wavelengths);
  const ModelRun a = run_model(rear_reflector, wavelengths);
  const ModelRun b = run_model(front_reflector, wavelengths);
  double worst = 0.0;
  for (size_t k = 0; k < wavelengths.size(); ++k) {
    worst = std::max({worst, relative_difference(a.front[k], b.rear[k]),
                      relative_difference(a.rear[k], b.front[k])});
  }
  EXPECT_LT(worst, 1e-3);
  EXPECT_GT(worst, 1e-6);  // the single-precision π does show

  const double front_grating_phase = 2 * 1200 * (kPi - M_PI);
  front_reflector[slot::fphase_front] = front_grating_phase;
  const ModelRun c = run_model(front_reflector, wavelengths);
  for (size_t k = 0; k < wavelengths.size(); ++k) {
    EXPECT_NEAR(a.front[k], c.rear[k], 1e-11 * a.front[k]);
    EXPECT_NEAR(a.rear[k], c.front[k], 1e-11 * a.rear[k]);
  }
}

// A reflecting facet breaks the symmetry in the detuning (conjugating the
// coupled-mode equations maps delta to −delta and kappa to −kappa*, that is
// the grating shifted by half a period against the facet), but flipping the
// sign of an index coupling together with the detuning is a symmetry.
TEST(DfbSpectrumPhysics, ReflectingFacetPairsDetuningWithCouplingSign) {
  ParamSlots p = index_coupled_laser();
  p[slot::r_rear] = 0.3;
  ParamSlots flipped = p;
  flipped[slot::kappa_re] = -p[slot::kappa_re];
  std::vector<double> plus, minus;
  symmetric_wavelengths(p, plus, minus);
  const ModelRun up = run_model(p, plus);
  const ModelRun down = run_model(p, minus);
  const ModelRun down_flipped = run_model(flipped, minus);
  double asymmetry = 0.0;
  for (size_t k = 0; k < plus.size(); ++k) {
    asymmetry = std::max(asymmetry, relative_difference(up.front[k], down.front[k]));
    EXPECT_NEAR(up.front[k], down_flipped.front[k], 1e-11 * up.front[k]) << k;
    EXPECT_NEAR(up.rear[k], down_flipped.rear[k], 1e-11 * up.rear[k]) << k;
  }
  EXPECT_GT(asymmetry, 0.1);
}

// ---------------------------------------------------------------------------
// Wavelengths shared out to threads

// The model written out on one thread from the building blocks: every
// section's matrices with their own phase factors, and the running maximum
// of the round-trip gain over the wavelengths and their sections in order.
// nan_sections counts, per wavelength, the sections with a NaN modulus.
struct SequentialRun {
  ModelRun run;
  int sections = 0;  // per wavelength
  std::vector<int> nan_sections;
};

SequentialRun sequential_model(const ParamSlots& p, const std::vector<double>& wavelengths,
                               RunOptions opt) {
  SequentialRun out;
  ModelRun& run = out.run;
  const CavityLayout layout = cavity_layout(opt.length, p[slot::period], p[slot::period],
                                            p[slot::phase_rear], p[slot::minus_phase_front]);
  const CavityCoupling c = cavity_coupling(p, opt.bragg_number);
  run.length = layout.l_eff;
  run.max_rt_gain = 0.0;
  run.max_gain_point = 0;
  out.sections = layout.nsection + 1;
  for (std::size_t i = 0; i < wavelengths.size(); ++i) {
    const WavelengthTerms w =
        wavelength_terms(p, wavelengths[i], opt.int_loss, opt.confinement, c);
    double front = 0.0, rear = 0.0;
    int nan_sections = 0;
    for_each_section(layout, [&](double z, double dz) {
      const RearResponse r = rear_response(rear_matrix(z, w, c).m, c.refl_rear);
      const FrontResponse f = front_response(front_matrix(z, layout.l_eff, w, c).m, c.refl_front);
      const Complex rt_gain = r.rho_rear * f.rho_front;
      const double distance = round_trip_distance(rt_gain);
      front = emission_term(modulus(r.rho_rear), modulus(f.xfer_front), dz, distance) + front;
      rear = emission_term(modulus(f.rho_front), modulus(rear_transfer(r)), dz, distance) + rear;
      const double gain = modulus(rt_gain);
      nan_sections += std::isnan(gain) ? 1 : 0;
      if (!(run.max_rt_gain >= gain)) {
        run.max_rt_gain = gain;
        run.max_gain_point = static_cast<int>(i) + 1;
      }
    });
    front = ((front * c.trans_front) * p[slot::adj_factor]) / 2.0;
    rear = ((rear * c.trans_rear) * p[slot::adj_factor]) / 2.0;
    if (opt.log_scale == 1) {
      front = (kLog10Of2 * std::log2(front)) * 10.0;
      rear = (kLog10Of2 * std::log2(rear)) * 10.0;
    }
    run.front.push_back(front);
    run.rear.push_back(rear);
    out.nan_sections.push_back(nan_sections);
  }
  return out;
}

bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void expect_same_bits(const ModelRun& got, const ModelRun& want, const std::string& what) {
  ASSERT_EQ(got.front.size(), want.front.size()) << what;
  for (std::size_t i = 0; i < want.front.size(); ++i) {
    ASSERT_TRUE(same_bits(got.front[i], want.front[i])) << what << " front " << i;
    ASSERT_TRUE(same_bits(got.rear[i], want.rear[i])) << what << " rear " << i;
  }
  EXPECT_TRUE(same_bits(got.max_rt_gain, want.max_rt_gain)) << what;
  EXPECT_EQ(got.max_gain_point, want.max_gain_point) << what;
  EXPECT_TRUE(same_bits(got.length, want.length)) << what;
}

struct ThreadLaser {
  std::string name;
  ParamSlots slots;
  RunOptions options;
};

std::vector<ThreadLaser> thread_lasers() {
  ParamSlots index = index_coupled_laser();
  index[slot::gain2] = 0.5;
  index[slot::r_rear] = 0.55;
  index[slot::phase_rear] = 0.7;

  ParamSlots gain = index_coupled_laser();
  gain[slot::kappa_re] = 0.0;
  gain[slot::kappa_im] = 0.002;
  gain[slot::r_front] = 0.3;
  gain[slot::minus_phase_front] = -1.1;

  ParamSlots complex = index_coupled_laser();
  complex[slot::kappa_im] = -0.0015;
  complex[slot::r_rear] = 0.3;
  complex[slot::r_front] = 0.55;
  complex[slot::phase_rear] = 2.5;
  complex[slot::minus_phase_front] = 0.4;

  // So much gain that the matrices of the sections near the facets overflow
  // and their round-trip gain is NaN, at the wavelengths near the gain peak
  // only (about 1.57 to 1.63 µm).
  ParamSlots overflowing = complex;
  overflowing[slot::g_peak] = 2.5;
  overflowing[slot::gain2] = 400.0;
  overflowing[slot::kappa_re] = -0.02;
  overflowing[slot::kappa_im] = 0.005;
  overflowing[slot::r_rear] = 0.5;
  overflowing[slot::r_front] = 0.5;

  return {{"index", index, {.length = 300.1}},
          {"gain", gain, {.length = 295.3, .int_loss = 0.0004, .confinement = 0.9}},
          {"complex", complex, {.length = 255.3}},
          {"overflowing", overflowing, {.length = 600.0}}};
}

// Wavelength lists: a few points, 200 and 400 points across the stop band,
// every value twice (ties between wavelengths far apart in the list), and
// NaN wavelengths (NaN in every section) first, in the middle and last.
std::vector<std::pair<std::string, std::vector<double>>> thread_wavelengths() {
  const double nan = kNaN;
  std::vector<double> twice = grid(1.55, 1.65, 100);
  const std::vector<double> once = twice;
  twice.insert(twice.end(), once.begin(), once.end());
  std::vector<double> nan_first = grid(1.55, 1.65, 200), nan_middle = nan_first, nan_last = nan_first;
  nan_first[0] = nan;
  nan_middle[77] = nan;
  nan_middle[120] = nan;
  nan_last[199] = nan;
  std::vector<double> nan_ties = twice;
  nan_ties[150] = nan;
  return {{"1", {1.6}},
          {"2", {1.599, 1.601}},
          {"3", {1.601, 1.6, 1.599}},
          {"200", grid(1.55, 1.65, 200)},
          {"400", grid(1.59, 1.61, 400)},
          {"ties", twice},
          {"nan first", nan_first},
          {"nan middle", nan_middle},
          {"nan last", nan_last},
          {"nan and ties", nan_ties},
          {"nan of 3", {1.6, nan, 1.601}}};
}

// Each wavelength's sums on whatever thread, the phase factors of each
// section shared by all wavelengths and the running maximum folded in
// wavelength order afterwards: the bits of the sequential model, for every
// coupling, scale, number of points and thread count.
TEST(DfbSpectrumThreads, GiveTheBitsOfTheSequentialModel) {
  bool partial_nan = false;
  for (const ThreadLaser& laser : thread_lasers()) {
    for (const auto& [list, wavelengths] : thread_wavelengths()) {
      for (int log_scale : {0, 1}) {
        RunOptions opt = laser.options;
        opt.log_scale = log_scale;
        const SequentialRun want = sequential_model(laser.slots, wavelengths, opt);
        for (int n : want.nan_sections) {
          partial_nan = partial_nan || (n > 0 && n < want.sections);
        }
        for (int threads : {1, 2, 3, 8}) {
          const ScopedThreadCount scoped(threads);
          expect_same_bits(run_model(laser.slots, wavelengths, opt), want.run,
                           laser.name + " " + list + " log " + std::to_string(log_scale) +
                               " threads " + std::to_string(threads));
        }
      }
    }
  }
  EXPECT_TRUE(partial_nan);
}

// The cases of the running maximum that the fold over the wavelengths must
// keep: ties keep the earliest wavelength, a NaN wavelength takes the
// maximum and a later one takes it back, a NaN at the end stays.
TEST(DfbSpectrumThreads, RunningMaximumAcrossWavelengths) {
  const ThreadLaser laser = thread_lasers()[2];
  const std::map<std::string, std::vector<double>> lists = [] {
    std::map<std::string, std::vector<double>> m;
    for (const auto& [name, list] : thread_wavelengths()) m[name] = list;
    return m;
  }();
  const ScopedThreadCount scoped(8);
  const ModelRun once = run_model(laser.slots, grid(1.55, 1.65, 100), laser.options);
  const ModelRun ties = run_model(laser.slots, lists.at("ties"), laser.options);
  EXPECT_EQ(ties.max_rt_gain, once.max_rt_gain);
  EXPECT_EQ(ties.max_gain_point, once.max_gain_point);

  const ModelRun clean = run_model(laser.slots, grid(1.55, 1.65, 200), laser.options);
  ASSERT_FALSE(std::isnan(clean.max_rt_gain));
  const ModelRun nan_last = run_model(laser.slots, lists.at("nan last"), laser.options);
  EXPECT_TRUE(std::isnan(nan_last.max_rt_gain));
  EXPECT_EQ(nan_last.max_gain_point, 200);
  // After a NaN the maximum starts again from the next wavelength, so it
  // cannot lie before the NaN.
  const ModelRun nan_middle = run_model(laser.slots, lists.at("nan middle"), laser.options);
  EXPECT_FALSE(std::isnan(nan_middle.max_rt_gain));
  EXPECT_GT(nan_middle.max_gain_point, 121);
  EXPECT_LE(nan_middle.max_rt_gain, clean.max_rt_gain);
}

// More sections than the phase table stores (a 41.2 mm cavity): the
// sections past it form their phase factors on the spot, with the same bits.
TEST(DfbSpectrumThreads, CavityLongerThanThePhaseTable) {
  ParamSlots p = index_coupled_laser();
  p[slot::g_peak] = -0.001;
  p[slot::kappa_re] = -0.0005;
  p[slot::r_rear] = 0.3;
  const RunOptions opt{.length = 41200.0};
  const CavityLayout layout = cavity_layout(opt.length, 0.25, 0.25, 0.0, 0.0);
  ASSERT_GT(static_cast<std::size_t>(layout.nsection), SectionPhaseTable::kMaxTabled);
  const std::vector<double> wavelengths = {1.5999, 1.6, 1.6001};
  const SequentialRun want = sequential_model(p, wavelengths, opt);
  for (int threads : {1, 3}) {
    const ScopedThreadCount scoped(threads);
    expect_same_bits(run_model(p, wavelengths, opt), want.run, "threads " + std::to_string(threads));
  }
}

}  // namespace
}  // namespace dfb
