#pragma once
// Histogram matching of levels: each level of a picture goes to the lowest
// reference level whose cumulative share reaches the level's own, so that a
// picture matched to itself keeps every level it holds. Shared by the grey
// slices and the colour channels.

#include <algorithm>
#include <cstdint>
#include <vector>

// `slice` and `reference` hold `levels` cumulative shares each (entry k: the
// fraction of values at or below level k).
inline std::vector<std::int32_t> MatchCumulativeLevels(const double* slice, const double* reference, int levels)
{
  // Both histograms are sums of the same kind of fractions; a level whose
  // share equals the reference's within rounding is the same level.
  constexpr double kRounding = 1e-12;
  std::vector<std::int32_t> map(static_cast<std::size_t>(std::max(levels, 0)), 0);
  int k = 0;
  for (int j = 0; j < levels; ++j) {
    // The slice's share never falls, so neither does the first reference level that reaches it.
    while (k < levels - 1 && reference[k] < slice[j] - kRounding)
      ++k;
    map[static_cast<std::size_t>(j)] = k;
  }
  return map;
}
