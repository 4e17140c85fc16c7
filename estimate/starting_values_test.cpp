#include "estimate/starting_values.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace dfb {
namespace {

constexpr double kTwoPi = 6.283185307179586;

TEST(WidestGap, OnlyGapsBetweenInnerPeaksCountAndTheFirstOfEqualsWins) {
  struct Case {
    std::string name;
    std::vector<double> peaks;
    double braggwave;
    int ibragg;
  };
  const std::vector<Case> cases = {
      // Four peaks: only the gap between peaks 2 and 3.
      {"four peaks", {1.540, 1.545, 1.548, 1.560}, (1.545 + 1.548) / 2.0, 2},
      // The gaps 1-2 and 5-6 are wider but lie at the ends.
      {"end gaps ignored", {1.50, 1.54, 1.545, 1.552, 1.556, 1.60}, (1.545 + 1.552) / 2.0, 3},
      {"equal gaps", {1.5, 1.5078125, 1.515625, 1.5234375, 1.53125}, (1.5078125 + 1.515625) / 2.0, 2},
      {"descending", {1.56, 1.55, 1.54, 1.53, 1.52}, 0.0, 0},
      {"three peaks", {1.54, 1.55, 1.56}, 0.0, 0},
      {"none", {}, 0.0, 0},
  };
  for (const auto& c : cases) {
    const WidestGap g = widest_gap(c.peaks);
    EXPECT_EQ(g.braggwave, c.braggwave) << c.name;
    EXPECT_EQ(g.ibragg, c.ibragg) << c.name;
  }
}

TEST(StrongestPeak, InnerPeaksOnlyFirstOfEqualsAndNothingAtOrBelowTheFloor) {
  EXPECT_EQ(strongest_peak(std::vector<double>{90.0, -30.0, -31.0, 90.0}), 2);
  EXPECT_EQ(strongest_peak(std::vector<double>{0.0, -40.0, -30.0, -30.0, -35.0, 0.0}), 3);
  EXPECT_EQ(strongest_peak(std::vector<double>{0.0, -1000.0, -1000.0, 0.0}), 0);
  EXPECT_EQ(strongest_peak(std::vector<double>{1.0, 2.0, 3.0}), 0);
}

TEST(StrongestPoint, FirstOfEqualMaximaAndZeroWithoutAnyPoint) {
  const std::vector<float> wl = {1.545f, 1.546f, 1.547f, 1.548f};
  EXPECT_EQ(strongest_point_wavelength(wl, std::vector<float>{-40.0f, -20.0f, -25.0f, -20.0f}),
            static_cast<double>(1.546f));
  EXPECT_EQ(strongest_point_wavelength({}, {}), 0.0);
  EXPECT_EQ(strongest_point_wavelength(wl, std::vector<float>(4, -1000.0f)), 0.0);
}

TEST(ModeSpacing, RecoversTheGroupIndexOfAFabryPerotComb) {
  // Modes of a 300 um cavity with group index 3.6 near 1.55 um are
  // lambda^2 / (2 ng L) apart.
  const double ng = 3.6;
  const double length = 300.0;
  const double lambda = 1.55;
  const double spacing = lambda * lambda / (2.0 * ng * length);
  const int npeaks = 9;
  const double peak2 = lambda - 3.0 * spacing;
  const double peak8 = peak2 + 6.0 * spacing;
  const ModeSpacing m = mode_spacing(peak2, peak8, npeaks, lambda, length);
  EXPECT_NEAR(m.dlam, spacing, 1e-15);
  EXPECT_NEAR(m.ng, ng, 1e-12);

  // With four peaks the spacing is the distance of peaks 2 and 3.
  EXPECT_DOUBLE_EQ(mode_spacing(1.5490, 1.5502, 4, 1.5496, 300.0).dlam, 1.5502 - 1.5490);
}

TEST(Grating, DerivedPeriodSatisfiesTheBraggConditionOnBothSidesOf325) {
  const double lambda = 1.55;
  // Group index below 3.25: taken as the effective index, no dispersion.
  const GratingIndex low = derived_grating(lambda, 3.2);
  EXPECT_EQ(low.neff, 3.2);
  EXPECT_EQ(low.dndl, 0.0);
  EXPECT_DOUBLE_EQ(low.period, lambda / 6.4);

  // Group index above 3.25: effective index 3.25, the dispersion takes the
  // difference so that ng + dndl * lambda is the effective index again.
  const GratingIndex high = derived_grating(lambda, 3.6);
  EXPECT_DOUBLE_EQ(high.period, lambda / 6.5);
  EXPECT_NEAR(high.neff, 3.25, 1e-15);
  EXPECT_DOUBLE_EQ(high.dndl, (3.25 - 3.6) / lambda);
  EXPECT_FALSE(dndl_positive(high.dndl));
  EXPECT_NEAR(3.6 + high.dndl * lambda, 3.25, 1e-15);

  // Exactly 3.25 takes the second branch: dndl is 0 but not positive.
  const GratingIndex edge = derived_grating(lambda, 3.25);
  EXPECT_DOUBLE_EQ(edge.period, lambda / 6.5);
  EXPECT_EQ(edge.dndl, 0.0);

  for (const GratingIndex& g : {low, high, edge}) {
    EXPECT_NEAR(2.0 * g.neff * g.period, lambda, 1e-15);
  }
}

TEST(Grating, GivenPeriodSetsTheEffectiveIndexAndItsDispersion) {
  const double lambda = 1.55;
  const double period = 0.24;  // neff = 1.55 / 0.48 = 3.229...
  const GratingIndex below = given_grating(lambda, 3.6, period);
  EXPECT_DOUBLE_EQ(below.neff, lambda / 0.48);
  EXPECT_EQ(below.period, period);
  EXPECT_NEAR(3.6 + below.dndl * lambda, below.neff, 1e-15);
  EXPECT_FALSE(dndl_positive(below.dndl));

  // A period implying an effective index above the group index gives a
  // positive dispersion.
  const GratingIndex above = given_grating(lambda, 3.0, period);
  EXPECT_TRUE(dndl_positive(above.dndl));
  EXPECT_TRUE(dndl_positive(std::numeric_limits<double>::quiet_NaN()));
}

TEST(Facets, CleavedFacetAndTheArHrCode) {
  EXPECT_DOUBLE_EQ(cleaved_facet_reflectivity(3.25), 2.25 / 4.25);
  const std::vector<std::pair<std::string, bool>> titles = {
      {"ICDFB AR-HR", true},
      {"GCDFB,AR-HR laser 7", true},
      {"ICDFB ar-hr", false},
      {"ICDFB  AR-HR", false},
      {"AR-HR ICDFB", false},
      {"ICDFB AR-H", false},
      {"ICDFB", false},
  };
  for (const auto& [title, keeps] : titles) EXPECT_EQ(keeps_template_facets(title), keeps) << title;
  EXPECT_EQ(title_field("ICD", 1, 5), "ICD  ");
}

TEST(CavityLength, OneWholePeriodMoreThanFitsIntoTheTemplateLength) {
  const double period = 0.25;
  EXPECT_EQ(whole_period_length(300.0, period), 300.25);    // exactly 1200 periods
  EXPECT_EQ(whole_period_length(300.2, period), 300.25);    // 1200.8 periods
  EXPECT_EQ(whole_period_length(299.99, period), 300.0);    // 1199.96 periods
  // 0.3 / 0.1 is 2.9999999999999996 in double: two whole periods, then one.
  EXPECT_EQ(whole_period_length(0.3, 0.1), 3.0 * 0.1);
}

TEST(RearPhase, PutsModeTwoOnAResonanceOfTheAdjustedCavity) {
  // The model shortens the cavity by period * phase / 2pi; with the
  // estimated phase the round trip of mode 2 is a whole number of turns.
  struct Case {
    double ng, dndl, lambda2, length, period;
  };
  for (const Case& c : {Case{3.6, 0.0, 1.5482, 350.07, 0.2153}, Case{3.7, -0.25, 1.5511, 300.2, 0.23846},
                        Case{3.2, 0.0, 1.3071, 401.0, 0.2042}}) {
    const double phase = rear_grating_phase(c.ng, c.dndl, c.lambda2, c.length, c.period);
    const double neff2 = c.ng + c.dndl * c.lambda2;
    const double l_eff = c.length - c.period * phase / kTwoPi;
    const double turns = 2.0 * neff2 * l_eff / c.lambda2;
    EXPECT_NEAR(turns, std::round(turns), 1e-6);
    EXPECT_GE(phase, 0.0);
    // The shift stays within one optical wavelength in the medium.
    EXPECT_LT(c.period * phase / kTwoPi, c.lambda2 / (2.0 * neff2));
  }
}

TEST(IndexCoupling, WorkedValueAndNeverNegative) {
  // 0.61694 * 2pi * 3.6 * (1/1.549 - 1/1.551) - 2.2078 / 300, worked in
  // 50-digit decimal arithmetic (the difference of the two wavenumbers
  // loses about three digits to cancellation).
  EXPECT_NEAR(index_coupling(3.6, 0.0, 1.55, 1.549, 1.551, 300.0), 0.004257616572275854, 1e-15);
  // The dispersion enters through the index at the Bragg wavelength.
  EXPECT_NEAR(index_coupling(3.7, -0.1, 1.0, 1.549, 1.551, 300.0), 0.004257616572275854, 1e-15);
  // Modes too close for the facet term: 0, without a minus sign.
  const double k = index_coupling(3.6, 0.0, 1.55, 1.5499, 1.5501, 300.0);
  EXPECT_EQ(k, 0.0);
  EXPECT_FALSE(std::signbit(k));
}

TEST(NetGain, RecoversTheSinglePassGainFromTheModeContrast) {
  // Airy transmission of a Fabry-Perot amplifier: peak and valley of the
  // emitted power go as 1/(1 - a)^2 and 1/(1 + a)^2 with a = r1 r2 exp(g L).
  const double g = 0.002;
  const double length = 300.0;
  const double r1 = 0.565;
  const double r2 = 0.5;
  const double a = r1 * r2 * std::exp(g * length);
  const double scale = 3.0e-6;
  const double peak = scale / ((1.0 - a) * (1.0 - a));
  const double valley = scale / ((1.0 + a) * (1.0 + a));
  // Linear intensities: only the rounding of the measured values to single
  // precision stands between the estimate and the truth.
  EXPECT_NEAR(net_peak_gain(static_cast<float>(peak), static_cast<float>(valley), 0, r1, r2, length, 1.0, 0.0), g,
              1e-9);
  // The same in dB.
  const float peak_db = static_cast<float>(10.0 * std::log10(peak));
  const float valley_db = static_cast<float>(10.0 * std::log10(valley));
  EXPECT_NEAR(net_peak_gain(peak_db, valley_db, 1, r1, r2, length, 1.0, 0.0), g, 2e-8);
  // Any other scale switch takes the values as linear.
  EXPECT_NEAR(net_peak_gain(static_cast<float>(peak), static_cast<float>(valley), 2, r1, r2, length, 1.0, 0.0), g,
              1e-9);
  // Confinement and internal loss: (ln a - ln r1 r2) / (Gamma L) + loss / Gamma.
  EXPECT_NEAR(net_peak_gain(static_cast<float>(peak), static_cast<float>(valley), 0, r1, r2, length, 0.5, 0.001),
              2.0 * g + 0.002, 2e-9);
  // No contrast: the logarithm of 0.
  EXPECT_EQ(net_peak_gain(1.0f, 1.0f, 0, r1, r2, length, 1.0, 0.0), -std::numeric_limits<double>::infinity());
}

TEST(DbToLinear, SinglePrecisionPowersOfTen) {
  static_assert(std::is_same_v<decltype(db_to_linear(0.0f)), float>);
  EXPECT_EQ(db_to_linear(0.0f), 1.0f);
  EXPECT_EQ(db_to_linear(10.0f), 10.0f);
  EXPECT_EQ(db_to_linear(20.0f), 100.0f);
  EXPECT_EQ(db_to_linear(-30.0f), 0.001f);
  // The exponent is x/10 rounded to single precision first: 3 dB gives
  // 10^0.300000011920929 = 1.99526238..., not the single-precision 10^0.3
  // (1.99526226...); likewise -35.2 dB (worked in 60-digit arithmetic).
  EXPECT_EQ(db_to_linear(3.0f), 1.9952623844146729f);
  EXPECT_EQ(db_to_linear(-35.2f), 0.0003019951982423663f);
}

TEST(GainPeak, PhotonEnergyOfTheBraggWavelength) {
  // h c / (lambda e) at 1.55 um, worked in 50-digit decimal arithmetic.
  EXPECT_NEAR(gain_peak_energy(1.55), 0.79999900649224798, 1e-16);
}

TEST(FitFlags, FirstFitFlagsByTypeCode) {
  const std::array<CouplingRule, 4> rules = {{{"ICDFB", 1, 0}, {"PCDFB", 1, 0}, {"GCDFB", 1, 1}, {"CCDFB", 1, 1}}};
  struct Case {
    std::string code;
    int flag8, flag9;
  };
  for (const Case& c : {Case{"ICDFB", 1, 0}, Case{"PCDFB", 1, 0}, Case{"GCDFB", 1, 1}, Case{"CCDFB", 1, 1},
                        Case{"icdfb", 0, 0}, Case{"XXDFB", 0, 0}, Case{"     ", 0, 0}}) {
    const FitFlags f = first_fit_flags(c.code, rules);
    const FitFlags expected = {1, 1, 1, 1, 1, 0, 0, c.flag8, c.flag9, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0};
    EXPECT_EQ(f, expected) << c.code;
  }
  // Without the "PCDFB" row a phase-shifted laser gets no coupling flag.
  const std::array<CouplingRule, 3> hint_rules = {{{"ICDFB", 1, 0}, {"GCDFB", 1, 1}, {"CCDFB", 1, 1}}};
  EXPECT_EQ(first_fit_flags("PCDFB", hint_rules)[slot::kappa_re], 0);
  EXPECT_EQ(first_fit_flags("PCDFB", hint_rules)[slot::kappa_im], 0);
}

}  // namespace
}  // namespace dfb
