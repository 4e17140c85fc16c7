#include "model/cavity_terms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace dfb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Section {
  double z;
  double dz;
};

std::vector<Section> sections_of(const CavityLayout& layout) {
  std::vector<Section> out;
  for_each_section(layout, [&](double z, double dz) { out.push_back({z, dz}); });
  return out;
}

CavityLayout layout_for(double length, double period, double phase_rear = 0.0,
                        double minus_phase_front = 0.0) {
  return cavity_layout(length, period, period, phase_rear, minus_phase_front);
}

// A complex-coupled laser near 1.6 µm with a rear grating phase, used where
// the matrices are checked against identities.
ParamSlots complex_coupled_laser() {
  ParamSlots p{};
  p[slot::g_peak] = 0.002;
  p[slot::gain2] = 0.05;
  p[slot::e_peak] = 0.78;
  p[slot::ng] = 3.4;
  p[slot::dndl] = -0.125;
  p[slot::kappa_re] = -0.006;
  p[slot::kappa_im] = 0.0015;
  p[slot::r_rear] = 0.3;
  p[slot::r_front] = 0.55;
  p[slot::period] = 0.25;
  p[slot::adj_factor] = 1.0;
  p[slot::phase_rear] = 0.7;
  p[slot::minus_phase_front] = -1.1;
  return p;
}

TEST(CavityLayout, WholePeriodsAndSections) {
  struct Case {
    double length, period;
    int nper;
    double l_eff;
    int nsection;
    double last_len;
  };
  const std::vector<Case> cases = {
      // 0.3/0.1 is 2.9999999999999996 in doubles: two whole periods.
      {0.3, 0.1, 2, 0.2, 0, 0.2},
      // A whole number of sections ends in a full last section, not an empty one.
      {300.0, 0.2, 1500, 300.0, 29, 10.0},
      {7.0, 0.25, 28, 7.0, 0, 7.0},
      {10.0, 0.25, 40, 10.0, 0, 10.0},
      {25.0, 0.25, 100, 25.0, 2, 5.0},
      // Lengths that are no whole number of periods are cut to one.
      {300.1, 0.25, 1200, 300.0, 29, 10.0},
      // Less than a period, or nothing: a cavity without sections.
      {0.1, 0.2, 0, 0.0, -1, 10.0},
      {0.0, 0.2, 0, 0.0, -1, 10.0},
  };
  for (const Case& c : cases) {
    const CavityLayout layout = layout_for(c.length, c.period);
    EXPECT_TRUE(layout.valid) << c.length;
    EXPECT_EQ(layout.nper, c.nper) << c.length;
    EXPECT_DOUBLE_EQ(layout.l_eff, c.l_eff) << c.length;
    EXPECT_EQ(layout.nsection, c.nsection) << c.length;
    EXPECT_DOUBLE_EQ(layout.last_len, c.last_len) << c.length;
  }
}

TEST(CavityLayout, GratingPhasesShortenTheCavity) {
  // l_eff = period·(nper − (phase_rear + phase_front)/2π), slot 17 holding
  // minus phase_front. A phase of π (as carried, kPi = kTwoPi/2) removes half
  // a period.
  const double period = 0.25;
  EXPECT_DOUBLE_EQ(layout_for(300.0, period, kPi, 0.0).l_eff, 300.0 - 0.125);
  EXPECT_DOUBLE_EQ(layout_for(300.0, period, 0.0, -kPi).l_eff, 300.0 - 0.125);
  EXPECT_DOUBLE_EQ(layout_for(300.0, period, kPi, -kPi).l_eff, 300.0 - 0.25);
  // Opposite phases cancel.
  EXPECT_DOUBLE_EQ(layout_for(300.0, period, 1.3, 1.3).l_eff, 300.0);
  // A phase that takes l_eff just below a multiple of 10 leaves 29 full
  // sections and a short last one.
  const CavityLayout shortened = layout_for(300.0, period, kPi, 0.0);
  EXPECT_EQ(shortened.nsection, 29);
  EXPECT_NEAR(shortened.last_len, 9.875, 1e-12);
}

TEST(CavityLayout, PeriodsCountedAndGratingPeriodAreSeparate) {
  // Periods counted with 0.2 (1500 of them), cavity built with 0.2002.
  const CavityLayout layout = cavity_layout(300.0, 0.2, 0.2002, 0.0, 0.0);
  EXPECT_EQ(layout.nper, 1500);
  EXPECT_DOUBLE_EQ(layout.l_eff, 1500 * 0.2002);
  EXPECT_EQ(layout.nsection, 30);
  EXPECT_NEAR(layout.last_len, 0.3, 1e-9);
}

TEST(CavityLayout, InputsWithoutACavityGiveNoSection) {
  struct Case {
    double length, count_period, period, phase_rear;
    bool l_eff_is_nan;
  };
  const std::vector<Case> cases = {
      {300.0, 0.0, 0.0, 0.0, true},          // zero period: 300/0 is infinite
      {0.0, 0.0, 0.0, 0.0, true},            // 0/0
      {300.0, -0.2, -0.2, 0.0, true},        // negative period
      {300.0, kNaN, kNaN, 0.0, true},
      {300.0, 0.2, -0.2, 0.0, true},         // grating period not positive
      {1e12, 1e-3, 1e-3, 0.0, true},         // 1e15 periods: beyond 32 bits
      {-1e12, 1e-3, 1e-3, 0.0, true},
      {kInf, 0.2, 0.2, 0.0, true},
      {kNaN, 0.2, 0.2, 0.0, true},
      {-300.0, 0.2, 0.2, 0.0, false},        // negative l_eff
      {0.1, 0.2, 0.2, 6.0, false},           // phase takes l_eff below 0
      {300.0, 0.2, 0.2, kNaN, true},         // NaN phase: NaN l_eff
      {3e10, 15.0, 15.0, 0.0, false},        // 3e9 sections: beyond 32 bits
  };
  for (const Case& c : cases) {
    const CavityLayout layout = cavity_layout(c.length, c.count_period, c.period, c.phase_rear, 0.0);
    EXPECT_FALSE(layout.valid) << c.length << " " << c.period;
    EXPECT_EQ(layout.nsection, -1);
    EXPECT_EQ(std::isnan(layout.l_eff), c.l_eff_is_nan) << c.length << " " << c.period;
    EXPECT_TRUE(sections_of(layout).empty());
  }
  // The largest period count that fits still builds a cavity.
  const CavityLayout edge = cavity_layout(2147483647.5, 1.0, 1e-9, 0.0, 0.0);
  EXPECT_TRUE(edge.valid);
  EXPECT_EQ(edge.nper, 2147483647);
}

TEST(CavitySections, MidpointsAndLengths) {
  const std::vector<Section> s300 = sections_of(layout_for(300.0, 0.2));
  ASSERT_EQ(s300.size(), 30u);
  for (int j = 0; j < 30; ++j) {
    EXPECT_EQ(s300[j].z, 5.0 + 10.0 * j);
    EXPECT_EQ(s300[j].dz, 10.0);
  }

  const std::vector<Section> s7 = sections_of(layout_for(7.0, 0.25));
  ASSERT_EQ(s7.size(), 1u);
  EXPECT_EQ(s7[0].z, 3.5);
  EXPECT_EQ(s7[0].dz, 7.0);

  const std::vector<Section> s10 = sections_of(layout_for(10.0, 0.25));
  ASSERT_EQ(s10.size(), 1u);
  EXPECT_EQ(s10[0].z, 5.0);
  EXPECT_EQ(s10[0].dz, 10.0);

  // Two full sections and a 5 µm one centred 2.5 µm before the front facet.
  const std::vector<Section> s25 = sections_of(layout_for(25.0, 0.25));
  ASSERT_EQ(s25.size(), 3u);
  EXPECT_EQ(s25[0].z, 5.0);
  EXPECT_EQ(s25[1].z, 15.0);
  EXPECT_EQ(s25[2].z, 22.5);
  EXPECT_EQ(s25[2].dz, 5.0);

  // The sections tile the cavity: lengths add up to l_eff and each midpoint
  // sits half a length past the end of the one before.
  const CavityLayout odd = layout_for(287.3, 0.2421875, 0.4, -0.9);
  double end = 0.0;
  for (const Section& s : sections_of(odd)) {
    EXPECT_NEAR(s.z, end + s.dz / 2, 1e-12);
    end += s.dz;
  }
  EXPECT_NEAR(end, odd.l_eff, 1e-12);
}

TEST(CavityCoupling, CouplingFacetsAndBraggConstant) {
  ParamSlots p = complex_coupled_laser();
  p[slot::fphase_rear] = 0.3;
  p[slot::fphase_front] = -0.2;
  const CavityCoupling c = cavity_coupling(p, 1);

  EXPECT_DOUBLE_EQ(c.beta_bragg, kPi / 0.25);
  // Second order: twice the propagation constant, 2π/period with the 2π
  // carried by the model.
  const CavityCoupling c2 = cavity_coupling(p, 2);
  EXPECT_EQ(c2.beta_bragg, kTwoPi / 0.25);
  EXPECT_EQ(c2.beta_bragg, 2.0 * c.beta_bragg);

  // kappa12·kappa21 = kappa² whatever the rear phase, which sits in
  // kappa12/kappa = e^(−i·phase_rear) and kappa21/kappa = e^(+i·phase_rear).
  // The front grating phase does not enter.
  const Complex kappa{-0.006, 0.0015};
  const Complex product = c.kappa12 * c.kappa21;
  const Complex square = kappa * kappa;
  EXPECT_NEAR(product.re, square.re, 1e-18);
  EXPECT_NEAR(product.im, square.im, 1e-18);
  const Complex turn12 = complex_div(c.kappa12, kappa);
  const Complex turn21 = complex_div(c.kappa21, kappa);
  EXPECT_NEAR(turn12.re, std::cos(0.7), 1e-14);
  EXPECT_NEAR(turn12.im, -std::sin(0.7), 1e-14);
  EXPECT_NEAR(turn21.re, std::cos(0.7), 1e-14);
  EXPECT_NEAR(turn21.im, std::sin(0.7), 1e-14);
  ParamSlots other_front = p;
  other_front[slot::minus_phase_front] = 2.5;
  const CavityCoupling c3 = cavity_coupling(other_front, 1);
  EXPECT_EQ(c3.kappa12.re, c.kappa12.re);
  EXPECT_EQ(c3.kappa21.im, c.kappa21.im);

  EXPECT_NEAR(modulus(c.refl_rear), 0.3, 1e-15);
  EXPECT_NEAR(std::atan2(c.refl_rear.im, c.refl_rear.re), 0.3, 1e-15);
  EXPECT_NEAR(modulus(c.refl_front), 0.55, 1e-15);
  EXPECT_NEAR(std::atan2(c.refl_front.im, c.refl_front.re), -0.2, 1e-15);
  EXPECT_DOUBLE_EQ(c.trans_rear, 1.0 - 0.09);
  EXPECT_DOUBLE_EQ(c.trans_front, 1.0 - 0.3025);
}

TEST(WavelengthTerms, GainIndexAndPropagationConstant) {
  const ParamSlots p = complex_coupled_laser();
  const CavityCoupling c = cavity_coupling(p, 1);
  const double lambda = 1.58;
  const WavelengthTerms w = wavelength_terms(p, lambda, 0.001, 0.8, c);

  // Photon energy 1.2398/λ eV (h·c/e with e = 1.602e-19).
  EXPECT_NEAR(w.e_photon, 1.9864775901806079e-19 / 1.602e-19 / lambda, 1e-7);
  const double offset = w.e_photon - 0.78;
  EXPECT_NEAR(w.net_gain, 0.002 - 0.05 * offset * offset, 1e-16);
  // 2π·n(λ)/λ with n = ng + dndl·λ.
  EXPECT_NEAR(w.beta, 2 * M_PI * (3.4 - 0.125 * lambda) / lambda, 1e-6);
  EXPECT_NEAR(w.alpha, (0.8 * w.net_gain - 0.001) / 2, 1e-18);
  EXPECT_DOUBLE_EQ(w.delta, w.beta - c.beta_bragg);

  // gamma_c² = kappa12·kappa21 − (delta + i·alpha)², with Re gamma_c >= 0.
  const Complex detuning{w.delta, w.alpha};
  const Complex target = c.kappa12 * c.kappa21 - detuning * detuning;
  const Complex square = w.gamma_c * w.gamma_c;
  EXPECT_NEAR(square.re, target.re, 1e-15 * modulus(target));
  EXPECT_NEAR(square.im, target.im, 1e-15 * modulus(target));
  EXPECT_GE(w.gamma_c.re, 0.0);
  const Complex one = w.gamma_c * w.gamma_inv;
  EXPECT_NEAR(one.re, 1.0, 1e-15);
  EXPECT_NEAR(one.im, 0.0, 1e-15);
}

// The shared transcendental values give exactly what the written formulas
// give with one complex exponential each.
TEST(SectionMatrix, SharedTranscendentalsAreBitIdentical) {
  const ParamSlots p = complex_coupled_laser();
  const CavityCoupling c = cavity_coupling(p, 1);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> wl(1.55, 1.65);
  std::uniform_real_distribution<double> len(0.0, 1200.0);
  for (int k = 0; k < 500; ++k) {
    const WavelengthTerms w = wavelength_terms(p, wl(rng), 0.0, 1.0, c);
    const double ell = len(rng);
    const HyperbolicTerms h = hyperbolic_terms(ell, w);
    const Complex e_plus = complex_exp(h.u);
    const Complex e_minus = complex_exp(Complex{-h.u.re, -h.u.im});
    EXPECT_EQ(h.ch.re, (e_plus.re + e_minus.re) / 2.0);
    EXPECT_EQ(h.ch.im, (e_plus.im + e_minus.im) / 2.0);
    EXPECT_EQ(h.sh.re, (e_plus.re - e_minus.re) / 2.0);
    EXPECT_EQ(h.sh.im, (e_plus.im - e_minus.im) / 2.0);

    const double theta = c.beta_bragg * ell;
    const PhasePair pp = phase_pair(theta);
    const Complex minus = complex_exp(Complex{0.0, -theta});
    const Complex plus = complex_exp(Complex{0.0, theta});
    EXPECT_EQ(pp.minus.re, minus.re);
    EXPECT_EQ(pp.minus.im, minus.im);
    EXPECT_EQ(pp.plus.re, plus.re);
    EXPECT_EQ(pp.plus.im, plus.im);

    // The rear matrix (from 0 to z) shares one phase pair for ℓ = σ = z.
    const SectionMatrix shared = rear_matrix(ell, w, c);
    const SectionMatrix general = section_matrix(ell - 0.0, ell + 0.0, w, c);
    EXPECT_EQ(shared.m.m11.re, general.m.m11.re);
    EXPECT_EQ(shared.m.m12.im, general.m.m12.im);
    EXPECT_EQ(shared.m.m21.re, general.m.m21.re);
    EXPECT_EQ(shared.m.m22.im, general.m.m22.im);
  }
}

bool same_bits(Complex a, Complex b) {
  return std::bit_cast<std::uint64_t>(a.re) == std::bit_cast<std::uint64_t>(b.re) &&
         std::bit_cast<std::uint64_t>(a.im) == std::bit_cast<std::uint64_t>(b.im);
}

bool same_bits(const TransferMatrix& a, const TransferMatrix& b) {
  return same_bits(a.m11, b.m11) && same_bits(a.m12, b.m12) && same_bits(a.m21, b.m21) &&
         same_bits(a.m22, b.m22);
}

// The phase table visits the sections of for_each_section, and the matrices
// made with its phase factors are those that form their own, bit for bit:
// for the stored sections and for those past the table (a 41.2 mm cavity).
TEST(SectionPhaseTable, MatricesOfEverySectionAreBitIdentical) {
  const ParamSlots p = complex_coupled_laser();
  const CavityCoupling c = cavity_coupling(p, 1);
  const WavelengthTerms w = wavelength_terms(p, 1.6004, 0.0, 1.0, c);
  for (double length : {7.1, 300.1, 41200.0}) {
    const CavityLayout layout =
        layout_for(length, p[slot::period], p[slot::phase_rear], p[slot::minus_phase_front]);
    SectionPhaseTable table;
    table.build(layout, c.beta_bragg);
    const std::vector<Section> expected = sections_of(layout);
    std::size_t j = 0;
    bool all_same = true;
    table.for_each_section([&](double z, double dz, const SectionPhases& phases) {
      const bool same_section = j < expected.size() && z == expected[j].z && dz == expected[j].dz;
      all_same = all_same && same_section &&
                 same_bits(front_matrix(z, layout.l_eff, w, c, phases).m,
                           front_matrix(z, layout.l_eff, w, c).m) &&
                 same_bits(rear_matrix(z, w, c, phases).m, rear_matrix(z, w, c).m);
      ++j;
    });
    EXPECT_EQ(j, expected.size()) << length;
    EXPECT_TRUE(all_same) << length;
  }
  ASSERT_GT(sections_of(layout_for(41200.0, p[slot::period])).size(), SectionPhaseTable::kMaxTabled);
}

double max_abs_difference(const TransferMatrix& a, const TransferMatrix& b) {
  return std::max({modulus(a.m11 - b.m11), modulus(a.m12 - b.m12), modulus(a.m21 - b.m21),
                   modulus(a.m22 - b.m22)});
}

TransferMatrix product(const TransferMatrix& x, const TransferMatrix& y) {
  return {x.m11 * y.m11 + x.m12 * y.m21, x.m11 * y.m12 + x.m12 * y.m22,
          x.m21 * y.m11 + x.m22 * y.m21, x.m21 * y.m12 + x.m22 * y.m22};
}

// Coupled-mode transfer matrices of a uniform grating have determinant 1 and
// compose: the stretch from z1 to z3 is the stretch from z2 to z3 after the
// one from z1 to z2. The front matrix after the rear one is the whole cavity.
TEST(SectionMatrix, UnitDeterminantAndComposition) {
  const ParamSlots p = complex_coupled_laser();
  const CavityCoupling c = cavity_coupling(p, 1);
  const double l_eff = 300.0;
  for (double lambda : {1.595, 1.6, 1.6004, 1.61}) {
    const WavelengthTerms w = wavelength_terms(p, lambda, 0.0, 1.0, c);
    for (double z : {5.0, 123.4, 295.0}) {
      const TransferMatrix a = front_matrix(z, l_eff, w, c).m;
      const TransferMatrix b = rear_matrix(z, w, c).m;
      for (const TransferMatrix& m : {a, b}) {
        const Complex det = m.m11 * m.m22 - m.m12 * m.m21;
        EXPECT_NEAR(det.re, 1.0, 1e-12);
        EXPECT_NEAR(det.im, 0.0, 1e-12);
      }
      const TransferMatrix whole = section_matrix(l_eff, l_eff, w, c).m;
      EXPECT_LT(max_abs_difference(product(a, b), whole), 1e-12) << lambda << " " << z;

      // A stretch between two inner points: z1 = z/2 to z3 = z + 1.
      const double z1 = z / 2, z3 = z + 1.0;
      const TransferMatrix first = section_matrix(z - z1, z + z1, w, c).m;
      const TransferMatrix second = section_matrix(z3 - z, z3 + z, w, c).m;
      const TransferMatrix direct = section_matrix(z3 - z1, z3 + z1, w, c).m;
      EXPECT_LT(max_abs_difference(product(second, first), direct), 1e-12);
    }
  }
}

// Without coupling the grating is a plain waveguide: forward waves gain
// e^(alpha·ℓ) and the backward ones the same, the matrix is diagonal, and the
// Bragg phase drops out of the round trip.
TEST(SectionMatrix, UncoupledGuideIsDiagonalPropagation) {
  ParamSlots p = complex_coupled_laser();
  p[slot::kappa_re] = 0.0;
  p[slot::kappa_im] = 0.0;
  const CavityCoupling c = cavity_coupling(p, 1);
  const WavelengthTerms w = wavelength_terms(p, 1.6, 0.0, 1.0, c);
  const double ell = 140.0;
  const TransferMatrix m = section_matrix(ell, ell, w, c).m;
  EXPECT_EQ(modulus(m.m12), 0.0);
  EXPECT_EQ(modulus(m.m21), 0.0);
  EXPECT_NEAR(modulus(m.m11), std::exp(w.alpha * ell), 1e-12);
  EXPECT_NEAR(modulus(m.m22), std::exp(-w.alpha * ell), 1e-12);
  // M22 = e^(−alpha·ℓ + i·beta·ℓ): the full propagation phase.
  const Complex expected = complex_exp(Complex{-w.alpha * ell, w.beta * ell});
  EXPECT_NEAR(m.m22.re, expected.re, 1e-9);
  EXPECT_NEAR(m.m22.im, expected.im, 1e-9);
}

}  // namespace
}  // namespace dfb
