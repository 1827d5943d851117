// The face-connected growth shared by the fills, the rod regions and the
// label size filter, against a plain breadth-first search written here, on
// shapes where a run-by-run growth can go wrong: regions that turn back on
// themselves (combs, spirals), hollow shells, one-voxel bridges, diagonal
// contacts that must not join, and growth confined to a box.
#include "FaceConnectedGrowth.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <random>
#include <vector>

namespace {

template <unsigned D>
struct Grid {
  std::array<long, D> size;
  std::vector<unsigned char> inside;  // 1 where the region may grow

  std::size_t Count() const
  {
    std::size_t n = 1;
    for (long s : size)
      n *= static_cast<std::size_t>(s);
    return n;
  }
  std::size_t Offset(const std::array<long, D>& c) const
  {
    std::size_t o = 0, stride = 1;
    for (unsigned d = 0; d < D; ++d) {
      o += static_cast<std::size_t>(c[d]) * stride;
      stride *= static_cast<std::size_t>(size[d]);
    }
    return o;
  }
};

// Breadth-first search over the face neighbours (two per axis), with whole
// coordinates rather than offsets.
template <unsigned D>
std::vector<unsigned char> Reference(const Grid<D>& g, const std::array<long, D>& lo, const std::array<long, D>& hi,
                                     const std::array<long, D>& seed)
{
  std::vector<unsigned char> in(g.Count(), 0);
  if (!g.inside[g.Offset(seed)])
    return in;
  std::deque<std::array<long, D>> queue{seed};
  in[g.Offset(seed)] = 1;
  while (!queue.empty()) {
    const auto c = queue.front();
    queue.pop_front();
    for (unsigned d = 0; d < D; ++d)
      for (long step : {-1L, 1L}) {
        auto n = c;
        n[d] += step;
        if (n[d] < lo[d] || n[d] > hi[d])
          continue;
        const std::size_t o = g.Offset(n);
        if (g.inside[o] && !in[o]) {
          in[o] = 1;
          queue.push_back(n);
        }
      }
  }
  return in;
}

template <unsigned D>
void ExpectSameRegion(const Grid<D>& g, const std::array<long, D>& lo, const std::array<long, D>& hi,
                      const std::array<long, D>& seed, const char* what)
{
  const auto expected = Reference<D>(g, lo, hi, seed);
  std::vector<unsigned char> got(g.Count(), 0);
  std::size_t offered = 0;
  const std::size_t taken = GrowFaceConnected<D>(g.size, lo, hi, g.Offset(seed), [&](std::size_t o) {
    ++offered;
    if (!g.inside[o] || got[o])
      return false;
    got[o] = 1;
    return true;
  });
  std::size_t count = 0;
  for (unsigned char v : expected)
    count += v;
  EXPECT_EQ(taken, count) << what;
  EXPECT_TRUE(got == expected) << what;
  // Each voxel is offered by its own run's widening and by the runs beside it.
  EXPECT_LE(offered, (2 * D + 1) * g.Count()) << what;

  // Again with a skip past the voxels taken so far, in the rows beside a
  // run: the same region, and no voxel taken is ever offered again.
  std::vector<unsigned char> skipped(g.Count(), 0);
  std::size_t offeredAgain = 0;
  const std::size_t takenSkipping = GrowFaceConnected<D>(
      g.size, lo, hi, g.Offset(seed),
      [&](std::size_t o) {
        offeredAgain += skipped[o];
        if (!g.inside[o] || skipped[o])
          return false;
        skipped[o] = 1;
        return true;
      },
      [] { return false; },
      [&](std::size_t from, std::size_t last) {
        while (from <= last && skipped[from])
          ++from;
        return from;
      });
  EXPECT_EQ(takenSkipping, count) << what << ", skipping";
  EXPECT_TRUE(skipped == expected) << what << ", skipping";
  EXPECT_EQ(offeredAgain, 0u) << what << ", skipping";
}

Grid<3> Empty3(long nx, long ny, long nz) { return {{{nx, ny, nz}}, std::vector<unsigned char>(nx * ny * nz, 0)}; }

}  // namespace

TEST(FaceConnectedGrowth, ShapesThatTurnBackAndThinContacts)
{
  const std::array<long, 3> none{{0, 0, 0}};
  {
    // A comb: a spine along y at the right end, teeth running left along x,
    // and the seed at the far-left tip of the last tooth, so the growth
    // must come back leftwards along every other tooth.
    auto g = Empty3(20, 15, 3);
    for (long z = 0; z < 3; ++z)
      for (long y = 0; y < 15; ++y)
        for (long x = 0; x < 20; ++x)
          g.inside[g.Offset({{x, y, z}})] = x == 19 || y % 2 == 0;
    ExpectSameRegion<3>(g, none, {{19, 14, 2}}, {{0, 14, 1}}, "comb");
  }
  {
    // A square spiral in one slice, walls one voxel thick.
    auto g = Empty3(21, 21, 1);
    std::array<long, 2> at{{0, 0}};
    const long dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    long length = 20;
    for (int leg = 0; length > 0; ++leg) {
      for (long k = 0; k < length; ++k) {
        g.inside[g.Offset({{at[0], at[1], 0}})] = 1;
        at[0] += dx[leg % 4];
        at[1] += dy[leg % 4];
      }
      if (leg % 2 == 1)
        length -= 2;
    }
    ExpectSameRegion<3>(g, none, {{20, 20, 0}}, {{0, 0, 0}}, "spiral");
  }
  {
    // A hollow shell with a sealed cavity and a grain in it: the seed on
    // the shell never reaches the grain; the seed in the cavity's grain
    // stays there.
    auto g = Empty3(12, 12, 12);
    for (long z = 1; z <= 10; ++z)
      for (long y = 1; y <= 10; ++y)
        for (long x = 1; x <= 10; ++x) {
          const bool wall = x <= 2 || x >= 9 || y <= 2 || y >= 9 || z <= 2 || z >= 9;
          g.inside[g.Offset({{x, y, z}})] = wall || (x == 5 && y == 5 && z == 5);
        }
    ExpectSameRegion<3>(g, none, {{11, 11, 11}}, {{1, 6, 6}}, "shell");
    ExpectSameRegion<3>(g, none, {{11, 11, 11}}, {{5, 5, 5}}, "grain in the cavity");
  }
  {
    // Two blocks joined by a one-voxel bridge along z, and a third that
    // meets the second along an edge only and one that meets it at a corner
    // only: faces join, edges and corners do not.
    auto g = Empty3(14, 10, 10);
    auto block = [&](std::array<long, 3> a, std::array<long, 3> b) {
      for (long z = a[2]; z <= b[2]; ++z)
        for (long y = a[1]; y <= b[1]; ++y)
          for (long x = a[0]; x <= b[0]; ++x)
            g.inside[g.Offset({{x, y, z}})] = 1;
    };
    block({{0, 0, 0}}, {{3, 3, 3}});
    block({{2, 2, 4}}, {{2, 2, 5}});  // the bridge
    block({{0, 0, 6}}, {{3, 3, 9}});
    block({{4, 4, 6}}, {{6, 6, 9}});  // shares only the edge x = 3.5, y = 3.5
    block({{7, 7, 5}}, {{9, 9, 5}});  // shares only a corner with the one before
    ExpectSameRegion<3>(g, none, {{13, 9, 9}}, {{0, 0, 0}}, "bridge and edge contact");
    ExpectSameRegion<3>(g, none, {{13, 9, 9}}, {{5, 5, 8}}, "edge contact seen from the other side");
  }
}

TEST(FaceConnectedGrowth, ConfinedToABoxAndSeedsThatDoNotJoin)
{
  std::mt19937 random(7);
  std::bernoulli_distribution in(0.62);
  auto g = Empty3(17, 13, 11);
  for (auto& v : g.inside)
    v = in(random);
  // The whole grid, a box inside it, a box one voxel thick along each axis.
  const struct {
    std::array<long, 3> lo, hi;
  } boxes[] = {{{{0, 0, 0}}, {{16, 12, 10}}},
               {{{3, 2, 1}}, {{12, 9, 8}}},
               {{{4, 0, 0}}, {{4, 12, 10}}},
               {{{0, 5, 0}}, {{16, 5, 10}}},
               {{{0, 0, 7}}, {{16, 12, 7}}}};
  for (const auto& box : boxes)
    for (const std::array<long, 3>& seed :
         {std::array<long, 3>{{4, 5, 7}}, std::array<long, 3>{{box.lo[0], box.hi[1], box.lo[2]}},
          std::array<long, 3>{{box.hi[0], box.lo[1], box.hi[2]}}})
      ExpectSameRegion<3>(g, box.lo, box.hi, seed, "random grid");
  // A seed the region does not hold takes nothing.
  g.inside[g.Offset({{4, 5, 7}})] = 0;
  std::size_t offered = 0;
  EXPECT_EQ(GrowFaceConnected<3>(g.size, {{0, 0, 0}}, {{16, 12, 10}}, g.Offset({{4, 5, 7}}),
                                 [&](std::size_t) { return ++offered, false; }),
            0u);
  EXPECT_EQ(offered, 1u);
}

TEST(FaceConnectedGrowth, OtherDimensions)
{
  std::mt19937 random(11);
  std::bernoulli_distribution in(0.6);
  Grid<2> plane{{{23, 19}}, std::vector<unsigned char>(23 * 19)};
  for (auto& v : plane.inside)
    v = in(random);
  for (long x : {0L, 11L, 22L})
    ExpectSameRegion<2>(plane, {{0, 0}}, {{22, 18}}, {{x, 9}}, "plane");
  Grid<4> series{{{7, 6, 5, 4}}, std::vector<unsigned char>(7 * 6 * 5 * 4)};
  for (auto& v : series.inside)
    v = in(random);
  ExpectSameRegion<4>(series, {{0, 0, 0, 0}}, {{6, 5, 4, 3}}, {{3, 2, 2, 1}}, "time series");
  ExpectSameRegion<4>(series, {{1, 1, 0, 1}}, {{5, 4, 4, 2}}, {{3, 2, 2, 1}}, "time series in a box");
  Grid<1> line{{{30}}, std::vector<unsigned char>(30)};
  for (auto& v : line.inside)
    v = in(random);
  ExpectSameRegion<1>(line, {{0}}, {{29}}, {{15}}, "line");
}
