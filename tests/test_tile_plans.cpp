// The order in which the tile commands visit a mosaic's tiles, and the line
// fit of the luminance equalisation.
#include "LinearRegression.h"
#include "TilePlans.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(TileAlignment, RowNeighboursThenTheTileAboveEachRowStart)
{
  const auto steps = TileAlignmentSteps(30, 6);
  ASSERT_EQ(steps.size(), 29u);
  for (const TileAlignmentStep& step : steps) {
    SCOPED_TRACE(step.moving);
    if (step.moving % 6 == 0) {
      EXPECT_EQ(step.kind, 2);
      EXPECT_EQ(step.fixed, step.moving - 6);
    } else {
      EXPECT_EQ(step.kind, 1);
      EXPECT_EQ(step.fixed, step.moving - 1);
    }
  }
  EXPECT_EQ(steps[5].fixed, 0);  // tile 6 under tile 0
  EXPECT_FLOAT_EQ(steps[14].progress, 50.0f);  // shown before tile 15

  EXPECT_TRUE(TileAlignmentSteps(1, 6).empty());
  EXPECT_TRUE(TileAlignmentSteps(30, 0).empty());  // no row length, no division by it
}

using Steps = std::vector<std::pair<int, int>>;

Steps FromTo(const std::vector<LuminanceStep>& steps, bool average)
{
  Steps pairs;
  for (const LuminanceStep& step : steps)
    if (step.average == average)
      pairs.emplace_back(step.from, step.to);
  return pairs;
}

TEST(LuminanceEqualisation, TwoPassesOutwardFromTheReference)
{
  struct Case {
    int reference;
    Steps first;
    Steps second;
  };
  const Case cases[] = {
      {0,
       {{0, 1}, {1, 2}, {0, 3}, {1, 4}, {2, 5}, {3, 6}, {4, 7}, {5, 8}},
       {{0, 3}, {3, 6}, {0, 1}, {1, 2}, {3, 4}, {4, 5}, {6, 7}, {7, 8}}},
      {4,
       {{4, 5}, {4, 3}, {3, 6}, {4, 7}, {5, 8}, {5, 2}, {4, 1}, {3, 0}},
       {{4, 7}, {4, 1}, {1, 2}, {4, 5}, {7, 8}, {4, 3}, {1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const auto steps = LuminanceEqualisationSteps(c.reference, 3, 9);
    EXPECT_EQ(FromTo(steps, false), c.first);
    EXPECT_EQ(FromTo(steps, true), c.second);
    // The first pass comes wholly before the second.
    ASSERT_EQ(steps.size(), c.first.size() + c.second.size());
    EXPECT_FALSE(steps[c.first.size() - 1].average);
    EXPECT_TRUE(steps[c.first.size()].average);
  }
  EXPECT_TRUE(LuminanceEqualisationSteps(0, 0, 9).empty());
  EXPECT_TRUE(LuminanceEqualisationSteps(9, 3, 9).empty());
}

Steps Pairs(const std::vector<RefinePair>& stage)
{
  Steps pairs;
  for (const RefinePair& pair : stage)
    pairs.emplace_back(pair.fixed, pair.moving);
  return pairs;
}

TEST(TileRefinement, StagesFromTheStartTile)
{
  // From tile 0 of a 3-wide raster of 8 tiles (the last row shorter).
  auto stages = TileRefinementStages(0, 3, 8);
  EXPECT_EQ(Pairs(stages[0]), (Steps{{0, 1}, {1, 2}}));
  EXPECT_TRUE(stages[1].empty());
  EXPECT_EQ(Pairs(stages[2]), (Steps{{0, 3}, {3, 4}, {4, 5}, {3, 6}, {6, 7}}));
  EXPECT_TRUE(stages[3].empty());

  // From tile 4 (centre of a 3 x 3 raster): every direction, jitter on the
  // rightward pairs above, wide starts on the leftward pairs below.
  stages = TileRefinementStages(4, 3, 9);
  EXPECT_EQ(Pairs(stages[0]), (Steps{{4, 5}}));
  EXPECT_EQ(Pairs(stages[1]), (Steps{{4, 3}}));
  EXPECT_EQ(Pairs(stages[2]), (Steps{{4, 7}, {7, 8}, {7, 6}}));
  EXPECT_EQ(stages[2][2], (RefinePair{7, 6, false, true}));
  EXPECT_FALSE(stages[2][1].wideStart);
  EXPECT_EQ(Pairs(stages[3]), (Steps{{4, 1}, {1, 2}, {1, 0}}));
  EXPECT_EQ(stages[3][1], (RefinePair{1, 2, true, false}));
  EXPECT_FALSE(stages[3][2].jitter);

  // One tile per row: only the vertical neighbours.
  stages = TileRefinementStages(2, 1, 4);
  EXPECT_TRUE(stages[0].empty());
  EXPECT_TRUE(stages[1].empty());
  EXPECT_EQ(Pairs(stages[2]), (Steps{{2, 3}}));
  EXPECT_EQ(Pairs(stages[3]), (Steps{{2, 1}, {1, 0}}));

  for (const auto& stage : TileRefinementStages(0, 0, 8))
    EXPECT_TRUE(stage.empty());
}

TEST(LinearRegression, LineAndMeasuresFromTheThirdPair)
{
  LinearRegression fit;
  fit.addXY(0.0f, 2.0f);
  fit.addXY(1.0f, 5.0f);
  EXPECT_EQ(fit.count(), 2);
  EXPECT_EQ(fit.getB(), 0.0f);  // two pairs change the sums only
  fit.addXY(2.0f, 8.0f);
  fit.addXY(3.0f, 11.0f);
  EXPECT_NEAR(fit.getA(), 2.0f, 1e-5f);
  EXPECT_NEAR(fit.getB(), 3.0f, 1e-5f);
  EXPECT_NEAR(fit.getCoefDeterm(), 1.0f, 1e-5f);
  EXPECT_NEAR(fit.getCoefCorrel(), 1.0f, 1e-5f);
  EXPECT_NEAR(fit.getStdErrorEst(), 0.0f, 1e-2f);

  LinearRegression vertical;  // every x equal: no line
  for (float y : {1.0f, 2.0f, 3.0f})
    vertical.addXY(4.0f, y);
  EXPECT_EQ(vertical.getA(), 0.0f);
  EXPECT_EQ(vertical.getB(), 0.0f);
  EXPECT_EQ(vertical.getCoefDeterm(), 0.0f);
}

}  // namespace
