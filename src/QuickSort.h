#pragma once
// In-place quicksort of float keys that can carry a companion array along.
// Partition after Lomuto: the last key of a range is the pivot and keys less
// than or equal to it move to its left, so the order of equal keys is fixed by
// the input (callers that pick medians rely on it). Every function returns,
// or adds to its counter, the number of exchanges made.

#include "itkmyRGBPixel.h"

class QuickSort
{
public:
  QuickSort() = default;

  // Sorts keys[first..last] (both included) ascending; nothing happens when
  // first >= last.
  int sort(float* keys, int first, int last);
  int sort(float* keys, float* companion, int first, int last);
  int sort(float* keys, itk::myRGBPixel<unsigned char>* companion, int first, int last);

  // One partition step over keys[first..last]; returns the pivot's final
  // position and adds the exchanges made to `exchanges`.
  int partition(float* keys, int first, int last, int& exchanges);
  int partition(float* keys, float* companion, int first, int last, int& exchanges);
  int partition(float* keys, itk::myRGBPixel<unsigned char>* companion, int first, int last,
                int& exchanges);
};
