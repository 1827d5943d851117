// Otsu ranges written into the per-label table, and the regional minima of a
// slice with one pit.
#include "AutomaticThresholds.h"
#include "FilterAbort.h"
#include "LabelFilters.h"

#include <gtest/gtest.h>
#include <itkOtsuMultipleThresholdsCalculator.h>
#include <itkOtsuMultipleThresholdsImageFilter.h>
#include <itkOtsuThresholdImageFilter.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

struct Table {
  std::array<float, 256> lower{}, upper{};
  std::array<unsigned char, 256> has{}, order{};
  Table()
  {
    for (int i = 0; i < 256; ++i)
      order[i] = static_cast<unsigned char>((i + 1) % 256);
  }
  RangeTable Ref() { return RangeTable{lower, upper, has, order}; }
};

TEST(AutomaticThresholds, SeveralThresholdsRebuildTheTable)
{
  Table t;
  t.lower[9] = 1;
  t.has[9] = 1;
  StoreOtsuRanges(t.Ref(), {20, 45, 70}, 5, 100, 50);
  EXPECT_FLOAT_EQ(t.lower[0], 20);
  EXPECT_FLOAT_EQ(t.upper[0], 45);
  EXPECT_FLOAT_EQ(t.lower[1], 45);
  EXPECT_FLOAT_EQ(t.upper[1], 70);
  EXPECT_FLOAT_EQ(t.lower[2], 70);
  EXPECT_FLOAT_EQ(t.upper[2], 100);
  EXPECT_FLOAT_EQ(t.lower[9], 50);
  EXPECT_EQ(t.has[9], 0);
  EXPECT_EQ(t.has[2], 1);
  // Order n+1, ..., 255, 0, n, ..., 1: label 1 on top.
  EXPECT_EQ(t.order[0], 4);
  EXPECT_EQ(t.order[252], 0);
  EXPECT_EQ(t.order[253], 3);
  EXPECT_EQ(t.order[255], 1);
}

TEST(AutomaticThresholds, OneThresholdTouchesOnlyTheCurrentLabel)
{
  Table t;
  t.lower[0] = 3;
  t.upper[0] = 8;
  t.has[0] = 1;
  StoreOtsuRanges(t.Ref(), {42}, 4, 99, 50);
  EXPECT_FLOAT_EQ(t.lower[3], 42);
  EXPECT_FLOAT_EQ(t.upper[3], 99);
  EXPECT_EQ(t.has[3], 1);
  EXPECT_FLOAT_EQ(t.upper[0], 8);
  EXPECT_EQ(t.order[255], 4);
}

TEST(AutomaticThresholds, OtsuSplitsTwoLevels)
{
  auto v = itk::Image<float, 3>::New();
  itk::Image<float, 3>::RegionType region;
  region.SetSize({{8, 2, 2}});
  v->SetRegions(region);
  v->Allocate();
  for (long x = 0; x < 8; ++x)
    for (long y = 0; y < 2; ++y)
      for (long z = 0; z < 2; ++z)
        v->SetPixel({{x, y, z}}, x < 4 ? 10.0f : 200.0f);
  const auto one = OtsuThresholds(v, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_GT(one[0], 10.0f);
  EXPECT_LT(one[0], 200.0f);
  const auto two = OtsuThresholds(v, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_LE(two[0], two[1]);
}

// The toolkit's exhaustive search over every combination of bins, the
// reference for the dynamic-programming search.
std::vector<std::size_t> ExhaustiveOtsuBins(const std::vector<double>& frequency, int n)
{
  using Histogram = itk::Statistics::Histogram<double>;
  auto histogram = Histogram::New();
  histogram->SetMeasurementVectorSize(1);
  Histogram::SizeType size(1);
  size[0] = frequency.size();
  Histogram::MeasurementVectorType lower(1), upper(1);
  lower[0] = 0.0;
  upper[0] = static_cast<double>(frequency.size());
  histogram->Initialize(size, lower, upper);
  for (std::size_t i = 0; i < frequency.size(); ++i)
    histogram->SetFrequency(i, frequency[i]);
  auto calculator = itk::OtsuMultipleThresholdsCalculator<Histogram>::New();
  calculator->SetInputHistogram(histogram);
  calculator->SetNumberOfThresholds(static_cast<itk::SizeValueType>(n));
  calculator->SetReturnBinMidpoint(true);
  calculator->Compute();
  std::vector<std::size_t> bins;
  for (double t : calculator->GetOutput())
    bins.push_back(static_cast<std::size_t>(std::floor(t)));  // midpoint i + 0.5
  return bins;
}

std::vector<double> BinCentres(std::size_t bins)
{
  std::vector<double> centres(bins);
  for (std::size_t i = 0; i < bins; ++i)
    centres[i] = i + 0.5;
  return centres;
}

TEST(AutomaticThresholds, DynamicSearchAgreesWithTheExhaustiveOne)
{
  // Mixtures of a few peaks of different heights and widths, with noise, so
  // that no two choices of thresholds score the same.
  std::mt19937 random(7);
  for (int trial = 0; trial < 6; ++trial) {
    const std::size_t bins = 48 + 8 * trial;
    std::vector<double> frequency(bins, 0.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int peaks = 2 + trial % 4;
    for (int p = 0; p < peaks; ++p) {
      const double centre = unit(random) * bins, width = 1.0 + 6.0 * unit(random), height = 50 + 500 * unit(random);
      for (std::size_t i = 0; i < bins; ++i)
        frequency[i] += std::round(height * std::exp(-0.5 * std::pow((i - centre) / width, 2)));
    }
    for (double& f : frequency)
      f += std::floor(5 * unit(random));
    for (int n = 1; n <= 4; ++n)
      EXPECT_EQ(MultiOtsuBins(frequency, BinCentres(bins), n), ExhaustiveOtsuBins(frequency, n))
          << "trial " << trial << ", " << n << " thresholds";
  }
}

TEST(AutomaticThresholds, DynamicSearchLimitsAndTies)
{
  const std::vector<double> frequency{4, 0, 0, 4, 0, 0, 4, 0};
  const auto centres = BinCentres(frequency.size());
  // Equally good thresholds anywhere in a gap: the lowest one is taken.
  EXPECT_EQ(MultiOtsuBins(frequency, centres, 2), (std::vector<std::size_t>{0, 3}));
  // As many thresholds as the bins allow, and none beyond that.
  EXPECT_EQ(MultiOtsuBins(frequency, centres, 7), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(MultiOtsuBins(frequency, centres, 8).empty());
  EXPECT_TRUE(MultiOtsuBins(frequency, centres, 0).empty());
  // Many thresholds over the full 256 bins: the exhaustive search would never end.
  std::vector<double> ramp(256);
  for (std::size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = 1 + i % 17;
  const auto many = MultiOtsuBins(ramp, BinCentres(256), 40);
  ASSERT_EQ(many.size(), 40u);
  EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
  EXPECT_EQ(std::adjacent_find(many.begin(), many.end()), many.end());
  EXPECT_LT(many.back(), 255u);
}

TEST(AutomaticThresholds, VolumeThresholdsMatchTheToolkitFilter)
{
  auto v = itk::Image<float, 3>::New();
  itk::Image<float, 3>::RegionType region;
  region.SetSize({{16, 16, 8}});
  v->SetRegions(region);
  v->Allocate();
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, 4.0f);
  for (itk::IndexValueType z = 0; z < 8; ++z)
    for (itk::IndexValueType y = 0; y < 16; ++y)
      for (itk::IndexValueType x = 0; x < 16; ++x)
        v->SetPixel({{x, y, z}}, 40.0f * (x / 4) + 7.0f * (y / 8) + noise(random));
  for (int n = 2; n <= 3; ++n) {
    auto filter = itk::OtsuMultipleThresholdsImageFilter<itk::Image<float, 3>, LabelMask>::New();
    filter->SetInput(v);
    filter->SetNumberOfHistogramBins(256);
    filter->SetNumberOfThresholds(static_cast<itk::SizeValueType>(n));
    filter->SetReturnBinMidpoint(true);
    filter->Update();
    const auto ours = OtsuThresholds(v, n);
    ASSERT_EQ(ours.size(), static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
      EXPECT_FLOAT_EQ(ours[j], static_cast<float>(filter->GetThresholds()[j])) << n << " thresholds, " << j;
  }
}

// Whole values 0 to 255, one voxel of each, with two peaks on top: 3 to 14
// more voxels at each of 40..60 and 1 to 9 more at each of 170..210. The
// values lie in the middle of their bins, bin v holding value v, and no two
// thresholds score the same.
std::vector<float> TwoPeaks()
{
  std::vector<float> values;
  for (int v = 0; v <= 255; ++v) {
    int count = 1;
    if (v >= 40 && v <= 60)
      count += 14 - std::abs(v - 50);
    if (v >= 170 && v <= 210)
      count += 9 - std::abs(v - 190) * 8 / 20;
    values.insert(values.end(), static_cast<std::size_t>(count), static_cast<float>(v));
  }
  std::shuffle(values.begin(), values.end(), std::mt19937(11));
  return values;
}

itk::Image<float, 3>::Pointer RowOf(const std::vector<float>& values)
{
  auto v = itk::Image<float, 3>::New();
  v->SetRegions(itk::Image<float, 3>::RegionType(
      itk::Image<float, 3>::SizeType{{static_cast<itk::SizeValueType>(values.size()), 1, 1}}));
  v->Allocate();
  std::copy(values.begin(), values.end(), v->GetBufferPointer());
  return v;
}

// Otsu's threshold written out: 256 bins from the lowest finite value to a
// hundredth of a bin above the highest, the between-class variance
// w0 w1 (m0 - m1)^2 of every split, the first best split's bin midpoint.
double PlainOtsu(const std::vector<float>& values)
{
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (float v : values)
    if (std::isfinite(v))
      low = std::min(low, double(v)), high = std::max(high, double(v));
  const double width = (high + (high - low) / 256 / 100 - low) / 256;
  std::vector<double> count(256, 0.0);
  for (float v : values)
    if (std::isfinite(v))
      count[std::min<std::size_t>(255, static_cast<std::size_t>((v - low) / width))] += 1;
  double best = -1;
  std::size_t chosen = 0;
  for (std::size_t t = 0; t + 1 < 256; ++t) {
    double w0 = 0, s0 = 0, w1 = 0, s1 = 0;
    for (std::size_t b = 0; b < 256; ++b) {
      const double centre = low + (b + 0.5) * width;
      (b <= t ? w0 : w1) += count[b];
      (b <= t ? s0 : s1) += count[b] * centre;
    }
    if (w0 == 0 || w1 == 0)
      continue;
    const double between = w0 * w1 * std::pow(s0 / w0 - s1 / w1, 2);
    if (between > best)
      best = between, chosen = t;
  }
  return low + (chosen + 0.5) * width;
}

// One threshold is the toolkit's Otsu filter's and Otsu's written out; NaN
// and infinite voxels change neither (the toolkit's filter has no answer
// for those, so it sees the volume without them).
TEST(AutomaticThresholds, OneThresholdIsTheToolkitFiltersAndOtsusOwn)
{
  const std::vector<float> finite = TwoPeaks();
  std::vector<float> withOthers = finite;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (std::size_t at : {3u, 500u, 801u})
    withOthers.insert(withOthers.begin() + at, at == 500u ? -inf : at == 3u ? nan : inf);
  auto filter = itk::OtsuThresholdImageFilter<itk::Image<float, 3>, LabelMask>::New();
  filter->SetInput(RowOf(finite));
  filter->SetNumberOfHistogramBins(256);
  filter->SetReturnBinMidpoint(true);
  filter->Update();
  const double plain = PlainOtsu(finite);
  // Between the peaks, nearer the wider one.
  EXPECT_GT(plain, 61);
  EXPECT_LT(plain, 169);
  const std::vector<float>* cases[] = {&finite, &withOthers};
  for (const std::vector<float>* values : cases) {
    const auto ours = OtsuThresholds(RowOf(*values), 1);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_EQ(ours[0], filter->GetThreshold());
    EXPECT_NEAR(ours[0], plain, 1e-3);
  }
  // No voxel with a number: no threshold.
  EXPECT_TRUE(OtsuThresholds(RowOf({nan, nan}), 1).empty());
  EXPECT_TRUE(OtsuThresholds(RowOf({nan, inf}), 3).empty());
}

// A Cancel while the voxels are read is heard within a slab, in the pass for
// the bounds and in the count alike, for one threshold and for several: the
// step function is asked between slabs, at least 16 of them a pass.
TEST(AutomaticThresholds, ACancelDuringTheHistogramIsHeardWithinASlab)
{
  auto v = itk::Image<float, 3>::New();
  v->SetRegions(itk::Image<float, 3>::RegionType(itk::Image<float, 3>::SizeType{{16, 12, 20}}));
  v->Allocate();
  std::mt19937 random(5);
  std::uniform_real_distribution<float> grey(0.0f, 500.0f);
  const std::size_t voxels = v->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < voxels; ++i)
    v->GetBufferPointer()[i] = grey(random);
  const std::vector<float> before(v->GetBufferPointer(), v->GetBufferPointer() + voxels);
  const double slab = 0.5 / 16;  // a pass is half the work
  for (const int n : {1, 3})
    for (const double pressedAfter : {0.0, 0.5}) {
      SCOPED_TRACE(::testing::Message() << n << " thresholds, Cancel after " << pressedAfter);
      std::vector<double> heard;
      bool aborted = false;
      {
        const filterabort::Scope scope([&](double fraction) {
          heard.push_back(fraction);
          return fraction <= pressedAfter;
        });
        try {
          OtsuThresholds(v, n);
        } catch (const itk::ProcessAborted&) {
          aborted = true;
        }
      }
      EXPECT_TRUE(aborted);
      ASSERT_FALSE(heard.empty());
      EXPECT_GT(heard.back(), pressedAfter);
      EXPECT_LE(heard.back(), pressedAfter + slab + 1e-9);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), v->GetBufferPointer()));
    }
}

TEST(RegionalMinima, APitInAPlateau)
{
  auto v = itk::Image<float, 3>::New();
  itk::Image<float, 3>::RegionType region;
  region.SetSize({{7, 7, 1}});
  v->SetRegions(region);
  v->Allocate();
  v->FillBuffer(100.0f);
  for (long y = 2; y <= 4; ++y)
    for (long x = 2; x <= 4; ++x)
      v->SetPixel({{x, y, 0}}, 95.0f);
  v->SetPixel({{3, 3, 0}}, 90.0f);
  auto minima = RegionalMinimaBySlice(v, false);
  EXPECT_FLOAT_EQ(minima->GetPixel({{3, 3, 0}}), -10.0f);
  EXPECT_FLOAT_EQ(minima->GetPixel({{2, 2, 0}}), -5.0f);
  EXPECT_FLOAT_EQ(minima->GetPixel({{0, 0, 0}}), 0.0f);
  // Looking for peaks in the same slice finds none.
  auto maxima = RegionalMinimaBySlice(v, true);
  EXPECT_FLOAT_EQ(maxima->GetPixel({{3, 3, 0}}), 0.0f);
}

TEST(NeighbourhoodCleanUps, VoteAndGreyThreshold)
{
  auto m = LabelMask::New();
  LabelMask::RegionType region;
  region.SetSize({{5, 5, 5}});
  m->SetRegions(region);
  m->Allocate(true);
  // Label 2 fills x < 2 and the rows y < 3 of x = 2, all but the centre:
  // the background centre has 14 neighbours of label 2.
  for (long z = 0; z < 5; ++z)
    for (long y = 0; y < 5; ++y)
      for (long x = 0; x < 5; ++x)
        if (x < 2 || (x == 2 && y < 3))
          m->SetPixel({{x, y, z}}, 2);
  m->SetPixel({{2, 2, 2}}, 0);
  NeighbourVote(m, 13);
  EXPECT_EQ(m->GetPixel({{2, 2, 2}}), 2);
  EXPECT_EQ(m->GetPixel({{1, 2, 2}}), 2);
  EXPECT_EQ(m->GetPixel({{3, 3, 2}}), 0);

  // A threshold above every grey value clears label voxels at an edge and labels no background.
  auto grey = itk::Image<float, 3>::New();
  grey->SetRegions(region);
  grey->Allocate();
  grey->FillBuffer(1.0f);
  auto c = LabelMask::New();
  c->SetRegions(region);
  c->Allocate(true);
  c->SetPixel({{2, 2, 2}}, 3);
  c->SetPixel({{0, 0, 0}}, 7);
  ASSERT_TRUE(CleanLabelsByGrey(c, grey, 5.0f));
  EXPECT_EQ(c->GetPixel({{2, 2, 2}}), 0);
  EXPECT_EQ(c->GetPixel({{0, 0, 0}}), 7);
  EXPECT_EQ(c->GetPixel({{2, 2, 1}}), 0);
}

}  // namespace
