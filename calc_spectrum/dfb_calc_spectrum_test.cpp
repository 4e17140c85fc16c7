// The spectrum calculation program, run as a user runs it: the real binary in
// a scratch working directory with real files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/dfb_spectrum.h"
#include "model/param_file.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using testing::TempDir;

// The numbers of a free-format line, in order.
std::vector<double> numbers_in(const std::string& line) {
  std::vector<double> values;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (end != word.c_str() && *end == '\0') values.push_back(v);
  }
  return values;
}

// A 1.55 um index-coupled laser with cleaved facets, 300 um long.
ParamSet example_laser() {
  ParamSet p;
  p.title = "ICDFB               ";
  p.bragg_number = 1;
  p.cavity_length = 300.0;
  p.period = 0.2421875;
  p.kappa_re = -0.005;
  p.g_peak = 0.001;
  p.gain2 = 0.05;
  p.e_peak = 1.9864775901806079e-19 / (1.55 * 1.6020000460965951e-19);
  p.adj_factor = 1.0;
  p.ng = 3.6;
  p.dndl = -0.26;
  p.r_rear = std::sqrt(0.3);
  p.r_front = std::sqrt(0.3);
  p.phase_rear = 1.0;
  p.minus_phase_front = -0.5;
  p.log_scale = 1;
  p.read_wavelength = 0;
  return p;
}

// Writes `p` as "dfb.new" in `dir` and runs the program there.
testing::ProgramRun run_with(const TempDir& dir, const ParamSet& p) {
  write_params(p, (dir / "dfb.new").string());
  return testing::run_program(testing::program_path("dfb_calc_spectrum"), dir.path());
}

TEST(CalcSpectrum, GridRunReportsGainIndexSummaryAndWritesFourHundredRecords) {
  TempDir dir;
  const testing::ProgramRun run = run_with(dir, example_laser());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = testing::console_lines(run.out);
  ASSERT_EQ(lines.size(), 13u) << run.out;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i].rfind("gain at ", 0), 0u) << lines[i];
  for (int i = 3; i < 6; ++i) EXPECT_EQ(lines[i].rfind("n at ", 0), 0u) << lines[i];
  EXPECT_EQ(lines[6].rfind("wz= ", 0), 0u);
  EXPECT_EQ(lines[7].rfind("bragg wavelength = ", 0), 0u);
  EXPECT_EQ(lines[10], "  400 points were calculated");
  EXPECT_EQ(lines[11], "log scale");
  EXPECT_EQ(lines[12], "not from file");
  EXPECT_FALSE(std::filesystem::exists(dir / "spec.dat"));

  // The grid spans 14 nm and ends half a span above the Bragg wavelength.
  const double first = numbers_in(lines[0])[0];
  const double bragg = numbers_in(lines[1])[0];
  const double last = numbers_in(lines[2])[0];
  EXPECT_NEAR(last - bragg, 7.0, 1e-9);
  EXPECT_NEAR(bragg - first, 7.0 - 14.0 / 400.0, 1e-9);

  const std::string fspec = testing::read_file(dir / "fspec.new");
  ASSERT_EQ(fspec.size(), 400u * 43u);
  EXPECT_EQ(fspec.substr(41, 2), "\r\n");
}

TEST(CalcSpectrum, MeasuredRunReportsTheMeanSquaredDeviation) {
  TempDir dir;
  ParamSet p = example_laser();
  p.read_wavelength = 1;
  // The program sees the laser as the file returns it (seven digits).
  write_params(p, (dir / "dfb.new").string());
  read_params((dir / "dfb.new").string(), p);

  // A measurement that lies 0.5 dB above the model at every one of its 150
  // points gives sigma2 = 0.25.
  const int n = 150;
  std::vector<double> lambda(n);
  for (int i = 0; i < n; ++i) lambda[i] = (1545.0 + 0.07 * i) / 1000.0;
  std::vector<double> front(n), rear(n);
  double max_gain = 0.0;
  int max_point = 0;
  double length = p.cavity_length;
  dfb_spectrum(n, set_slots(p), lambda, front, rear, max_gain, max_point, 0.0, 1.0, 1, length, 1);
  std::string spec;
  for (int i = 0; i < n; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%.17g %.17g\n", 1545.0 + 0.07 * i, front[i] + 0.5);
    spec += line;
  }
  testing::write_file(dir / "spec.dat", spec);

  const testing::ProgramRun run = testing::run_program(testing::program_path("dfb_calc_spectrum"), dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = testing::console_lines(run.out);
  ASSERT_EQ(lines.size(), 14u) << run.out;
  EXPECT_EQ(lines[6], "sigma2 = 0.2500000E+00");
  EXPECT_EQ(lines[7].rfind("wz= ", 0), 0u);
  EXPECT_EQ(lines[11], "  150 points were calculated");
  EXPECT_EQ(lines[13], "read from file");
  EXPECT_NEAR(numbers_in(lines[0])[0], 1545.0, 1e-9);
  EXPECT_NEAR(numbers_in(lines[2])[0], 1545.0 + 0.07 * 149, 1e-9);
  EXPECT_EQ(testing::read_file(dir / "fspec.new").size(), 150u * 43u);
}

TEST(CalcSpectrum, BraggWavelengthAndIndexFollowTheGratingOrder) {
  struct Case {
    int order;
    double period;
    double bragg_nm;
    double n_bragg;
  };
  // Record 11 holds 3.2 with dndl -0.5: order 1 with a 0.25 um period gives
  // the group index 4.0 and a Bragg wavelength of 1.6 um; order 2 with a
  // 0.5 um period gives 4.8, an index of 3.84 at the Bragg wavelength and
  // 1.92 um.
  for (const Case& c : {Case{1, 0.25, 1600.0, 3.2}, Case{2, 0.5, 1920.0, 3.84}}) {
    TempDir dir;
    testing::write_file(dir / "dfb.new",
                        "ICDFB\n" + std::to_string(c.order) + "\n300.0\n" + std::to_string(c.period) +
                            " 0\n0.005 0\n0 0\n0.001 0\n0.05 0\n1600 0\n1 0\n3.2 0\n-0.5 0\n"
                            "0.3 0\n0.3 0\n0 0\n0 0\n0\n0\n");
    const std::string before = testing::read_file(dir / "dfb.new");
    const testing::ProgramRun run = testing::run_program(testing::program_path("dfb_calc_spectrum"), dir.path());
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<std::string> lines = testing::console_lines(run.out);
    ASSERT_GE(lines.size(), 8u);
    const std::vector<double> n_line = numbers_in(lines[4]);
    ASSERT_EQ(n_line.size(), 2u) << lines[4];
    EXPECT_NEAR(n_line[0], c.bragg_nm, 1e-9) << c.order;
    EXPECT_NEAR(n_line[1], c.n_bragg, 1e-12) << c.order;
    EXPECT_NEAR(numbers_in(lines[7])[0], c.bragg_nm, 1e-9);
    // The program never writes the parameter file.
    EXPECT_EQ(testing::read_file(dir / "dfb.new"), before);
  }
}

TEST(CalcSpectrum, GratingPhasesShortenTheEffectiveLength) {
  TempDir dir;
  ParamSet p = example_laser();
  p.period = 0.25;
  p.cavity_length = 300.1;  // 1200 whole periods
  p.phase_rear = 3.1415927410125732 / 2;
  p.minus_phase_front = -3.1415927410125732 / 2;
  const testing::ProgramRun run = run_with(dir, p);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = testing::console_lines(run.out);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[6].rfind("wz= ", 0), 0u);
  // Half a period shorter than the whole periods (the phases pass the file
  // with seven digits).
  EXPECT_NEAR(numbers_in(lines[6])[0], 1200 * 0.25 - 0.125, 1e-6);
}

TEST(CalcSpectrum, ScaleSwitchOtherThanOneKeepsTheSpectrumLinear) {
  TempDir dir;
  ParamSet p = example_laser();
  p.log_scale = 2;
  const testing::ProgramRun run = run_with(dir, p);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = testing::console_lines(run.out);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[11], "log scale");
  // Linear spectra are positive: no record carries a minus sign.
  const std::string fspec = testing::read_file(dir / "fspec.new");
  EXPECT_EQ(fspec.find('-'), std::string::npos);
}

TEST(CalcSpectrum, EmptyMeasuredSpectrumSaysSoAndEndsNormally) {
  TempDir dir;
  ParamSet p = example_laser();
  p.read_wavelength = 1;
  const testing::ProgramRun run = run_with(dir, p);  // no spec.dat: created empty
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = testing::console_lines(run.out);
  ASSERT_EQ(lines.size(), 14u) << run.out;
  EXPECT_EQ(lines[0], "gain at first point: no measured points");
  EXPECT_EQ(lines[2], "gain at last point: no measured points");
  EXPECT_EQ(lines[5], "n at last point: no measured points");
  EXPECT_EQ(lines[6], "sigma2 = no measured points");
  EXPECT_EQ(lines[11], "  0 points were calculated");
  EXPECT_TRUE(std::filesystem::exists(dir / "spec.dat"));
  EXPECT_EQ(testing::read_file(dir / "fspec.new"), "");
}

// A laser without a grating order or a cavity has no spectrum: the run says
// which record and value, exits with status 2 and writes nothing,
// "fspec.new" included.
TEST(CalcSpectrum, LaserWithoutACavityIsRefusedBeforeAnyLine) {
  const struct {
    const char* what;
    int bragg_number;
    double period;
    double cavity_length;
    const char* line;
  } cases[] = {
      {"grating order 0", 0, 0.2421875, 300.0, "dfb.new: the bragg number is 0, not a grating order of 1 or more"},
      {"negative grating order", -2, 0.2421875, 300.0,
       "dfb.new: the bragg number is -2, not a grating order of 1 or more"},
      {"period of 0", 1, 0.0, 300.0,
       "dfb.new: the period of the grating [um] is 0, not a positive number: the laser has no cavity"},
      {"negative period", 1, -0.25, 300.0,
       "dfb.new: the period of the grating [um] is -0.25, not a positive number: the laser has no cavity"},
      {"cavity length not a number", 1, 0.2421875, std::nan(""),
       "dfb.new: the cavity length [um] is NaN, not a finite length of 0 or more"},
      {"more periods than can be counted", 1, 1e-9, 300.0,
       "dfb.new: the cavity length [um] of 300 holds more whole periods of 1e-09 um than can be counted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ParamSet p = example_laser();
    p.bragg_number = c.bragg_number;
    p.period = c.period;
    p.cavity_length = c.cavity_length;
    write_params(p, (dir / "dfb.new").string());
    const std::string before = testing::read_file(dir / "dfb.new");
    const testing::ProgramRun run =
        testing::run_program(testing::program_path("dfb_calc_spectrum"), dir.path());
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, std::string(c.line) + "; nothing calculated\r\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "fspec.new"));
    EXPECT_EQ(testing::read_file(dir / "dfb.new"), before);
  }
}

// A measured wavelength that is not a positive number (a header line reads
// as 0) gives no point to calculate at: with wavelengths from the file the
// run names its line, exits with status 2 and writes nothing, an "fspec.new"
// of an earlier run included. On the grid the file is not read.
TEST(CalcSpectrum, WavelengthsFromTheFileThatAreNotPositiveAreRefusedBeforeAnyLine) {
  const std::string refused = "): the wavelength is not a positive number (a header or other text line reads as 0); "
                              "nothing calculated\r\n";
  const struct {
    const char* what;
    int read_wavelength;
    std::string spectrum;
    std::string out;  // empty: a normal run
  } cases[] = {
      {"a header line", 1, "wavelength intensity\n1550 -30\n1551 -31\n", "spec.dat line 1 (0 nm, 0" + refused},
      {"a negative wavelength below a blank line", 1, "1549.5 -30\n1550 -31\n\n-1550.5 -32\n1551 -33\n",
       "spec.dat line 4 (-1550.5 nm, -32" + refused},
      {"a header line, wavelengths on the grid", 0, "wavelength intensity\n1550 -30\n", ""},
  };
  const std::string earlier = "0.1550000E+04 -.3000000E+02 -.3100000E+02\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ParamSet p = example_laser();
    p.read_wavelength = c.read_wavelength;
    write_params(p, (dir / "dfb.new").string());
    testing::write_file(dir / "spec.dat", c.spectrum);
    testing::write_file(dir / "fspec.new", earlier);
    const std::map<std::string, std::string> before = testing::directory_files(dir.path());

    const testing::ProgramRun run =
        testing::run_program(testing::program_path("dfb_calc_spectrum"), dir.path());
    EXPECT_EQ(run.err, "");
    if (c.out.empty()) {
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(testing::console_lines(testing::read_file(dir / "fspec.new")).size(), 400u);
    } else {
      EXPECT_EQ(run.exit_status, 2);
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(testing::directory_files(dir.path()), before);
    }
  }
}

// An fspec.new that the new spectrum cannot replace (the 400 records pass
// the file-size limit) stays as the earlier run left it.
TEST(CalcSpectrum, FailedWriteKeepsTheEarlierSpectrumFile) {
  TempDir dir;
  const std::string earlier = "0.1550000E+04 -.3000000E+02 -.3100000E+02\r\n";
  testing::write_file(dir / "fspec.new", earlier);
  write_params(example_laser(), (dir / "dfb.new").string());
  const testing::ProgramRun run = testing::run_program(testing::program_path("dfb_calc_spectrum"), dir.path(),
                                                       {.file_size_limit = 4096});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(testing::console_lines(run.out).size(), 13u) << run.out;
  EXPECT_EQ(run.err,
            "? file could not be written\n? cannot write file \"fspec.new\": File too large\n"
            "? WRITE statement, unit 12\n");
  EXPECT_EQ(testing::read_file(dir / "fspec.new"), earlier);
  EXPECT_THAT(testing::hidden_files(dir.path()), ::testing::IsEmpty());
}

TEST(CalcSpectrum, MissingParameterFileIsFatalBeforeAnyLine) {
  TempDir dir;
  const testing::ProgramRun run = testing::run_program(testing::program_path("dfb_calc_spectrum"), dir.path());
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("? ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "fspec.new"));
}

}  // namespace
}  // namespace dfb
