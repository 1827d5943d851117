// The calibration phantoms on small synthetic volumes: finding the five rods,
// drawing them into a mask, reading a landmark out, and the five-rod and
// seven-rod calibrations against known lines.
#include "PhantomCalibration.h"
#include "PhantomFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using phantom::Landmark;
using phantom::Landmarks;
using phantom::Pixel;
using Volume = phantom::Volume;
using Labels = phantom::Labels;

template <typename T>
typename T::Pointer Make(unsigned nx, unsigned ny, unsigned nz, typename T::PixelType value = 0)
{
  auto image = T::New();
  typename T::RegionType region;
  region.SetSize({{nx, ny, nz}});
  image->SetRegions(region);
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

using fixtures::kRodY;
using fixtures::PhantomSlab;
using fixtures::RodValue;
using fixtures::RodX;
using fixtures::Slab;
constexpr float kSlope = fixtures::kCalibrationSlope, kIntercept = fixtures::kCalibrationIntercept;
constexpr const float* kReference = fixtures::kRodReference;
constexpr const float* kOffset = fixtures::kRodOffset;

phantom::SearchSettings Search(long sigma = 0)
{
  phantom::SearchSettings settings;
  settings.sigma = sigma;
  settings.minRadius = 4;
  settings.maxRadius = 12;
  return settings;
}

void ExpectNear(const Landmark& found, const Landmark& expected, const std::string& what)
{
  EXPECT_LE(std::abs(found[0] - expected[0]), 1) << what << " x " << found[0] << " vs " << expected[0];
  EXPECT_LE(std::abs(found[1] - expected[1]), 1) << what << " y " << found[1] << " vs " << expected[1];
  EXPECT_EQ(found[2], expected[2]) << what << " z";
}

// ---------------------------------------------------------------------------
// Detection

TEST(PhantomDetection, FindsTheRodsOnTheFirstAndLastSlices)
{
  struct Case {
    const char* name;
    Slab slab;
    long sigma;
    int startZ, endZ;
  };
  // Slices 0 to 4 give the start (median slice 2), slices 11 to 7 the end
  // (median 9). A narrow slab (260 mm) clips the box at both sides; a slice
  // without rods is skipped.
  const Case cases[] = {
      {"plain", {}, 0, 2, 9},
      {"smoothed", {}, 1, 2, 9},
      {"narrow", {130, 12, -1}, 0, 2, 9},
      {"blank slice 1", {170, 12, 1}, 0, 3, 9},
  };
  for (const Case& c : cases) {
    const auto found = phantom::DetectRods(PhantomSlab(c.slab), Search(c.sigma));
    ASSERT_TRUE(found.found) << c.name << ": " << found.message;
    EXPECT_EQ(found.startSlices, 5) << c.name;
    EXPECT_EQ(found.endSlices, 5) << c.name;
    for (int k = 1; k <= 5; ++k) {
      // The start slices 0 to 4 (or 5) are at most one voxel off, the end
      // slices two voxels on, so the medians fall on shifts 0 and 2.
      ExpectNear(found.start[k], {{RodX(c.slab, k), kRodY, c.startZ}}, std::string(c.name) + " start rod " + std::to_string(k));
      ExpectNear(found.end[k], {{RodX(c.slab, k) + 2, kRodY, c.endZ}}, std::string(c.name) + " end rod " + std::to_string(k));
    }
  }
}

TEST(PhantomDetection, ReportsWhatItCannotSearchAndLeavesNoLandmarks)
{
  struct Case {
    const char* name;
    Volume::Pointer volume;
    phantom::SearchSettings settings;
  };
  auto air = Make<Volume>(170, 70, 4, -1000.0f);  // no value above 0: no bottom row
  auto single = PhantomSlab({170, 1, -1});         // the end pass has no slice to visit
  auto flat = Make<Volume>(170, 70, 4, 100.0f);    // tissue but no rods
  phantom::SearchSettings inverted = Search();
  inverted.minRadius = 13;
  phantom::SearchSettings none = Search();
  none.maxRadius = 0;
  const Case cases[] = {
      {"no volume", nullptr, Search()},
      {"no tissue", air, Search()},
      {"one slice", single, Search()},
      {"no rods", flat, Search()},
      {"minimum above maximum", PhantomSlab({}), inverted},
      {"no radius", PhantomSlab({}), none},
  };
  for (const Case& c : cases) {
    const auto found = phantom::DetectRods(c.volume, c.settings);
    EXPECT_FALSE(found.found) << c.name;
    EXPECT_FALSE(found.message.empty()) << c.name;
    EXPECT_EQ(found.start, Landmarks{}) << c.name;
    EXPECT_EQ(found.end, Landmarks{}) << c.name;
  }
}

TEST(PhantomDetection, SliceCountsOnlyWithFiveEvenlySpacedRodsInFinderOrder)
{
  const std::vector<Pixel> row = {{10, 50}, {30, 50}, {50, 50}};
  struct Case {
    const char* name;
    std::vector<Pixel> bright, dark;
    bool accepted;
  };
  const Case cases[] = {
      {"in order", row, {{90, 50}, {70, 50}}, true},
      {"spacing differs by 4", row, {{94, 50}, {70, 50}}, true},
      {"spacing differs by 5", row, {{95, 50}, {70, 50}}, false},
      // The same five positions, but the finder returned rods 1 and 2 the other way round.
      {"finder order", {{30, 50}, {10, 50}, {50, 50}}, {{90, 50}, {70, 50}}, false},
      // Rods 4 and 5 come back as the second and first dark circle.
      {"dark circles swapped", row, {{70, 50}, {90, 50}}, false},
      {"two bright circles", {{10, 50}, {30, 50}}, {{90, 50}, {70, 50}}, false},
      {"one dark circle", row, {{70, 50}}, false},
  };
  for (const Case& c : cases) {
    const auto rods = phantom::RodsOfSlice(c.bright, c.dark);
    EXPECT_EQ(rods.has_value(), c.accepted) << c.name;
  }
  const auto rods = phantom::RodsOfSlice(row, {{90, 50}, {70, 50}});
  ASSERT_TRUE(rods);
  EXPECT_EQ((*rods)[3].x, 70);
  EXPECT_EQ((*rods)[4].x, 90);
}

TEST(PhantomDetection, LandmarkCoordinatesAreSeparateMediansShiftedByTheBox)
{
  auto slice = [](int z, int x, int y) {
    phantom::AcceptedSlice s;
    s.z = z;
    for (auto& rod : s.rods)
      rod = {x, y};
    return s;
  };
  // Two slices: the upper of the two middle values, per coordinate.
  auto two = phantom::MedianLandmarks({slice(3, 5, 40), slice(1, 9, 20)}, 100, 1000);
  EXPECT_EQ(two[2], (Landmark{{109, 1040, 3}}));
  // Four slices, x and y taken from different slices.
  auto four =
      phantom::MedianLandmarks({slice(0, 1, 8), slice(1, 4, 2), slice(2, 3, 6), slice(3, 2, 4)}, 0, 0);
  EXPECT_EQ(four[5], (Landmark{{3, 6, 2}}));
  EXPECT_EQ(four[0], (Landmark{{0, 0, 0}}));  // entry 0 is not a rod
}

// ---------------------------------------------------------------------------
// Display and readout

Landmarks Rods(const Landmark& first)
{
  Landmarks rods{};
  for (int k = 1; k <= 5; ++k)
    rods[k] = {{first[0] + 10 * (k - 1), first[1], first[2]}};
  return rods;
}

long Count(const Labels* mask, unsigned char label, long z = -1)
{
  long n = 0;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  for (unsigned zz = 0; zz < size[2]; ++zz)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x)
        if ((z < 0 || static_cast<long>(zz) == z) && mask->GetPixel({{x, y, zz}}) == label)
          ++n;
  return n;
}

TEST(PhantomDisplay, PaintsDiscsOfTheRodDiameterAlongTheAxes)
{
  struct Case {
    long diameter;
    long perSlice;  // voxels of one rod on one slice
  };
  // D = 9 reaches 4.5 voxels: (4, 2) is in, (4, 3) and (5, 0) are out.
  const Case cases[] = {{9, 69}, {1, 1}, {0, 1}, {-3, 0}, {2, 5}};
  for (const Case& c : cases) {
    auto mask = Make<Labels>(70, 20, 6);
    const Landmarks start = Rods({{10, 8, 1}}), end = Rods({{10, 8, 4}});
    ASSERT_TRUE(phantom::PaintRods(mask, start, end, c.diameter, 3)) << c.diameter;
    EXPECT_EQ(Count(mask, 3, 2), 5 * c.perSlice) << c.diameter;
    EXPECT_EQ(Count(mask, 3), 4 * 5 * c.perSlice) << c.diameter;  // slices 1 to 4
  }

  // A tilted rod: the centre moves from x = 10 on slice 0 to x = 13 on slice 3
  // (rounded: 10, 11, 12, 13); rods reaching past the mask are cut.
  auto mask = Make<Labels>(20, 10, 4);
  Landmarks start{}, end{};
  for (int k = 1; k <= 5; ++k) {
    start[k] = {{10, 5, 0}};
    end[k] = {{13, 5, 3}};
  }
  start[5] = {{19, 9, 0}};
  end[5] = {{19, 9, 1}};
  ASSERT_TRUE(phantom::PaintRods(mask, start, end, 1, 3));
  for (long z = 0; z < 4; ++z)
    EXPECT_EQ(mask->GetPixel({{10 + z, 5, z}}), 3) << z;
  EXPECT_EQ(mask->GetPixel({{19, 9, 1}}), 3);
  ASSERT_TRUE(phantom::PaintRods(mask, start, end, 1000000, 4));  // huge: the whole slices, quickly
  EXPECT_EQ(Count(mask, 4), 20 * 10 * 4);
}

TEST(PhantomDisplay, IncompleteLandmarksDrawNothing)
{
  const Landmarks start = Rods({{10, 8, 1}}), end = Rods({{10, 8, 4}});
  auto unsetX = start;
  unsetX[2][0] = 0;
  auto unsetY = end;
  unsetY[4][1] = 0;
  auto flat = end;
  flat[3][2] = start[3][2];
  const std::pair<Landmarks, Landmarks> cases[] = {{unsetX, end}, {start, unsetY}, {start, flat}, {{}, {}}};
  for (const auto& c : cases) {
    auto mask = Make<Labels>(70, 20, 6);
    EXPECT_FALSE(phantom::RodsComplete(c.first, c.second));
    EXPECT_FALSE(phantom::PaintRods(mask, c.first, c.second, 9, 3));
    EXPECT_EQ(Count(mask, 0), 70 * 20 * 6);
  }
  EXPECT_TRUE(phantom::RodsComplete(start, end));
}

TEST(PhantomDisplay, LandmarkItemsNameOneRodOfOneEnd)
{
  const Landmarks start = Rods({{10, 8, 1}}), end = Rods({{12, 9, 7}});
  EXPECT_EQ(phantom::LandmarkOfItem("Start 1", start, end), start[1]);
  EXPECT_EQ(phantom::LandmarkOfItem("Start 5", start, end), start[5]);
  EXPECT_EQ(phantom::LandmarkOfItem("End 3", start, end), end[3]);
  for (const char* other : {"start 1", "End 6", "Start 0", "End", ""})
    EXPECT_FALSE(phantom::LandmarkOfItem(other, start, end)) << other;
}

// ---------------------------------------------------------------------------
// Calibration

TEST(PhantomCalibration, FiveRodsFoundByTheDetectionGiveTheKnownLine)
{
  auto volume = PhantomSlab({});
  const auto found = phantom::DetectRods(volume, Search());
  ASSERT_TRUE(found.found) << found.message;
  const auto fit = phantom::FitFiveRods(volume, found.start, found.end);
  ASSERT_TRUE(fit.ok) << fit.message;
  for (int k = 1; k <= 5; ++k)
    EXPECT_NEAR(fit.means[k], RodValue(k), 1e-3) << k;
  EXPECT_NEAR(fit.slope, kSlope, 1e-4);
  EXPECT_NEAR(fit.intercept, kIntercept, 2e-2);
  EXPECT_NEAR(fit.statistics.correlation, 1.0f, 1e-3);
}

TEST(PhantomCalibration, FiveRodDiscsStayInsideTheVolume)
{
  // Every rod fills its own columns, so a disc cut by the volume's edge still
  // measures the rod's value.
  auto volume = Make<Volume>(50, 12, 3);
  const int column[6] = {0, 5, 15, 25, 35, 49};
  for (unsigned z = 0; z < 3; ++z)
    for (unsigned y = 0; y < 12; ++y)
      for (unsigned x = 0; x < 50; ++x) {
        int k = 1;
        while (k < 5 && std::abs(static_cast<int>(x) - column[k]) > 5)
          ++k;
        volume->SetPixel({{x, y, z}}, RodValue(k));
      }
  Landmarks start{}, end{};
  for (int k = 1; k <= 5; ++k) {
    start[k] = {{column[k], 11, 0}};  // the last row: half of each disc lies outside
    end[k] = {{column[k], 11, 2}};
  }
  const auto fit = phantom::FitFiveRods(volume, start, end);
  ASSERT_TRUE(fit.ok) << fit.message;
  EXPECT_NEAR(fit.slope, kSlope, 1e-4);
  EXPECT_NEAR(fit.intercept, kIntercept, 2e-2);

  struct Refused {
    const char* name;
    Landmarks start, end;
  };
  auto outside = start;
  outside[3] = {{60, 30, 0}};
  auto reversed = end;
  reversed[1][2] = -1;  // rod 1 ends before it starts: no slice
  auto unset = start;
  unset[4][1] = 0;
  const Refused refused[] = {
      {"disc outside", outside, end}, {"rod 1 without slices", start, reversed}, {"unset", unset, end}};
  for (const auto& r : refused) {
    const auto bad = phantom::FitFiveRods(volume, r.start, r.end);
    EXPECT_FALSE(bad.ok) << r.name;
    EXPECT_FALSE(bad.message.empty()) << r.name;
  }
}

TEST(PhantomCalibration, FiveRodSlopeOfZeroIsRefused)
{
  // Means on a line of slope 0.2174 give a calibration slope of 0.
  auto volume = Make<Volume>(60, 12, 2);
  Landmarks start{}, end{};
  for (int k = 1; k <= 5; ++k) {
    const float mean = kOffset[k] + 10.0f + 0.2174f * kReference[k];
    for (unsigned z = 0; z < 2; ++z)
      for (unsigned y = 0; y < 12; ++y)
        for (unsigned x = 12 * (k - 1); x < 12u * k; ++x)
          volume->SetPixel({{x, y, z}}, mean);
    start[k] = {{12 * (k - 1) + 6, 6, 0}};
    end[k] = {{12 * (k - 1) + 6, 6, 1}};
  }
  const auto fit = phantom::FitFiveRods(volume, start, end);
  EXPECT_FALSE(fit.ok);
  EXPECT_FALSE(fit.message.empty());
}

// Seven rods along x, rod k (label k) of grey value `means[k - 1]`, in a
// background of label 0 and a stray label 9.
struct SevenRods {
  Volume::Pointer grey;
  Labels::Pointer mask;
};

SevenRods MakeSevenRods(const std::array<float, 7>& means)
{
  SevenRods r{Make<Volume>(21, 4, 2, -500.0f), Make<Labels>(21, 4, 2)};
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned y = 1; y < 3; ++y)
      for (int k = 0; k < 7; ++k) {
        r.grey->SetPixel({{3u * k + 1, y, z}}, means[k]);
        r.mask->SetPixel({{3u * k + 1, y, z}}, static_cast<unsigned char>(k + 1));
      }
  r.grey->SetPixel({{0, 0, 0}}, 1e6f);
  r.mask->SetPixel({{0, 0, 0}}, 9);
  return r;
}

TEST(PhantomCalibration, SevenLabelledRodsAreRankedBeforeTheFit)
{
  // Means 0 to 600 in scrambled label order: density = value + 200.
  const auto rods = MakeSevenRods({{300, 0, 600, 100, 500, 200, 400}});
  const auto fit = phantom::FitLabelledRods(rods.grey, rods.mask);
  ASSERT_TRUE(fit.ok) << fit.message;
  EXPECT_NEAR(fit.slope, 1.0, 1e-6);
  EXPECT_NEAR(fit.intercept, 200.0, 1e-3);
  EXPECT_NEAR(fit.statistics.determination, 1.0f, 1e-5);
  EXPECT_FLOAT_EQ(fit.means[0], 0.0f);
  EXPECT_FLOAT_EQ(fit.means[6], 600.0f);
}

TEST(PhantomCalibration, SevenRodFitRefusesMissingRodsAndOtherGrids)
{
  auto missing = MakeSevenRods({{0, 100, 200, 300, 400, 500, 600}});
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned y = 1; y < 3; ++y)
      missing.mask->SetPixel({{3u * 4 + 1, y, z}}, 0);  // label 5 gone
  const auto equal = MakeSevenRods({{7, 7, 7, 7, 7, 7, 7}});
  const auto rods = MakeSevenRods({{0, 100, 200, 300, 400, 500, 600}});
  const auto otherGrid = Make<Labels>(21, 4, 3);
  struct Case {
    const char* name;
    const Volume* grey;
    const Labels* mask;
  };
  const Case cases[] = {{"missing rod", missing.grey, missing.mask},
                        {"equal means", equal.grey, equal.mask},
                        {"other grid", rods.grey, otherGrid},
                        {"no mask", rods.grey, nullptr}};
  for (const Case& c : cases) {
    const auto fit = phantom::FitLabelledRods(c.grey, c.mask);
    EXPECT_FALSE(fit.ok) << c.name;
    EXPECT_FALSE(fit.message.empty()) << c.name;
  }
  EXPECT_NE(phantom::FitLabelledRods(missing.grey, missing.mask).message.find('5'), std::string::npos);
}

}  // namespace
