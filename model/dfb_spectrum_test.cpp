#include "model/dfb_spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "model/cavity_terms.h"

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

}  // namespace
}  // namespace dfb
