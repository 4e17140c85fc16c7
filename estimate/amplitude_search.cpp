/*
 * Multiplies the output factor by a step, starting at 9, while the model at one mode lies below
 * the measurement; each time the model reaches it, both factor and step halve.
 */
#include "estimate/amplitude_search.h"

#include <cmath>

namespace dfb {

AmplitudeResult amplitude_search(ParamSlots& slots, float measured,
                                 const std::function<double(const ParamSlots&)>& model_front) {
  AmplitudeResult result;
  double adj_step = 9.0;
  double& factor = slots[slot::adj_factor];
  while (result.iterations < kAmplitudeSearchLimit) {
    ++result.iterations;
    const double d = static_cast<double>(measured) - model_front(slots);
    if (std::isnan(d)) {
      result.end = SearchEnd::not_a_number;
      return result;
    }
    if (d > 0.0) {
      // A step below 1 takes four halvings: 9, 4.5, 2.25, 1.125, 0.5625.
      if (!(adj_step >= 1.0)) {
        result.end = SearchEnd::matched;
        return result;
      }
      factor = factor * adj_step;
    } else {
      // Back by the old step, forward by half of it: the factor halves.
      factor = (factor / adj_step) * (adj_step / 2.0);
      adj_step = adj_step / 2.0;
    }
  }
  result.end = SearchEnd::iteration_limit;
  return result;
}

}  // namespace dfb
