#include "estimate/amplitude_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dfb {
namespace {

ParamSlots start_slots() {
  ParamSlots s{};
  s[slot::adj_factor] = 1e-9;
  return s;
}

// The model's spectrum is proportional to the output factor.
double linear_model(const ParamSlots& s) { return 2.5e6 * s[slot::adj_factor]; }
double db_model(const ParamSlots& s) { return 10.0 * std::log10(linear_model(s)); }

TEST(AmplitudeSearch, EndsJustBelowTheMeasuredPeakOnBothScales) {
  // The search ends on the first model value below the measurement after
  // the step has fallen below 1; the run before it, at twice the factor,
  // reached the measurement. So the model ends within a factor 2 below it.
  for (float measured : {1.0f, 37.5f, 2.0e4f}) {
    ParamSlots s = start_slots();
    const AmplitudeResult r = amplitude_search(s, measured, linear_model);
    EXPECT_EQ(r.end, SearchEnd::matched);
    EXPECT_LT(linear_model(s), measured);
    EXPECT_GE(2.0 * linear_model(s), measured);
    EXPECT_GE(r.iterations, 5);
  }
  for (float measured_db : {-60.0f, -23.4f, 15.0f}) {
    ParamSlots s = start_slots();
    const AmplitudeResult r = amplitude_search(s, measured_db, db_model);
    EXPECT_EQ(r.end, SearchEnd::matched);
    EXPECT_LT(db_model(s), measured_db);
    EXPECT_GE(db_model(s) + 10.0 * std::log10(2.0), measured_db - 1e-9);
  }
}

TEST(AmplitudeSearch, StopsAtOnceOnValuesThatAreNotNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ParamSlots s = start_slots();
  AmplitudeResult r = amplitude_search(s, -20.0f, [nan](const ParamSlots&) { return nan; });
  EXPECT_EQ(r.end, SearchEnd::not_a_number);
  EXPECT_EQ(r.iterations, 1);
  EXPECT_EQ(s[slot::adj_factor], 1e-9);

  s = start_slots();
  r = amplitude_search(s, std::numeric_limits<float>::quiet_NaN(), linear_model);
  EXPECT_EQ(r.end, SearchEnd::not_a_number);
  EXPECT_EQ(r.iterations, 1);

  // Infinite measured and model values leave no difference to compare.
  s = start_slots();
  r = amplitude_search(s, std::numeric_limits<float>::infinity(),
                       [](const ParamSlots&) { return std::numeric_limits<double>::infinity(); });
  EXPECT_EQ(r.end, SearchEnd::not_a_number);
}

TEST(AmplitudeSearch, ASearchWithoutEndIsCutAtTheBound) {
  // A model that never falls below the measurement.
  ParamSlots s = start_slots();
  const AmplitudeResult r = amplitude_search(s, -20.0f, [](const ParamSlots&) { return 0.0; });
  EXPECT_EQ(r.end, SearchEnd::iteration_limit);
  EXPECT_EQ(r.iterations, kAmplitudeSearchLimit);

  // A linear spectrum whose peak was measured as 0: the factor halves
  // towards 0 and the search ends by one of the two stops, never by a match.
  s = start_slots();
  const AmplitudeResult zero = amplitude_search(s, 0.0f, linear_model);
  EXPECT_NE(zero.end, SearchEnd::matched);
  EXPECT_LE(zero.iterations, kAmplitudeSearchLimit);
}

TEST(AmplitudeSearch, AnySearchThatCanEndEndsWithinTheBound) {
  // The longest searches: a measured value far above the model (the factor
  // climbs to the top of the double range) and far below it (the factor
  // halves down to the smallest doubles).
  for (float measured : {3.0e38f, 1.0e-38f}) {
    ParamSlots s = start_slots();
    const AmplitudeResult r = amplitude_search(s, measured, linear_model);
    EXPECT_LT(r.iterations, kAmplitudeSearchLimit) << measured;
  }
  ParamSlots s = start_slots();
  const AmplitudeResult r = amplitude_search(s, -3000.0f, db_model);
  EXPECT_EQ(r.end, SearchEnd::matched);
  EXPECT_LT(r.iterations, kAmplitudeSearchLimit);
}

}  // namespace
}  // namespace dfb
