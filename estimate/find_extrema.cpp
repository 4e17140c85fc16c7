#include "estimate/find_extrema.h"

#include <cstddef>

namespace dfb {
namespace {

constexpr int kTransition = 2;

// Start values of the extreme searches: only intensities above -1000 can
// become peaks and only intensities below 1000 valleys.
constexpr double kLowestPeak = -1000.0;
constexpr double kHighestValley = 1000.0;

// Direction from point i to point i + 1: +1 rising, 0 flat, -1 falling. A
// value that is not a number counts as rising.
int slope_sign(float a, float b) {
  if (a > b) return -1;
  if (a == b) return 0;
  return +1;
}

// First index of the largest intensity over first..last (inclusive,
// 0-based). A value replaces the running largest unless it is at most that
// value, so a value that is not a number is taken and the next value then
// replaces it. When nothing replaces the start value the extremum stays at
// `fallback`.
int largest_in(std::span<const float> y, int first, int last, int fallback) {
  double best = kLowestPeak;
  int index = fallback;
  for (int j = first; j <= last; ++j) {
    const double v = static_cast<double>(y[static_cast<std::size_t>(j)]);
    if (!(v <= best)) {
      best = v;
      index = j;
    }
  }
  return index;
}

// First index of the smallest intensity over first..last; a value that is
// not a number is never taken.
int smallest_in(std::span<const float> y, int first, int last, int fallback) {
  double best = kHighestValley;
  int index = fallback;
  for (int j = first; j <= last; ++j) {
    const double v = static_cast<double>(y[static_cast<std::size_t>(j)]);
    if (v < best) {
      best = v;
      index = j;
    }
  }
  return index;
}

// Trend of every point: the common slope sign of the five slopes centred on
// it, or kTransition where they disagree. Computed for the points that have
// two slopes on either side and one more point beyond (0-based 2..n-5);
// every other entry stays 0 (flat), in particular the one before the first.
std::vector<int> trends(std::span<const float> y) {
  const int n = static_cast<int>(y.size());
  std::vector<int> slope(y.size() + 1, 0);
  for (int i = 0; i + 1 < n; ++i) slope[static_cast<std::size_t>(i)] = slope_sign(y[i], y[i + 1]);

  std::vector<int> trend(y.size() + 1, 0);
  for (int i = 2; i <= n - 5; ++i) {
    const int s = slope[static_cast<std::size_t>(i)];
    bool same = true;
    for (int j = i - 2; j <= i + 2; ++j) same = same && slope[static_cast<std::size_t>(j)] == s;
    trend[static_cast<std::size_t>(i)] = same ? s : kTransition;
  }
  return trend;
}

// One pass over the transition regions: a region entered rising and left
// falling gives a peak at its largest intensity, one entered falling and
// left rising a valley at its smallest. A region that ends flat leaves its
// start open, so a later region that closes it searches from there.
Extrema scan(std::span<const float> y, const std::vector<int>& trend) {
  const int n = static_cast<int>(y.size());
  Extrema found;
  bool peak_open = false;
  bool valley_open = false;
  int peak_start = 0;
  int valley_start = 0;
  for (int i = 2; i <= n - 6; ++i) {
    const auto at = [&trend](int k) { return trend[static_cast<std::size_t>(k)]; };
    if (at(i) != kTransition) continue;
    if (at(i - 1) == +1) {
      peak_start = i;
      peak_open = true;
    } else if (at(i - 1) == -1) {
      valley_start = i;
      valley_open = true;
    }
    const int next = at(i + 1);
    if (next == -1 && peak_open) {
      found.peaks.push_back(largest_in(y, peak_start, i, peak_start));
      peak_open = false;
    } else if (next == +1 && valley_open) {
      found.valleys.push_back(smallest_in(y, valley_start, i, valley_start));
      valley_open = false;
    } else if (next == -1 && valley_open) {
      valley_open = false;
    } else if (next == +1 && peak_open) {
      peak_open = false;
    }
  }
  return found;
}

// The lists are made to start with a peak and end with a valley: a leading
// valley has no peak before it and a trailing peak no valley after it.
void trim_ends(Extrema& e) {
  if (!e.peaks.empty() && !e.valleys.empty() && e.valleys.front() < e.peaks.front()) {
    e.valleys.erase(e.valleys.begin());
  }
  if (!e.peaks.empty() && (e.valleys.empty() || e.valleys.back() < e.peaks.back())) {
    e.peaks.pop_back();
  }
}

// Re-places every peak after the first between its two neighbouring valleys
// and every valley before the last between its two neighbouring peaks, all
// from the positions of the scan.
void refine(std::span<const float> y, Extrema& e) {
  const std::vector<int> p0 = e.peaks;
  const std::vector<int> v0 = e.valleys;
  for (std::size_t k = 0; k + 1 < p0.size(); ++k) {
    e.peaks[k + 1] = largest_in(y, v0[k], v0[k + 1], e.peaks[k + 1]);
    e.valleys[k] = smallest_in(y, p0[k], p0[k + 1], e.valleys[k]);
  }
}

}  // namespace

Extrema find_extrema(std::span<const float> intensity) {
  Extrema e = scan(intensity, trends(intensity));
  trim_ends(e);
  if (e.peaks.size() == e.valleys.size()) refine(intensity, e);
  return e;
}

}  // namespace dfb
