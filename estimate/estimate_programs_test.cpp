// The four starting-value programs run as a user runs them: the real
// binaries in a scratch directory with real "dfb.new", "spec.dat" and
// "auto.dat" files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "model/dfb_spectrum.h"
#include "model/param_file.h"
#include "model/slots.h"
#include "textio/number_format.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using testing::program_path;
using testing::read_file;
using testing::run_program;
using testing::TempDir;
using testing::write_file;

constexpr double kHc = 1.9864775901806079e-19;
constexpr double kCharge = 1.6020000460965951e-19;

const std::vector<std::string> kAllPrograms = {"dfb_estimate_peak", "dfb_estimate", "dfb_estimate_auto",
                                               "dfb_estimate_manual"};

double energy_of_um(double um) { return kHc / (um * kCharge); }
double um_of_energy(double ev) { return kHc / (ev * kCharge); }

// An index-coupled DFB laser at 1.55 um with cleaved facets, below
// threshold: group index 3.6, index 3.25 at the Bragg wavelength, kappa*L
// 1.4. Spectra in dB.
ParamSet index_coupled_laser(double length = 350.0) {
  ParamSet p;
  p.title = "ICDFB";
  p.bragg_number = 1;
  p.cavity_length = length;
  p.ng = 3.6;
  p.dndl = (3.25 - 3.6) / 1.55;
  p.period = 1.55 / 6.5;
  p.kappa_re = -1.4 / length;
  p.g_peak = 0.0015;
  p.gain2 = 0.5;
  p.e_peak = energy_of_um(1.55);
  p.adj_factor = 1e-4;
  p.r_rear = 2.25 / 4.25;
  p.r_front = 2.25 / 4.25;
  p.log_scale = 1;
  p.read_wavelength = 1;
  return p;
}

// Wavelengths in nm: `n` points from `first` in steps of `step`.
std::vector<double> grid_nm(double first, double step, int n) {
  std::vector<double> nm;
  for (int i = 0; i < n; ++i) nm.push_back(first + step * i);
  return nm;
}

// The model's front-facet spectrum of `laser` at the wavelengths (nm).
std::vector<double> model_spectrum(const ParamSet& laser, const std::vector<double>& nm) {
  std::vector<double> um;
  for (double w : nm) um.push_back(w / 1000.0);
  std::vector<double> front(um.size());
  std::vector<double> rear(um.size());
  double max_rt_gain = 0.0;
  int max_gain_point = 0;
  double length = laser.cavity_length;
  dfb_spectrum(static_cast<int>(um.size()), set_slots(laser), um, front, rear, max_rt_gain, max_gain_point,
               laser.int_loss, laser.confinement, laser.bragg_number, length, laser.log_scale);
  return front;
}

std::string spectrum_text(const std::vector<double>& nm, const std::vector<double>& values) {
  std::string text;
  char line[96];
  for (std::size_t i = 0; i < nm.size(); ++i) {
    std::snprintf(line, sizeof line, "%.4f %.9g\n", nm[i], values[i]);
    text += line;
  }
  return text;
}

// A template as a user writes it: title, grating order, cavity length,
// period and its flag, the facets and the scale switch; everything else 0.
ParamSet template_of(const ParamSet& laser, int period_flag) {
  ParamSet t;
  t.title = laser.title;
  t.bragg_number = laser.bragg_number;
  t.cavity_length = laser.cavity_length;
  t.period = laser.period;
  t.fit_flags[slot::period] = period_flag;
  t.r_rear = laser.r_rear;
  t.r_front = laser.r_front;
  t.e_peak = energy_of_um(1.5);
  t.ng = 3.0;
  t.log_scale = laser.log_scale;
  t.read_wavelength = 0;
  return t;
}

ParamSet read_back(const TempDir& dir) {
  ParamSet p;
  read_params((dir / "dfb.new").string(), p);
  return p;
}

std::string record(const TempDir& dir, int number) {
  const std::vector<std::string> lines = testing::console_lines(read_file(dir / "dfb.new"));
  return number <= static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(number - 1)] : "<missing>";
}

// The wavelength of a spectrum point as the estimators hold it: the text of
// "spec.dat" read to single precision and divided by 1000 in single
// precision, widened to double (um).
double held_um(double nm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", nm);
  return static_cast<double>(std::strtof(text, nullptr) / 1000.0f);
}

std::string nm_text(double nm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", nm);
  return text;
}

// A Fabry-Perot comb in dB: peaks at the given point positions, each
// falling 1 dB per point on both sides, so that the valley between two
// peaks lies where their flanks cross. The first peak is at point 12, the
// next ones `spacing` points further each; 12 points follow the last peak.
// Wavelengths from 1545 nm in steps of 0.05 nm.
struct Comb {
  std::vector<double> nm;
  std::vector<double> db;
  std::vector<int> peaks;  // every peak of the comb; the finder drops the last
};

Comb make_comb(const std::vector<int>& spacing, const std::vector<double>& height) {
  Comb c;
  c.peaks.push_back(12);
  for (int s : spacing) c.peaks.push_back(c.peaks.back() + s);
  const int n = c.peaks.back() + 13;
  for (int i = 0; i < n; ++i) {
    c.nm.push_back(1545.0 + 0.05 * i);
    double y = -1e9;
    for (std::size_t k = 0; k < c.peaks.size(); ++k) y = std::max(y, height[k] - std::abs(i - c.peaks[k]));
    c.db.push_back(y);
  }
  return c;
}

// Nine peaks 20 points (1 nm) apart, except 30 points between peaks 4 and
// 5 (points 72 and 102): the finder keeps eight peaks, the widest inner gap
// is between peaks 4 and 5. Heights -20 dB, peak `strongest` (from 1) at
// -15 dB.
Comb stop_band_comb(int strongest = 4) {
  std::vector<double> height(9, -20.0);
  if (strongest > 0) height[static_cast<std::size_t>(strongest - 1)] = -15.0;
  return make_comb({20, 20, 20, 30, 20, 20, 20, 20}, height);
}

double peak_um(const Comb& c, int k) { return held_um(c.nm[static_cast<std::size_t>(c.peaks[static_cast<std::size_t>(k - 1)])]); }

std::string hints_naming(const Comb& c, int npeaks) {
  const int valley2 = (c.peaks[1] + c.peaks[2]) / 2;
  return nm_text(c.nm[static_cast<std::size_t>(c.peaks[1])]) + "\n" + nm_text(c.nm[static_cast<std::size_t>(valley2)]) +
         "\n" + nm_text(c.nm[static_cast<std::size_t>(c.peaks[static_cast<std::size_t>(npeaks - 2)])]) + "\n" +
         std::to_string(npeaks) + "\n";
}

// A directory with "spec.dat", the template "dfb.new" and, when given,
// "auto.dat".
struct WorkDir {
  std::string spec;
  ParamSet tmpl;
  std::string hints;  // no "auto.dat" when empty
};

void prepare(const TempDir& dir, const WorkDir& s) {
  write_file(dir / "spec.dat", s.spec);
  write_params(s.tmpl, (dir / "dfb.new").string());
  if (!s.hints.empty()) write_file(dir / "auto.dat", s.hints);
}

ParamSet comb_template(double length = 400.0, int period_flag = 1) {
  ParamSet laser = index_coupled_laser(length);
  return template_of(laser, period_flag);
}

WorkDir comb_setup(const Comb& c, double length = 400.0, int period_flag = 1) {
  return {spectrum_text(c.nm, c.db), comb_template(length, period_flag), hints_naming(c, static_cast<int>(c.peaks.size()) - 1)};
}

const std::string kStars(56, '*');
const std::string kTooFew = kStars + "\r\nspectrum is so noisy, or number of FP peaks is too small\r\n" + kStars + "\r\n1";

// ---------------------------------------------------------------------------
// Spectra made by the model from a known laser, estimated back.

TEST(EstimatePrograms, EveryVariantLandsNearAKnownLaser) {
  const ParamSet laser = index_coupled_laser();
  const std::vector<double> nm = grid_nm(1543.0, 0.035, 400);
  const std::vector<double> measured = model_spectrum(laser, nm);
  const double bragg_um = 1.55;
  const double spacing_um = bragg_um * bragg_um / (2.0 * laser.ng * laser.cavity_length);

  // The hint variants are told the peaks that dfb_estimate found.
  std::string hints;
  {
    TempDir dir;
    prepare(dir, {spectrum_text(nm, measured), template_of(laser, 1), ""});
    ASSERT_EQ(run_program(program_path("dfb_estimate"), dir.path()).exit_status, 0);
    const std::vector<std::string> rows = testing::console_lines(read_file(dir / "peak.new"));
    const int npeaks = static_cast<int>(rows.size()) / 2;
    ASSERT_GE(npeaks, 8);
    const auto nm_of = [](const std::string& row) { return nm_text(std::strtod(row.c_str(), nullptr)); };
    hints = nm_of(rows[2]) + "\n" + nm_of(rows[3]) + "\n" + nm_of(rows[static_cast<std::size_t>(2 * (npeaks - 2))]) +
            "\n" + std::to_string(npeaks) + "\n";
  }

  for (const std::string& program : kAllPrograms) {
    SCOPED_TRACE(program);
    TempDir dir;
    prepare(dir, {spectrum_text(nm, measured), template_of(laser, 1), hints});
    const auto run = run_program(program_path(program), dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
    const ParamSet estimate = read_back(dir);
    const double braggwave = um_of_energy(estimate.e_peak);
    // The manual variant takes the strongest mode, at the edge of the stop
    // band; the others the centre of the stop band.
    const double tolerance = program == "dfb_estimate_manual" ? 1.5 * spacing_um : spacing_um;
    EXPECT_NEAR(braggwave, bragg_um, tolerance);
    EXPECT_NEAR(estimate.ng, laser.ng, 0.03 * laser.ng);
    // Bragg condition of the derived period: 2 n(lambda_B) period = lambda_B.
    EXPECT_NEAR(2.0 * (estimate.ng + estimate.dndl * braggwave) * estimate.period, braggwave, 1e-6);
    EXPECT_NEAR(estimate.period, laser.period, 0.01 * laser.period);
    EXPECT_NEAR(estimate.r_rear, laser.r_rear, 0.01);
    // A cavity of whole periods within one period of the template length.
    EXPECT_NEAR(estimate.cavity_length, laser.cavity_length, estimate.period * 1.0001);
    // Below threshold: the net gain lies below the mirror loss of the
    // cleaved facets, and is of the size of the true one.
    EXPECT_GT(estimate.g_peak, 0.0);
    EXPECT_LT(estimate.g_peak, std::log(1.0 / (laser.r_rear * laser.r_front)) / laser.cavity_length);
    // The output-scale search found a scale.
    EXPECT_GT(estimate.adj_factor, 0.0);
  }
}

double mean_squared_deviation(const ParamSet& p, const std::vector<double>& nm, const std::vector<double>& measured) {
  const std::vector<double> model = model_spectrum(p, nm);
  double sum = 0.0;
  for (std::size_t i = 0; i < nm.size(); ++i) sum += (model[i] - measured[i]) * (model[i] - measured[i]);
  return sum / static_cast<double>(nm.size());
}

TEST(EstimatePrograms, TheFitStartedFromTheEstimateFindsTheLaser) {
  if (!std::filesystem::exists(program_path("dfb_fit"))) GTEST_SKIP() << "dfb_fit not built";
  const ParamSet laser = index_coupled_laser();
  const std::vector<double> nm = grid_nm(1543.0, 0.035, 400);
  const std::vector<double> measured = model_spectrum(laser, nm);
  for (const std::string& program : {std::string("dfb_estimate_peak"), std::string("dfb_estimate")}) {
    SCOPED_TRACE(program);
    TempDir dir;
    prepare(dir, {spectrum_text(nm, measured), template_of(laser, 1), ""});
    ASSERT_EQ(run_program(program_path(program), dir.path()).exit_status, 0);
    const double before = mean_squared_deviation(read_back(dir), nm, measured);
    ASSERT_EQ(run_program(program_path("dfb_fit"), dir.path()).exit_status, 0);
    const ParamSet fitted = read_back(dir);
    const double after = mean_squared_deviation(fitted, nm, measured);
    EXPECT_LT(after, before / 100.0);
    EXPECT_LT(after, 1e-2);  // dB^2
    EXPECT_NEAR(-fitted.kappa_re, -laser.kappa_re, 0.05 * -laser.kappa_re);
    EXPECT_NEAR(fitted.g_peak, laser.g_peak, 0.05 * laser.g_peak);
    EXPECT_NEAR(um_of_energy(fitted.e_peak), 1.55, 1e-4);
  }
}

// ---------------------------------------------------------------------------
// Synthetic Fabry-Perot combs with known peaks.

// Stop band of stop_band_comb: centre of peaks 4 and 5, and the mode spacing
// from peaks 2 and 7 (five spacings, one of them the wider gap).
double comb_bragg_um(const Comb& c) { return (peak_um(c, 4) + peak_um(c, 5)) / 2.0; }
double comb_ng(const Comb& c, double length) {
  const double dlam = (peak_um(c, 7) - peak_um(c, 2)) / 5.0;
  return comb_bragg_um(c) * comb_bragg_um(c) / (2.0 * dlam * length);
}

double value_of(const std::string& rec) { return std::strtod(rec.c_str(), nullptr); }

TEST(EstimatePrograms, PeakListShowsTheSinglePrecisionValuesOfTheSpectrum) {
  const Comb c = stop_band_comb();
  TempDir dir;
  prepare(dir, comb_setup(c));
  ASSERT_EQ(run_program(program_path("dfb_estimate"), dir.path()).exit_status, 0);
  const std::vector<std::string> rows = testing::console_lines(read_file(dir / "peak.new"));
  ASSERT_EQ(rows.size(), 16u);
  // Peak 5 at 1550.1 nm, held as 1.55009996891022 um; valley 4 where the
  // -15 dB flank of peak 4 meets the -20 dB flank of peak 5 (point 89,
  // 1549.45 nm, held as 1.54944992065430 um, -32 dB).
  EXPECT_EQ(rows[8], "  1550.09996891022  -20.0000000000000");
  EXPECT_EQ(rows[7], "  1549.44992065430  -32.0000000000000");
  const std::vector<int> valleys = {22, 42, 59, 89, 112, 132, 152, 172};
  for (int k = 0; k < 8; ++k) {
    const std::size_t p = static_cast<std::size_t>(c.peaks[static_cast<std::size_t>(k)]);
    const std::size_t v = static_cast<std::size_t>(valleys[static_cast<std::size_t>(k)]);
    EXPECT_EQ(rows[static_cast<std::size_t>(2 * k)], free_line(held_um(c.nm[p]) * 1000.0, " ", c.db[p])) << k;
    EXPECT_EQ(rows[static_cast<std::size_t>(2 * k + 1)], free_line(held_um(c.nm[v]) * 1000.0, " ", c.db[v])) << k;
  }
  // Line ends of the file.
  const std::string text = read_file(dir / "peak.new");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(EstimatePrograms, WrittenParameterFileRecordByRecord) {
  const Comb c = stop_band_comb();
  TempDir dir;
  prepare(dir, comb_setup(c));
  const auto run = run_program(program_path("dfb_estimate"), dir.path());
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  const std::vector<std::string> rec = testing::console_lines(read_file(dir / "dfb.new"));
  ASSERT_EQ(rec.size(), 18u);
  EXPECT_EQ(rec[0], "ICDFB               ");
  EXPECT_EQ(rec[1], "  1              bragg number");
  EXPECT_EQ(rec[5], "-.0000000E+00 0  K_gain  : gain coupling coefficient [1/um]");
  EXPECT_EQ(rec[7], "0.0000000E+00 1  net gain curvature [1/(um eV**2)]");
  EXPECT_EQ(rec[15], "-.0000000E+00 1  phase of the grating on front facet [degree]");
  EXPECT_EQ(rec[16], "         1 log scale (when 1, log scale)");
  EXPECT_EQ(rec[17], "         1 read wavelength from data file (when 1, from file)");
  // Fit flags of a first fit: period, facets fixed; gain, index, scale and
  // grating phases free; K_index free for an index-coupled laser.
  const std::string flags = "0101111110011";
  for (int r = 4; r <= 16; ++r) {
    EXPECT_EQ(rec[static_cast<std::size_t>(r - 1)].substr(13, 2), std::string(" ") + flags[static_cast<std::size_t>(r - 4)])
        << "record " << r;
  }
  // The gain peak sits at the stop-band centre.
  EXPECT_NEAR(value_of(rec[8]), comb_bragg_um(c) * 1000.0, 1e-3);
}

TEST(EstimatePrograms, DerivedPeriodBelowAndAboveGroupIndex325) {
  const Comb c = stop_band_comb();
  for (double length : {400.0, 300.0}) {
    SCOPED_TRACE(length);
    TempDir dir;
    prepare(dir, comb_setup(c, length));
    ASSERT_EQ(run_program(program_path("dfb_estimate"), dir.path()).exit_status, 0);
    const double bragg = comb_bragg_um(c);
    const double ng = comb_ng(c, length);
    const double period = value_of(record(dir, 4));
    const double n_bragg = value_of(record(dir, 11));
    const double dndl = value_of(record(dir, 12));
    const double power_r = value_of(record(dir, 13));
    if (length == 400.0) {
      ASSERT_LT(ng, 3.25);
      // The group index is the effective index, without dispersion.
      EXPECT_NEAR(period, bragg / (2.0 * ng), 1e-7);
      EXPECT_NEAR(n_bragg, ng, 1e-6 * ng);
      EXPECT_EQ(record(dir, 12).substr(0, 13), "0.0000000E+00");
      EXPECT_NEAR(power_r, std::pow((ng - 1.0) / (ng + 1.0), 2), 1e-7);
    } else {
      ASSERT_GT(ng, 3.25);
      // The index at the Bragg wavelength is 3.25, the dispersion makes up
      // the group index.
      EXPECT_NEAR(period, bragg / 6.5, 1e-7);
      EXPECT_NEAR(n_bragg, 3.25, 1e-6);
      EXPECT_NEAR(dndl, (3.25 - ng) / bragg, 1e-6);
      EXPECT_NEAR(power_r, std::pow(2.25 / 4.25, 2), 1e-7);
    }
    EXPECT_EQ(value_of(record(dir, 14)), power_r);
    // One whole period more than fits into the template length.
    EXPECT_NEAR(value_of(record(dir, 3)), (std::trunc(length / period) + 1.0) * period, 1e-4);
  }
}

TEST(EstimatePrograms, GivenPeriodWarnsAboutPositiveDispersion) {
  const Comb c = stop_band_comb();
  // Template length 400 um: group index about 2.73. A period of 0.25 um
  // makes the effective index 3.1, above it (dndl > 0); 0.3 um makes it
  // 2.58, below it.
  struct Case {
    double period;
    int flag;
  };
  for (const std::string& program : kAllPrograms) {
    const bool hints = program == "dfb_estimate_auto" || program == "dfb_estimate_manual";
    for (const Case& k : {Case{0.25, 0}, Case{0.25, 2}, Case{0.3, 0}}) {
      SCOPED_TRACE(program + " period " + std::to_string(k.period) + " flag " + std::to_string(k.flag));
      TempDir dir;
      WorkDir setup = comb_setup(c, 400.0, k.flag);
      setup.tmpl.period = k.period;
      prepare(dir, setup);
      const auto run = run_program(program_path(program), dir.path());
      ASSERT_EQ(run.exit_status, 0) << run.out;
      if (k.period == 0.25) {
        EXPECT_EQ(run.out, "warning : dndl > 0 !!\r\n");
        EXPECT_GT(value_of(record(dir, 12)), 0.0);
      } else {
        EXPECT_EQ(run.out, hints ? "don't mind if warning !!\r\n" : "");
        EXPECT_LT(value_of(record(dir, 12)), 0.0);
      }
      EXPECT_EQ(record(dir, 4), (k.period == 0.25 ? "0.2500000E+00" : "0.3000000E+00") + std::string(" 0  period of the grating [um]"));
    }
  }
}

TEST(EstimatePrograms, CavityLengthIsOneWholePeriodMoreThanFits) {
  const Comb c = stop_band_comb();
  struct Case {
    double length;
    std::string written;
  };
  for (const Case& k : {Case{300.0, "0.3002500E+03"}, Case{300.2, "0.3002500E+03"}, Case{299.99, "0.3000000E+03"}}) {
    TempDir dir;
    WorkDir setup = comb_setup(c, k.length, 0);
    setup.tmpl.period = 0.25;
    prepare(dir, setup);
    ASSERT_EQ(run_program(program_path("dfb_estimate"), dir.path()).exit_status, 0);
    EXPECT_EQ(record(dir, 3), k.written + "    cavity length [um]") << k.length;
  }
}

TEST(EstimatePrograms, StrongestPeakAwayFromTheStopBand) {
  struct Case {
    std::string program;
    int strongest;
    std::string out;
    bool bragg_at_strongest;
  };
  const std::string cant = "** I can't recognize braggwave correctly ! **\r\n";
  const std::string judged = "Braggwave is judged from intensity peak wavelength\r\n";
  const std::vector<Case> cases = {
      {"dfb_estimate_peak", 6, cant + judged, true},
      {"dfb_estimate_peak", 2, cant + judged, true},
      {"dfb_estimate", 6, cant, false},
      {"dfb_estimate", 2, cant, false},
      // Right beside the gap, or outside peaks 2..npeaks-2: no warning.
      {"dfb_estimate_peak", 5, "", false},
      {"dfb_estimate_peak", 3, "", false},
      {"dfb_estimate", 4, "", false},
      {"dfb_estimate_auto", 6, "", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program + " strongest " + std::to_string(k.strongest));
    const Comb c = stop_band_comb(k.strongest);
    TempDir dir;
    prepare(dir, comb_setup(c));
    const auto run = run_program(program_path(k.program), dir.path());
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, k.out);
    const double bragg = k.bragg_at_strongest ? peak_um(c, k.strongest) : comb_bragg_um(c);
    EXPECT_NEAR(value_of(record(dir, 9)), bragg * 1000.0, 1e-3);
  }
  // A strongest peak outside the inner ones leaves the first inner peak as
  // the strongest of equals: peak 2, two from the gap.
  const Comb c = stop_band_comb(8);
  TempDir dir;
  prepare(dir, comb_setup(c));
  EXPECT_EQ(run_program(program_path("dfb_estimate_peak"), dir.path()).out, cant + judged);
  EXPECT_NEAR(value_of(record(dir, 9)), peak_um(c, 2) * 1000.0, 1e-3);
}

TEST(EstimatePrograms, FourPeaksUseOnlyTheGapBetweenPeaksTwoAndThree) {
  // Five comb peaks, four kept; peak 1 is the strongest, the end gap 3-4 is
  // as wide as the gap 2-3.
  const Comb c = make_comb({20, 30, 30, 20}, {-10.0, -20.0, -20.0, -20.0, -20.0});
  for (const std::string& program : {std::string("dfb_estimate_peak"), std::string("dfb_estimate")}) {
    TempDir dir;
    prepare(dir, {spectrum_text(c.nm, c.db), comb_template(), ""});
    const auto run = run_program(program_path(program), dir.path());
    ASSERT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "") << program;
    const double bragg = (peak_um(c, 2) + peak_um(c, 3)) / 2.0;
    const double dlam = peak_um(c, 3) - peak_um(c, 2);
    EXPECT_NEAR(value_of(record(dir, 9)), bragg * 1000.0, 1e-3) << program;
    EXPECT_NEAR(value_of(record(dir, 11)), bragg * bragg / (2.0 * dlam * 400.0), 1e-5) << program;
  }
}

TEST(EstimatePrograms, FacetCodeArHrKeepsTheTemplateReflectivities) {
  const Comb c = stop_band_comb();
  struct Case {
    std::string title;
    bool kept;
  };
  for (const Case& k : {Case{"'ICDFB AR-HR'", true}, Case{"'ICDFB ar-hr'", false}, Case{"'ICDFB  AR-HR'", false},
                        Case{"ICDFB", false}}) {
    for (const std::string& program : kAllPrograms) {
      SCOPED_TRACE(k.title + " " + program);
      TempDir dir;
      WorkDir setup = comb_setup(c);
      setup.tmpl.r_rear = 0.1;
      setup.tmpl.r_front = std::sqrt(0.9);
      prepare(dir, setup);
      // The title with its facet code stands in quotes in the template.
      std::string text = read_file(dir / "dfb.new");
      text.replace(0, text.find("\r\n"), k.title);
      write_file(dir / "dfb.new", text);
      ASSERT_EQ(run_program(program_path(program), dir.path()).exit_status, 0);
      if (k.kept) {
        EXPECT_EQ(record(dir, 1), "ICDFB AR-HR         ");
        EXPECT_EQ(record(dir, 13).substr(0, 15), "0.1000000E-01 0");
        EXPECT_EQ(record(dir, 14).substr(0, 15), "0.9000000E+00 0");
      } else {
        const double n = value_of(record(dir, 11));  // no dispersion at this length
        EXPECT_NEAR(value_of(record(dir, 13)), std::pow((n - 1.0) / (n + 1.0), 2), 1e-6);
        EXPECT_EQ(record(dir, 13).substr(0, 13), record(dir, 14).substr(0, 13));
      }
    }
  }
}

TEST(EstimatePrograms, CouplingFlagsByTypeCode) {
  const Comb c = stop_band_comb();
  struct Case {
    std::string code;
    std::string finder_flags;  // flags 8 and 9 of dfb_estimate_peak and dfb_estimate
    std::string hint_flags;    // of dfb_estimate_auto and dfb_estimate_manual
  };
  for (const Case& k : {Case{"ICDFB", "10", "10"}, Case{"PCDFB", "10", "00"}, Case{"GCDFB", "11", "11"},
                        Case{"CCDFB", "11", "11"}, Case{"icdfb", "00", "00"}, Case{"DFB", "00", "00"}}) {
    for (const std::string& program : kAllPrograms) {
      SCOPED_TRACE(k.code + " " + program);
      const bool hints = program == "dfb_estimate_auto" || program == "dfb_estimate_manual";
      TempDir dir;
      WorkDir setup = comb_setup(c);
      setup.tmpl.title = k.code;
      prepare(dir, setup);
      ASSERT_EQ(run_program(program_path(program), dir.path()).exit_status, 0);
      const std::string expected = hints ? k.hint_flags : k.finder_flags;
      EXPECT_EQ(record(dir, 5).substr(14, 1), expected.substr(0, 1));
      EXPECT_EQ(record(dir, 6).substr(14, 1), expected.substr(1, 1));
    }
  }
}

TEST(EstimatePrograms, SignsOfTheCouplingRecords) {
  // Equal mode spacings everywhere: the widest gap is an ordinary one, whose
  // width gives a K_index below 0, written as 0 without a sign. The hint
  // variants do not estimate it and write minus zero, like K_gain.
  const Comb c = make_comb(std::vector<int>(8, 20), std::vector<double>(9, -20.0));
  for (const std::string& program : kAllPrograms) {
    const bool hints = program == "dfb_estimate_auto" || program == "dfb_estimate_manual";
    TempDir dir;
    prepare(dir, comb_setup(c));
    const auto run = run_program(program_path(program), dir.path());
    ASSERT_EQ(run.exit_status, 0) << program;
    EXPECT_EQ(record(dir, 5).substr(0, 13), hints ? "-.0000000E+00" : "0.0000000E+00") << program;
    EXPECT_EQ(record(dir, 6).substr(0, 13), "-.0000000E+00") << program;
  }
  // A real stop band gives a positive K_index.
  TempDir dir;
  prepare(dir, comb_setup(stop_band_comb()));
  ASSERT_EQ(run_program(program_path("dfb_estimate"), dir.path()).exit_status, 0);
  EXPECT_GT(value_of(record(dir, 5)), 0.0);
}

// ---------------------------------------------------------------------------
// Hint file.

TEST(EstimatePrograms, HintsThatRepeatTheFinderChangeNothing) {
  const Comb c = stop_band_comb();
  TempDir plain;
  prepare(plain, comb_setup(c));
  ASSERT_EQ(run_program(program_path("dfb_estimate"), plain.path()).exit_status, 0);
  TempDir hinted;
  prepare(hinted, comb_setup(c));
  ASSERT_EQ(run_program(program_path("dfb_estimate_auto"), hinted.path()).exit_status, 0);
  EXPECT_EQ(read_file(hinted / "peak.new"), read_file(plain / "peak.new"));
  // Same estimate but for the index coupling, which the hint variant does
  // not estimate, and the output scale, which the model sets with it.
  const std::vector<std::string> a = testing::console_lines(read_file(plain / "dfb.new"));
  const std::vector<std::string> b = testing::console_lines(read_file(hinted / "dfb.new"));
  for (std::size_t r = 0; r < a.size(); ++r) {
    if (r != 4 && r != 9) {
      EXPECT_EQ(a[r], b[r]) << "record " << r + 1;
    }
  }
}

TEST(EstimatePrograms, AHintCountBelowTheFindersShortensTheList) {
  const Comb c = stop_band_comb();
  TempDir plain;
  prepare(plain, comb_setup(c));
  ASSERT_EQ(run_program(program_path("dfb_estimate"), plain.path()).exit_status, 0);
  TempDir hinted;
  WorkDir setup = comb_setup(c);
  setup.hints = hints_naming(c, 6);
  prepare(hinted, setup);
  ASSERT_EQ(run_program(program_path("dfb_estimate_auto"), hinted.path()).exit_status, 0);
  const std::vector<std::string> all = testing::console_lines(read_file(plain / "peak.new"));
  EXPECT_EQ(testing::console_lines(read_file(hinted / "peak.new")), std::vector<std::string>(all.begin(), all.begin() + 12));
  // The mode spacing from peaks 2 and 5, three spacings; the Bragg
  // wavelength still from all of the finder's peaks.
  const double bragg = comb_bragg_um(c);
  const double dlam = (peak_um(c, 5) - peak_um(c, 2)) / 3.0;
  EXPECT_NEAR(value_of(record(hinted, 11)), bragg * bragg / (2.0 * dlam * 400.0), 1e-5);
  EXPECT_NEAR(value_of(record(hinted, 9)), bragg * 1000.0, 1e-3);
}

TEST(EstimatePrograms, ManualTakesTheFirstStrongestPointAsBraggWavelength) {
  std::vector<double> height(9, -20.0);
  height[3] = -15.0;
  height[5] = -15.0;
  const Comb c = make_comb({20, 20, 20, 30, 20, 20, 20, 20}, height);
  TempDir dir;
  prepare(dir, comb_setup(c));
  ASSERT_EQ(run_program(program_path("dfb_estimate_manual"), dir.path()).exit_status, 0);
  EXPECT_NEAR(value_of(record(dir, 9)), peak_um(c, 4) * 1000.0, 1e-3);
  // Rows that the hints do not name hold zeros; rows 2 and 7 the hinted points.
  const std::vector<std::string> rows = testing::console_lines(read_file(dir / "peak.new"));
  ASSERT_EQ(rows.size(), 16u);
  const std::string zero_row = free_line(0.0, " ", 0.0);
  EXPECT_EQ(rows[0], zero_row);
  EXPECT_EQ(rows[2], free_line(peak_um(c, 2) * 1000.0, " ", -20.0));
  EXPECT_EQ(rows[12], free_line(peak_um(c, 7) * 1000.0, " ", -20.0));
  EXPECT_EQ(rows[14], zero_row);
}

// Hint counts below 4 take the path of too few peaks whatever their value:
// the peak list of the count (none for 0 and below), then stop code 1. A
// slash in the count record of dfb_estimate_manual leaves its count at 0.
// Record 3 names peak 6: with a count of 3 (peak npeaks-1 is peak 2) it
// moves peak 2 there; a count below 2 has no peak npeaks-1.
TEST(EstimatePrograms, HintCountsBelowFourStopWithCodeOneAfterThePeakList) {
  const Comb c = stop_band_comb();
  const struct {
    const char* count;
    std::size_t rows;
  } cases[] = {{"3", 6}, {"1", 2}, {"0", 0}, {"-3", 0}, {"/", 0}};
  for (const std::string& program : {std::string("dfb_estimate_auto"), std::string("dfb_estimate_manual")}) {
    for (const auto& k : cases) {
      const std::string count = k.count;
      if (count == "/" && program == "dfb_estimate_auto") continue;  // keeps the finder's count
      SCOPED_TRACE(program + " count " + count);
      TempDir dir;
      WorkDir setup = comb_setup(c);
      setup.hints = nm_text(c.nm[32]) + "\n" + nm_text(c.nm[42]) + "\n" + nm_text(c.nm[122]) + "\n" + count + "\n";
      prepare(dir, setup);
      const std::string tmpl = read_file(dir / "dfb.new");
      const auto run = run_program(program_path(program), dir.path());
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.out, kTooFew);
      EXPECT_EQ(read_file(dir / "dfb.new"), tmpl);
      ASSERT_TRUE(std::filesystem::exists(dir / "peak.new"));
      const std::vector<std::string> rows = testing::console_lines(read_file(dir / "peak.new"));
      ASSERT_EQ(rows.size(), k.rows);
      if (count == "3") {
        EXPECT_EQ(rows[2], free_line(peak_um(c, 6) * 1000.0, " ", -20.0));
      }
    }
  }
}

TEST(EstimatePrograms, HintCountAboveOneHundredEndsWithoutWritingAnything) {
  const Comb c = stop_band_comb();
  for (const std::string& program : {std::string("dfb_estimate_auto"), std::string("dfb_estimate_manual")}) {
    SCOPED_TRACE(program);
    TempDir dir;
    WorkDir setup = comb_setup(c);
    setup.hints = nm_text(c.nm[32]) + "\n" + nm_text(c.nm[42]) + "\n" + nm_text(c.nm[142]) + "\n101\n";
    prepare(dir, setup);
    const std::string tmpl = read_file(dir / "dfb.new");
    const auto run = run_program(program_path(program), dir.path());
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out,
              free_line("number of peaks in auto.dat is above 100, more than a peak list holds:", 101) + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "peak.new"));
    EXPECT_EQ(read_file(dir / "dfb.new"), tmpl);
  }
}

TEST(EstimatePrograms, MissingHintFileIsAFatalFileError) {
  const Comb c = stop_band_comb();
  for (const std::string& program : {std::string("dfb_estimate_auto"), std::string("dfb_estimate_manual")}) {
    TempDir dir;
    WorkDir setup = comb_setup(c);
    setup.hints = "";
    prepare(dir, setup);
    const std::string tmpl = read_file(dir / "dfb.new");
    const auto run = run_program(program_path(program), dir.path());
    EXPECT_EQ(run.exit_status, 255) << program;
    EXPECT_EQ(read_file(dir / "auto.dat"), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "peak.new"));
    EXPECT_EQ(read_file(dir / "dfb.new"), tmpl);
  }
}

// ---------------------------------------------------------------------------
// Early ends.

TEST(EstimatePrograms, ThreePeaksStopWithCodeOne) {
  const Comb c = make_comb({20, 20, 20}, std::vector<double>(4, -20.0));
  for (const std::string& program : kAllPrograms) {
    SCOPED_TRACE(program);
    TempDir dir;
    WorkDir setup = comb_setup(c);
    setup.hints = nm_text(c.nm[32]) + "\n" + nm_text(c.nm[42]) + "\n" + nm_text(c.nm[32]) + "\n3\n";
    prepare(dir, setup);
    const std::string tmpl = read_file(dir / "dfb.new");
    const auto run = run_program(program_path(program), dir.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, kTooFew);
    EXPECT_EQ(testing::console_lines(read_file(dir / "peak.new")).size(), 6u);
    EXPECT_EQ(read_file(dir / "dfb.new"), tmpl);
  }
}

TEST(EstimatePrograms, UnpairedExtremaStopWithCodeThree) {
  // A single dip: one valley, no peak.
  std::vector<double> nm = grid_nm(1548.0, 0.05, 40);
  std::vector<double> db;
  for (int i = 0; i < 40; ++i) db.push_back(-20.0 + std::abs(i - 20));
  for (const std::string& program : {std::string("dfb_estimate_peak"), std::string("dfb_estimate"),
                                     std::string("dfb_estimate_auto")}) {
    SCOPED_TRACE(program);
    TempDir dir;
    prepare(dir, {spectrum_text(nm, db), comb_template(), ""});
    const std::string tmpl = read_file(dir / "dfb.new");
    const auto run = run_program(program_path(program), dir.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "npeaks not equal nvalleys !!\r\nnpeaks=   0 nvalleys=   1\r\n3");
    EXPECT_FALSE(std::filesystem::exists(dir / "peak.new"));
    EXPECT_FALSE(std::filesystem::exists(dir / "auto.dat"));
    EXPECT_EQ(read_file(dir / "dfb.new"), tmpl);
  }
}

TEST(EstimatePrograms, MissingFiles) {
  // No spectrum: created empty, no peaks, stop code 1. The finder's lists
  // leave the peak list empty; the hinted count of 2 names two rows, without
  // any point to show.
  for (const std::string& program : kAllPrograms) {
    SCOPED_TRACE(program);
    const bool hints = program == "dfb_estimate_auto" || program == "dfb_estimate_manual";
    TempDir dir;
    write_params(comb_template(), (dir / "dfb.new").string());
    write_file(dir / "peak.new", "old peaks\r\n");
    write_file(dir / "auto.dat", "1548\n1549\n1550\n2\n");
    const auto run = run_program(program_path(program), dir.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, kTooFew);
    EXPECT_EQ(read_file(dir / "spec.dat"), "");
    const std::string zero_row = free_line(0.0, " ", 0.0) + "\r\n";
    EXPECT_EQ(read_file(dir / "peak.new"), hints ? zero_row + zero_row + zero_row + zero_row : "");
  }
  // No template: the fatal file-error report, an empty "dfb.new" left.
  for (const std::string& program : kAllPrograms) {
    SCOPED_TRACE(program);
    TempDir dir;
    write_file(dir / "spec.dat", "1550 -20\n");
    const auto run = run_program(program_path(program), dir.path());
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> err = [&] {
      std::vector<std::string> lines;
      std::size_t start = 0;
      for (std::size_t end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(run.err.substr(start, end - start));
      }
      return lines;
    }();
    ASSERT_EQ(err.size(), 3u);
    for (const std::string& line : err) EXPECT_EQ(line.substr(0, 2), "? ");
    EXPECT_EQ(read_file(dir / "dfb.new"), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "peak.new"));
  }
}

TEST(EstimatePrograms, NoBraggWavelengthEndsWithoutAStartingSet) {
  // Descending wavelengths: the finder sees the same comb, but no gap
  // between peaks is positive.
  Comb c = stop_band_comb();
  std::reverse(c.nm.begin(), c.nm.end());
  for (const std::string& program : {std::string("dfb_estimate_peak"), std::string("dfb_estimate"),
                                     std::string("dfb_estimate_auto")}) {
    SCOPED_TRACE(program);
    TempDir dir;
    prepare(dir, comb_setup(c));
    const std::string tmpl = read_file(dir / "dfb.new");
    const auto run = run_program(program_path(program), dir.path());
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out,
              "no Bragg wavelength: no gap between the inner Fabry-Perot peaks is wider than 0; dfb.new left "
              "unchanged\r\n");
    EXPECT_EQ(testing::console_lines(read_file(dir / "peak.new")).size(), 16u);
    EXPECT_EQ(read_file(dir / "dfb.new"), tmpl);
  }
  // No point above -1000 for the manual variant, whose peaks come from the
  // hints alone.
  TempDir dir;
  write_params(comb_template(), (dir / "dfb.new").string());
  write_file(dir / "spec.dat", "1548 -2000\n1549 -2000\n1550 -2000\n");
  write_file(dir / "auto.dat", "1548\n1549\n1550\n5\n");
  const std::string tmpl = read_file(dir / "dfb.new");
  const auto run = run_program(program_path("dfb_estimate_manual"), dir.path());
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "no Bragg wavelength: no point of the spectrum is above -1000; dfb.new left unchanged\r\n");
  EXPECT_EQ(testing::console_lines(read_file(dir / "peak.new")).size(), 10u);
  EXPECT_EQ(read_file(dir / "dfb.new"), tmpl);
}

TEST(EstimatePrograms, HintsFarFromEverySpectrumPointNameNoPoint) {
  // A spectrum whose wavelengths lie 2 mm beyond the hinted ones: no point
  // is nearer than 1000 um to a hint, so the hinted extrema name no point.
  const Comb c = stop_band_comb();
  WorkDir setup = comb_setup(c);  // hints at the comb's own wavelengths
  std::vector<double> far = c.nm;
  for (double& w : far) w += 2.0e6;
  setup.spec = spectrum_text(far, c.db);
  TempDir dir;
  prepare(dir, setup);
  const std::string tmpl = read_file(dir / "dfb.new");
  const auto run = run_program(program_path("dfb_estimate_manual"), dir.path());
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "no point of the spectrum lies near the wavelengths of auto.dat; dfb.new left unchanged\r\n");
  EXPECT_EQ(read_file(dir / "dfb.new"), tmpl);
}

TEST(EstimatePrograms, NoInnerPeakAboveTheFloorLeavesNoStrongestPeak) {
  // Every intensity far below -1000 dB: no inner peak can be the strongest.
  Comb c = stop_band_comb();
  for (double& v : c.db) v -= 2000.0;
  TempDir dir;
  prepare(dir, comb_setup(c));
  const std::string tmpl = read_file(dir / "dfb.new");
  const auto run = run_program(program_path("dfb_estimate_peak"), dir.path());
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out,
            "** I can't recognize braggwave correctly ! **\r\n"
            "no Bragg wavelength: no inner Fabry-Perot peak is above -1000; dfb.new left unchanged\r\n");
  EXPECT_EQ(read_file(dir / "dfb.new"), tmpl);
}

// Inputs that leave the estimate undefined are refused with the cause the
// user has to fix (after the stop codes, before any estimate): exit status
// 2, one line, "dfb.new" left as the template.
TEST(EstimatePrograms, InputsWithoutAStartingSetNameWhatToFix) {
  const Comb c = stop_band_comb();
  const std::vector<std::string> hint_programs = {"dfb_estimate_auto", "dfb_estimate_manual"};
  const std::string same_point = nm_text(c.nm[static_cast<std::size_t>(c.peaks[1])]);
  const struct {
    const char* what;
    std::vector<std::string> programs;
    void (*change)(WorkDir&, const std::string&);
    std::string line;
  } cases[] = {
      {"cavity length below 0", kAllPrograms, [](WorkDir& w, const std::string&) { w.tmpl.cavity_length = -400.0; },
       "dfb.new: the cavity length [um] is -400, not a positive length"},
      {"cavity length not a number", kAllPrograms,
       [](WorkDir& w, const std::string&) { w.tmpl.cavity_length = std::nan(""); },
       "dfb.new: the cavity length [um] is NaN, not a positive length"},
      {"given period of 0", kAllPrograms,
       [](WorkDir& w, const std::string&) {
         w.tmpl.period = 0.0;
         w.tmpl.fit_flags[slot::period] = 0;
       },
       "dfb.new: the period of the grating [um] is 0, not a positive number: the laser has no cavity"},
      {"a dB spectrum with the log-scale switch at 0", kAllPrograms,
       [](WorkDir& w, const std::string&) { w.tmpl.log_scale = 0; },
       "spec.dat: peak 2 (1546.6 nm, -20) and valley 2 (1547.1 nm, -30) are not the positive intensities of a "
       "linear spectrum; for a spectrum in dB set the log-scale switch of dfb.new (record 17) to 1"},
      {"two hints on one point", hint_programs,
       [](WorkDir& w, const std::string& nm) { w.hints = nm + "\n" + nm + "\n1550.0\n8\n"; },
       "auto.dat: peak 2 and valley 2 name the same point of spec.dat (1546.6 nm, -20); name the valley beside "
       "the peak"},
      {"an empty spec.dat", hint_programs, [](WorkDir& w, const std::string&) { w.spec = ""; },
       "spec.dat holds no point"},
  };
  for (const auto& k : cases) {
    for (const std::string& program : k.programs) {
      SCOPED_TRACE(std::string(k.what) + ", " + program);
      TempDir dir;
      WorkDir setup = comb_setup(c);
      k.change(setup, same_point);
      prepare(dir, setup);
      const std::string tmpl = read_file(dir / "dfb.new");
      const auto run = run_program(program_path(program), dir.path());
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_EQ(run.out, k.line + "; dfb.new left unchanged\r\n");
      EXPECT_EQ(read_file(dir / "dfb.new"), tmpl);
    }
  }
}

// A template whose grating order is below 1 describes no grating: refused
// right after the template is read, before "peak.new" or any line.
TEST(EstimatePrograms, GratingOrderBelowOneIsRefusedBeforeAnyFile) {
  const Comb c = stop_band_comb();
  for (int order : {0, -1}) {
    for (const std::string& program : kAllPrograms) {
      SCOPED_TRACE(program + ", order " + std::to_string(order));
      TempDir dir;
      WorkDir setup = comb_setup(c);
      setup.tmpl.bragg_number = order;
      prepare(dir, setup);
      const std::string tmpl = read_file(dir / "dfb.new");
      const auto run = run_program(program_path(program), dir.path());
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_EQ(run.out, "dfb.new: the bragg number is " + std::to_string(order) +
                             ", not a grating order of 1 or more; dfb.new left unchanged\r\n");
      EXPECT_FALSE(std::filesystem::exists(dir / "peak.new"));
      EXPECT_EQ(read_file(dir / "dfb.new"), tmpl);
    }
  }
}

// A wavelength of "spec.dat" that is not a positive number (a header line
// reads as 0) is refused right after the spectrum is read, before
// "peak.new" or any line: the line of the file named, exit status 2, every
// file as it was.
TEST(EstimatePrograms, WavelengthsThatAreNotPositiveAreRefusedBeforeAnyFile) {
  const Comb c = stop_band_comb();
  const std::string refused = "): the wavelength is not a positive number (a header or other text line reads as 0); "
                              "dfb.new left unchanged\r\n";
  const struct {
    const char* what;
    void (*change)(std::string& spec);
    std::string out;
  } cases[] = {
      {"a header line", [](std::string& spec) { spec = "wavelength intensity\n" + spec; },
       "spec.dat line 1 (0 nm, 0" + refused},
      {"a negative wavelength below a blank line",
       [](std::string& spec) {
         std::size_t at = 0;
         for (int line = 1; line <= 50; ++line) at = spec.find('\n', at) + 1;
         spec.insert(at, "\n-1547.5 -25\n");
       },
       "spec.dat line 52 (-1547.5 nm, -25" + refused},
  };
  for (const auto& k : cases) {
    for (const std::string& program : kAllPrograms) {
      SCOPED_TRACE(std::string(k.what) + ", " + program);
      TempDir dir;
      WorkDir setup = comb_setup(c);
      k.change(setup.spec);
      prepare(dir, setup);
      write_file(dir / "peak.new", "old peaks\r\n");
      const std::map<std::string, std::string> before = testing::directory_files(dir.path());
      const auto run = run_program(program_path(program), dir.path());
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_EQ(run.out, k.out);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(testing::directory_files(dir.path()), before);
    }
  }
}

// Facet reflectivities kept from an "AR-HR" template are named as the file
// holds them, a negative one included.
TEST(EstimatePrograms, TemplateFacetsThatReflectNothingAreShownAsWritten) {
  const Comb c = stop_band_comb();
  for (const std::string& program : kAllPrograms) {
    SCOPED_TRACE(program);
    TempDir dir;
    WorkDir setup = comb_setup(c);
    setup.tmpl.r_rear = std::sqrt(0.9);
    prepare(dir, setup);
    std::string text = read_file(dir / "dfb.new");
    text.replace(0, 20, "'ICDFB AR-HR'       ");  // quoted: the facet code is behind a blank
    const std::size_t front = text.find("  power reflectivity on front facet");
    ASSERT_NE(front, std::string::npos);
    text.replace(front - 15, 13, "-.1000000E+00");
    write_file(dir / "dfb.new", text);
    const auto run = run_program(program_path(program), dir.path());
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out,
              "dfb.new: power reflectivities of 0.9 (rear) and -0.1 (front) give no Fabry-Perot contrast to "
              "estimate the gain from; dfb.new left unchanged\r\n");
    EXPECT_EQ(read_file(dir / "dfb.new"), text);
  }
}

// ---------------------------------------------------------------------------
// The spectrum file.

TEST(EstimatePrograms, LineEndsAndALastLineWithoutLineFeedReadAlike) {
  const Comb c = stop_band_comb();
  const std::string unix_text = spectrum_text(c.nm, c.db);
  std::string dos_text;
  for (char ch : unix_text) dos_text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  dos_text.resize(dos_text.size() - 2);  // no line end after the last pair
  TempDir a;
  prepare(a, {unix_text, comb_template(), ""});
  TempDir b;
  prepare(b, {dos_text, comb_template(), ""});
  ASSERT_EQ(run_program(program_path("dfb_estimate"), a.path()).exit_status, 0);
  ASSERT_EQ(run_program(program_path("dfb_estimate"), b.path()).exit_status, 0);
  EXPECT_EQ(read_file(b / "peak.new"), read_file(a / "peak.new"));
  EXPECT_EQ(read_file(b / "dfb.new"), read_file(a / "dfb.new"));
}

TEST(EstimatePrograms, MoreThan2000PointsAnd100PeaksAreAllRead) {
  // 121 comb peaks over 2445 points, a wider gap between peaks 60 and 61.
  std::vector<int> spacing(120, 20);
  spacing[59] = 30;
  const Comb c = make_comb(spacing, std::vector<double>(121, -20.0));
  ASSERT_GT(c.nm.size(), 2000u);
  TempDir dir;
  prepare(dir, {spectrum_text(c.nm, c.db), comb_template(), ""});
  const auto run = run_program(program_path("dfb_estimate"), dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(testing::console_lines(read_file(dir / "peak.new")).size(), 240u);
  EXPECT_NEAR(value_of(record(dir, 9)), (peak_um(c, 60) + peak_um(c, 61)) / 2.0 * 1000.0, 1e-3);
}

}  // namespace
}  // namespace dfb
