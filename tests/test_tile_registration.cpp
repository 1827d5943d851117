// Rigid placement of a tile against its neighbour, on small synthetic tiles
// whose true offset is known.
#include "TileRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

const std::array<double, 3> kDefaultVector{{0.2126, 0.7152, 0.0722}};

// A smooth, non-repeating colour field, sampled at pixel (x, y) + shift.
ColourPicture2D::Pointer Field(unsigned w, unsigned h, double shiftX, double shiftY)
{
  auto picture = ColourPicture2D::New();
  ColourPicture2D::RegionType region;
  region.SetSize(0, w);
  region.SetSize(1, h);
  picture->SetRegions(region);
  picture->Allocate();
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const double u = x + shiftX, v = y + shiftY;
      itk::RGBPixel<unsigned char> p;
      p.Set(static_cast<unsigned char>(128 + 100 * std::sin(0.11 * u + 0.05 * v) * std::cos(0.04 * u - 0.09 * v)),
            static_cast<unsigned char>(128 + 90 * std::sin(0.07 * u - 0.13 * v + 1.0)),
            static_cast<unsigned char>(60 + 0.5 * std::fmod(u * 0.7 + v * 0.3 + 200.0, 150.0)));
      picture->SetPixel({{static_cast<long>(x), static_cast<long>(y)}}, p);
    }
  return picture;
}

TEST(TileRegistration, RecoversAKnownShiftFromTheCurrentPlacement)
{
  // The moving tile shows the fixed tile's content 5 pixels further right and
  // 3 up: it lies at (-5, +3) relative to the fixed tile.
  const auto fixed = Field(128, 128, 0, 0);
  const auto moving = Field(128, 128, 5, -3);
  TileSearch search;
  search.stepsX = search.stepsY = 7;
  search.translationStep = 1.0f;
  search.rotationStep = 0.001f;
  const TilePose fixedPose{0.0, 40.0, -20.0};
  const TilePose movingPose{0.0, 40.0, -20.0};  // start offset 0
  const TilePairResult result = RegisterTilePair(fixed, moving, fixedPose, movingPose, kDefaultVector, search);
  EXPECT_LT(result.bestValue, 1.0);
  EXPECT_NEAR(result.pose.x, 40.0 - 5.0, 1e-9);
  EXPECT_NEAR(result.pose.y, -20.0 + 3.0, 1e-9);
  EXPECT_NEAR(result.pose.angle, 0.0, 1e-12);
  // The centre is the tile centre (64, 64) less the translation.
  EXPECT_NEAR(result.centre[0], 64.0 - 35.0, 1e-9);
  EXPECT_NEAR(result.centre[1], 64.0 + 17.0, 1e-9);

  // Averaged with the old pose, the tile goes half way.
  search.average = true;
  const TilePairResult half = RegisterTilePair(fixed, moving, fixedPose, movingPose, kDefaultVector, search);
  EXPECT_NEAR(half.pose.x, 40.0 - 2.5, 1e-9);
  EXPECT_NEAR(half.pose.y, -20.0 + 1.5, 1e-9);

  // Smoothed tiles still meet at the same offset.
  search.average = false;
  search.smoothing = 1.5f;
  const TilePairResult smooth = RegisterTilePair(fixed, moving, fixedPose, movingPose, kDefaultVector, search);
  EXPECT_NEAR(smooth.pose.x, 35.0, 1e-9);
  EXPECT_NEAR(smooth.pose.y, -17.0, 1e-9);
}

TEST(TileRegistration, StartPosesAndAnEmptySearch)
{
  const auto fixed = Field(1001, 10, 0, 0);
  TileSearch search;  // all step counts 0: nothing is evaluated
  const TilePose fixedPose{0.3, 10.0, 20.0};
  const TilePose movingPose{0.1, 17.0, 25.0};
  const auto grey = GreyTilePicture(fixed, kDefaultVector);
  search.startMode = 1;
  TilePose start = TileStartPose(grey, search, fixedPose, movingPose);
  EXPECT_DOUBLE_EQ(start.x, -750.0);  // three quarters of 250 whole quarters
  EXPECT_DOUBLE_EQ(start.y, 0.0);
  EXPECT_DOUBLE_EQ(start.angle, 0.0);
  search.startMode = 2;
  start = TileStartPose(grey, search, fixedPose, movingPose);
  EXPECT_DOUBLE_EQ(start.y, -3.0 * 2.0);
  search.startMode = 0;
  start = TileStartPose(grey, search, fixedPose, movingPose);
  EXPECT_DOUBLE_EQ(start.x, 7.0);
  EXPECT_DOUBLE_EQ(start.y, 5.0);
  EXPECT_DOUBLE_EQ(start.angle, 0.1);

  const auto small = Field(120, 100, 0, 0);
  search.startMode = 1;
  search.stepsX = -3;  // a negative count runs no loop either
  const TilePairResult result = RegisterTilePair(small, small, fixedPose, movingPose, kDefaultVector, search);
  EXPECT_DOUBLE_EQ(result.bestValue, 100000.0);
  EXPECT_DOUBLE_EQ(result.pose.x, 10.0 - 3.0 * 30.0);
  EXPECT_DOUBLE_EQ(result.pose.y, 20.0);
  EXPECT_DOUBLE_EQ(result.centre[0], 60.0 - result.pose.x);
}

TEST(TileRegistration, TooLittleOverlapIsNeverAccepted)
{
  // 100 x 100 tiles offset by one pixel overlap in 9900 pixels, below the limit.
  const auto tile = Field(100, 100, 0, 0);
  TileSearch search;
  search.stepsX = 1;
  search.translationStep = 1.0f;
  const TilePairResult result = RegisterTilePair(tile, tile, {}, {}, kDefaultVector, search);
  EXPECT_DOUBLE_EQ(result.bestValue, 100000.0);
  EXPECT_DOUBLE_EQ(result.pose.x, 0.0);
}

TEST(TileRegistration, GreyIsTheProjectionOverTheSquaredLength)
{
  auto white = Field(2, 2, 0, 0);
  itk::RGBPixel<unsigned char> p;
  p.Fill(255);
  white->FillBuffer(p);
  EXPECT_NEAR(GreyTilePicture(white, kDefaultVector)->GetPixel({{0, 0}}), 453.80, 0.01);

  EXPECT_THROW(RegisterTilePair(white, nullptr, {}, {}, kDefaultVector, TileSearch()), std::invalid_argument);
  EXPECT_THROW(RegisterTilePair(white, white, {}, {}, {{0, 0, 0}}, TileSearch()), std::invalid_argument);
}

TEST(TileRegistration, OverlapLimitIsStrict)
{
  // Tiles of four rows (the metric's gradient needs four) searched three rows
  // up and down overlap in one row.
  const struct {
    unsigned width;
    bool accepted;
  } cases[] = {{10000, false}, {10001, true}};
  for (const auto& c : cases) {
    const auto tile = Field(c.width, 4, 0, 0);
    TileSearch search;
    search.stepsY = 1;
    search.translationStep = 3.0f;
    const TilePairResult result = RegisterTilePair(tile, tile, {}, {}, kDefaultVector, search);
    EXPECT_EQ(result.bestValue < 100000.0, c.accepted) << c.width;
  }
}

// The mean squared grey difference of the fixed pixels (x, y) with x >= from
// against the moving pixels (x - from, y), computed directly.
double ShiftedDifference(const ColourPicture2D* fixed, const ColourPicture2D* moving, long from)
{
  const auto f = GreyTilePicture(fixed, kDefaultVector);
  const auto m = GreyTilePicture(moving, kDefaultVector);
  const auto size = f->GetLargestPossibleRegion().GetSize();
  double sum = 0;
  long n = 0;
  for (long y = 0; y < static_cast<long>(size[1]); ++y)
    for (long x = from; x < static_cast<long>(size[0]); ++x) {
      const double d = f->GetPixel({{x, y}}) - m->GetPixel({{x - from, y}});
      sum += d * d;
      ++n;
    }
  return sum / n;
}

TEST(TileRegistration, PoseScoreOverTheCoveredPartOfTheFixedTile)
{
  const auto fixed = Field(40, 30, 0, 0);
  const auto moving = Field(40, 30, 7, 2);
  const TilePose level{0.0, 5.0, -4.0}, turned{0.2, 5.0, -4.0};

  // Start mode 1 places the moving tile 3/4 of a width to the left: 10 columns meet.
  EXPECT_NEAR(ScoreTilePose(fixed, moving, level, turned, kDefaultVector, 1),
              ShiftedDifference(fixed, moving, 30), 1e-3);
  // Stored poses that agree: every fixed pixel meets its own moving pixel.
  EXPECT_NEAR(ScoreTilePose(fixed, moving, turned, turned, kDefaultVector, 0),
              ShiftedDifference(fixed, moving, 0), 1e-3);

  // Tiles of different sizes are compared where they overlap, never beyond either.
  const auto part = Field(25, 20, 0, 0);
  EXPECT_NEAR(ScoreTilePose(fixed, part, {}, {}, kDefaultVector, 0), 0.0, 1e-9);
  EXPECT_NEAR(ScoreTilePose(part, fixed, {}, {}, kDefaultVector, 0), 0.0, 1e-9);

  // No overlap at all: the largest double.
  EXPECT_EQ(ScoreTilePose(fixed, moving, {}, {0.0, 1000.0, 0.0}, kDefaultVector, 0),
            std::numeric_limits<double>::max());
  EXPECT_THROW(ScoreTilePose(fixed, nullptr, {}, {}, kDefaultVector, 0), std::invalid_argument);
  EXPECT_THROW(ScoreTilePose(fixed, fixed, {}, {}, {{0, 0, 0}}, 0), std::invalid_argument);
}

}  // namespace
