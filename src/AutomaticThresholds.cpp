#include "AutomaticThresholds.h"

#include "FilterAbort.h"
#include "ThresholdTable.h"

#include <itkImageToListSampleAdaptor.h>
#include <itkOtsuThresholdImageFilter.h>
#include <itkSampleToHistogramFilter.h>

#include <algorithm>
#include <cmath>
#include <limits>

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
    filterabort::Watch(otsu);
    otsu->Update();
    return {static_cast<float>(otsu->GetThreshold())};
  }
  // The histogram the toolkit's multi-threshold filter builds (its histogram
  // generator's own two parts, so that a Cancel reaches the pass over the
  // voxels), searched by MultiOtsuBins: the toolkit's own search tries every
  // combination of bins and would not finish for more than a few thresholds.
  using Samples = itk::Statistics::ImageToListSampleAdaptor<itk::Image<float, 3>>;
  using Histogram = itk::Statistics::Histogram<double>;
  using Generator = itk::Statistics::SampleToHistogramFilter<Samples, Histogram>;
  auto samples = Samples::New();
  samples->SetImage(volume);
  auto generator = Generator::New();
  generator->SetInput(samples);
  Generator::HistogramSizeType bins256(1);
  bins256.Fill(256);
  generator->SetHistogramSize(bins256);
  filterabort::Watch(generator);
  generator->Update();
  filterabort::Check(1.0);
  const Histogram* histogram = generator->GetOutput();
  const std::size_t bins = histogram->Size();
  std::vector<double> frequency(bins), measurement(bins);
  for (std::size_t i = 0; i < bins; ++i) {
    frequency[i] = static_cast<double>(histogram->GetFrequency(i));
    measurement[i] = static_cast<double>(histogram->GetMeasurementVector(i)[0]);
  }
  std::vector<float> out;
  for (std::size_t bin : MultiOtsuBins(frequency, measurement, std::min(n, kMaxOtsuThresholds)))
    out.push_back(static_cast<float>(histogram->GetMeasurement(bin, 0)));
  return out;
}

std::vector<std::size_t> MultiOtsuBins(const std::vector<double>& frequency, const std::vector<double>& measurement,
                                       int n)
{
  const std::size_t bins = std::min(frequency.size(), measurement.size());
  if (n < 1 || static_cast<std::size_t>(n) >= bins)
    return {};
  const auto m = static_cast<std::size_t>(n);
  // Prefix sums of counts and of count x value; a class of bins (a, b] adds
  // F mu^2 = S^2 / F to the criterion (the total mean is the same for every
  // choice, so it drops out).
  std::vector<double> count(bins + 1, 0.0), sum(bins + 1, 0.0);
  for (std::size_t i = 0; i < bins; ++i) {
    count[i + 1] = count[i] + frequency[i];
    sum[i + 1] = sum[i] + frequency[i] * measurement[i];
  }
  // Bins first..last inclusive.
  auto classValue = [&](std::size_t first, std::size_t last) {
    const double f = count[last + 1] - count[first];
    if (f <= 0.0)
      return 0.0;
    const double s = sum[last + 1] - sum[first];
    return s / f * s;
  };
  // Threshold j lies in [j, bins - 1 - m + j]. rest[j][t]: the best value of
  // the classes after threshold j when that threshold is at bin t.
  const std::size_t span = bins - m;
  std::vector<std::vector<double>> rest(m, std::vector<double>(span, 0.0));
  for (std::size_t t = 0; t < span; ++t)
    rest[m - 1][t] = classValue(m - 1 + t + 1, bins - 1);
  for (std::size_t j = m - 1; j-- > 0;)
    for (std::size_t t = 0; t < span; ++t) {
      double best = -std::numeric_limits<double>::infinity();
      for (std::size_t u = t; u < span; ++u)
        best = std::max(best, classValue(j + t + 1, j + 1 + u) + rest[j + 1][u]);
      rest[j][t] = best;
    }
  // Walk forward, taking at each threshold the lowest bin that reaches the
  // best total; values within rounding of the best count as equal.
  auto nearlyBest = [](double value, double best) { return value >= best - 1e-12 * std::abs(best); };
  std::vector<std::size_t> chosen;
  std::size_t previous = 0;  // start of the current class
  std::size_t from = 0;      // lowest offset the next threshold may take
  for (std::size_t j = 0; j < m; ++j) {
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t u = from; u < span; ++u)
      best = std::max(best, classValue(previous, j + u) + rest[j][u]);
    std::size_t pick = from;
    while (!nearlyBest(classValue(previous, j + pick) + rest[j][pick], best))
      ++pick;
    chosen.push_back(j + pick);
    previous = j + pick + 1;
    from = pick;
  }
  return chosen;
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
