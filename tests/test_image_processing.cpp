// The Process page operations on tiny volumes with known values: cropping,
// resampling, the filters, rescaling, matching, distance map, fill-hole
// difference, masked replacement, label fusion and the box fits.
#include "FilterAbort.h"
#include "ImageProcess.h"
#include "ImageProcessing.h"

#include <gtest/gtest.h>

#include <itkMeanImageFilter.h>
#include <itkMedianImageFilter.h>
#include <itkRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <cmath>

namespace {

using namespace improc;

template <typename TImage>
typename TImage::Pointer MakeImage(std::array<unsigned, 3> size, std::array<double, 3> spacing = {{1, 1, 1}},
                                   std::array<double, 3> origin = {{0, 0, 0}})
{
  auto image = TImage::New();
  typename TImage::RegionType region;
  for (int d = 0; d < 3; ++d)
    region.SetSize(d, size[d]);
  image->SetRegions(region);
  typename TImage::SpacingType s;
  typename TImage::PointType o;
  for (int d = 0; d < 3; ++d) {
    s[d] = spacing[d];
    o[d] = origin[d];
  }
  image->SetSpacing(s);
  image->SetOrigin(o);
  image->Allocate();
  image->FillBuffer(itk::NumericTraits<typename TImage::PixelType>::ZeroValue());
  return image;
}

// 4 x 3 x 2 volume whose voxel (x, y, z) holds 100 z + 10 y + x.
FloatImage::Pointer Numbered()
{
  auto image = MakeImage<FloatImage>({{4, 3, 2}}, {{0.5, 0.25, 2.0}}, {{-10, 0, 3.25}});
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 4; ++x)
        image->SetPixel({{x, y, z}}, 100.0f * z + 10.0f * y + x);
  return image;
}

std::array<double, 6> WholeBox(const itk::ImageBase<3>* image)
{
  std::array<double, 6> box{};
  const auto size = image->GetLargestPossibleRegion().GetSize();
  for (int d = 0; d < 3; ++d) {
    box[2 * d] = image->GetOrigin()[d];
    box[2 * d + 1] = image->GetOrigin()[d] + (size[d] - 1) * image->GetSpacing()[d];
  }
  return box;
}

RGBPixel Colour(unsigned char r, unsigned char g, unsigned char b)
{
  RGBPixel p;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  return p;
}

TEST(ImageProcessing, CropOfTheWholeBoxChangesNothing)
{
  auto image = Numbered();
  const VoxelBox region = CropRegionFromBox(image, WholeBox(image));
  EXPECT_EQ(region.start, (std::array<long, 3>{{0, 0, 0}}));
  EXPECT_EQ(region.size, (std::array<long, 3>{{4, 3, 2}}));
  auto out = CropToRegion(image.GetPointer(), region);
  EXPECT_EQ(out->GetLargestPossibleRegion(), image->GetLargestPossibleRegion());
  EXPECT_EQ(out->GetOrigin(), image->GetOrigin());
  EXPECT_EQ(out->GetSpacing(), image->GetSpacing());
  EXPECT_FLOAT_EQ(out->GetPixel({{3, 2, 1}}), 123.0f);
}

TEST(ImageProcessing, CropKeepsWorldPositionsAndPadsOutsideWithZero)
{
  auto image = Numbered();
  // Voxel centres x 1..3, y 1..2 (world), and one slice beyond the last in z.
  std::array<double, 6> box{{-9.5, -8.5, 0.25, 0.5, 5.25, 7.25}};
  const VoxelBox region = CropRegionFromBox(image, box);
  EXPECT_EQ(region.start, (std::array<long, 3>{{1, 1, 1}}));
  EXPECT_EQ(region.size, (std::array<long, 3>{{3, 2, 2}}));
  auto out = CropToRegion(image.GetPointer(), region);
  EXPECT_NEAR(out->GetOrigin()[0], -9.5, 1e-12);
  EXPECT_NEAR(out->GetOrigin()[1], 0.25, 1e-12);
  EXPECT_NEAR(out->GetOrigin()[2], 5.25, 1e-12);
  for (unsigned x = 0; x < 3; ++x)
    for (unsigned y = 0; y < 2; ++y) {
      itk::Point<double, 3> p;
      out->TransformIndexToPhysicalPoint({{x, y, 0}}, p);
      const auto source = image->TransformPhysicalPointToIndex(p);
      EXPECT_FLOAT_EQ(out->GetPixel({{x, y, 0}}), image->GetPixel(source));
      EXPECT_FLOAT_EQ(out->GetPixel({{x, y, 1}}), 0.0f);  // past the last slice
    }
  // Corners given the wrong way round give the same region.
  std::swap(box[0], box[1]);
  EXPECT_EQ(CropRegionFromBox(image, box).start, region.start);
}

TEST(ImageProcessing, CropOfASeriesKeepsEveryTimePoint)
{
  auto series = MaskSeries::New();
  MaskSeries::RegionType region;
  region.SetSize({{4, 3, 2, 3}});
  series->SetRegions(region);
  auto spacing = series->GetSpacing();
  spacing[3] = 0.1;
  series->SetSpacing(spacing);
  series->Allocate();
  series->FillBuffer(0);
  series->SetPixel({{2, 1, 0, 2}}, 7);
  VoxelBox box;
  box.start = {{1, 1, 0}};
  box.size = {{2, 2, 2}};
  auto out = CropToRegion(series.GetPointer(), box);
  EXPECT_EQ(out->GetLargestPossibleRegion().GetSize()[3], 3u);
  EXPECT_DOUBLE_EQ(out->GetSpacing()[3], 0.1);
  EXPECT_EQ(out->GetPixel({{1, 0, 0, 2}}), 7);
  auto frame = ExtractFrame<MaskSeries, MaskImage>(out, 2);
  EXPECT_EQ(frame->GetPixel({{1, 0, 0}}), 7);
  EXPECT_EQ(frame->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{2, 2, 2}}));
}

TEST(ImageProcessing, ResampleGridKeepsTheOuterFaceOfTheFirstVoxel)
{
  auto image = MakeImage<FloatImage>({{10, 10, 43}}, {{1, 1, 0.1}}, {{5, 0, 0}});
  Grid grid;
  ASSERT_TRUE(ResampleGridOf(image, {{0.5, 3.0, 0.1}}, grid));
  EXPECT_EQ(grid.size, (std::array<std::size_t, 3>{{20, 3, 43}}));
  EXPECT_NEAR(grid.origin[0], 5 - 0.25, 1e-12);
  EXPECT_NEAR(grid.origin[1], 1.0, 1e-12);
  EXPECT_NEAR(grid.origin[2], 0.0, 1e-12);
  EXPECT_FALSE(ResampleGridOf(image, {{0, 1, 1}}, grid));
  EXPECT_FALSE(ResampleGridOf(image, {{1, -2, 1}}, grid));
}

TEST(ImageProcessing, ResamplingAtTheSameSpacingKeepsTheVolume)
{
  auto image = Numbered();
  Grid grid;
  ASSERT_TRUE(ResampleGridOf(image, {{0.5, 0.25, 2.0}}, grid));
  for (auto interpolation : {Interpolation::NearestNeighbor, Interpolation::Linear, Interpolation::BSpline}) {
    auto out = ResampleGrey(image, grid, interpolation);
    EXPECT_EQ(out->GetLargestPossibleRegion().GetSize(), image->GetLargestPossibleRegion().GetSize());
    EXPECT_EQ(out->GetOrigin(), image->GetOrigin());
    EXPECT_NEAR(out->GetPixel({{2, 1, 1}}), 112.0f, 1e-3);
  }
}

TEST(ImageProcessing, SplineResamplingKeepsAConstantOnThinImages)
{
  // A spline through equal samples is that value everywhere. Images two voxels
  // thick along one axis are where the toolkit's cubic spline reads past its
  // coefficients; three voxels and one voxel are the neighbours of that case.
  using Size = std::array<unsigned, 3>;
  for (const Size size : {Size{{6, 5, 2}}, Size{{2, 6, 5}}, Size{{6, 2, 5}}, Size{{6, 5, 3}}, Size{{6, 5, 1}}}) {
    auto image = MakeImage<FloatImage>(size, {{0.5, 0.25, 2.0}}, {{-10, 0, 3.25}});
    image->FillBuffer(7.5f);
    Grid grid;
    ASSERT_TRUE(ResampleGridOf(image, {{0.35, 0.2, 0.9}}, grid));
    auto out = ResampleGrey(image, grid, Interpolation::BSpline);
    const float* v = out->GetBufferPointer();
    const std::size_t count = out->GetLargestPossibleRegion().GetNumberOfPixels();
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i)
      wrong += !(std::abs(v[i] - 7.5f) < 1e-3f);
    EXPECT_EQ(wrong, 0u) << size[0] << "x" << size[1] << "x" << size[2];
  }
}

TEST(ImageProcessing, MaskResamplingKeepsOnlyLabelsThatWerePresent)
{
  auto mask = MakeImage<MaskImage>({{4, 4, 4}});
  for (unsigned z = 0; z < 4; ++z)
    for (unsigned y = 0; y < 4; ++y)
      for (unsigned x = 0; x < 4; ++x)
        mask->SetPixel({{x, y, z}}, x < 2 ? 1 : 5);
  Grid grid;
  ASSERT_TRUE(ResampleGridOf(mask, {{0.3, 0.7, 1.0}}, grid));
  auto out = ResampleMask(mask, grid);
  const unsigned char* v = out->GetBufferPointer();
  for (std::size_t i = 0; i < out->GetLargestPossibleRegion().GetNumberOfPixels(); ++i)
    ASSERT_TRUE(v[i] == 1 || v[i] == 5 || v[i] == 0) << int(v[i]);
  EXPECT_EQ(out->GetPixel({{0, 0, 0}}), 1);
}

TEST(ImageProcessing, SeriesAreResampledFrameByFrameOntoTheVolumesGrid)
{
  auto series = FloatSeries::New();
  FloatSeries::RegionType region;
  region.SetSize({{10, 4, 4, 2}});
  series->SetRegions(region);
  series->Allocate();
  series->FillBuffer(3.0f);
  FloatSeries::Pointer resampled = series;
  ASSERT_TRUE(ResampleSeries(resampled, {{0.5, 1, 1}}));
  EXPECT_EQ(resampled->GetLargestPossibleRegion().GetSize(), (itk::Size<4>{{20, 4, 4, 2}}));
  EXPECT_NEAR(resampled->GetOrigin()[0], -0.25, 1e-12);
  EXPECT_NEAR(resampled->GetPixel({{7, 2, 2, 1}}), 3.0f, 1e-5);
  FloatSeries::Pointer untouched = series;
  EXPECT_FALSE(ResampleSeries(untouched, {{0, 1, 1}}));
  EXPECT_EQ(untouched, series);
}

TEST(ImageProcessing, PlaneSmoothingNeverMixesSlices)
{
  auto image = MakeImage<FloatImage>({{9, 9, 3}});
  image->SetPixel({{4, 4, 1}}, 100.0f);
  auto out = GaussianSmooth(image, 1.0f, FilterMode::XY);
  EXPECT_FLOAT_EQ(out->GetPixel({{4, 4, 0}}), 0.0f);
  EXPECT_FLOAT_EQ(out->GetPixel({{4, 4, 2}}), 0.0f);
  EXPECT_GT(out->GetPixel({{4, 4, 1}}), 0.0f);
  EXPECT_LT(out->GetPixel({{4, 4, 1}}), 100.0f);
  EXPECT_GT(out->GetPixel({{5, 4, 1}}), 0.0f);
  EXPECT_NEAR(out->GetPixel({{3, 4, 1}}), out->GetPixel({{4, 3, 1}}), 1e-4);
}

// The Gaussian goes through a large volume in slabs of planes and blocks of
// rows; its values are those of the toolkit's recursive Gaussian run on the
// whole volume along the smoothed axes, for each mode, whether it makes a new
// volume or works where the volume lies, and a Cancel between slabs leaves
// the input as it was. Each line is smoothed from the same values in the same
// order either way, so the values agree to the bit. The sharpen, made new or
// in place from the old values read back piece by piece, agrees to the bit
// with the unsharp formula over the toolkit's smoothing.
TEST(ImageProcessing, GaussianInSlabsGivesTheWholeVolumesValues)
{
  // Several slabs of 32 MiB along z and several blocks of rows along y.
  auto image = MakeImage<FloatImage>({{256, 250, 290}}, {{0.5, 0.7, 1.1}});
  float* v = image->GetBufferPointer();
  const std::size_t n = image->GetBufferedRegion().GetNumberOfPixels();
  std::uint32_t h = 7;
  for (std::size_t i = 0; i < n; ++i) {
    h = h * 1664525u + 1013904223u;
    v[i] = static_cast<float>(h >> 20) + ((i / (256 * 250)) % 37 == 0 ? 500.0f : 0.0f);
  }
  const std::vector<float> before(v, v + n);
  const auto copyOf = [n](const FloatImage* source) {
    FloatImage::Pointer copy = MakeImage<FloatImage>({{256, 250, 290}}, {{0.5, 0.7, 1.1}});
    std::copy(source->GetBufferPointer(), source->GetBufferPointer() + n, copy->GetBufferPointer());
    return copy;
  };
  struct Case {
    FilterMode mode;
    std::array<bool, 3> axes;
  };
  for (const Case& c : {Case{FilterMode::Volume, {{true, true, true}}}, Case{FilterMode::XY, {{true, true, false}}},
                        Case{FilterMode::XZ, {{true, false, true}}}, Case{FilterMode::YZ, {{false, true, true}}}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const float sigma = 1.3f;
    FloatImage::Pointer expected = image;
    for (unsigned d = 0; d < 3; ++d) {
      if (!c.axes[d])
        continue;
      auto filter = itk::RecursiveGaussianImageFilter<FloatImage, FloatImage>::New();
      filter->SetInput(expected);
      filter->SetDirection(d);
      filter->SetSigma(sigma);
      filter->SetZeroOrder();
      filter->SetNormalizeAcrossScale(false);
      filter->Update();
      expected = filter->GetOutput();
      expected->DisconnectPipeline();
    }
    const FloatImage::Pointer out = GaussianSmooth(image, sigma, c.mode);
    ASSERT_EQ(out->GetLargestPossibleRegion(), image->GetLargestPossibleRegion());
    for (unsigned d = 0; d < 3; ++d) {
      EXPECT_EQ(out->GetSpacing()[d], image->GetSpacing()[d]);
      EXPECT_EQ(out->GetOrigin()[d], image->GetOrigin()[d]);
    }
    const float* e = expected->GetBufferPointer();
    const float* o = out->GetBufferPointer();
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(o[i], e[i]) << "voxel " << i;
    FloatImage::Pointer inPlace = copyOf(image);
    GaussianSmoothInPlace(inPlace, sigma, c.mode);
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(inPlace->GetBufferPointer()[i], e[i]) << "in place, voxel " << i;
    if (c.mode != FilterMode::Volume)
      continue;
    std::vector<float> sharpened(n);
    for (std::size_t i = 0; i < n; ++i)
      sharpened[i] = before[i] + 0.5f * (before[i] - e[i]);
    const FloatImage::Pointer made = UnsharpMask(image, sigma, c.mode);
    ASSERT_TRUE(std::equal(sharpened.begin(), sharpened.end(), made->GetBufferPointer()));
    inPlace = copyOf(image);
    int pieces = 0;
    UnsharpMaskInPlace(inPlace, sigma, c.mode, [&](std::size_t first, std::size_t count, float* to) {
      ++pieces;
      std::copy(before.begin() + first, before.begin() + first + count, to);
      return true;
    });
    EXPECT_GT(pieces, 1);
    ASSERT_TRUE(std::equal(sharpened.begin(), sharpened.end(), inPlace->GetBufferPointer()));
    inPlace = copyOf(image);
    EXPECT_THROW(UnsharpMaskInPlace(inPlace, sigma, c.mode, [](std::size_t, std::size_t, float*) { return false; }),
                 itk::ExceptionObject);
  }
  // A Cancel heard at the second slab: the new volume is dropped, and the
  // volume worked in place has its first slab smoothed and its last plane as
  // it was.
  for (const bool where : {false, true}) {
    SCOPED_TRACE(where ? "in place" : "made new");
    FloatImage::Pointer target = where ? copyOf(image) : image;
    int asked = 0;
    {
      const filterabort::Scope stopping([&asked](double) { return ++asked < 2; });
      if (where)
        EXPECT_THROW(GaussianSmoothInPlace(target, 1.3f, FilterMode::Volume), itk::ProcessAborted);
      else
        EXPECT_THROW(GaussianSmooth(target, 1.3f, FilterMode::Volume), itk::ProcessAborted);
    }
    EXPECT_EQ(asked, 2);
    const float* t = target->GetBufferPointer();
    const std::size_t lastPlane = n - 256 * 250;
    EXPECT_EQ(std::equal(before.begin(), before.begin() + 256 * 250, t), !where);
    EXPECT_TRUE(std::equal(before.begin() + lastPlane, before.end(), t + lastPlane));
  }
  EXPECT_TRUE(std::equal(before.begin(), before.end(), image->GetBufferPointer()));
}

TEST(ImageProcessing, SigmaIsInPhysicalUnits)
{
  // Spacing 0.5 along x, 2 along y: sigma 1 spreads over two voxels in x and half a voxel in y.
  auto image = MakeImage<FloatImage>({{15, 15, 5}}, {{0.5, 2.0, 1.0}});
  image->SetPixel({{7, 7, 2}}, 100.0f);
  auto out = GaussianSmooth(image, 1.0f, FilterMode::XY);
  EXPECT_GT(out->GetPixel({{8, 7, 2}}) / out->GetPixel({{7, 7, 2}}),
            out->GetPixel({{7, 8, 2}}) / out->GetPixel({{7, 7, 2}}));
}

TEST(ImageProcessing, SmoothingAFlatVolumeKeepsItsValues)
{
  auto grey = MakeImage<FloatImage>({{6, 6, 6}});
  grey->FillBuffer(40.0f);
  EXPECT_NEAR(GaussianSmooth(grey, 1.5f, FilterMode::Volume)->GetPixel({{0, 3, 5}}), 40.0f, 0.05);
  auto colour = MakeImage<RGBImage>({{6, 6, 1}});
  colour->FillBuffer(Colour(10, 100, 250));
  auto out = GaussianSmooth(colour, 1.0f, FilterMode::XY);
  EXPECT_EQ(out->GetPixel({{2, 3, 0}}), Colour(10, 100, 250));
}

TEST(ImageProcessing, UnsharpMaskOvershootsAtAnEdgeAndKeepsFlatParts)
{
  auto image = MakeImage<FloatImage>({{20, 5, 5}});
  for (unsigned z = 0; z < 5; ++z)
    for (unsigned y = 0; y < 5; ++y)
      for (unsigned x = 10; x < 20; ++x)
        image->SetPixel({{x, y, z}}, 100.0f);
  auto out = UnsharpMask(image, 1.0f, FilterMode::XY);
  EXPECT_GT(out->GetPixel({{10, 2, 2}}), 100.0f);
  EXPECT_LT(out->GetPixel({{9, 2, 2}}), 0.0f);
  EXPECT_NEAR(out->GetPixel({{0, 2, 2}}), 0.0f, 0.5);
  EXPECT_NEAR(out->GetPixel({{19, 2, 2}}), 100.0f, 0.5);
}

TEST(ImageProcessing, ColourSharpeningKeepsGreyVoxelsGrey)
{
  auto image = MakeImage<RGBImage>({{12, 6, 1}});
  for (unsigned y = 0; y < 6; ++y)
    for (unsigned x = 0; x < 12; ++x)
      image->SetPixel({{x, y, 0}}, x < 6 ? Colour(40, 40, 40) : Colour(200, 200, 200));
  auto out = UnsharpMask(image, 1.0f, FilterMode::XY);
  for (unsigned x = 0; x < 12; ++x) {
    const RGBPixel p = out->GetPixel({{x, 3, 0}});
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
  }
  EXPECT_LT(out->GetPixel({{5, 3, 0}})[0], 40);
  EXPECT_GT(out->GetPixel({{6, 3, 0}})[0], 200);
}

TEST(ImageProcessing, GreyMedianOfTheNeighbourhood)
{
  auto image = MakeImage<FloatImage>({{3, 3, 3}});
  float value = 0;
  for (unsigned z = 0; z < 3; ++z)
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 3; ++x)
        image->SetPixel({{x, y, z}}, value++ * (z == 1 ? 1.0f : 10.0f));
  // Only the middle slice (values 9 to 17): its median is 13.
  EXPECT_FLOAT_EQ(Median(image, MedianRadius(1, "X-Y"))->GetPixel({{1, 1, 1}}), 13.0f);
  // The whole cube: 27 values, 9..17 and 0..80 step 10 without 90..170 -> rank 13.
  std::vector<float> all;
  for (unsigned i = 0; i < 27; ++i)
    all.push_back(image->GetBufferPointer()[i]);
  std::nth_element(all.begin(), all.begin() + 13, all.end());
  EXPECT_FLOAT_EQ(Median(image, MedianRadius(1, "3D"))->GetPixel({{1, 1, 1}}), all[13]);
}

TEST(ImageProcessing, ColourMedianPicksOneOfTheColoursByLuminance)
{
  struct Case {
    RGBPixel many, few, expected;
  };
  const Case cases[] = {
      {Colour(255, 0, 0), Colour(0, 0, 255), Colour(255, 0, 0)},  // 14 red, 13 blue
      {Colour(0, 0, 255), Colour(0, 255, 0), Colour(0, 0, 255)},  // 14 blue, 13 green
  };
  for (const Case& c : cases) {
    auto image = MakeImage<RGBImage>({{3, 3, 3}});
    RGBPixel* v = image->GetBufferPointer();
    for (int i = 0; i < 27; ++i)
      v[i] = i < 14 ? c.many : c.few;
    EXPECT_EQ(Median(image, MedianRadius(1, "3D"))->GetPixel({{1, 1, 1}}), c.expected);
  }
}

TEST(ImageProcessing, MeanOfABox)
{
  auto image = MakeImage<FloatImage>({{3, 3, 3}});
  image->SetPixel({{1, 1, 1}}, 27.0f);
  EXPECT_NEAR(Mean(image, 1)->GetPixel({{1, 1, 1}}), 1.0f, 1e-5);
}

// The median and the mean written over the volume go up through it a slab
// of planes at a time, each slab's filter reading a copy of the planes its
// neighbourhood reaches; they give the toolkit's whole-volume values to the
// bit: one slab, slabs cut in rows, a reach past the slab's planes, the faces
// of the volume. A Cancel between pieces leaves the volume part filtered,
// its last planes as they were.
TEST(ImageProcessing, MedianAndMeanInPlaceGiveTheWholeVolumesValues)
{
  auto image = MakeImage<FloatImage>({{31, 23, 100}}, {{0.5, 0.7, 1.1}});
  const std::size_t n = image->GetBufferedRegion().GetNumberOfPixels();
  std::uint32_t h = 11;
  for (std::size_t i = 0; i < n; ++i) {
    h = h * 1664525u + 1013904223u;
    image->GetBufferPointer()[i] = static_cast<float>(h >> 22) * 0.25f + static_cast<float>(i / (31 * 23));
  }
  const std::vector<float> before(image->GetBufferPointer(), image->GetBufferPointer() + n);
  const auto copy = [&] {
    auto c = MakeImage<FloatImage>({{31, 23, 100}}, {{0.5, 0.7, 1.1}});
    std::copy(before.begin(), before.end(), c->GetBufferPointer());
    return c;
  };
  struct Case {
    const char* name;
    bool median;
    std::array<unsigned, 3> radius;
    std::size_t reads;
  };
  const Case cases[] = {
      {"median, one slab", true, {{1, 1, 1}}, std::size_t{1} << 30},
      {"median, slabs in rows", true, {{1, 2, 3}}, 5 * 7 * 31 * 4},
      {"median reaching past its slab", true, {{0, 1, 20}}, 3 * 41 * 31 * 23},
      {"mean, slabs in rows", false, {{2, 2, 2}}, 125 * 31 * 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FloatImage::Pointer expected;
    if (c.median) {
      auto filter = itk::MedianImageFilter<FloatImage, FloatImage>::New();
      filter->SetInput(image);
      filter->SetRadius({{c.radius[0], c.radius[1], c.radius[2]}});
      filter->Update();
      expected = filter->GetOutput();
    } else {
      auto filter = itk::MeanImageFilter<FloatImage, FloatImage>::New();
      filter->SetInput(image);
      filter->SetRadius({{c.radius[0], c.radius[1], c.radius[2]}});
      filter->Update();
      expected = filter->GetOutput();
    }
    auto inPlace = copy();
    if (c.median)
      MedianInPlace(inPlace, c.radius, c.reads);
    else
      MeanInPlace(inPlace, c.radius[0], c.reads);
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(inPlace->GetBufferPointer()[i], expected->GetBufferPointer()[i]) << "voxel " << i;
  }
  auto stopped = copy();
  int asked = 0;
  {
    const filterabort::Scope stopping([&asked](double) { return ++asked < 3; });
    EXPECT_THROW(MedianInPlace(stopped, {{1, 1, 1}}, 27 * 31 * 23), itk::ProcessAborted);
  }
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(std::equal(before.begin(), before.begin() + 31 * 23, stopped->GetBufferPointer()));
  EXPECT_TRUE(std::equal(before.end() - 31 * 23, before.end(), stopped->GetBufferPointer() + n - 31 * 23));
}

TEST(ImageProcessing, LinearMapOverTheWholeRange)
{
  auto image = Numbered();
  const auto range = ValueRange(image.GetPointer());
  EXPECT_FLOAT_EQ(range[0], 0.0f);
  EXPECT_FLOAT_EQ(range[1], 123.0f);
  auto out = ApplyLinearMap(image.GetPointer(), RescaleMap(range[0], range[1], -1000, 1900));
  EXPECT_NEAR(ValueRange(out.GetPointer())[0], -1000, 1e-3);
  EXPECT_NEAR(ValueRange(out.GetPointer())[1], 1900, 1e-3);
  EXPECT_EQ(out->GetOrigin(), image->GetOrigin());
}

TEST(ImageProcessing, MatchingASliceToItsTwinChangesNothing)
{
  auto image = MakeImage<FloatImage>({{4, 1, 2}});
  const float values[8] = {0, 1, 2, 3, 3, 2, 1, 0};
  std::copy(values, values + 8, image->GetBufferPointer());
  // The reference slice holds each of the four levels once: its cumulative
  // histogram climbs by a quarter per level.
  EXPECT_EQ(MatchSlicesToReference(image, 0, 4), (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  for (int i = 0; i < 8; ++i)
    EXPECT_FLOAT_EQ(image->GetBufferPointer()[i], values[i]);
}

// A voxel without a value (NaN) has no level: it is neither counted in a
// slice's histogram nor given a level's value, in the reference slice or in
// the slices matched to it.
TEST(ImageProcessing, MatchingLeavesVoxelsWithoutAValueAsTheyAre)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto image = MakeImage<FloatImage>({{4, 4, 2}});
  float* v = image->GetBufferPointer();
  for (int i = 0; i < 32; ++i)
    v[i] = static_cast<float>((i % 16) / 4);  // four voxels of each level per slice
  v[5] = nan;       // a level-1 voxel of the reference
  v[16 + 0] = nan;  // a level-0 voxel of slice 1
  // 15 voxels count in the reference: 4, 3, 4 and 4 of levels 0 to 3.
  const std::vector<double> reference = MatchSlicesToReference(image, 0, 4);
  const std::vector<double> expected{4.0 / 15, 7.0 / 15, 11.0 / 15, 1.0};
  ASSERT_EQ(reference.size(), expected.size());
  for (size_t k = 0; k < expected.size(); ++k)
    EXPECT_NEAR(reference[k], expected[k], 1e-12) << k;
  EXPECT_TRUE(std::isnan(v[5]));
  EXPECT_TRUE(std::isnan(v[16]));
  // Slice 1 (3, 4, 4, 4 voxels: shares 0.2, 0.47, 0.73, 1) keeps each level:
  // each share is reached first by the reference's own level.
  for (int i = 17; i < 32; ++i)
    EXPECT_FLOAT_EQ(v[i], static_cast<float>((i % 16) / 4)) << i;
}

TEST(ImageProcessing, VesselnessBrightensATubeWithinTheFormerRange)
{
  // A dim tube (50) in a background of 10, and one bright voxel (200) far from
  // it, so the former range leaves the tube room to rise.
  auto image = MakeImage<FloatImage>({{15, 15, 15}});
  image->FillBuffer(10.0f);
  for (unsigned z = 0; z < 15; ++z)
    for (unsigned y = 6; y <= 8; ++y)
      for (unsigned x = 6; x <= 8; ++x)
        image->SetPixel({{x, y, z}}, 50.0f);
  image->SetPixel({{1, 1, 1}}, 200.0f);
  auto out = VesselnessEnhance(image, {1.0}, 10.0f);
  ASSERT_TRUE(out);
  const auto range = ValueRange(out.GetPointer());
  EXPECT_GE(range[0], 10.0f);
  EXPECT_LE(range[1], 200.0f);
  EXPECT_GT(out->GetPixel({{7, 7, 7}}), 60.0f);
  EXPECT_NEAR(out->GetPixel({{12, 1, 12}}), 10.0f, 0.01f);
  auto unchanged = VesselnessEnhance(image, {1.0}, 0.0f);
  for (const itk::Index<3>& i : {itk::Index<3>{{7, 7, 7}}, itk::Index<3>{{12, 1, 12}}, itk::Index<3>{{1, 1, 1}}})
    EXPECT_FLOAT_EQ(unchanged->GetPixel(i), image->GetPixel(i));
  EXPECT_FALSE(VesselnessEnhance(image, {}, 10.0f));
}

TEST(ImageProcessing, SquaredDistanceInsideALabelCube)
{
  for (double spacing : {1.0, 2.5}) {
    auto mask = MakeImage<MaskImage>({{9, 9, 9}}, {{spacing, 1, 1}});
    for (unsigned z = 2; z < 7; ++z)
      for (unsigned y = 2; y < 7; ++y)
        for (unsigned x = 2; x < 7; ++x)
          mask->SetPixel({{x, y, z}}, 4);
    auto distance = SquaredDistanceInLabel(mask, 4);
    EXPECT_FLOAT_EQ(distance->GetPixel({{4, 4, 4}}), 9.0f);
    EXPECT_FLOAT_EQ(distance->GetPixel({{2, 4, 4}}), 1.0f);
    EXPECT_FLOAT_EQ(distance->GetPixel({{0, 0, 0}}), 0.0f);
    EXPECT_EQ(mask->GetPixel({{4, 4, 4}}), 4);  // the mask is not touched
  }
}

TEST(ImageProcessing, FillHoleDifferenceMarksOnlyEnclosedDarkRegions)
{
  auto image = MakeImage<FloatImage>({{11, 11, 11}});
  image->FillBuffer(50.0f);
  for (unsigned z = 2; z <= 8; ++z)
    for (unsigned y = 2; y <= 8; ++y)
      for (unsigned x = 2; x <= 8; ++x)
        image->SetPixel({{x, y, z}}, (x > 3 && x < 7 && y > 3 && y < 7 && z > 3 && z < 7) ? 10.0f : 100.0f);
  // A dark region at the border is no hole.
  image->SetPixel({{0, 0, 0}}, 5.0f);
  auto out = FillHoleDifference(image);
  EXPECT_FLOAT_EQ(out->GetPixel({{5, 5, 5}}), -90.0f);
  EXPECT_FLOAT_EQ(out->GetPixel({{2, 2, 2}}), 0.0f);
  EXPECT_FLOAT_EQ(out->GetPixel({{0, 0, 0}}), 0.0f);
  EXPECT_FLOAT_EQ(out->GetPixel({{10, 5, 5}}), 0.0f);
}

TEST(ImageProcessing, ReplacementUnderALabel)
{
  auto image = Numbered();
  auto mask = MakeImage<MaskImage>({{4, 3, 2}});
  mask->SetPixel({{1, 1, 1}}, 2);
  mask->SetPixel({{2, 1, 1}}, 3);
  ASSERT_TRUE(ReplaceUnderLabel(image, mask, 2, -1024.5f));
  EXPECT_FLOAT_EQ(image->GetPixel({{1, 1, 1}}), -1024.5f);
  EXPECT_FLOAT_EQ(image->GetPixel({{2, 1, 1}}), 112.0f);
  auto larger = MakeImage<MaskImage>({{5, 3, 2}});
  EXPECT_FALSE(ReplaceUnderLabel(image, larger, 0, 0.0f));
  auto colour = MakeImage<RGBImage>({{4, 3, 2}});
  ASSERT_TRUE(ReplaceUnderLabel(colour, mask, 3, Colour(255, 255, 255)));
  EXPECT_EQ(colour->GetPixel({{2, 1, 1}}), Colour(255, 255, 255));
  EXPECT_EQ(colour->GetPixel({{1, 1, 1}}), Colour(0, 0, 0));
}

TEST(ImageProcessing, LabelFusionVotes)
{
  using ShortImage = itk::Image<short, 3>;
  auto target = MakeImage<FloatImage>({{4, 3, 2}});
  target->FillBuffer(10.0f);
  auto region = MakeImage<MaskImage>({{4, 3, 2}});
  region->FillBuffer(1);
  region->SetPixel({{3, 2, 1}}, 0);
  auto intensity = MakeImage<ShortImage>({{4, 3, 2}});
  intensity->FillBuffer(12);
  auto labelsA = MakeImage<MaskImage>({{4, 3, 2}});
  auto labelsB = MakeImage<MaskImage>({{4, 3, 2}});
  labelsA->SetPixel({{0, 0, 0}}, 1);
  labelsA->SetPixel({{1, 0, 0}}, 7);  // labels other than 0, 1, 2 do not vote
  labelsA->SetPixel({{3, 2, 1}}, 1);  // outside the region
  labelsA->SetPixel({{2, 0, 0}}, 1);
  labelsB->SetPixel({{2, 0, 0}}, 2);  // equal weights: label 1 wins the tie

  auto one = FuseLabels(target, {{intensity, labelsA}}, region, 1, -1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->GetPixel({{0, 0, 0}}), 1);
  EXPECT_EQ(one->GetPixel({{1, 0, 0}}), 0);
  EXPECT_EQ(one->GetPixel({{3, 2, 1}}), 0);
  auto two = FuseLabels(target, {{intensity, labelsA}, {intensity, labelsB}}, region, 1, -2);
  EXPECT_EQ(two->GetPixel({{2, 0, 0}}), 1);
  EXPECT_FALSE(FuseLabels(target, {{intensity, labelsA}}, nullptr, 1, -1));
  auto small = MakeImage<MaskImage>({{2, 2, 2}});
  EXPECT_FALSE(FuseLabels(target, {{intensity, small}}, region, 1, -1));
}

TEST(ImageProcessing, BoxFitsAroundLabelsAndTissue)
{
  auto mask = MakeImage<MaskImage>({{6, 5, 4}});
  std::array<long, 6> bounds{};
  EXPECT_FALSE(LabelledBounds(mask, bounds));
  mask->SetPixel({{2, 3, 1}}, 9);
  ASSERT_TRUE(LabelledBounds(mask, bounds));
  EXPECT_EQ(bounds, (std::array<long, 6>{{2, 2, 3, 3, 1, 1}}));

  auto image = MakeImage<FloatImage>({{8, 8, 8}});
  for (unsigned z = 2; z < 5; ++z)
    for (unsigned y = 1; y < 7; ++y)
      for (unsigned x = 3; x < 6; ++x)
        image->SetPixel({{x, y, z}}, 500.0f);
  ASSERT_TRUE(TissueBounds(image, bounds));
  EXPECT_EQ(bounds, (std::array<long, 6>{{3, 5, 1, 6, 2, 4}}));
  auto flat = MakeImage<FloatImage>({{4, 4, 4}});
  EXPECT_FALSE(TissueBounds(flat, bounds));
}

TEST(ImageProcess, CropsARectangleWithExclusiveEnds)
{
  using Float2 = ImageProcess::FloatImage;
  using UChar2 = ImageProcess::UCharImage;
  auto picture = Float2::New();
  Float2::RegionType region;
  region.SetSize({{100, 80}});
  picture->SetRegions(region);
  picture->Allocate();
  for (unsigned y = 0; y < 80; ++y)
    for (unsigned x = 0; x < 100; ++x)
      picture->SetPixel({{x, y}}, 1000.0f * y + x);
  auto labels = UChar2::New();
  labels->SetRegions(region);
  labels->Allocate();
  labels->FillBuffer(3);

  ImageProcess crop;
  crop.Crop(picture, 10, 60, 20, 40);
  ASSERT_TRUE(crop.croppedFloat);
  EXPECT_EQ(crop.croppedFloat->GetLargestPossibleRegion().GetSize(), (itk::Size<2>{{50, 20}}));
  EXPECT_FLOAT_EQ(crop.croppedFloat->GetPixel({{0, 0}}), 20010.0f);
  EXPECT_DOUBLE_EQ(crop.croppedFloat->GetOrigin()[0], 10.0);

  crop.Crop(labels, 0, 100, 0, 80);
  EXPECT_EQ(crop.croppedUChar->GetLargestPossibleRegion().GetSize(), (itk::Size<2>{{100, 80}}));
  EXPECT_EQ(crop.croppedFloat->GetLargestPossibleRegion().GetSize()[0], 50u);  // the other type's result stays

  const auto before = crop.croppedFloat;
  EXPECT_THROW(crop.Crop(picture, 90, 120, 0, 10), itk::ExceptionObject);
  EXPECT_EQ(crop.croppedFloat, before);
}

}  // namespace
