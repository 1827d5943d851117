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

#include <itkBinaryThresholdImageFilter.h>
#include <vtkDiscreteMarchingCubes.h>
#include <vtkImageData.h>
#include <vtkSmartPointer.h>

#include <gtest/gtest.h>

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

}  // namespace
