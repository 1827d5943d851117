#include "MaskFixtures.h"
#include "MeanInterceptLength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

TEST(MeanInterceptLength, RotationTurnsTheFirstVectorOntoTheSecond)
{
  const double y[3] = {0, 1, 0};
  const double d[3] = {std::sqrt(0.5), std::sqrt(0.5), 0};
  const auto r = mil::RotationFromVectors(y, d);
  // Column 1 of the rotation is the image of the y axis.
  EXPECT_NEAR(r[1], d[0], 1e-12);
  EXPECT_NEAR(r[5], d[1], 1e-12);
  EXPECT_NEAR(r[9], 0.0, 1e-12);
  const auto same = mil::RotationFromVectors(y, y);
  EXPECT_EQ(same[0], 1.0);
  EXPECT_EQ(same[1], 0.0);
}

TEST(MeanInterceptLength, BackgroundInterruptsWithoutACrossing)
{
  struct Case {
    std::array<unsigned char, 6> row;
    int crossings;
    double length;  // x length times the share of non-zero voxels
  };
  const Case cases[] = {
      {{{1, 1, 2, 2, 0, 1}}, 1, 5.0 * 5 / 6},
      {{{1, 0, 2, 0, 1, 0}}, 0, 5.0 * 3 / 6},
      {{{1, 2, 1, 2, 1, 2}}, 5, 5.0},
      {{{0, 0, 0, 0, 0, 0}}, 0, 0.0},
  };
  for (const Case& c : cases) {
    auto mask = fixtures::MakeMask({{6, 1, 1}});
    for (long x = 0; x < 6; ++x)
      mask->SetPixel({{x, 0, 0}}, c.row[static_cast<size_t>(x)]);
    int crossings = 0;
    double lengths[3] = {0, 0, 0};
    const double point[3] = {2.5, 0, 0}, along[3] = {1, 0, 0};
    mil::AddLineIntercepts(mask, point, along, crossings, lengths, 1);
    EXPECT_EQ(crossings, c.crossings);
    EXPECT_NEAR(lengths[0], c.length, 1e-12);
  }
}

TEST(MeanInterceptLength, PlatesAreAnisotropicNoiseIsNot)
{
  auto plates = fixtures::MakeMask({{48, 48, 1}});
  auto noise = fixtures::MakeMask({{48, 48, 1}});
  std::srand(7);
  for (long y = 0; y < 48; ++y)
    for (long x = 0; x < 48; ++x) {
      plates->SetPixel({{x, y, 0}}, (x / 3) % 2 == 0 ? 1 : 2);
      noise->SetPixel({{x, y, 0}}, std::rand() % 2 == 0 ? 1 : 2);
    }
  const auto layered = mil::Anisotropy2D(plates, 1, 0);
  const auto isotropic = mil::Anisotropy2D(noise, 1, 0);
  EXPECT_GT(layered.anisotropy, 0.8);
  EXPECT_LT(isotropic.anisotropy, 0.25);
  EXPECT_EQ(mil::Anisotropy2D(plates, 1, 0).anisotropy, layered.anisotropy);  // fixed seed

  // No crossings at all: no point to fit.
  auto single = fixtures::MakeMask({{16, 16, 1}});
  fixtures::Box(single, {{0, 0, 0}}, {{15, 15, 0}}, 1);
  EXPECT_TRUE(std::isnan(mil::Anisotropy2D(single, 1, 0).anisotropy));
  EXPECT_TRUE(std::isnan(mil::Anisotropy2D(plates, 1, 3).anisotropy));  // no such slice
}

}  // namespace
