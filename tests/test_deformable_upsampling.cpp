// Deformable up-sampling of a section stack from displacement fields written
// by the test, and the merging of the warped neighbours.
#include "DeformableUpsampling.h"
#include "FieldWarpReference.h"
#include "NeighbourMerging.h"
#include "StackFixtures.h"

#include <itkImageFileWriter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

using namespace stackfixture;

Pixel At(const UpsampleColourVolume* v, unsigned x, unsigned y, unsigned z) { return v->GetPixel({{x, y, z}}); }

}  // namespace

TEST(DeformableUpsampling, FieldFileNames)
{
  EXPECT_EQ(PairFieldPath("/w", 7, 12), "/w/deformationF7M12.mha");
  EXPECT_EQ(SectionFieldPath("/w", 7), "/w/deformationF7.mha");
  EXPECT_EQ(InverseSectionFieldPath("/w", 10), "/w/deformationF10Inverse.mha");
}

TEST(DeformableUpsampling, ConstantShiftFieldMovesThePicture)
{
  // A stripe in column 2; a field of (-3, 0) samples every grid point 3 units
  // to its left, so the stripe lands in column 5 and the first three columns
  // come from beyond the picture.
  auto picture = UpsamplePicture::New();
  picture->SetRegions(UpsamplePicture::SizeType{{kNx, kNy}});
  const double origin[2] = {0.5, 0.5};
  picture->SetOrigin(origin);
  picture->Allocate();
  for (unsigned y = 0; y < kNy; ++y)
    for (unsigned x = 0; x < kNx; ++x)
      picture->SetPixel({{x, y}}, x == 2 ? P(200, 100, 50) : P(0, 0, 0));
  SliceGrid grid;
  grid.size = {{kNx, kNy}};
  grid.spacing.Fill(1.0);
  grid.origin[0] = grid.origin[1] = 0.5;

  auto field = DoubleField2D::New();
  field->SetRegions(DoubleField2D::SizeType{{kNx, kNy}});
  field->SetOrigin(origin);
  field->Allocate();
  itk::Vector<double, 2> shift;
  shift[0] = -3.0;
  shift[1] = 0.0;
  field->FillBuffer(shift);

  const Pixel background = P(7, 8, 9);
  UpsamplePicture::Pointer warped = WarpSectionThrough(picture, {FieldTransformOf(field)}, grid, background);
  for (unsigned y = 0; y < kNy; ++y)
    for (unsigned x = 0; x < kNx; ++x) {
      const Pixel expected = x < 3 ? background : x == 5 ? P(200, 100, 50) : P(0, 0, 0);
      EXPECT_EQ(warped->GetPixel({{x, y}}), expected) << x << ", " << y;
    }

  // The chain runs in list order: the shift, then a rigid move of +1 in x.
  auto rigid = itk::Euler2DTransform<double>::New();
  itk::Euler2DTransform<double>::OutputVectorType offset;
  offset[0] = 1.0;
  offset[1] = 0.0;
  rigid->SetTranslation(offset);
  warped = WarpSectionThrough(picture, {FieldTransformOf(field), rigid}, grid, background);
  EXPECT_EQ(warped->GetPixel({{4, 1}}), P(200, 100, 50));
  EXPECT_EQ(warped->GetPixel({{1, 1}}), background);
}

TEST(DeformableUpsampling, SliceGridOrigin)
{
  auto stack = UpsampleColourVolume::New();
  stack->SetRegions(UpsampleColourVolume::SizeType{{5, 3, 2}});
  const double spacing[3] = {2.0, 4.0, 8.0};
  const double origin[3] = {12.7, -3.5, 1.0};
  stack->SetSpacing(spacing);
  stack->SetOrigin(origin);
  const SliceGrid whole = StackSliceGrid(stack, true);
  EXPECT_EQ(whole.origin[0], 12.0);
  EXPECT_EQ(whole.origin[1], -3.0);
  EXPECT_EQ(whole.size[0], 5u);
  EXPECT_EQ(whole.size[1], 3u);
  EXPECT_EQ(whole.spacing[1], 4.0);
  EXPECT_EQ(StackSliceGrid(stack, false).origin[0], 12.7);
}

TEST(DeformableUpsampling, IdentityFieldsAverageTheNeighbours)
{
  Stack stack("identity");
  const Pixel colours[4] = {P(240, 240, 240), P(100, 100, 100), P(200, 200, 200), P(250, 250, 250)};
  for (const Pixel& c : colours)
    stack.AddSection([c](unsigned) { return c; });
  stack.BuildVolume();
  stack.WriteFields(0.0f);

  UpsampleColourVolume::Pointer output = NewUpsampledVolume(stack.volume);
  ASSERT_EQ(output->GetLargestPossibleRegion().GetSize()[2], 7u);
  EXPECT_DOUBLE_EQ(output->GetSpacing()[2], 4.0);
  EXPECT_EQ(output->GetOrigin(), stack.volume->GetOrigin());

  // Two-section mode everywhere: every measure gives the floor mean.
  for (const char* measure : {"RGB median", "Outlier elimination", "rgb median"}) {
    stack.settings.measure = measure;
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(UpsampleDeformable(stack.volume, output, stack.settings, out, error)) << error;
    for (unsigned j = 0; j < 4; ++j)
      EXPECT_EQ(At(output, 3, 2, 2 * j), colours[j]);
    EXPECT_EQ(At(output, 0, 0, 1), MergeTwo(colours[0], colours[1])) << measure;
    EXPECT_EQ(At(output, 7, 3, 3), MergeTwo(colours[1], colours[2])) << measure;
    EXPECT_EQ(At(output, 5, 1, 5), MergeTwo(colours[2], colours[3])) << measure;
    // The measure's name is printed only when it is one.
    EXPECT_EQ(out.str().find("RGB median") == 0, std::string(measure) == "RGB median") << out.str();
    EXPECT_NE(out.str().find("z 2\n"), std::string::npos);
  }

  // With the outer neighbours, only slice 3 (k = 1 = n - 3) has four.
  stack.settings.outerNeighbours = true;
  stack.settings.measure = "RGB median";
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(UpsampleDeformable(stack.volume, output, stack.settings, out, error)) << error;
  EXPECT_EQ(At(output, 2, 2, 1), MergeTwo(colours[0], colours[1]));
  EXPECT_EQ(At(output, 2, 2, 3), P(220, 220, 220));  // median of 100, 200, 250, 240
  EXPECT_EQ(At(output, 2, 2, 5), MergeTwo(colours[2], colours[3]));
}

namespace {

// The field d(p) = (a0 + ax (x - 32) + ay (y - 24), b0 + bx (x - 32) + by (y - 24)):
// (a0, b0) at the centre of a 64 x 48 section.
warpref::AffineMap Centred(double a0, double ax, double ay, double b0, double bx, double by)
{
  return warpref::FieldMap(a0 - 32 * ax - 24 * ay, ax, ay, b0 - 32 * bx - 24 * by, bx, by);
}

}  // namespace

TEST(DeformableUpsampling, FourCandidatesComeThroughCurvedFieldsAndTurnedSections)
{
  // Four 48 x 32 sections with curved fields and turned rigid transforms.
  // Slice 3 merges four candidates per channel by their median: each channel
  // is a ramp in one section and 10 or 250 in the others, so the median is
  // the mean of the ramp's sample and 250, and every channel tells where one
  // candidate was read.
  namespace fs = std::filesystem;
  using warpref::AffineMap;
  using warpref::Point;
  using warpref::Then;
  constexpr unsigned kW = 64, kH = 48;
  const fs::path folder = fs::temp_directory_path() / ("vexalo_four_candidates_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string w = folder.string();

  AffineMap field[4], inverse[4];
  const double angles[4] = {0.3, -0.35, 0.25, -0.3};
  const Point shifts[4] = {{{4, -3}}, {{-3.5, 4}}, {{3, 3.5}}, {{-5, -4}}};
  for (int s = 0; s < 4; ++s) {
    field[s] = Centred(1.0 + 0.5 * s, 0.06, -0.04, -0.8 + 0.3 * s, 0.05, 0.08);
    inverse[s] = Centred(-1.2 + 0.4 * s, -0.15, 0.1, 1.1 - 0.2 * s, 0.08, -0.15);
    warpref::WriteField(SectionFieldPath(w, s), field[s], kW, kH);
    warpref::WriteField(InverseSectionFieldPath(w, s), inverse[s], kW, kH);
  }
  // Pairs: the inner halves (1 <-> 2) and the outer steps 2 -> 3 and 1 -> 0.
  const AffineMap p12 = Centred(2.5, 0.15, 0.05, 2.0, -0.05, 0.15), p21 = Centred(-2.2, -0.1, 0.12, -2.4, 0.12, -0.08);
  const AffineMap p23 = Centred(3.0, 0.15, -0.12, 2.5, 0.1, 0.15), p10 = Centred(-3.0, -0.12, 0.15, -2.5, 0.12, -0.1);
  warpref::WriteField(PairFieldPath(w, 1, 2), p12, kW, kH);
  warpref::WriteField(PairFieldPath(w, 2, 1), p21, kW, kH);
  warpref::WriteField(PairFieldPath(w, 2, 3), p23, kW, kH);
  warpref::WriteField(PairFieldPath(w, 1, 0), p10, kW, kH);
  // Slices 1 and 5 have two candidates and read the pairs 0 -> 1 and 3 -> 2 too.
  warpref::WriteField(PairFieldPath(w, 0, 1), Centred(1, 0, 0, 0, 0, 0), kW, kH);
  warpref::WriteField(PairFieldPath(w, 3, 2), Centred(-1, 0, 0, 0, 0, 0), kW, kH);

  UpsamplingSettings settings;
  settings.workFolder = w;
  settings.plainPictures = true;
  settings.outerNeighbours = true;
  settings.measure = "RGB median";
  for (int s = 0; s < 4; ++s) {
    settings.sectionFiles.push_back((folder / ("s" + std::to_string(s) + ".png")).string());
    settings.sectionTransforms.push_back(warpref::RigidTransform(angles[s], 32, 24, shifts[s][0], shifts[s][1]));
  }
  auto volume = UpsampleColourVolume::New();
  volume->SetRegions(UpsampleColourVolume::SizeType{{kW, kH, 4}});
  volume->Allocate();
  volume->FillBuffer(P(0, 0, 0));

  // Where each candidate of slice 3 reads its section, for a grid point p:
  // the inner ones through the inverse half-way map and their inverse
  // field, the outer ones on through their pair field; then the rigid map.
  auto rigid = [&](int s) { return warpref::RigidMap(angles[s], 32, 24, shifts[s][0], shifts[s][1]); };
  auto halfWayBack = [&](int from, int to, const AffineMap& pair) {
    const AffineMap whole = Then(Then(inverse[from], pair), field[to]);
    return warpref::Inverse(warpref::WeightedSum(0.5, whole, AffineMap()));
  };
  const AffineMap throughA = Then(Then(halfWayBack(1, 2, p12), inverse[1]), rigid(1));
  const AffineMap throughB = Then(Then(halfWayBack(2, 1, p21), inverse[2]), rigid(2));
  const AffineMap throughC = Then(Then(Then(halfWayBack(2, 1, p21), inverse[2]), p23), rigid(3));
  const AffineMap throughD = Then(Then(Then(halfWayBack(1, 2, p12), inverse[1]), p10), rigid(0));
  // Ramps whose values are whole at whole pixels: linear under the resampler.
  const std::function<double(const Point&)> ramps[3] = {
      [](const Point& q) { return 10 + 2 * q[0] + 2 * q[1]; },
      [](const Point& q) { return 10 + 3 * q[0] + q[1]; },
      [](const Point& q) { return 10 + q[0] + 3 * q[1]; }};

  // Two layouts: red shows candidate C, green D, blue A, then B.
  struct Layout {
    int ramped[3];  // the section whose channel c is the ramp
    int low[3];     // the section whose channel c is 10; the other two are 250
    AffineMap through[3];
  };
  const Layout layouts[2] = {{{3, 0, 1}, {1, 2, 0}, {throughC, throughD, throughA}},
                             {{3, 0, 2}, {1, 2, 0}, {throughC, throughD, throughB}}};
  std::vector<Point> probes;
  for (double y = 18; y <= 30; y += 3)
    for (double x = 24; x <= 40; x += 4)
      probes.push_back({{x, y}});
  for (const Layout& layout : layouts) {
    for (int s = 0; s < 4; ++s) {
      auto picture = UpsamplePicture::New();
      picture->SetRegions(UpsamplePicture::SizeType{{kW, kH}});
      picture->Allocate();
      for (unsigned y = 0; y < kH; ++y)
        for (unsigned x = 0; x < kW; ++x) {
          Pixel p;
          for (int c = 0; c < 3; ++c) {
            const double value = s == layout.ramped[c]  ? ramps[c]({{double(x), double(y)}})
                                 : s == layout.low[c] ? 10
                                                      : 250;
            p[c] = static_cast<unsigned char>(value);
          }
          picture->SetPixel({{x, y}}, p);
        }
      auto writer = itk::ImageFileWriter<UpsamplePicture>::New();
      writer->SetFileName(settings.sectionFiles[static_cast<size_t>(s)]);
      writer->SetInput(picture);
      writer->Update();
    }
    UpsampleColourVolume::Pointer output = NewUpsampledVolume(volume);
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(UpsampleDeformable(volume, output, settings, out, error)) << error;
    for (const Point& p : probes) {
      const Pixel got = output->GetPixel({{static_cast<long>(p[0]), static_cast<long>(p[1]), 3}});
      for (int c = 0; c < 3; ++c) {
        const double sample = std::floor(ramps[c](layout.through[c](p)));
        EXPECT_NEAR(got[c], std::floor((sample + 250) / 2), 1.01)
            << "channel " << c << " at (" << p[0] << ", " << p[1] << ")";
      }
    }
  }

  // Every sample lies well inside its picture, and the fixture tells the
  // outer chain from one without its pair field, with the pair field of the
  // other direction, or through the other inner section: each moves every
  // sample of candidate C by more than twice the tolerance.
  for (const Layout& layout : layouts)
    for (int c = 0; c < 3; ++c)
      for (const Point& p : probes) {
        const Point q = layout.through[c](p);
        EXPECT_TRUE(q[0] > 1 && q[1] > 1 && q[0] < kW - 2 && q[1] < kH - 2) << q[0] << " " << q[1];
      }
  const AffineMap halfWay21 = halfWayBack(2, 1, p21);
  const AffineMap wrongChains[] = {Then(Then(halfWay21, inverse[2]), rigid(3)),
                                   Then(Then(Then(halfWay21, inverse[2]), warpref::Inverse(p23)), rigid(3)),
                                   Then(Then(Then(halfWayBack(1, 2, p12), inverse[1]), p23), rigid(3))};
  for (const AffineMap& wrong : wrongChains)
    for (const Point& p : probes)
      EXPECT_GT(std::abs(ramps[0](wrong(p)) - ramps[0](throughC(p))), 4.5) << p[0] << " " << p[1];
  fs::remove_all(folder);
}

TEST(DeformableUpsampling, ShiftedSectionsMeetHalfWay)
{
  // A stripe in column 2 of section 0 and in column 6 of section 1; the pair
  // fields say section 1 lies 4 units to the right of section 0.
  Stack stack("shift");
  stack.AddSection([](unsigned x) { return x == 2 ? P(200, 100, 0) : P(0, 0, 0); });
  stack.AddSection([](unsigned x) { return x == 6 ? P(100, 200, 0) : P(0, 0, 0); });
  stack.BuildVolume();
  stack.WriteFields(4.0f);

  UpsampleColourVolume::Pointer output = NewUpsampledVolume(stack.volume);
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(UpsampleDeformable(stack.volume, output, stack.settings, out, error)) << error;
  ASSERT_EQ(output->GetLargestPossibleRegion().GetSize()[2], 3u);
  for (unsigned y = 0; y < kNy; ++y) {
    EXPECT_EQ(At(output, 4, y, 1), P(150, 150, 0)) << "row " << y;
    EXPECT_EQ(At(output, 2, y, 1), P(0, 0, 0));
    // Column 6 of section 1 came from beyond its picture: its background
    // colour (the border mean, (10, 20, 0)), not the caller's white.
    EXPECT_EQ(At(output, 6, y, 1), MergeTwo(P(0, 0, 0), SectionBackgroundColour(stack.pictures[1])));
    EXPECT_EQ(At(output, 6, y, 1), P(5, 10, 0));
    EXPECT_EQ(At(output, 2, y, 0), P(200, 100, 0));
    EXPECT_EQ(At(output, 6, y, 2), P(100, 200, 0));
  }
  // Every read is announced, the inner pair's fields before the pictures.
  const std::string log = out.str();
  const size_t field = log.find("reading " + PairFieldPath(stack.settings.workFolder, 0, 1));
  const size_t picture = log.find("reading " + stack.settings.sectionFiles[0]);
  EXPECT_NE(field, std::string::npos);
  EXPECT_NE(picture, std::string::npos);
  EXPECT_LT(field, picture);
}

TEST(DeformableUpsampling, TwoNeighbourFormReadsEachHalfInTurn)
{
  Stack stack("twohalves");
  stack.AddSection([](unsigned) { return P(255, 0, 10); });
  stack.AddSection([](unsigned) { return P(254, 1, 21); });
  stack.BuildVolume();
  stack.WriteFields(0.0f);
  UpsamplingSettings settings = stack.settings;
  settings.measure.clear();
  settings.wholeGridOrigin = true;
  settings.plainPictures = true;
  settings.interleavedReads = true;

  UpsampleColourVolume::Pointer output = NewUpsampledVolume(stack.volume);
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(UpsampleDeformable(stack.volume, output, settings, out, error)) << error;
  const std::string& f = settings.workFolder;
  const std::string expected = "z 0\nreading " + InverseSectionFieldPath(f, 0) + "\nreading " + PairFieldPath(f, 0, 1) +
                               "\nreading " + SectionFieldPath(f, 1) + "\nreading " + settings.sectionFiles[0] +
                               "\nreading " + InverseSectionFieldPath(f, 1) + "\nreading " + PairFieldPath(f, 1, 0) +
                               "\nreading " + SectionFieldPath(f, 0) + "\nreading " + settings.sectionFiles[1] + "\n";
  EXPECT_EQ(out.str(), expected);
  // 255 and 254 average to 254, 0 and 1 to 0.
  EXPECT_EQ(At(output, 3, 1, 1), P(254, 0, 15));

  // An output with fewer than 2n - 1 slices is refused.
  auto small = UpsampleColourVolume::New();
  small->SetRegions(UpsampleColourVolume::SizeType{{kNx, kNy, 2}});
  small->Allocate();
  EXPECT_FALSE(UpsampleDeformable(stack.volume, small, settings, out, error));
  EXPECT_FALSE(error.empty());
}

TEST(DeformableUpsampling, MissingInputsAreReportedAndNothingRaises)
{
  Stack stack("missing");
  stack.AddSection([](unsigned) { return P(10, 20, 30); });
  stack.AddSection([](unsigned) { return P(30, 20, 10); });
  stack.BuildVolume();
  stack.WriteFields(0.0f);
  const std::string pairPath = PairFieldPath(stack.settings.workFolder, 1, 0);
  fs::remove(pairPath);

  UpsampleColourVolume::Pointer output = NewUpsampledVolume(stack.volume);
  std::ostringstream out;
  std::string error;
  EXPECT_FALSE(UpsampleDeformable(stack.volume, output, stack.settings, out, error));
  EXPECT_NE(error.find(pairPath), std::string::npos) << error;
  EXPECT_NE(out.str().rfind("reading " + pairPath), std::string::npos);

  UpsamplingSettings noFolder = stack.settings;
  noFolder.workFolder = "";
  EXPECT_FALSE(UpsampleDeformable(stack.volume, output, noFolder, out, error));
  EXPECT_NE(error.find("work folder"), std::string::npos);

  UpsamplingSettings shortTable = stack.settings;
  shortTable.sectionTransforms.pop_back();
  EXPECT_FALSE(UpsampleDeformable(stack.volume, output, shortTable, out, error));
  EXPECT_FALSE(error.empty());

  // One section: copied, no field read, no "z" line, no folder needed.
  Stack single("single");
  single.AddSection([](unsigned x) { return P(static_cast<unsigned char>(x), 0, 0); });
  single.BuildVolume();
  single.settings.workFolder = "";
  UpsampleColourVolume::Pointer one = NewUpsampledVolume(single.volume);
  ASSERT_EQ(one->GetLargestPossibleRegion().GetSize()[2], 1u);
  std::ostringstream quiet;
  EXPECT_TRUE(UpsampleDeformable(single.volume, one, single.settings, quiet, error)) << error;
  EXPECT_EQ(At(one, 5, 1, 0), P(5, 0, 0));
  EXPECT_EQ(quiet.str().find("z "), std::string::npos);
}

TEST(DeformableUpsampling, MaskAndBackground)
{
  auto mask = UpsampleMaskVolume::New();
  mask->SetRegions(UpsampleMaskVolume::SizeType{{2, 1, 2}});
  mask->Allocate();
  const unsigned char values[4] = {0, 3, 2, 1};
  std::copy(values, values + 4, mask->GetBufferPointer());
  auto doubled = UpsampleMask(mask);
  ASSERT_EQ(doubled->GetLargestPossibleRegion().GetSize()[2], 3u);
  const unsigned char expected[6] = {0, 3, 2, 3, 2, 1};
  EXPECT_TRUE(std::equal(expected, expected + 6, doubled->GetBufferPointer()));

  // Border of a 4 x 3 picture: everything but the two inner pixels.
  auto picture = UpsamplePicture::New();
  picture->SetRegions(UpsamplePicture::SizeType{{4, 3}});
  picture->Allocate();
  picture->FillBuffer(P(10, 21, 0));
  picture->SetPixel({{1, 1}}, P(250, 250, 250));
  picture->SetPixel({{2, 1}}, P(250, 250, 250));
  picture->SetPixel({{0, 0}}, P(20, 21, 9));
  // Ten border pixels: red (9 x 10 + 20) / 10 = 11, blue 9 / 10 truncated to 0.
  EXPECT_EQ(SectionBackgroundColour(picture), P(11, 21, 0));
}

TEST(NeighbourMerging, TwoAndFourNeighbours)
{
  EXPECT_EQ(MergeTwo(P(10, 200, 31), P(11, 100, 0)), P(10, 150, 15));
  const std::array<double, 3> redAxis{{1, 0, 0}};
  struct Case {
    UpsamplingMeasure measure;
    std::array<double, 3> vector;
    Pixel p0, p1, p2, p3, expected;
  } cases[] = {
      // Channel medians: red 10, 20, 11, 40 gives 15.5, written 15.
      {UpsamplingMeasure::RGBMedian, redAxis, P(10, 0, 9), P(20, 0, 9), P(11, 0, 9), P(40, 0, 9), P(15, 0, 9)},
      // Keys 4, 1, 3, 2: the middle keys belong to p3 and p2.
      {UpsamplingMeasure::ColorValueMedian, redAxis, P(4, 10, 0), P(1, 50, 0), P(3, 90, 7), P(2, 20, 9),
       P(2, 55, 8)},
      // Equal keys keep the order: p1 and p2 are averaged.
      {UpsamplingMeasure::ColorValueMedian, {{0, 0, 1}}, P(0, 0, 5), P(10, 20, 5), P(30, 40, 5), P(90, 90, 5),
       P(20, 30, 5)},
      {UpsamplingMeasure::LuminanceMedian, redAxis, P(40, 40, 40), P(10, 10, 10), P(30, 30, 30), P(20, 20, 20),
       P(25, 25, 25)},
      // Outlier elimination has no four-neighbour rule: the two inner neighbours' mean.
      {UpsamplingMeasure::OutlierElimination, redAxis, P(10, 10, 10), P(13, 13, 13), P(250, 0, 0), P(11, 12, 10),
       P(11, 11, 11)},
      {UpsamplingMeasure::OutlierElimination, redAxis, P(10, 20, 30), P(20, 41, 0), P(250, 0, 0), P(0, 0, 0),
       P(15, 30, 15)},
      {UpsamplingMeasure::HSVMedian, redAxis, P(255, 0, 0), P(255, 0, 0), P(255, 0, 0), P(0, 0, 255),
       P(255, 0, 0)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MergeFour(c.measure, c.vector, c.p0, c.p1, c.p2, c.p3), c.expected)
        << UpsamplingMeasureName(c.measure);

  // Reddish hues near 0 and near 1 are not averaged around the circle: the
  // median hue of 0.02, 0.03, 0.97 and 0.98 is 0.5, a cyan.
  const Pixel cyan = MergeFour(UpsamplingMeasure::HSLMedian, redAxis, P(255, 31, 0), P(255, 46, 0), P(255, 0, 46),
                               P(255, 0, 31));
  EXPECT_LT(cyan[0], 10);
  EXPECT_GT(cyan[1], 240);
  EXPECT_GT(cyan[2], 240);

  bool matched = true;
  EXPECT_EQ(UpsamplingMeasureOf("rgb median", matched), UpsamplingMeasure::RGBMedian);
  EXPECT_FALSE(matched);
  EXPECT_EQ(UpsamplingMeasureOf("Hue median", matched), UpsamplingMeasure::HueMedian);
  EXPECT_TRUE(matched);
}
