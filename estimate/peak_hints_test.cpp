#include "estimate/peak_hints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textio/file_error.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;
using testing::write_file;

// Wavelengths of a measured spectrum as the estimators hold them: read in nm
// as single-precision values, then divided by 1000 in single precision.
std::vector<float> micrometres(std::initializer_list<float> nm) {
  std::vector<float> um;
  for (float v : nm) um.push_back(v / 1000.0f);
  return um;
}

TEST(NearestIndex, PicksTheNearestPointAndTheEndsForTargetsOutside) {
  const std::vector<float> wl = micrometres({1545.000f, 1545.035f, 1545.070f, 1545.105f, 1545.140f});
  struct Case {
    float target_nm;
    int expected;
  };
  for (const Case& c : {Case{1545.035f, 1}, Case{1545.105f, 3}, Case{1545.08f, 2}, Case{1545.10f, 3},
                        Case{1500.0f, 0}, Case{0.0f, 0}, Case{1600.0f, 4}, Case{1e9f, -7}}) {
    EXPECT_EQ(nearest_index(wl, c.target_nm, -7), c.expected) << c.target_nm;
  }
}

TEST(NearestIndex, TiesKeepTheFirstPointAndAnEmptySpectrumKeepsTheIndex) {
  // 1.0 and 1.25 um lie exactly 0.125 um from 1125 nm, a distance that is
  // exact in single precision: the first point stays.
  EXPECT_EQ(nearest_index(std::vector<float>{1.0f, 1.25f}, 1125.0f, -1), 0);
  // Two points with the same wavelength, 1.6 um in single precision
  // (1.60000002384...): the second replaces the first only when the stored
  // single-precision distance rounded upward, above the distance of both.
  // |1.60000002384 - 1.62| = 0.0199999761581... rounds down to
  // 0.0199999753..., |1.60000002384 - 1.61| = 0.0099999761581... rounds up
  // to 0.0099999764934...
  const std::vector<float> twin = {1.5f, 1.6f, 1.6f};
  EXPECT_EQ(nearest_index(twin, 1620.0f, -1), 1);
  EXPECT_EQ(nearest_index(twin, 1610.0f, -1), 2);
  EXPECT_EQ(nearest_index({}, 1550.0f, 42), 42);
}

TEST(ApplyHints, PlacesPeakTwoValleyTwoAndTheNextToLastPeak) {
  const std::vector<float> wl = micrometres({1540, 1541, 1542, 1543, 1544, 1545, 1546, 1547, 1548, 1549, 1550});
  const Extrema found{{0, 2, 4, 6, 8}, {1, 3, 5, 7, 9}};

  // The finder's count and points: nothing moves.
  Extrema same = found;
  apply_hints({1542.0f, 1543.0f, 1546.0f, 5}, wl, same);
  EXPECT_EQ(same.peaks, found.peaks);
  EXPECT_EQ(same.valleys, found.valleys);

  // Fewer peaks: the lists shrink, the next-to-last peak is peak 3.
  Extrema fewer = found;
  apply_hints({1542.2f, 1543.4f, 1545.9f, 4}, wl, fewer);
  EXPECT_THAT(fewer.peaks, ElementsAre(0, 2, 6, 6));
  EXPECT_THAT(fewer.valleys, ElementsAre(1, 3, 5, 7));

  // More peaks than found: the new entries name no point, except the
  // next-to-last peak.
  Extrema more = found;
  apply_hints({1542.0f, 1543.0f, 1549.8f, 7}, wl, more);
  EXPECT_THAT(more.peaks, ElementsAre(0, 2, 4, 6, 8, 10, -1));
  EXPECT_THAT(more.valleys, ElementsAre(1, 3, 5, 7, 9, -1, -1));

  // A count of 3: the next-to-last peak is peak 2, so the third hint moves
  // it again.
  Extrema three = found;
  apply_hints({1542.0f, 1543.0f, 1548.0f, 3}, wl, three);
  EXPECT_THAT(three.peaks, ElementsAre(0, 8, 4));
  EXPECT_THAT(three.valleys, ElementsAre(1, 3, 5));

  // No finder, no spectrum: only the counts change.
  Extrema empty;
  apply_hints({1542.0f, 1543.0f, 1548.0f, 4}, {}, empty);
  EXPECT_THAT(empty.peaks, ElementsAre(-1, -1, -1, -1));
  EXPECT_THAT(empty.valleys, ElementsAre(-1, -1, -1, -1));
}

TEST(HintCount, OnlyCountsAboveOneHundredAreTooLarge) {
  for (int n : {-5, 0, 1, 2, 3, 4, 100}) EXPECT_FALSE(hint_count_too_large(n)) << n;
  for (int n : {101, 2147483647}) EXPECT_TRUE(hint_count_too_large(n)) << n;
}

// A count below 2 has no peak npeaks-1, and below 2 entries no peak or
// valley 2: only the entries the lists keep are placed.
TEST(ApplyHints, CountsBelowTwoPlaceOnlyTheEntriesTheListsHave) {
  const std::vector<float> wl = {1.540f, 1.541f, 1.542f, 1.543f, 1.544f};
  const Extrema found{{0, 2, 4}, {1, 3, 4}};
  for (int count : {1, 0, -3}) {
    SCOPED_TRACE(count);
    Extrema lists = found;
    apply_hints({1543.0f, 1544.0f, 1540.0f, count}, wl, lists);
    const std::size_t kept = count > 0 ? static_cast<std::size_t>(count) : 0u;
    EXPECT_EQ(lists.peaks, std::vector<int>(found.peaks.begin(), found.peaks.begin() + kept));
    EXPECT_EQ(lists.valleys, std::vector<int>(found.valleys.begin(), found.valleys.begin() + kept));
  }
}

TEST(ReadHintFile, OneValuePerRecordWithCommentsSlashesAndBlankLines) {
  TempDir dir;
  write_file(dir / "auto.dat",
             "1548.123  peak 2\r\n"
             "\n"
             "1548.5,valley 2\n"
             "1553.75 next-to-last peak\n"
             "12 peaks\n"
             "99999 never read\n");
  const PeakHints h = read_hint_file((dir / "auto.dat").string(), 7);
  EXPECT_EQ(h.peak2_nm, 1548.123f);
  EXPECT_EQ(h.valley2_nm, 1548.5f);
  EXPECT_EQ(h.last_but_one_nm, 1553.75f);
  EXPECT_EQ(h.npeaks, 12);

  // A slash before a value leaves it: 0 nm for a wavelength, the count
  // handed in for the count. A last line without a line feed is read.
  write_file(dir / "auto.dat", "/\n1548.5\n/\n/");
  const PeakHints slashed = read_hint_file((dir / "auto.dat").string(), 7);
  EXPECT_EQ(slashed.peak2_nm, 0.0f);
  EXPECT_EQ(slashed.valley2_nm, 1548.5f);
  EXPECT_EQ(slashed.last_but_one_nm, 0.0f);
  EXPECT_EQ(slashed.npeaks, 7);
}

TEST(ReadHintFile, AMissingOrShortFileIsAFatalFileError) {
  TempDir dir;
  EXPECT_THROW(read_hint_file((dir / "auto.dat").string(), 0), FatalFileError);
  EXPECT_TRUE(std::filesystem::exists(dir / "auto.dat"));  // created empty and left behind
  write_file(dir / "auto.dat", "1548.1\n1548.5\n1553.7\n");
  EXPECT_THROW(read_hint_file((dir / "auto.dat").string(), 0), FatalFileError);
}

}  // namespace
}  // namespace dfb
