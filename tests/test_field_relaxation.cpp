// Averaging, relaxing, committing and applying the displacement fields of a
// section stack, on synthetic constant fields in a temporary work folder.
#include "ChildProcess.h"
#include "DeformationPass.h"
#include "DetachedThread.h"
#include "FieldRelaxation.h"
#include "FieldWarpReference.h"
#include "HistologyPanel.h"
#include "SliceInterpolation.h"
#include "StackFixtures.h"
#include "WorkFolder.h"

#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>

#include <armadillo>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <filesystem>
#include <thread>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using stackfixture::P;
using stackfixture::Pixel;

DisplacementField2D::Pointer MakeField(unsigned nx, unsigned ny, float x, float y, double spacing = 1.0, double origin = 0.0)
{
  auto field = DisplacementField2D::New();
  field->SetRegions(DisplacementField2D::SizeType{{nx, ny}});
  const double s[2] = {spacing, spacing};
  const double o[2] = {origin, origin};
  field->SetSpacing(s);
  field->SetOrigin(o);
  field->Allocate();
  itk::Vector<float, 2> v;
  v[0] = x;
  v[1] = y;
  field->FillBuffer(v);
  return field;
}

itk::Vector<float, 2> FieldAt(const std::string& path, long x, long y)
{
  auto reader = itk::ImageFileReader<DisplacementField2D>::New();
  reader->SetFileName(path);
  reader->Update();
  return reader->GetOutput()->GetPixel({{x, y}});
}

UpsampleColourVolume::Pointer Geometry(unsigned nx, unsigned ny, unsigned nz, double sx, double sy,
                                       double ox = 0.0, double oy = 0.0, bool allocate = false)
{
  auto stack = UpsampleColourVolume::New();
  stack->SetRegions(UpsampleColourVolume::SizeType{{nx, ny, nz}});
  const double spacing[3] = {sx, sy, 1.0};
  const double origin[3] = {ox, oy, 0.0};
  stack->SetSpacing(spacing);
  stack->SetOrigin(origin);
  if (allocate) {
    stack->Allocate();
    stack->FillBuffer(P(0, 0, 0));
  }
  return stack;
}

// A work folder with constant pair fields on a 32 x 16 grid for neighbours up
// to two apart: pair (k, k + d) shifts by +d * shift in x, pair (k + d, k) by -d * shift.
struct WorkFolder {
  fs::path path;
  int sections;
  explicit WorkFolder(const std::string& name, int sections, float shift) : sections(sections)
  {
    path = fs::temp_directory_path() / ("vexalo_relaxation_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    for (int d = 1; d <= 2; ++d)
      for (int k = 0; k + d < sections; ++k) {
        Write(PairFieldPath(Folder(), k, k + d), d * shift);
        Write(PairFieldPath(Folder(), k + d, k), -d * shift);
      }
  }
  ~WorkFolder() { fs::remove_all(path); }
  std::string Folder() const { return path.string(); }
  void Write(const std::string& file, float x)
  {
    auto writer = itk::ImageFileWriter<DisplacementField2D>::New();
    writer->SetFileName(file);
    writer->SetInput(MakeField(32, 16, x, 0.0f));
    writer->Update();
  }
  bool AnyPassFileLeft() const
  {
    for (const auto& entry : fs::directory_iterator(path))
      if (entry.path().filename().string().find("tmp.mha") != std::string::npos)
        return true;
    return false;
  }
};

// Lets the thread run to its end; Stop() would ask it to stop at once.
void WaitUntilEnded(WorkerThread& thread)
{
  for (int i = 0; i < 6000 && thread.IsRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  thread.Stop();
}

// Runs the pass's steps over the work folder to their end.
void RunPass(DeformationPassThread& pass, const std::string& folder, const std::vector<int>& distances)
{
  pass.folder = folder;
  pass.distances = distances;
  pass.Start();
  WaitUntilEnded(pass);
}

// A 32 x 32 field on the unit grid at origin 0 whose vector at (x, y) is v(x, y).
template <typename Vector>
void WriteFieldOf(const std::string& path, Vector v)
{
  auto field = MakeField(32, 32, 0.0f, 0.0f);
  for (long y = 0; y < 32; ++y)
    for (long x = 0; x < 32; ++x) {
      const std::array<double, 2> d = v(static_cast<double>(x), static_cast<double>(y));
      itk::Vector<float, 2> value;
      value[0] = static_cast<float>(d[0]);
      value[1] = static_cast<float>(d[1]);
      field->SetPixel({{x, y}}, value);
    }
  auto writer = itk::ImageFileWriter<DisplacementField2D>::New();
  writer->SetFileName(path);
  writer->SetInput(field);
  writer->Update();
}

using Rigid = itk::Euler2DTransform<double>;
using stackfixture::Point2;
using stackfixture::RampAt;
using stackfixture::RampPicture;
using stackfixture::RigidMap;

Rigid::Pointer MakeRigid(double angle, const Point2& c, const Point2& t)
{
  auto rigid = Rigid::New();
  Rigid::InputPointType centre;
  centre[0] = c[0];
  centre[1] = c[1];
  rigid->SetCenter(centre);
  rigid->SetAngle(angle);
  Rigid::OutputVectorType shift;
  shift[0] = t[0];
  shift[1] = t[1];
  rigid->SetTranslation(shift);
  return rigid;
}

// The pixel a slice sampled at `source`, where the ramps put 4 units per pixel
// and `half` says the picture's first pixel sits at 0.5 rather than 0.
void ExpectSampledAt(const Pixel& pixel, const Point2& source, bool half, const std::string& where)
{
  const double offset = half ? 0.5 : 0.0;
  EXPECT_NEAR(pixel[0], 4.0 * (source[0] - offset), 1.01) << where;
  EXPECT_NEAR(pixel[1], 4.0 * (source[1] - offset), 1.01) << where;
}

}  // namespace

TEST(FieldAveraging, TrimmedWeightedSums)
{
  struct Case {
    const char* name;
    std::vector<float> xs;
    float w;
    float expected;
  } cases[] = {
      {"nothing", {}, 0.5f, 0.0f},
      {"three, no trimming", {1, 2, 100}, 0.5f, 51.5f},
      {"four, one off each end", {1, 2, 3, 100}, 0.5f, 2.5f},
      {"four, unsorted", {1, 5, 2, 9}, 0.25f, 1.75f},
      {"five, middle three", {7, 1, 3, 9, 5}, 1.0f, 15.0f},
      {"eight, middle four", {8, 1, 7, 2, 6, 3, 5, 4}, 1.0f, 18.0f},
  };
  for (const Case& c : cases) {
    // The fields are split over both lists: only their total counts.
    FieldList a, b;
    for (size_t k = 0; k < c.xs.size(); ++k)
      (k % 2 ? b : a).push_back(MakeField(2, 2, c.xs[k], 0.0f));
    auto output = MakeField(2, 2, 99.0f, 99.0f);
    TrimmedFieldAverage(c.w, &a, &b, static_cast<int>(a.size()), static_cast<int>(b.size()), output);
    EXPECT_FLOAT_EQ(output->GetPixel({{1, 1}})[0], c.expected) << c.name;
    EXPECT_FLOAT_EQ(output->GetPixel({{0, 1}})[1], 0.0f) << c.name;
  }

  // Components are trimmed apart: (0, 9), (1, 8), (2, 7), (3, 6) give (3, 15).
  FieldList four = {MakeField(1, 1, 0, 9), MakeField(1, 1, 1, 8), MakeField(1, 1, 2, 7), MakeField(1, 1, 3, 6)};
  FieldList none;
  auto output = MakeField(1, 1, 0, 0);
  TrimmedFieldAverage(1.0f, &four, &none, 4, 0, output);
  EXPECT_FLOAT_EQ(output->GetPixel({{0, 0}})[0], 3.0f);
  EXPECT_FLOAT_EQ(output->GetPixel({{0, 0}})[1], 15.0f);

  // A count beyond its list throws before any pixel is written.
  auto untouched = MakeField(2, 2, 4.0f, 5.0f);
  FieldList one = {MakeField(2, 2, 1, 1)};
  EXPECT_THROW(TrimmedFieldAverage(1.0f, &one, &none, 2, 0, untouched), std::out_of_range);
  EXPECT_THROW(TrimmedFieldAverage(1.0f, &one, &none, 1, 1, untouched), std::out_of_range);
  EXPECT_FLOAT_EQ(untouched->GetPixel({{0, 0}})[0], 4.0f);
  // So does a field smaller than the output: it would be read past its end.
  FieldList small = {MakeField(2, 2, 1, 1), MakeField(1, 2, 1, 1)};
  auto wide = MakeField(2, 2, 4.0f, 5.0f);
  EXPECT_THROW(TrimmedFieldAverage(1.0f, &small, &none, 2, 0, wide), std::out_of_range);
  EXPECT_FLOAT_EQ(wide->GetPixel({{0, 0}})[0], 4.0f);

  // The scaled copy replaces the target.
  auto source = DoubleField2D::New();
  source->SetRegions(DoubleField2D::SizeType{{2, 2}});
  source->Allocate();
  itk::Vector<double, 2> v;
  v[0] = 3.0;
  v[1] = -4.0;
  source->FillBuffer(v);
  auto target = DoubleField2D::New();
  target->SetRegions(DoubleField2D::SizeType{{2, 2}});
  target->Allocate();
  target->FillBuffer(v);
  ScaledField(0.5f, source, target);
  EXPECT_DOUBLE_EQ(target->GetPixel({{1, 0}})[1], -2.0);
  ScaledField(0.0f, source, target);
  EXPECT_DOUBLE_EQ(target->GetPixel({{1, 0}})[0], 0.0);
  auto larger = DoubleField2D::New();
  larger->SetRegions(DoubleField2D::SizeType{{3, 2}});
  larger->Allocate();
  larger->FillBuffer(v);
  EXPECT_THROW(ScaledField(0.5f, source, larger), std::out_of_range);
  EXPECT_DOUBLE_EQ(larger->GetPixel({{2, 1}})[0], 3.0);
}

TEST(FieldRelaxation, GridAndWeight)
{
  using Rule = RelaxationGridRule;
  EXPECT_EQ(RelaxationGridSpacing(Rule::EightOrSixteen, 1), 8.0);
  EXPECT_EQ(RelaxationGridSpacing(Rule::EightOrSixteen, 4), 8.0);
  EXPECT_EQ(RelaxationGridSpacing(Rule::EightOrSixteen, 5), 16.0);
  EXPECT_EQ(RelaxationGridSpacing(Rule::FourEightOrSixteen, 1), 4.0);
  EXPECT_EQ(RelaxationGridSpacing(Rule::FourEightOrSixteen, 3), 8.0);
  EXPECT_EQ(RelaxationGridSpacing(Rule::FourEightOrSixteen, 5), 16.0);

  EXPECT_FLOAT_EQ(RelaxationWeight(1, 10), 0.25f);
  EXPECT_FLOAT_EQ(RelaxationWeight(2, 10), 0.25f);
  EXPECT_FLOAT_EQ(RelaxationWeight(3, 10), static_cast<float>(1.0 / 6.0));
  EXPECT_FLOAT_EQ(RelaxationWeight(5, 10), 0.1f);
  EXPECT_FLOAT_EQ(RelaxationWeight(3, 2), 0.5f);

  const SliceGrid big = RelaxationGrid(Geometry(1000, 800, 3, 0.5, 0.5), Rule::FourEightOrSixteen, 2);
  EXPECT_EQ(big.size[0], 63u);
  EXPECT_EQ(big.size[1], 50u);
  EXPECT_EQ(big.spacing[1], 8.0);
  // Non-square pixels: the y size follows the y spacing.
  const SliceGrid tall = RelaxationGrid(Geometry(100, 100, 3, 1.0, 2.0), Rule::FourEightOrSixteen, 1);
  EXPECT_EQ(tall.size[0], 25u);
  EXPECT_EQ(tall.size[1], 50u);
  const SliceGrid wide = RelaxationGrid(Geometry(100, 50, 3, 8.0, 16.0), Rule::EightOrSixteen, 2);
  EXPECT_EQ(wide.size[0], 100u);
  EXPECT_EQ(wide.size[1], 100u);
  const SliceGrid shifted = RelaxationGrid(Geometry(10, 10, 3, 1.0, 1.0, 12.7, -3.2), Rule::EightOrSixteen, 1);
  EXPECT_EQ(shifted.origin[0], 12.0);
  EXPECT_EQ(shifted.origin[1], -3.0);
}

TEST(FieldRelaxation, PassesAccumulateAndCommit)
{
  // Three sections, K = 1, weight 0.25. First pass: no section field yet, so
  // section 0 gets a quarter of its pair field and section 1 the quarter sum
  // of +2 and -2.
  WorkFolder work("passes", 3, 2.0f);
  const std::string folder = work.Folder();
  auto stack = Geometry(32, 16, 3, 1.0, 1.0);
  std::string error;
  ASSERT_TRUE(RelaxationPass(stack, 0, 2, 1, folder, RelaxationGridRule::EightOrSixteen, nullptr, error)) << error;
  EXPECT_TRUE(fs::exists(PassFieldPath(folder, 0)));
  EXPECT_TRUE(fs::exists(PassInverseFieldPath(folder, 0)));
  EXPECT_FALSE(fs::exists(SectionFieldPath(folder, 0)));
  EXPECT_EQ(PassFieldPath(folder, 5), folder + "/deformationF5tmp.mha");
  EXPECT_EQ(PassInverseFieldPath(folder, 5), folder + "/deformationF5Inversetmp.mha");
  EXPECT_NEAR(FieldAt(PassFieldPath(folder, 0), 12, 8)[0], 0.5, 1e-5);
  EXPECT_NEAR(FieldAt(PassFieldPath(folder, 1), 12, 8)[0], 0.0, 1e-5);
  EXPECT_NEAR(FieldAt(PassFieldPath(folder, 2), 12, 8)[0], -0.5, 1e-5);
  EXPECT_NEAR(FieldAt(PassInverseFieldPath(folder, 0), 12, 8)[0], -0.5, 0.05);

  EXPECT_TRUE(CommitPassResults(folder, 3).empty());
  EXPECT_FALSE(work.AnyPassFileLeft());
  EXPECT_NEAR(FieldAt(SectionFieldPath(folder, 0), 12, 8)[0], 0.5, 1e-5);

  // Second pass: the candidate of section 0 goes through its inverse (-0.5),
  // the pair (+2) and section 1's field (0): 1.5, a quarter of it composed
  // after the committed 0.5.
  ASSERT_TRUE(RelaxationPass(stack, 0, 0, 1, folder, RelaxationGridRule::EightOrSixteen, nullptr, error)) << error;
  EXPECT_NEAR(FieldAt(PassFieldPath(folder, 0), 12, 8)[0], 0.5 + 0.25 * 1.5, 0.05);

  // A first section beyond the last does nothing.
  fs::remove(PassFieldPath(folder, 0));
  fs::remove(PassInverseFieldPath(folder, 0));
  EXPECT_TRUE(RelaxationPass(stack, 2, 1, 1, folder, RelaxationGridRule::EightOrSixteen, nullptr, error));
  EXPECT_FALSE(work.AnyPassFileLeft());
}

TEST(FieldRelaxation, FailingPassKeepsTheCommittedFields)
{
  WorkFolder work("failing", 3, 2.0f);
  const std::string folder = work.Folder();
  for (int i = 0; i < 3; ++i) {
    work.Write(SectionFieldPath(folder, i), 1.0f);
    work.Write(InverseSectionFieldPath(folder, i), -1.0f);
  }
  fs::remove(PairFieldPath(folder, 2, 1));
  auto stack = Geometry(32, 16, 3, 1.0, 1.0);
  std::string error;
  EXPECT_FALSE(RelaxationPass(stack, 0, 2, 1, folder, RelaxationGridRule::EightOrSixteen, nullptr, error));
  EXPECT_NE(error.find(PairFieldPath(folder, 2, 1)), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(PassFieldPath(folder, 1)));
  EXPECT_FALSE(fs::exists(PassFieldPath(folder, 2)));

  // Section 2 has no new pair: it keeps its field and no stray file is left.
  EXPECT_EQ(CommitPassResults(folder, 3), std::vector<int>{2});
  EXPECT_FALSE(work.AnyPassFileLeft());
  EXPECT_FLOAT_EQ(FieldAt(SectionFieldPath(folder, 2), 3, 3)[0], 1.0f);
  EXPECT_FLOAT_EQ(FieldAt(InverseSectionFieldPath(folder, 2), 3, 3)[0], -1.0f);

  EXPECT_FALSE(RelaxationPass(stack, 0, 5, 1, folder, RelaxationGridRule::EightOrSixteen, nullptr, error));
  EXPECT_FALSE(RelaxationPass(stack, 0, 0, 1, folder + "/absent", RelaxationGridRule::EightOrSixteen, nullptr, error));
}

TEST(FieldRelaxation, ASectionCommitsBothFieldsOrNeither)
{
  // The inverse cannot take its committed name (a folder sits there), so the
  // forward field that was already renamed must go back to what it was.
  for (const bool committedBefore : {true, false}) {
    WorkFolder work(committedBefore ? "commit_pair_before" : "commit_pair_first", 2, 2.0f);
    const std::string folder = work.Folder();
    if (committedBefore)
      work.Write(SectionFieldPath(folder, 0), 1.0f);
    fs::create_directories(InverseSectionFieldPath(folder, 0) + "/blocked");
    for (int i = 0; i < 2; ++i) {
      work.Write(PassFieldPath(folder, i), 5.0f);
      work.Write(PassInverseFieldPath(folder, i), -5.0f);
    }
    EXPECT_EQ(CommitPassResults(folder, 2), std::vector<int>{0}) << committedBefore;
    if (committedBefore)
      EXPECT_FLOAT_EQ(FieldAt(SectionFieldPath(folder, 0), 3, 3)[0], 1.0f);
    else
      EXPECT_FALSE(fs::exists(SectionFieldPath(folder, 0)));
    EXPECT_FALSE(fs::exists(SectionFieldPath(folder, 0) + ".previous"));
    EXPECT_FALSE(work.AnyPassFileLeft());
    // The other section is committed whole.
    EXPECT_FLOAT_EQ(FieldAt(SectionFieldPath(folder, 1), 3, 3)[0], 5.0f);
    EXPECT_FLOAT_EQ(FieldAt(InverseSectionFieldPath(folder, 1), 3, 3)[0], -5.0f);
  }
}

TEST(FieldRelaxation, ResampleTakesEachSectionThroughItsFieldThenItsRigidTransform)
{
  // Output point p of section z is taken from its source at R_z(p + v_z(p)):
  // the inverse field first, then the rigid transform. The fields vary over
  // the slice and the transforms turn, so a dropped, inverted or reordered
  // step moves the sampled point.
  WorkFolder work("resample_chain", 2, 0.0f);
  const std::string folder = work.Folder();
  using FieldOf = std::function<Point2(double, double)>;
  const FieldOf fields[2] = {[](double x, double y) { return Point2{{-3.0 + 0.1 * y, 0.05 * x}}; },
                             [](double x, double) { return Point2{{1.5, -2.0 + 0.1 * x}}; }};
  const double angles[2] = {M_PI / 2, -0.3};
  const Point2 centres[2] = {{{16, 16}}, {{15, 17}}}, shifts[2] = {{{2, 1}}, {{-1, 3}}};
  std::vector<std::string> files;
  std::vector<Rigid::Pointer> rigids;
  for (int z = 0; z < 2; ++z) {
    WriteFieldOf(InverseSectionFieldPath(folder, z), fields[z]);
    files.push_back(folder + "/s" + std::to_string(z) + ".p.bmp");
    PyramidBMP writer;
    ASSERT_TRUE(writer.WriteBMP(files.back().c_str(), RampPicture(true), 1.0f, 1.0f));
    rigids.push_back(MakeRigid(angles[z], centres[z], shifts[z]));
  }
  auto stack = Geometry(32, 32, 2, 1.0, 1.0, 0.0, 0.0, true);
  for (long z = 0; z < 2; ++z)
    for (long y = 0; y < 32; ++y)
      for (long x = 0; x < 32; ++x)
        stack->SetPixel({{x, y, z}}, RampAt(x, y));

  const Point2 probes[] = {{{10, 12}}, {{16, 16}}, {{20, 8}}, {{13, 21}}};
  auto through = [&](int z, const Point2& p) {
    const Point2 v = fields[z](p[0], p[1]);
    return Point2{{p[0] + v[0], p[1] + v[1]}};
  };
  // In place: the slice itself through its field alone.
  std::string error;
  std::ostringstream out;
  auto inPlace = Geometry(32, 32, 2, 1.0, 1.0, 0.0, 0.0, true);
  std::copy(stack->GetBufferPointer(), stack->GetBufferPointer() + 32 * 32 * 2, inPlace->GetBufferPointer());
  ASSERT_TRUE(ResampleSections(inPlace, folder, false, {}, {}, out, error)) << error;
  for (int z = 0; z < 2; ++z)
    for (const Point2& p : probes)
      ExpectSampledAt(inPlace->GetPixel({{static_cast<long>(p[0]), static_cast<long>(p[1]), z}}), through(z, p),
                      false, "in place z " + std::to_string(z));

  // From the files: the field, then the section's rigid transform; the
  // picture's pixel (c, r) sits at (c + 0.5, r + 0.5).
  ASSERT_TRUE(ResampleSections(stack, folder, true, files, rigids, out, error)) << error;
  for (int z = 0; z < 2; ++z)
    for (const Point2& p : probes)
      ExpectSampledAt(stack->GetPixel({{static_cast<long>(p[0]), static_cast<long>(p[1]), z}}),
                      RigidMap(through(z, p), angles[z], centres[z], shifts[z]), true,
                      "from file z " + std::to_string(z));
  EXPECT_NE(out.str().find("Reading " + files[1] + "\n"), std::string::npos) << out.str();

  // A pyramid file that cannot be read stops at its section, naming it.
  fs::remove(files[1]);
  EXPECT_FALSE(ResampleSections(stack, folder, true, files, rigids, out, error));
  EXPECT_NE(error.find(files[1]), std::string::npos) << error;
}

TEST(FieldRelaxation, APassWarpsEachSectionThroughItsNewInverseThenItsRigidTransform)
{
  // Two sections, one neighbour each, weight 0.5. The pair fields shear:
  // (0 -> 1) is (2 + y / 8, 0) and (1 -> 0) its negative, so the new field of
  // section 0 is (1 + y / 16, 0) and its inverse (-1 - y / 16, 0), exactly,
  // since y is left alone; section 1 gets the negatives.
  WorkFolder work("relax_warp", 2, 0.0f);
  const std::string folder = work.Folder();
  WriteFieldOf(PairFieldPath(folder, 0, 1), [](double, double y) { return Point2{{2.0 + y / 8.0, 0.0}}; });
  WriteFieldOf(PairFieldPath(folder, 1, 0), [](double, double y) { return Point2{{-2.0 - y / 8.0, 0.0}}; });
  auto inverseOf = [](int z, const Point2& p) {
    const double sign = z == 0 ? -1.0 : 1.0;
    return Point2{{p[0] + sign * (1.0 + p[1] / 16.0), p[1]}};
  };
  const double angles[2] = {M_PI / 2, 0.4};
  const Point2 centres[2] = {{{16, 16}}, {{14, 18}}}, shifts[2] = {{{2, 1}}, {{1.5, -2}}};

  RelaxationWarp fromFile;
  fromFile.fromFile = true;
  for (int z = 0; z < 2; ++z) {
    // Plain pictures with their first pixel at (0, 0).
    fromFile.sectionFiles.push_back(folder + "/p" + std::to_string(z) + ".png");
    auto writer = itk::ImageFileWriter<UpsamplePicture>::New();
    writer->SetFileName(fromFile.sectionFiles.back());
    writer->SetInput(RampPicture(false));
    writer->Update();
    fromFile.sectionTransforms.push_back(MakeRigid(angles[z], centres[z], shifts[z]));
  }
  const Point2 probes[] = {{{10, 12}}, {{16, 16}}, {{20, 8}}};
  for (const bool file : {false, true}) {
    auto stack = Geometry(32, 32, 2, 1.0, 1.0, 0.0, 0.0, true);
    for (long z = 0; z < 2; ++z)
      for (long y = 0; y < 32; ++y)
        for (long x = 0; x < 32; ++x)
          stack->SetPixel({{x, y, z}}, RampAt(x, y));
    RelaxationWarp inPlace;
    std::string error;
    ASSERT_TRUE(RelaxationPass(stack, 0, 1, 1, folder, RelaxationGridRule::EightOrSixteen,
                               file ? &fromFile : &inPlace, error))
        << error;
    EXPECT_NEAR(FieldAt(PassFieldPath(folder, 0), 12, 8)[0], 1.5, 1e-4);
    EXPECT_NEAR(FieldAt(PassFieldPath(folder, 1), 12, 8)[0], -1.5, 1e-4);
    for (int z = 0; z < 2; ++z)
      for (const Point2& p : probes) {
        const Point2 back = inverseOf(z, p);
        ExpectSampledAt(stack->GetPixel({{static_cast<long>(p[0]), static_cast<long>(p[1]), z}}),
                        file ? RigidMap(back, angles[z], centres[z], shifts[z]) : back, false,
                        (file ? "from file z " : "in place z ") + std::to_string(z));
      }
  }
}

namespace {

using warpref::AffineMap;
using warpref::AffineStack;
using warpref::ExpectSliceSamples;
using warpref::FieldMap;
using warpref::kPointsX;
using warpref::kPointsY;

}  // namespace

TEST(FieldRelaxation, WarpsASliceThroughTheInverseOfItsNewField)
{
  WorkFolder work("affine", 3, 0.0f);
  const std::string folder = work.Folder();
  const AffineStack fields;
  fields.Write(folder);
  const AffineMap expected = fields.NewField();
  const AffineMap inverse = warpref::Inverse(expected);

  auto stack = Geometry(AffineStack::kW, AffineStack::kH, 3, 1.0, 1.0, 0.0, 0.0, true);
  const auto linear = warpref::LinearPicture(AffineStack::kW, AffineStack::kH, 1.0, 1.0);
  for (long y = 0; y < AffineStack::kH; ++y)
    for (long x = 0; x < AffineStack::kW; ++x)
      stack->SetPixel({{x, y, 1}}, linear->GetPixel({{x, y}}));

  RelaxationWarp inPlace;
  std::string error;
  ASSERT_TRUE(RelaxationPass(stack, 1, 1, 1, folder, RelaxationGridRule::EightOrSixteen, &inPlace, error)) << error;
  for (long y : kPointsY)
    for (long x : kPointsX) {
      const warpref::Point p = {{static_cast<double>(x), static_cast<double>(y)}};
      const auto field = warpref::StoredDisplacement(PassFieldPath(folder, 1), x, y);
      const auto want = expected.Displacement(p);
      EXPECT_NEAR(field[0], want[0], 1e-3) << x << ", " << y;
      EXPECT_NEAR(field[1], want[1], 1e-3) << x << ", " << y;
      const auto back = warpref::StoredDisplacement(PassInverseFieldPath(folder, 1), x, y);
      const auto wantBack = inverse.Displacement(p);
      EXPECT_NEAR(back[0], wantBack[0], 0.02) << x << ", " << y;
      EXPECT_NEAR(back[1], wantBack[1], 0.02) << x << ", " << y;
    }
  // Slice 1 in place: each pixel takes the colour at p + inverse(p).
  ExpectSliceSamples(stack, 1, [&](warpref::Point p) { return inverse(p); });
  EXPECT_EQ(stack->GetPixel({{20, 14, 0}}), P(0, 0, 0));
  EXPECT_EQ(stack->GetPixel({{20, 14, 2}}), P(0, 0, 0));

  // From its picture (pixel size 0.5): through the inverse, then the rigid transform.
  const std::string picture = (work.path / "s1.mha").string();
  auto writer = itk::ImageFileWriter<UpsamplePicture>::New();
  writer->SetFileName(picture);
  writer->SetInput(warpref::LinearPicture(120, 80, 0.5, 0.5));
  writer->Update();
  RelaxationWarp fromFile;
  fromFile.fromFile = true;
  fromFile.sectionFiles = {"", picture, ""};
  fromFile.sectionTransforms = {itk::Euler2DTransform<double>::New(), warpref::RigidTransform(0.06, 24, 16, 5, 3),
                                itk::Euler2DTransform<double>::New()};
  fromFile.pixelX = fromFile.pixelY = 0.5;
  const AffineMap rigid = warpref::RigidMap(0.06, 24, 16, 5, 3);
  ASSERT_TRUE(RelaxationPass(stack, 1, 1, 1, folder, RelaxationGridRule::EightOrSixteen, &fromFile, error)) << error;
  ExpectSliceSamples(stack, 1, [&](warpref::Point p) { return rigid(inverse(p)); });
}

TEST(FieldRelaxation, WarpAndResampleThroughTheCommittedFields)
{
  // Committed inverses of both sections are affine and not constant.
  WorkFolder work("resample", 2, 0.0f);
  const std::string folder = work.Folder();
  const AffineMap inverse0 = FieldMap(1.2, 0.02, -0.01, -0.7, 0.01, 0.02);
  const AffineMap inverse1 = FieldMap(-0.9, -0.01, 0.02, 1.1, 0.015, -0.01);
  warpref::WriteField(InverseSectionFieldPath(folder, 0), inverse0, AffineStack::kW, AffineStack::kH);
  warpref::WriteField(InverseSectionFieldPath(folder, 1), inverse1, AffineStack::kW, AffineStack::kH);

  auto stack = Geometry(AffineStack::kW, AffineStack::kH, 2, 1.0, 1.0, 0.0, 0.0, true);
  const auto linear = warpref::LinearPicture(AffineStack::kW, AffineStack::kH, 1.0, 1.0);
  for (long z = 0; z < 2; ++z)
    for (long y = 0; y < AffineStack::kH; ++y)
      for (long x = 0; x < AffineStack::kW; ++x)
        stack->SetPixel({{x, y, z}}, linear->GetPixel({{x, y}}));
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(ResampleSections(stack, folder, false, {}, {}, out, error)) << error;
  EXPECT_EQ(out.str(), "Resample\n");
  ExpectSliceSamples(stack, 0, [&](warpref::Point p) { return inverse0(p); });
  ExpectSliceSamples(stack, 1, [&](warpref::Point p) { return inverse1(p); });

  // From the pyramid pictures: through the inverse, then the section's rigid
  // transform. A pyramid pixel (i, j) sits at (i + 0.5, j + 0.5).
  std::vector<std::string> files;
  for (int z = 0; z < 2; ++z) {
    files.push_back((work.path / ("s" + std::to_string(z) + ".p.bmp")).string());
    ASSERT_TRUE(warpref::WritePyramidAsRead(files.back(), warpref::LinearPicture(60, 40, 1.0, 1.0), 1.0f));
  }
  const std::vector<itk::Euler2DTransform<double>::Pointer> rigids = {
      warpref::RigidTransform(0.05, 24, 16, 4, 2), warpref::RigidTransform(-0.04, 20, 12, 6, 3)};
  const AffineMap rigid0 = warpref::RigidMap(0.05, 24, 16, 4, 2), rigid1 = warpref::RigidMap(-0.04, 20, 12, 6, 3);
  std::ostringstream reading;
  ASSERT_TRUE(ResampleSections(stack, folder, true, files, rigids, reading, error)) << error;
  EXPECT_EQ(reading.str(), "Resample\nReading " + files[0] + "\nReading " + files[1] + "\n");
  const auto halfBack = [](warpref::Point q) { return warpref::Point{{q[0] - 0.5, q[1] - 0.5}}; };
  ExpectSliceSamples(stack, 0, [&](warpref::Point p) { return halfBack(rigid0(inverse0(p))); });
  ExpectSliceSamples(stack, 1, [&](warpref::Point p) { return halfBack(rigid1(inverse1(p))); });

  // A missing inverse field is reported; the slices before it are rebuilt.
  fs::remove(InverseSectionFieldPath(folder, 1));
  EXPECT_FALSE(ResampleSections(stack, folder, false, {}, {}, out, error));
  EXPECT_NE(error.find(InverseSectionFieldPath(folder, 1)), std::string::npos) << error;
  std::ostringstream empty;
  EXPECT_TRUE(ResampleSections(Geometry(4, 4, 0, 1.0, 1.0, 0.0, 0.0, true), folder, true, {}, {}, empty, error));
  EXPECT_EQ(empty.str(), "Resample\n");

  // No work folder: refused before anything is read (not the fields at the
  // filesystem root), and the stack stays as it was.
  std::vector<itk::RGBPixel<unsigned char>> before(stack->GetBufferPointer(),
                                                   stack->GetBufferPointer() + stack->GetBufferedRegion().GetNumberOfPixels());
  EXPECT_FALSE(ResampleSections(stack, "", false, {}, {}, out, error));
  EXPECT_EQ(error, kWorkFolderRefusal);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), stack->GetBufferPointer()));
}

TEST(DeformationPass, DistancesAndRanges)
{
  struct Case {
    const char* text;
    bool cumulative;
    std::vector<int> distances;
  } cases[] = {
      {"64", true, {64, 32, 16, 8, 4, 2, 1}},  {"100", true, {32, 16, 8, 4, 2, 1}},
      {"3", true, {2, 1}},                     {"16abc", true, {16, 8, 4, 2, 1}},
      {"abc", true, {}},                       {"0", true, {}},
      {"3", false, {}},                        {" 8", false, {8}},
      {"1", true, {1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeformationDistances(c.text, c.cumulative), c.distances) << c.text << " " << c.cumulative;

  const auto twenty = DeformationWorkerRanges(20);
  ASSERT_EQ(twenty.size(), 8u);
  EXPECT_EQ(twenty[0], std::make_pair(0, 1));
  EXPECT_EQ(twenty[6], std::make_pair(12, 13));
  EXPECT_EQ(twenty[7], std::make_pair(14, 19));
  const auto five = DeformationWorkerRanges(5);
  EXPECT_EQ(five[0], std::make_pair(0, -1));
  EXPECT_EQ(five[7], std::make_pair(0, 4));
  EXPECT_EQ(DeformationPassThread::StepText(2), "Applying deformations from 2 neighbors");
}

TEST(DeformationPass, WorkersRelaxAndCommitEveryStep)
{
  WorkFolder work("thread", 10, 2.0f);
  auto stack = Geometry(32, 16, 10, 1.0, 1.0);
  DeformationPassThread pass(nullptr, stack);
  RunPass(pass, work.Folder(), {2, 1});
  EXPECT_TRUE(pass.Completed());
  EXPECT_EQ(pass.DeformationDistance(), 1);
  EXPECT_FALSE(work.AnyPassFileLeft());
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(fs::exists(SectionFieldPath(work.Folder(), i))) << i;
    EXPECT_TRUE(fs::exists(InverseSectionFieldPath(work.Folder(), i))) << i;
  }

  // A pass that fails in a step commits nothing of that step: not the
  // failing section's, nor those the other workers finished.
  std::vector<float> committed;
  for (int i = 0; i < 10; ++i)
    committed.push_back(FieldAt(SectionFieldPath(work.Folder(), i), 12, 8)[0]);
  fs::remove(PairFieldPath(work.Folder(), 9, 8));
  DeformationPassThread failing(nullptr, stack);
  RunPass(failing, work.Folder(), {1});
  EXPECT_FALSE(failing.Completed());
  EXPECT_FALSE(work.AnyPassFileLeft());
  for (int i = 0; i < 10; ++i)
    EXPECT_FLOAT_EQ(FieldAt(SectionFieldPath(work.Folder(), i), 12, 8)[0], committed[static_cast<size_t>(i)]) << i;
}

// When the system gives the pass no worker threads, each range is relaxed on
// the pass's own thread: the step completes with the fields the workers give.
TEST(DeformationPass, RefusedWorkerThreadsRelaxOnThePassThread)
{
  auto stack = Geometry(32, 16, 10, 1.0, 1.0);
  WorkFolder withWorkers("workers", 10, 2.0f);
  DeformationPassThread threaded(nullptr, stack);
  RunPass(threaded, withWorkers.Folder(), {2, 1});
  ASSERT_TRUE(threaded.Completed());

  WorkFolder alone("alone", 10, 2.0f);
  std::atomic<int> starts{0};
  // The pass's own thread starts; every worker it asks for is refused.
  ThreadStartRefusal() = [&starts] { return starts++ > 0; };
  DeformationPassThread refused(nullptr, stack);
  RunPass(refused, alone.Folder(), {2, 1});
  ThreadStartRefusal() = nullptr;
  EXPECT_TRUE(refused.Completed());
  EXPECT_EQ(starts.load(), 1 + 2 * static_cast<int>(DeformationWorkerRanges(10).size()));
  EXPECT_FALSE(alone.AnyPassFileLeft());
  for (int i = 0; i < 10; ++i)
    for (const auto& [x, y] : {std::pair<int, int>{12, 8}, {3, 5}, {28, 14}}) {
      const auto expected = FieldAt(SectionFieldPath(withWorkers.Folder(), i), x, y);
      const auto got = FieldAt(SectionFieldPath(alone.Folder(), i), x, y);
      EXPECT_FLOAT_EQ(got[0], expected[0]) << i << " at " << x << "," << y;
      EXPECT_FLOAT_EQ(got[1], expected[1]) << i << " at " << x << "," << y;
    }
}

TEST(FieldRelaxation, AStopEndsThePassBeforeTheNextSectionOrDuringAnInversion)
{
  WorkFolder work("stop", 5, 2.0f);
  const std::string folder = work.Folder();
  auto stack = Geometry(32, 16, 5, 1.0, 1.0);
  auto passFiles = [&](int i) { return fs::exists(PassFieldPath(folder, i)) || fs::exists(PassInverseFieldPath(folder, i)); };
  std::string error;

  // Asked once section 0 has its files: the pass ends before section 1.
  EXPECT_FALSE(RelaxationPass(stack, 0, 4, 1, folder, RelaxationGridRule::EightOrSixteen, nullptr, error,
                              [&] { return passFiles(0); }));
  EXPECT_EQ(error, kRelaxationStopped);
  EXPECT_TRUE(fs::exists(PassInverseFieldPath(folder, 0)));
  for (int i = 1; i < 5; ++i)
    EXPECT_FALSE(passFiles(i)) << i;

  // Asked from the second question on, which comes while section 0's field
  // is inverted: that section writes nothing either.
  for (int i = 0; i < 5; ++i) {
    fs::remove(PassFieldPath(folder, i));
    fs::remove(PassInverseFieldPath(folder, i));
  }
  int asked = 0;
  EXPECT_FALSE(RelaxationPass(stack, 0, 4, 1, folder, RelaxationGridRule::EightOrSixteen, nullptr, error,
                              [&] { return ++asked > 1; }));
  EXPECT_EQ(error, kRelaxationStopped);
  EXPECT_FALSE(work.AnyPassFileLeft());

  // Never asked to stop, it relaxes every section.
  EXPECT_TRUE(RelaxationPass(stack, 0, 4, 1, folder, RelaxationGridRule::EightOrSixteen, nullptr, error,
                             [] { return false; }))
      << error;
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(passFiles(i)) << i;
}

namespace {

// A pass that is closed while its workers start their first step; it counts
// the workers' ranges that ended as stopped.
class ClosedDuringAStep : public DeformationPassThread {
public:
  using DeformationPassThread::DeformationPassThread;
  ~ClosedDuringAStep() override { Stop(); }
  std::atomic<int> stoppedRanges{0};

protected:
  bool RelaxRange(int first, int last, int distance, std::string& error) override
  {
    RequestStop();
    const bool done = DeformationPassThread::RelaxRange(first, last, distance, error);
    if (!done && error == kRelaxationStopped)
      ++stoppedRanges;
    return done;
  }
};

}  // namespace

TEST(DeformationPass, AClosedPassStopsItsWorkersAndCommitsNothing)
{
  WorkFolder work("closed", 10, 2.0f);
  auto stack = Geometry(32, 16, 10, 1.0, 1.0);
  ClosedDuringAStep pass(nullptr, stack);
  RunPass(pass, work.Folder(), {2, 1});
  EXPECT_FALSE(pass.Completed());
  // Each of the eight workers gave up its range at once, and no later step began.
  EXPECT_EQ(pass.stoppedRanges.load(), 8);
  EXPECT_EQ(pass.DeformationDistance(), 2);
  EXPECT_FALSE(work.AnyPassFileLeft());
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(fs::exists(SectionFieldPath(work.Folder(), i))) << i;
    EXPECT_FALSE(fs::exists(InverseSectionFieldPath(work.Folder(), i))) << i;
  }
}

TEST(DeformationPass, WorkersReadTheFieldsThroughTheReaderProcess)
{
  // Without a reader program no field can be read: the pass says why, and
  // its workers commit nothing.
  WorkFolder work("reader", 10, 2.0f);
  auto stack = Geometry(32, 16, 10, 1.0, 1.0);
  SetReaderProgram(work.Folder() + "/no-such-reader");
  std::string error;
  EXPECT_FALSE(RelaxationPass(stack, 0, 9, 1, work.Folder(), RelaxationGridRule::EightOrSixteen, nullptr, error));
  EXPECT_NE(error.find("Cannot start the image reader"), std::string::npos) << error;
  DeformationPassThread pass(nullptr, stack);
  RunPass(pass, work.Folder(), {1});
  SetReaderProgram("");
  EXPECT_FALSE(pass.Completed());
  EXPECT_FALSE(work.AnyPassFileLeft());
  EXPECT_FALSE(fs::exists(SectionFieldPath(work.Folder(), 0)));
}

TEST(SliceInterpolation, SimpleDoublingAndPairs)
{
  auto input = Geometry(2, 1, 3, 1.0, 1.0, 0.0, 0.0, true);
  const Pixel a = P(10, 0, 0), b = P(0, 20, 0), c = P(0, 0, 30);
  const Pixel sections[3] = {a, b, c};
  for (long z = 0; z < 3; ++z)
    for (long x = 0; x < 2; ++x)
      input->SetPixel({{x, 0, z}}, sections[z]);
  auto output = Geometry(2, 1, 5, 1.0, 1.0, 0.0, 0.0, true);
  std::string error;
  ASSERT_TRUE(UpsampleSimple(input, output, error)) << error;
  const Pixel expected[5] = {a, a, b, b, c};
  for (long z = 0; z < 5; ++z)
    EXPECT_EQ(output->GetPixel({{1, 0, z}}), expected[z]) << z;
  EXPECT_FALSE(UpsampleSimple(input, Geometry(2, 1, 4, 1.0, 1.0, 0.0, 0.0, true), error));
  EXPECT_FALSE(UpsampleSimple(input, Geometry(3, 1, 5, 1.0, 1.0, 0.0, 0.0, true), error));

  // Five slices: pairs (1, 2) and (3, 4); a failed registration keeps its slice.
  std::ostringstream out;
  std::vector<int> interpolated;
  auto interpolate = [&](int slice, std::string&) {
    interpolated.push_back(slice);
    return true;
  };
  EXPECT_EQ(UpsampleThroughPairs(5, [](int, int) { return true; }, interpolate, out), 0);
  EXPECT_EQ(out.str(), "deforming 2 onto 1\nInterpolatingSlice 1\ndeforming 4 onto 3\nInterpolatingSlice 3\n");
  interpolated.clear();
  std::ostringstream skip;
  EXPECT_EQ(UpsampleThroughPairs(4, [](int fixed, int) { return fixed != 1; }, interpolate, skip), 1);
  EXPECT_TRUE(interpolated.empty());
  std::ostringstream none;
  EXPECT_EQ(UpsampleThroughPairs(2, [](int, int) { return true; }, interpolate, none), 0);
  EXPECT_EQ(none.str(), "");

  const double line[4] = {0, 1, 2, 3}, step[4] = {0, 0, 1, 1};
  EXPECT_DOUBLE_EQ(cubicInterpolate(line, 0.5), 1.5);
  EXPECT_DOUBLE_EQ(cubicInterpolate(step, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(cubicInterpolate(step, 0.25), 0.203125);

  arma::Col<double> ones(3, arma::fill::ones), luminance = {0.2126, 0.7152, 0.0722};
  Pixel grey = P(30, 60, 90), white = P(255, 255, 255);
  EXPECT_FLOAT_EQ(HistologyPanel::GetColorValue(ones, &grey), 60.0f);
  EXPECT_NEAR(HistologyPanel::GetColorValue(luminance, &white), 453.8, 0.1);
}

TEST(SliceInterpolation, TheAboveSliceIsWarpedThroughTheFieldAndTheMeanMovedHalfWayBack)
{
  // Field (2, 0) everywhere: the slice above is read at x + 2, the mean of the
  // two is then read at x - 1 (the inverse of the halved field). Red lives in
  // slice s only, green in slice s + 1 only, so each channel shows one warp.
  auto stack = Geometry(12, 4, 2, 1.0, 1.0, 0.7, 0.2, true);
  for (long y = 0; y < 4; ++y)
    for (long x = 0; x < 12; ++x) {
      stack->SetPixel({{x, y, 0}}, P(static_cast<int>(10 * x), 0, 0));
      stack->SetPixel({{x, y, 1}}, P(0, static_cast<int>(10 * x), 0));
    }
  auto field = DoubleField2D::New();
  field->SetRegions(DoubleField2D::SizeType{{12, 4}});
  const double origin[2] = {0.7, 0.2};
  field->SetOrigin(origin);
  field->Allocate();
  itk::Vector<double, 2> shift;
  shift[0] = 2.0;
  shift[1] = 0.0;
  field->FillBuffer(shift);
  std::string error;
  ASSERT_TRUE(InterpolateSlice(stack, 0, field, error)) << error;
  for (long x = 2; x <= 8; ++x) {
    const auto got = stack->GetPixel({{x, 2, 0}});
    EXPECT_EQ(got[0], (10 * (x - 1)) >> 1) << x;  // slice s, moved back by 1
    EXPECT_EQ(got[1], (10 * (x + 1)) >> 1) << x;  // slice s + 1: forward 2, back 1
    EXPECT_EQ(got[2], 0) << x;
  }

  // A field that stretches, (x / 2, 0) at column x, where the inverse of a
  // field is no longer its negative: the slice above is read at 1.5 x, and
  // the mean (red 10 x, green 15 x) through the inverse of the halved field,
  // which takes column x back to 0.8 x (its negative would give 0.75 x).
  // The field lies where a registration of two slices puts it: on the slice
  // grid of whole-number origin, (0, 0) here.
  const double whole[2] = {0.0, 0.0};
  field->SetOrigin(whole);
  for (long y = 0; y < 4; ++y)
    for (long x = 0; x < 12; ++x) {
      stack->SetPixel({{x, y, 0}}, P(static_cast<int>(20 * x), 0, 0));
      stack->SetPixel({{x, y, 1}}, P(0, static_cast<int>(20 * x), 0));
      itk::Vector<double, 2> stretch;
      stretch[0] = 0.5 * static_cast<double>(x);
      stretch[1] = 0.0;
      field->SetPixel({{x, y}}, stretch);
    }
  ASSERT_TRUE(InterpolateSlice(stack, 0, field, error)) << error;
  for (long x = 2; x <= 7; ++x) {
    const auto got = stack->GetPixel({{x, 2, 0}});
    EXPECT_NEAR(got[0], 8.0 * static_cast<double>(x), 1.01) << x;
    EXPECT_NEAR(got[1], 12.0 * static_cast<double>(x), 1.01) << x;
  }
  EXPECT_DOUBLE_EQ(field->GetPixel({{6, 1}})[0], 1.5);
}

namespace {

// The channel whose pixel (x, y) holds `value(x, y)`, read at a continuous
// index, linear between the four pixels around it.
double Bilinear(const std::function<double(long, long)>& value, double ix, double iy)
{
  const long x0 = static_cast<long>(std::floor(ix)), y0 = static_cast<long>(std::floor(iy));
  const double fx = ix - x0, fy = iy - y0;
  return (1 - fx) * (1 - fy) * value(x0, y0) + fx * (1 - fy) * value(x0 + 1, y0) +
         (1 - fx) * fy * value(x0, y0 + 1) + fx * fy * value(x0 + 1, y0 + 1);
}

}  // namespace

TEST(SliceInterpolation, UpSamplingWarpsThroughACurvedFieldAndMovesTheMeanHalfWayBack)
{
  // Three slices on a grid of 0.8 x 0.6 units whose origin (3.7, -2.4) is cut
  // to (3, -2). The pair (1, 2) registers to a curved field f; slice 1 becomes
  // the mean of slice 1 and slice 2 read at q + f(q), read in turn at the
  // inverse of q -> q + f(q) / 2. Slice 1 holds red and blue, slice 2 green, so
  // each channel shows which warps it went through.
  constexpr unsigned nx = 24, ny = 16;
  const double sx = 0.8, sy = 0.6, ox = 3.0, oy = -2.0;
  auto stack = Geometry(nx, ny, 3, sx, sy, 3.7, -2.4, true);
  auto red = [](long x, long) { return 8.0 * x + 30; };
  auto blue = [](long, long y) { return 12.0 * y + 40; };
  auto green = [](double ix, double iy) { return 7.0 * ix + 5.0 * iy + 10; };
  for (long y = 0; y < ny; ++y)
    for (long x = 0; x < nx; ++x) {
      stack->SetPixel({{x, y, 0}}, P(9, 9, 9));
      stack->SetPixel({{x, y, 1}}, P(static_cast<int>(red(x, y)), 0, static_cast<int>(blue(x, y))));
      stack->SetPixel({{x, y, 2}}, P(0, static_cast<int>(green(x, y)), 0));
    }
  // f in physical units, about (2.5, 2) pixels and growing across the slice.
  const warpref::AffineMap f = warpref::FieldMap(1.5, 0.03, -0.02, 1.2, 0.02, 0.03);
  const warpref::AffineMap halfBack = warpref::Inverse(warpref::WeightedSum(0.25, f, f));
  auto field = DoubleField2D::New();
  field->SetRegions(DoubleField2D::SizeType{{nx, ny}});
  const double spacing[2] = {sx, sy}, origin[2] = {ox, oy};
  field->SetSpacing(spacing);
  field->SetOrigin(origin);
  field->Allocate();
  auto physical = [&](double ix, double iy) { return warpref::Point{{ox + sx * ix, oy + sy * iy}}; };
  for (long y = 0; y < ny; ++y)
    for (long x = 0; x < nx; ++x) {
      const warpref::Point d = f.Displacement(physical(x, y));
      itk::Vector<double, 2> v;
      v[0] = d[0];
      v[1] = d[1];
      field->SetPixel({{x, y}}, v);
    }

  std::ostringstream out;
  int registered = 0;
  const int skipped = UpsampleThroughPairs(
      3,
      [&](int fixed, int moving) {
        ++registered;
        return fixed == 1 && moving == 2;
      },
      [&](int slice, std::string& error) { return InterpolateSlice(stack, slice, field, error); }, out);
  ASSERT_EQ(skipped, 0) << out.str();
  EXPECT_EQ(registered, 1);

  // The plain reference: the warped slice 2 and the mean image on the grid,
  // each value cut to a byte as the resampler stores it, then the mean read
  // half-way back.
  auto index = [&](const warpref::Point& q) { return warpref::Point{{(q[0] - ox) / sx, (q[1] - oy) / sy}}; };
  auto warpedGreen = [&](long x, long y) {
    const warpref::Point at = index(f(physical(x, y)));
    return std::floor(green(at[0], at[1]));
  };
  auto meanRed = [&](long x, long y) { return std::floor(red(x, y) / 2); };
  auto meanGreen = [&](long x, long y) { return std::floor(warpedGreen(x, y) / 2); };
  auto meanBlue = [&](long x, long y) { return std::floor(blue(x, y) / 2); };
  for (long y = 3; y <= 11; y += 2)
    for (long x = 5; x <= 17; x += 3) {
      const warpref::Point from = index(halfBack(physical(x, y)));
      const Pixel got = stack->GetPixel({{x, y, 1}});
      EXPECT_NEAR(got[0], std::floor(Bilinear(meanRed, from[0], from[1])), 1.01) << x << " " << y;
      EXPECT_NEAR(got[1], std::floor(Bilinear(meanGreen, from[0], from[1])), 1.01) << x << " " << y;
      EXPECT_NEAR(got[2], std::floor(Bilinear(meanBlue, from[0], from[1])), 1.01) << x << " " << y;
    }
  // The field is left halved; slices 0 and 2 are as they were.
  const warpref::Point d = f.Displacement(physical(6, 5));
  EXPECT_NEAR(field->GetPixel({{6, 5}})[0], d[0] / 2, 1e-12);
  EXPECT_NEAR(field->GetPixel({{6, 5}})[1], d[1] / 2, 1e-12);
  EXPECT_EQ(stack->GetPixel({{6, 5, 0}}), P(9, 9, 9));
  EXPECT_EQ(stack->GetPixel({{6, 5, 2}}), P(0, static_cast<int>(green(6, 5)), 0));
}

TEST(SliceInterpolation, ZeroFieldGivesTheMeanAndHalvesTheField)
{
  auto stack = Geometry(6, 4, 2, 1.0, 1.0, 0.7, 0.2, true);
  for (long y = 0; y < 4; ++y)
    for (long x = 0; x < 6; ++x) {
      stack->SetPixel({{x, y, 0}}, P(255, 0, 100));
      stack->SetPixel({{x, y, 1}}, P(254, 1, 51));
    }
  auto field = DoubleField2D::New();
  field->SetRegions(DoubleField2D::SizeType{{6, 4}});
  field->Allocate();
  itk::Vector<double, 2> zero;
  zero.Fill(0.0);
  field->FillBuffer(zero);
  std::string error;
  ASSERT_TRUE(InterpolateSlice(stack, 0, field, error)) << error;
  EXPECT_EQ(stack->GetPixel({{3, 2, 0}}), P(254, 0, 75));
  EXPECT_EQ(stack->GetPixel({{3, 2, 1}}), P(254, 1, 51));

  // The field is halved in place.
  itk::Vector<double, 2> two;
  two[0] = 2.0;
  two[1] = 0.0;
  field->FillBuffer(two);
  ASSERT_TRUE(InterpolateSlice(stack, 0, field, error)) << error;
  EXPECT_DOUBLE_EQ(field->GetPixel({{1, 1}})[0], 1.0);

  EXPECT_FALSE(InterpolateSlice(stack, 0, nullptr, error));
  EXPECT_FALSE(InterpolateSlice(stack, 1, field, error));
  auto small = DoubleField2D::New();
  small->SetRegions(DoubleField2D::SizeType{{2, 2}});
  small->Allocate();
  EXPECT_FALSE(InterpolateSlice(stack, 0, small, error));
}
