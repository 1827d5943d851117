// Stopping image work from outside: the filters and loops of the label
// filters, the cleaning, the interpolation and the grey filters stop with
// itk::ProcessAborted once the open scope says stop, and run as before
// without one.
#include "FilterAbort.h"
#include "ImageProcessing.h"
#include "LabelConnectivity.h"
#include "LabelFilters.h"
#include "MaskCleaning.h"
#include "MaskFixtures.h"
#include "MaskInterpolation.h"

#include <itkBSplineInterpolateImageFunction.h>
#include <itkBinaryThresholdImageFilter.h>
#include <itkConstantBoundaryCondition.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMeanImageFilter.h>
#include <itkMedianImageFilter.h>
#include <itkMultiThreaderBase.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>
#include <itkWindowedSincInterpolateImageFunction.h>
#include <vtkDiscreteMarchingCubes.h>
#include <vtkImageData.h>
#include <vtkSmartPointer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Label 1: a box with a hole, a small patch apart on the last slice; label 2 elsewhere.
LabelMask::Pointer Phantom()
{
  auto m = fixtures::MakeMask({{12, 10, 8}});
  fixtures::Box(m, {{1, 1, 1}}, {{4, 4, 4}}, 1);
  m->SetPixel({{2, 2, 2}}, 0);
  fixtures::Box(m, {{2, 2, 7}}, {{3, 3, 7}}, 1);
  fixtures::Box(m, {{7, 5, 3}}, {{10, 8, 6}}, 2);
  return m;
}

struct Work {
  const char* name;
  std::function<void(LabelMask*)> run;
};

const std::vector<Work>& Works()
{
  static const std::vector<Work> works = {
      {"dilate", [](LabelMask* m) { MorphologyOfLabel(m, 1, 1, PlaneMode::Volume, MorphologyOperation::Dilate); }},
      {"close", [](LabelMask* m) { MorphologyOfLabel(m, 1, 1, PlaneMode::XY, MorphologyOperation::Close); }},
      {"fill holes", [](LabelMask* m) { FillHolesInPlanes(m, 1, PlaneMode::Volume); }},
      {"fill holes in planes", [](LabelMask* m) { FillHolesInPlanes(m, 1, PlaneMode::XY); }},
      {"smooth", [](LabelMask* m) { SmoothLabel(m, 1, 1.0f, PlaneMode::Volume); }},
      {"smooth in planes", [](LabelMask* m) { SmoothLabel(m, 1, 1.0f, PlaneMode::XZ); }},
      {"size", [](LabelMask* m) { ApplySizeConstraint(m, 1, 1000.0f, 9.0f); }},
      {"keep smaller and greater", [](LabelMask* m) { KeepSmallerAndGreater(m, 1, 2.0f, 9.0f); }},
      {"majority of a label", [](LabelMask* m) { MajorityFilterOfLabel(m, 1, 1, PlaneMode::Volume); }},
      {"majority of all", [](LabelMask* m) { MajorityFilterOfAllLabels(m, 1, PlaneMode::Volume); }},
      {"keep largest", [](LabelMask* m) { KeepLargestRegion(m, 1); }},
      {"interpolate", [](LabelMask* m) { InterpolateLabelAcrossSlices(m, 1, 0); }},
      {"connectivity", [](LabelMask* m) { CountLabelConnectivity(m, 1); }},
  };
  return works;
}

TEST(FilterAbort, EveryLongMaskStepStopsWhenTheScopeSaysStop)
{
  for (const Work& work : Works()) {
    SCOPED_TRACE(work.name);
    auto mask = Phantom();
    int asked = 0;
    const filterabort::Scope scope([&asked](double fraction) {
      EXPECT_GE(fraction, 0.0);
      EXPECT_LE(fraction, 1.0);
      ++asked;
      return false;
    });
    EXPECT_THROW(work.run(mask), itk::ProcessAborted);
    EXPECT_EQ(asked, 1);  // the first answer is kept: nothing asks again
    EXPECT_TRUE(filterabort::Stopped());
  }
}

// A VTK algorithm asks the scope from its progress; the stop does not throw
// from its Update, so the Check after it does.
TEST(FilterAbort, AVtkAlgorithmAsksAndTheCheckAfterItStops)
{
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(16, 16, 16);
  image->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
  auto* voxels = static_cast<unsigned char*>(image->GetScalarPointer());
  for (int z = 0; z < 16; ++z)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        voxels[x + 16 * (y + 16 * z)] = (x - 8) * (x - 8) + (y - 8) * (y - 8) + (z - 8) * (z - 8) < 25 ? 1 : 0;
  auto cubes = vtkSmartPointer<vtkDiscreteMarchingCubes>::New();
  cubes->SetInputData(image);
  cubes->GenerateValues(1, 1, 1);
  int asked = 0;
  const filterabort::Scope scope([&asked](double) { return ++asked, false; });
  filterabort::Watch(cubes);
  cubes->Update();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(filterabort::Stopped());
  EXPECT_THROW(filterabort::Check(1.0), itk::ProcessAborted);
}

// A loop over pieces tells the scope how far the whole is: the shares each
// piece asks its Check with are heard within the piece's part of the loop;
// parts nest, and once a part has ended the loop's own shares are heard as
// they are. Without a scope a part changes nothing.
TEST(FilterAbort, TheSharesOfAPieceAreHeardWithinItsPartOfTheLoop)
{
  std::vector<double> heard;
  {
    const filterabort::Scope scope([&heard](double share) { return heard.push_back(share), true; });
    for (int piece = 0; piece < 2; ++piece) {
      filterabort::Check(piece / 2.0);
      const filterabort::Part part(piece / 2.0, (piece + 1) / 2.0);
      filterabort::Check(0.5);
      {
        const filterabort::Part half(0.5, 1.0);
        filterabort::Check(0.5);
      }
      filterabort::Check(1.0);
    }
    filterabort::Check(1.0);
  }
  EXPECT_EQ(heard, (std::vector<double>{0.0, 0.25, 0.375, 0.5, 0.5, 0.75, 0.875, 1.0, 1.0}));
  const filterabort::Part alone(0.0, 0.5);
  EXPECT_NO_THROW(filterabort::Check(0.5));
}

// The phantom's changes that each step is known to make, checked against
// the voxels the test set: the steps still run to their end under a scope
// that lets them go, and without a scope.
TEST(FilterAbort, StepsLetGoGiveTheirAnswer)
{
  struct Case {
    const char* name;
    itk::Index<3> voxel;
    unsigned char after;
  };
  const std::vector<Case> cases = {
      {"dilate", {{0, 2, 2}}, 1},     {"fill holes", {{2, 2, 2}}, 1},  {"fill holes in planes", {{2, 2, 2}}, 1},
      {"size", {{2, 2, 7}}, 0},       {"keep largest", {{2, 2, 7}}, 0}, {"majority of a label", {{2, 2, 7}}, 0},
      {"interpolate", {{2, 2, 6}}, 1},
  };
  for (const bool scoped : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (scoped ? " in a scope" : " without a scope"));
      auto mask = Phantom();
      ASSERT_NE(mask->GetPixel(c.voxel), c.after);
      const auto run = [&] {
        for (const Work& work : Works())
          if (std::string(work.name) == c.name)
            work.run(mask);
      };
      int asked = 0;
      if (scoped) {
        const filterabort::Scope scope([&asked](double) { return ++asked, true; });
        EXPECT_NO_THROW(run());
        EXPECT_GE(asked, 1);
        EXPECT_FALSE(filterabort::Stopped());
      } else {
        EXPECT_NO_THROW(run());
      }
      EXPECT_EQ(mask->GetPixel(c.voxel), c.after);
    }
  }
}

TEST(FilterAbort, TheGreyFiltersStopAndAClosedScopeStopsNothing)
{
  auto grey = improc::FloatImage::New();
  improc::FloatImage::RegionType region;
  region.SetSize({{9, 8, 7}});
  grey->SetRegions(region);
  grey->Allocate(true);
  grey->SetPixel({{4, 4, 3}}, 100.0f);
  const std::vector<std::pair<const char*, std::function<void()>>> filters = {
      {"gaussian", [&] { improc::GaussianSmooth(grey.GetPointer(), 1.0f, FilterMode::Volume); }},
      {"median", [&] { improc::Median(grey.GetPointer(), {{1, 1, 1}}); }},
      {"mean", [&] { improc::Mean(grey.GetPointer(), 1); }},
  };
  for (const auto& [name, run] : filters) {
    SCOPED_TRACE(name);
    {
      const filterabort::Scope scope([](double) { return false; });
      EXPECT_THROW(run(), itk::ProcessAborted);
    }
    // The scope is closed: the same filters run to their end.
    EXPECT_FALSE(filterabort::Stopped());
    EXPECT_NO_THROW(run());
  }
  // A filter kept past its scope is not stopped by it.
  auto threshold = itk::BinaryThresholdImageFilter<improc::FloatImage, LabelMask>::New();
  threshold->SetInput(grey);
  threshold->SetLowerThreshold(50.0f);
  {
    const filterabort::Scope scope([](double) { return false; });
    filterabort::Watch(threshold);
  }
  EXPECT_NO_THROW(threshold->Update());
  EXPECT_EQ(threshold->GetOutput()->GetPixel({{4, 4, 3}}), 255);
}

// A grey volume of uneven size and anisotropic spacing, turned and moved, of
// scattered values with a bright ball centred between voxel centres, which
// the pieces' borders cross.
improc::FloatImage::Pointer ScatteredVolumeWithABall(std::array<unsigned, 3> size)
{
  auto grey = improc::FloatImage::New();
  improc::FloatImage::RegionType region;
  region.SetSize({{size[0], size[1], size[2]}});
  grey->SetRegions(region);
  grey->SetSpacing(itk::Vector<double, 3>(std::array<double, 3>{{0.4, 1.3, 2.2}}.data()));
  grey->SetOrigin(itk::Point<double, 3>(std::array<double, 3>{{-3.0, 7.5, 12.0}}.data()));
  improc::FloatImage::DirectionType turned;
  turned.Fill(0.0);
  turned[0][1] = 1.0;
  turned[1][0] = -1.0;
  turned[2][2] = 1.0;
  grey->SetDirection(turned);
  grey->Allocate();
  std::uint32_t state = 12345;
  const double c[3] = {size[0] / 2.0 + 0.5, size[1] / 2.0 + 0.5, size[2] / 2.0 + 0.5};
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x) {
        state = state * 1664525u + 1013904223u;
        const double d2 = (x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2]);
        grey->SetPixel({{x, y, z}}, static_cast<float>(state >> 24) + (d2 < 20.0 ? 1000.0f : 0.0f));
      }
  return grey;
}

template <typename TFilter>
improc::FloatImage::Pointer WholeVolume(const improc::FloatImage* input, const std::array<unsigned, 3>& radius)
{
  auto filter = TFilter::New();
  filter->SetInput(input);
  typename TFilter::InputSizeType r;
  for (int d = 0; d < 3; ++d)
    r[d] = radius[d];
  filter->SetRadius(r);
  filter->Update();
  return filter->GetOutput();
}

}  // namespace

// The median and mean filters work a volume in pieces so that a Cancel acts
// soon; with pieces of a few rows and slices, whose borders cut through the
// ball, each gives the toolkit's filter over the whole volume, voxel for
// voxel and with its geometry.
TEST(FilterAbort, MedianAndMeanInPiecesEqualTheToolkitsFilterOnTheWholeVolume)
{
  const auto grey = ScatteredVolumeWithABall({{19, 11, 40}});
  using Median = itk::MedianImageFilter<improc::FloatImage, improc::FloatImage>;
  using Mean = itk::MeanImageFilter<improc::FloatImage, improc::FloatImage>;
  const struct {
    const char* name;
    std::array<unsigned, 3> radius;
    std::size_t readsPerPiece;
    std::function<improc::FloatImage::Pointer(std::size_t)> pieces;
    std::function<improc::FloatImage::Pointer()> whole;
  } cases[] = {
      {"median of radius 2, 1, 3", {{2, 1, 3}}, 2000,
       [&](std::size_t reads) { return improc::Median(grey.GetPointer(), {{2, 1, 3}}, reads); },
       [&] { return WholeVolume<Median>(grey, {{2, 1, 3}}); }},
      {"median in planes", {{1, 1, 0}}, 300,
       [&](std::size_t reads) { return improc::Median(grey.GetPointer(), {{1, 1, 0}}, reads); },
       [&] { return WholeVolume<Median>(grey, {{1, 1, 0}}); }},
      {"mean of radius 1", {{1, 1, 1}}, 700,
       [&](std::size_t reads) { return improc::Mean(grey.GetPointer(), 1, reads); },
       [&] { return WholeVolume<Mean>(grey, {{1, 1, 1}}); }},
      {"mean of radius 2", {{2, 2, 2}}, 9000,
       [&](std::size_t reads) { return improc::Mean(grey.GetPointer(), 2, reads); },
       [&] { return WholeVolume<Mean>(grey, {{2, 2, 2}}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> shares;
    improc::FloatImage::Pointer inPieces;
    {
      const filterabort::Scope scope([&shares](double share) { return shares.push_back(share), true; });
      inPieces = c.pieces(c.readsPerPiece);
    }
    const auto expected = c.whole();
    // The pieces were many, and the share done grew with each of them.
    EXPECT_GE(shares.size(), 8u);
    for (std::size_t i = 1; i < shares.size(); ++i)
      EXPECT_LE(shares[i - 1], shares[i]);
    ASSERT_EQ(inPieces->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
    EXPECT_EQ(inPieces->GetSpacing(), grey->GetSpacing());
    EXPECT_EQ(inPieces->GetOrigin(), grey->GetOrigin());
    EXPECT_EQ(inPieces->GetDirection(), grey->GetDirection());
    const std::size_t n = expected->GetLargestPossibleRegion().GetNumberOfPixels();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < n; ++i)
      differing += inPieces->GetBufferPointer()[i] != expected->GetBufferPointer()[i];
    EXPECT_EQ(differing, 0u);
  }
}

// The colour median ranks colours, through the same pieces: a run in small
// pieces equals a run in one piece, the toolkit's filter over the volume.
TEST(FilterAbort, ColourMedianInPiecesEqualsOneRunOverTheVolume)
{
  const auto grey = ScatteredVolumeWithABall({{13, 9, 31}});
  auto colour = improc::RGBImage::New();
  colour->SetRegions(grey->GetLargestPossibleRegion());
  colour->CopyInformation(grey);
  colour->Allocate();
  const std::size_t n = grey->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<unsigned>(grey->GetBufferPointer()[i]);
    colour->GetBufferPointer()[i].Set(static_cast<unsigned char>(v), static_cast<unsigned char>(v * 7),
                                      static_cast<unsigned char>(v >> 2));
  }
  const auto pieces = improc::Median(colour.GetPointer(), {{1, 2, 1}}, 500);
  const auto once = improc::Median(colour.GetPointer(), {{1, 2, 1}}, std::size_t{1} << 40);
  ASSERT_EQ(pieces->GetLargestPossibleRegion(), once->GetLargestPossibleRegion());
  // The filtered volume lies where the volume lay, turned as it was.
  EXPECT_EQ(pieces->GetDirection(), colour->GetDirection());
  EXPECT_EQ(pieces->GetSpacing(), colour->GetSpacing());
  EXPECT_EQ(pieces->GetOrigin(), colour->GetOrigin());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < n; ++i)
    differing += pieces->GetBufferPointer()[i] != once->GetBufferPointer()[i];
  EXPECT_EQ(differing, 0u);
}



namespace {

// The global thread count for the life of a scope: filters made meanwhile
// share their work among that many threads.
struct Threads {
  explicit Threads(int n) : before(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads())
  {
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(n);
  }
  ~Threads() { itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(before); }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  int before;
};

template <typename TImage>
std::size_t Differing(const TImage* a, const TImage* b)
{
  const std::size_t n = a->GetLargestPossibleRegion().GetNumberOfPixels();
  std::size_t differing = 0;
  for (std::size_t i = 0; i < n; ++i)
    differing += !(a->GetBufferPointer()[i] == b->GetBufferPointer()[i]);
  return differing;
}

// The toolkit's resample in one run over the whole grid, as a user of the
// toolkit writes it.
template <typename TImage, typename TInterpolator>
typename TImage::Pointer ToolkitResample(const TImage* input, const improc::Grid& grid,
                                         typename TInterpolator::Pointer interpolator)
{
  auto filter = itk::ResampleImageFilter<TImage, TImage, double>::New();
  filter->SetInput(input);
  filter->SetInterpolator(interpolator);
  typename TImage::SizeType size;
  typename TImage::SpacingType spacing;
  typename TImage::PointType origin;
  for (int d = 0; d < 3; ++d) {
    size[d] = grid.size[d];
    spacing[d] = grid.spacing[d];
    origin[d] = grid.origin[d];
  }
  filter->SetSize(size);
  filter->SetOutputSpacing(spacing);
  filter->SetOutputOrigin(origin);
  filter->Update();
  return filter->GetOutput();
}

}  // namespace

// A resample makes its result a few rows and slices at a time, so that a
// Cancel acts soon and only a piece is held beside the result: on a volume of
// scattered values with a ball between voxel centres and anisotropic spacing,
// coarser and finer, every interpolator gives the toolkit's resample over the
// whole grid, voxel for voxel, on one thread and on several; the share done
// grows piece by piece, and a Cancel stops it between two pieces.
TEST(FilterAbort, ResamplesInPiecesEqualTheToolkitsResampleOverTheWholeGrid)
{
  auto grey = ScatteredVolumeWithABall({{23, 17, 14}});
  improc::FloatImage::DirectionType identity;
  identity.SetIdentity();
  grey->SetDirection(identity);
  auto mask = improc::MaskImage::New();
  mask->CopyInformation(grey);
  mask->SetRegions(grey->GetLargestPossibleRegion());
  mask->Allocate();
  auto colour = improc::RGBImage::New();
  colour->CopyInformation(grey);
  colour->SetRegions(grey->GetLargestPossibleRegion());
  colour->Allocate();
  const std::size_t n = grey->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<unsigned>(grey->GetBufferPointer()[i]);
    mask->GetBufferPointer()[i] = static_cast<unsigned char>(v % 5);
    colour->GetBufferPointer()[i].Set(static_cast<unsigned char>(v), static_cast<unsigned char>(v * 7),
                                      static_cast<unsigned char>(v >> 2));
  }
  using Grey = improc::FloatImage;
  using Sinc = itk::WindowedSincInterpolateImageFunction<Grey, 5, itk::Function::LanczosWindowFunction<5>,
                                                         itk::ConstantBoundaryCondition<Grey>, double>;
  const auto spline = [] {
    auto s = itk::BSplineInterpolateImageFunction<Grey, double, double>::New();
    s->SetSplineOrder(3);
    return s;
  };
  struct Case {
    const char* name;
    std::function<std::size_t(const improc::Grid&, std::size_t reads)> differing;
  };
  const std::vector<Case> cases = {
      {"nearest neighbour",
       [&](const improc::Grid& g, std::size_t reads) {
         return Differing(improc::ResampleGrey(grey, g, improc::Interpolation::NearestNeighbor, reads).GetPointer(),
                          ToolkitResample<Grey, itk::NearestNeighborInterpolateImageFunction<Grey, double>>(
                              grey, g, itk::NearestNeighborInterpolateImageFunction<Grey, double>::New())
                              .GetPointer());
       }},
      {"linear",
       [&](const improc::Grid& g, std::size_t reads) {
         return Differing(improc::ResampleGrey(grey, g, improc::Interpolation::Linear, reads).GetPointer(),
                          ToolkitResample<Grey, itk::LinearInterpolateImageFunction<Grey, double>>(
                              grey, g, itk::LinearInterpolateImageFunction<Grey, double>::New())
                              .GetPointer());
       }},
      {"cubic spline",
       [&](const improc::Grid& g, std::size_t reads) {
         return Differing(improc::ResampleGrey(grey, g, improc::Interpolation::BSpline, reads).GetPointer(),
                          ToolkitResample<Grey, itk::BSplineInterpolateImageFunction<Grey, double, double>>(
                              grey, g, spline())
                              .GetPointer());
       }},
      {"windowed sinc",
       [&](const improc::Grid& g, std::size_t reads) {
         return Differing(improc::ResampleGrey(grey, g, improc::Interpolation::WindowedSinc, reads).GetPointer(),
                          ToolkitResample<Grey, Sinc>(grey, g, Sinc::New()).GetPointer());
       }},
      {"mask",
       [&](const improc::Grid& g, std::size_t reads) {
         using M = improc::MaskImage;
         return Differing(improc::ResampleMask(mask, g, reads).GetPointer(),
                          ToolkitResample<M, itk::NearestNeighborInterpolateImageFunction<M, double>>(
                              mask, g, itk::NearestNeighborInterpolateImageFunction<M, double>::New())
                              .GetPointer());
       }},
      {"colour",
       [&](const improc::Grid& g, std::size_t reads) {
         using C = improc::RGBImage;
         return Differing(improc::ResampleColour(colour, g, improc::Interpolation::Linear, reads).GetPointer(),
                          ToolkitResample<C, itk::LinearInterpolateImageFunction<C, double>>(
                              colour, g, itk::LinearInterpolateImageFunction<C, double>::New())
                              .GetPointer());
       }},
  };
  for (const std::array<double, 3> spacing :
       {std::array<double, 3>{{0.9, 2.1, 3.7}}, std::array<double, 3>{{0.25, 0.7, 1.1}}}) {
    improc::Grid grid;
    ASSERT_TRUE(improc::ResampleGridOf(grey, spacing, grid));
    for (const int threads : {1, 3, 8})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " onto " + std::to_string(spacing[0]) + " mm on " +
                     std::to_string(threads) + " threads");
        const Threads scope(threads);
        std::vector<double> shares;
        std::size_t differing = 0;
        {
          const filterabort::Scope hearing([&shares](double share) { return shares.push_back(share), true; });
          differing = c.differing(grid, 300);
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GE(shares.size(), 4u);
        for (std::size_t i = 1; i < shares.size(); ++i)
          EXPECT_LE(shares[i - 1], shares[i]);
        EXPECT_DOUBLE_EQ(shares.back(), 1.0);
      }
  }
  // Stopped at the third share it is asked about: no result.
  improc::Grid grid;
  ASSERT_TRUE(improc::ResampleGridOf(grey, {{0.25, 0.7, 1.1}}, grid));
  int asked = 0;
  const filterabort::Scope stopping([&asked](double) { return ++asked < 3; });
  EXPECT_THROW(improc::ResampleGrey(grey, grid, improc::Interpolation::Linear, 2000), itk::ProcessAborted);
  EXPECT_EQ(asked, 3);
}

// The median in pieces on one thread and on several gives the toolkit's
// median over the whole volume each time, bit for bit.
TEST(FilterAbort, MedianInPiecesOnOneThreadAndOnSeveralGivesTheToolkitsMedian)
{
  const auto grey = ScatteredVolumeWithABall({{21, 13, 29}});
  using Median = itk::MedianImageFilter<improc::FloatImage, improc::FloatImage>;
  const auto expected = WholeVolume<Median>(grey, {{2, 1, 1}});
  for (const int threads : {1, 2, 5, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Threads scope(threads);
    const auto pieces = improc::Median(grey.GetPointer(), {{2, 1, 1}}, 1500);
    ASSERT_EQ(pieces->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
    EXPECT_EQ(Differing(pieces.GetPointer(), expected.GetPointer()), 0u);
  }
}
