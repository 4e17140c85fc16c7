#include "error_bounds/bound_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace dfb {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A search driven by a scorer that only looks at jreal; records every trial
// and every progress report.
struct Recorder {
  std::vector<double> trial_jreals;
  std::vector<double> progress_jreals;
  std::vector<double> progress_djreals;

  SearchResult run(const SearchWindow& window, const std::function<double(double)>& sum_at) {
    return search_bound(
        window,
        [&](double jreal) {
          trial_jreals.push_back(jreal);
          return TrialScore{100.0 + jreal, sum_at(jreal)};
        },
        [&](const TrialScore&, double jreal, double djreal) {
          progress_jreals.push_back(jreal);
          progress_djreals.push_back(djreal);
        });
  }
};

TEST(SearchWindow, LiesEightToTenMeanSquaresAboveTheBestSum) {
  const SearchWindow w = search_window(50, 2.0);
  EXPECT_EQ(w.lower, (50.0 + 8.099999785423279) * 2.0);
  EXPECT_EQ(w.upper, (50.0 + 9.900000214576721) * 2.0);
  const SearchWindow empty = search_window(0, 0.0 / std::fabs(0.0 * 0.0 + 0.0));
  EXPECT_TRUE(std::isnan(empty.lower));
  EXPECT_TRUE(std::isnan(empty.upper));
}

TEST(StopTest, WindowFirstThenSmallThenLargeStep) {
  const SearchWindow w{10.0, 12.0};
  struct Case {
    double sum;
    double djreal;
    std::optional<SearchStop> expected;
  };
  const Case cases[] = {
      {10.0, 1.0, SearchStop::in_window},      // lower end inclusive
      {12.0, 1.0, SearchStop::in_window},      // upper end inclusive
      {11.0, 0.125, SearchStop::in_window},    // window wins over a small step
      {11.0, 1024.0, SearchStop::in_window},   // and over a large one
      {9.0, 0.125, SearchStop::small_step},
      {13.0, -0.125, SearchStop::small_step},
      {9.0, 0.25, std::nullopt},
      {9.0, 512.0, std::nullopt},
      {9.0, 1024.0, SearchStop::large_step},
      {9.0, -1024.0, SearchStop::large_step},
      {kNaN, 1.0, std::nullopt},
      {kNaN, 0.125, SearchStop::small_step},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stop_test(c.sum, c.djreal, w), c.expected) << "sum " << c.sum << " djreal " << c.djreal;
  }
}

TEST(NextIncrement, DoublesOutwardReversesOnOvershootHalvesOnTheWayBack) {
  const SearchWindow w{10.0, 12.0};
  struct Case {
    double djreal;
    double sum;
    double expected;
  };
  const Case cases[] = {
      {1.0, 5.0, 2.0},      // below, moving out: double
      {-2.0, 5.0, 1.0},     // below, moving back: reverse and halve
      {4.0, 20.0, -2.0},    // above, moving out: reverse and halve
      {-2.0, 20.0, -1.0},   // above, moving back: keep direction, halve
      {1.0, 11.0, -0.5},    // inside counts as "not below"
      {1.0, kNaN, -0.5},    // a NaN sum counts as above
      {-1.0, kNaN, -0.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_increment(c.djreal, c.sum, w), c.expected)
        << "djreal " << c.djreal << " sum " << c.sum;
  }
}

TEST(SearchBound, StayingBelowTheWindowEndsAfterElevenTrialsAtJreal2047) {
  Recorder rec;
  const SearchResult r = rec.run({10.0, 12.0}, [](double) { return 1.0; });
  EXPECT_EQ(r.stop, SearchStop::large_step);
  EXPECT_EQ(r.trials, 11);
  EXPECT_EQ(r.jreal, 2047.0);
  EXPECT_EQ(r.last.value, 100.0 + 2047.0);
  const std::vector<double> expected{1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047};
  EXPECT_EQ(rec.trial_jreals, expected);
  // No progress report after the last trial; each report carries the new
  // increment.
  ASSERT_EQ(rec.progress_jreals.size(), 10u);
  EXPECT_EQ(rec.progress_djreals.front(), 2.0);
  EXPECT_EQ(rec.progress_djreals.back(), 1024.0);
}

TEST(SearchBound, StayingAboveOrNotANumberEndsAfterFourTrialsAtJrealOneEighth) {
  // A sum always above the window, and the empty-spectrum case where the
  // window itself is not a number, take the same path.
  const SearchWindow windows[] = {{10.0, 12.0}, {kNaN, kNaN}};
  for (const SearchWindow& w : windows) {
    Recorder rec;
    const SearchResult r = rec.run(w, [](double) { return 50.0; });
    EXPECT_EQ(r.stop, SearchStop::small_step);
    EXPECT_EQ(r.trials, 4);
    EXPECT_EQ(r.jreal, 0.125);
    EXPECT_EQ(rec.trial_jreals, (std::vector<double>{1.0, 0.5, 0.25, 0.125}));
    EXPECT_EQ(rec.progress_djreals, (std::vector<double>{-0.5, -0.25, -0.125}));
  }
}

TEST(SearchBound, ParabolicSumEndsInsideTheWindow) {
  // A sum rising as the square of the displacement, for curvatures that put
  // the window crossing at very different multiples of the step: the search
  // must end with its last trial inside the window.
  const double best = 100.0;
  const SearchWindow w{best + 8.1, best + 9.9};
  for (double curvature : {9.0, 4.0, 1.0, 0.01, 3e-4, 2e-5}) {
    Recorder rec;
    const SearchResult r = rec.run(w, [&](double j) { return best + curvature * j * j; });
    ASSERT_EQ(r.stop, SearchStop::in_window) << "curvature " << curvature;
    EXPECT_GE(r.last.sum, w.lower);
    EXPECT_LE(r.last.sum, w.upper);
    EXPECT_NEAR(r.jreal, std::sqrt(9.0 / curvature), 0.06 * std::sqrt(9.0 / curvature));
    EXPECT_EQ(rec.progress_jreals.size(), static_cast<size_t>(r.trials - 1));
  }
}

TEST(SearchBound, SteepWallWithoutWindowPointEndsBySmallStepAtTheWall) {
  // The sum jumps over the whole window between two multiples of the step:
  // the search closes in on the jump until the increment falls to 1/8.
  Recorder rec;
  const SearchResult r = rec.run({10.0, 12.0}, [](double j) { return j < 5.3 ? 1.0 : 100.0; });
  EXPECT_EQ(r.stop, SearchStop::small_step);
  EXPECT_NEAR(r.jreal, 5.3, 0.25);
}

TEST(SearchBound, OscillatingSumsHitTheTrialLimitAfterOneHundredTrials) {
  // below, below, above, below repeated keeps |djreal| cycling through
  // 1, 2, 4, 2: no stop test ever holds.
  int calls = 0;
  const SearchResult r = search_bound(
      {10.0, 12.0},
      [&](double) {
        const int phase = calls++ % 4;
        return TrialScore{0.0, phase == 2 ? 50.0 : 1.0};
      },
      [](const TrialScore&, double, double) {});
  EXPECT_EQ(r.stop, SearchStop::trial_limit);
  EXPECT_EQ(calls, kMaxTrials);
  EXPECT_EQ(r.trials, 100);
}

}  // namespace
}  // namespace dfb
