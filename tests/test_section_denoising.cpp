// Denoising a section from its warped neighbours: the per-pixel rules, the
// neighbour tables, and small stacks with displacement fields written by the
// test into a temporary work folder.
#include "DenoiseThread.h"
#include "DeformableUpsampling.h"
#include "FieldWarpReference.h"
#include "PyramidBMP.h"
#include "QuickSort.h"
#include "SectionDenoising.h"

#include <itkDisplacementFieldTransform.h>
#include <itkImageFileWriter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Pixel = DenoisePixel;
using Picture = itk::Image<Pixel, 2>;

Pixel P(unsigned char r, unsigned char g, unsigned char b)
{
  Pixel p;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  return p;
}

Pixel Grey(unsigned char v) { return P(v, v, v); }

bool Same(const Pixel& a, const Pixel& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

std::string Text(const Pixel& p)
{
  return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

}  // namespace

// ---- per-pixel rules ----

TEST(DenoisePixelRules, MedianOfSortsAndAveragesAnEvenCount)
{
  struct Case {
    std::vector<float> values;
    double median;
  };
  const Case cases[] = {
      {{10, 200, 30}, 30}, {{200, 30, 10}, 30}, {{30, 10, 200}, 30}, {{5}, 5},
      {{1, 2}, 1.5},       {{4, 1, 3, 2}, 2.5}, {{7, 7, 7}, 7},
  };
  QuickSort sorter;
  for (const Case& c : cases) {
    std::vector<float> values = c.values;
    EXPECT_DOUBLE_EQ(MedianOf(values.data(), static_cast<int>(values.size()), sorter), c.median)
        << "case of " << c.values.size() << " values starting " << c.values[0];
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  }
}

TEST(DenoisePixelRules, RgbMedianTakesEachChannelOnItsOwn)
{
  QuickSort sorter;
  Pixel result;
  ASSERT_TRUE(OnePairMedian(UpsamplingMeasure::RGBMedian, P(10, 200, 30), P(20, 100, 40), P(30, 150, 20), sorter,
                            result));
  EXPECT_TRUE(Same(result, P(20, 150, 30))) << Text(result);

  // Red 10, 200 and 30 give 30 whichever of the three holds which.
  const Pixel reds[3] = {P(10, 0, 0), P(200, 0, 0), P(30, 0, 0)};
  int order[3] = {0, 1, 2};
  do {
    ASSERT_TRUE(OnePairMedian(UpsamplingMeasure::RGBMedian, reds[order[0]], reds[order[1]], reds[order[2]], sorter,
                              result));
    EXPECT_EQ(result[0], 30);
  } while (std::next_permutation(order, order + 3));
}

TEST(DenoisePixelRules, HsvMedianOrdersHuesOnThePlainLine)
{
  // Hues of about 350, 5 and 10 degrees: the plain median is 10, not the 5 a
  // median around the circle would give.
  QuickSort sorter;
  Pixel result;
  ASSERT_TRUE(
      OnePairMedian(UpsamplingMeasure::HSVMedian, P(255, 0, 42), P(255, 21, 0), P(255, 42, 0), sorter, result));
  EXPECT_EQ(result[0], 255);
  EXPECT_NEAR(result[1], 42, 1);
  EXPECT_EQ(result[2], 0);

  // Three equal colours come back through the conversion, within its truncation.
  for (UpsamplingMeasure m : {UpsamplingMeasure::HSLMedian, UpsamplingMeasure::HSVMedian}) {
    const Pixel c = P(200, 120, 40);
    ASSERT_TRUE(OnePairMedian(m, c, c, c, sorter, result));
    for (unsigned ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(result[ch], c[ch], 1) << "measure " << UpsamplingMeasureName(m);
  }
}

TEST(DenoisePixelRules, MeasuresWithoutAOnePairRuleLeaveThePixel)
{
  QuickSort sorter;
  for (const char* name : {"Luminance median", "Hue median", "Color value median", "Outlier elimination"}) {
    bool known = false;
    const UpsamplingMeasure m = UpsamplingMeasureOf(name, known);
    ASSERT_TRUE(known);
    Pixel result = P(1, 2, 3);
    EXPECT_FALSE(OnePairMedian(m, P(10, 10, 10), P(20, 20, 20), P(30, 30, 30), sorter, result)) << name;
    EXPECT_TRUE(Same(result, P(1, 2, 3))) << name;
  }
  // Any other text is the RGB median.
  bool known = true;
  EXPECT_EQ(UpsamplingMeasureOf("rgb median", known), UpsamplingMeasure::RGBMedian);
  EXPECT_FALSE(known);
}

TEST(DenoisePixelRules, GreyKeyIsItsValue)
{
  for (int v = 0; v < 256; ++v)
    ASSERT_EQ(DenoiseLuminanceKey(Grey(static_cast<unsigned char>(v))), static_cast<float>(v)) << v;
}

TEST(DenoisePixelRules, LuminanceMedianWritesOneWholeCandidate)
{
  QuickSort sorter;
  // Seven different colours of one key; equal keys keep their order, so five
  // of them give the third, seven the fourth.
  const Pixel equal[7] = {P(0, 6, 6), P(1, 4, 14), P(2, 2, 22), P(3, 0, 30), P(7, 3, 3), P(8, 1, 11), P(14, 0, 0)};
  for (const Pixel& p : equal)
    ASSERT_EQ(DenoiseLuminanceKey(p), DenoiseLuminanceKey(equal[0]));
  EXPECT_TRUE(Same(LuminanceMedianCandidate(equal, 5, sorter), equal[2]));
  EXPECT_TRUE(Same(LuminanceMedianCandidate(equal, 7, sorter), equal[3]));

  // A target whose key lies between two lower and two higher neighbours stays;
  // with three and three it stays too.
  const Pixel five[5] = {P(90, 30, 30), Grey(10), P(200, 200, 250), Grey(20), P(40, 250, 40)};
  EXPECT_TRUE(Same(LuminanceMedianCandidate(five, 5, sorter), five[0]));
  const Pixel seven[7] = {Grey(1), Grey(200), Grey(2), Grey(201), Grey(3), Grey(202), P(120, 60, 30)};
  EXPECT_TRUE(Same(LuminanceMedianCandidate(seven, 7, sorter), seven[6]));

  // Whatever the candidates, the result is one of them, never a mix of channels.
  unsigned seed = 7;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<unsigned char>((seed >> 16) & 0xff);
  };
  for (int run = 0; run < 200; ++run) {
    Pixel c[7];
    for (Pixel& p : c)
      p = P(next(), next(), next());
    for (int count : {5, 7}) {
      const Pixel r = LuminanceMedianCandidate(c, count, sorter);
      EXPECT_TRUE(std::any_of(c, c + count, [&r](const Pixel& p) { return Same(p, r); })) << Text(r);
    }
  }
}

// ---- neighbour tables ----

namespace {

std::vector<std::vector<int>> Rows(const std::vector<DenoiseStep>& steps)
{
  std::vector<std::vector<int>> rows;
  for (const DenoiseStep& s : steps) {
    std::vector<int> row{s.target};
    row.insert(row.end(), s.neighbours.begin(), s.neighbours.end());
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

TEST(DenoiseTables, NeighboursOfEachSection)
{
  using R = std::vector<std::vector<int>>;
  EXPECT_EQ(Rows(DenoiseSteps(TwoPairNeighbours(), 5)),
            (R{{0, 1, 2, 3, 4}, {1, 2, 3, 4, 0}, {2, 1, 3, 0, 4}, {3, 2, 1, 0, 4}, {4, 3, 2, 1, 0}}));
  EXPECT_EQ(Rows(DenoiseSteps(ThreePairNeighbours(), 9)),
            (R{{0, 1, 2, 3, 4, 5, 6},
               {1, 2, 3, 4, 5, 6, 7},
               {2, 3, 4, 5, 6, 7, 8},
               {3, 2, 4, 1, 5, 0, 6},
               {4, 3, 5, 2, 6, 1, 7},
               {5, 4, 6, 3, 7, 2, 8},
               {6, 5, 4, 3, 2, 1, 0},
               {7, 6, 5, 4, 3, 2, 1},
               {8, 7, 6, 5, 4, 3, 2}}));
  EXPECT_EQ(Rows(DenoiseThread::Steps(3)), (R{{0, 1, 2}, {1, 0, 2}, {2, 1, 0}}));
  EXPECT_EQ(Rows(DenoiseThread::Steps(4)), (R{{0, 1, 2}, {1, 0, 2}, {2, 1, 3}, {3, 2, 1}}));

  // Too short for the table: no step at all, so no section outside the stack is read.
  EXPECT_TRUE(DenoiseSteps(TwoPairNeighbours(), 4).empty());
  EXPECT_TRUE(DenoiseSteps(ThreePairNeighbours(), 8).empty());
  EXPECT_TRUE(DenoiseThread::Steps(2).empty());
  EXPECT_TRUE(DenoiseThread::Steps(0).empty());
}

// ---- stacks with fields ----

namespace {

constexpr unsigned kNx = 8, kNy = 4;

// A work folder with section pictures and fields, and the stack they belong
// to: voxel (x, y) of a slice sits at (x + 0.5, y + 0.5), as the loader
// places it.
class DenoiseStackTest : public ::testing::Test {
protected:
  fs::path folder = fs::temp_directory_path() / ("vexalo_denoise_" + std::to_string(getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  DenoiseInputs inputs;
  std::vector<std::string> lines;
  std::vector<int> gauge;
  DenoiseLog log;
  QuickSort sorter;

  void SetUp() override
  {
    fs::remove_all(folder);
    fs::create_directories(folder);
    inputs.workFolder = folder.string();
    log.line = [this](const std::string& text) { lines.push_back(text); };
    log.gauge = [this](int value) { gauge.push_back(value); };
  }
  void TearDown() override { fs::remove_all(folder); }

  static Picture::Pointer PictureOf(const std::function<Pixel(unsigned x, unsigned y)>& colour)
  {
    auto picture = Picture::New();
    picture->SetRegions(Picture::SizeType{{kNx, kNy}});
    picture->Allocate();
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < kNx; ++x)
        picture->SetPixel({{x, y}}, colour(x, y));
    return picture;
  }

  // A pyramid file of pixel size 1 for the next section; its transform puts
  // the stack's grid points on the picture's pixel centres.
  void AddPyramidSection(const Picture::Pointer& picture)
  {
    const std::string file = (folder / ("s" + std::to_string(inputs.sectionFiles.size()) + ".p.bmp")).string();
    PyramidBMP writer;
    ASSERT_TRUE(writer.WriteBMP(file.c_str(), picture, 1.0f, 1.0f));
    AddTransform(0.5);
    inputs.sectionFiles.push_back(file);
  }

  // A plain picture file; read at the input pixel size with its first pixel at (0, 0).
  void AddPlainSection(const Picture::Pointer& picture)
  {
    const std::string file = (folder / ("s" + std::to_string(inputs.sectionFiles.size()) + ".png")).string();
    auto writer = itk::ImageFileWriter<Picture>::New();
    writer->SetFileName(file);
    writer->SetInput(picture);
    writer->Update();
    AddTransform(0.0);
    inputs.sectionFiles.push_back(file);
  }

  void AddTransform(double shift)
  {
    auto t = itk::Euler2DTransform<double>::New();
    auto translation = t->GetTranslation();
    translation[0] = translation[1] = shift;
    t->SetTranslation(translation);
    inputs.sectionTransforms.push_back(t);
  }

  static DenoiseVolume::Pointer VolumeOf(const std::vector<Picture::Pointer>& slices)
  {
    auto volume = DenoiseVolume::New();
    volume->SetRegions(DenoiseVolume::SizeType{{kNx, kNy, slices.size()}});
    const double spacing[3] = {1.0, 1.0, 8.0};
    const double origin[3] = {0.5, 0.5, 0.0};
    volume->SetSpacing(spacing);
    volume->SetOrigin(origin);
    volume->Allocate();
    for (unsigned z = 0; z < slices.size(); ++z)
      for (unsigned y = 0; y < kNy; ++y)
        for (unsigned x = 0; x < kNx; ++x)
          volume->SetPixel({{x, y, z}}, slices[z]->GetPixel({{x, y}}));
    return volume;
  }

  // A constant shift (dx, 0) over kNx x kNy points from `originX`; outside
  // them a field moves nothing.
  static void WriteField(const std::string& path, float dx, double originX = 0.5)
  {
    using Field = itk::Image<itk::Vector<float, 2>, 2>;
    auto field = Field::New();
    field->SetRegions(Field::SizeType{{kNx, kNy}});
    const double origin[2] = {originX, 0.5};
    field->SetOrigin(origin);
    field->Allocate();
    itk::Vector<float, 2> v;
    v[0] = dx;
    v[1] = 0.0f;
    field->FillBuffer(v);
    auto writer = itk::ImageFileWriter<Field>::New();
    writer->SetFileName(path);
    writer->SetInput(field);
    writer->Update();
  }

  // Zero inverse and section fields and constant pair fields for every pair
  // within `reach` sections.
  void WriteFields(int count, int reach, float pairShift = 0.0f)
  {
    const std::string& f = inputs.workFolder;
    for (int i = 0; i < count; ++i) {
      WriteField(InverseSectionFieldPath(f, i), 0.0f);
      WriteField(SectionFieldPath(f, i), 0.0f);
      for (int k = std::max(0, i - reach); k <= std::min(count - 1, i + reach); ++k)
        if (k != i)
          WriteField(PairFieldPath(f, i, k), pairShift);
    }
  }

  static Pixel At(const DenoiseVolume* v, unsigned x, unsigned y, unsigned z) { return v->GetPixel({{x, y, z}}); }

  static bool SliceIs(const DenoiseVolume* v, unsigned z, const std::function<Pixel(unsigned, unsigned)>& colour,
                      unsigned columns = kNx)
  {
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < columns; ++x)
        if (!Same(At(v, x, y, z), colour(x, y))) {
          ADD_FAILURE() << "slice " << z << " at (" << x << ", " << y << "): " << Text(At(v, x, y, z))
                        << " instead of " << Text(colour(x, y));
          return false;
        }
    return true;
  }
};

// Columns of different greys, so that a misplaced neighbour shows.
Pixel Ramp(unsigned x, unsigned) { return Grey(static_cast<unsigned char>(20 + 25 * x)); }
Pixel Dark(unsigned, unsigned) { return Grey(0); }

}  // namespace

TEST_F(DenoiseStackTest, OnePairRemovesANoisyPixelUnderZeroFields)
{
  for (int s = 0; s < 3; ++s)
    AddPyramidSection(PictureOf(Ramp));
  WriteFields(3, 1);
  // Every slice has a noisy pixel; only the inner one has neighbours on both sides.
  std::vector<Picture::Pointer> slices;
  for (int s = 0; s < 3; ++s) {
    slices.push_back(PictureOf(Ramp));
    slices.back()->SetPixel({{3, 2}}, P(255, 0, 255));
  }
  DenoiseVolume::Pointer stack = VolumeOf(slices);

  itk::SmartPointer<SectionFieldTransform> inverse;
  std::string error;
  ASSERT_TRUE(DenoiseStack(DenoisePairs::One, stack, inputs, sorter, log, inverse, error)) << error;
  EXPECT_TRUE(SliceIs(stack, 1, Ramp));
  EXPECT_TRUE(Same(At(stack, 3, 2, 0), P(255, 0, 255)));
  EXPECT_TRUE(Same(At(stack, 3, 2, 2), P(255, 0, 255)));
  ASSERT_TRUE(inverse);
  EXPECT_EQ(gauge, std::vector<int>{0});
  const std::vector<std::string> expected{"Denoising1",
                                          InverseSectionFieldPath(inputs.workFolder, 1),
                                          "RGB median",
                                          "reading " + inputs.sectionFiles[0],
                                          "reading " + inputs.sectionFiles[2],
                                          PairFieldPath(inputs.workFolder, 1, 2)};
  EXPECT_EQ(lines, expected);

  // A measure without a pixel rule reads as usual and changes nothing, and
  // one that is none of the names prints no name.
  DenoiseVolume::Pointer again = VolumeOf(slices);
  for (const char* measure : {"Outlier elimination", "median"}) {
    inputs.measure = measure;
    lines.clear();
    ASSERT_TRUE(DenoiseStack(DenoisePairs::One, again, inputs, sorter, log, inverse, error)) << error;
    EXPECT_EQ(lines.size(), measure == std::string("median") ? 5u : 6u) << measure;
  }
  EXPECT_TRUE(Same(At(again, 3, 2, 1), At(stack, 3, 2, 1)));  // "median" is the RGB median
}

TEST_F(DenoiseStackTest, OnePairConstantShiftAlignsAShiftedNeighbour)
{
  // The neighbours show the target's picture two pixels further right, and the
  // pair fields say so; a neighbour taken unshifted would disagree in columns 4 and 5.
  const auto target = [](unsigned x, unsigned) { return x < 4 ? Grey(40) : Grey(220); };
  const auto shifted = [](unsigned x, unsigned) { return x < 6 ? Grey(40) : Grey(220); };
  AddPyramidSection(PictureOf(shifted));
  AddPyramidSection(PictureOf(target));
  AddPyramidSection(PictureOf(shifted));
  WriteFields(3, 1, 2.0f);
  Picture::Pointer noisy = PictureOf(target);
  for (unsigned x = 0; x < kNx; ++x)
    noisy->SetPixel({{x, 1}}, P(250, 0, 0));
  DenoiseVolume::Pointer stack = VolumeOf({PictureOf(shifted), noisy, PictureOf(shifted)});

  itk::SmartPointer<SectionFieldTransform> inverse;
  std::string error;
  ASSERT_TRUE(DenoiseSection(DenoisePairs::One, stack, stack, 1, {0, 2}, inputs, sorter, log, inverse, error))
      << error;
  // Columns 6 and 7 take neighbour points beyond the pictures.
  EXPECT_TRUE(SliceIs(stack, 1, target, 6));
}

TEST_F(DenoiseStackTest, AStepThatCannotRunLeavesTheSection)
{
  for (int s = 0; s < 3; ++s)
    AddPyramidSection(PictureOf(Ramp));
  WriteFields(3, 1);
  const auto noisy = [](unsigned x, unsigned y) { return x == 2 && y == 2 ? Grey(255) : Ramp(x, y); };
  DenoiseVolume::Pointer stack = VolumeOf({PictureOf(Ramp), PictureOf(noisy), PictureOf(Ramp)});
  itk::SmartPointer<SectionFieldTransform> inverse;
  std::string error;

  // A neighbour outside the stack, a section without a table row, a missing
  // field and a picture that cannot be read.
  EXPECT_FALSE(DenoiseSection(DenoisePairs::One, stack, stack, 1, {0, 3}, inputs, sorter, log, inverse, error));
  EXPECT_EQ(error, "Section 3 is not in the stack");
  EXPECT_FALSE(DenoiseSection(DenoisePairs::One, stack, stack, 1, {-1, 2}, inputs, sorter, log, inverse, error));
  inputs.sectionFiles.pop_back();
  EXPECT_FALSE(DenoiseSection(DenoisePairs::One, stack, stack, 1, {0, 2}, inputs, sorter, log, inverse, error));
  AddPyramidSection(PictureOf(Ramp));
  inputs.sectionTransforms.pop_back();
  fs::remove(PairFieldPath(inputs.workFolder, 1, 2));
  EXPECT_FALSE(DenoiseSection(DenoisePairs::One, stack, stack, 1, {0, 2}, inputs, sorter, log, inverse, error));
  EXPECT_NE(error.find("deformationF1M2.mha"), std::string::npos) << error;
  WriteFields(3, 1);
  inputs.sectionFiles[0] = (folder / "missing.p.bmp").string();
  EXPECT_FALSE(DenoiseSection(DenoisePairs::One, stack, stack, 1, {0, 2}, inputs, sorter, log, inverse, error));
  EXPECT_NE(error.find("missing.p.bmp"), std::string::npos) << error;
  EXPECT_TRUE(SliceIs(stack, 1, noisy));

  // Too short a stack for a table is refused before anything is read.
  lines.clear();
  EXPECT_FALSE(DenoiseStack(DenoisePairs::Two, stack, inputs, sorter, log, inverse, error));
  EXPECT_EQ(error, "Denoising from 2 neighbour pairs needs at least 5 sections");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(gauge.back(), 0);
}

TEST_F(DenoiseStackTest, TwoPairsTakeTheMedianCandidateOfTheNeighbourFiles)
{
  inputs.inputPixelSizeX = inputs.inputPixelSizeY = 1.0;
  std::vector<Picture::Pointer> slices;
  for (int s = 0; s < 5; ++s) {
    AddPlainSection(PictureOf(Ramp));
    // Each slice of the stack has its own noisy pixel; the files are clean.
    slices.push_back(PictureOf(Ramp));
    slices.back()->SetPixel({{static_cast<unsigned>(s), 1}}, P(0, 255, 0));
  }
  WriteFields(5, 4);
  DenoiseVolume::Pointer stack = VolumeOf(slices);

  itk::SmartPointer<SectionFieldTransform> inverse;
  std::string error;
  ASSERT_TRUE(DenoiseStack(DenoisePairs::Two, stack, inputs, sorter, log, inverse, error)) << error;
  for (unsigned z = 0; z < 5; ++z)
    EXPECT_TRUE(SliceIs(stack, z, Ramp));
  ASSERT_TRUE(inverse);
  // The first step: the banner, then its four neighbours in table order.
  ASSERT_GE(lines.size(), 5u);
  const std::vector<std::string> first(lines.begin(), lines.begin() + 5);
  EXPECT_EQ(first, (std::vector<std::string>{"Denoising1", "reading " + inputs.sectionFiles[1],
                                             "reading " + inputs.sectionFiles[2], "reading " + inputs.sectionFiles[3],
                                             "reading " + inputs.sectionFiles[4]}));
  EXPECT_EQ(lines.size(), 25u);
  EXPECT_EQ(gauge, std::vector<int>{0});

  // A pixel size that is not a number reads as 0 and is refused.
  inputs.inputPixelSizeX = 0.0;
  EXPECT_FALSE(DenoiseStack(DenoisePairs::Two, stack, inputs, sorter, log, inverse, error));
  EXPECT_EQ(error, "The input pixel size must be larger than 0");
}

TEST_F(DenoiseStackTest, ThreePairsWarpThroughInverseThenPairThenNeighbourField)
{
  // Pair fields move +20 and the neighbours' fields -20 back, but the latter
  // cover only the points 20 further right: a point reaches them only after
  // the pair field has moved it, so the neighbours line up only in that order.
  std::vector<Picture::Pointer> slices;
  for (int s = 0; s < 9; ++s)
    slices.push_back(PictureOf(s == 4 ? Dark : Ramp));
  DenoiseVolume::Pointer stack = VolumeOf(slices);
  DenoiseVolume::Pointer copy = VolumeOf(slices);
  const std::string& f = inputs.workFolder;
  WriteField(InverseSectionFieldPath(f, 4), 0.0f);
  for (int k : {1, 2, 3, 5, 6, 7}) {
    WriteField(PairFieldPath(f, 4, k), 20.0f);
    WriteField(SectionFieldPath(f, k), -20.0f, 20.5);
  }

  itk::SmartPointer<SectionFieldTransform> inverse;
  std::string error;
  ASSERT_TRUE(
      DenoiseSection(DenoisePairs::Three, stack, copy, 4, {3, 5, 2, 6, 1, 7}, inputs, sorter, log, inverse, error))
      << error;
  EXPECT_TRUE(SliceIs(stack, 4, Ramp));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(inverse);  // three pairs keep no field
  EXPECT_EQ(gauge, std::vector<int>{44});
}

TEST_F(DenoiseStackTest, ThreePlacesReadOnlyTheStackAsItWas)
{
  // Every step ranks the sections as they were before the run, never one an
  // earlier step has denoised.
  std::vector<Picture::Pointer> slices;
  for (int s = 0; s < 9; ++s)
    slices.push_back(PictureOf([s](unsigned, unsigned) { return Grey(static_cast<unsigned char>(100 + 10 * s)); }));
  slices[4] = PictureOf(Dark);
  WriteFields(9, 6);
  DenoiseVolume::Pointer stack = VolumeOf(slices);

  itk::SmartPointer<SectionFieldTransform> inverse;
  std::string error;
  ASSERT_TRUE(DenoiseStack(DenoisePairs::Three, stack, inputs, sorter, log, inverse, error)) << error;
  // Section 3 ranks 120, 0, 110, 150, 100, 160 and itself 130: 120. Section 4,
  // done after it, ranks 130, 150, 120, 160, 110, 170 and 0: 130; had it read
  // section 3 denoised (120), it would give 120.
  EXPECT_EQ(At(stack, 2, 2, 3)[0], 120);
  EXPECT_EQ(At(stack, 2, 2, 4)[0], 130);
  EXPECT_EQ(gauge, (std::vector<int>{0, 11, 22, 33, 44, 55, 66, 77, 88, 0}));
}

// ---- the whole-stack thread ----

namespace {

// Records the calls instead of denoising.
class RecordingDenoiseThread : public DenoiseThread {
public:
  RecordingDenoiseThread() : DenoiseThread(nullptr) {}
  ~RecordingDenoiseThread() override { Stop(); }
  std::vector<std::vector<int>> calls;

protected:
  bool DenoiseOne(const DenoiseStep& step, std::string&) override
  {
    calls.push_back({step.target, step.neighbours[0], step.neighbours[1]});
    return true;
  }
};

void WaitUntilEnded(const WorkerThread& thread)
{
  for (int i = 0; i < 20000 && thread.IsRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST_F(DenoiseStackTest, TheThreadDenoisesEverySectionOfItsCopy)
{
  RecordingDenoiseThread recording;
  recording.stack = VolumeOf({PictureOf(Ramp), PictureOf(Ramp), PictureOf(Ramp)});
  recording.Start();
  WaitUntilEnded(recording);
  recording.Stop();
  EXPECT_EQ(recording.calls, (std::vector<std::vector<int>>{{0, 1, 2}, {1, 0, 2}, {2, 1, 0}}));

  // The real work on a noisy copy: every section, the first and last included.
  for (int s = 0; s < 3; ++s)
    AddPyramidSection(PictureOf(Ramp));
  WriteFields(3, 2);
  std::vector<Picture::Pointer> slices;
  for (int s = 0; s < 3; ++s) {
    slices.push_back(PictureOf(Ramp));
    slices.back()->SetPixel({{1, 1}}, P(255, 255, 0));
  }
  DenoiseThread thread(nullptr);
  thread.stack = VolumeOf(slices);
  thread.inputs = inputs;
  thread.Start();
  WaitUntilEnded(thread);
  thread.Stop();
  EXPECT_TRUE(thread.Error().empty()) << thread.Error();
  EXPECT_EQ(thread.DenoisedSections(), 3);
  for (unsigned z = 0; z < 3; ++z)
    EXPECT_TRUE(SliceIs(thread.stack, z, Ramp));
  EXPECT_TRUE(thread.LastInverseField());

  // Too few sections, or a field that cannot be read: the thread ends and says why.
  DenoiseThread shortRun(nullptr);
  shortRun.stack = VolumeOf({PictureOf(Ramp), PictureOf(Ramp)});
  shortRun.inputs = inputs;
  shortRun.Start();
  WaitUntilEnded(shortRun);
  EXPECT_EQ(shortRun.Error(), "Denoising the stack needs at least 3 sections");
  fs::remove(InverseSectionFieldPath(inputs.workFolder, 1));
  DenoiseThread failing(nullptr);
  failing.stack = VolumeOf(slices);
  failing.inputs = inputs;
  failing.Start();
  WaitUntilEnded(failing);
  EXPECT_EQ(failing.DenoisedSections(), 1);
  EXPECT_NE(failing.Error().find("deformationF1Inverse.mha"), std::string::npos) << failing.Error();
  EXPECT_TRUE(SliceIs(failing.stack, 0, Ramp));
  EXPECT_TRUE(Same(At(failing.stack, 1, 1, 1), P(255, 255, 0)));
}

// ---- stacks with affine fields and turned sections ----

namespace {

using warpref::AffineMap;
using warpref::FieldMap;

constexpr unsigned kAffineW = 48, kAffineH = 32;

// A field that stretches by 30 % about the slice centre and then shifts:
// fields this steep make the order of a chain show in the warped colours.
AffineMap Stretch(double shiftX, double shiftY)
{
  return FieldMap(-0.3 * 24 + shiftX, 0.3, 0.0, -0.3 * 16 + shiftY, 0.0, 0.3);
}

DenoiseVolume::Pointer AffineStack(unsigned slices, double origin)
{
  auto volume = DenoiseVolume::New();
  volume->SetRegions(DenoiseVolume::SizeType{{kAffineW, kAffineH, slices}});
  const double spacing[3] = {1.0, 1.0, 8.0};
  const double o[3] = {origin, origin, 0.0};
  volume->SetSpacing(spacing);
  volume->SetOrigin(o);
  volume->Allocate();
  return volume;
}

template <class Expected>
void ExpectInnerPixels(const DenoiseVolume* stack, unsigned z, Expected expected)
{
  for (long y = 12; y <= 20; y += 2)
    for (long x = 18; x <= 30; x += 3) {
      const std::array<double, 3> want = expected(static_cast<double>(x), static_cast<double>(y));
      const auto got = stack->GetPixel({{x, y, z}});
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[static_cast<size_t>(c)], 1.5) << "(" << x << ", " << y << ") channel " << c;
    }
}

}  // namespace

TEST_F(DenoiseStackTest, OnePairWarpsTurnedNeighboursThroughInverseThenPairThenTheirTransform)
{
  // Section 1 is all (255, 0, 77): the RGB median then takes the larger red
  // and the smaller green of the two warped neighbours, whose colours are
  // linear in the position, so each pixel tells where its neighbours were read.
  const std::string& f = inputs.workFolder;
  const AffineMap inverse1 = Stretch(-1.0, 0.5);
  const AffineMap pair10 = FieldMap(2.5, 0.02, 0.01, -1.5, 0.0, 0.03);
  const AffineMap pair12 = FieldMap(-2.0, 0.01, -0.02, 1.8, 0.02, 0.0);
  warpref::WriteField(InverseSectionFieldPath(f, 1), inverse1, kAffineW, kAffineH);
  warpref::WriteField(PairFieldPath(f, 1, 0), pair10, kAffineW, kAffineH);
  warpref::WriteField(PairFieldPath(f, 1, 2), pair12, kAffineW, kAffineH);
  const AffineMap rigid[3] = {warpref::RigidMap(0.05, 24, 16, 1.5, -1), warpref::RigidMap(0.03, 24, 16, 2, 1),
                              warpref::RigidMap(-0.04, 24, 16, 2.5, 2)};
  const double angles[3] = {0.05, 0.03, -0.04}, shifts[3][2] = {{1.5, -1}, {2, 1}, {2.5, 2}};
  for (int s = 0; s < 3; ++s) {
    const std::string file = (folder / ("t" + std::to_string(s) + ".p.bmp")).string();
    ASSERT_TRUE(warpref::WritePyramidAsRead(file, warpref::LinearPicture(60, 40, 1.0, 1.0), 1.0f));
    inputs.sectionFiles.push_back(file);
    inputs.sectionTransforms.push_back(warpref::RigidTransform(angles[s], 24, 16, shifts[s][0], shifts[s][1]));
  }
  DenoiseVolume::Pointer stack = AffineStack(3, 0.0);
  stack->FillBuffer(P(255, 0, 77));

  itk::SmartPointer<SectionFieldTransform> inverse;
  std::string error;
  ASSERT_TRUE(DenoiseSection(DenoisePairs::One, stack, stack, 1, {0, 2}, inputs, sorter, log, inverse, error))
      << error;
  // A pyramid pixel (i, j) sits at (i + 0.5, j + 0.5).
  auto neighbourColour = [&](int n, const AffineMap& pair, double x, double y) {
    const warpref::Point q = rigid[n](pair(inverse1({{x, y}})));
    return warpref::LinearColour({{q[0] - 0.5, q[1] - 0.5}});
  };
  ExpectInnerPixels(stack, 1, [&](double x, double y) {
    const auto a = neighbourColour(0, pair10, x, y), b = neighbourColour(2, pair12, x, y);
    return std::array<double, 3>{{std::max(a[0], b[0]), std::min(a[1], b[1]), 77.0}};
  });
  EXPECT_EQ(stack->GetPixel({{20, 14, 0}}), P(255, 0, 77));
  EXPECT_EQ(stack->GetPixel({{20, 14, 2}}), P(255, 0, 77));
}

TEST_F(DenoiseStackTest, ThreePairsWarpTheCopyThroughInverseThenPairThenNeighbourFieldAlongCurvedFields)
{
  // Nine slices with red linear in x and a green of their own; the median
  // luminance of the seven candidates is then neighbour 2 (green 110), warped
  // through section 4's inverse, the pair field and section 2's own field.
  const std::string& f = inputs.workFolder;
  const int neighbours[6] = {3, 5, 2, 6, 1, 7};
  const unsigned char greens[9] = {0, 170, 110, 50, 20, 80, 140, 200, 0};
  const AffineMap inverse4 = Stretch(1.0, -0.5);
  const AffineMap pair42 = FieldMap(4.0, 0.0, 0.02, -1.5, 0.02, 0.0);
  const AffineMap field2 = FieldMap(-1.0, 0.0, 0.05, 1.2, -0.05, 0.0);
  warpref::WriteField(InverseSectionFieldPath(f, 4), inverse4, kAffineW, kAffineH);
  for (int j : neighbours) {
    warpref::WriteField(PairFieldPath(f, 4, j), j == 2 ? pair42 : FieldMap(0.5 * j - 2, 0, 0, 0.3, 0, 0), kAffineW,
                        kAffineH);
    warpref::WriteField(SectionFieldPath(f, j), j == 2 ? field2 : FieldMap(-0.4, 0, 0, 0.2 * j - 1, 0, 0), kAffineW,
                        kAffineH);
  }
  // The exact origin (0.5, 0.5): voxel (x, y) sits at (x + 0.5, y + 0.5).
  DenoiseVolume::Pointer stack = AffineStack(9, 0.5);
  for (unsigned z = 0; z < 9; ++z)
    for (unsigned y = 0; y < kAffineH; ++y)
      for (unsigned x = 0; x < kAffineW; ++x)
        stack->SetPixel({{x, y, z}}, P(static_cast<unsigned char>(4 * x + 10), greens[z], 77));
  DenoiseVolume::Pointer copy = AffineStack(9, 0.5);
  std::copy(stack->GetBufferPointer(), stack->GetBufferPointer() + kAffineW * kAffineH * 9, copy->GetBufferPointer());

  itk::SmartPointer<SectionFieldTransform> inverse;
  std::string error;
  ASSERT_TRUE(DenoiseSection(DenoisePairs::Three, stack, copy, 4, {3, 5, 2, 6, 1, 7}, inputs, sorter, log, inverse,
                             error))
      << error;
  ExpectInnerPixels(stack, 4, [&](double x, double y) {
    const warpref::Point q = field2(pair42(inverse4({{x + 0.5, y + 0.5}})));
    return std::array<double, 3>{{4.0 * (q[0] - 0.5) + 10.0, 110.0, 77.0}};
  });
  EXPECT_EQ(copy->GetPixel({{20, 14, 4}})[1], 20);  // the copy is only read
}
