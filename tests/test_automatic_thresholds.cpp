// Otsu ranges written into the per-label table, and the regional minima of a
// slice with one pit.
#include "AutomaticThresholds.h"
#include "LabelFilters.h"

#include <gtest/gtest.h>
#include <itkOtsuMultipleThresholdsCalculator.h>
#include <itkOtsuMultipleThresholdsImageFilter.h>

#include <cmath>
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
