// The colour conversion and the colour-seed model on a small colour volume.
#include "ColourHSL.h"
#include "ColourSeeds.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

using Colour = ColourSeeds::ColourVolume;
using Mask = ColourSeeds::Mask;

TEST(ColourHSL, HuesOfThePrimariesAndGreys)
{
  const struct {
    float r, g, b, h, s, l;
  } cases[] = {
      {255, 0, 0, 1.0f, 1.0f, 0.5f},         {255, 255, 0, 1.0f / 6, 1.0f, 0.5f}, {0, 255, 0, 1.0f / 3, 1.0f, 0.5f},
      {0, 255, 255, 0.5f, 1.0f, 0.5f},       {0, 0, 255, 2.0f / 3, 1.0f, 0.5f},   {255, 0, 255, 5.0f / 6, 1.0f, 0.5f},
      {0, 0, 0, 0.0f, 0.0f, 0.0f},           {128, 128, 128, 0.0f, 0.0f, 128.0f / 255},
      {200, 40, 40, 1.0f, 160.0f / 240, 0.4705882f},
  };
  for (const auto& c : cases) {
    float h, s, l;
    RGB2HSL(c.r, c.g, c.b, h, s, l);
    EXPECT_NEAR(h, c.h, 1e-5) << c.r << "," << c.g << "," << c.b;
    EXPECT_NEAR(s, c.s, 1e-5) << c.r << "," << c.g << "," << c.b;
    EXPECT_NEAR(l, c.l, 1e-5) << c.r << "," << c.g << "," << c.b;
  }
}

// The table that the passes over a colour volume read gives, for every one
// of the 2^24 colours, bit for bit the hue and lightness of RGB2HSL itself:
// a range on either then selects the same voxels as before.
TEST(ColourHSL, TableOfEveryColourAgreesWithTheConversion)
{
  const ColourHSLTable& table = ColourHSLTable::Get();
  std::size_t hueDiffers = 0, lightnessDiffers = 0;
  for (unsigned r = 0; r < 256; ++r)
    for (unsigned g = 0; g < 256; ++g)
      for (unsigned b = 0; b < 256; ++b) {
        float h, s, l;
        RGB2HSL(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), h, s, l);
        const auto R = static_cast<unsigned char>(r), G = static_cast<unsigned char>(g),
                   B = static_cast<unsigned char>(b);
        const float th = table.Hue(R, G, B), tl = table.Lightness(R, G, B);
        hueDiffers += std::memcmp(&th, &h, sizeof h) != 0;
        lightnessDiffers += std::memcmp(&tl, &l, sizeof l) != 0;
      }
  EXPECT_EQ(hueDiffers, 0u);
  EXPECT_EQ(lightnessDiffers, 0u);
}

TEST(ColourSeeds, HueRangesWidenTheShorterWayRound)
{
  const struct {
    float lo, hi, h, newLo, newHi;
  } cases[] = {
      {0.90f, 0.95f, 0.02f, 0.90f, 0.02f},  // around through 1 is shorter: the range wraps
      {0.30f, 0.40f, 0.20f, 0.20f, 0.40f},
      {0.30f, 0.40f, 0.60f, 0.30f, 0.60f},
      {0.75f, 0.25f, 0.50f, 0.75f, 0.25f},  // exactly halfway outside a wrapped range: unchanged
      {0.75f, 0.25f, 0.60f, 0.60f, 0.25f},
      {0.75f, 0.25f, 0.10f, 0.75f, 0.25f},  // inside the wrapped range
  };
  for (const auto& c : cases) {
    float lo = c.lo, hi = c.hi, sl = 0.5f, su = 0.5f, ll = 0.5f, lu = 0.5f;
    ColourSeeds::AddToColorRange(c.h, 0.5f, 0.5f, lo, sl, ll, hi, su, lu);
    EXPECT_FLOAT_EQ(lo, c.newLo) << c.lo << " " << c.hi << " " << c.h;
    EXPECT_FLOAT_EQ(hi, c.newHi) << c.lo << " " << c.hi << " " << c.h;
  }
}

Colour::Pointer Volume(unsigned nx, unsigned ny, unsigned nz, itk::RGBPixel<unsigned char> fill)
{
  auto v = Colour::New();
  Colour::RegionType region;
  region.SetSize({{nx, ny, nz}});
  v->SetRegions(region);
  v->Allocate();
  v->FillBuffer(fill);
  return v;
}

Mask::Pointer EmptyMask(unsigned nx, unsigned ny, unsigned nz)
{
  auto m = Mask::New();
  Mask::RegionType region;
  region.SetSize({{nx, ny, nz}});
  m->SetRegions(region);
  m->Allocate(true);
  return m;
}

itk::RGBPixel<unsigned char> Rgb(unsigned char r, unsigned char g, unsigned char b)
{
  itk::RGBPixel<unsigned char> p;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  return p;
}

TEST(ColourSeeds, ColourSeedReplayedAtAPositionLabelsThreePlanes)
{
  auto colour = Volume(12, 22, 7, Rgb(200, 40, 40));
  colour->SetPixel({{0, 0, 0}}, Rgb(10, 200, 10));
  auto mask = EmptyMask(12, 22, 7);
  ColourSeeds seeds;
  seeds.AddSeed({{1, 1, 1}}, ColourSeeds::seedThreshold, 2, 200, 40, 40);
  seeds.Redo(colour, mask, 10, 20, 5);
  EXPECT_EQ(mask->GetPixel({{3, 4, 5}}), 2);   // plane z = 5
  EXPECT_EQ(mask->GetPixel({{3, 20, 1}}), 2);  // plane y = 20
  EXPECT_EQ(mask->GetPixel({{10, 3, 1}}), 2);  // plane x = 10
  EXPECT_EQ(mask->GetPixel({{3, 4, 1}}), 0);
  EXPECT_FALSE(seeds.replayWholeVolume);
  // The whole volume on request; the green voxel matches no range.
  seeds.Redo(colour, mask, -1, -1, -1);
  EXPECT_EQ(mask->GetPixel({{3, 4, 1}}), 2);
  EXPECT_EQ(mask->GetPixel({{0, 0, 0}}), 0);
  EXPECT_EQ(seeds.replayCounter, 2);
}

TEST(ColourSeeds, HigherLabelWinsAndFirstSeedOfALabelTakesOnlyItsColour)
{
  auto colour = Volume(3, 1, 1, Rgb(200, 40, 40));
  colour->SetPixel({{2, 0, 0}}, Rgb(40, 40, 200));
  auto mask = EmptyMask(3, 1, 1);
  ColourSeeds seeds;
  seeds.AddSeed({{0, 0, 0}}, ColourSeeds::seedSample, 3, 200, 40, 40);
  seeds.AddSeed({{0, 0, 0}}, ColourSeeds::seedSample, 7, 200, 40, 40);
  seeds.AddSeed({{0, 0, 0}}, ColourSeeds::seedThreshold, 5, 150, 60, 200);
  seeds.Redo(colour, mask, -1, -1, -1);
  EXPECT_EQ(mask->GetPixel({{0, 0, 0}}), 7);
  // Label 5's first seed is not the list's first: its range is its own colour, not a wide arc of hues.
  EXPECT_EQ(mask->GetPixel({{2, 0, 0}}), 0);
  EXPECT_FLOAT_EQ(seeds.rangeHueLower[5], seeds.rangeHueUpper[5]);
}

TEST(ColourSeeds, GrowthStopsAtLabelledVoxels)
{
  auto colour = Volume(6, 1, 1, Rgb(200, 40, 40));
  auto mask = EmptyMask(6, 1, 1);
  ColourSeeds seeds;
  seeds.AddSeed({{0, 0, 0}}, ColourSeeds::seedSample, 4, 200, 40, 40);
  seeds.UpdateColorRangeFull();
  mask->SetPixel({{4, 0, 0}}, 1);
  mask->SetPixel({{1, 0, 0}}, 4);  // already the seed's label: the growth stops there too
  seeds.GrowSeed(colour, mask, 2, 0, 0, 4);
  EXPECT_EQ(mask->GetPixel({{2, 0, 0}}), 4);
  EXPECT_EQ(mask->GetPixel({{3, 0, 0}}), 4);
  EXPECT_EQ(mask->GetPixel({{5, 0, 0}}), 0);
  EXPECT_EQ(mask->GetPixel({{0, 0, 0}}), 0);
  seeds.GrowSeed(colour, mask, 6, 0, 0, 4);  // outside: nothing
  EXPECT_EQ(mask->GetPixel({{5, 0, 0}}), 0);
}

TEST(ColourSeeds, UndoDropsTrailingSampleSeeds)
{
  ColourSeeds seeds;
  seeds.AddSeed({{0, 0, 0}}, ColourSeeds::seedGrow, 1, 1, 2, 3);
  seeds.AddSeed({{0, 0, 0}}, ColourSeeds::seedSample, 1, 1, 2, 3);
  seeds.AddSeed({{0, 0, 0}}, ColourSeeds::seedSample, 1, 1, 2, 3);
  seeds.RemoveLastSeed();
  EXPECT_EQ(seeds.SeedCount(), 1u);
  EXPECT_EQ(seeds.seedRed.size(), 1u);
  seeds.RemoveLastSeed();
  seeds.RemoveLastSeed();  // from an empty list: nothing
  EXPECT_EQ(seeds.SeedCount(), 0u);

  // An empty list leaves the mask all 0 and every range empty.
  auto mask = EmptyMask(2, 2, 2);
  mask->FillBuffer(3);
  seeds.Redo(Volume(2, 2, 2, Rgb(1, 2, 3)), mask, 0, 0, 0);
  EXPECT_EQ(mask->GetPixel({{1, 1, 1}}), 0);
  EXPECT_FALSE(seeds.InRange(1, 0.5f, 0.5f, 0.5f));
}

}  // namespace
