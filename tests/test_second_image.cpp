// The second-image registration tool's work: landmark start transforms,
// resampling, rigid registration, and the mirror, permutation, swap and
// replacement of volumes.
#include "SecondImageRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

using namespace secondimage;

template <typename TImage>
typename TImage::Pointer Make(unsigned nx, unsigned ny, unsigned nz)
{
  auto image = TImage::New();
  typename TImage::RegionType region;
  region.SetSize({{nx, ny, nz}});
  image->SetRegions(region);
  image->Allocate();
  image->FillBuffer(typename TImage::PixelType());
  return image;
}

// Voxel value 100 x + 10 y + z.
Image::Pointer Counting(unsigned nx, unsigned ny, unsigned nz)
{
  auto image = Make<Image>(nx, ny, nz);
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x)
        image->SetPixel({{x, y, z}}, static_cast<float>(100 * x + 10 * y + z));
  return image;
}

Point P(double x, double y, double z)
{
  Point p;
  p[0] = x, p[1] = y, p[2] = z;
  return p;
}

TEST(LandmarkPairs, AtMostFiveAndNeverPastEitherList)
{
  const std::vector<Point> seven(7, P(0, 0, 0)), two(2, P(0, 0, 0)), none;
  EXPECT_EQ(PairCount(seven, seven), 5u);
  EXPECT_EQ(PairCount(seven, two), 2u);
  EXPECT_EQ(PairCount(two, seven), 2u);
  EXPECT_EQ(PairCount(none, seven), 0u);
}

TEST(LandmarkStart, CentreTranslationAndRotation)
{
  auto image = Make<Image>(5, 4, 3);
  const Point centre = CentralVoxelPoint(image);
  EXPECT_DOUBLE_EQ(centre[0], 2);
  EXPECT_DOUBLE_EQ(centre[1], 2);
  EXPECT_DOUBLE_EQ(centre[2], 1);

  // No pair: the identity about the central voxel.
  auto identity = LandmarkStartTransform(image, {}, {});
  EXPECT_TRUE(identity->GetMatrix().GetVnlMatrix().is_identity(1e-12));
  EXPECT_DOUBLE_EQ(identity->GetCenter()[0], 2);

  // Two pairs: only the centroids are matched.
  const std::vector<Point> fixed2 = {P(0, 0, 0), P(2, 0, 0)}, moving2 = {P(0, 5, 0), P(0, 7, 0)};
  auto shifted = LandmarkStartTransform(image, fixed2, moving2);
  EXPECT_TRUE(shifted->GetMatrix().GetVnlMatrix().is_identity(1e-9));
  const Point mapped = shifted->TransformPoint(P(1, 0, 0));
  EXPECT_NEAR(mapped[0], 0, 1e-9);
  EXPECT_NEAR(mapped[1], 6, 1e-9);

  // Three pairs turned a quarter about z: the rotation is solved.
  const std::vector<Point> fixed3 = {P(1, 0, 0), P(0, 1, 0), P(0, 0, 1), P(0, 0, 0)};
  const std::vector<Point> moving3 = {P(0, 1, 0), P(-1, 0, 0), P(0, 0, 1), P(0, 0, 0)};
  auto turned = LandmarkStartTransform(image, fixed3, moving3);
  for (size_t k = 0; k < fixed3.size(); ++k) {
    const Point q = turned->TransformPoint(fixed3[k]);
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(q[d], moving3[k][d], 1e-6);
  }
  const std::vector<Point> back = MapByInverse(turned, moving3);
  for (int d = 0; d < 3; ++d)
    EXPECT_NEAR(back[0][d], fixed3[0][d], 1e-6);
}

TEST(Resample, OntoTheGridWithTheOutsideValue)
{
  auto moving = Counting(4, 3, 2);
  auto grid = Make<Image>(4, 3, 2);
  auto shift = Transform::New();
  Transform::OutputVectorType t;
  t[0] = 1, t[1] = 0, t[2] = 0;
  shift->SetTranslation(t);
  auto out = ResampleOnto(moving, grid, shift, -5.0f);
  EXPECT_FLOAT_EQ(out->GetPixel({{0, 1, 1}}), 111.0f);
  EXPECT_FLOAT_EQ(out->GetPixel({{3, 0, 0}}), -5.0f);
  EXPECT_FLOAT_EQ(MinimumValue(moving), 0.0f);
}

TEST(RigidRegistration, FindsAShiftAndKeepsTheStartOnFailure)
{
  // A smooth blob and the same blob moved 2 units along x.
  auto blob = [](double cx) {
    auto image = Make<Image>(32, 32, 32);
    for (unsigned z = 0; z < 32; ++z)
      for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; ++x) {
          const double r2 = (x - cx) * (x - cx) + (y - 16.0) * (y - 16.0) + (z - 15.0) * (z - 15.0);
          image->SetPixel({{x, y, z}}, static_cast<float>(1000.0 * std::exp(-r2 / 40.0)));
        }
    return image;
  };
  auto fixed = blob(15);
  auto moving = blob(17);
  auto transform = Transform::New();
  transform->SetCenter(CentralVoxelPoint(fixed));
  RigidParameters parameters;
  parameters.samples = 20000;
  parameters.maximumStep = 0.5f;
  parameters.iterations = 200;
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(RegisterRigid(fixed, moving, nullptr, false, parameters, transform, log, error)) << error;
  EXPECT_NEAR(transform->GetTranslation()[0], 2.0, 0.3);
  EXPECT_NEAR(transform->GetTranslation()[1], 0.0, 0.3);
  const std::string text = log.str();
  for (const char* line : {"RegisterRigid", "Optimizer stop condition: ", "Result = ", " versor X      = ",
                           " Translation Z = ", " Iterations    = ", " Metric value  = ", "Matrix = ", "Offset = "})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  // A moving image far from the fixed one leaves no sample to compare.
  auto far = blob(17);
  Image::PointType origin;
  origin[0] = 10000, origin[1] = 0, origin[2] = 0;
  far->SetOrigin(origin);
  auto start = Transform::New();
  const auto before = start->GetParameters();
  EXPECT_FALSE(RegisterRigid(fixed, far, nullptr, false, parameters, start, log, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(start->GetParameters(), before);
}

TEST(RigidRegistration, InvalidSettingsAreRefusedBeforeAnythingRuns)
{
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float fixedSmoothing, movingSmoothing, maximumStep, minimumStep;
    unsigned long samples;
    const char* field;  // named in the refusal; empty when the settings run
  } cases[] = {
      {0, 0, 0.05f, 0.000001f, 100000, ""},
      {0, 1.5f, 0.05f, 0.000001f, 100000, ""},
      {-1, 0, 0.05f, 0.000001f, 100000, "Smoothing fixed:"},
      {0, -0.5f, 0.05f, 0.000001f, 100000, "Smoothing moving:"},
      {nan, 0, 0.05f, 0.000001f, 100000, "Smoothing fixed:"},
      {0, inf, 0.05f, 0.000001f, 100000, "Smoothing moving:"},
      {0, 0, 0, 0.000001f, 100000, "Maximum step length:"},
      {0, 0, nan, 0.000001f, 100000, "Maximum step length:"},
      {0, 0, 0.05f, -1, 100000, "Minimum step length:"},
      {0, 0, 0.05f, 0.5f, 100000, "Minimum step length:"},
      {0, 0, 0.05f, 0.000001f, 0, "Number of samples:"},
  };
  for (const auto& c : cases) {
    RigidParameters parameters;
    parameters.fixedSmoothing = c.fixedSmoothing;
    parameters.movingSmoothing = c.movingSmoothing;
    parameters.maximumStep = c.maximumStep;
    parameters.minimumStep = c.minimumStep;
    parameters.samples = c.samples;
    const std::string problem = RigidParametersProblem(parameters);
    if (*c.field == '\0')
      EXPECT_TRUE(problem.empty()) << problem;
    else
      EXPECT_NE(problem.find(c.field), std::string::npos) << c.field << ": " << problem;
  }

  // A negative width reached the smoothing filter, whose exception ended the program.
  auto fixed = Counting(8, 8, 8);
  auto transform = Transform::New();
  transform->SetCenter(CentralVoxelPoint(fixed));
  const auto before = transform->GetParameters();
  RigidParameters parameters;
  parameters.movingSmoothing = -1;
  std::ostringstream log;
  std::string error;
  EXPECT_FALSE(RegisterRigid(fixed, fixed, nullptr, false, parameters, transform, log, error));
  EXPECT_NE(error.find("Smoothing moving:"), std::string::npos);
  EXPECT_EQ(transform->GetParameters(), before);
  // A valid width the filter still cannot take (an axis of three voxels) is a failed run, not a crash.
  parameters.movingSmoothing = 1;
  auto thin = Counting(8, 8, 3);
  EXPECT_FALSE(RegisterRigid(fixed, thin, nullptr, false, parameters, transform, log, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(transform->GetParameters(), before);
}

TEST(Mirror, ValuesMoveGeometryStays)
{
  auto image = Counting(4, 3, 2);
  Image::PointType origin;
  origin[0] = 10, origin[1] = 20, origin[2] = 30;
  image->SetOrigin(origin);
  const struct {
    std::array<bool, 3> flip;
    Image::IndexType from, to;
  } cases[] = {{{{true, false, false}}, {{0, 1, 1}}, {{3, 1, 1}}},
               {{{false, true, false}}, {{2, 0, 1}}, {{2, 2, 1}}},
               {{{false, false, true}}, {{1, 2, 0}}, {{1, 2, 1}}}};
  for (const auto& c : cases) {
    auto flipped = Mirrored<Image>(image, c.flip, image->GetOrigin());
    EXPECT_EQ(flipped->GetPixel(c.to), image->GetPixel(c.from));
    EXPECT_EQ(flipped->GetOrigin(), image->GetOrigin());
    EXPECT_EQ(flipped->GetSpacing(), image->GetSpacing());
    EXPECT_EQ(flipped->GetLargestPossibleRegion(), image->GetLargestPossibleRegion());
    auto twice = Mirrored<Image>(flipped, c.flip, image->GetOrigin());
    EXPECT_EQ(0, std::memcmp(twice->GetBufferPointer(), image->GetBufferPointer(), 24 * sizeof(float)));
  }
}

TEST(Permute, GeometryFollowsTheAxes)
{
  auto image = Make<Image>(10, 20, 5);
  Image::SpacingType spacing;
  spacing[0] = 0.5, spacing[1] = 0.6, spacing[2] = 2.0;
  image->SetSpacing(spacing);
  Image::PointType origin;
  origin[0] = 10, origin[1] = 20, origin[2] = 30;
  image->SetOrigin(origin);
  Image::DirectionType direction;
  direction.Fill(0);
  direction[0][1] = direction[1][0] = direction[2][2] = 1;
  image->SetDirection(direction);
  image->SetPixel({{1, 2, 3}}, 7.0f);
  std::array<unsigned, 3> order{};
  ASSERT_TRUE(AxisOrderOfText("Z-Y-X", order));
  auto out = Permuted<Image>(image, order);
  EXPECT_EQ(out->GetLargestPossibleRegion().GetSize(), (Image::SizeType{{5, 20, 10}}));
  EXPECT_DOUBLE_EQ(out->GetSpacing()[0], 2.0);
  EXPECT_DOUBLE_EQ(out->GetSpacing()[2], 0.5);
  EXPECT_DOUBLE_EQ(out->GetOrigin()[0], 30);
  EXPECT_DOUBLE_EQ(out->GetOrigin()[2], 10);
  EXPECT_FLOAT_EQ(out->GetPixel({{3, 2, 1}}), 7.0f);
  // The world is reordered with the axes: the moved voxel lies at the source
  // voxel's point with its coordinates in the new order, also for a source
  // whose direction swaps x and y.
  Image::PointType before, after;
  image->TransformIndexToPhysicalPoint({{1, 2, 3}}, before);
  out->TransformIndexToPhysicalPoint({{3, 2, 1}}, after);
  for (unsigned d = 0; d < 3; ++d)
    EXPECT_NEAR(after[d], before[order[d]], 1e-9) << d;
  EXPECT_FALSE(out->GetDirection().GetVnlMatrix().is_identity());
  EXPECT_TRUE(Permuted<Image>(Make<Image>(4, 3, 2), order)->GetDirection().GetVnlMatrix().is_identity());
  EXPECT_FALSE(AxisOrderOfText("X-Y-Z", order));

  // Three orders undo themselves; Y-Z-X and Z-X-Y undo each other.
  auto counting = Counting(4, 3, 2);
  auto roundTrip = [&](const char* first, const char* second) {
    std::array<unsigned, 3> a{}, b{};
    AxisOrderOfText(first, a);
    AxisOrderOfText(second, b);
    auto back = Permuted<Image>(Permuted<Image>(counting, a), b);
    return back->GetLargestPossibleRegion() == counting->GetLargestPossibleRegion() &&
           std::memcmp(back->GetBufferPointer(), counting->GetBufferPointer(), 24 * sizeof(float)) == 0;
  };
  for (const char* self : {"X-Z-Y", "Y-X-Z", "Z-Y-X"})
    EXPECT_TRUE(roundTrip(self, self)) << self;
  EXPECT_TRUE(roundTrip("Y-Z-X", "Z-X-Y"));
  EXPECT_TRUE(roundTrip("Z-X-Y", "Y-Z-X"));
}

TEST(Permute, SeriesKeepTimeAxis)
{
  using Series = itk::Image<float, 4>;
  auto series = Series::New();
  Series::RegionType region;
  region.SetSize({{4, 3, 2, 3}});
  series->SetRegions(region);
  Series::SpacingType spacing;
  spacing[0] = 1, spacing[1] = 2, spacing[2] = 3, spacing[3] = 0.25;
  series->SetSpacing(spacing);
  Series::PointType origin;
  origin[0] = 1, origin[1] = 2, origin[2] = 3, origin[3] = 5;
  series->SetOrigin(origin);
  series->Allocate();
  series->FillBuffer(0);
  series->SetPixel({{3, 0, 1, 2}}, 9.0f);
  auto out = PermutedSeries<float>(series, {{1, 0, 2}});
  EXPECT_EQ(out->GetLargestPossibleRegion().GetSize(), (Series::SizeType{{3, 4, 2, 3}}));
  EXPECT_DOUBLE_EQ(out->GetSpacing()[0], 2);
  EXPECT_DOUBLE_EQ(out->GetSpacing()[3], 0.25);
  EXPECT_DOUBLE_EQ(out->GetOrigin()[0], 2);
  EXPECT_DOUBLE_EQ(out->GetOrigin()[3], 5);
  EXPECT_FLOAT_EQ(out->GetPixel({{0, 3, 1, 2}}), 9.0f);
  itk::Point<double, 3> reference;
  reference[0] = 1, reference[1] = 2, reference[2] = 3;
  auto flipped = MirroredSeries<float>(series, {{true, false, false}}, reference);
  EXPECT_FLOAT_EQ(flipped->GetPixel({{0, 0, 1, 2}}), 9.0f);
  EXPECT_DOUBLE_EQ(flipped->GetSpacing()[3], 0.25);
  EXPECT_DOUBLE_EQ(flipped->GetOrigin()[0], 1);
}

TEST(ColourVolume, SwapXYAndGreyCopy)
{
  auto colour = Make<ColourVolume>(5, 3, 2);
  itk::RGBPixel<unsigned char> bright;
  bright.Fill(200);
  colour->SetPixel({{4, 1, 1}}, bright);
  auto swapped = SwappedXY(colour);
  EXPECT_EQ(swapped->GetLargestPossibleRegion().GetSize(), (ColourVolume::SizeType{{3, 5, 2}}));
  EXPECT_EQ(swapped->GetPixel({{1, 4, 1}}), bright);
  auto grey = GreyFromColour(swapped);
  EXPECT_FLOAT_EQ(MinimumValue(grey), 0.0f);
  EXPECT_NEAR(grey->GetPixel({{1, 4, 1}}), 1000.0f, 1e-3);
}

TEST(ReplaceValue, ExactMatchesOnly)
{
  auto image = Counting(4, 3, 2);
  image->SetPixel({{1, 1, 1}}, std::nanf(""));
  EXPECT_EQ(ReplaceValue(image, 0.0f, 100.0f), 1u);
  EXPECT_FLOAT_EQ(image->GetPixel({{0, 0, 0}}), 100.0f);
  EXPECT_FLOAT_EQ(image->GetPixel({{0, 0, 1}}), 1.0f);
  EXPECT_EQ(ReplaceValue(image, std::nanf(""), 5.0f), 0u);
}

}  // namespace
