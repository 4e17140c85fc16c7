#include "estimate/find_extrema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace dfb {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fabry-Perot comb of `n` points, one mode every 10 points: maxima at
// 5, 15, 25, ... and minima at 0, 10, 20, ... (0-based).
std::vector<float> cosine_comb(int n) {
  std::vector<float> y;
  for (int i = 0; i < n; ++i) y.push_back(static_cast<float>(-std::cos(6.283185307179586 * i / 10.0)));
  return y;
}

// Triangular teeth: `teeth` times a rise of 20 steps from 0 to 20 and a fall
// back to 0, then a short flat run. Peaks at 20, 60, 100, ...; valleys at 40,
// 80, ... (0-based). The flanks are long enough for a one-point spike inside
// them to form a transition region of its own.
std::vector<float> triangle_teeth(int teeth) {
  std::vector<float> y;
  for (int t = 0; t < teeth; ++t) {
    for (int k = 0; k < 20; ++k) y.push_back(static_cast<float>(k));
    for (int k = 20; k > 0; --k) y.push_back(static_cast<float>(k));
  }
  for (int k = 0; k < 8; ++k) y.push_back(0.0f);
  return y;
}

std::vector<float> ramp(float from, float to, int steps) {
  std::vector<float> y;
  for (int k = 0; k <= steps; ++k) y.push_back(from + (to - from) * static_cast<float>(k) / static_cast<float>(steps));
  return y;
}

std::vector<float> join(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> y;
  for (const auto& p : parts) y.insert(y.end(), p.begin(), p.end());
  return y;
}

struct NoExtremumCase {
  std::string name;
  std::vector<float> y;
};

TEST(FindExtrema, SpectraWithoutAPairOfExtremaGiveNothing) {
  const std::vector<NoExtremumCase> cases = {
      {"seven points around a peak", {0, 1, 2, 3, 2, 1, 0}},
      {"monotonic rise", ramp(0.0f, 40.0f, 40)},
      {"monotonic fall", ramp(-10.0f, -50.0f, 40)},
      {"flat", std::vector<float>(40, -30.0f)},
      {"empty", {}},
      // A single peak has no valley after it and is dropped.
      {"single peak", join({ramp(0, 10, 10), ramp(9, 0, 9), std::vector<float>(6, 0.0f)})},
      // The leading valley is dropped, then the peak that lost its valley.
      {"valley then peak", join({ramp(10, 0, 10), ramp(1, 10, 9), ramp(9, 0, 9), std::vector<float>(6, 0.0f)})},
  };
  for (const auto& c : cases) {
    const Extrema e = find_extrema(c.y);
    EXPECT_THAT(e.peaks, IsEmpty()) << c.name;
    EXPECT_THAT(e.valleys, IsEmpty()) << c.name;
  }
}

TEST(FindExtrema, FindsTheModesOfAComb) {
  const Extrema e = find_extrema(cosine_comb(100));
  // The mode at 95 turns within the last four points and is not seen; the
  // valley at 0 has no peak before it.
  EXPECT_THAT(e.peaks, ElementsAre(5, 15, 25, 35, 45, 55, 65, 75, 85));
  EXPECT_THAT(e.valleys, ElementsAre(10, 20, 30, 40, 50, 60, 70, 80, 90));
}

TEST(FindExtrema, LastPeakWithoutValleyIsDroppedAndFirstValleyWithoutPeak) {
  // Teeth: peaks at 20, 60, 100; valleys at 40, 80; the flat end after the
  // last fall closes no valley, so the peak at 100 has none after it.
  const Extrema e = find_extrema(triangle_teeth(3));
  EXPECT_THAT(e.peaks, ElementsAre(20, 60));
  EXPECT_THAT(e.valleys, ElementsAre(40, 80));

  // A valley before the first peak is dropped.
  // Same teeth, shifted by 11 points.
  const std::vector<float> y = join({ramp(10, 0, 10), triangle_teeth(3)});
  const Extrema shifted = find_extrema(y);
  EXPECT_THAT(shifted.peaks, ElementsAre(31, 71));
  EXPECT_THAT(shifted.valleys, ElementsAre(51, 91));
}

TEST(FindExtrema, ASingleValleyLeavesUnequalCounts) {
  const Extrema e = find_extrema(join({ramp(10, 0, 10), ramp(1, 10, 9), std::vector<float>(6, 10.0f)}));
  EXPECT_THAT(e.peaks, IsEmpty());
  EXPECT_THAT(e.valleys, ElementsAre(10));
}

TEST(FindExtrema, OnePointSpikeInsideAFlankYieldsNoExtremum) {
  const Extrema plain = find_extrema(triangle_teeth(4));
  ASSERT_THAT(plain.peaks, ElementsAre(20, 60, 100));
  ASSERT_THAT(plain.valleys, ElementsAre(40, 80, 120));

  // A spike up inside a rising flank, a spike up inside a falling flank, a
  // dip inside a rising flank and one inside a falling flank; none of them
  // passes the neighbouring extrema.
  std::vector<float> y = triangle_teeth(4);
  y[50] += 1.5f;
  y[70] += 1.5f;
  y[90] -= 1.5f;
  y[110] -= 1.5f;
  const Extrema e = find_extrema(y);
  EXPECT_EQ(e.peaks, plain.peaks);
  EXPECT_EQ(e.valleys, plain.valleys);
}

TEST(FindExtrema, RefinementMovesInnerExtremaButNotTheFirstPeakOrLastValley) {
  std::vector<float> y = triangle_teeth(4);
  // Spikes above every peak, in the falling flank after peak 1 and in the
  // one after peak 2 (between valleys 1 and 2).
  y[30] = 50.0f;
  y[70] = 50.0f;
  // Dips below every valley, between peaks 2 and 3 and after the last
  // valley.
  y[90] = -5.0f;
  y[130] = -5.0f;
  const Extrema e = find_extrema(y);
  EXPECT_THAT(e.peaks, ElementsAre(20, 70, 100));
  EXPECT_THAT(e.valleys, ElementsAre(40, 90, 120));
}

TEST(FindExtrema, OfEqualIntensitiesTheFirstPointIsTaken) {
  std::vector<float> y = triangle_teeth(4);
  // Flat tops and bottoms of three equal points, found by the scan (peak 2)
  // and by the refinement (peak 3, valley 2).
  for (int i : {59, 61, 99, 101}) y[static_cast<std::size_t>(i)] = 20.0f;
  for (int i : {79, 81}) y[static_cast<std::size_t>(i)] = 0.0f;
  const Extrema e = find_extrema(y);
  EXPECT_THAT(e.peaks, ElementsAre(20, 59, 99));
  EXPECT_THAT(e.valleys, ElementsAre(40, 79, 120));
}

TEST(FindExtrema, PeakRangesAboveTheSearchLimitsStillGetAPoint) {
  // A linear spectrum in raw counts: every valley lies above 1000, beyond
  // the start value of a valley search. Each valley then stays at the first
  // point of its turn instead of pointing nowhere.
  std::vector<float> y = triangle_teeth(4);
  for (float& v : y) v = 5000.0f + 100.0f * v;
  const Extrema e = find_extrema(y);
  ASSERT_EQ(e.peaks.size(), e.valleys.size());
  ASSERT_EQ(e.peaks.size(), 3u);
  for (std::size_t k = 0; k < e.valleys.size(); ++k) {
    EXPECT_GT(e.valleys[k], e.peaks[k]);
    EXPECT_LT(e.valleys[k], static_cast<int>(y.size()));
  }
}

TEST(FindExtrema, CountsAlwaysPairOrShowASingleLeadingValley) {
  // Random spectra: after the end clean-up the lists alternate, start with
  // a peak and end with a valley, and every index lies inside the spectrum.
  unsigned state = 12345u;
  const auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return static_cast<float>((state >> 16) % 7u);
  };
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<float> y(static_cast<std::size_t>(8 + trial % 60));
    for (float& v : y) v = next();
    const Extrema e = find_extrema(y);
    if (e.peaks.size() != e.valleys.size()) {
      EXPECT_TRUE(e.peaks.empty()) << trial;
      EXPECT_EQ(e.valleys.size(), 1u) << trial;
      continue;
    }
    for (std::size_t k = 0; k < e.peaks.size(); ++k) {
      EXPECT_LE(e.peaks[k], e.valleys[k]) << trial;
      if (k + 1 < e.peaks.size()) {
        EXPECT_LE(e.valleys[k], e.peaks[k + 1]) << trial;
      }
      EXPECT_GE(e.peaks[k], 0);
      EXPECT_LT(e.valleys[k], static_cast<int>(y.size()));
    }
  }
}

}  // namespace
}  // namespace dfb
