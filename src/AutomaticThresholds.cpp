#include "AutomaticThresholds.h"

#include "ThresholdTable.h"

#include <itkOtsuMultipleThresholdsImageFilter.h>
#include <itkOtsuThresholdImageFilter.h>

#include <algorithm>

std::vector<float> OtsuThresholds(const itk::Image<float, 3>* volume, int n)
{
  using Mask = itk::Image<unsigned char, 3>;
  if (n <= 1) {
    auto otsu = itk::OtsuThresholdImageFilter<itk::Image<float, 3>, Mask>::New();
    otsu->SetInput(volume);
    otsu->SetInsideValue(0);
    otsu->SetOutsideValue(1);
    otsu->SetNumberOfHistogramBins(256);
    otsu->SetReturnBinMidpoint(true);
    otsu->Update();
    return {static_cast<float>(otsu->GetThreshold())};
  }
  auto otsu = itk::OtsuMultipleThresholdsImageFilter<itk::Image<float, 3>, Mask>::New();
  otsu->SetInput(volume);
  otsu->SetNumberOfHistogramBins(256);
  otsu->SetNumberOfThresholds(static_cast<itk::SizeValueType>(std::min(n, kMaxOtsuThresholds)));
  otsu->SetReturnBinMidpoint(true);
  otsu->Update();
  std::vector<float> out;
  for (double t : otsu->GetThresholds())
    out.push_back(static_cast<float>(t));
  std::sort(out.begin(), out.end());
  return out;
}

void StoreOtsuRanges(RangeTable table, const std::vector<float>& thresholds, int label, float top, float reset)
{
  if (thresholds.empty())
    return;
  if (thresholds.size() == 1) {
    const int k = std::max(0, std::min(254, label - 1));
    table.lower[k] = thresholds[0];
    table.upper[k] = top;
    table.hasRange[k] = 1;
    PutLabelOnTop(table.order, static_cast<unsigned char>(k + 1));
    return;
  }
  table.lower.fill(reset);
  table.upper.fill(reset);
  table.hasRange.fill(0);
  for (int i = 0; i < 256; ++i)
    table.order[i] = static_cast<unsigned char>((i + 1) % 256);
  const int n = std::min(static_cast<int>(thresholds.size()), kMaxOtsuThresholds);
  for (int k = 1; k <= n; ++k) {
    table.lower[k - 1] = thresholds[k - 1];
    table.upper[k - 1] = k < n ? thresholds[k] : top;
    table.hasRange[k - 1] = 1;
  }
  for (int k = n; k >= 1; --k)
    PutLabelOnTop(table.order, static_cast<unsigned char>(k));
}
