/*
 * Numeric steps of the starting estimate, all without shared state. Peak wavelengths and
 * intensities give the stop band and the strongest peak. Mode spacing and Bragg wavelength give
 * the group index, which feeds the grating period, dispersion and effective index. Those in turn
 * give facet reflectivity, a whole-period length, rear phase, index coupling and net gain, and the
 * first fit flags.
 */
#include "estimate/starting_values.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace dfb {
namespace {

constexpr double kTwoPi = 6.2831854820251465;  // single-precision 2 pi, widened
constexpr double kHc = 1.9864775901806079e-19;        // h c [J um]
constexpr double kElectron = 1.6020000460965951e-19;  // elementary charge [C]

// Stop-band width to index coupling, and the facet correction of a finite
// cavity.
constexpr double kKappaPerDbeta = 0.6169400215148926;
constexpr double kKappaFacetTerm = 2.2077999114990234;

// Effective index assumed for a derived period when the group index exceeds it.
constexpr double kTwiceAssumedIndex = 6.5;
constexpr double kAssumedIndex = 3.25;

// Floor for the strongest searches: nothing at or below -1000 wins, so their results keep 0.
constexpr double kNoIntensity = -1000.0;

}  // namespace

// Strict > keeps the first of equal gaps. Fewer than 4 peaks leave the loop empty and return the
// default WidestGap. Example peaks 1.540, 1.541, 1.543, 1.544, 1.545: i=2 gives gap 0.002 and i=3
// gives 0.001, so ibragg 2 and braggwave 1.542.
WidestGap widest_gap(std::span<const double> peak_wavelength) {
  WidestGap best;
  double largest = 0.0;
  const int npeaks = static_cast<int>(peak_wavelength.size());
  // Peaks 1 and npeaks lie at the ends of the found range and may be
  // misplaced; only the gaps between peaks 2..npeaks-1 are considered.
  for (int i = 2; i <= npeaks - 2; ++i) {
    const double low = peak_wavelength[static_cast<std::size_t>(i - 1)];
    const double high = peak_wavelength[static_cast<std::size_t>(i)];
    const double gap = high - low;
    if (gap > largest) {
      largest = gap;
      best.braggwave = (low + high) / 2.0;
      // 1-based number of the lower peak; the gap lies between 0-based entries ibragg-1 and
      // ibragg.
      best.ibragg = i;
    }
  }
  return best;
}

// 1-based number of the strongest of peaks 2..npeaks-1, the first of equal ones; 0 when none is
// above -1000.
int strongest_peak(std::span<const double> peak_intensity) {
  double strongest = kNoIntensity;
  int imax = 0;
  const int npeaks = static_cast<int>(peak_intensity.size());
  for (int i = 2; i <= npeaks - 2; ++i) {
    const double v = peak_intensity[static_cast<std::size_t>(i - 1)];
    if (v > strongest) {
      strongest = v;
      imax = i;
    }
  }
  return imax;
}

double strongest_point_wavelength(std::span<const float> wavelength, std::span<const float> intensity) {
  double strongest = kNoIntensity;
  double braggwave = 0.0;
  // Runs over the shorter of the two spans.
  for (std::size_t i = 0; i < intensity.size() && i < wavelength.size(); ++i) {
    if (static_cast<double>(intensity[i]) > strongest) {
      strongest = static_cast<double>(intensity[i]);
      braggwave = static_cast<double>(wavelength[i]);
    }
  }
  return braggwave;
}

ModeSpacing mode_spacing(double peak2_wavelength, double last_but_one_wavelength, int npeaks, double braggwave,
                         double cavity_length) {
  ModeSpacing m;
  // Peaks 2 and npeaks-1 are npeaks-3 spacings apart, so npeaks must be at least 4.
  m.dlam = (last_but_one_wavelength - peak2_wavelength) / static_cast<double>(npeaks - 3);
  m.ng = (braggwave * braggwave) / ((2.0 * m.dlam) * cavity_length);
  return m;
}

// Written as a negated <= so that NaN counts as positive.
bool dndl_positive(double dndl) { return !(dndl <= 0.0); }

// Assumes effective index 3.25 first. Example braggwave 1.55, ng 3.6: dndl = -0.226, so period
// 0.2385 and neff 3.25 stay. A positive dndl (ng below 3.25, or NaN) switches to neff = ng and
// dndl 0.
GratingIndex derived_grating(double braggwave, double ng) {
  GratingIndex g;
  g.period = braggwave / kTwiceAssumedIndex;
  g.dndl = (kAssumedIndex - ng) / braggwave;
  if (dndl_positive(g.dndl)) {
    g.neff = ng;
    g.period = braggwave / (2.0 * ng);
    g.dndl = 0.0;
  } else {
    g.neff = braggwave / (2.0 * g.period);
  }
  return g;
}

GratingIndex given_grating(double braggwave, double ng, double period) {
  GratingIndex g;
  g.period = period;
  g.neff = braggwave / (2.0 * period);
  g.dndl = (g.neff - ng) / braggwave;
  return g;
}

// Normal-incidence amplitude reflectivity; neff 3.25 gives 0.529.
double cleaved_facet_reflectivity(double neff) { return (neff - 1.0) / (neff + 1.0); }

// Takes 1-based columns, padded with spaces past the end of the title.
std::string title_field(std::string_view title, int first, int count) {
  std::string field(static_cast<std::size_t>(count), ' ');
  for (int k = 0; k < count; ++k) {
    const std::size_t pos = static_cast<std::size_t>(first - 1 + k);
    if (pos < title.size()) field[static_cast<std::size_t>(k)] = title[pos];
  }
  return field;
}

bool keeps_template_facets(std::string_view title) { return title_field(title, 7, 5) == "AR-HR"; }

double whole_period_length(double cavity_length, double period) {
  // Whole periods that fit, truncated toward zero, plus one.
  const double nper = std::trunc(cavity_length / period);
  // Example: length 300 and period 0.2385 give 1257 + 1 = 1258 periods, 300.033.
  return (nper + 1.0) * period;
}

double rear_grating_phase(double ng, double dndl, double peak2_wavelength, double cavity_length, double period) {
  const double neff2 = ng + dndl * peak2_wavelength;
  const double rt_phase = (2.0 * ((neff2 * kTwoPi) / peak2_wavelength)) * cavity_length;
  // Remainder of the round-trip phase in one turn, with the sign of the phase.
  const double r = rt_phase - kTwoPi * std::trunc(rt_phase / kTwoPi);
  return (r * peak2_wavelength) / ((2.0 * neff2) * period);
}

double index_coupling(double ng, double dndl, double braggwave, double gap_low_wavelength,
                      double gap_high_wavelength, double cavity_length) {
  const double dbeta =
      (kTwoPi * (ng + dndl * braggwave)) * ((1.0 / gap_low_wavelength) - (1.0 / gap_high_wavelength));
  double k_index = kKappaPerDbeta * dbeta - kKappaFacetTerm / cavity_length;
  // A stop band too narrow to outweigh the facet term gives 0, never a negative coupling.
  if (k_index < 0.0) k_index = 0.0;
  return k_index;
}

// The power must stay in single precision.
static_assert(std::is_same_v<decltype(std::pow(1.0f, 1.0f)), float>);

// Example: -30 dB gives 0.001.
float db_to_linear(float db) {
  const float tenth = db / 10.0f;
  return std::pow(10.0f, tenth);
}

double net_peak_gain(float peak, float valley, int log_scale, double r_rear, double r_front,
                     double cavity_length, double confinement, double int_loss) {
  float pp = peak;
  float pv = valley;
  if (log_scale == 1) {
    pp = db_to_linear(pp);
    pv = db_to_linear(pv);
  }
  const double sp = std::sqrt(static_cast<double>(pp));
  const double sv = std::sqrt(static_cast<double>(pv));
  // A peak not above its valley makes this 0 or negative, and zero facet reflectivity makes the
  // second log infinite. The result is then not finite, which the pipeline tests for.
  const double ratio = (sp - sv) / (sp + sv);
  return (std::log(ratio) + std::log(1.0 / (r_rear * r_front))) / (confinement * cavity_length) +
         int_loss / confinement;
}

// Photon energy in eV for a wavelength in um; 1.55 um gives 0.800.
double gain_peak_energy(double braggwave) { return kHc / (braggwave * kElectron); }

FitFlags first_fit_flags(std::string_view type_code, std::span<const CouplingRule> rules) {
  FitFlags flags{};
  flags[slot::g_peak] = 1;
  flags[slot::gain2] = 1;
  flags[slot::e_peak] = 1;
  flags[slot::ng] = 1;
  flags[slot::dndl] = 1;
  // Only the first matching rule counts. With no match both coupling flags stay 0, as do all flags
  // not set here.
  for (const CouplingRule& rule : rules) {
    if (rule.type_code == type_code) {
      flags[slot::kappa_re] = rule.kappa_re_flag;
      flags[slot::kappa_im] = rule.kappa_im_flag;
      break;
    }
  }
  flags[slot::adj_factor] = 1;
  flags[slot::phase_rear] = 1;
  flags[slot::minus_phase_front] = 1;
  return flags;
}

}  // namespace dfb
