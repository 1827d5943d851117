#include "QuickSort.h"

#include <utility>

namespace
{

struct NoCompanion
{
  void exchange(int, int) {}
};

template <typename T>
struct CompanionArray
{
  T* data;
  void exchange(int a, int b) { std::swap(data[a], data[b]); }
};

template <typename Companion>
int PartitionRange(float* keys, Companion& companion, int first, int last, int& exchanges)
{
  // An empty or one-key range is already partitioned; reading keys[last] of
  // an empty range could lie outside the array.
  if (first >= last)
    return first;
  const float pivot = keys[last];
  int store = first;
  for (int j = first; j < last; ++j) {
    if (keys[j] <= pivot) {
      if (store != j) {
        std::swap(keys[store], keys[j]);
        companion.exchange(store, j);
        ++exchanges;
      }
      ++store;
    }
  }
  if (store != last) {
    std::swap(keys[store], keys[last]);
    companion.exchange(store, last);
    ++exchanges;
  }
  return store;
}

template <typename Companion>
int SortRange(float* keys, Companion& companion, int first, int last)
{
  int exchanges = 0;
  // The two parts of a step are disjoint, so sorting them in either order
  // gives the same array and the same count. Recursing into the smaller part
  // and looping over the larger keeps the depth logarithmic on sorted input.
  while (first < last) {
    const int pivot = PartitionRange(keys, companion, first, last, exchanges);
    if (pivot - first < last - pivot) {
      exchanges += SortRange(keys, companion, first, pivot - 1);
      first = pivot + 1;
    } else {
      exchanges += SortRange(keys, companion, pivot + 1, last);
      last = pivot - 1;
    }
  }
  return exchanges;
}

} // namespace

int QuickSort::sort(float* keys, int first, int last)
{
  NoCompanion none;
  return SortRange(keys, none, first, last);
}

int QuickSort::sort(float* keys, float* companion, int first, int last)
{
  CompanionArray<float> values{companion};
  return SortRange(keys, values, first, last);
}

int QuickSort::sort(float* keys, itk::myRGBPixel<unsigned char>* companion, int first, int last)
{
  CompanionArray<itk::myRGBPixel<unsigned char>> pixels{companion};
  return SortRange(keys, pixels, first, last);
}

int QuickSort::partition(float* keys, int first, int last, int& exchanges)
{
  NoCompanion none;
  return PartitionRange(keys, none, first, last, exchanges);
}

int QuickSort::partition(float* keys, float* companion, int first, int last, int& exchanges)
{
  CompanionArray<float> values{companion};
  return PartitionRange(keys, values, first, last, exchanges);
}

int QuickSort::partition(float* keys, itk::myRGBPixel<unsigned char>* companion, int first,
                         int last, int& exchanges)
{
  CompanionArray<itk::myRGBPixel<unsigned char>> pixels{companion};
  return PartitionRange(keys, pixels, first, last, exchanges);
}
