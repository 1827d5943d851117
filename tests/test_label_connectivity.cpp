#include "LabelConnectivity.h"

#include "MaskFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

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

namespace {

// A pack of overlapping balls of radii 4 to 8 (world units) at random places
// in a cube of side 100, on voxels of the given spacing: an irregular
// network of pieces, tunnels and a few cavities.
Mask::Pointer BallPack(std::array<double, 3> spacing, unsigned seed)
{
  std::array<unsigned, 3> size{};
  for (int a = 0; a < 3; ++a)
    size[static_cast<std::size_t>(a)] = static_cast<unsigned>(100.0 / spacing[static_cast<std::size_t>(a)]);
  auto mask = MakeMask(size, spacing);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> place(0.0, 100.0), radius(4.0, 8.0);
  for (int ball = 0; ball < 220; ++ball) {
    const double c[3] = {place(random), place(random), place(random)};
    const double r = radius(random);
    long lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::max(0L, static_cast<long>(std::floor((c[a] - r) / spacing[static_cast<std::size_t>(a)])));
      hi[a] = std::min(static_cast<long>(size[static_cast<std::size_t>(a)]) - 1,
                       static_cast<long>(std::ceil((c[a] + r) / spacing[static_cast<std::size_t>(a)])));
    }
    for (long z = lo[2]; z <= hi[2]; ++z)
      for (long y = lo[1]; y <= hi[1]; ++y)
        for (long x = lo[0]; x <= hi[0]; ++x) {
          const double d[3] = {x * spacing[0] - c[0], y * spacing[1] - c[1], z * spacing[2] - c[2]};
          if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= r * r)
            mask->SetPixel({{x, y, z}}, 1);
        }
  }
  return mask;
}

// Plain counts of a binary grid held as a set of voxels, with everything
// outside the grid empty.
struct Plain {
  long n[3];
  std::vector<char> in;
  bool At(long x, long y, long z) const
  {
    if (x < 0 || y < 0 || z < 0 || x >= n[0] || y >= n[1] || z >= n[2])
      return false;
    return in[static_cast<std::size_t>(x + n[0] * (y + n[1] * z))] != 0;
  }
  // Pieces through faces (6 neighbours) of the voxels set, or of the empty
  // voxels through faces, edges and corners (26), each found by a flood fill.
  std::vector<int> Pieces(bool full, int& count) const
  {
    std::vector<int> piece(in.size(), -1);
    count = 0;
    for (std::size_t start = 0; start < in.size(); ++start) {
      if ((in[start] != 0) != full || piece[start] >= 0)
        continue;
      std::vector<std::size_t> todo{start};
      piece[start] = count;
      while (!todo.empty()) {
        const std::size_t i = todo.back();
        todo.pop_back();
        const long x = static_cast<long>(i) % n[0], y = (static_cast<long>(i) / n[0]) % n[1],
                   z = static_cast<long>(i) / (n[0] * n[1]);
        for (long dz = -1; dz <= 1; ++dz)
          for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
              if (full && std::abs(dx) + std::abs(dy) + std::abs(dz) != 1)
                continue;
              const long u = x + dx, v = y + dy, w = z + dz;
              if (u < 0 || v < 0 || w < 0 || u >= n[0] || v >= n[1] || w >= n[2])
                continue;
              const std::size_t j = static_cast<std::size_t>(u + n[0] * (v + n[1] * w));
              if ((in[j] != 0) == full && piece[j] < 0) {
                piece[j] = count;
                todo.push_back(j);
              }
            }
      }
      ++count;
    }
    return piece;
  }
  // V - E + F - C of the cubical complex on the voxel centres.
  long Euler() const
  {
    long v = 0, e = 0, f = 0, c = 0;
    for (long z = -1; z < n[2]; ++z)
      for (long y = -1; y < n[1]; ++y)
        for (long x = -1; x < n[0]; ++x) {
          v += At(x, y, z);
          e += (At(x, y, z) && At(x + 1, y, z)) + (At(x, y, z) && At(x, y + 1, z)) + (At(x, y, z) && At(x, y, z + 1));
          f += (At(x, y, z) && At(x + 1, y, z) && At(x, y + 1, z) && At(x + 1, y + 1, z)) +
               (At(x, y, z) && At(x + 1, y, z) && At(x, y, z + 1) && At(x + 1, y, z + 1)) +
               (At(x, y, z) && At(x, y + 1, z) && At(x, y, z + 1) && At(x, y + 1, z + 1));
          bool all = true;
          for (int k = 0; k < 8; ++k)
            all = all && At(x + (k & 1), y + ((k >> 1) & 1), z + ((k >> 2) & 1));
          c += all;
        }
    return v - e + f - c;
  }
};

}  // namespace

TEST(LabelConnectivity, HandlesOfAnIrregularNetworkOfBalls)
{
  // Packs of overlapping balls on cubic and on tall voxels. The truth of the
  // voxel model: its pieces by a plain flood fill, its cavities as the
  // pieces of empty voxels that do not reach the grid's border, and its
  // tunnels from the Euler number of its voxels, handles = pieces +
  // cavities - Euler number.
  for (const std::array<double, 3>& spacing : {std::array<double, 3>{{1, 1, 1}}, std::array<double, 3>{{1, 1, 2.5}}})
    for (unsigned seed : {7u, 2024u}) {
      auto mask = BallPack(spacing, seed);
      const auto size = mask->GetLargestPossibleRegion().GetSize();
      // The grid with an empty layer around it, so that every empty piece that
      // touches the layer reaches the outside.
      Plain plain{{static_cast<long>(size[0]) + 2, static_cast<long>(size[1]) + 2, static_cast<long>(size[2]) + 2}, {}};
      plain.in.assign(static_cast<std::size_t>(plain.n[0] * plain.n[1] * plain.n[2]), 0);
      for (long z = 0; z < static_cast<long>(size[2]); ++z)
        for (long y = 0; y < static_cast<long>(size[1]); ++y)
          for (long x = 0; x < static_cast<long>(size[0]); ++x)
            plain.in[static_cast<std::size_t>(x + 1 + plain.n[0] * (y + 1 + plain.n[1] * (z + 1)))] =
                mask->GetPixel({{x, y, z}}) == 1;
      int pieces = 0, empty = 0;
      plain.Pieces(true, pieces);
      plain.Pieces(false, empty);
      const int cavities = empty - 1;  // all but the piece of the outer layer
      const long handles = pieces + cavities - plain.Euler();
      const std::string name = "spacing z " + std::to_string(spacing[2]) + " seed " + std::to_string(seed);
      ASSERT_GT(handles, 5) << name << ": the pack should be a network";
      const auto counts = CountLabelConnectivity(mask, 1);
      EXPECT_EQ(counts.components, pieces) << name;
      EXPECT_EQ(counts.handles, handles) << name;
    }
}
