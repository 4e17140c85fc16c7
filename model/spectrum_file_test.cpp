/*
 * Tests read_spectrum, the point accessors and wavelength_fault against files written into a
 * temporary directory. The data array is prefilled with a marker, so each test can see which
 * entries a read left alone. kept_records writes files whose wavelength in nm is the record number
 * and whose value is its negative. This lets the reduction to 200 bins be checked record by
 * record: a kept wavelength in um times 1000 gives back its record, and its measured value must
 * match.
 */
#include "model/spectrum_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "textio/file_error.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using dfb::testing::TempDir;
using dfb::testing::write_file;

// No read writes this value, so entries still holding it were left unchanged.
constexpr double kUntouched = 7.25;

class SpectrumFileTest : public ::testing::Test {
 protected:
  SpectrumFileTest() { data_.fill(kUntouched); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Reads a file of m records whose wavelength is the record number and
  // whose value is minus the record number; returns the record numbers kept.
  std::vector<int> kept_records(int m) {
    std::string content;
    for (int i = 1; i <= m; ++i) content += std::to_string(i) + " " + std::to_string(-i) + "\n";
    write_file(path("spec.dat"), content);
    data_.fill(kUntouched);
    read_spectrum(data_, ndata_, 1.55, 1, path("spec.dat"));
    std::vector<int> kept;
    for (int k = 0; k < ndata_; ++k) {
      // Record 7 is written as 7 nm, read as 0.007 um and rounded back to 7.
      const int record = static_cast<int>(std::lround(data_[static_cast<std::size_t>(k)] * 1000));
      kept.push_back(record);
      EXPECT_EQ(measured_at(data_, ndata_, k), -record) << "value of kept point " << k;
    }
    return kept;
  }

  static std::vector<int> every(int first, int step, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i * step);
    return v;
  }

  TempDir dir_;
  SpectrumData data_{};
  // Starts at -1 so a test can see that ndata was set.
  int ndata_ = -1;
};

TEST_F(SpectrumFileTest, EmptyOrMissingFileGivesNoPoints) {
  write_file(path("empty.dat"), "\n\n  \n");
  read_spectrum(data_, ndata_, 1.55, 1, path("empty.dat"));
  EXPECT_EQ(ndata_, 0);
  // Blank lines yield no pair, so no entry of the array is written.
  for (double d : data_) EXPECT_EQ(d, kUntouched);

  // spec.dat does not exist yet; reading it leaves it behind, empty.
  read_spectrum(data_, ndata_, 1.55, 1, path("spec.dat"));
  EXPECT_EQ(ndata_, 0);
  EXPECT_TRUE(std::filesystem::exists(path("spec.dat")));  // left behind empty
  EXPECT_EQ(std::filesystem::file_size(path("spec.dat")), 0u);
}

TEST_F(SpectrumFileTest, FewPointsKeepFileOrderInMicrometres) {
  // A comma also separates the values. Three points write only entries 0 to 5: the wavelengths in
  // um first, then the values.
  write_file(path("spec.dat"), "1550.5 -40.25\n1549,-38.5\n1551 1e-3");
  read_spectrum(data_, ndata_, 0.0, 1, path("spec.dat"));
  ASSERT_EQ(ndata_, 3);
  EXPECT_DOUBLE_EQ(wavelength_at(data_, 0), 1.5505);
  EXPECT_DOUBLE_EQ(wavelength_at(data_, 1), 1.549);
  EXPECT_DOUBLE_EQ(wavelength_at(data_, 2), 1.551);  // last line without line feed
  EXPECT_EQ(measured_at(data_, ndata_, 0), -40.25);  // dB values unchanged
  EXPECT_EQ(measured_at(data_, ndata_, 1), -38.5);
  EXPECT_EQ(measured_at(data_, ndata_, 2), 1e-3);
  for (std::size_t i = 6; i < data_.size(); ++i) EXPECT_EQ(data_[i], kUntouched);
}

TEST_F(SpectrumFileTest, EachPairIsOneReadStartingOnANewLine) {
  // Each pair starts on a new line and may span lines. 1550 -10 ends the first pair and the rest
  // of that line is dropped. The blank line is skipped. 1551 and -11 join across two lines. 1552
  // -12x gives -12. 1553 finds no partner.
  write_file(path("spec.dat"), "1550 -10 99 98\n\n1551\n-11 junk\n1552 -12x\n1553\n");
  read_spectrum(data_, ndata_, 1.55, 1, path("spec.dat"));
  ASSERT_EQ(ndata_, 3);  // the single value 1553 at the end is dropped
  EXPECT_DOUBLE_EQ(wavelength_at(data_, 0), 1.550);
  EXPECT_DOUBLE_EQ(wavelength_at(data_, 1), 1.551);
  EXPECT_DOUBLE_EQ(wavelength_at(data_, 2), 1.552);
  EXPECT_EQ(measured_at(data_, ndata_, 0), -10.0);
  EXPECT_EQ(measured_at(data_, ndata_, 1), -11.0);
  EXPECT_EQ(measured_at(data_, ndata_, 2), -12.0);
  EXPECT_EQ(data_[6], kUntouched);
}

TEST_F(SpectrumFileTest, MoreThan200PointsAreReducedByBins) {
  struct Case {
    int m;
    std::vector<int> kept;
  } cases[] = {
      {200, every(1, 1, 200)},
      {201, every(1, 1, 200)},     // the last record falls out
      {400, every(1, 2, 200)},     // 1, 3, ..., 399
      {401, every(2, 2, 200)},     // 2, 4, ..., 400
      {4000, every(19, 20, 200)},  // 19, 39, ..., 3999
  };
  // Record i goes to bin floor(i / (m/200)), and a later record overwrites an earlier one. For m =
  // 400 the step is 2, so bin 1 holds records 2 and 3 and keeps 3, while record 400 reaches
  // quotient 200 and has no bin. For m = 401 the step is 2.005, so bin 0 holds records 1 and 2 and
  // keeps 2.
  for (const Case& c : cases) EXPECT_EQ(kept_records(c.m), c.kept) << c.m << " records";
}

TEST_F(SpectrumFileTest, A218PointFileDropsOnePointPerOverwrittenBinAndKeepsItsLast) {
  // The step is 1.09. Records 12 and 13 give quotients 11.01 and 11.93, both in bin 11, so 13
  // overwrites 12. Each listed record is lost the same way.
  const std::vector<int> dropped = {12, 24, 36, 48, 60, 72, 84, 96, 108, 121, 133, 145, 157, 169, 181, 193, 205, 217};
  std::vector<int> expected;
  for (int i = 1; i <= 218; ++i) {
    if (std::find(dropped.begin(), dropped.end(), i) == dropped.end()) expected.push_back(i);
  }
  ASSERT_EQ(expected.size(), 200u);
  EXPECT_EQ(kept_records(218), expected);
}

TEST_F(SpectrumFileTest, TheLastRecordIsKeptFirstFor218To224) {
  std::vector<int> keeping_last;
  for (int m = 201; m <= 224; ++m) {
    const std::vector<int> kept = kept_records(m);
    ASSERT_EQ(kept.size(), 200u);
    // Strictly rising records mean every one of the 200 bins received at least one record.
    for (std::size_t k = 1; k < kept.size(); ++k) ASSERT_LT(kept[k - 1], kept[k]) << m;  // no empty bin
    if (kept.back() == m) keeping_last.push_back(m);
  }
  // Only for these counts does the last record land in bin 199. For the other counts from 201 to
  // 224, its quotient comes out as 200 and it is dropped.
  EXPECT_EQ(keeping_last, (std::vector<int>{218, 220, 222, 224}));
}

TEST_F(SpectrumFileTest, MoreThan4000PointsAreReducedByTheSameRule) {
  // 8000 records exceed the scratch arrays, so a second pass bins them as they are read. The step
  // is 40, so bin 0 holds records 1 to 39 and keeps 39.
  EXPECT_EQ(kept_records(8000), every(39, 40, 200));  // bins of 40 records
  EXPECT_EQ(kept_records(4001).back(), 4000);
  // The step is 20.005, so bin 0 holds records 1 to 20 and keeps 20, and record 4001 falls out.
  EXPECT_EQ(kept_records(4001).front(), 20);
}

TEST_F(SpectrumFileTest, GridAroundTheBraggWavelength) {
  struct Case {
    double braggwave;
    double first_nm;
    double last_nm;
    double step_nm;
  } cases[] = {
      {1.0, 993.035, 1007.0, 14.0 / 400},
      {0.98, 976.5175, 983.5, 7.0 / 400},
      {1.55, 1543.035, 1557.0, 14.0 / 400},
  };
  // For 1.0 um and above the span is 14 nm, so the first point is 1000 - 7 + 14/400 = 993.035. For
  // 0.98 the span is 7 nm, so the first point is 980 - 3.5 + 7/400 = 976.5175. The last point
  // always lands at Bragg plus half the span.
  for (const Case& c : cases) {
    data_.fill(kUntouched);
    read_spectrum(data_, ndata_, c.braggwave, 0, path("unused.dat"));
    ASSERT_EQ(ndata_, 400);
    EXPECT_NEAR(data_[0] * 1000, c.first_nm, 1e-9) << c.braggwave;
    EXPECT_NEAR(data_[399] * 1000, c.last_nm, 1e-9) << c.braggwave;
    for (std::size_t i = 1; i < 400; ++i) {
      EXPECT_NEAR((data_[i] - data_[i - 1]) * 1000, c.step_nm, 1e-9) << c.braggwave << " " << i;
    }
  }
}

TEST_F(SpectrumFileTest, OnlyASwitchOfOneReadsTheFile) {
  write_file(path("spec.dat"), "1550 -10\n");
  // Every switch other than 1 builds the 400-point grid, even though spec.dat holds one pair.
  for (int read_wavelength : {0, 2, -1}) {
    read_spectrum(data_, ndata_, 1.55, read_wavelength, path("spec.dat"));
    EXPECT_EQ(ndata_, 400) << read_wavelength;
  }
  read_spectrum(data_, ndata_, 1.55, 0, path("missing.dat"));
  EXPECT_FALSE(std::filesystem::exists(path("missing.dat")));  // no file opened
  read_spectrum(data_, ndata_, 1.55, 1, path("spec.dat"));
  EXPECT_EQ(ndata_, 1);
}

// The first record of the whole file whose wavelength is not a positive
// finite number, named by the line on which it begins (blank lines counted)
// with its values as read; a record that the reduction to 200 points drops
// is judged too.
TEST_F(SpectrumFileTest, WavelengthFaultNamesTheFirstRecordWithoutAPositiveWavelength) {
  const std::string tail = "): the wavelength is not a positive number (a header or other text line reads as 0)";
  std::string long_file;
  for (int i = 1; i <= 200; ++i) long_file += std::to_string(1500 + i) + " -30\n";
  // In 201 records this last one reaches quotient 200 and is never kept, yet wavelength_fault
  // still reports it.
  long_file += "-1701 -31\n";  // record 201: in no bin, never a measured point
  const struct {
    const char* what;
    std::string content;
    std::string fault;  // after the file name; empty: none
  } cases[] = {
      {"positive wavelengths, blank lines, a slash and a split pair", "\n1550 -30\n\n1551 /\n1552\n-32\n", ""},
      {"an empty file", "", ""},
      {"a header line", "wavelength intensity\n1550 -30\n", " line 1 (0 nm, 0"},
      {"a one-word header takes the next line's wavelength as its value", "spectrum\n1550 -30\n1551 -31\n",
       " line 1 (0 nm, 1550"},
      {"the first of two, below blank lines", "1550 -30\n\n\n-1551 -31\n0 -32\n", " line 4 (-1551 nm, -31"},
      {"minus zero", "1550 -30\n-0 -31\n", " line 2 (-0 nm, -31"},
      {"not a number", "1550 -30\nNaN -31\n", " line 2 (NaN nm, -31"},
      {"infinite", "1550 -30\nInf -31\n", " line 2 (INF nm, -31"},
      {"the last record of 201, dropped by the reduction to 200", long_file, " line 201 (-1701 nm, -31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path("spec.dat"), c.content);
    const std::optional<std::string> fault = wavelength_fault(path("spec.dat"));
    // An empty expected fault means none. Otherwise the whole message is the path, the case's text
    // and the shared tail.
    if (c.fault.empty()) {
      EXPECT_EQ(fault, std::nullopt);
    } else {
      EXPECT_EQ(fault, path("spec.dat") + c.fault + tail);
    }
  }
}

TEST_F(SpectrumFileTest, UnreadableFileIsFatal) {
  // The directory does not exist, so the file can be neither opened nor created, and the read
  // throws.
  EXPECT_THROW(read_spectrum(data_, ndata_, 1.55, 1, path("no_dir/spec.dat")), FatalFileError);
}

}  // namespace
}  // namespace dfb
