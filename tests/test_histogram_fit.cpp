#include "HistogramFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace {

using bvf::ImageType;

ImageType::Pointer MakeImage(unsigned nx, unsigned ny, unsigned nz, float value)
{
  auto image = ImageType::New();
  image->SetRegions(itk::Size<3>{{nx, ny, nz}});
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

TEST(HistogramFit, ErrorFunctionAndGaussian)
{
  for (double x : {-2.5, -0.7, -0.1, 0.3, 1.0, 3.2})
    EXPECT_NEAR(bvf::erf(x), std::erf(x), 1.5e-7) << x;
  EXPECT_NEAR(bvf::erf(0.0), 0.0, 1e-8);
  EXPECT_FLOAT_EQ(bvf::normal_pdf(0.0f, 0.0f, 1.0f), 0.3989423f);
  EXPECT_FLOAT_EQ(bvf::normal_pdf(5.0f, 3.0f, 2.0f), 0.3989423f / 2.0f * std::exp(-0.5f));
  // Form 0 is the sum of the two Gaussians times their multipliers.
  const std::vector<double> p = {10, 2, 100, 30, 4, 50};
  EXPECT_FLOAT_EQ(bvf::ModelValue(0, p, 12.0f),
                  100 * bvf::normal_pdf(12, 10, 2) + 50 * bvf::normal_pdf(12, 30, 4));
}

TEST(HistogramFit, ConstantImageLandsInTheFirstBin)
{
  auto image = MakeImage(4, 3, 2, 7.0f);
  std::ostringstream trace;
  const auto h = bvf::PaddedHistogram(image, 10, trace);
  EXPECT_EQ(h.low, 7.0f);
  EXPECT_EQ(h.high, 7.0f);
  EXPECT_FLOAT_EQ(h.width, 0.1f);
  ASSERT_EQ(h.counts.size(), 10u);
  EXPECT_EQ(h.counts[0], 24.0f);
  EXPECT_EQ(trace.str(), "7\n7\n1\n0.1\n0\n0\n");
  EXPECT_TRUE(bvf::PaddedHistogram(image, 0, trace).counts.empty());

  // The padding widens the range by a fifth on either side: 0 ... 100 spans -20 ... 120.
  auto ramp = MakeImage(101, 1, 1, 0.0f);
  for (unsigned x = 0; x <= 100; ++x)
    ramp->SetPixel({{x, 0, 0}}, static_cast<float>(x));
  const auto padded = bvf::PaddedHistogram(ramp, 141, trace);
  EXPECT_EQ(padded.low, -20.0f);
  EXPECT_EQ(padded.high, 120.0f);
  EXPECT_EQ(padded.counts[19], 0.0f);
  EXPECT_EQ(padded.counts[20], 1.0f);  // value 0
  const auto plain = bvf::PlainHistogram(ramp, 101, trace);
  EXPECT_EQ(plain.low, 0.0f);
  EXPECT_EQ(plain.counts[100], 1.0f);

  // Voxels without a finite value, even the first, have no bin and no say in the range.
  auto holes = MakeImage(103, 1, 1, 0.0f);
  holes->SetPixel({{0, 0, 0}}, std::nanf(""));
  holes->SetPixel({{51, 0, 0}}, std::numeric_limits<float>::infinity());
  for (unsigned x = 1; x <= 101; ++x)
    holes->SetPixel({{x == 51 ? 102u : x, 0, 0}}, static_cast<float>(x - 1));
  const auto kept = bvf::PlainHistogram(holes, 101, trace);
  EXPECT_EQ(kept.low, 0.0f);
  EXPECT_EQ(kept.high, 100.0f);
  EXPECT_EQ(kept.counts, plain.counts);
  auto none = MakeImage(2, 1, 1, std::nanf(""));
  EXPECT_TRUE(bvf::PlainHistogram(none, 10, trace).counts.empty());
}

TEST(HistogramFit, TwoPopulationsGiveTheBoneShare)
{
  // 240000 voxels of tissue around 100 and 160000 of bone around 300: a bone share of 0.4.
  auto image = MakeImage(200, 200, 10, 0.0f);
  std::mt19937 random(5);
  std::normal_distribution<float> tissue(100.0f, 10.0f), bone(300.0f, 15.0f);
  float* v = image->GetBufferPointer();
  for (int i = 0; i < 400000; ++i)
    v[i] = i % 5 < 3 ? tissue(random) : bone(random);
  std::ostringstream trace;
  const auto h = bvf::PaddedHistogram(image, 100, trace);
  const auto fit = bvf::FitHistogram(h.counts);
  ASSERT_EQ(fit.withMixing.size(), 7u);
  EXPECT_NEAR(fit.fraction, 0.4, 0.03);
  // The means are bins: grey value = low + mean * width.
  EXPECT_NEAR(h.low + fit.withMixing[0] * h.width, 100.0, 3 * h.width);
  EXPECT_NEAR(h.low + fit.withMixing[3] * h.width, 300.0, 3 * h.width);
  ASSERT_EQ(fit.curves.first.size(), 100u);

  // With no mixing the fraction is the second Gaussian's share.
  const auto curves = bvf::CurvesOf(1, {20, 3, 300, 60, 5, 100, 0}, 100);
  float a = 0, b = 0;
  for (int n = 0; n < 100; ++n) {
    a += curves.first[static_cast<std::size_t>(n)];
    b += curves.second[static_cast<std::size_t>(n)];
    EXPECT_EQ(curves.mixing[static_cast<std::size_t>(n)], 0.0f);
  }
  EXPECT_NEAR(b / (a + b), 0.25, 1e-3);
}

TEST(HistogramFit, PartialVolumeVoxelsFillTheMixingTerm)
{
  // 200000 voxels of tissue around 100, 100000 of bone around 300 and 100000
  // partial-volume voxels spread evenly between the two means: half of those
  // count as bone, a share of (100000 + 50000) / 400000 = 0.375, and the
  // mixing term holds the 100000 voxels between the peaks.
  auto image = MakeImage(200, 200, 10, 0.0f);
  std::mt19937 random(11);
  std::normal_distribution<float> tissue(100.0f, 10.0f), bone(300.0f, 10.0f), noise(0.0f, 6.0f);
  std::uniform_real_distribution<float> between(100.0f, 300.0f);
  float* v = image->GetBufferPointer();
  for (int i = 0; i < 400000; ++i)
    v[i] = i % 4 < 2 ? tissue(random) : i % 4 == 2 ? bone(random) : between(random) + noise(random);
  std::ostringstream trace;
  const auto h = bvf::PaddedHistogram(image, 100, trace);
  const auto fit = bvf::FitHistogram(h.counts);
  float first = 0, second = 0, mixing = 0;
  for (std::size_t n = 0; n < fit.curves.first.size(); ++n) {
    first += fit.curves.first[n];
    second += fit.curves.second[n];
    mixing += fit.curves.mixing[n];
  }
  EXPECT_NEAR(fit.fraction, 0.375, 0.02);
  EXPECT_NEAR(mixing / 100000.0f, 1.0f, 0.15f);
  EXPECT_NEAR(first / 200000.0f, 1.0f, 0.1f);
  EXPECT_NEAR(second / 100000.0f, 1.0f, 0.15f);
}

TEST(HistogramFit, MixingTermsOfBothForms)
{
  // The second form's term is a uniform density between the means smoothed
  // by a Gaussian of variance v: its bins add up to 1. The first form's,
  // with equal variances s, is the same term times the means' distance D.
  struct Case {
    double m1, m2, s;
  };
  for (const Case& c : {Case{20, 60, 4}, Case{30, 45, 9}, Case{10, 80, 2}}) {
    const std::vector<double> second = {c.m1, 3, 0, c.m2, 5, 0, c.s, 1};
    const std::vector<double> first = {c.m1, c.s, 0, c.m2, c.s, 0, 1};
    double sum = 0;
    for (int n = 0; n < 100; ++n) {
      const auto x = static_cast<float>(n);
      const float uniform = bvf::ModelValue(2, second, x);
      sum += uniform;
      EXPECT_NEAR(bvf::ModelValue(1, first, x), (c.m2 - c.m1) * uniform, 1e-4) << n;
    }
    EXPECT_NEAR(sum, 1.0, 1e-3) << c.m1 << " " << c.m2;
  }
}

}  // namespace
