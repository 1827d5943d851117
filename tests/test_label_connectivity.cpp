#include "LabelConnectivity.h"

#include "MaskFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using fixtures::Box;
using fixtures::MakeMask;
using fixtures::Mask;

namespace {

struct ConnectivityCase {
  std::string name;
  std::function<void(Mask*)> paint;  // paints label 1 (and others) into a 14^3 grid
  int components;
  int euler;
  int handles;
};

void Ring(Mask* m, long z0)
{
  // A square ring around the z axis: a 5x5 frame of thickness 1 voxel in x-y, 3 voxels deep.
  Box(m, {{3, 3, z0}}, {{7, 7, z0 + 2}}, 1);
  Box(m, {{4, 4, z0}}, {{6, 6, z0 + 2}}, 0);
}

}  // namespace

TEST(LabelConnectivity, KnownShapes)
{
  const std::vector<ConnectivityCase> cases = {
    {"solid cube", [](Mask* m) { Box(m, {{3, 3, 3}}, {{8, 8, 8}}, 1); }, 1, 2, 0},
    {"ring", [](Mask* m) { Ring(m, 3); }, 1, 0, 1},
    {"block with two tunnels",
     [](Mask* m) {
       Box(m, {{2, 2, 2}}, {{10, 6, 4}}, 1);
       Box(m, {{4, 4, 2}}, {{4, 4, 4}}, 0);
       Box(m, {{8, 4, 2}}, {{8, 4, 4}}, 0);
     },
     1, -2, 2},
    {"two separate cubes",
     [](Mask* m) {
       Box(m, {{1, 1, 1}}, {{3, 3, 3}}, 1);
       Box(m, {{7, 7, 7}}, {{10, 10, 10}}, 1);
     },
     2, 4, 0},
    {"hollow cube",
     [](Mask* m) {
       Box(m, {{2, 2, 2}}, {{10, 10, 10}}, 1);
       Box(m, {{4, 4, 4}}, {{8, 8, 8}}, 0);
     },
     1, 2, 0},
    // The inner piece is its own component but lies in the filled cavity: no handle.
    {"piece inside a cavity",
     [](Mask* m) {
       Box(m, {{1, 1, 1}}, {{11, 11, 11}}, 1);
       Box(m, {{3, 3, 3}}, {{9, 9, 9}}, 0);
       Box(m, {{5, 5, 5}}, {{7, 7, 7}}, 1);
     },
     2, 2, 0},
    {"cube touching the border", [](Mask* m) { Box(m, {{0, 0, 0}}, {{4, 13, 4}}, 1); }, 1, 2, 0},
    {"ring touching the border", [](Mask* m) { Box(m, {{0, 0, 0}}, {{4, 4, 2}}, 1); Box(m, {{1, 1, 0}}, {{3, 3, 2}}, 0); }, 1, 0, 1},
    {"other labels only", [](Mask* m) { Box(m, {{3, 3, 3}}, {{8, 8, 8}}, 2); }, 0, 0, 0},
    // The twelve edges of a cube, two voxels thick: five independent loops.
    {"box frame",
     [](Mask* m) {
       for (long z = 2; z <= 11; ++z)
         for (long y = 2; y <= 11; ++y)
           for (long x = 2; x <= 11; ++x)
             if ((x >= 4 && x <= 9) + (y >= 4 && y <= 9) + (z >= 4 && z <= 9) <= 1)
               m->SetPixel({{x, y, z}}, 1);
     },
     1, -8, 5},
    // A round ring: tube radius 1.8 about a circle of radius 4.
    {"torus",
     [](Mask* m) {
       for (long z = 0; z < 14; ++z)
         for (long y = 0; y < 14; ++y)
           for (long x = 0; x < 14; ++x) {
             const double ring = std::hypot(x - 6.5, y - 6.5) - 4.0;
             if (ring * ring + (z - 6.5) * (z - 6.5) <= 1.8 * 1.8)
               m->SetPixel({{x, y, z}}, 1);
           }
     },
     1, 0, 1},
  };
  for (const auto& c : cases) {
    auto mask = MakeMask({{14, 14, 14}}, {{0.5, 0.5, 2.0}});
    c.paint(mask);
    const auto counts = CountLabelConnectivity(mask, 1);
    EXPECT_EQ(counts.components, c.components) << c.name;
    EXPECT_EQ(counts.euler, c.euler) << c.name;
    EXPECT_EQ(counts.handles, c.handles) << c.name;
  }
}

TEST(LabelConnectivity, ReadsTheLowByteOfTheLabel)
{
  auto mask = MakeMask({{10, 10, 10}});
  Ring(mask, 2);
  Box(mask, {{0, 0, 0}}, {{1, 1, 1}}, 2);
  EXPECT_EQ(CountLabelConnectivity(mask, 1 + 256).handles, 1);
  EXPECT_EQ(CountLabelConnectivity(mask, 2).components, 1);
}

TEST(LabelConnectivity, CornerContactKeepsComponentsApart)
{
  // Two cubes that share one corner: two face-connected pieces, while the
  // surface joins at the shared corner; the handle count follows the formula.
  auto mask = MakeMask({{10, 10, 10}});
  Box(mask, {{2, 2, 2}}, {{4, 4, 4}}, 1);
  Box(mask, {{5, 5, 5}}, {{7, 7, 7}}, 1);
  const auto counts = CountLabelConnectivity(mask, 1);
  EXPECT_EQ(counts.components, 2);
  EXPECT_EQ(counts.handles, static_cast<int>((counts.filledComponents - 1) - (0.5 * counts.euler - 1)));
}

TEST(LabelConnectivity, NoMaskCountsNothing)
{
  const auto counts = CountLabelConnectivity(nullptr, 1);
  EXPECT_EQ(counts.components, 0);
  EXPECT_EQ(counts.handles, 0);
}
