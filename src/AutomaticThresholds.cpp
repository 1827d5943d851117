#include "AutomaticThresholds.h"

#include "FilterAbort.h"
#include "ThresholdTable.h"

#include "VoxelPieces.h"

#include <itkHistogram.h>
#include <itkOtsuThresholdCalculator.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

namespace {

using Histogram = itk::Statistics::Histogram<double>;

// The volume's voxels are read in slabs, with a word to the scope open on
// this thread between two slabs: a Cancel is heard within one slab's time,
// not only once a pass over a large volume ends. At least 16 slabs a pass.
constexpr std::size_t kMostSlabVoxels = std::size_t{1} << 21;
constexpr std::size_t kFewestSlabs = 16;

// Calls work(from, to) on blocks of [0, voxels) on every core, slab after
// slab, and tells the scope the share done: from `start` to `start + span`.
void ForSlabs(std::size_t voxels, double start, double span, const std::function<void(std::size_t, std::size_t)>& work)
{
  const std::size_t slab =
      std::max<std::size_t>(1, std::min(kMostSlabVoxels, (voxels + kFewestSlabs - 1) / kFewestSlabs));
  for (std::size_t from = 0; from < voxels; from += slab) {
    filterabort::Check(start + span * static_cast<double>(from) / static_cast<double>(voxels));
    const std::size_t to = std::min(voxels, from + slab);
    ForVoxelPieces(to - from, [&](std::size_t a, std::size_t b) { work(from + a, from + b); });
  }
}

// The histogram the toolkit's Otsu filters build of a float volume: `bins`
// bins of equal width from the lowest value to just above the highest (one
// hundredth of a bin above it), each voxel counted in the bin the
// toolkit's histogram puts it in. NaN and the infinities have no place in
// it. Null when no voxel is a finite number.
Histogram::Pointer VolumeHistogram(const itk::Image<float, 3>* volume, unsigned bins)
{
  const auto region = volume->GetLargestPossibleRegion();
  if (region.GetNumberOfPixels() > 0 &&
      (volume->GetBufferedRegion() != region || volume->GetBufferPointer() == nullptr))
    itkGenericExceptionMacro("The thresholds need the whole volume in memory");
  const float* values = volume->GetBufferPointer();
  const std::size_t voxels = region.GetNumberOfPixels();

  // The bounds: half the work, the count the other half.
  double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
  std::mutex merging;
  ForSlabs(voxels, 0.0, 0.5, [&](std::size_t from, std::size_t to) {
    float low = std::numeric_limits<float>::infinity(), high = -low;
    for (std::size_t i = from; i < to; ++i)
      if (std::isfinite(values[i])) {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
      }
    const std::lock_guard<std::mutex> lock(merging);
    lowest = std::min(lowest, static_cast<double>(low));
    highest = std::max(highest, static_cast<double>(high));
  });
  if (!(lowest <= highest))
    return nullptr;

  auto histogram = Histogram::New();
  histogram->SetMeasurementVectorSize(1);
  histogram->SetClipBinsAtEnds(true);
  Histogram::SizeType size(1);
  size.Fill(bins);
  Histogram::MeasurementVectorType lower(1), upper(1);
  lower[0] = lowest;
  // The toolkit's margin above the highest value, so that it falls in the last bin.
  upper[0] = highest + (highest - lowest) / static_cast<double>(bins) / 100.0;
  histogram->Initialize(size, lower, upper);

  std::vector<double> counts(bins, 0.0);
  ForSlabs(voxels, 0.5, 0.5, [&](std::size_t from, std::size_t to) {
    std::vector<double> own(bins, 0.0);
    Histogram::MeasurementVectorType value(1);
    Histogram::IndexType index(1);
    for (std::size_t i = from; i < to; ++i) {
      if (std::isnan(values[i]))
        continue;
      value[0] = values[i];
      // Out of the bins (an infinity): not counted.
      if (histogram->GetIndex(value, index))
        own[static_cast<std::size_t>(index[0])] += 1.0;
    }
    const std::lock_guard<std::mutex> lock(merging);
    for (unsigned b = 0; b < bins; ++b)
      counts[b] += own[b];
  });
  filterabort::Check(1.0);
  for (unsigned b = 0; b < bins; ++b)
    histogram->SetFrequency(b, counts[b]);
  return histogram;
}

}  // namespace

std::vector<float> OtsuThresholds(const itk::Image<float, 3>* volume, int n)
{
  const Histogram::Pointer histogram = VolumeHistogram(volume, 256);
  if (!histogram)
    return {};
  if (n <= 1) {
    // The toolkit's own Otsu search, as its Otsu filter runs it on this histogram.
    auto otsu = itk::OtsuThresholdCalculator<Histogram, float>::New();
    otsu->SetInput(histogram);
    otsu->SetReturnBinMidpoint(true);
    otsu->Update();
    return {otsu->GetThreshold()};
  }
  // Several thresholds by MultiOtsuBins: the toolkit's own search tries every
  // combination of bins and would not finish for more than a few thresholds.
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
