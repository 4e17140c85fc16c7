/*
 * Checks the error-bound search through the functions of error_bounds.h. Scan steps and trial
 * values are tested on bare slot arrays, and the phase pair is also tested through a parameter
 * file that is written and read back. search_all_bounds runs on stub trial functions whose scores
 * encode slot and pass, so the tests can see the visiting order, which score becomes a bound and
 * when the trial limit ends the run.
 */
#include "error_bounds/error_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "error_bounds/test_fixtures.h"
#include "model/cavity_terms.h"
#include "model/param_file.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using testing::ScopedWorkingDirectory;
using testing::TempDir;

double rad(double degrees) { return degrees * kTwoPi / 360.0; }

TEST(ScanStep, OnePerCentOfTheCouplingOrOneDegreeSignedByPass) {
  ParamSlots fitted{};
  fitted[slot::kappa_re] = -0.005;
  fitted[slot::kappa_im] = 0.002;
  fitted[slot::phase_rear] = 1.0;
  // A coupling step is a hundredth of the fitted value, and pass 2 negates it: kappa_re -0.005
  // gives -0.00005 on pass 1 and +0.00005 on pass 2.
  EXPECT_EQ(scan_step(slot::kappa_re, fitted, 1), -0.005 / 100.0);
  EXPECT_EQ(scan_step(slot::kappa_re, fitted, 2), 0.005 / 100.0);
  EXPECT_EQ(scan_step(slot::kappa_im, fitted, 1), 0.002 / 100.0);
  // Both phase slots get a step of the same size, although phase_rear is fitted at 1.0 and
  // minus_phase_front at 0, and pass 2 again flips its sign.
  EXPECT_EQ(scan_step(slot::phase_rear, fitted, 1), 0.017453293428246197);
  EXPECT_EQ(scan_step(slot::minus_phase_front, fitted, 2), -0.017453293428246197);
}

TEST(SetTrialValue, CouplingTrialMovesOnlyItsSlot) {
  ParamSlots fitted{};
  fitted[slot::kappa_re] = -0.005;
  ParamSlots trial = fitted;
  trial[slot::g_peak] = 0.123;  // carried from the previous refit
  set_trial_value(trial, slot::kappa_re, fitted, scan_step(slot::kappa_re, fitted, 1), 3.0, 9.0);
  // The trial is the fitted value plus jreal times the step: -0.005 + 3 × (-0.00005) = -0.00515,
  // which is 1.03 times the fitted value, with no part played by the offset 9.0.
  EXPECT_DOUBLE_EQ(trial[slot::kappa_re], -0.005 * 1.03);
  // The other slots keep what the trial already held, not the fitted values.
  EXPECT_EQ(trial[slot::g_peak], 0.123);
  EXPECT_EQ(trial[slot::phase_rear], 0.0);
  EXPECT_EQ(trial[slot::minus_phase_front], 0.0);
}

// Whichever phase is searched, in either direction and however far, the two
// phases that the trial's parameter file holds add up to their sum in the
// file as read, up to whole turns (the writer folds each phase into
// (-180, 180]) and the file's seven digits.
TEST(SetTrialValue, PhasePairKeepsItsSumThroughTheParameterFile) {
  TempDir dir;
  const std::string file = (dir / "errparam.tmp").string();
  // Pairs near ±180 degrees make the written phases cross the writer's fold.
  const std::pair<double, double> phases_read[] = {{40.0, 70.0}, {-170.0, 175.0}, {179.0, -179.0}};
  for (const auto& [rear_deg, front_deg] : phases_read) {
    ParamSet as_read = testing::example_laser();
    as_read.phase_rear = rad(rear_deg);
    as_read.minus_phase_front = -rad(front_deg);
    // The offset is minus the sum of the phases in radians, for example -110 degrees for 40 and
    // 70.
    const double phase_offset = as_read.minus_phase_front - as_read.phase_rear;
    // Fitted phases reduced to one turn, unrelated to the ones read.
    ParamSlots fitted = set_slots(as_read);
    fitted[slot::phase_rear] = 3.0;
    fitted[slot::minus_phase_front] = 5.5;
    for (int slot_index : {slot::phase_rear, slot::minus_phase_front}) {
      for (int pass : {1, 2}) {
        for (double jreal : {1.0, 0.125, 37.0, 2047.0}) {
          ParamSlots trial = fitted;
          set_trial_value(trial, slot_index, fitted, scan_step(slot_index, fitted, pass), jreal,
                          phase_offset);
          write_params(with_slots(as_read, trial), file);
          ParamSet back;
          read_params(file, back);
          const double sum_deg =
              (back.phase_rear - back.minus_phase_front) * 360.0 / kTwoPi;
          // The sum comes back as phase_rear - minus_phase_front, which is rear + front, and its
          // distance from the sum as read, counted in turns, must be whole.
          const double turns = (sum_deg - (rear_deg + front_deg)) / 360.0;
          EXPECT_NEAR(turns, std::round(turns), 1e-6)
              << rear_deg << " " << front_deg << " slot " << slot_index + 1 << " pass " << pass
              << " jreal " << jreal;
        }
      }
    }
  }
}

TEST(SearchAllBounds, PassOneThenPassTwoOverTheFlaggedSlotsInOrder) {
  FitFlags flags{};
  flags[slot::kappa_re] = 1;
  flags[slot::kappa_im] = 2;  // only a flag of exactly 1 is searched
  flags[slot::phase_rear] = 1;
  flags[slot::minus_phase_front] = 1;
  flags[slot::g_peak] = 1;  // refitted, never searched
  std::vector<std::pair<int, int>> order;
  std::vector<int> progress_slots;
  const auto bounds = search_all_bounds(
      flags, {10.0, 12.0},
      [&](int slot_index, int pass) -> TrialFunction {
        order.emplace_back(slot_index, pass);
        // Sum in the window at the second trial; the value tells slot and pass.
        return [slot_index, pass, calls = 0](double) mutable {
          ++calls;
          // The first field names its search as 100 × pass + slot; only the second trial's second
          // field, 11.0, lies within the window from 10 to 12.
          return TrialScore{100.0 * pass + slot_index, calls == 2 ? 11.0 : 1.0};
        };
      },
      [&](int slot_index, const TrialScore&, double, double) { progress_slots.push_back(slot_index); });
  ASSERT_TRUE(bounds.has_value());
  const std::vector<std::pair<int, int>> expected{{7, 1}, {15, 1}, {16, 1}, {7, 2}, {15, 2}, {16, 2}};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(progress_slots, (std::vector<int>{7, 15, 16, 7, 15, 16}));
  for (int k : {slot::kappa_re, slot::phase_rear, slot::minus_phase_front}) {
    // A bound is the first field of the trial that fell in the window: plus from pass 1 (100 + k)
    // and minus from pass 2 (200 + k).
    EXPECT_EQ(bounds->plus[k], 100.0 + k);
    EXPECT_EQ(bounds->minus[k], 200.0 + k);
  }
}

TEST(SearchAllBounds, TrialLimitStopsTheRunAtOnce) {
  FitFlags flags{};
  flags[slot::kappa_re] = 1;
  flags[slot::phase_rear] = 1;
  int searches = 0;
  int trials = 0;
  const auto bounds = search_all_bounds(
      flags, {10.0, 12.0},
      [&](int slot_index, int pass) -> TrialFunction {
        ++searches;
        // Only the pass-1 phase_rear search oscillates; the kappa_re search before it scores every
        // trial above the window.
        const bool oscillating = slot_index == slot::phase_rear && pass == 1;
        return [&, oscillating, calls = 0](double) mutable {
          ++trials;
          // below, below, above, below, ...: |djreal| cycles through 1, 2, 4, 2
          const bool above = oscillating ? calls++ % 4 == 2 : true;
          return TrialScore{0.0, above ? 50.0 : 1.0};
        };
      },
      [](int, const TrialScore&, double, double) {});
  EXPECT_FALSE(bounds.has_value());
  EXPECT_EQ(searches, 2);          // pass 2 never begins
  // The kappa_re search uses 4 trials, and the oscillating search is cut after kMaxTrials more.
  EXPECT_EQ(trials, 4 + kMaxTrials);
}

TEST(EndAtTrialLimit, LeavesErrNewEmptyAndSaysSo) {
  TempDir dir;
  testing::write_file(dir / "err.new", "old content\r\n");
  std::ostringstream console;
  {
    // The call opens err.new by its plain name, so it runs with dir as the working directory; the
    // block restores the old one before the checks.
    ScopedWorkingDirectory cwd(dir.path());
    end_at_trial_limit(console);
  }
  // The old content is discarded and nothing is written in its place.
  EXPECT_EQ(testing::read_file(dir / "err.new"), "");
  EXPECT_EQ(console.str(), "iteration limit !!\r\n");
}

}  // namespace
}  // namespace dfb
