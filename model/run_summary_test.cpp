/*
 * Tests write_spectrum by sending its summary to a string stream and its records to a file in a
 * temporary directory, then comparing both byte for byte, CR LF endings included. The cases cover
 * the summary layout, the fixed 41-character record, the strict threshold banner, the scale and
 * wavelength-source switches, counts of zero and beyond the arrays, and a file that cannot be
 * created.
 */
#include "model/run_summary.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <vector>

#include "textio/file_error.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using dfb::testing::read_file;
using dfb::testing::TempDir;

struct Summary {
  std::string console;
  std::string file;
};

class RunSummaryTest : public ::testing::Test {
 protected:
  // wz 312.5, Bragg 1.55 um and gain peak 1.5 um stay fixed, so only the gain, the two switches
  // and the count vary. The result pairs the console text with the file read back from path().
  Summary run(double max_rt_gain, int log_scale, int read_wavelength, int ndata = 2) {
    std::ostringstream console;
    write_spectrum(front_, rear_, wavelengths_, 312.5, 1.55, 1.5, max_rt_gain, ndata, log_scale,
                   read_wavelength, path(), console);
    return {console.str(), read_file(path())};
  }
  std::string path() const { return (dir_ / "fspec.new").string(); }

  TempDir dir_;
  std::vector<double> wavelengths_ = {1.55, 1.5505};
  std::vector<double> front_ = {-42.5, 0.001234567};
  // Chosen to reach formatting edges: an exponent of three digits and a negative zero.
  std::vector<double> rear_ = {-3.0e-120, -0.0};
};

TEST_F(RunSummaryTest, SummaryLinesAndRecords) {
  const Summary s = run(0.5, 1, 1);
  EXPECT_EQ(s.console,
            "wz=   312.500000000000\r\n"
            "bragg wavelength =   1550.00000000000\r\n"
            "gain peak wavelength =   1500.00000000000\r\n"
            "max round trip gain =   .500000000000000\r\n"
            "  2 points were calculated\r\n"
            "log scale\r\n"
            "read from file\r\n");
  EXPECT_EQ(s.file,
            "0.1550000E+04 -.4250000E+02 -.3000000-119\r\n"
            "0.1550500E+04 0.1234567E-02 -.0000000E+00\r\n");
}

TEST_F(RunSummaryTest, RecordsAreFortyOneCharactersWithAlignedColumns) {
  front_ = {-0.5, 12.0};
  rear_ = {-123.25, std::numeric_limits<double>::infinity()};
  const Summary s = run(0.5, 1, 1);
  std::istringstream lines(s.file);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_EQ(line.size(), 42u);  // 41 characters and the carriage return
    EXPECT_EQ(line.back(), '\r');
    // Fields start at 0, 14 and 28 and are 13 characters wide, so the blanks fall at 13 and 27.
    EXPECT_EQ(line[13], ' ');
    EXPECT_EQ(line[27], ' ');
  }
  EXPECT_EQ(count, 2);
  EXPECT_NE(s.file.find("-.5000000E+00 -.1232500E+03"), std::string::npos);
  // Infinity is right-aligned as INF in its 13-character field.
  EXPECT_NE(s.file.find("0.1200000E+02           INF"), std::string::npos);
}

TEST_F(RunSummaryTest, BannerOnlyStrictlyAboveOne) {
  const std::string banner = "*****  above threshold !!  *****\r\n";
  // Exactly 1 and NaN both fail the strict comparison with 1. Just above 1, the banner comes right
  // after the gain line and before the point count.
  EXPECT_EQ(run(1.0, 0, 0).console.find(banner), std::string::npos);
  EXPECT_EQ(run(std::numeric_limits<double>::quiet_NaN(), 0, 0).console.find(banner), std::string::npos);
  const std::string above = run(1.0000001, 0, 0).console;
  EXPECT_NE(above.find("max round trip gain =   1.00000010000000\r\n" + banner + "  2 points"),
            std::string::npos);
}

TEST_F(RunSummaryTest, ScaleAndWavelengthSourceLines) {
  struct Case {
    int log_scale;
    int read_wavelength;
    const char* tail;
  } cases[] = {
      {0, 1, "linear scale\r\nread from file\r\n"},
      {1, 0, "log scale\r\nnot from file\r\n"},
      {2, 2, "log scale\r\nnot from file\r\n"},
      {-1, -1, "log scale\r\nnot from file\r\n"},
  };
  // Any log_scale other than 0 prints log scale, and any read_wavelength other than 1 prints not
  // from file, 2 and -1 included.
  for (const Case& c : cases) {
    const std::string console = run(0.5, c.log_scale, c.read_wavelength).console;
    const std::string tail = c.tail;
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail) << c.log_scale << " " << c.read_wavelength;
  }
}

TEST_F(RunSummaryTest, NoPointsPrintsTheSummaryAndLeavesAnEmptyFile) {
  // The earlier content shows the file is truncated, not appended to, even when no record is
  // written.
  dfb::testing::write_file(path(), "earlier content\r\n");
  const Summary s = run(0.5, 0, 0, 0);
  EXPECT_NE(s.console.find("  0 points were calculated\r\n"), std::string::npos);
  EXPECT_EQ(s.file, "");
}

TEST_F(RunSummaryTest, FourHundredGridPointsGiveFourHundredRecords) {
  wavelengths_.assign(400, 1.0);
  front_.assign(400, 1.0);
  rear_.assign(400, 2.0);
  const Summary s = run(0.5, 0, 0, 400);
  // Each record takes 43 bytes: 41 characters plus CR and LF.
  EXPECT_EQ(s.file.size(), 400u * 43u);
  EXPECT_EQ(s.file.substr(0, 43), "0.1000000E+04 0.1000000E+01 0.2000000E+01\r\n");
}

TEST_F(RunSummaryTest, CountBeyondTheArraysWritesOnlyThePointsTheyHold) {
  const Summary s = run(0.5, 0, 0, 5);
  EXPECT_NE(s.console.find("  5 points were calculated\r\n"), std::string::npos);
  // The console echoes 5, but only the two points the arrays hold reach the file.
  EXPECT_EQ(s.file.size(), 2u * 43u);
}

TEST_F(RunSummaryTest, FileThatCannotBeCreatedIsFatalAfterTheSummary) {
  std::ostringstream console;
  const std::string bad = (dir_ / "no_dir" / "fspec.new").string();
  EXPECT_THROW(write_spectrum(front_, rear_, wavelengths_, 1.0, 1.55, 1.5, 0.5, 2, 0, 0, bad, console),
               FatalFileError);
  // The summary was already on the console when the throw came.
  EXPECT_NE(console.str().find("not from file\r\n"), std::string::npos);
}

}  // namespace
}  // namespace dfb
