/*
 * Answers small questions about text, number lists and 2-D float images, each function working
 * only on its arguments. The sorts work in the caller's array, while the median sorts a copy of
 * its own. The two image functions return without an error when the image is null, but
 * EnclosedMask then leaves the mask as it was, whereas ByteRangeOf has already set both results to
 * 0.
 */
#include "SectionNumbers.h"

#include <itkImageRegionConstIterator.h>

#include <algorithm>
#include <stdexcept>

bool isNumber(std::string s)
{
  // A sign, a point or a space fails the test, so "-5" and "1.5" both give false.
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

template <class T>
void InsertionSort(T* values, int n)
{
  for (int i = 1; i < n; ++i) {
    const T v = values[i];
    int j = i - 1;
    // The strict comparison stops at an equal value, which keeps equal values in their order. For
    // 3, 1, 2 the passes give 1, 3, 2 and then 1, 2, 3.
    for (; j >= 0 && values[j] > v; --j)
      values[j + 1] = values[j];
    values[j + 1] = v;
  }
}

}  // namespace

void insertion_sort(float* values, int n)
{
  InsertionSort(values, n);
}

void insertion_sort(double* values, int n)
{
  InsertionSort(values, n);
}

double median(std::vector<int> values)
{
  if (values.empty())
    throw std::domain_error("median of an empty vector");
  // The list came by value, so the caller's order is kept.
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n % 2 == 1)
    return values[n / 2];
  // In double: the mean of 1 and 2 is 1.5, not 1.
  return (static_cast<double>(values[n / 2 - 1]) + static_cast<double>(values[n / 2])) / 2.0;
}

void EnclosedMask(const itk::Image<float, 2>* image, itk::Image<unsigned char, 2>* mask)
{
  if (image == nullptr || mask == nullptr)
    return;
  mask->FillBuffer(1);
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const auto maskSize = mask->GetLargestPossibleRegion().GetSize();
  const long w = static_cast<long>(std::min(size[0], maskSize[0]));
  const long h = static_cast<long>(std::min(size[1], maskSize[1]));
  const auto start = image->GetLargestPossibleRegion().GetIndex();
  const auto maskStart = mask->GetLargestPossibleRegion().GetIndex();
  // One walk from the border: background until the first value above 500.
  auto walk = [&](long x, long y, long dx, long dy, long steps) {
    bool open = true;
    for (long k = 0; k < steps && open; ++k, x += dx, y += dy) {
      // The pixel is cleared before its value is tested, so the bright pixel that ends a walk
      // becomes 0 too.
      mask->SetPixel({{maskStart[0] + x, maskStart[1] + y}}, 0);
      if (image->GetPixel({{start[0] + x, start[1] + y}}) > 500.0f)
        open = false;
    }
  };
  for (long x = 0; x < w; ++x) {
    walk(x, 0, 0, 1, h);
    // One step fewer, since the walk from the other side has already cleared row 0. With h = 5
    // this one visits rows 4 to 1.
    walk(x, h - 1, 0, -1, h - 1);
  }
  for (long y = 0; y < h; ++y) {
    walk(0, y, 1, 0, w);
    walk(w - 1, y, -1, 0, w - 1);
  }
  // SetPixel leaves the modification time alone, so filters fed by the mask need this to notice
  // the change.
  mask->Modified();
}

void ByteRangeOf(const itk::Image<float, 2>* image, unsigned char& minimum, unsigned char& maximum)
{
  minimum = maximum = 0;
  if (image == nullptr)
    return;
  itk::ImageRegionConstIterator<itk::Image<float, 2>> it(image, image->GetBufferedRegion());
  if (it.IsAtEnd())
    return;
  float lo = it.Get(), hi = it.Get();
  for (; !it.IsAtEnd(); ++it) {
    lo = std::min(lo, it.Get());
    hi = std::max(hi, it.Get());
  }
  // Clamping comes first because converting a float outside the byte range is undefined: -3.5
  // gives 0, 12.9 gives 12 and 300 gives 255.
  auto toByte = [](float v) { return static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f)); };
  minimum = toByte(lo);
  maximum = toByte(hi);
}
