// The second-image registration tool's work: landmark start transforms,
// resampling, rigid registration, and the mirror, permutation, swap and
// replacement of volumes.
#include "SecondImageRegistration.h"

#include "DataLoader.h"
#include "ParzenMutualInformationMetric.h"
#include "PhantomFixtures.h"
#include "FileSpaceLog.h"
#include "ProcessMemory.h"
#include "AllocatorSettings.h"
#include "TwoContrastSlice.h"
#include "HeadScanPhantom.h"

#include <gtest/gtest.h>

#include <itkBinShrinkImageFilter.h>
#include <itkImageMaskSpatialObject.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkVersor.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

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

// A rigid registration of `moving` onto `fixed` from the identity about the
// fixed image's central voxel, as the Register page starts one.
struct Registered {
  bool done = false;
  std::string error, log;
  Transform::Pointer transform;
  // Where the transform takes its centre, less the centre: the shift found there.
  itk::Vector<double, 3> centreShift{0.0};
};

Registered RegisterFromCentre(const Image* fixed, const Image* moving, const RigidParameters& parameters,
                              const Mask* mask = nullptr, bool useMask = false,
                              const std::function<void()>& afterTrial = {})
{
  Registered r;
  r.transform = Transform::New();
  r.transform->SetCenter(CentralVoxelPoint(fixed));
  std::ostringstream log;
  r.done = RegisterRigid(fixed, moving, mask, useMask, parameters, r.transform, log, r.error, afterTrial);
  r.log = log.str();
  const Point centre = r.transform->GetCenter();
  r.centreShift = r.transform->TransformPoint(centre) - centre;
  return r;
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
  auto fixed = fixtures::SmoothBlob(15);
  auto moving = fixtures::SmoothBlob(17);
  RigidParameters parameters;
  parameters.samples = 20000;
  parameters.maximumStep = 0.5f;
  parameters.iterations = 200;
  const Registered found = RegisterFromCentre(fixed, moving, parameters);
  ASSERT_TRUE(found.done) << found.error;
  EXPECT_NEAR(found.transform->GetTranslation()[0], 2.0, 0.3);
  EXPECT_NEAR(found.transform->GetTranslation()[1], 0.0, 0.3);
  const std::string& text = found.log;
  for (const char* line : {"RegisterRigid", "Optimizer stop condition: ", "Result = ", " versor X      = ",
                           " Translation Z = ", " Iterations    = ", " Metric value  = ", "Matrix = ", "Offset = "})
    EXPECT_NE(text.find(line), std::string::npos) << line;

  // A moving image far from the fixed one leaves no sample to compare.
  auto far = fixtures::SmoothBlob(17);
  Image::PointType origin;
  origin[0] = 10000, origin[1] = 0, origin[2] = 0;
  far->SetOrigin(origin);
  auto start = Transform::New();
  const auto before = start->GetParameters();
  std::ostringstream log;
  std::string error;
  EXPECT_FALSE(RegisterRigid(fixed, far, nullptr, false, parameters, start, log, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(start->GetParameters(), before);
}

// A volume with no axis of the 32 voxels a coarse level needs registers on
// the volume itself; the choice of the coarse levels never ended before.
TEST(RigidRegistration, AVolumeTooSmallForCoarseLevelsRegistersOnItself)
{
  const double dx = 1.4, dy = -0.9, dz = 0.6;
  auto blob = [](double cx, double cy, double cz) {
    auto image = Make<Image>(24, 20, 12);
    for (unsigned z = 0; z < 12; ++z)
      for (unsigned y = 0; y < 20; ++y)
        for (unsigned x = 0; x < 24; ++x) {
          const double u = (x - cx) / 5.0, v = (y - cy) / 3.5, w = (z - cz) / 2.5;
          image->SetPixel({{x, y, z}}, static_cast<float>(1000.0 * std::exp(-(u * u + v * v + w * w))));
        }
    return image;
  };
  const auto fixed = blob(11.5, 9.5, 5.5), moving = blob(11.5 + dx, 9.5 + dy, 5.5 + dz);
  RigidParameters parameters;
  parameters.maximumStep = 0.5f;
  // Run apart, so that a run that never ends fails the test instead of stopping the suite.
  auto done = std::make_shared<std::promise<Registered>>();
  std::future<Registered> finished = done->get_future();
  std::thread([=] { done->set_value(RegisterFromCentre(fixed, moving, parameters)); }).detach();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "the run did not end";
  const Registered found = finished.get();
  ASSERT_TRUE(found.done) << found.error;
  EXPECT_NEAR(found.centreShift[0], dx, 0.05);
  EXPECT_NEAR(found.centreShift[1], dy, 0.05);
  EXPECT_NEAR(found.centreShift[2], dz, 0.05);
}

// A hashed noise over a ramp, on a grid with anisotropic spacing, an origin
// off zero and axes turned, so that smoothing, averaging and geometry all show.
Image::Pointer Textured(unsigned nx, unsigned ny, unsigned nz)
{
  auto image = Make<Image>(nx, ny, nz);
  const double spacing[3] = {0.7, 1.3, 2.1};
  image->SetSpacing(spacing);
  const double origin[3] = {-12.5, 4.25, 30.0};
  image->SetOrigin(origin);
  Image::DirectionType direction;
  direction.Fill(0);
  direction[0][1] = 1, direction[1][0] = -1, direction[2][2] = 1;
  image->SetDirection(direction);
  float* voxel = image->GetBufferPointer();
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x) {
        std::uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (z * 83492791u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        *voxel++ = static_cast<float>(3.0 * x - 2.0 * y + 5.0 * z + static_cast<double>(h % 200));
      }
  return image;
}

// The coarse copy as the toolkit makes it on the whole image: each axis
// shrunk smoothed in turn (sigma = factor / 2 voxels), then the bin average.
Image::Pointer WholeImageCoarse(const Image* image, const std::array<unsigned, 3>& factors)
{
  Image::ConstPointer current = image;
  for (unsigned d = 0; d < 3; ++d) {
    if (factors[d] == 1)
      continue;
    auto smooth = itk::RecursiveGaussianImageFilter<Image, Image>::New();
    smooth->SetDirection(d);
    smooth->SetSigma(0.5 * factors[d] * image->GetSpacing()[d]);
    smooth->SetInput(current);
    smooth->Update();
    current = smooth->GetOutput();
  }
  auto shrink = itk::BinShrinkImageFilter<Image, Image>::New();
  itk::BinShrinkImageFilter<Image, Image>::ShrinkFactorsType f;
  for (unsigned d = 0; d < 3; ++d)
    f[d] = factors[d];
  shrink->SetShrinkFactors(f);
  shrink->SetInput(current);
  shrink->Update();
  return shrink->GetOutput();
}

// The coarse copy, made in pieces, is the whole-image one: an axis too short
// for its factor is left as it is, an axis of factor 1 unsmoothed, and a size
// that the factor does not divide loses its last voxels.
TEST(RigidRegistration, CoarseCopiesAreTheWholeImageOnes)
{
  const struct {
    unsigned size[3];
    std::array<unsigned, 3> asked, applied;
  } cases[] = {
      {{37, 29, 21}, {{4, 2, 2}}, {{4, 2, 2}}},
      {{40, 6, 33}, {{2, 8, 4}}, {{2, 1, 4}}},
      {{5, 40, 64}, {{1, 1, 8}}, {{1, 1, 8}}},
      {{64, 48, 3}, {{4, 4, 2}}, {{4, 4, 1}}},
      {{24, 50, 40}, {{1, 2, 1}}, {{1, 2, 1}}},
      // Long along the slices: made slab by slab, the last slab with the
      // slices no coarse one takes.
      {{36, 28, 203}, {{2, 2, 2}}, {{2, 2, 2}}},
      {{40, 6, 200}, {{2, 8, 2}}, {{2, 1, 2}}},
      {{24, 20, 263}, {{2, 2, 4}}, {{2, 2, 4}}},
      {{3, 26, 180}, {{2, 2, 2}}, {{1, 2, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size[0] << " x " << c.size[1] << " x " << c.size[2]);
    const auto image = Textured(c.size[0], c.size[1], c.size[2]);
    const Image::ConstPointer coarse = CoarseCopy(image, c.asked);
    const auto expected = WholeImageCoarse(image, c.applied);
    ASSERT_EQ(coarse->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
    ASSERT_EQ(coarse->GetBufferedRegion(), expected->GetBufferedRegion());
    for (unsigned d = 0; d < 3; ++d) {
      EXPECT_NEAR(coarse->GetSpacing()[d], expected->GetSpacing()[d], 1e-12);
      EXPECT_NEAR(coarse->GetOrigin()[d], expected->GetOrigin()[d], 1e-9);
    }
    EXPECT_EQ(coarse->GetDirection(), expected->GetDirection());
    const size_t voxels = expected->GetBufferedRegion().GetNumberOfPixels();
    double worst = 0;
    for (size_t i = 0; i < voxels; ++i)
      worst = std::max(worst, std::fabs(static_cast<double>(coarse->GetBufferPointer()[i]) -
                                        static_cast<double>(expected->GetBufferPointer()[i])));
    // The values span several hundred; the two orders of the work differ in rounding only.
    EXPECT_LT(worst, 1e-3);
  }
  // Nothing shrunk: the image itself.
  const auto flat = Textured(20, 20, 20);
  EXPECT_EQ(CoarseCopy(flat, {{1, 1, 1}}).GetPointer(), flat.GetPointer());
  EXPECT_EQ(CoarseCopy(flat, {{16, 16, 16}}).GetPointer(), flat.GetPointer());
}

// The coarse copy is the image smoothed along each shrunk axis with a
// Gaussian of sigma = factor / 2 voxels (beyond the ends the end voxels go on)
// and then averaged over blocks of the factors, on the grid of those blocks'
// centres. The reference here convolves with the sampled Gaussian, which the
// recursive filter only approximates, so it is met to a fraction of the
// voxels' spread of about 200.
TEST(RigidRegistration, CoarseCopyIsTheGaussianThenTheBlockAverage)
{
  const struct {
    unsigned size[3];
    std::array<unsigned, 3> factor;
  } cases[] = {
      {{22, 17, 190}, {{2, 2, 2}}},  // slab by slab
      {{33, 26, 25}, {{2, 4, 2}}},   // at once
      {{20, 41, 230}, {{2, 2, 4}}},
      {{20, 41, 90}, {{4, 2, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size[0] << " x " << c.size[1] << " x " << c.size[2]);
    const auto image = Textured(c.size[0], c.size[1], c.size[2]);
    const std::array<size_t, 3> n{{c.size[0], c.size[1], c.size[2]}};
    std::vector<double> values(image->GetBufferPointer(), image->GetBufferPointer() + n[0] * n[1] * n[2]);
    const std::array<size_t, 3> stride{{1, n[0], n[0] * n[1]}};
    for (unsigned d = 0; d < 3; ++d) {
      const double sigma = 0.5 * c.factor[d];
      const long reach = static_cast<long>(std::ceil(6 * sigma));
      std::vector<double> weight;
      double sum = 0;
      for (long k = -reach; k <= reach; ++k) {
        weight.push_back(std::exp(-0.5 * k * k / (sigma * sigma)));
        sum += weight.back();
      }
      std::vector<double> smoothed(values.size());
      for (size_t i = 0; i < values.size(); ++i) {
        const long at = static_cast<long>(i / stride[d] % n[d]);
        double v = 0;
        for (long k = -reach; k <= reach; ++k) {
          const long j = std::min(std::max(at + k, 0l), static_cast<long>(n[d]) - 1);
          v += weight[k + reach] * values[i + (j - at) * static_cast<long>(stride[d])];
        }
        smoothed[i] = v / sum;
      }
      values.swap(smoothed);
    }
    const std::array<size_t, 3> m{{n[0] / c.factor[0], n[1] / c.factor[1], n[2] / c.factor[2]}};
    const Image::ConstPointer coarse = CoarseCopy(image, c.factor);
    ASSERT_EQ(coarse->GetBufferedRegion().GetSize(), (Image::SizeType{{m[0], m[1], m[2]}}));
    for (unsigned d = 0; d < 3; ++d) {
      EXPECT_NEAR(coarse->GetSpacing()[d], c.factor[d] * image->GetSpacing()[d], 1e-12);
      // The first block's centre, (factor - 1) / 2 voxels along each axis.
      double origin = image->GetOrigin()[d];
      for (unsigned e = 0; e < 3; ++e)
        origin += image->GetDirection()[d][e] * 0.5 * (c.factor[e] - 1.0) * image->GetSpacing()[e];
      EXPECT_NEAR(coarse->GetOrigin()[d], origin, 1e-9);
    }
    EXPECT_EQ(coarse->GetDirection(), image->GetDirection());
    double worst = 0;
    for (size_t z = 0; z < m[2]; ++z)
      for (size_t y = 0; y < m[1]; ++y)
        for (size_t x = 0; x < m[0]; ++x) {
          double block = 0;
          for (size_t k = 0; k < c.factor[2]; ++k)
            for (size_t j = 0; j < c.factor[1]; ++j)
              for (size_t i = 0; i < c.factor[0]; ++i)
                block += values[(x * c.factor[0] + i) + (y * c.factor[1] + j) * stride[1] +
                                (z * c.factor[2] + k) * stride[2]];
          block /= c.factor[0] * c.factor[1] * c.factor[2];
          worst = std::max(worst, std::fabs(coarse->GetBufferPointer()[x + m[0] * (y + m[1] * z)] - block));
        }
    EXPECT_LT(worst, 0.5);
  }
}

// A copy made from the copy at half the factors is smoothed as much as the
// one made from the image: the white part of the texture (uniform 0 to 199,
// variance 3333) keeps the same spread, which a second Gaussian of sigma =
// factor / 2 of the first copy's voxels would narrow. The grid is the same,
// and the values are close (the ramp passes through both untouched).
TEST(RigidRegistration, ACoarserCopyOfACopyIsSmoothedAsTheImagesOwn)
{
  const struct {
    unsigned size[3];
    std::array<unsigned, 3> first, ratio;
  } cases[] = {
      {{96, 88, 80}, {{2, 2, 2}}, {{2, 2, 2}}},
      {{72, 64, 200}, {{2, 2, 2}}, {{2, 2, 2}}},  // slab by slab
      {{128, 120, 12}, {{4, 4, 1}}, {{2, 2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size[0] << " x " << c.size[1] << " x " << c.size[2]);
    const auto image = Textured(c.size[0], c.size[1], c.size[2]);
    std::array<unsigned, 3> both;
    for (unsigned d = 0; d < 3; ++d)
      both[d] = c.first[d] * c.ratio[d];
    const Image::ConstPointer firstCopy = CoarseCopy(image, c.first);
    const Image::ConstPointer coarser = CoarserCopy(firstCopy, c.ratio);
    const auto expected = WholeImageCoarse(image, both);
    const Image::ConstPointer twice = CoarseCopy(firstCopy, c.ratio);
    ASSERT_EQ(coarser->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
    for (unsigned d = 0; d < 3; ++d) {
      EXPECT_NEAR(coarser->GetSpacing()[d], expected->GetSpacing()[d], 1e-12);
      EXPECT_NEAR(coarser->GetOrigin()[d], expected->GetOrigin()[d], 1e-9);
    }
    EXPECT_EQ(coarser->GetDirection(), expected->GetDirection());
    // Spread about the ramp, and the difference from the image's own copy,
    // away from the ends (where the smoothing meets the border).
    const auto size = expected->GetLargestPossibleRegion().GetSize();
    const auto spread = [&](const Image* copy, const Image* other) {
      double sum = 0, apart = 0;
      size_t count = 0;
      for (unsigned z = 0; z < size[2]; ++z)
        for (unsigned y = 0; y < size[1]; ++y)
          for (unsigned x = 0; x < size[0]; ++x) {
            const unsigned at[3] = {x, y, z};
            bool inner = true;
            for (unsigned d = 0; d < 3; ++d)
              inner = inner && (size[d] < 8 ? true : at[d] >= 3 && at[d] + 3 < size[d]);
            if (!inner)
              continue;
            // The block's centre in the image's voxels.
            const double ix = (x + 0.5) * both[0] - 0.5, iy = (y + 0.5) * both[1] - 0.5;
            const double iz = (z + 0.5) * both[2] - 0.5;
            const size_t i = x + size[0] * (y + size[1] * static_cast<size_t>(z));
            const double v = copy->GetBufferPointer()[i];
            const double ramp = 3.0 * ix - 2.0 * iy + 5.0 * iz + 99.5;
            sum += (v - ramp) * (v - ramp);
            apart += std::pow(v - other->GetBufferPointer()[i], 2);
            ++count;
          }
      return std::make_pair(std::sqrt(sum / count), std::sqrt(apart / count));
    };
    // Seen: the spreads within 0.6 %, the difference 1.6 % of the spread;
    // the second Gaussian of factor / 2 narrowed the spread by 12 % and was
    // 15 % of it away.
    const auto own = spread(expected, expected), made = spread(coarser, expected), twiceOver = spread(twice, expected);
    EXPECT_NEAR(made.first, own.first, 0.02 * own.first);
    EXPECT_LT(made.second, 0.05 * own.first);
    EXPECT_LT(twiceOver.first, 0.95 * own.first);  // the fixture tells the two apart
  }
}

// The registration's pyramid copies hold no smoothed copy of the whole
// image: making one takes far less than the image's own bytes beside it
// (smoothing the whole image, axis after axis, held two such copies at once).
// On a volume long along the slices, nor is the in-slice pass held whole (a
// quarter of the image's bytes): the copy, an eighth, is most of what is held.
TEST(RigidRegistration, CoarseCopiesHoldOnlyPiecesOfTheSmoothedImage)
{
  // As the program runs, or freed blocks would stay resident in the allocator's arenas.
  UseProgramAllocatorSettings();
  const struct {
    unsigned size[3];
    double share;  // of the image's bytes, at most held beside it
  } cases[] = {
      {{192, 192, 192}, 0.75},
      {{128, 128, 512}, 0.45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size[0] << " x " << c.size[1] << " x " << c.size[2]);
    const auto image = Textured(c.size[0], c.size[1], c.size[2]);
    const double bytes = sizeof(float) * static_cast<double>(c.size[0]) * c.size[1] * c.size[2];
    process_memory::ResetPeak();
    const long long before = process_memory::Resident("VmRSS");
    ASSERT_GT(before, 0);
    const Image::ConstPointer coarse = CoarseCopy(image, {{2, 2, 2}});
    const long long peak = process_memory::Resident("VmHWM");
    ASSERT_EQ(coarse->GetLargestPossibleRegion().GetSize(),
              (Image::SizeType{{c.size[0] / 2, c.size[1] / 2, c.size[2] / 2}}));
    EXPECT_LT(static_cast<double>(peak - before), c.share * bytes);
  }
}

// Smoothing the pair before the registration holds one smoothed copy of each
// beside the images (each pass after the first smooths in the one before's
// buffer), not one per axis: on a pair of 8 MB volumes, both smoothed, the
// run held about 2.7 volumes' bytes beside them, where a copy per axis made
// it 4.
TEST(RigidRegistration, SmoothingThePairHoldsOneCopyOfEach)
{
  // As the program runs, or freed blocks would stay resident in the allocator's arenas.
  UseProgramAllocatorSettings();
  const unsigned n = 128;
  const auto fixed = Textured(n, n, n), moving = Textured(n, n, n);
  const double bytes = sizeof(float) * static_cast<double>(n) * n * n;
  RigidParameters parameters;
  parameters.fixedSmoothing = 1.5f;
  parameters.movingSmoothing = 2.0f;
  parameters.samples = 2000;
  parameters.iterations = 2;
  process_memory::ResetPeak();
  const long long before = process_memory::Resident("VmRSS");
  ASSERT_GT(before, 0);
  const Registered found = RegisterFromCentre(fixed, moving, parameters);
  ASSERT_TRUE(found.done) << found.error;
  const long long peak = process_memory::Resident("VmHWM");
  EXPECT_LT(static_cast<double>(peak - before), 3.4 * bytes);
}

// A resampled volume and a grey copy of a colour volume are the filters' own
// outputs: making one holds no second copy of the result.
TEST(Resample, TheResultIsHeldOnce)
{
  const unsigned n = 160;
  const double floatBytes = sizeof(float) * static_cast<double>(n) * n * n;
  const auto grey = Textured(n, n, n);
  auto colour = ColourVolume::New();
  colour->SetRegions(grey->GetLargestPossibleRegion());
  colour->Allocate();
  {
    const float* g = grey->GetBufferPointer();
    itk::RGBPixel<unsigned char>* c = colour->GetBufferPointer();
    for (size_t i = 0, voxels = grey->GetLargestPossibleRegion().GetNumberOfPixels(); i < voxels; ++i)
      c[i].Fill(static_cast<unsigned char>(static_cast<unsigned>(g[i]) % 256));
  }
  auto turn = Transform::New();
  turn->SetCenter(CentralVoxelPoint(grey));
  Transform::VersorType versor;
  itk::Vector<double, 3> axis(0.0);
  axis[2] = 1;
  versor.Set(axis, 0.1);
  turn->SetRotation(versor);
  const struct {
    const char* what;
    std::function<Image::Pointer()> make;
    double copies;  // float volumes the work needs at its peak besides the result
  } cases[] = {
      {"resample", [&] { return ResampleOnto(grey, grey, turn, 0.0f); }, 0.0},
      // the luminance image goes into the rescale
      {"grey copy", [&] { return GreyFromColour(colour); }, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    process_memory::ResetPeak();
    const long long before = process_memory::Resident("VmRSS");
    ASSERT_GT(before, 0);
    const Image::Pointer result = c.make();
    const long long peak = process_memory::Resident("VmHWM");
    ASSERT_EQ(result->GetLargestPossibleRegion(), grey->GetLargestPossibleRegion());
    EXPECT_LT(static_cast<double>(peak - before), (1.5 + c.copies) * floatBytes);
  }
}

// Soft-edged ellipses over a smooth background with some texture, defined at
// any real position; values about 90 to 800.
double Scene(double x, double y)
{
  const struct {
    double x, y, a, b, angle, level;
  } blobs[] = {{22, 30, 14, 8, 0.4, 420}, {50, 26, 7, 11, 1.1, 260}, {40, 60, 12, 6, 2.0, 330},
               {18, 68, 5, 5, 0.0, 180},  {58, 72, 6, 9, 0.7, 240}};
  double v = 150 + 60 * std::sin(x / 17.0) * std::cos(y / 23.0) + 15 * std::sin(0.41 * x + 0.23 * y) +
             12 * std::sin(-0.19 * x + 0.37 * y + 1.0);
  for (const auto& b : blobs) {
    const double dx = x - b.x, dy = y - b.y;
    const double u = (dx * std::cos(b.angle) + dy * std::sin(b.angle)) / b.a;
    const double w = (-dx * std::sin(b.angle) + dy * std::cos(b.angle)) / b.b;
    // An edge about two pixels wide.
    v += b.level / (1.0 + std::exp((std::sqrt(u * u + w * w) - 1.0) * std::min(b.a, b.b) / 1.5));
  }
  return v;
}

// The scene on a 72 x 88 x 1 grid; the moving copy is shifted by (dx, dy) and
// its intensities are inverted and squared, so only the statistics of the
// intensities, not their values, tell where it matches.
Image::Pointer SceneImage(bool moving, double dx, double dy)
{
  auto image = Make<Image>(72, 88, 1);
  for (unsigned y = 0; y < 88; ++y)
    for (unsigned x = 0; x < 72; ++x) {
      const double f = moving ? Scene(x - dx, y - dy) : Scene(x, y);
      const double r = 1.0 - f / 1000.0;
      image->SetPixel({{x, y, 0}}, static_cast<float>(moving ? 1000.0 * r * r : f));
    }
  return image;
}

// The settings' smoothing widths on a single slice: the slice is smoothed in
// its plane (the toolkit's filter refused the one-voxel axis and the run
// failed), and the shift is still found.
TEST(RigidRegistration, SmoothingASliceSmoothsItInItsPlane)
{
  const double dx = 2.37, dy = -1.62;
  auto fixed = SceneImage(false, 0, 0);
  auto moving = SceneImage(true, dx, dy);
  for (const auto& widths : {std::array<float, 2>{{1.0f, 1.0f}}, {{0.0f, 1.5f}}}) {
    SCOPED_TRACE(std::to_string(widths[0]) + " / " + std::to_string(widths[1]));
    RigidParameters parameters;
    parameters.fixedSmoothing = widths[0];
    parameters.movingSmoothing = widths[1];
    const Registered found = RegisterFromCentre(fixed, moving, parameters);
    ASSERT_TRUE(found.done) << found.error;
    // Smoothing one image of the pair alone widens its edges, not their places.
    EXPECT_NEAR(found.centreShift[0], dx, 0.1);
    EXPECT_NEAR(found.centreShift[1], dy, 0.1);
  }
}

TEST(RigidRegistration, SubPixelShiftAtTenBins)
{
  // With every voxel taken once and the fixed intensities in the same smooth
  // window as the moving ones, ten bins find the shift to a fiftieth of a
  // pixel; before, the measure's own optimum lay 0.065 pixels off (and random
  // draws of the samples moved it further).
  const double dx = 2.37, dy = -1.62;
  auto fixed = SceneImage(false, 0, 0);
  auto moving = SceneImage(true, dx, dy);
  RigidParameters parameters;  // the settings page's defaults: 100000 samples, 0.05 / 0.000001, 1000 iterations
  parameters.bins = 10;
  double found[2][2];
  for (int run = 0; run < 2; ++run) {
    const Registered r = RegisterFromCentre(fixed, moving, parameters);
    ASSERT_TRUE(r.done) << r.error;
    EXPECT_NEAR(r.centreShift[0], dx, 0.02);
    EXPECT_NEAR(r.centreShift[1], dy, 0.02);
    // The turn found is no more than a few hundredths of a pixel at the corners.
    for (double x : {0.0, 71.0})
      for (double y : {0.0, 87.0}) {
        const Point q = r.transform->TransformPoint(P(x, y, 0));
        EXPECT_LT(std::hypot(q[0] - x - dx, q[1] - y - dy), 0.05) << x << ", " << y;
      }
    const Point mapped = r.transform->TransformPoint(r.transform->GetCenter());
    found[run][0] = mapped[0];
    found[run][1] = mapped[1];
  }
  // A second run gives the same result to the last digit.
  EXPECT_EQ(found[0][0], found[1][0]);
  EXPECT_EQ(found[0][1], found[1][1]);
}

// The head slice of one contrast, moved by `motion`, with or without noise.
Image::Pointer HeadSlice(int contrast, const fixtures::SliceMotion& motion, bool noisy = false)
{
  static const fixtures::TwoContrastSlice slice;
  auto image = Make<Image>(slice.kWidth, slice.kHeight, 1);
  for (unsigned y = 0; y < slice.kHeight; ++y)
    for (unsigned x = 0; x < slice.kWidth; ++x) {
      const auto q = motion.Backward(x, y);
      const double noise = noisy ? slice.Noise(contrast, x, y) : 0.0;
      image->SetPixel({{x, y, 0}}, static_cast<float>(slice(contrast, q[0], q[1]) + noise));
    }
  return image;
}

// The settings page's defaults at `bins` bins, from the identity about the
// central voxel; the run must succeed.
Transform::Pointer RegisteredWithBins(const Image* fixed, const Image* moving, const Mask* mask, bool useMask,
                                      long bins)
{
  RigidParameters parameters;
  parameters.bins = bins;
  const Registered found = RegisterFromCentre(fixed, moving, parameters, mask, useMask);
  EXPECT_TRUE(found.done) << found.error;
  return found.transform;
}

TEST(RigidRegistration, LargeMotionsBetweenTwoContrasts)
{
  // Shifts and turns far beyond the reach of the settings' small steps, with
  // the default settings at each bin count.
  // - Clean pairs with the head as the main mask (HeadMask: no sample leaves
  //   the second image): the shift at the rotation centre must come out to
  //   about a fiftieth of a pixel; the turn is checked at the corners, where
  //   the measure's own optimum lies up to about a tenth of a degree off.
  // - Noisy pairs over the whole slice, where the descent alone is caught by
  //   the ripples of the interpolated noise many pixels away (the last case
  //   ended 11 pixels off): the measure's optimum itself lies a few hundredths
  //   of a pixel and a few tenths of a degree off, so that is what is checked.
  const struct {
    double dx, dy, degrees;
    long bins;
    bool noisy;
  } cases[] = {{13, 17, 0, 10, false},   {25, -18, 4, 20, false}, {-20, 9, -10, 30, false},
               {6, -25, 10, 10, false},  {-25, -25, -7, 20, false}, {13, 17, 0, 10, true},
               {-25, -25, -7, 20, true}, {6, -25, 10, 30, true}};
  const auto fixed = HeadSlice(0, fixtures::SliceMotion()), noisyFixed = HeadSlice(0, fixtures::SliceMotion(), true);
  auto mask = Make<Mask>(fixed->GetBufferedRegion().GetSize(0), fixed->GetBufferedRegion().GetSize(1), 1);
  for (unsigned y = 0; y < fixtures::TwoContrastSlice::kHeight; ++y)
    for (unsigned x = 0; x < fixtures::TwoContrastSlice::kWidth; ++x)
      mask->SetPixel({{x, y, 0}}, fixtures::TwoContrastSlice::HeadMask(x, y) ? 1 : 0);
  auto run = [&](const fixtures::SliceMotion& motion, long bins, bool noisy) {
    return RegisteredWithBins(noisy ? noisyFixed : fixed, HeadSlice(1, motion, noisy), mask, !noisy, bins);
  };
  Point first;
  for (const auto& c : cases) {
    fixtures::SliceMotion motion;
    motion.dx = c.dx, motion.dy = c.dy, motion.degrees = c.degrees;
    SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy) + ", " + std::to_string(c.degrees) +
                 (c.noisy ? ", noisy" : ""));
    const auto transform = run(motion, c.bins, c.noisy);
    for (const auto& at : {std::array<double, 2>{{110, 128}}, {{0, 0}}, {{220, 0}}, {{0, 256}}, {{220, 256}}}) {
      const Point q = transform->TransformPoint(P(at[0], at[1], 0));
      const auto truth = motion.Forward(at[0], at[1]);
      const double limit = at[0] == 110 ? (c.noisy ? 0.06 : 0.025) : (c.noisy ? 1.5 : 0.3);
      EXPECT_LT(std::hypot(q[0] - truth[0], q[1] - truth[1]), limit) << at[0] << ", " << at[1];
    }
    if (&c == cases)
      first = transform->TransformPoint(P(110, 128, 0));
  }
  // The same pair again gives the same result to the last digit.
  fixtures::SliceMotion motion;
  motion.dx = cases[0].dx, motion.dy = cases[0].dy;
  const Point again = run(motion, cases[0].bins, false)->TransformPoint(P(110, 128, 0));
  EXPECT_EQ(again[0], first[0]);
  EXPECT_EQ(again[1], first[1]);
}

// A noisy two-contrast pair moved by a whole number of pixels: every sample
// on a voxel centre met a moving voxel centre at the true alignment, where
// the interpolated noise is strongest, and the measure dipped there; the
// result lay up to 0.06 px off at the rotation centre and, turned by about
// half a degree either way, 1.3 to 1.8 px off at the corners, by an amount
// that changed with the bin count. The pairs are far past the reach of the
// settings' small steps, and the whole slice is scored (no mask).
TEST(RigidRegistration, AWholePixelShiftBetweenNoisyContrastsAtEveryBinCount)
{
  const auto fixed = HeadSlice(0, fixtures::SliceMotion(), true);
  const struct {
    double dx, dy, degrees;
  } motions[] = {{21, -13, 0}, {21, -13, 6}};
  for (const auto& m : motions) {
    fixtures::SliceMotion motion;
    motion.dx = m.dx, motion.dy = m.dy, motion.degrees = m.degrees;
    const auto moving = HeadSlice(1, motion, true);
    std::vector<Point> centres;
    for (long bins : {10, 20, 30}) {
      SCOPED_TRACE(std::to_string(m.degrees) + " degrees, " + std::to_string(bins) + " bins");
      const auto transform = RegisteredWithBins(fixed, moving, nullptr, false, bins);
      for (const auto& at : {std::array<double, 2>{{110, 128}}, {{0, 0}}, {{220, 0}}, {{0, 256}}, {{220, 256}}}) {
        const Point q = transform->TransformPoint(P(at[0], at[1], 0));
        const auto truth = motion.Forward(at[0], at[1]);
        // The corners are 170 px from the rotation centre, and the measure's
        // own optimum in the turn lies up to about a twentieth of a degree
        // off at 10 bins, noise or none: on the pair without noise and only
        // the head scored, 0.06 degrees (0.18 px at the corners; 0.06 px at
        // 30 bins), where the joint histogram's few bins blur the tissues'
        // pairs of values into one another. Turned, the pair also lost
        // samples past the border by an amount that changed with the turn:
        // 0.12 px at 10 bins before the samples kept were fixed.
        const double limit = at[0] == 110 ? 0.04 : m.degrees == 0 ? 0.25 : 0.09;
        EXPECT_LT(std::hypot(q[0] - truth[0], q[1] - truth[1]), limit) << at[0] << ", " << at[1];
      }
      centres.push_back(transform->TransformPoint(P(110, 128, 0)));
    }
    // The bin count hardly moves the result.
    for (const Point& c : centres)
      EXPECT_LT(c.EuclideanDistanceTo(centres.front()), 0.04);
  }
}

// Two contrasts of a head on an oblique grid, the head turned by 6 degrees
// about an oblique axis and shifted by 9 mm (HeadScanPhantom.h), the default
// settings. In ten slices of 5 mm (2 x 2 mm voxels, each the mean over its
// thickness) the turn moves every fixed sample's place across the slab, and
// those near its first and last slices came and went past the second scan's
// border with the tilt: the share of the slab's edge tissue in the histogram
// changed with it, and the corners, 150 mm from the middle, ended 4.8, 1.7
// and 1.5 mm off at 10, 20 and 30 bins (elastix, rigid Mattes, on the same
// pair: 3.8, 2.1 and 1.7 mm). In 2 mm voxels the 400000 samples drawn at
// random left the corners 1.2 mm off at 10 bins (elastix 0.8 mm). A second
// run on one thread gives the same transform.
TEST(RigidRegistration, AHeadScanTurnedAndShiftedInThickAndThinSlices)
{
  const fixtures::MovedHeadScans thick(true), thin(false);
  const auto misses = [](const fixtures::MovedHeadScans& scans, const Transform* t, double& corners,
                         double& middle) {
    const auto points = scans.CornersAndMiddle();
    corners = 0;
    for (size_t k = 0; k < points.size(); ++k) {
      const Point q = t->TransformPoint(Point(points[k].data()));
      const auto truth = scans.motion.Forward(points[k]);
      const double miss = std::hypot(q[0] - truth[0], q[1] - truth[1], q[2] - truth[2]);
      if (k + 1 < points.size())
        corners = std::max(corners, miss);
      else
        middle = miss;
    }
  };
  const struct {
    const fixtures::MovedHeadScans& scans;
    long bins;
    double corners, middle;
  } cases[] = {{thick, 10, 2.5, 0.5}, {thick, 20, 1.55, 0.5}, {thick, 30, 1.3, 0.5}, {thin, 10, 0.5, 0.1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.scans.grid.spacing[2]) + " mm slices, " + std::to_string(c.bins) + " bins");
    const auto transform = RegisteredWithBins(c.scans.fixed, c.scans.moving, nullptr, false, c.bins);
    double corners = 0, middle = 0;
    misses(c.scans, transform, corners, middle);
    EXPECT_LT(corners, c.corners);
    // A tenth of a slice at the middle.
    EXPECT_LT(middle, c.middle);
    if (&c.scans != &thick || c.bins != 10)
      continue;
    const int before = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
    const auto alone = RegisteredWithBins(c.scans.fixed, c.scans.moving, nullptr, false, c.bins);
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(before);
    EXPECT_EQ(alone->GetParameters(), transform->GetParameters());
  }
}

// The measure over every voxel of a noisy pair moved by whole pixels, as a
// function of the shift and turn about the truth: with its samples spread
// over their voxels it is lowest at the truth along each; with them on the
// voxel centres the truth was a peak between two dips (for instance -0.7466
// at the truth against -0.7735 at 0.4 px off, at 30 bins).
TEST(RigidRegistration, SamplesOffTheVoxelCentresTakeTheDipAtWholePixelShifts)
{
  fixtures::SliceMotion motion;
  motion.dx = 21, motion.dy = -13;
  const auto fixed = HeadSlice(0, fixtures::SliceMotion(), true), moving = HeadSlice(1, motion, true);
  std::vector<Image::IndexType> voxels;
  ASSERT_TRUE(VoxelsInside(fixed, nullptr, 100000, voxels));
  for (long bins : {10, 30}) {
    SCOPED_TRACE(std::to_string(bins) + " bins");
    auto transform = Transform::New();
    transform->SetCenter(CentralVoxelPoint(fixed));
    const auto measure = [&](bool spread) {
      auto metric = ParzenMutualInformationMetric::New();
      metric->SetFixedImage(fixed);
      metric->SetMovingImage(moving);
      metric->SetTransform(transform);
      metric->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
      metric->SetFixedImageRegion(fixed->GetBufferedRegion());
      metric->SetFixedImageIndexes(voxels);
      metric->SetNumberOfHistogramBins(bins);
      metric->SetSamplesOffVoxelCentres(spread);
      metric->Initialize();
      return metric;
    };
    const auto metric = measure(true);
    EXPECT_EQ(metric->GetNumberOfFixedImageSamples(), 4 * voxels.size());
    const auto at = [&](double degrees, double ex, double ey) {
      auto t = Transform::New();
      t->SetCenter(transform->GetCenter());
      itk::Vector<double, 3> axis(0.0), shift(0.0);
      axis[2] = 1;
      t->SetRotation(axis, degrees * M_PI / 180);
      shift[0] = motion.dx + ex, shift[1] = motion.dy + ey;
      t->SetTranslation(shift);
      return metric->GetValue(t->GetParameters());
    };
    const double truth = at(0, 0, 0);
    for (double off : {-0.4, -0.2, 0.2, 0.4}) {
      EXPECT_LT(truth, at(0, off, 0)) << "x " << off;
      EXPECT_LT(truth, at(0, 0, off)) << "y " << off;
      // A turn of 0.4 degrees moves the head's outline about half a pixel.
      EXPECT_LT(truth, at(off, 0, 0)) << "turn " << off;
    }
    // The same places again: a second measure built alike gives the same value.
    EXPECT_EQ(measure(true)->GetValue(transform->GetParameters()), metric->GetValue(transform->GetParameters()));
  }
}

// The measure with its samples in view.
class MeasureWithSamples : public ParzenMutualInformationMetric {
public:
  using Pointer = itk::SmartPointer<MeasureWithSamples>;
  itkNewMacro(MeasureWithSamples);
  const FixedImageSampleContainer& Samples() const { return m_FixedImageSamples; }
};

// Samples drawn at random and spread off the voxel centres lie one to a
// voxel drawn for each, anywhere within it (four to a voxel, as once, their
// noise was that of only the voxels drawn); a volume of thick slices keeps
// the samples asked for on the voxel centres. A 30 x 24 x 20 volume off the
// origin with anisotropic voxels: 14400 voxels, so one sample to 40 of them
// is 360. Off the centres 5 asked are 160 drawn (32 times), 20 asked 360
// (not 640), 300 asked 1200 (four times, above 360), which meet
// 14400 (1 - e^(-1200 / 14400)) = 1152 voxels on average. A mask on a grid
// twice as fine covering the first third along x (4800 of the voxels) lets
// one sample to 40 of those, 120 of the 160.
TEST(RigidRegistration, SamplesDrawnAtRandomAreUpTo32TimesAsManyAndOneTo40Voxels)
{
  const struct {
    double spacing[3];
    size_t asked, samples, fewestVoxels;
    bool onCentres, masked;
  } cases[] = {{{0.9, 1.2, 1.5}, 5, 160, 155, false, false},
               {{0.9, 1.2, 1.5}, 20, 360, 350, false, false},
               {{0.9, 1.2, 1.5}, 300, 1200, 1120, false, false},
               {{0.9, 1.2, 1.5}, 5, 120, 112, false, true},
               {{1.0, 1.0, 3.0}, 1500, 1500, 1300, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    SCOPED_TRACE(c.spacing[2]);
    SCOPED_TRACE(c.masked);
    auto image = Counting(30, 24, 20);
    image->SetSpacing(c.spacing);
    image->SetOrigin(P(-4.5, 2.25, 7.0));
    itk::ImageMaskSpatialObject<3>::Pointer maskObject;
    if (c.masked) {
      auto fine = Make<Mask>(60, 48, 40);
      double half[3];
      for (unsigned d = 0; d < 3; ++d)
        half[d] = 0.5 * c.spacing[d];
      fine->SetSpacing(half);
      // Its voxels tile the volume's: the first one's centre a quarter voxel in.
      fine->SetOrigin(P(-4.5 - 0.5 * half[0], 2.25 - 0.5 * half[1], 7.0 - 0.5 * half[2]));
      fine->FillBuffer(0);
      for (unsigned z = 0; z < 40; ++z)
        for (unsigned y = 0; y < 48; ++y)
          for (unsigned x = 0; x < 20; ++x)
            fine->SetPixel({{x, y, z}}, 1);
      maskObject = itk::ImageMaskSpatialObject<3>::New();
      maskObject->SetImage(fine);
      maskObject->Update();
    }
    auto transform = Transform::New();
    const auto measure = [&] {
      auto metric = MeasureWithSamples::New();
      metric->SetFixedImage(image);
      metric->SetMovingImage(image);
      metric->SetTransform(transform);
      metric->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
      metric->SetFixedImageRegion(image->GetBufferedRegion());
      metric->SetNumberOfSpatialSamples(c.asked);
      metric->ReinitializeSeed(1234);
      metric->SetSamplesOffVoxelCentres(true);
      if (maskObject)
        metric->SetFixedImageMask(maskObject);
      metric->Initialize();
      return metric;
    };
    const auto metric = measure();
    ASSERT_EQ(metric->Samples().size(), c.samples);
    EXPECT_EQ(metric->GetNumberOfFixedImageSamples(), c.samples);
    std::vector<bool> taken(image->GetBufferedRegion().GetNumberOfPixels(), false);
    size_t voxels = 0, onCentre = 0;
    for (const auto& sample : metric->Samples()) {
      itk::ContinuousIndex<double, 3> at;
      image->TransformPhysicalPointToContinuousIndex(sample.point, at);
      Image::IndexType nearest;
      bool centred = true;
      for (unsigned d = 0; d < 3; ++d) {
        nearest[d] = std::lround(at[d]);
        centred = centred && std::fabs(at[d] - static_cast<double>(nearest[d])) < 1e-9;
      }
      ASSERT_TRUE(image->GetBufferedRegion().IsInside(nearest)) << sample.point;
      if (c.masked)
        EXPECT_LT(nearest[0], 10) << sample.point;
      onCentre += centred ? 1 : 0;
      const size_t offset = image->ComputeOffset(nearest);
      voxels += taken[offset] ? 0 : 1;
      taken[offset] = true;
      // The value is the image's there, between voxel centres as on them
      // (100 x + 10 y + z, the outer voxels' values past their centres).
      const double expected = 100 * std::clamp(at[0], 0.0, 29.0) + 10 * std::clamp(at[1], 0.0, 23.0) +
                              std::clamp(at[2], 0.0, 19.0);
      EXPECT_NEAR(sample.value, expected, 1e-3) << sample.point;
    }
    EXPECT_GE(voxels, c.fewestVoxels);
    EXPECT_EQ(onCentre, c.onCentres ? c.samples : 0u);
    if (!c.onCentres) {
      // Drawn, they come in the image's order of their voxels, each place once.
      std::vector<std::array<double, 3>> places;
      size_t previous = 0;
      for (const auto& sample : metric->Samples()) {
        Image::IndexType voxel;
        image->TransformPhysicalPointToIndex(sample.point, voxel);
        const size_t offset = image->ComputeOffset(voxel);
        EXPECT_GE(offset, previous);
        previous = offset;
        places.push_back({{sample.point[0], sample.point[1], sample.point[2]}});
      }
      std::sort(places.begin(), places.end());
      EXPECT_EQ(std::adjacent_find(places.begin(), places.end()), places.end());
    }
    // A second measure built alike takes the same samples, so a run repeats.
    const auto again = measure();
    ASSERT_EQ(again->Samples().size(), c.samples);
    for (size_t k = 0; k < c.samples; ++k)
      ASSERT_EQ(again->Samples()[k].point, metric->Samples()[k].point) << k;
  }
}

TEST(RigidRegistration, VoxelsInsideAsTheMaskObjectTellsThem)
{
  // An anisotropic image off the origin, and masks on its own grid and on
  // another one (finer, shifted, larger): the voxels listed are those the
  // mask's spatial object holds, in the image's order, and a limit below
  // their number lists none.
  auto image = Make<Image>(9, 7, 5);
  const double spacing[3] = {1.5, 0.8, 2.5};
  image->SetSpacing(spacing);
  image->SetOrigin(P(-3.2, 4.1, 7.7));
  auto sameGrid = Make<Mask>(9, 7, 5);
  sameGrid->SetSpacing(spacing);
  sameGrid->SetOrigin(image->GetOrigin());
  auto otherGrid = Make<Mask>(20, 12, 14);
  const double fine[3] = {0.7, 0.55, 0.9};
  otherGrid->SetSpacing(fine);
  otherGrid->SetOrigin(P(-3.0, 4.6, 8.1));
  // Off-centre balls, hollow in the middle on the image's grid.
  for (unsigned z = 0; z < 5; ++z)
    for (unsigned y = 0; y < 7; ++y)
      for (unsigned x = 0; x < 9; ++x) {
        const double r = std::hypot(x - 5.0, y - 2.0, z - 2.0);
        sameGrid->SetPixel({{x, y, z}}, r <= 3.5 && r > 1.2 ? 3 : 0);
      }
  for (unsigned z = 0; z < 14; ++z)
    for (unsigned y = 0; y < 12; ++y)
      for (unsigned x = 0; x < 20; ++x)
        otherGrid->SetPixel({{x, y, z}}, std::hypot(x - 6.0, y - 7.0, z - 5.0) <= 6.0 ? 1 : 0);
  auto empty = Make<Mask>(9, 7, 5);
  empty->SetSpacing(spacing);
  empty->SetOrigin(image->GetOrigin());
  for (const Mask* mask : std::vector<const Mask*>{nullptr, sameGrid, otherGrid, empty}) {
    std::vector<Image::IndexType> expected;
    auto object = itk::ImageMaskSpatialObject<3>::New();
    if (mask != nullptr) {
      object->SetImage(mask);
      object->Update();
    }
    for (itk::ImageRegionConstIteratorWithIndex<Image> it(image, image->GetBufferedRegion()); !it.IsAtEnd(); ++it) {
      Point p;
      image->TransformIndexToPhysicalPoint(it.GetIndex(), p);
      if (mask == nullptr || object->IsInsideInWorldSpace(p))
        expected.push_back(it.GetIndex());
    }
    SCOPED_TRACE(expected.size());
    if (mask == sameGrid || mask == otherGrid) {
      ASSERT_GT(expected.size(), 20u);
      ASSERT_LT(expected.size(), 300u);
    }
    std::vector<Image::IndexType> voxels(3);
    EXPECT_TRUE(VoxelsInside(image, mask, expected.size(), voxels));
    EXPECT_EQ(voxels, expected);
    EXPECT_TRUE(VoxelsInside(image, mask, expected.size() + 100, voxels));
    EXPECT_EQ(voxels, expected);
    if (!expected.empty()) {
      EXPECT_FALSE(VoxelsInside(image, mask, expected.size() - 1, voxels));
      EXPECT_TRUE(voxels.empty());
    }
  }
}

TEST(RigidRegistration, ACancelLeavesTheStartAndTheProgressRises)
{
  // The two-contrast head moved past the descents' reach: a cancel in the
  // search, in a coarse descent or in the settings' last descent ends the
  // run there, with the start transform untouched to the last digit; a
  // progress that never cancels changes nothing in the result.
  fixtures::SliceMotion motion;
  motion.dx = 17, motion.dy = -12, motion.degrees = 4;
  const auto fixed = HeadSlice(0, fixtures::SliceMotion(), true), moving = HeadSlice(1, motion, true);
  RigidParameters parameters;
  auto startTransform = [&] {
    auto transform = Transform::New();
    transform->SetCenter(CentralVoxelPoint(fixed));
    itk::Vector<double, 3> shift;
    shift[0] = 1.25, shift[1] = -0.5, shift[2] = 0;
    transform->SetTranslation(shift);
    return transform;
  };
  std::ostringstream log;
  std::string error;
  auto plain = startTransform();
  ASSERT_TRUE(RegisterRigid(fixed, moving, nullptr, false, parameters, plain, log, error)) << error;
  std::vector<double> shares;
  auto watched = startTransform();
  size_t trials = 0;
  ASSERT_TRUE(RegisterRigid(
      fixed, moving, nullptr, false, parameters, watched, log, error, [&] { ++trials; },
      [&](double share) {
        shares.push_back(share);
        return true;
      }))
      << error;
  EXPECT_EQ(watched->GetParameters(), plain->GetParameters());
  EXPECT_EQ(trials, 13u * 17u * 7u);  // 27 x 32 on the coarsest copy, seven turns
  ASSERT_GT(shares.size(), trials + 50);
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_GT(shares.front(), 0.0);
  EXPECT_LE(shares.back(), 1.0);
  for (size_t stop : {size_t{10}, size_t{trials + 20}, shares.size() - 1}) {
    SCOPED_TRACE(stop);
    auto transform = startTransform();
    const auto before = transform->GetParameters();
    size_t calls = 0;
    error.clear();
    EXPECT_FALSE(RegisterRigid(fixed, moving, nullptr, false, parameters, transform, log, error, {},
                               [&](double) { return ++calls < stop; }));
    EXPECT_EQ(error, kRigidCancelled);
    EXPECT_EQ(calls, stop);  // nothing runs on after the cancel
    EXPECT_EQ(transform->GetParameters(), before);
  }
}

// The head in one contrast as a 96 x 96 x 12 volume of voxels 2.3 x 2.7 x 10
// pixels of the slice, the head 144 pixels high about the middle slice,
// moved by `shift` (in pixels), with noise of its own in every slice.
Image::Pointer HeadVolume(int contrast, const itk::Vector<double, 3>& shift)
{
  static const fixtures::TwoContrastSlice slice;
  auto image = Make<Image>(96, 96, 12);
  const double spacing[3] = {2.3, 2.7, 10};
  image->SetSpacing(spacing);
  for (unsigned k = 0; k < 12; ++k)
    for (unsigned j = 0; j < 96; ++j)
      for (unsigned i = 0; i < 96; ++i) {
        const double value = slice.InVolume(contrast, i * spacing[0] - shift[0], j * spacing[1] - shift[1],
                                            k * spacing[2] - shift[2] - 55, 144);
        image->SetPixel({{i, j, k}}, static_cast<float>(value + slice.Noise(static_cast<int>(2 * k) + contrast, i, j)));
      }
  return image;
}

TEST(RigidRegistration, LargeShiftOfAThinVolumeWithABoundedSearch)
{
  // About fifteen voxels across and one and a half slices deep between two
  // contrasts with noise: farther than the settings' descent can go (1000
  // steps of at most 0.05), and too few slices for coarse copies along z. The search still runs along x and y on
  // copies shrunk by 4 (24 voxels, so 13 positions each, a quarter of the
  // extent to each side) and over all 7 positions of the 12 slices: 1183
  // trials, where a grid one voxel of the images apart would take 49 x 49 x 7.
  itk::Vector<double, 3> shift;
  shift[0] = 36, shift[1] = -40, shift[2] = 15;
  const auto fixed = HeadVolume(0, itk::Vector<double, 3>(0.0)), moving = HeadVolume(1, shift);
  RigidParameters parameters;
  unsigned long trials = 0;
  const Registered found = RegisterFromCentre(fixed, moving, parameters, nullptr, false, [&] { ++trials; });
  ASSERT_TRUE(found.done) << found.error;
  const Transform* transform = found.transform;
  EXPECT_EQ(trials, 13u * 13u * 7u);
  // Within a fifth of a voxel at the rotation centre; at the corners within
  // one voxel across: the descent on the images themselves settles in a
  // dip of the measure at a tilt of about 0.7 degrees, short of the truth,
  // where the measure is better still. The settings' descent, whose first
  // steps are as long in the turn as in the shift, used to leap from there
  // to a tilt of more than two degrees, 6.5 pixels off at the corners.
  for (const auto& at : {P(110, 128, 55), P(0, 0, 0), P(218, 256, 110), P(218, 0, 0), P(0, 256, 110)}) {
    const Point q = transform->TransformPoint(at);
    EXPECT_LT(std::hypot(q[0] - at[0] - shift[0], q[1] - at[1] - shift[1], q[2] - at[2] - shift[2]),
              at[0] == 110 ? 0.5 : 2.3)
        << at;
  }
}

// A micro-CT-like volume of bone, 128 x 128 x 96 voxels of 0.02 x 0.02 x
// 0.025 mm on a turned grid (the voxel axes neither the world's nor at right
// angles to a face): a cortical tube along the slice axis, its axis between
// voxel centres, around a marrow cavity crossed by a lattice of rods, one
// node every 8 voxels jittered by up to 1.5 voxels, rods 1 to 1.6 voxels in
// radius, each edge a partial-volume ramp one voxel wide, with hashed noise.
// `motion`, when given, moves it: the volume holds at motion(p) what the
// unmoved one holds at p (200 where that lies outside the unmoved one), with
// noise of its own.
Image::Pointer BoneLattice(const Transform* motion = nullptr)
{
  constexpr unsigned n[3] = {128, 128, 96};
  constexpr int period = 8, nodes[3] = {n[0] / period + 1, n[1] / period + 1, n[2] / period + 1};
  auto image = Make<Image>(n[0], n[1], n[2]);
  const double spacing[3] = {0.02, 0.02, 0.025};
  image->SetSpacing(spacing);
  itk::Versor<double> turn;
  itk::Vector<double, 3> axis;
  axis[0] = 0.3, axis[1] = -0.2, axis[2] = 1.0;
  turn.Set(axis, 0.55);
  Image::DirectionType flip;
  flip.SetIdentity();
  flip[0][0] = flip[1][1] = -1;
  image->SetDirection(Image::DirectionType(turn.GetMatrix()) * flip);
  image->SetOrigin(P(1.3, -0.7, 2.1));
  // A hash of integers to [0, 1).
  const auto hashed = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t salt) {
    std::uint32_t h = (a * 73856093u) ^ (b * 19349663u) ^ (c * 83492791u) ^ (salt * 2654435761u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<double>(h % 100000) / 100000.0;
  };
  std::vector<std::array<double, 3>> node(nodes[0] * nodes[1] * nodes[2]);
  const auto nodeAt = [&](int i, int j, int k) -> std::array<double, 3>& {
    return node[(k * nodes[1] + j) * nodes[0] + i];
  };
  for (int k = 0; k < nodes[2]; ++k)
    for (int j = 0; j < nodes[1]; ++j)
      for (int i = 0; i < nodes[0]; ++i)
        for (int d = 0; d < 3; ++d)
          nodeAt(i, j, k)[d] = period * ((d == 0 ? i : d == 1 ? j : k) + 0.3) + 3.0 * (hashed(i, j, k, d) - 0.5);
  // Distance from p to the rod from a to b, less its radius.
  const auto rod = [](const std::array<double, 3>& p, const std::array<double, 3>& a, const std::array<double, 3>& b,
                      double radius) {
    double ab[3], ap[3], along = 0, length = 0;
    for (int d = 0; d < 3; ++d) {
      ab[d] = b[d] - a[d], ap[d] = p[d] - a[d];
      along += ab[d] * ap[d], length += ab[d] * ab[d];
    }
    const double t = std::clamp(along / length, 0.0, 1.0);
    double sum = 0;
    for (int d = 0; d < 3; ++d)
      sum += (ap[d] - t * ab[d]) * (ap[d] - t * ab[d]);
    return std::sqrt(sum) - radius;
  };
  const auto coverage = [](double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); };
  const double cx = (n[0] - 1) / 2.0 + 0.37, cy = (n[1] - 1) / 2.0 - 0.21, outer = 0.46 * n[0], inner = 0.38 * n[0];
  // The unmoved volume's value at the voxel point p.
  const auto value = [&](const std::array<double, 3>& p) {
    const double r = std::hypot(p[0] - cx, p[1] - cy);
    const double cortex = coverage(std::max(inner - r, r - outer)), cavity = coverage(r - inner);
    double v = 800 + 200 * cavity;
    if (cavity == 0)
      return v + (3000 - v) * cortex;
    double bone = 0;
    const int ci = static_cast<int>(std::floor(p[0] / period)), cj = static_cast<int>(std::floor(p[1] / period)),
              ck = static_cast<int>(std::floor(p[2] / period));
    for (int k = std::max(0, ck - 1); k <= std::min(nodes[2] - 1, ck + 1); ++k)
      for (int j = std::max(0, cj - 1); j <= std::min(nodes[1] - 1, cj + 1); ++j)
        for (int i = std::max(0, ci - 1); i <= std::min(nodes[0] - 1, ci + 1); ++i) {
          const int next[3][3] = {{i + 1, j, k}, {i, j + 1, k}, {i, j, k + 1}};
          for (int e = 0; e < 3; ++e) {
            if (next[e][0] >= nodes[0] || next[e][1] >= nodes[1] || next[e][2] >= nodes[2])
              continue;
            const double radius = 1.0 + 0.6 * hashed(i, j, k, 3 + e);
            const auto& to = nodeAt(next[e][0], next[e][1], next[e][2]);
            bone = std::max(bone, coverage(rod(p, nodeAt(i, j, k), to, radius)));
          }
        }
    v += (2600 - v) * bone * cavity;
    return v + (3000 - v) * cortex;
  };
  auto back = Transform::New();
  if (motion != nullptr)
    motion->GetInverse(back);
  for (unsigned z = 0; z < n[2]; ++z)
    for (unsigned y = 0; y < n[1]; ++y)
      for (unsigned x = 0; x < n[0]; ++x) {
        const double noise = 300.0 * hashed(x, y, z, motion != nullptr ? 8 : 7) - 150.0;
        double v;
        if (motion == nullptr) {
          v = value({{double(x), double(y), double(z)}}) + noise;
        } else {
          Point at;
          image->TransformIndexToPhysicalPoint({{x, y, z}}, at);
          itk::ContinuousIndex<double, 3> from;
          const bool inside = image->TransformPhysicalPointToContinuousIndex(back->TransformPoint(at), from);
          v = inside ? value({{from[0], from[1], from[2]}}) + noise : 200.0;
        }
        image->SetPixel({{x, y, z}}, static_cast<float>(v));
      }
  return image;
}

TEST(RigidRegistration, ABoneLatticeInATubeLandsOnItsOwnCell)
{
  // The tube gives no hold along its axis and the coarse copies smooth the
  // rods nearly away, so the coarsest level cannot tell one cell of the
  // lattice from the next: the search there took the start several voxels
  // away along every axis (a measure on fewer samples reads higher, so the
  // trials that left the most of the image outside scored best), and the
  // descents settled on the wrong cell, 24 voxels off (93 voxels at 512^3).
  // The motion: a turn of 2.7 degrees about (1.5, -1, 2) about the middle
  // and a shift of (2.6, -1.8, 1.2) voxels along the voxel axes.
  const Image::Pointer fixed = BoneLattice();
  auto motion = Transform::New();
  itk::ContinuousIndex<double, 3> middle;
  for (unsigned d = 0; d < 3; ++d)
    middle[d] = (fixed->GetLargestPossibleRegion().GetSize(d) - 1) / 2.0;
  Point centre;
  fixed->TransformContinuousIndexToPhysicalPoint(middle, centre);
  motion->SetCenter(centre);
  itk::Vector<double, 3> axis;
  axis[0] = 1.5, axis[1] = -1.0, axis[2] = 2.0;
  itk::Versor<double> turn;
  turn.Set(axis, axis.GetNorm() * M_PI / 180.0);
  motion->SetRotation(turn);
  itk::Vector<double, 3> shift;
  shift[0] = 2.6 * 0.02, shift[1] = -1.8 * 0.02, shift[2] = 1.2 * 0.025;
  motion->SetTranslation(fixed->GetDirection() * shift);
  const Image::Pointer moving = BoneLattice(motion);
  // The settings page's defaults, as the end-to-end benchmark runs them.
  const Registered found = RegisterFromCentre(fixed, moving, RigidParameters());
  ASSERT_TRUE(found.done) << found.error;
  // The found transform maps each point of the main volume where the motion
  // takes it; the largest miss over the volume's corners, measured along the
  // voxel axes in voxels (0.011 found; the toolkit's own one-level Mattes
  // registration was 0.028 voxel off on the benchmark's volume).
  double worst = 0;
  for (int corner = 0; corner < 8; ++corner) {
    itk::ContinuousIndex<double, 3> index;
    for (unsigned d = 0; d < 3; ++d)
      index[d] = (corner >> d) & 1 ? fixed->GetLargestPossibleRegion().GetSize(d) - 1.0 : 0.0;
    Point p;
    fixed->TransformContinuousIndexToPhysicalPoint(index, p);
    const auto miss = fixed->GetInverseDirection() * (found.transform->TransformPoint(p) - motion->TransformPoint(p));
    double sum = 0;
    for (unsigned d = 0; d < 3; ++d)
      sum += std::pow(miss[d] / fixed->GetSpacing()[d], 2);
    worst = std::max(worst, std::sqrt(sum));
  }
  EXPECT_LT(worst, 0.03);
}

TEST(RigidRegistration, MeasureDerivativeMatchesItsValues)
{
  auto fixed = SceneImage(false, 0, 0);
  auto moving = SceneImage(true, 0.8, -0.3);
  auto transform = Transform::New();
  transform->SetCenter(CentralVoxelPoint(fixed));
  auto metric = ParzenMutualInformationMetric::New();
  metric->SetFixedImage(fixed);
  metric->SetMovingImage(moving);
  metric->SetTransform(transform);
  metric->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
  // Away from the border, so that no sample leaves the moving image as the
  // parameters change: the count of samples would jump there.
  Image::RegionType inside = fixed->GetBufferedRegion();
  inside.ShrinkByRadius(Image::SizeType{{8, 8, 0}});
  metric->SetFixedImageRegion(inside);
  metric->UseAllPixelsOn();
  metric->SetNumberOfHistogramBins(3);
  EXPECT_EQ(metric->GetNumberOfHistogramBins(), 5u);
  metric->SetNumberOfHistogramBins(12);
  metric->Initialize();
  // Off the voxel grid, away from the optimum, so every term is at work.
  Transform::ParametersType at(6);
  at.Fill(0);
  at[2] = 0.004, at[3] = 0.31, at[4] = 0.17;
  ParzenMutualInformationMetric::MeasureType value;
  ParzenMutualInformationMetric::DerivativeType derivative;
  metric->GetValueAndDerivative(at, value, derivative);
  EXPECT_DOUBLE_EQ(metric->GetValue(at), value);
  EXPECT_LT(value, 0.0);
  for (unsigned p : {2u, 3u, 4u}) {
    const double h = p == 2 ? 1e-5 : 1e-3;
    auto plus = at, minus = at;
    plus[p] += h;
    minus[p] -= h;
    const double numeric = (metric->GetValue(plus) - metric->GetValue(minus)) / (2 * h);
    EXPECT_NEAR(derivative[p], numeric, 0.02 * std::fabs(numeric) + 1e-6) << p;
  }
  // Nearer the true shift the measure is lower.
  auto nearer = at;
  nearer[3] = 0.8, nearer[4] = -0.3, nearer[2] = 0;
  EXPECT_LT(metric->GetValue(nearer), value);
}

// Negated mutual information of the fixed samples' values against the
// moving image at their mapped points, written out plainly: cubic B-spline
// Parzen windows with one bin of padding, B - 3 bin widths over the fixed
// samples' range and over the moving image's voxel range, the window's
// centre bin kept within 1 .. B - 3, and the samples mapped further than
// half a voxel past the moving image's outer voxel centres left out.
double PlainParzenInformation(const std::vector<std::pair<Point, double>>& samples, const Image* moving,
                              const Transform* transform, int bins)
{
  const auto cubic = [](double x) {
    x = std::fabs(x);
    return x < 1 ? (4 - 6 * x * x + 3 * x * x * x) / 6 : x < 2 ? (2 - x) * (2 - x) * (2 - x) / 6 : 0.0;
  };
  const auto window = [&](double value, double minimum, double width, double weights[4]) {
    const double term = (value - minimum) / width + 1;
    const int first = std::clamp(static_cast<int>(std::floor(term)), 1, bins - 3) - 1;
    for (int k = 0; k < 4; ++k)
      weights[k] = cubic(first + k - term);
    return first;
  };
  double fixedLow = 1e300, fixedHigh = -1e300;
  for (const auto& s : samples)
    fixedLow = std::min(fixedLow, s.second), fixedHigh = std::max(fixedHigh, s.second);
  const size_t voxels = moving->GetBufferedRegion().GetNumberOfPixels();
  const auto range = std::minmax_element(moving->GetBufferPointer(), moving->GetBufferPointer() + voxels);
  const double fixedWidth = (fixedHigh - fixedLow) / (bins - 3);
  const double movingWidth = (*range.second - *range.first) / (bins - 3);
  auto interpolate = itk::LinearInterpolateImageFunction<Image, double>::New();
  interpolate->SetInputImage(moving);
  std::vector<double> joint(bins * bins, 0.0), fixedSide(bins, 0.0), movingSide(bins, 0.0);
  double counted = 0;
  for (const auto& s : samples) {
    const Point mapped = transform->TransformPoint(s.first);
    if (!interpolate->IsInsideBuffer(mapped))
      continue;
    double wf[4], wm[4];
    const int f = window(s.second, fixedLow, fixedWidth, wf);
    const int m = window(interpolate->Evaluate(mapped), *range.first, movingWidth, wm);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        joint[(f + i) * bins + m + j] += wf[i] * wm[j];
    ++counted;
  }
  for (int i = 0; i < bins; ++i)
    for (int j = 0; j < bins; ++j) {
      fixedSide[i] += joint[i * bins + j] / counted;
      movingSide[j] += joint[i * bins + j] / counted;
    }
  double information = 0;
  for (int i = 0; i < bins; ++i)
    for (int j = 0; j < bins; ++j) {
      const double p = joint[i * bins + j] / counted;
      if (p > 1e-16)
        information += p * std::log(p / (fixedSide[i] * movingSide[j]));
    }
  return -information;
}

// A volume on a turned, anisotropic, non-cubic grid off the origin, its
// values varying between neighbouring voxels along every axis.
Image::Pointer TurnedVolume(unsigned nx, unsigned ny, unsigned nz, const double (&spacing)[3], const Point& origin,
                            double degrees, unsigned phase)
{
  auto image = Make<Image>(nx, ny, nz);
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  auto turn = Transform::New();
  itk::Vector<double, 3> axis;
  axis[0] = 1, axis[1] = 2, axis[2] = 3;
  turn->SetRotation(axis, degrees * M_PI / 180);
  image->SetDirection(turn->GetMatrix());
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x)
        image->SetPixel({{x, y, z}}, static_cast<float>(100 * std::sin(0.7 * x + phase) * std::cos(0.45 * y) +
                                                        30.0 * z + 10.0 * ((7 * x + 3 * y + 5 * z + phase) % 4)));
  return image;
}

// A coarse level's fixed copy need not be held beside the moving one: the
// samples taken from it first keep their points and values, and the measure
// over them, with the copy's grid alone in its place (and the copy's voxels
// spoilt), is the mutual information of those values against the moving
// image. Every voxel once: the plain reference above; drawn at random: the
// measure made in one go with the copy held, value and derivative.
TEST(RigidRegistration, SamplesTakenBeforeTheMovingImageOutliveTheFixedCopy)
{
  const double fixedSpacing[3] = {0.7, 1.1, 1.6}, movingSpacing[3] = {0.8, 1.0, 1.5};
  const auto moving = TurnedVolume(17, 13, 9, movingSpacing, P(-4.1, -2.6, -1.9), -8, 1);
  const struct {
    int bins;
    double versor[3], shift[3];
  } cases[] = {
      {12, {0, 0, 0}, {0, 0, 0}},
      {12, {0.02, -0.015, 0.03}, {0.37, -0.52, 0.21}},
      {30, {-0.01, 0.025, 0.005}, {-0.61, 0.28, 0.44}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bins << " bins, shift " << c.shift[0]);
    auto transform = Transform::New();
    Transform::ParametersType at(6);
    for (unsigned d = 0; d < 3; ++d)
      at[d] = c.versor[d], at[3 + d] = c.shift[d];
    for (bool every : {true, false}) {
      SCOPED_TRACE(every ? "every voxel" : "drawn at random");
      const auto copy = TurnedVolume(11, 8, 5, fixedSpacing, P(-3.2, -1.7, -1.1), 20, 0);
      transform->SetCenter(CentralVoxelPoint(copy));
      const auto measure = [&](const Image* fixed) {
        auto metric = ParzenMutualInformationMetric::New();
        metric->SetFixedImage(fixed);
        metric->SetTransform(transform);
        metric->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
        metric->SetFixedImageRegion(fixed->GetBufferedRegion());
        if (every) {
          std::vector<Image::IndexType> voxels;
          EXPECT_TRUE(VoxelsInside(fixed, nullptr, 1000, voxels));
          metric->SetFixedImageIndexes(voxels);
        } else {
          metric->SetNumberOfSpatialSamples(150);
          metric->ReinitializeSeed(1234);
        }
        metric->SetNumberOfHistogramBins(c.bins);
        return metric;
      };
      const auto held = measure(copy);
      held->SetMovingImage(moving);
      held->Initialize();
      std::vector<std::pair<Point, double>> samples;
      for (itk::ImageRegionConstIteratorWithIndex<Image> it(copy, copy->GetBufferedRegion()); !it.IsAtEnd(); ++it) {
        Point p;
        copy->TransformIndexToPhysicalPoint(it.GetIndex(), p);
        samples.emplace_back(p, it.Get());
      }

      const auto early = measure(copy);
      early->TakeFixedSamples();
      auto grid = Image::New();
      grid->CopyInformation(copy);
      grid->SetRegions(copy->GetBufferedRegion());
      early->SetFixedImage(grid);
      copy->FillBuffer(std::nanf(""));
      early->SetMovingImage(moving);
      early->Initialize();
      const double value = early->GetValue(at);
      EXPECT_LT(value, 0.0);
      if (every) {
        EXPECT_NEAR(value, PlainParzenInformation(samples, moving, transform, c.bins), 1e-7);
      } else {
        EXPECT_EQ(value, held->GetValue(at));
        ParzenMutualInformationMetric::DerivativeType earlyDerivative, heldDerivative;
        double earlyValue, heldValue;
        early->GetValueAndDerivative(at, earlyValue, earlyDerivative);
        held->GetValueAndDerivative(at, heldValue, heldDerivative);
        for (unsigned p = 0; p < 6; ++p)
          EXPECT_EQ(earlyDerivative[p], heldDerivative[p]) << p;
      }
    }
  }
}

// Forty balls of several sizes and contrasts with soft edges over a ripple,
// from about 100 to 6000, at any world point (mm) of the box from 2 to 34 mm
// along each axis.
double StoredScene(const Point& p)
{
  double value = 3000 + 150 * std::sin(0.9 * p[0]) * std::cos(0.7 * p[1]) * std::sin(0.5 * p[2] + 1);
  for (unsigned k = 0; k < 40; ++k) {
    // Places and sizes from a fixed sequence, spread over the box.
    const double x = 4 + std::fmod(k * 7.31, 28.0), y = 4 + std::fmod(k * 11.17 + 3, 28.0),
                 z = 4 + std::fmod(k * 5.93 + 9, 28.0);
    const double radius = 1.2 + std::fmod(k * 0.77, 2.8), height = (k % 3 == 0 ? -1 : 1) * (400 + 37.0 * (k % 29));
    const double dx = p[0] - x, dy = p[1] - y, dz = p[2] - z;
    // Edges about half a millimetre wide.
    value += height / (1 + std::exp((std::sqrt(dx * dx + dy * dy + dz * dz) - radius) / 0.15));
  }
  return value;
}

// The scene less `offset`, rounded, on a turned, anisotropic grid of `size`
// voxels over about 32 mm along each axis; each voxel takes the scene at
// `motion` of its centre (at its centre when null).
template <typename TImage>
typename TImage::Pointer StoredSceneImage(const unsigned (&size)[3], const Transform* motion, double offset)
{
  auto image = Make<TImage>(size[0], size[1], size[2]);
  const double spacing[3] = {0.5, 0.42, 34.6 / size[2]};
  image->SetSpacing(spacing);
  image->SetOrigin(P(2.5, 1.5, 2.0));
  auto turn = Transform::New();
  itk::Vector<double, 3> axis;
  axis[0] = 1, axis[1] = -2, axis[2] = 2;
  turn->SetRotation(axis, 7 * M_PI / 180);
  image->SetDirection(turn->GetMatrix());
  for (itk::ImageRegionIteratorWithIndex<TImage> it(image, image->GetBufferedRegion()); !it.IsAtEnd(); ++it) {
    Point p;
    image->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    it.Set(static_cast<typename TImage::PixelType>(
        std::lround(StoredScene(motion != nullptr ? motion->TransformPoint(p) : p) - offset)));
  }
  return image;
}

template <typename TImage>
Image::Pointer FloatsOfStored(const TImage* stored)
{
  auto floats = Make<Image>(1, 1, 1);
  floats->CopyInformation(stored);
  floats->SetRegions(stored->GetBufferedRegion());
  floats->Allocate();
  std::copy_n(stored->GetBufferPointer(), stored->GetBufferedRegion().GetNumberOfPixels(),
              floats->GetBufferPointer());
  return floats;
}

template <typename TImage>
long StoredLargest(const TImage* image)
{
  const auto* v = image->GetBufferPointer();
  return *std::max_element(v, v + image->GetBufferedRegion().GetNumberOfPixels());
}

// Largest distance, in mm, between where two transforms take the corners of the image.
double CornerGap(const Transform* a, const Transform* b, const Image* image)
{
  const auto size = image->GetBufferedRegion().GetSize();
  double worst = 0;
  for (unsigned corner = 0; corner < 8; ++corner) {
    Image::IndexType index;
    for (unsigned d = 0; d < 3; ++d)
      index[d] = corner & (1u << d) ? static_cast<Image::IndexValueType>(size[d] - 1) : 0;
    Point p;
    image->TransformIndexToPhysicalPoint(index, p);
    worst = std::max(worst, a->TransformPoint(p).EuclideanDistanceTo(b->TransformPoint(p)));
  }
  return worst;
}

// The known turn and shift of the scene that the runs below find the
// inverse of: 2.7 degrees about an oblique axis through (15, 15, 16) mm,
// then under a millimetre along each axis.
Transform::Pointer KnownSceneMotion()
{
  auto motion = Transform::New();
  motion->SetCenter(P(15, 15, 16));
  itk::Vector<double, 3> axis;
  axis[0] = 1.5, axis[1] = -1, axis[2] = 2;
  motion->SetRotation(axis, 2.7 * M_PI / 180);
  itk::Vector<double, 3> shift;
  shift[0] = 0.8, shift[1] = -0.6, shift[2] = 0.35;
  motion->SetTranslation(shift);
  return motion;
}

// The scene moved by a known turn and shift, the second scan held in its
// stored 16-bit type (unsigned, and signed with values below 0): the run
// reads its voxels where they lie and finds what it finds on their float
// copy, to the last digits, and that is the inverse of the motion applied
// (the moving scan holds at p the scene at motion(p)) within a twentieth of
// a voxel. Two shapes: one whose finest coarse copy is made slab by slab,
// one made whole.
TEST(RigidRegistration, ASixteenBitSecondScanRegistersAsItsFloats)
{
  const Transform::Pointer motion = KnownSceneMotion();
  auto expected = Transform::New();
  ASSERT_TRUE(motion->GetInverse(expected));
  RigidParameters parameters;
  parameters.samples = 20000;
  const unsigned slabs[3] = {64, 64, 100}, whole[3] = {64, 64, 48};
  const auto run = [&](const Image* fixed, const auto* moving) {
    auto transform = Transform::New();
    transform->SetCenter(CentralVoxelPoint(fixed));
    std::ostringstream log;
    std::string error;
    EXPECT_TRUE(RegisterRigid(fixed, moving, nullptr, false, parameters, transform, log, error)) << error;
    return transform;
  };
  const auto check = [&](const Image* fixed, const Transform* stored, const Transform* floats) {
    for (unsigned p = 0; p < 6; ++p)
      EXPECT_NEAR(stored->GetParameters()[p], floats->GetParameters()[p], 1e-12) << p;
    const auto spacing = fixed->GetSpacing();
    const double finest = std::min({spacing[0], spacing[1], spacing[2]});
    EXPECT_LT(CornerGap(stored, expected, fixed), 0.05 * finest);
  };
  {
    SCOPED_TRACE("unsigned, copies made slab by slab");
    const auto fixed = StoredSceneImage<Image>(slabs, nullptr, 0);
    const auto scan = StoredSceneImage<Unsigned16>(slabs, motion, 0);
    ASSERT_LT(StoredLargest(scan.GetPointer()), 10000);  // no value wrapped past 0
    check(fixed, run(fixed, scan.GetPointer()), run(fixed, FloatsOfStored(scan.GetPointer()).GetPointer()));
  }
  {
    SCOPED_TRACE("signed, copies made whole");
    const auto fixed = StoredSceneImage<Image>(whole, nullptr, 0);
    const auto scan = StoredSceneImage<Signed16>(whole, motion, 4000);
    ASSERT_LT(MinimumValue(scan), -2000.0f);
    check(fixed, run(fixed, scan.GetPointer()), run(fixed, FloatsOfStored(scan.GetPointer()).GetPointer()));
  }
}

// Resampled from a 16-bit scan, the result is the one from its floats, to
// the last bit; so is its smallest value.
TEST(Resample, ASixteenBitScanResamplesAsItsFloats)
{
  const unsigned size[3] = {20, 18, 15};
  auto turn = Transform::New();
  turn->SetCenter(P(6, 5, 4));
  itk::Vector<double, 3> axis;
  axis[0] = 0.3, axis[1] = 1, axis[2] = -0.4;
  turn->SetRotation(axis, 0.2);
  const auto grid = StoredSceneImage<Image>(size, nullptr, 0);
  const auto unsignedScan = StoredSceneImage<Unsigned16>(size, turn, 0);
  const auto signedScan = StoredSceneImage<Signed16>(size, turn, 4000);
  const auto same = [](const Image* a, const Image* b) {
    const size_t voxels = a->GetBufferedRegion().GetNumberOfPixels();
    return a->GetBufferedRegion() == b->GetBufferedRegion() &&
           std::memcmp(a->GetBufferPointer(), b->GetBufferPointer(), voxels * sizeof(float)) == 0;
  };
  EXPECT_TRUE(same(ResampleOnto(unsignedScan, grid, turn, -7.0f),
                   ResampleOnto(FloatsOfStored(unsignedScan.GetPointer()), grid, turn, -7.0f)));
  EXPECT_TRUE(same(ResampleOnto(signedScan, grid, turn, -7.0f),
                   ResampleOnto(FloatsOfStored(signedScan.GetPointer()), grid, turn, -7.0f)));
  EXPECT_EQ(MinimumValue(signedScan), MinimumValue(FloatsOfStored(signedScan.GetPointer())));
  EXPECT_EQ(MinimumValue(unsignedScan), MinimumValue(FloatsOfStored(unsignedScan.GetPointer())));
}

// Resampled into an image on the grid, the result is that image, in its own
// buffer, holding what a new resampling holds to the last bit; off the grid,
// or into the moving image itself, a new image is made and the one given is
// left as it was.
TEST(Resample, IntoAnImageOnTheGridItsBufferTakesTheResult)
{
  const unsigned size[3] = {20, 18, 15};
  auto turn = Transform::New();
  turn->SetCenter(P(6, 5, 4));
  itk::Vector<double, 3> axis;
  axis[0] = 0.3, axis[1] = 1, axis[2] = -0.4;
  turn->SetRotation(axis, 0.2);
  const auto grid = StoredSceneImage<Image>(size, nullptr, 0);
  Image::DirectionType direction;
  direction.Fill(0);
  direction(0, 1) = -1, direction(1, 0) = 1, direction(2, 2) = 1;
  grid->SetDirection(direction);
  const size_t voxels = grid->GetBufferedRegion().GetNumberOfPixels();
  const auto filled = [&](float value) {
    auto image = Image::New();
    image->CopyInformation(grid);
    image->SetRegions(grid->GetBufferedRegion());
    image->Allocate();
    image->FillBuffer(value);
    return image;
  };
  const auto same = [voxels](const Image* a, const Image* b) {
    return a->GetBufferedRegion() == b->GetBufferedRegion() &&
           std::memcmp(a->GetBufferPointer(), b->GetBufferPointer(), voxels * sizeof(float)) == 0;
  };
  const auto floats = StoredSceneImage<Image>(size, turn, 0);
  const auto unsignedScan = StoredSceneImage<Unsigned16>(size, turn, 0);
  const auto signedScan = StoredSceneImage<Signed16>(size, turn, 4000);
  const struct {
    const char* what;
    std::function<Image::Pointer(Image*)> run;
  } movings[] = {
      {"float", [&](Image* into) { return ResampleOnto(floats, grid, turn, -7.0f, into); }},
      {"unsigned 16-bit", [&](Image* into) { return ResampleOnto(unsignedScan, grid, turn, -7.0f, into); }},
      {"signed 16-bit", [&](Image* into) { return ResampleOnto(signedScan, grid, turn, -7.0f, into); }},
  };
  for (const auto& m : movings) {
    SCOPED_TRACE(m.what);
    const Image::Pointer fresh = m.run(nullptr);
    ASSERT_TRUE(fresh);
    const Image::Pointer last = filled(12345.0f);
    const float* buffer = last->GetBufferPointer();
    const Image::Pointer into = m.run(last);
    EXPECT_EQ(into, last);
    EXPECT_EQ(last->GetBufferPointer(), buffer);
    EXPECT_TRUE(same(last, fresh));
    EXPECT_EQ(last->GetDirection(), direction);
    // Off the grid: the origin half a voxel away.
    const Image::Pointer off = filled(12345.0f);
    auto origin = off->GetOrigin();
    origin[0] += 0.5 * grid->GetSpacing()[0];
    off->SetOrigin(origin);
    const Image::Pointer made = m.run(off);
    EXPECT_NE(made, off);
    EXPECT_TRUE(same(made, fresh));
    EXPECT_EQ(off->GetPixel({{3, 4, 5}}), 12345.0f);
  }
  // Into the moving image: it is read while the result is written.
  const Image::Pointer moving = filled(0.0f);
  std::memcpy(moving->GetBufferPointer(), floats->GetBufferPointer(), voxels * sizeof(float));
  const Image::Pointer expected = ResampleOnto(moving, grid, turn, -7.0f);
  const Image::Pointer made = ResampleOnto(moving, grid, turn, -7.0f, moving);
  EXPECT_NE(made, moving);
  EXPECT_TRUE(same(made, expected));
  EXPECT_EQ(std::memcmp(moving->GetBufferPointer(), floats->GetBufferPointer(), voxels * sizeof(float)), 0);
}

// A cancel on a 16-bit second scan, while its coarse copies are made, in the
// search and in the last descent: the run ends there, the transform keeps
// its start, and both images are as they were, voxel for voxel.
TEST(RigidRegistration, ACancelOnASixteenBitScanLeavesBothImagesAsTheyWere)
{
  auto motion = Transform::New();
  motion->SetCenter(P(15, 15, 16));
  itk::Vector<double, 3> axis;
  axis[0] = 0, axis[1] = 1, axis[2] = 1;
  motion->SetRotation(axis, 3 * M_PI / 180);
  const unsigned size[3] = {64, 64, 48};
  const auto fixed = StoredSceneImage<Image>(size, nullptr, 0);
  const auto moving = StoredSceneImage<Unsigned16>(size, motion, 0);
  const std::vector<float> fixedBefore(fixed->GetBufferPointer(),
                                       fixed->GetBufferPointer() + fixed->GetBufferedRegion().GetNumberOfPixels());
  const std::vector<unsigned short> movingBefore(
      moving->GetBufferPointer(), moving->GetBufferPointer() + moving->GetBufferedRegion().GetNumberOfPixels());
  RigidParameters parameters;
  parameters.samples = 20000;
  size_t calls = 0;
  std::ostringstream log;
  std::string error;
  auto whole = Transform::New();
  whole->SetCenter(CentralVoxelPoint(fixed));
  ASSERT_TRUE(RegisterRigid(fixed, moving, nullptr, false, parameters, whole, log, error, {}, [&](double) {
    ++calls;
    return true;
  })) << error;
  ASSERT_GT(calls, 100u);
  for (size_t stop : {size_t{2}, calls / 3, calls - 1}) {
    SCOPED_TRACE(stop);
    auto transform = Transform::New();
    transform->SetCenter(CentralVoxelPoint(fixed));
    itk::Vector<double, 3> start;
    start[0] = 0.3, start[1] = -0.2, start[2] = 0.1;
    transform->SetTranslation(start);
    const auto before = transform->GetParameters();
    size_t seen = 0;
    error.clear();
    EXPECT_FALSE(RegisterRigid(fixed, moving, nullptr, false, parameters, transform, log, error, {},
                               [&](double) { return ++seen < stop; }));
    EXPECT_EQ(error, kRigidCancelled);
    EXPECT_EQ(seen, stop);
    EXPECT_EQ(transform->GetParameters(), before);
    EXPECT_TRUE(std::equal(fixedBefore.begin(), fixedBefore.end(), fixed->GetBufferPointer()));
    EXPECT_TRUE(std::equal(movingBefore.begin(), movingBefore.end(), moving->GetBufferPointer()));
  }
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
  // A valid width on an axis too short for the filter (three voxels) leaves
  // that axis as it is and smooths the others: the run goes on.
  parameters.movingSmoothing = 1;
  auto thin = Counting(8, 8, 3);
  error.clear();
  EXPECT_TRUE(RegisterRigid(fixed, thin, nullptr, false, parameters, transform, log, error)) << error;
}

// Three soft ellipsoids of different sizes and levels on a 36^3 grid of
// 1 mm voxels, sampled at fixed point `by`^-1(voxel), so the volume is the
// pattern moved by `by` without any interpolation blur.
Image::Pointer Ellipsoids(const Transform* by)
{
  auto inverse = Transform::New();
  by->GetInverse(inverse);
  auto image = Make<Image>(36, 36, 36);
  const struct {
    double x, y, z, a, b, c, level;
  } shapes[] = {{13, 15, 17, 7, 4, 5, 800}, {23, 21, 14, 4, 6, 3, 500}, {18, 24, 24, 3, 3, 6, 300}};
  for (unsigned z = 0; z < 36; ++z)
    for (unsigned y = 0; y < 36; ++y)
      for (unsigned x = 0; x < 36; ++x) {
        const Point q = inverse->TransformPoint(P(x, y, z));
        double v = 100;
        for (const auto& e : shapes) {
          const double u = (q[0] - e.x) / e.a, w = (q[1] - e.y) / e.b, t = (q[2] - e.z) / e.c;
          v += e.level * std::exp(-(u * u + w * w + t * t));
        }
        image->SetPixel({{x, y, z}}, static_cast<float>(v));
      }
  return image;
}

// Largest distance, over the corners of the 36^3 grid, between where two
// transforms map a corner.
double CornerDistance(const Transform* a, const Transform* b)
{
  double worst = 0;
  for (double x : {0.0, 35.0})
    for (double y : {0.0, 35.0})
      for (double z : {0.0, 35.0}) {
        const Point p = a->TransformPoint(P(x, y, z)), q = b->TransformPoint(P(x, y, z));
        worst = std::max(worst, p.EuclideanDistanceTo(q));
      }
  return worst;
}

struct TemporaryFolder {
  TemporaryFolder()
  {
    char pattern[] = "/tmp/vexalo-rigid-v4-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TemporaryFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

TEST(RigidRegistrationV4, RecoversAKnownShiftAndTurn)
{
  // The moving volume is the pattern turned 1 degree about a tilted axis and
  // shifted by less than a voxel: what ten steps of 0.02 per level can reach.
  auto truth = Transform::New();
  truth->SetCenter(P(17.5, 17.5, 17.5));
  itk::Vector<double, 3> axis;
  axis[0] = 0.3, axis[1] = -0.2, axis[2] = 1.0;
  itk::Versor<double> turn;
  turn.Set(axis / axis.GetNorm(), 1.0 * M_PI / 180.0);
  truth->SetRotation(turn);
  Transform::OutputVectorType shift;
  shift[0] = 0.5, shift[1] = -0.3, shift[2] = 0.25;
  truth->SetTranslation(shift);
  auto fixed = Ellipsoids(Transform::New());
  auto moving = Ellipsoids(truth);

  auto found = Transform::New();
  found->SetCenter(P(17.5, 17.5, 17.5));
  std::ostringstream log;
  auto observer = CommandIterationUpdateRigidV4::New();
  observer->log = &log;
  int repaints = 0;
  observer->afterLine = [&] { ++repaints; };
  TemporaryFolder folder;
  const std::string forward = folder.path + "/forward.vtk", inverse = folder.path + "/inverse.vtk";
  std::string error;
  ASSERT_TRUE(RegisterRigidv4(fixed, moving, nullptr, found, log, observer, forward, inverse, error)) << error;
  // From about a voxel off at the corners to a tenth of one.
  ASSERT_GT(CornerDistance(Transform::New(), truth), 0.9);
  EXPECT_LT(CornerDistance(found, truth), 0.15);
  EXPECT_DOUBLE_EQ(found->GetCenter()[0], 17.5);

  // One line per iteration, at most ten on each of the five levels: the
  // first field restarts per level, the last counts on.
  std::istringstream lines(log.str());
  std::string line;
  std::vector<unsigned long> iterations, counts;
  while (std::getline(lines, line)) {
    unsigned long iteration = 0, count = 0;
    const size_t close = line.rfind("]   ");
    if (close == std::string::npos || line.find("   ") == std::string::npos)
      continue;
    iteration = std::stoul(line.substr(0, line.find("   ")));
    count = std::stoul(line.substr(close + 4));
    iterations.push_back(iteration);
    counts.push_back(count);
  }
  ASSERT_FALSE(counts.empty());
  EXPECT_LE(counts.size(), 50u);
  EXPECT_EQ(static_cast<int>(counts.size()), repaints);
  EXPECT_EQ(observer->linesWritten, counts.size());
  int restarts = 0;
  for (size_t k = 0; k < counts.size(); ++k) {
    EXPECT_EQ(counts[k], k);
    if (k > 0 && iterations[k] < iterations[k - 1])
      ++restarts;
  }
  EXPECT_GE(restarts, 1);
  for (const char* text : {"RegisterRigid", "Starting registration", "Optimizer stop condition: ", "Result = ",
                           " versor X      = ", " Translation Z = ", " Iterations    = ", " Metric value  = ",
                           "Matrix = ", "Offset = "})
    EXPECT_NE(log.str().find(text), std::string::npos) << text;

  // The check images: the moving volume brought onto the fixed grid looks like
  // the fixed one inside, and the fixed one brought back like the moving one.
  std::string readError;
  auto onFixed = ReadImageFile<Image>(forward, readError);
  auto onMoving = ReadImageFile<Image>(inverse, readError);
  ASSERT_TRUE(onFixed && onMoving) << readError;
  const Image::IndexType middle = {{17, 17, 17}};
  EXPECT_NEAR(onFixed->GetPixel(middle), fixed->GetPixel(middle), 15.0);
  EXPECT_NEAR(onMoving->GetPixel(middle), moving->GetPixel(middle), 15.0);
}

TEST(RigidRegistrationV4, ItselfStaysAndFailuresWriteNothing)
{
  auto fixed = Ellipsoids(Transform::New());
  auto found = Transform::New();
  found->SetCenter(CentralVoxelPoint(fixed));
  // A mask of the middle cube only.
  auto mask = Make<Mask>(36, 36, 36);
  for (unsigned z = 8; z < 28; ++z)
    for (unsigned y = 8; y < 28; ++y)
      for (unsigned x = 8; x < 28; ++x)
        mask->SetPixel({{x, y, z}}, 1);
  TemporaryFolder folder;
  const std::string forward = folder.path + "/forward.vtk";
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(RegisterRigidv4(fixed, fixed, mask, found, log, nullptr, forward, "", error)) << error;
  for (unsigned i = 0; i < 6; ++i)
    EXPECT_NEAR(found->GetParameters()[i], 0.0, 1e-3) << i;
  std::string readError;
  auto same = ReadImageFile<Image>(forward, readError);
  ASSERT_TRUE(same) << readError;
  EXPECT_NEAR(same->GetPixel({{17, 17, 17}}), fixed->GetPixel({{17, 17, 17}}), 1.0);
  EXPECT_FALSE(std::filesystem::exists(folder.path + "/inverse.vtk"));

  // A moving volume far away leaves nothing to compare: no result, no file.
  auto far = Ellipsoids(Transform::New());
  Image::PointType origin;
  origin[0] = 10000, origin[1] = 0, origin[2] = 0;
  far->SetOrigin(origin);
  std::filesystem::remove(forward);
  std::ostringstream failedLog;
  EXPECT_FALSE(RegisterRigidv4(fixed, far, nullptr, found, failedLog, nullptr, forward, "", error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(failedLog.str().find("Result = "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(forward));
}

TEST(SubtractVoxels, InPlaceTwiceRestoresAndGridsMustMatch)
{
  auto main = Counting(4, 3, 2);
  auto second = Counting(4, 3, 2);
  for (float* p = second->GetBufferPointer(); p != second->GetBufferPointer() + 24; ++p)
    *p = *p * 0.37f - 11.0f;
  auto original = Counting(4, 3, 2);
  std::memcpy(original->GetBufferPointer(), second->GetBufferPointer(), 24 * sizeof(float));
  ASSERT_TRUE(SubtractVoxels(main, second, second));
  EXPECT_FLOAT_EQ(second->GetPixel({{3, 2, 1}}), 321.0f - (321.0f * 0.37f - 11.0f));
  ASSERT_TRUE(SubtractVoxels(main, second, second));
  for (unsigned i = 0; i < 24; ++i)
    EXPECT_NEAR(second->GetBufferPointer()[i], original->GetBufferPointer()[i], 1e-4) << i;
  auto same = Counting(4, 3, 2);
  ASSERT_TRUE(SubtractVoxels(main, same, same));
  for (unsigned i = 0; i < 24; ++i)
    EXPECT_EQ(same->GetBufferPointer()[i], 0.0f);

  // Another size or spacing is refused and changes nothing.
  auto other = Counting(4, 3, 3);
  EXPECT_FALSE(SubtractVoxels(main, other, other));
  EXPECT_FLOAT_EQ(other->GetPixel({{1, 0, 0}}), 100.0f);
  auto spaced = Counting(4, 3, 2);
  Image::SpacingType spacing;
  spacing.Fill(2.0);
  spaced->SetSpacing(spacing);
  EXPECT_FALSE(SubtractVoxels(main, spaced, spaced));
  EXPECT_FLOAT_EQ(spaced->GetPixel({{1, 0, 0}}), 100.0f);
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

// The program registers the corrected volumes; a tool that reads the two
// original files (tilted, reordered, reversed) must get the transform between
// their own physical spaces. Applied by the toolkit's resampler to the
// original files, the logged transform gives, voxel for voxel, what the
// program resamples, put back into the fixed file's grid.
TEST(SecondImage, TheLoggedTransformAppliesToTheOriginalFiles)
{
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  const auto tiltZ = fixtures::Rows({{{c30, -s30, 0}, {s30, c30, 0}, {0, 0, 1}}});
  const auto tiltXPermuted = fixtures::Rows({{{0, 0, 1}, {c30, s30, 0}, {-s30, c30, 0}}});
  const auto permutedReversed = fixtures::Rows({{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}});
  const auto ras = fixtures::Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}});
  const auto asItLies = itk::Matrix<double, 3, 3>::GetIdentity();
  const char* const both = "In the files' own space";
  struct Case {
    const char* name;
    itk::Matrix<double, 3, 3> fixed, moving;
    // A side without a tilt keeps every voxel's place in the correction,
    // so it is named as shown.
    const char* heading;
  };
  for (const Case& c :
       {Case{"fixed tilted 30 degrees, moving reordered and reversed", tiltZ, permutedReversed, both},
        Case{"fixed RAS, moving tilted -30 degrees and reordered", ras, tiltXPermuted,
             "From the main volume as shown to the second file's own space"},
        Case{"both tilted", tiltZ, tiltXPermuted, both},
        Case{"fixed tilted, moving as it lies", tiltZ, asItLies,
             "From the main file's own space to the second volume as shown"}}) {
    SCOPED_TRACE(c.name);
    const std::array<double, 3> fixedSpacing{{0.8, 1.0, 1.5}}, movingSpacing{{1.2, 0.9, 1.1}};
    const std::array<double, 3> fixedOrigin{{-20, 15, 7}}, movingOrigin{{12, -9, 30}};
    const std::array<unsigned, 3> fixedSize{{26, 22, 12}}, movingSize{{20, 18, 24}};
    const Image::Pointer fixedFile = fixtures::FileVolume(c.fixed, fixedSpacing, fixedOrigin, fixedSize);
    const Image::Pointer movingFile = fixtures::FileVolume(c.moving, movingSpacing, movingOrigin, movingSize);
    const SourceGrid fixedGrid = SourceGridOf<3>(fixedFile.GetPointer());
    const SourceGrid movingGrid = SourceGridOf<3>(movingFile.GetPointer());
    const Image::Pointer fixed =
        OrientToIdentity<Image>(fixtures::FileVolume(c.fixed, fixedSpacing, fixedOrigin, fixedSize));
    const Image::Pointer moving =
        OrientToIdentity<Image>(fixtures::FileVolume(c.moving, movingSpacing, movingOrigin, movingSize));

    // A turn of 8 degrees about a slanted axis through the fixed volume's
    // middle and a shift, as a registration leaves them: the moving volume's
    // middle lies near the fixed one's.
    auto transform = Transform::New();
    transform->SetCenter(CentralVoxelPoint(fixed));
    itk::Vector<double, 3> axis;
    axis[0] = 1, axis[1] = 1, axis[2] = 0.3;
    transform->SetRotation(axis, 8 * M_PI / 180);
    const Point from = CentralVoxelPoint(fixed), to = CentralVoxelPoint(moving);
    itk::Vector<double, 3> shift = to - from;
    shift[0] += 1.5, shift[1] -= 2, shift[2] += 0.7;
    transform->SetTranslation(shift);

    const FileSpaceMap fixedMap = CorrectedToFileSpaceOf(fixedGrid, fixed);
    const FileSpaceMap movingMap = CorrectedToFileSpaceOf(movingGrid, moving);
    std::ostringstream log;
    WriteFileSpaceTransform(log, transform, fixedMap, movingMap);
    const auto logged = fixtures::ReadLoggedTransform(log.str(), c.heading);
    ASSERT_TRUE(logged) << log.str();

    const Image::Pointer program = ResampleOnto(moving, fixed, transform, 0);
    const Image::ConstPointer programInFile = InSourceGrid(program.GetPointer(), fixedGrid);
    const Image::Pointer outside = fixtures::ResampledBetweenFiles(movingFile, fixedFile, logged);
    const Image::Pointer naive = fixtures::ResampledBetweenFiles(movingFile, fixedFile, transform);
    ASSERT_EQ(programInFile->GetLargestPossibleRegion(), outside->GetLargestPossibleRegion());
    ASSERT_EQ(programInFile->GetDirection(), fixedFile->GetDirection());
    const size_t n = outside->GetLargestPossibleRegion().GetNumberOfPixels();
    const fixtures::Agreement agreement = fixtures::Compare(programInFile, outside);
    // Most of the fixed grid sees the moving volume, so the comparison means something.
    EXPECT_GT(agreement.covered, n / 3);
    EXPECT_LT(agreement.worst, 0.01f);
    // The corrected-space transform applied to the files is far off.
    EXPECT_GT(fixtures::Compare(naive, outside).worst, 20.0f);
  }
}

// Volumes read as they lie (no correction) log nothing more: the transform
// already is that of the files.
TEST(SecondImage, FilesThatNeedNoCorrectionLogNothingMore)
{
  const Image::Pointer fixed = Counting(5, 4, 3);
  auto transform = Transform::New();
  itk::Vector<double, 3> shift;
  shift.Fill(2);
  transform->SetTranslation(shift);
  std::ostringstream log;
  WriteFileSpaceTransform(log, transform, CorrectedToFileSpaceOf(SourceGridOf<3>(fixed.GetPointer()), fixed),
                          CorrectedToFileSpaceOf(SourceGrid(), fixed));
  EXPECT_EQ(log.str(), "");
}

// A start from which the second image moves off the main one (too few of the
// samples left over it for the measure) is a poor start, not the end of the
// run. The scene moved by a known turn and shift, scored inside the octant
// of the main image nearest its origin; started a fifth of the extent off
// along each voxel axis, the start itself leaves most of the octant outside
// and is dropped, while the search's best, found beside it, registers: the
// inverse of the motion within a quarter of the finest voxel at the corners
// of the volume, which lie far from the octant scored (it used to end
// the run). Started half the extent off, every start leaves the second image:
// the run fails, says so, and the transform keeps its start.
TEST(RigidRegistration, AStartThatLeavesTheSecondImageIsDroppedAndTheSearchGoesOn)
{
  const Transform::Pointer motion = KnownSceneMotion();
  auto expected = Transform::New();
  ASSERT_TRUE(motion->GetInverse(expected));
  const unsigned size[3] = {64, 64, 48};
  const auto fixed = StoredSceneImage<Image>(size, nullptr, 0);
  const auto moving = StoredSceneImage<Image>(size, motion, 0);
  auto octant = Make<Mask>(size[0], size[1], size[2]);
  octant->CopyInformation(fixed);
  for (itk::ImageRegionIteratorWithIndex<Mask> it(octant, octant->GetBufferedRegion()); !it.IsAtEnd(); ++it)
    it.Set(it.GetIndex()[0] < 32 && it.GetIndex()[1] < 32 && it.GetIndex()[2] < 24 ? 1 : 0);
  RigidParameters parameters;
  parameters.samples = 20000;
  const auto spacing = fixed->GetSpacing();
  const double finest = std::min({spacing[0], spacing[1], spacing[2]});
  struct Case {
    double off;  // of the extent along every voxel axis
    bool registers;
  };
  for (const Case& c : {Case{-0.2, true}, Case{-0.5, false}}) {
    SCOPED_TRACE(c.off);
    auto transform = Transform::New();
    transform->SetCenter(CentralVoxelPoint(fixed));
    itk::Vector<double, 3> off;
    for (unsigned d = 0; d < 3; ++d)
      off[d] = c.off * size[d] * spacing[d];
    transform->SetTranslation(fixed->GetDirection() * off);
    const auto start = transform->GetParameters();
    std::ostringstream log;
    std::string error;
    const bool done = RegisterRigid(fixed, moving, octant, true, parameters, transform, log, error);
    EXPECT_NE(log.str().find("A start was dropped"), std::string::npos) << log.str();
    if (c.registers) {
      ASSERT_TRUE(done) << error;
      EXPECT_LT(CornerGap(transform, expected, fixed), 0.25 * finest);
    } else {
      EXPECT_FALSE(done);
      EXPECT_NE(error.find("From every start tried"), std::string::npos) << error;
      EXPECT_EQ(transform->GetParameters(), start);
    }
  }
}

// On a volume too small for coarse levels the run is the descent on the
// images themselves, from the given start alone: a second image that lies
// too far off the main one there, or that the descent takes off it, ends the
// run as a plain failure that says what to do, the transform at its start,
// and the measure's own words in the log.
TEST(RigidRegistration, ASecondImageOffTheMainOneInTheLastDescentFailsWithWhatToDo)
{
  auto blob = [](double cx) {
    auto image = Make<Image>(24, 20, 12);
    for (unsigned z = 0; z < 12; ++z)
      for (unsigned y = 0; y < 20; ++y)
        for (unsigned x = 0; x < 24; ++x) {
          const double u = (x - cx) / 5.0, v = (y - 9.5) / 3.5, w = (z - 5.5) / 2.5;
          image->SetPixel({{x, y, z}}, static_cast<float>(1000.0 * std::exp(-(u * u + v * v + w * w))));
        }
    return image;
  };
  const auto fixed = blob(11.5);
  RigidParameters parameters;
  parameters.maximumStep = 0.5f;
  // The second image's origin along x: far away, and overlapping the main
  // one by a sixth of its width (less than the quarter of the samples the
  // measure needs).
  for (const double originX : {10000.0, 20.0}) {
    SCOPED_TRACE(originX);
    auto moving = blob(11.5);
    Image::PointType origin;
    origin[0] = originX, origin[1] = 0, origin[2] = 0;
    moving->SetOrigin(origin);
    const Registered found = RegisterFromCentre(fixed, moving, parameters);
    EXPECT_FALSE(found.done);
    EXPECT_EQ(found.error.find("Too many samples"), std::string::npos) << found.error;
    EXPECT_NE(found.error.find("Place landmarks on both images"), std::string::npos) << found.error;
    EXPECT_NE(found.error.find("use the main mask"), std::string::npos) << found.error;
    EXPECT_EQ(found.transform->GetParameters(), Transform::New()->GetParameters());
    EXPECT_EQ(found.log.find("Result = "), std::string::npos) << found.log;
    EXPECT_NE(found.log.find("Too many samples map outside moving image buffer"), std::string::npos) << found.log;
  }
}

// A failure in a descent other than too little overlap (here thrown by the
// progress report, as a filter or an allocation of the toolkit may throw) is
// no poor start to drop: in a descent of the coarse levels and in the last
// descent alike the run ends with the failure's own words, not with a word
// about the images' overlap, and the transform keeps its start.
TEST(RigidRegistration, AnotherFailureInADescentEndsTheRunWithItsOwnWords)
{
  auto motion = Transform::New();
  motion->SetCenter(P(15, 15, 16));
  itk::Vector<double, 3> shift;
  shift[0] = 0.8, shift[1] = -0.6, shift[2] = 0.35;
  motion->SetTranslation(shift);
  const unsigned size[3] = {64, 64, 48};
  const auto fixed = StoredSceneImage<Image>(size, nullptr, 0);
  const auto moving = StoredSceneImage<Image>(size, motion, 0);
  RigidParameters parameters;
  parameters.samples = 20000;
  const char kWords[] = "The toolkit ran out of something";
  // The report's calls in a whole run, and the one after the start search's
  // last trial, which is a step of the first coarse descent.
  unsigned long calls = 0, firstDescentCall = 0, throwAt = 0;
  const auto afterTrial = [&] { firstDescentCall = calls + 2; };
  const auto progress = [&](double) {
    if (++calls == throwAt)
      throw itk::ExceptionObject(__FILE__, __LINE__, kWords, ITK_LOCATION);
    return true;
  };
  auto transform = Transform::New();
  transform->SetCenter(CentralVoxelPoint(fixed));
  const auto start = transform->GetParameters();
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(RegisterRigid(fixed, moving, nullptr, false, parameters, transform, log, error, afterTrial, progress))
      << error;
  ASSERT_GT(firstDescentCall, 0u);
  ASSERT_LT(firstDescentCall, calls);
  const unsigned long lastCall = calls;
  for (const unsigned long at : {firstDescentCall, lastCall}) {
    SCOPED_TRACE(at);
    calls = 0;
    throwAt = at;
    transform->SetParameters(start);
    log.str("");
    error.clear();
    EXPECT_FALSE(RegisterRigid(fixed, moving, nullptr, false, parameters, transform, log, error, afterTrial, progress));
    EXPECT_EQ(calls, at);
    EXPECT_NE(error.find(kWords), std::string::npos) << error;
    EXPECT_EQ(error.find("moved off the main one"), std::string::npos) << error;
    EXPECT_EQ(log.str().find("A start was dropped"), std::string::npos) << log.str();
    EXPECT_EQ(transform->GetParameters(), start);
  }
}
