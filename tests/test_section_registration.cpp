// Pair registration of sections through the work folder (rigid then affine,
// rigid alone, affine alone, and on a working grid), and the pair order of the
// rigid alignment thread.

#include "ChildProcess.h"
#include "IOFactories.h"
#include "Registration.h"
#include "RegistrationThreads.h"
#include "RigidSectionRegistration.h"
#include "WorkFolder.h"

#include <itkEuler2DTransform.h>
#include <itkImageFileWriter.h>
#include <itkRGBPixel.h>
#include <itkTransformFactoryBase.h>
#include <itkTransformFileReader.h>
#include <itkTransformFileWriter.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using RGBImage = itk::Image<itk::RGBPixel<unsigned char>, 2>;
using MaskImage = itk::Image<unsigned char, 2>;
using EulerType = itk::Euler2DTransform<double>;

// Gives each test an empty folder of its own. The process id keeps parallel runs apart, and what
// an earlier process with the same id left behind is removed first. The folder is not removed
// automatically: each test calls remove_all at its end.
fs::path FreshFolder(const std::string& name)
{
  const fs::path dir = fs::temp_directory_path() / ("vexalo_sections_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A dark elliptic blob with a smaller bright spot on a light background, its
// centre at (cx, cy) in pixels.
void WriteSection(const fs::path& dir, int n, double cx, double cy)
{
  // The file triple written below is what a pair needs for section n: picture n.vtk, mask n.mha
  // and section transform n.tfm. Tests delete or overwrite single members of the triple to provoke
  // failures.
  auto image = RGBImage::New();
  RGBImage::SizeType size;
  size[0] = 48;
  size[1] = 40;
  image->SetRegions(size);
  image->Allocate();
  for (unsigned y = 0; y < size[1]; ++y)
    for (unsigned x = 0; x < size[0]; ++x) {
      const double dx = x - cx, dy = y - cy;
      // The blob is wider in x than in y (60 against 25), so a rotation changes the picture and
      // the angle can be fitted.
      const double blob = std::exp(-(dx * dx / 60.0 + dy * dy / 25.0));
      // The spot sits 4 pixels right of and 2 above the centre, which breaks the symmetry of the
      // ellipse: without it a half turn would look the same.
      const double spot = std::exp(-((dx - 4) * (dx - 4) + (dy + 2) * (dy + 2)) / 6.0);
      itk::RGBPixel<unsigned char> p;
      // Far from the blob this gives 220. At the blob's centre it is 220 - 180 + 30 * exp(-20/6),
      // about 41; at the spot's centre the blob term has dropped to about 0.65, giving about 132.
      const double v = 220.0 - 180.0 * blob + 30.0 * spot;
      // Clamped before the cast, because converting a double outside the range of unsigned char is
      // undefined.
      p[0] = p[1] = p[2] = static_cast<unsigned char>(std::max(0.0, std::min(255.0, v)));
      RGBImage::IndexType idx;
      idx[0] = static_cast<itk::IndexValueType>(x);
      idx[1] = static_cast<itk::IndexValueType>(y);
      image->SetPixel(idx, p);
    }
  // Has to come before the first Update: an ITK writer finds its image format through the
  // registered factories, going by the file name.
  RegisterImageAndTransformIOFactories();
  auto writer = itk::ImageFileWriter<RGBImage>::New();
  writer->SetInput(image);
  writer->SetFileName((dir / (std::to_string(n) + ".vtk")).string());
  writer->Update();

  auto mask = MaskImage::New();
  mask->SetRegions(size);
  mask->Allocate();
  // Allocate leaves the pixels uninitialised. Value 0 lets the whole section count in the
  // registration.
  mask->FillBuffer(0);
  auto maskWriter = itk::ImageFileWriter<MaskImage>::New();
  maskWriter->SetInput(mask);
  maskWriter->SetFileName((dir / (std::to_string(n) + ".mha")).string());
  maskWriter->Update();

  // A new Euler transform is the identity, so the section transform adds nothing and the pair
  // files can be compared directly with the known shift.
  auto t = EulerType::New();
  auto tw = itk::TransformFileWriterTemplate<double>::New();
  tw->SetInput(t);
  tw->SetFileName((dir / (std::to_string(n) + ".tfm")).string());
  tw->Update();
}

// Reads the first transform of a file as a rigid one. If it has another type the test is marked
// failed, but an identity transform is still returned, so callers never dereference null.
EulerType::Pointer ReadPair(const fs::path& file)
{
  // The reader creates transforms by the class name stored in the file, which works only for types
  // registered with the factory.
  itk::TransformFactoryBase::RegisterDefaultTransforms();
  auto reader = itk::TransformFileReaderTemplate<double>::New();
  reader->SetFileName(file.string());
  reader->Update();
  auto* e = dynamic_cast<EulerType*>(reader->GetTransformList()->front().GetPointer());
  EXPECT_NE(e, nullptr);
  EulerType::Pointer copy = EulerType::New();
  if (e != nullptr) {
    // The centre is not among the parameters (angle and translation), so it is copied separately.
    // A copy is returned because the transform list belongs to the reader, which ends with this
    // function.
    copy->SetCenter(e->GetCenter());
    copy->SetParameters(e->GetParameters());
  }
  return copy;
}

TEST(SectionRegistration, WorkFolderFileNames)
{
  // With or without a trailing slash the folder gives the same path, so callers may pass either
  // form and append a file name.
  EXPECT_EQ(WorkFolderPath("/w/") + "0.vtk", "/w/0.vtk");
  EXPECT_EQ(WorkFolderPath("/w") + "0.vtk", "/w/0.vtk");
}

// ITK transforms map fixed points to moving points. The blob lies at (22, 20) in the fixed section
// and at (25, 18) in the moving one, so the forward translation must come out near (3, -2).
TEST(SectionRegistration, ShiftedBlobIsRecoveredAndBothDirectionsWritten)
{
  const fs::path dir = FreshFolder("shift");
  WriteSection(dir, 0, 22, 20);
  WriteSection(dir, 1, 25, 18);  // moving = fixed shifted by (+3, -2)
  Registration reg;
  const std::string folder = dir.string() + "/";
  EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsRigidAffine(0, 1, 2, 2.0f, 100, 1.0f, 0.001f, true, folder, folder,
                                                               nullptr, 1, 1, 1),
            0);
  // ASSERT rather than EXPECT: ReadPair below would throw on a missing file.
  ASSERT_TRUE(fs::exists(dir / "transformationFixed0Moving1.tfm"));
  ASSERT_TRUE(fs::exists(dir / "transformationFixed1Moving0.tfm"));
  EXPECT_TRUE(fs::exists(dir / "eulerTransform.tfm"));
  EXPECT_TRUE(fs::exists(dir / "out.vtk"));
  const auto forward = ReadPair(dir / "transformationFixed0Moving1.tfm");
  const auto backward = ReadPair(dir / "transformationFixed1Moving0.tfm");
  EXPECT_NEAR(forward->GetTranslation()[0], 3.0, 1.0);
  EXPECT_NEAR(forward->GetTranslation()[1], -2.0, 1.0);
  // The blobs are only shifted, not turned, so any sizeable angle is a wrong fit.
  EXPECT_NEAR(forward->GetAngle(), 0.0, 0.05);
  // The backward file undoes the forward one, with the same centre.
  EXPECT_NEAR(backward->GetCenter()[0], forward->GetCenter()[0], 1e-9);
  // A point away from the centre, so that an error in the angle would move it as well as one in
  // the translation.
  EulerType::InputPointType p;
  p[0] = 10;
  p[1] = 30;
  const auto q = backward->TransformPoint(forward->TransformPoint(p));
  EXPECT_NEAR(q[0], p[0], 1e-6);
  EXPECT_NEAR(q[1], p[1], 1e-6);

  // Overwrite off with both files present: the pair is skipped.
  const auto stamp = fs::last_write_time(dir / "transformationFixed0Moving1.tfm");
  // Removed so that its absence after the second call proves the fit did not run again; the time
  // stamp shows the same for the pair file.
  fs::remove(dir / "eulerTransform.tfm");
  EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsRigidAffine(0, 1, 2, 2.0f, 100, 1.0f, 0.001f, false, folder, folder,
                                                               nullptr, 1, 1, 1),
            0);
  EXPECT_FALSE(fs::exists(dir / "eulerTransform.tfm"));
  EXPECT_EQ(fs::last_write_time(dir / "transformationFixed0Moving1.tfm"), stamp);
  fs::remove_all(dir);
}

// Covers two stages of failure, both with result 1: pictures that cannot be read stop the pair
// before the fit is written, while a missing section transform shows only after the fit, when the
// pair files are to be made.
TEST(SectionRegistration, MissingSectionFilesWriteNothing)
{
  const fs::path dir = FreshFolder("missing");
  WriteSection(dir, 0, 22, 20);
  Registration reg;
  const std::string folder = dir.string() + "/";
  EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsRigidAffine(0, 1, 1, 1.0f, 10, 1.0f, 0.001f, true, folder, folder,
                                                               nullptr, 1, 1, 1),
            1);
  EXPECT_FALSE(fs::exists(dir / "transformationFixed0Moving1.tfm"));
  EXPECT_FALSE(fs::exists(dir / "eulerTransform.tfm"));

  // Images present but no section transform file: check files, no pair files.
  WriteSection(dir, 1, 23, 20);
  // WriteSection has just made all three files of section 1; taking away only the transform leaves
  // pictures and mask readable, so the fit itself succeeds.
  fs::remove(dir / "1.tfm");
  EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsRigidAffine(0, 1, 1, 1.0f, 10, 1.0f, 0.001f, true, folder, folder,
                                                               nullptr, 1, 1, 1),
            1);
  EXPECT_TRUE(fs::exists(dir / "eulerTransform.tfm"));
  EXPECT_FALSE(fs::exists(dir / "transformationFixed0Moving1.tfm"));
  EXPECT_FALSE(fs::exists(dir / "transformationFixed1Moving0.tfm"));
  fs::remove_all(dir);
}

TEST(SectionRegistration, UnwritableCheckImagesStillGiveThePairFiles)
{
  const fs::path dir = FreshFolder("check_images");
  WriteSection(dir, 0, 22, 20);
  WriteSection(dir, 1, 23, 20);
  // A folder where a check image would go: its write fails.
  fs::create_directories(dir / "out.vtk");
  // Both check images are blocked, yet the result must stay 0: they are only for looking at, and
  // the pair files do not depend on them.
  fs::create_directories(dir / "fixed.vtk");
  Registration reg;
  const std::string folder = dir.string() + "/";
  EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsRigidAffine(0, 1, 1, 1.0f, 10, 1.0f, 0.001f, true, folder, folder,
                                                               nullptr, 1, 1, 1),
            0);
  EXPECT_TRUE(fs::exists(dir / "transformationFixed0Moving1.tfm"));
  EXPECT_TRUE(fs::exists(dir / "transformationFixed1Moving0.tfm"));
  fs::remove_all(dir);
}

// Standard output of `run`, which also gets the lines of the drivers.
template <typename Run>
std::string StandardOutputOf(Run run)
{
  // Only text sent through std::cout is caught; std::cerr goes on as before.
  std::ostringstream captured;
  auto* old = std::cout.rdbuf(captured.rdbuf());
  run();
  // The old buffer must be back before `captured` is destroyed, or std::cout would write into a
  // dead object. It is restored only after `run` returns, so `run` must not let an exception out.
  std::cout.rdbuf(old);
  return captured.str();
}

// The rigid driver differs from the combined one in what it leaves behind: it prints the path of
// out.vtk, writes no eulerTransform.tfm and stores the metric value in resultValue.
TEST(SectionRegistration, RigidStageAloneMakesThePairFiles)
{
  const fs::path dir = FreshFolder("rigid_only");
  WriteSection(dir, 0, 22, 20);
  WriteSection(dir, 1, 25, 18);
  Registration reg;
  // Passed without a trailing slash here, unlike in the tests of the combined driver, so the
  // driver has to add the separator itself.
  const std::string folder = dir.string();
  const std::string printed = StandardOutputOf([&] {
    EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsRigid(0, 1, 2, 2.0f, 100, 1.0f, 0.001f, true, folder, folder,
                                                           nullptr, 1, 1, 1),
              0);
  });
  // Compares the whole output, so any additional line printed by the driver fails the test.
  EXPECT_EQ(printed, (dir / "out.vtk").string() + "\n");
  EXPECT_TRUE(fs::exists(dir / "fixed.vtk"));
  EXPECT_FALSE(fs::exists(dir / "eulerTransform.tfm"));
  // Mattes mutual information is negative where the pictures agree.
  EXPECT_LT(reg.resultValue, 0.0);
  const auto forward = ReadPair(dir / "transformationFixed0Moving1.tfm");
  EXPECT_NEAR(forward->GetTranslation()[0], 3.0, 0.5);
  EXPECT_NEAR(forward->GetTranslation()[1], -2.0, 0.5);
  EXPECT_NEAR(forward->GetAngle(), 0.0, 0.02);

  // Overwrite off with both files present: nothing is read, printed or written.
  const auto stamp = fs::last_write_time(dir / "transformationFixed0Moving1.tfm");
  // The lambda's output must be empty: the skip test comes before the line with the out.vtk path
  // is printed.
  EXPECT_TRUE(StandardOutputOf([&] {
                EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsRigid(0, 1, 2, 2.0f, 100, 1.0f, 0.001f, false,
                                                                       folder, folder, nullptr, 1, 1, 1),
                          0);
              }).empty());
  EXPECT_EQ(fs::last_write_time(dir / "transformationFixed0Moving1.tfm"), stamp);

  // A section transform that cannot be read: no pair files, result 1.
  fs::remove(dir / "transformationFixed0Moving1.tfm");
  // Both files of the successful run go first; otherwise the checks below would find those and
  // could not tell whether the failed run wrote anything.
  fs::remove(dir / "transformationFixed1Moving0.tfm");
  fs::remove(dir / "1.tfm");
  StandardOutputOf([&] {
    EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsRigid(0, 1, 1, 1.0f, 20, 1.0f, 0.001f, true, folder, folder,
                                                           nullptr, 1, 1, 1),
              1);
  });
  // A failed pair sets the value to 1, which cannot be mistaken for a good fit, as those are
  // negative.
  EXPECT_DOUBLE_EQ(reg.resultValue, 1.0);
  EXPECT_FALSE(fs::exists(dir / "transformationFixed0Moving1.tfm"));
  EXPECT_FALSE(fs::exists(dir / "transformationFixed1Moving0.tfm"));
  fs::remove_all(dir);
}

TEST(SectionRegistration, PairFilesAreWrittenTogetherOrNotAtAll)
{
  // A pair registered before, run again with overwrite on while the reverse
  // file cannot be replaced (a folder stands in its name): no new forward
  // file may stay beside the reverse one it does not belong to, the forward
  // file of before stays as it was, and nothing temporary is left behind.
  const fs::path dir = FreshFolder("pair_together");
  // Both sections are complete and readable, so the registration itself succeeds and the result 1
  // can come only from putting the pair files in place.
  WriteSection(dir, 0, 22, 20);
  WriteSection(dir, 1, 25, 18);
  const std::string folder = dir.string();
  const fs::path forward = dir / "transformationFixed0Moving1.tfm", backward = dir / "transformationFixed1Moving0.tfm";
  { std::ofstream old(forward); old << "old"; }
  fs::create_directory(backward);
  // An entry inside makes the folder non-empty, so neither a rename over it nor a plain remove can
  // clear the name.
  fs::create_directory(backward / "keep");
  Registration reg;
  StandardOutputOf([&] {
    EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsRigid(0, 1, 1, 1.0f, 20, 1.0f, 0.001f, true, folder, folder,
                                                           nullptr, 1, 1, 1),
              1);
  });
  std::ifstream kept(forward);
  const std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  // The text rather than the time stamp is compared, which also catches an old file that was moved
  // aside and not brought back intact.
  EXPECT_EQ(text, "old");
  EXPECT_TRUE(fs::exists(backward / "keep"));
  // Looks through the folder for names holding \".new.\" or \".previous\", the marks of
  // half-finished replacements.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().string().find(".new."), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().string().find(".previous"), std::string::npos) << entry.path();
  }
  fs::remove_all(dir);
}

// Sections 3 and 5 are used so that the file names and the printed line must carry the numbers
// passed in, not positions counted from 0 or neighbours.
TEST(SectionRegistration, AffineStageMakesThePairFilesFromItsRigidFit)
{
  const fs::path dir = FreshFolder("affine_only");
  WriteSection(dir, 3, 22, 20);
  WriteSection(dir, 5, 25, 18);
  Registration reg;
  // A marker value: the affine driver must leave resultValue alone, so 7 has to be there
  // afterwards.
  reg.resultValue = 7.0;
  const std::string folder = dir.string();
  const std::string printed = StandardOutputOf([&] {
    EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsAffine(3, 5, 2, 2.0f, 100, 1.0f, 0.001f, true, folder, folder,
                                                            nullptr, 1, 1, 1),
              0);
  });
  // The odd spelling is part of the expected output; changing it in the driver breaks this
  // comparison.
  EXPECT_EQ(printed, "RigidRegistrationAndWriteTransformsss 3 5\n");
  EXPECT_DOUBLE_EQ(reg.resultValue, 7.0);
  ASSERT_TRUE(fs::exists(dir / "eulerTransform.tfm"));
  EXPECT_TRUE(fs::exists(dir / "out.vtk"));
  // The driver writes its fit to eulerTransform.tfm, and the pair file is built from that fit
  // together with the section transforms.
  const auto fit = ReadPair(dir / "eulerTransform.tfm");
  const auto forward = ReadPair(dir / "transformationFixed3Moving5.tfm");
  EXPECT_NEAR(forward->GetTranslation()[0], 3.0, 0.5);
  EXPECT_NEAR(forward->GetTranslation()[1], -2.0, 0.5);
  // Identity section transforms: the pair file is the fit itself.
  EulerType::InputPointType p;
  p[0] = 5;
  p[1] = 35;
  EXPECT_NEAR(forward->TransformPoint(p)[0], fit->TransformPoint(p)[0], 1e-6);
  EXPECT_NEAR(forward->TransformPoint(p)[1], fit->TransformPoint(p)[1], 1e-6);

  // The pair line comes before the skip test.
  EXPECT_EQ(StandardOutputOf([&] {
              EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsAffine(3, 5, 2, 2.0f, 100, 1.0f, 0.001f, false,
                                                                      folder, folder, nullptr, 1, 1, 1),
                        0);
            }),
            "RigidRegistrationAndWriteTransformsss 3 5\n");

  // The fit cannot be written: the pair stops, its files stay as they were.
  const auto stamp = fs::last_write_time(dir / "transformationFixed3Moving5.tfm");
  // The regular file has to go first, since create_directories cannot make a folder under a name a
  // file already has.
  fs::remove(dir / "eulerTransform.tfm");
  fs::create_directories(dir / "eulerTransform.tfm");
  StandardOutputOf([&] {
    EXPECT_EQ(reg.RigidRegistrationAndWriteTransformsAffine(3, 5, 1, 1.0f, 10, 1.0f, 0.001f, true, folder, folder,
                                                            nullptr, 1, 1, 1),
              1);
  });
  // The pair files of the first run are still there, so an unchanged time stamp shows that
  // overwriting was never reached.
  EXPECT_EQ(fs::last_write_time(dir / "transformationFixed3Moving5.tfm"), stamp);
  fs::remove_all(dir);
}

TEST(SectionRegistration, TheDriversRefuseAResultFolderThatCannotTakeTheFiles)
{
  // An empty result folder would put the pair files and check images at the filesystem root.
  const fs::path dir = FreshFolder("no_result_folder");
  WriteSection(dir, 0, 22, 20);
  WriteSection(dir, 1, 25, 18);
  const std::string sections = dir.string();
  Registration reg;
  using Driver = int (Registration::*)(int, int, int, float, int, float, float, bool, std::string, std::string,
                                       wxRichTextCtrl*, float, float, float);
  // The three drivers share one signature, so a pointer to member runs the same two cases on each:
  // an empty result folder and one that does not exist.
  for (const Driver driver : {&Registration::RigidRegistrationAndWriteTransformsRigidAffine,
                              &Registration::RigidRegistrationAndWriteTransformsRigid,
                              &Registration::RigidRegistrationAndWriteTransformsAffine})
    for (const std::string& result : {std::string(), (dir / "missing").string()}) {
      // googletest allows one capture of stderr at a time, so each turn of the loop starts its own
      // and ends it with GetCapturedStderr.
      testing::internal::CaptureStderr();
      StandardOutputOf([&] {
        EXPECT_EQ((reg.*driver)(0, 1, 1, 1.0f, 10, 1.0f, 0.001f, true, sections, result, nullptr, 1, 1, 1), 1);
      });
      EXPECT_NE(testing::internal::GetCapturedStderr().find("Choose an existing, writable work folder first"),
                std::string::npos)
          << result;
    }
  // With an empty folder, \"\" + \"/out.vtk\" would name a file at the root; these are the names
  // the drivers could have left there.
  for (const char* name : {"/transformationFixed0Moving1.tfm", "/out.vtk", "/fixed.vtk", "/eulerTransform.tfm"})
    EXPECT_FALSE(fs::exists(name)) << name;
  EXPECT_FALSE(fs::exists(dir / "transformationFixed0Moving1.tfm"));
  fs::remove_all(dir);
}

// Replaces the mask of section n with one of a single value. The size is passed in because it has
// to match the section: 48 x 40 for those of WriteSection.
void WriteMask(const fs::path& dir, int n, unsigned w, unsigned h, unsigned char value)
{
  auto mask = MaskImage::New();
  MaskImage::SizeType size;
  size[0] = w;
  size[1] = h;
  mask->SetRegions(size);
  mask->Allocate();
  mask->FillBuffer(value);
  auto writer = itk::ImageFileWriter<MaskImage>::New();
  writer->SetInput(mask);
  writer->SetFileName((dir / (std::to_string(n) + ".mha")).string());
  writer->Update();
}

TEST(WorkFolderPairRegistration, RegistersOnTheWorkingGrid)
{
  const fs::path dir = FreshFolder("working_grid");
  WriteSection(dir, 4, 22, 20);
  WriteSection(dir, 7, 26, 18);  // moved by (4, -2) pixels of spacing 1
  // Section 4 is fixed and section 7 moving, at a working pixel size of 2. The result is in
  // physical units, so the shift stays (4, -2) and does not become (2, -1).
  auto result = RegisterWorkFolderPair(dir.string(), 4, 7, 2.0f, 1, 1.0f, 100, 1.0f, 0.001f);
  ASSERT_TRUE(result);
  EXPECT_NEAR(result->GetTranslation()[0], 4.0, 0.6);
  EXPECT_NEAR(result->GetTranslation()[1], -2.0, 0.6);
  // The 48 x 40 section on a grid of pixel size 2: 24 x 20, centre (24, 20).
  EXPECT_DOUBLE_EQ(result->GetCenter()[0], 24.0);
  EXPECT_DOUBLE_EQ(result->GetCenter()[1], 20.0);

  // Only mask value 0 lets a pixel count: a section masked out entirely has no samples.
  for (unsigned char value : {1, 255}) {
    WriteMask(dir, 4, 48, 40, value);
    testing::internal::CaptureStderr();
    // The registration's exception is caught inside the call: the caller gets an empty result and
    // the report on stderr.
    EXPECT_FALSE(RegisterWorkFolderPair(dir.string(), 4, 7, 2.0f, 1, 1.0f, 20, 1.0f, 0.001f)) << int(value);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ExceptionObject caught !"), std::string::npos);
  }
  // A missing mask stops the pair with the same report.
  fs::remove(dir / "4.mha");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RegisterWorkFolderPair(dir.string(), 4, 7, 2.0f, 1, 1.0f, 20, 1.0f, 0.001f));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ExceptionObject caught !"), std::string::npos);

  // The sections are read by the reader process, as the File menu reads, also
  // on the registration's worker threads: without a reader nothing is read.
  WriteMask(dir, 4, 48, 40, 0);
  // The fresh folder holds no file of this name, so starting the reader must fail.
  SetReaderProgram((dir / "no-such-reader").string());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RegisterWorkFolderPair(dir.string(), 4, 7, 2.0f, 1, 1.0f, 20, 1.0f, 0.001f));
  SetReaderProgram("");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot start the image reader"), std::string::npos);
  fs::remove_all(dir);
}

TEST(WorkFolderPairRegistration, CentreLiesInTheMiddleOfTheWorkingGrid)
{
  // 1001 x 800 at spacing 8, pixel size 16: a 501 x 400 grid, centre origin + (4008, 3200).
  const fs::path dir = FreshFolder("working_centre");
  // Both sections get the same picture, spacing and origin; only the centre of the result is
  // checked here, not the fit.
  for (int n : {0, 1}) {
    auto image = RGBImage::New();
    RGBImage::SizeType size;
    size[0] = 1001;
    size[1] = 800;
    image->SetRegions(size);
    RGBImage::SpacingType spacing;
    spacing.Fill(8.0);
    image->SetSpacing(spacing);
    RGBImage::PointType origin;
    origin[0] = -5;
    origin[1] = 7;
    image->SetOrigin(origin);
    image->Allocate();
    itk::RGBPixel<unsigned char> grey;
    for (itk::SizeValueType y = 0; y < size[1]; ++y)
      for (itk::SizeValueType x = 0; x < size[0]; ++x) {
        RGBImage::IndexType idx;
        idx[0] = static_cast<itk::IndexValueType>(x);
        idx[1] = static_cast<itk::IndexValueType>(y);
        // A chequerboard of 50 x 40 pixel tiles at 60 and 200, since a picture of one grey level
        // would give the metric nothing to compare.
        const auto v = static_cast<unsigned char>((x / 50 + y / 40) % 2 ? 200 : 60);
        grey.Set(v, v, v);
        image->SetPixel(idx, grey);
      }
    auto writer = itk::ImageFileWriter<RGBImage>::New();
    writer->SetInput(image);
    writer->SetFileName((dir / (std::to_string(n) + ".vtk")).string());
    writer->Update();
    WriteMask(dir, n, 1001, 800, 0);
  }
  auto result = RegisterWorkFolderPair(dir.string(), 0, 1, 16.0f, 1, 0.0f, 0, 1.0f, 0.001f);
  ASSERT_TRUE(result);
  // The width 1001 * 8 / 16 = 500.5 is rounded up to 501, and 501 * 16 / 2 = 4008. Taking the
  // middle of the section itself would give 4004, and rounding down 4000, so the odd width tells
  // these apart.
  EXPECT_DOUBLE_EQ(result->GetCenter()[0], -5 + 4008.0);
  EXPECT_DOUBLE_EQ(result->GetCenter()[1], 7 + 3200.0);
  fs::remove_all(dir);
}

// Stands in for the real thread: it records the pairs it is handed instead of registering them,
// which leaves the order, the counting and the handling of failures to the base class.
class PairRecorder : public RigidRegistrationThread {
public:
  PairRecorder() : RigidRegistrationThread(nullptr) {}
  // Stop belongs in this destructor: by the time the base destructor runs, the vectors below and
  // the overrides are gone, while the thread could still be using them.
  ~PairRecorder() override { Stop(); }
  // Filled during the run without a lock, so tests read these only after RunToEnd has returned.
  std::vector<std::pair<int, int>> registered;
  std::vector<std::string> texts;
  std::vector<int> failAt, throwAt;  // pair numbers (from 1) that fail or throw

protected:
  int RegisterPair(int i, int j) override
  {
    // Recorded before any failure is raised, so a pair that throws still appears in the list, and
    // the size gives its number counted from 1.
    registered.emplace_back(i, j);
    const int number = static_cast<int>(registered.size());
    if (std::find(throwAt.begin(), throwAt.end(), number) != throwAt.end())
      throw itk::ExceptionObject(__FILE__, __LINE__, "cannot write", "test");
    return std::find(failAt.begin(), failAt.end(), number) != failAt.end() ? 1 : 0;
  }
  void ReportPair(int i, int j) override { texts.push_back(PairText(i, j)); }
};

// Waits until the thread has finished its range by itself and only then calls Stop, so that no
// pair is cut off. The range fields must be set before this call.
void RunToEnd(RigidRegistrationThread& t)
{
  t.Start();
  while (t.IsRunning())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t.Stop();
}

// Each i from begin up to but not including end is paired with the next `neighbours` sections, as
// long as these are below sectionCount. For {2, 5, 2, 5}: 2 gives 3 and 4, 3 gives only 4, and 4
// gives none. An empty range or a neighbour count of 0 or less gives no pairs.
TEST(RigidRegistrationThread, PairsOfItsRange)
{
  struct Case {
    int begin, end, neighbours, count;
    std::vector<std::pair<int, int>> pairs;
  };
  const Case cases[] = {
      {2, 5, 2, 5, {{2, 3}, {2, 4}, {3, 4}}},
      {0, 3, 1, 3, {{0, 1}, {1, 2}}},
      {3, 3, 2, 5, {}},
      {0, 4, 0, 5, {}},
      {0, 4, -1, 5, {}},
  };
  for (const auto& c : cases) {
    PairRecorder t;
    t.rangeBegin = c.begin;
    t.rangeEnd = c.end;
    t.neighbours = c.neighbours;
    t.sectionCount = c.count;
    RunToEnd(t);
    EXPECT_EQ(t.registered, c.pairs) << c.begin << " " << c.end;
    // One text for each registered pair; cases without pairs must report nothing.
    ASSERT_EQ(t.texts.size(), c.pairs.size());
  }
  PairRecorder t;
  t.rangeBegin = 2;
  t.rangeEnd = 5;
  t.neighbours = 2;
  t.sectionCount = 5;
  RunToEnd(t);
  // The text is made by the base class's PairText from the two section numbers, in the order the
  // pairs were handled.
  const std::vector<std::string> expected = {"RigidRegistrationAndWriteTransforms 2 3",
                                             "RigidRegistrationAndWriteTransforms 2 4",
                                             "RigidRegistrationAndWriteTransforms 3 4"};
  EXPECT_EQ(t.texts, expected);
  EXPECT_EQ(t.AttemptedPairs(), 3);
  EXPECT_EQ(t.FailedPairs(), 0);
}

// A pair fails either by throwing or by returning non-zero. Pair 1 throws and pair 3 returns 1, so
// 2 of 4 are counted as failed, and the pairs after each of them must still be tried.
TEST(RigidRegistrationThread, FailedPairsAreCountedAndTheRangeGoesOn)
{
  PairRecorder t;
  t.rangeBegin = 0;
  t.rangeEnd = 4;
  t.neighbours = 1;
  t.sectionCount = 5;
  t.throwAt = {1};
  t.failAt = {3};
  RunToEnd(t);
  // With one neighbour, section 4 would pair with 5, which is outside the five sections 0 to 4, so
  // the list ends at {3, 4}.
  EXPECT_EQ(t.registered, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
  EXPECT_EQ(t.AttemptedPairs(), 4);
  EXPECT_EQ(t.FailedPairs(), 2);
  EXPECT_EQ(RigidRegistrationThread::FailureText(2, 4), "RigidRegistration: 2 of 4 pairs failed");
}

}  // namespace
