#pragma once
// Output scale of a first parameter set: the model's spectrum scales
// linearly with the average adjustment factor (slot 15), so the factor is
// raised in steps of 9 until the model at one mode (peak 2) reaches the
// measured intensity, and then halved with a halving step until it lies just
// below it again.

#include <functional>

#include "model/slots.h"

namespace dfb {

enum class SearchEnd {
  matched,         // the model value fell below the measured one with a step below 1
  not_a_number,    // the measured or model value (or their difference) is not a number
  iteration_limit  // kAmplitudeSearchLimit model runs without either end
};

// Any search that can end at all ends within about 1500 model runs: at most
// a few hundred steps of 9 up and about 1100 halvings down before the factor
// or the step leaves the double range.
inline constexpr int kAmplitudeSearchLimit = 2000;

struct AmplitudeResult {
  SearchEnd end = SearchEnd::iteration_limit;
  int iterations = 0;
};

// Runs the search on slots[slot::adj_factor], starting from its current
// value. `model_front` gives the model's front-facet value at the mode for a
// set of slots (linear or dB, as the measured value). The factor keeps the
// value of the last model run.
AmplitudeResult amplitude_search(ParamSlots& slots, float measured,
                                 const std::function<double(const ParamSlots&)>& model_front);

}  // namespace dfb
