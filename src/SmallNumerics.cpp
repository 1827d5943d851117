/*
 * Sorts, takes medians, interpolates and checks digits through free functions that keep no state
 * between calls.
 */
#include "SmallNumerics.h"

#include "MoviePaths.h"

#include <algorithm>
#include <stdexcept>

double MedianOfWholeNumbers(std::vector<int> values)
{
  if (values.empty())
    throw std::domain_error("median of an empty vector");
  // The vector came by value, so sorting leaves the caller's order alone.
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n % 2 == 1)
    return values[n / 2];
  // Converting before the addition avoids integer overflow for two large middle values.
  return (static_cast<double>(values[n / 2 - 1]) + static_cast<double>(values[n / 2])) / 2.0;
}

namespace {

template <class T>
void SortByInsertion(T* values, int n)
{
  // The strict comparison keeps equal values in order.
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && values[j - 1] > values[j]; --j)
      std::swap(values[j - 1], values[j]);
}

}  // namespace

void InsertionSort(float* values, int n) { SortByInsertion(values, n); }
void InsertionSort(double* values, int n) { SortByInsertion(values, n); }

double CatmullRom(const double* p, double x) { return cubicInterpolate(p[0], p[1], p[2], p[3], x); }

bool IsDigitsOnly(const std::string& text)
{
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
