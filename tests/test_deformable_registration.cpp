// Deformable registration of section pairs through the work folder, the
// program's own multi-resolution and SyN methods, the deformable thread's pair
// order and the way the registration commands share a stack among threads.

#include "IOFactories.h"
#include "Registration.h"
#include "RegistrationDeformable.h"
#include "RegistrationThreads.h"
#include "StackRegistrationPlan.h"
#include "SyNImageRegistration.h"

#include <itkANTSNeighborhoodCorrelationImageToImageMetricv4.h>
#include <itkCommand.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageIOFactory.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkRGBPixel.h>
#include <itkResampleImageFilter.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using RGBImage = itk::Image<itk::RGBPixel<unsigned char>, 2>;
using Grey = itk::Image<float, 2>;
using Field = itk::Image<itk::Vector<double, 2>, 2>;

// The process id in the name keeps two runs of the test program apart. The folder is removed
// before it is created, because an earlier process with the same id may have left files behind,
// and several tests count files or check that one is absent. Callers delete the folder in their
// last statement, so a failed ASSERT, which returns at once, leaves it on disk.
fs::path FreshFolder(const std::string& name)
{
  const fs::path dir = fs::temp_directory_path() / ("vexalo_deformable_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A 32 x 32 grey section: a bright disc of radius 7 centred at (cx, cy) on a
// dark ground, with soft edges so that the correlation has a gradient.
void WriteDisc(const fs::path& file, double cx, double cy)
{
  auto image = RGBImage::New();
  RGBImage::SizeType size;
  size.Fill(32);
  image->SetRegions(size);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<RGBImage> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    const double dx = it.GetIndex()[0] - cx, dy = it.GetIndex()[1] - cy;
    // The profile falls from the centre to the ground without a step: 218.3 at distance 0, 40 +
    // 180 / 2 = 130 at distance 7, close to 40 in the corners. The value stays between 40 and 220,
    // so the cast to unsigned char truncates the fraction but never wraps.
    const double v = 40.0 + 180.0 / (1.0 + std::exp((std::sqrt(dx * dx + dy * dy) - 7.0) / 1.5));
    itk::RGBPixel<unsigned char> p;
    // The three channels get the same value, which is why GreyOf can take the first one as the
    // grey level.
    p.Fill(static_cast<unsigned char>(v));
    it.Set(p);
  }
  // Called before the writer runs, because ITK chooses the ImageIO for a file name among the
  // factories registered at that moment.
  RegisterImageAndTransformIOFactories();
  auto writer = itk::ImageFileWriter<RGBImage>::New();
  writer->SetInput(image);
  writer->SetFileName(file.string());
  writer->Update();
}

// Reads a file as image type T and converts the stored components to T's own, so the
// single-precision fields on disk arrive as double vectors. A missing or unreadable file makes
// Update throw an ITK exception, which ends the calling test. The return type is a smart pointer,
// so the image outlives the reader that produced it.
template <typename T>
typename T::Pointer Read(const fs::path& file)
{
  auto reader = itk::ImageFileReader<T>::New();
  reader->SetFileName(file.string());
  reader->Update();
  return reader->GetOutput();
}

// Mean squared difference of a and b over a's grid, b sampled at x + d(x) when a field is given.
double MeanSquaredDifference(const Grey* a, const Grey* b, const Field* d = nullptr)
{
  auto interpolator = itk::LinearInterpolateImageFunction<Grey, double>::New();
  interpolator->SetInputImage(b);
  double sum = 0;
  int n = 0;
  itk::ImageRegionConstIteratorWithIndex<Grey> it(a, a->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    Grey::PointType p;
    // The index is turned into a physical point because b is sampled by position. The field is
    // read by a's index instead, so d must lie on the same grid as a.
    a->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    if (d != nullptr) {
      const auto v = d->GetPixel(it.GetIndex());
      p[0] += v[0];
      p[1] += v[1];
    }
    // Points that fall outside b are left out of both the sum and the count. The result is
    // therefore the mean over the overlap, and it is 0 when nothing overlaps.
    if (!interpolator->IsInsideBuffer(p))
      continue;
    const double diff = it.Get() - interpolator->Evaluate(p);
    sum += diff * diff;
    ++n;
  }
  return n > 0 ? sum / n : 0.0;
}

// Takes the first channel of a colour section as a float image. Only the region is copied, so the
// result has ITK's default origin 0 and spacing 1, and index and physical position are the same
// numbers. The two iterators walk regions of equal size and are advanced together.
Grey::Pointer GreyOf(const fs::path& file)
{
  auto colour = Read<RGBImage>(file);
  auto grey = Grey::New();
  grey->SetRegions(colour->GetLargestPossibleRegion());
  grey->Allocate();
  itk::ImageRegionConstIterator<RGBImage> in(colour, colour->GetLargestPossibleRegion());
  itk::ImageRegionIteratorWithIndex<Grey> out(grey, grey->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in, ++out)
    out.Set(in.Get()[0]);
  return grey;
}

// The file names of one pair of sections in a work folder, held as strings so that the character
// pointers handed to the registration stay valid during the call. "F0M1" names the field for fixed
// 0 and moving 1, and "F1M0" the one for the opposite direction.
struct PairFiles {
  fs::path dir;
  std::string fixed, moving, forward, inverse, checkFixed, checkMoving, resampled, resampledInverse;
  explicit PairFiles(const fs::path& d) : dir(d)
  {
    fixed = (d / "0.vtk").string();
    moving = (d / "1.vtk").string();
    forward = (d / "deformationF0M1.mha").string();
    inverse = (d / "deformationF1M0.mha").string();
    checkFixed = (d / "0-1fixed.vtk").string();
    checkMoving = (d / "0-1moving.vtk").string();
    resampled = (d / "0-1resampled.vtk").string();
    resampledInverse = (d / "0-1resampledInverse.vtk").string();
  }
  // Few iterations on two levels: enough to move the disc, fast enough for a test.
  int Run(Registration& reg, bool again, bool overwrite, int iterations = 15, bool checks = true) const
  {
    // Both entry points take the same arguments, so a member pointer selects between them and the
    // long argument list is written once. With checks off, the four check names are passed as
    // null.
    auto call = again ? &Registration::DeformableRegistrationAgain : &Registration::DeformableRegistration;
    return (reg.*call)(fixed.c_str(), moving.c_str(), forward.c_str(), inverse.c_str(), 1.0f, 2, 2, 0.0f, iterations,
                       3.0f, 0.5f, checks ? checkFixed.c_str() : nullptr, checks ? checkMoving.c_str() : nullptr,
                       checks ? resampled.c_str() : nullptr, checks ? resampledInverse.c_str() : nullptr, overwrite,
                       1, 1, 1);
  }
};

TEST(DeformablePairRegistration, FieldsMoveTheSectionsOntoEachOther)
{
  // Two discs a known shift apart are registered from scratch, judged by how well the stored
  // fields bring them together, and then registered again from those fields.
  const fs::path dir = FreshFolder("pair");
  WriteDisc(dir / "0.vtk", 15, 16);
  WriteDisc(dir / "1.vtk", 17.5, 15);  // the fixed disc shifted by (2.5, -1)
  const PairFiles files(dir);
  Registration reg;
  ASSERT_EQ(files.Run(reg, false, true), 0);
  for (const std::string& name : {files.forward, files.inverse, files.checkFixed, files.checkMoving, files.resampled,
                                  files.resampledInverse})
    EXPECT_TRUE(fs::exists(name)) << name;

  // Both fields lie on the fixed working grid, stored as single-precision vectors.
  auto forwardIO = itk::ImageIOFactory::CreateImageIO(files.forward.c_str(), itk::CommonEnums::IOFileMode::ReadMode);
  // The header is read through the ImageIO itself, because an image reader would convert the
  // components to its own pixel type and hide what is stored. CreateImageIO only picks a class
  // that can read the name, so the name has to be set on it before the header is read.
  forwardIO->SetFileName(files.forward);
  forwardIO->ReadImageInformation();
  EXPECT_EQ(forwardIO->GetComponentType(), itk::IOComponentEnum::FLOAT);
  EXPECT_EQ(forwardIO->GetNumberOfComponents(), 2u);
  const auto forward = Read<Field>(files.forward);
  const auto inverse = Read<Field>(files.inverse);
  EXPECT_EQ(forward->GetLargestPossibleRegion().GetSize()[0], 32u);
  EXPECT_EQ(inverse->GetLargestPossibleRegion().GetSize()[1], 32u);
  EXPECT_DOUBLE_EQ(forward->GetSpacing()[0], 1.0);

  // fixed(x) ~ moving(x + d(x)) and moving(y) ~ fixed(y + d^-1(y)).
  const auto fixed = GreyOf(dir / "0.vtk");
  const auto moving = GreyOf(dir / "1.vtk");
  // The difference without any field is the yardstick. Both directions must at least halve it,
  // which ties the test to the effect of the fields and not to exact vectors that vary with the
  // optimiser.
  const double before = MeanSquaredDifference(fixed, moving);
  const double after = MeanSquaredDifference(fixed, moving, forward);
  const double afterInverse = MeanSquaredDifference(moving, fixed, inverse);
  EXPECT_LT(after, 0.5 * before);
  EXPECT_LT(afterInverse, 0.5 * before);
  // Near the disc centre the field points along the shift.
  const auto centre = forward->GetPixel({{15, 16}});
  EXPECT_GT(centre[0], 0.5);
  EXPECT_LT(centre[1], 0.0);

  // Again: starts from the stored fields and keeps what they achieved.
  ASSERT_EQ(files.Run(reg, true, true, 5), 0);
  // Five more iterations are judged against the same yardstick as the first run. Had the second
  // run started from zero fields or mixed up the two directions, five iterations would have to
  // make up the whole shift again.
  const auto refined = Read<Field>(files.forward);
  EXPECT_LT(MeanSquaredDifference(fixed, moving, refined), 0.5 * before);
  fs::remove_all(dir);
}

// The steps share one folder and depend on their order. The first run leaves both fields behind,
// then files are taken away one at a time, and the return value together with the files present
// shows which path the registration took.
TEST(DeformablePairRegistration, SkipsStoredPairsAndReportsUnreadableSections)
{
  const fs::path dir = FreshFolder("skip");
  WriteDisc(dir / "0.vtk", 15, 16);
  WriteDisc(dir / "1.vtk", 16, 16);
  const PairFiles files(dir);
  Registration reg;

  // No iteration at all: both fields stay zero; without check names only the fields are written.
  ASSERT_EQ(files.Run(reg, false, true, 0, false), 0);
  const auto zero = Read<Field>(files.forward);
  itk::ImageRegionConstIterator<Field> it(zero, zero->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    ASSERT_EQ(it.Get().GetNorm(), 0.0);
  EXPECT_FALSE(fs::exists(files.checkFixed));
  EXPECT_FALSE(fs::exists(files.resampled));

  // Overwrite off with both fields present: nothing is read or written.
  const auto stamp = fs::last_write_time(files.forward);
  // With the moving section gone, any attempt to read the pair would fail. A return value of 0 and
  // an unchanged time stamp therefore show that the pair was skipped before its sections were
  // opened.
  fs::remove(files.moving);
  EXPECT_EQ(files.Run(reg, false, false, 0, false), 0);
  EXPECT_EQ(fs::last_write_time(files.forward), stamp);

  // One field missing: the pair is registered again, here failing on the missing section.
  fs::remove(files.inverse);
  // One field alone does not count as a stored pair, so the registration goes on, meets the
  // missing section and returns 1. The inverse field must not appear after such a failure.
  EXPECT_EQ(files.Run(reg, false, false, 0, false), 1);
  EXPECT_FALSE(fs::exists(files.inverse));

  // Again without stored fields: registered afresh.
  WriteDisc(dir / "1.vtk", 16, 16);
  // The inverse field is already gone, so this removes the last stored field. Overwrite is off in
  // the next call, yet the pair has to be registered since there is nothing to keep.
  fs::remove(files.forward);
  EXPECT_EQ(files.Run(reg, true, false, 0, false), 0);
  EXPECT_TRUE(fs::exists(files.forward));
  EXPECT_TRUE(fs::exists(files.inverse));
  fs::remove_all(dir);
}

TEST(DeformablePairRegistration, WorkingGrid)
{
  // One expected working grid. The counts are extent over working spacing, rounded up: 32 * 1 / 3
  // = 10.67 gives 11 columns, and 24 * 2 / 3 = 16 rows. Rounding up keeps the whole section on the
  // grid.
  struct Case {
    unsigned long long w, h;
    double sx, sy;
    float ws;
    unsigned long long nx, ny;
    // In these cases the mean filter is expected where the working spacing is at least twice the
    // section's spacing on both axes. For 3 over spacings 1 and 2 the ratios are 3 and 1.5, so
    // there is none.
    bool mean;
    // The radii in section pixels follow half the ratio of the spacings, cut to a whole number: 3
    // / 1 gives 1, 8 / 1 gives 4, 2 / 0.5 = 4 gives 2. They are 0 where no filter is used.
    long rx, ry;
  };
  const Case cases[] = {
      {32, 24, 1, 1, 1, 32, 24, false, 0, 0},  // the section's own grid
      {32, 24, 1, 1, 3, 11, 8, true, 1, 1},
      {32, 24, 1, 1, 8, 4, 3, true, 4, 4},
      {32, 24, 1, 2, 3, 11, 16, false, 0, 0},  // only x is twice as coarse
      {10, 10, 0.5, 0.5, 2, 3, 3, true, 2, 2},
      {1000, 800, 1, 1, 3, 334, 267, true, 1, 1},  // 333.3 and 266.7 rounded up
      {1001, 800, 8, 8, 16, 501, 400, true, 1, 1},
  };
  for (const Case& c : cases) {
    const DeformableWorkingGrid g = WorkingGridFor(c.w, c.h, c.sx, c.sy, c.ws);
    EXPECT_EQ(g.nx, c.nx) << c.ws;
    EXPECT_EQ(g.ny, c.ny) << c.ws;
    EXPECT_EQ(g.meanFilter, c.mean) << c.ws;
    EXPECT_EQ(g.meanRadiusX, c.rx) << c.ws;
    EXPECT_EQ(g.meanRadiusY, c.ry) << c.ws;
  }
}

// ---------------------------------------------------------------------------
// The deformable thread

class DeformableRecorder : public DeformableRegistrationThread {
public:
  // Replaces the registration and the report of a pair by a record of the calls, so the tests see
  // which pairs the thread visits and in what order without registering images.
  DeformableRecorder() : DeformableRegistrationThread(nullptr) {}
  // The thread calls the overrides below and appends to the vectors of this class. It has to be
  // stopped here, while they still exist; in the base class destructor both would already be gone.
  ~DeformableRecorder() override { Stop(); }
  std::vector<std::pair<int, int>> registered, reported;
  std::vector<float> spacings;
  // The call is compared with the number of pairs recorded so far, which is at least 1, so the
  // default -1 never matches. The same holds for throwAt.
  int stopAfter = -1;     // asks itself to stop after this many pairs
  int throwAt = -1;       // the pair with this number fails with an ITK exception

protected:
  // Runs on the worker thread. The pair is recorded before the stop request or the exception, so
  // the pair that triggers either one is still found in the list.
  int RegisterPair(int i, int w, float ws) override
  {
    registered.emplace_back(i, w);
    spacings.push_back(ws);
    if (static_cast<int>(registered.size()) == stopAfter)
      RequestStop();
    if (static_cast<int>(registered.size()) == throwAt)
      throw itk::ExceptionObject(__FILE__, __LINE__, "cannot write", "test");
    return 0;
  }
  void ReportPair(int i, int w) override { reported.emplace_back(i, w); }
};

// Lets the run finish by itself before Stop is called, since an early stop could cut the list of
// pairs short. The tests read the recorded vectors after this returns, when the worker no longer
// appends to them.
void RunToEnd(WorkerThread& t)
{
  t.Start();
  while (t.IsRunning())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t.Stop();
}

// Returns the table in a shared pointer because the thread's pairTable shares ownership; one table
// can then serve several threads in turn.
std::shared_ptr<PairTable> AllPairs()
{
  auto table = std::make_shared<PairTable>();
  MarkAllPairs(*table);
  return table;
}

TEST(DeformableRegistrationThread, PairsOfItsRangeAndTable)
{
  struct Case {
    // The sign of neighbours gives the direction in which partners are sought, nearest first:
    // section 4 with 2 is paired with 5 and 6, with -2 it is paired with 3 and 2. Partners outside
    // 0 to count - 1 are dropped, so section 8 of 10 with 3 neighbours keeps just 9. A range whose
    // last section precedes its first yields no pairs.
    int first, last, neighbours, count;
    std::vector<std::pair<int, int>> pairs;
  };
  const Case cases[] = {
      {0, 9, 0, 10, {}},
      {1, 1, -2, 10, {{1, 0}}},
      {8, 8, 3, 10, {{8, 9}}},
      {4, 4, 2, 10, {{4, 5}, {4, 6}}},
      {4, 4, -2, 10, {{4, 3}, {4, 2}}},
      {5, 2, 1, 10, {}},
      {0, 2, 1, 3, {{0, 1}, {1, 2}}},
      {998, 1005, 3, 2000, {{998, 999}}},  // nothing beyond the table
  };
  const auto table = AllPairs();
  for (const Case& c : cases) {
    DeformableRecorder t;
    t.rangeFirst = c.first;
    t.rangeLast = c.last;
    t.neighbours = c.neighbours;
    t.sectionCount = c.count;
    // With overwrite on, stored fields play no part in the choice of pairs, so these cases need no
    // work folder.
    t.overwrite = true;
    t.pairTable = table;
    RunToEnd(t);
    EXPECT_EQ(t.registered, c.pairs) << c.first << " " << c.neighbours;
    EXPECT_EQ(t.reported, c.pairs) << c.first << " " << c.neighbours;
  }

  // Entries other than 1 leave a pair out without a report; [W][i] does not matter.
  auto sparse = std::make_shared<PairTable>();
  (*sparse)[3][4] = 0;
  (*sparse)[3][5] = 2;
  (*sparse)[3][6] = 1;
  (*sparse)[4][3] = 1;
  DeformableRecorder t;
  // Section 3 with three neighbours offers the partners 4, 5 and 6, whose entries are 0, 2 and 1.
  // Only (3, 6) remains. The entry [4][3] belongs to section 4, which is outside the range.
  t.rangeFirst = t.rangeLast = 3;
  t.neighbours = 3;
  t.sectionCount = 10;
  t.overwrite = true;
  t.pairTable = sparse;
  RunToEnd(t);
  EXPECT_EQ(t.registered, (std::vector<std::pair<int, int>>{{3, 6}}));
  EXPECT_EQ(t.reported, t.registered);
  EXPECT_EQ(DeformableRegistrationThread::PairText(3, 6), "DeformableRegistration 3 6");
}

TEST(DeformableRegistrationThread, WorkingSpacingGrowsWithDistance)
{
  // The distances sit on both sides of each step: factor 2 still holds at 4 and 4 begins at 5, 8
  // begins at 17, and 16 begins at 33 and does not grow further at 200.
  const std::pair<int, int> factors[] = {{1, 1}, {2, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {32, 8}, {33, 16}, {200, 16}};
  for (const auto& [distance, factor] : factors)
    EXPECT_EQ(DeformableRegistrationThread::WorkingSpacingFactor(distance), factor) << distance;

  DeformableRecorder t;
  t.rangeFirst = t.rangeLast = 0;
  t.neighbours = 5;
  t.sectionCount = 10;
  t.spacing = 0.5f;
  t.overwrite = true;
  t.pairTable = AllPairs();
  RunToEnd(t);
  // The distances 1 to 5 have the factors 1, 2, 2, 2 and 4, which times 0.5 gives these spacings.
  // They are exact in single precision, so comparing floats for equality is sound.
  EXPECT_EQ(t.spacings, (std::vector<float>{0.5f, 1.0f, 1.0f, 1.0f, 2.0f}));
}

TEST(DeformableRegistrationThread, StoredPairsStopRequestsAndFailures)
{
  const fs::path dir = FreshFolder("thread");
  // The contents do not matter: the thread looks for the presence of the files, and the recorder
  // never opens them.
  std::ofstream(dir / "deformationF0M1.mha") << "x";
  std::ofstream(dir / "deformationF1M0.mha") << "x";
  std::ofstream(dir / "deformationF0M2.mha") << "x";  // its inverse is missing
  {
    DeformableRecorder t;
    t.rangeFirst = t.rangeLast = 0;
    t.neighbours = 2;
    t.sectionCount = 3;
    t.overwrite = false;
    // The folder is given with its trailing slash, the form that WorkFolderPath produces for the
    // threads.
    t.folder = dir.string() + "/";
    t.pairTable = AllPairs();
    RunToEnd(t);
    // Both fields present: reported, not registered; only one present: registered.
    EXPECT_EQ(t.reported, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}}));
    EXPECT_EQ(t.registered, (std::vector<std::pair<int, int>>{{0, 2}}));
  }
  {
    DeformableRecorder t;  // a stop request ends the run between pairs
    t.rangeFirst = 0;
    t.rangeLast = 5;
    t.neighbours = 1;
    t.sectionCount = 6;
    t.overwrite = true;
    t.pairTable = AllPairs();
    // The request is made from inside the second pair, which still completes. Without it the range
    // would give five pairs, up to (4, 5).
    t.stopAfter = 2;
    RunToEnd(t);
    EXPECT_EQ(t.registered, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));
  }
  {
    DeformableRecorder t;  // a pair that throws does not end the run
    t.rangeFirst = 0;
    t.rangeLast = 2;
    t.neighbours = 1;
    t.sectionCount = 4;
    t.overwrite = true;
    t.pairTable = AllPairs();
    // The first pair throws, so the two pairs after it show that the exception was caught inside
    // the loop over the pairs and not around it.
    t.throwAt = 1;
    RunToEnd(t);
    EXPECT_EQ(t.registered, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}}));
  }
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Sharing the stack among the command's threads

TEST(StackRegistrationPlan, RangesAndFolder)
{
  EXPECT_EQ(WorkFolderPath("/data/work"), "/data/work/");
  EXPECT_EQ(WorkFolderPath("/data/work/"), "/data/work/");
  // Each of the first two parts gets count / 3 sections and the last takes the rest: 10 gives 3, 3
  // and 4. For 2 sections the quotient is 0, so the first two parts are empty, written as last =
  // first - 1, and the third holds both sections.
  const auto thirds10 = DeformableThirds(10);
  EXPECT_EQ(thirds10[0], (SectionRange{0, 2}));
  EXPECT_EQ(thirds10[1], (SectionRange{3, 5}));
  EXPECT_EQ(thirds10[2], (SectionRange{6, 9}));
  const auto thirds2 = DeformableThirds(2);
  EXPECT_EQ(thirds2[0], (SectionRange{0, -1}));
  EXPECT_EQ(thirds2[1], (SectionRange{0, -1}));
  EXPECT_EQ(thirds2[2], (SectionRange{0, 1}));
  // The same rule with two parts: 5 / 2 = 2 sections in the first half and 3 in the second. A
  // single section goes to the second half.
  const auto halves = RigidHalves(5);
  EXPECT_EQ(halves[0], (SectionRange{0, 1}));
  EXPECT_EQ(halves[1], (SectionRange{2, 4}));
  const auto one = RigidHalves(1);
  EXPECT_EQ(one[0], (SectionRange{0, -1}));
  EXPECT_EQ(one[1], (SectionRange{0, 0}));

  struct Case {
    std::string text;
    bool range;
    long first, last;
  };
  // A dash makes the text a range even without a number before it, and a number that is absent or
  // unreadable counts as 0. So "-3" means 0 to 3, not minus three, and "x" gives the single
  // section 0. The ends are not put in order: "5-2" stays reversed, and a range like that yields
  // no pairs in the next test.
  const Case cases[] = {{"4", false, 4, 4}, {"2-5", true, 2, 5}, {"5-2", true, 5, 2},
                        {"-3", true, 0, 3}, {"", false, 0, 0},    {"x", false, 0, 0}};
  for (const Case& c : cases) {
    const RefineSlices s = ParseRefineSlices(c.text);
    EXPECT_EQ(s.rangeForm, c.range) << c.text;
    EXPECT_EQ(s.first, c.first) << c.text;
    EXPECT_EQ(s.last, c.last) << c.text;
  }
}

TEST(StackRegistrationPlan, RefiningARangeSplitsItsPairsByParity)
{
  struct Case {
    int first, last, neighbours;
    // The pairs are divided by the parity of their first section. For 2 to 5 with two neighbours,
    // sections 2 and 4 give (2, 3), (2, 4) and (4, 5), section 3 gives (3, 4) and (3, 5), and
    // section 5 has no partner left within the range. No pair occurs in both lists, so two threads
    // never register the same one.
    std::vector<std::pair<int, int>> even, odd;
  };
  const Case cases[] = {
      {2, 5, 2, {{2, 3}, {2, 4}, {4, 5}}, {{3, 4}, {3, 5}}},
      {5, 2, 2, {}, {}},
      {2, 5, -2, {}, {}},  // the partners below lie outside the range
  };
  for (const Case& c : cases) {
    auto even = std::make_shared<PairTable>(), odd = std::make_shared<PairTable>();
    MarkAllPairs(*even);  // left over from an earlier run: cleared
    MarkRangePairs(*even, *odd, c.first, c.last);
    std::vector<std::pair<int, int>> got[2];
    // Both threads get the same range and number of neighbours; the table alone separates their
    // work. They are run one after the other here, as the lists do not depend on timing.
    for (int t = 0; t < 2; ++t) {
      DeformableRecorder thread;
      thread.rangeFirst = c.first;
      thread.rangeLast = c.last;
      thread.neighbours = c.neighbours;
      thread.sectionCount = 10;
      thread.overwrite = true;
      thread.pairTable = t == 0 ? even : odd;
      RunToEnd(thread);
      got[t] = thread.registered;
    }
    EXPECT_EQ(got[0], c.even) << c.first << "-" << c.last;
    EXPECT_EQ(got[1], c.odd) << c.first << "-" << c.last;
  }
}

// ---------------------------------------------------------------------------
// The methods' own settings

// Both pixel types of the sections: single precision for the pair
// registrations, double for the development driver.
template <typename Image, typename Method, typename SyN>
struct MethodInstance {
  using ImageType = Image;
  using MethodType = Method;
  using SyNType = SyN;
};
using MethodInstances =
    testing::Types<MethodInstance<SectionWorkingImage, SectionRegistrationMethod, SectionSyNMethod>,
                   MethodInstance<DoubleSectionImage, DoubleSectionRegistrationMethod, DoubleSectionSyNMethod>>;
// The fixture is empty. It exists so that the tests below are instantiated for each entry of
// MethodInstances, with the types reached through TypeParam.
template <typename T>
class ModifiedRegistrationMethods : public testing::Test {};
TYPED_TEST_SUITE(ModifiedRegistrationMethods, MethodInstances);

TYPED_TEST(ModifiedRegistrationMethods, DefaultsLevelsAndReports)
{
  using SectionRegistrationMethod = typename TypeParam::MethodType;
  using SectionSyNMethod = typename TypeParam::SyNType;
  auto method = SectionRegistrationMethod::New();
  EXPECT_STREQ(method->GetNameOfClass(), "ImageRegistrationMethodv4Modified");
  std::ostringstream fresh;
  method->Print(fresh);
  for (const char* line : {"Number of levels = 3", "Shrink factors (level 0): [2, 2]", "Shrink factors (level 2): [1, 1]",
                           "Smoothing sigmas: [2, 1, 0]", "Smoothing sigmas are specified in physical units.",
                           "Metric sampling percentage: 1 1 1 ", "InPlace: On",
                           "InitializeCenterOfLinearOutputTransform: On"})
    EXPECT_NE(fresh.str().find(line), std::string::npos) << line;

  // Setting the number of levels it already has must not touch the modification time, because ITK
  // uses that time to decide whether a filter has to run again.
  const auto stamp = method->GetMTime();
  method->SetNumberOfLevels(3);
  EXPECT_EQ(method->GetMTime(), stamp);
  // A new number of levels resizes the per-level settings and resets them: the shrink factor of
  // level 0, 2 by default, is now 1. Callers must therefore set the number of levels before the
  // values of the levels.
  method->SetNumberOfLevels(4);
  EXPECT_EQ(method->GetSmoothingSigmasPerLevel().Size(), 4u);
  EXPECT_EQ(method->GetShrinkFactorsPerDimension(0)[0], 1u);
  EXPECT_EQ(method->GetShrinkFactorsPerDimension(3)[1], 1u);
  EXPECT_EQ(method->GetTransformParametersAdaptorsPerLevel().size(), 4u);

  // Adaptors must match the levels; a mismatch changes nothing.
  typename SectionRegistrationMethod::TransformParametersAdaptorsContainerType two(2);
  // Caught by hand, since the message is checked as well as the exception type; ADD_FAILURE
  // reports the case in which nothing is thrown.
  try {
    method->SetTransformParametersAdaptorsPerLevel(two);
    ADD_FAILURE() << "no exception";
  } catch (const itk::ExceptionObject& e) {
    EXPECT_NE(std::string(e.GetDescription()).find("The number of levels does not equal the number array size."),
              std::string::npos);
  }
  EXPECT_EQ(method->GetTransformParametersAdaptorsPerLevel().size(), 4u);

  // Sampling fractions are stored as given.
  typename SectionRegistrationMethod::MetricSamplingPercentageArrayType fractions(4);
  fractions.Fill(1.5);
  method->SetMetricSamplingPercentagePerLevel(fractions);
  EXPECT_DOUBLE_EQ(method->GetMetricSamplingPercentagePerLevel()[3], 1.5);

  auto syn = SectionSyNMethod::New();
  EXPECT_STREQ(syn->GetNameOfClass(), "SyNImageRegistrationMethodModified");
  std::ostringstream report;
  syn->Print(report);
  for (const char* line : {"Number of current iterations per level: [20, 30, 40]", "Learning rate: 0.25",
                           "Convergence window size: 10", "Gaussian smoothing variance for the update field: 3",
                           "Gaussian smoothing variance for the total field: 0.5"})
    EXPECT_NE(report.str().find(line), std::string::npos) << line;
}

// The field operations of the SyN method, reached through a subclass.
template <typename SyN>
class SmoothingProbe : public SyN {
public:
  using Pointer = itk::SmartPointer<SmoothingProbe>;
  // An ITK object is created with a reference count of 1, and the smart pointer adds its own
  // reference. UnRegister gives back the first one, so the object is destroyed with its last
  // pointer. The using declarations below make the inherited operations callable from the tests.
  static Pointer New()
  {
    Pointer p = new SmoothingProbe;
    p->UnRegister();
    return p;
  }
  using SyN::GaussianSmoothDisplacementField;
  using SyN::ScaleUpdateField;
};

TYPED_TEST(ModifiedRegistrationMethods, FieldSmoothingKeepsTheBorderStill)
{
  SectionField::PixelType c;
  c[0] = 2.0;
  c[1] = -1.0;
  auto probe = SmoothingProbe<typename TypeParam::SyNType>::New();
  // A field cut out of a larger one keeps its place: its region need not
  // start at index 0, and its border lies at start and start + size - 1.
  for (const itk::Index<2> start : {itk::Index<2>{{0, 0}}, itk::Index<2>{{3, 5}}}) {
    auto shifted = SectionField::New();
    SectionField::RegionType region;
    region.SetIndex(start);
    region.SetSize({{6, 7}});
    shifted->SetRegions(region);
    shifted->Allocate();
    shifted->FillBuffer(c);

    const auto copy = probe->GaussianSmoothDisplacementField(shifted, 0.0);
    // A variance of 0 means no smoothing and leaves even the border as it was, but the result is
    // still a new image. A caller may change it without changing the input.
    EXPECT_NE(copy.GetPointer(), shifted.GetPointer());
    EXPECT_EQ(copy->GetPixel(start), c);

    const auto smooth = probe->GaussianSmoothDisplacementField(shifted, 0.5);
    ASSERT_EQ(smooth->GetLargestPossibleRegion(), region);
    for (long y = 0; y < 7; ++y)
      for (long x = 0; x < 6; ++x) {
        const auto v = smooth->GetPixel({{start[0] + x, start[1] + y}});
        const bool border = x == 0 || y == 0 || x == 5 || y == 6;
        // The nodes next to the border keep the full 2 and -1, so the border is set to zero after
        // the smoothing. Zeroed before it, the border would be blended into its neighbours and
        // pull them below the constant.
        EXPECT_NEAR(v[0], border ? 0.0 : 2.0, 1e-9) << start << " " << x << " " << y;
        EXPECT_NEAR(v[1], border ? 0.0 : -1.0, 1e-9) << start << " " << x << " " << y;
      }
  }

  auto field = SectionField::New();
  SectionField::SizeType size;
  size.Fill(6);
  field->SetRegions(size);
  field->Allocate();
  field->FillBuffer(c);

  // The largest scaled vector is one learning rate (0.25 by default) in grid units; zero stays zero.
  SectionField::SpacingType spacing;
  spacing.Fill(2.0);
  field->SetSpacing(spacing);
  // This constructor fills both components, so the vector is (8, 8), or (4, 4) in grid units at
  // spacing 2. It is longer than the constant (2, -1) elsewhere and so sets the scale for the
  // whole field.
  field->SetPixel({{1, 1}}, SectionField::PixelType(8.0));
  const auto scaled = probe->ScaleUpdateField(field);
  const auto big = scaled->GetPixel({{1, 1}});
  EXPECT_NEAR(std::sqrt((big[0] / 2) * (big[0] / 2) + (big[1] / 2) * (big[1] / 2)), 0.25, 1e-9);
  // The longest vector now has length 0, by which the scale cannot be divided. The field has to
  // come back as zeros and not as NaN.
  field->FillBuffer(SectionField::PixelType(0.0));
  EXPECT_EQ(probe->ScaleUpdateField(field)->GetPixel({{3, 3}}).GetNorm(), 0.0);

  // On spacing (2, 1) a lone (2, 0) is one voxel long and becomes a quarter voxel.
  spacing[0] = 2.0;
  spacing[1] = 1.0;
  field->SetSpacing(spacing);
  SectionField::PixelType lone;
  lone[0] = 2.0;
  lone[1] = 0.0;
  field->SetPixel({{2, 3}}, lone);
  const auto quarter = probe->ScaleUpdateField(field)->GetPixel({{2, 3}});
  // The length is measured per axis in voxels: 2 / 2 = 1, so the scale is 0.25 and the component
  // becomes 0.5. Measured in physical units the length would be 2, the scale 0.125 and the result
  // 0.25. The rest of the field is zero at this point, so the lone vector decides the scale.
  EXPECT_NEAR(quarter[0], 0.5, 1e-12);
  EXPECT_NEAR(quarter[1], 0.0, 1e-12);
}

}  // namespace

namespace {

// The per-level set-up of the multi-resolution method, reached through a subclass.
class LevelProbe : public SectionRegistrationMethod {
public:
  using Pointer = itk::SmartPointer<LevelProbe>;
  static Pointer New()
  {
    Pointer p = new LevelProbe;
    p->UnRegister();
    return p;
  }
  using SectionRegistrationMethod::InitializeRegistrationAtEachLevel;
  // These images are made by InitializeRegistrationAtEachLevel, so it has to be called before
  // either accessor is used. The pointers are borrowed from the method.
  const Grey* FixedLevelImage() const { return m_FixedSmoothImages[0]; }
  const Grey* VirtualDomain() const { return m_VirtualDomainImage; }
};

// The value x + 10 y differs for each of the 100 pixels, so equal values at an index show that the
// image was neither shifted nor smoothed.
Grey::Pointer Ramp(double spacing)
{
  auto image = Grey::New();
  Grey::SizeType size;
  size.Fill(10);
  image->SetRegions(size);
  Grey::SpacingType s;
  s.Fill(spacing);
  image->SetSpacing(s);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<Grey> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    it.Set(static_cast<float>(it.GetIndex()[0] + 10 * it.GetIndex()[1]));
  return image;
}

TEST(ModifiedRegistrationMethods, LevelSetUpFollowsTheFixedImageAndSamplesTheSamePoints)
{
  const auto fixed = Ramp(0.5), moving = Ramp(0.5);
  using Metric = itk::ANTSNeighborhoodCorrelationImageToImageMetricv4<Grey, Grey>;
  auto metric = Metric::New();
  metric->SetVirtualDomainFromImage(Ramp(3.0));  // ignored: the fixed image decides
  auto probe = LevelProbe::New();
  probe->SetFixedImage(fixed);
  probe->SetMovingImage(moving);
  probe->SetMetric(metric);
  probe->SetMetricSamplingStrategy(SectionRegistrationMethod::MetricSamplingStrategyEnum::REGULAR);
  probe->SetMetricSamplingPercentage(0.3);  // every 4th voxel

  // Copies the sampled points out by value, so that the points of the first set-up can still be
  // compared after the second one.
  auto samples = [&] {
    std::vector<Grey::PointType> points;
    const auto* set = metric->GetFixedSampledPointSet();
    for (itk::SizeValueType n = 0; n < set->GetNumberOfPoints(); ++n) {
      const auto p = set->GetPoint(n);
      Grey::PointType q;
      q[0] = p[0];
      q[1] = p[1];
      points.push_back(q);
    }
    return points;
  };
  probe->InitializeRegistrationAtEachLevel(0);
  // Level 0 of the defaults: shrink factors (2, 2) on the fixed image's grid.
  EXPECT_DOUBLE_EQ(probe->VirtualDomain()->GetSpacing()[0], 0.5);
  // The shrink factor 2 turns the fixed spacing 0.5 into 1.0, and the 10 pixels along an axis into
  // 5. Had the metric's own domain of spacing 3 been used, neither number would match.
  EXPECT_DOUBLE_EQ(metric->GetVirtualSpacing()[0], 1.0);
  EXPECT_EQ(metric->GetVirtualRegion().GetSize()[0], 5u);
  const auto first = samples();
  EXPECT_EQ(first.size(), 7u);  // voxels 0, 4, ..., 24 of 25
  // Setting up the same level again must choose identical positions. The exact comparison also
  // excludes sampling offsets that change from one call to the next.
  probe->InitializeRegistrationAtEachLevel(0);
  const auto second = samples();
  ASSERT_EQ(second.size(), first.size());
  for (size_t n = 0; n < first.size(); ++n) {
    EXPECT_EQ(first[n][0], second[n][0]);
    EXPECT_EQ(first[n][1], second[n][1]);
  }

  // Level 2 of the defaults has sigma 0: an unsmoothed copy, not the input itself.
  probe->InitializeRegistrationAtEachLevel(2);
  ASSERT_NE(probe->FixedLevelImage(), nullptr);
  // The level image must be a separate object even without smoothing, so that later work on it
  // cannot reach the caller's input.
  EXPECT_NE(probe->FixedLevelImage(), fixed.GetPointer());
  EXPECT_EQ(probe->FixedLevelImage()->GetPixel({{3, 4}}), fixed->GetPixel({{3, 4}}));
}

}  // namespace

// ---------------------------------------------------------------------------
// Two sections of the colour stack registered in memory

namespace {

using Stack = SyNImageRegistration::StackType;

// A 40 x 40 stack, origin (12.7, -3.4): each section holds a soft red disc of
// radius 8 centred at (20 + shift, 20) on a dark ground; green and blue are a
// constant that the red-only weights ignore.
Stack::Pointer DiscStack(const std::vector<double>& shifts)
{
  auto stack = Stack::New();
  // There is one section per shift, which keeps the lookup of shifts by the third index below
  // within the vector.
  Stack::SizeType size = {{40, 40, shifts.size()}};
  stack->SetRegions(size);
  Stack::PointType origin;
  origin[0] = 12.7;
  origin[1] = -3.4;
  origin[2] = 0.0;
  stack->SetOrigin(origin);
  stack->Allocate();
  itk::ImageRegionIteratorWithIndex<Stack> it(stack, stack->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    const auto i = it.GetIndex();
    // The disc is placed by index and not by physical position, so the fractional origin does not
    // move it within the section.
    const double dx = i[0] - 20.0 - shifts[i[2]], dy = i[1] - 20.0;
    const double v = 30.0 + 200.0 / (1.0 + std::exp((std::sqrt(dx * dx + dy * dy) - 8.0) / 1.5));
    Stack::PixelType p;
    p[0] = static_cast<unsigned char>(v);
    p[1] = 77;
    p[2] = 77;
    it.Set(p);
  }
  return stack;
}

// A field of a size and value that a registration of the 40 x 40 sections would not produce, so a
// test can tell whether the caller's field was replaced.
Field::Pointer MarkedField()
{
  auto field = Field::New();
  Field::SizeType size = {{3, 3}};
  field->SetRegions(size);
  field->Allocate();
  field->FillBuffer(Field::PixelType(7.0));
  return field;
}

TEST(SingleSectionPairSyN, GreySectionsProjectOnTheWeightsAtAWholeNumberOrigin)
{
  auto stack = DiscStack({0.0, 0.0});
  Stack::PixelType p;
  p[0] = 30;
  p[1] = 60;
  p[2] = 90;
  stack->SetPixel({{5, 6, 1}}, p);
  // The grey value is the colour's dot product with the weights, divided by the weights' dot
  // product with themselves. For the pixel (30, 60, 90), weights (2, 0, 0) give 60 / 4 = 15 and
  // weights (1, 1, 1) give 180 / 3 = 60. Doubling the weights therefore halves the grey value.
  const struct {
    arma::vec weights;
    float grey;
  } cases[] = {{{1, 0, 0}, 30.0f}, {{2, 0, 0}, 15.0f}, {{1, 1, 1}, 60.0f}};
  for (const auto& c : cases) {
    const auto grey = GreySectionOfStack(stack, 1, c.weights);
    EXPECT_FLOAT_EQ(grey->GetPixel({{5, 6}}), c.grey) << c.weights.t();
    // The fraction of the origin is cut off towards zero: 12.7 becomes 12 and -3.4 becomes -3.
    // Rounding to the nearest number would give 13 here, and rounding down would give -4 on the
    // other axis.
    EXPECT_DOUBLE_EQ(grey->GetOrigin()[0], 12.0);
    EXPECT_DOUBLE_EQ(grey->GetOrigin()[1], -3.0);
    EXPECT_EQ(grey->GetLargestPossibleRegion().GetSize(), (SyNGreyImage::SizeType{{40, 40}}));
  }
  // Section 0 at the same place is untouched by section 1's pixel.
  EXPECT_NE(GreySectionOfStack(stack, 0, arma::vec{1, 1, 1})->GetPixel({{5, 6}}), 60.0f);
  // Two weights do not fit the three channels, and the mismatch has to be reported as an
  // exception.
  EXPECT_THROW(GreySectionOfStack(stack, 0, arma::vec{1, 1}), std::logic_error);
}

TEST(SingleSectionPairSyN, RecoversAShiftOfTheMovingSection)
{
  const auto stack = DiscStack({0.0, 2.0});
  SyNImageRegistration syn;
  Field::Pointer forward, inverse;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(syn.registerSyN(stack, 0, 1, forward, inverse, 2, 2, 1.0f, 40, 3, 1, arma::vec{1, 0, 0}));
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(forward && inverse);
  EXPECT_EQ(forward->GetLargestPossibleRegion().GetSize(), (Field::SizeType{{40, 40}}));
  EXPECT_DOUBLE_EQ(forward->GetOrigin()[0], 12.0);
  EXPECT_DOUBLE_EQ(forward->GetOrigin()[1], -3.0);
  EXPECT_NE(out.find("\nv ["), std::string::npos) << out;

  // The disc as a whole moves 2 to the right (along its rim the field is free to slide).
  double sumX = 0, sumY = 0;
  // Averages over the pixels within 10 of the disc centre, which takes in the disc of radius 8 and
  // its soft rim. The spacing is 1, so the vectors can be read as pixels.
  int n = 0;
  for (int y = 10; y <= 30; ++y)
    for (int x = 10; x <= 30; ++x)
      if ((x - 20) * (x - 20) + (y - 20) * (y - 20) <= 100) {
        sumX += forward->GetPixel({{x, y}})[0];
        sumY += forward->GetPixel({{x, y}})[1];
        ++n;
      }
  EXPECT_NEAR(sumX / n, 2.0, 0.5);
  EXPECT_NEAR(sumY / n, 0.0, 0.3);
  // The inverse field carries the moved disc back.
  double backX = 0;
  // The count is started again for the second mean, taken around the moved disc at x = 22, because
  // the inverse field is defined on the moving section.
  n = 0;
  for (int y = 10; y <= 30; ++y)
    for (int x = 12; x <= 32; ++x)
      if ((x - 22) * (x - 22) + (y - 20) * (y - 20) <= 100) {
        backX += inverse->GetPixel({{x, y}})[0];
        ++n;
      }
  EXPECT_NEAR(backX / n, -2.0, 0.5);
}

TEST(SingleSectionPairSyN, PrintsEachLevelsSigmaBeforeRunning)
{
  const auto stack = DiscStack({0.0, 1.0});
  SyNImageRegistration syn;
  Field::Pointer forward, inverse;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(syn.registerSyN(stack, 1, 0, forward, inverse, 1, 3, 4.0f, 1, 3, 0, arma::vec{1, 0, 0}));
  const std::string out = testing::internal::GetCapturedStdout();
  // The starting sigma of 4 is halved from level to level, and the values for the three levels
  // come before any other output.
  EXPECT_EQ(out.substr(0, 6), "4\n2\n1\n") << out;
}

TEST(SingleSectionPairSyN, RefusalsKeepTheCallersFields)
{
  const auto stack = DiscStack({0.0, 1.0});
  SyNImageRegistration syn;
  // Each case breaks one requirement and leaves the rest valid. The stack has two sections, so 2
  // is the first index past its end.
  const struct {
    const char* what;
    int fixed, moving, radius, levels;
    arma::vec weights;
  } cases[] = {
      {"moving section past the stack", 0, 2, 1, 1, {1, 0, 0}},
      {"negative section", -1, 0, 1, 1, {1, 0, 0}},
      {"no level", 0, 1, 1, 0, {1, 0, 0}},
      {"no radius", 0, 1, 0, 1, {1, 0, 0}},
      {"zero weights", 0, 1, 1, 1, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    Field::Pointer forward = MarkedField(), inverse = MarkedField();
    // The raw pointer is for comparison. On a refusal the method must neither put another image in
    // the caller's pointer nor write into the image it already holds, so both identity and
    // contents are checked.
    const Field* before = forward;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(syn.registerSyN(stack, c.fixed, c.moving, forward, inverse, c.radius, c.levels, 0.0f, 1, 3, 0,
                                 c.weights))
        << c.what;
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty()) << c.what;
    EXPECT_EQ(forward.GetPointer(), before) << c.what;
    EXPECT_EQ(inverse->GetPixel({{1, 1}}), Field::PixelType(7.0)) << c.what;
  }
  Field::Pointer forward = MarkedField(), inverse = MarkedField();
  // Weights of the wrong length end in an exception and not in a false return, yet the caller's
  // fields must be just as untouched.
  EXPECT_THROW(syn.registerSyN(stack, 0, 1, forward, inverse, 1, 1, 0.0f, 1, 3, 0, arma::vec{1, 0}), std::logic_error);
  EXPECT_EQ(forward->GetPixel({{0, 0}}), Field::PixelType(7.0));
}

TEST(SingleSectionPairSyN, ColourAndDistanceHelpers)
{
  SyNImageRegistration syn;
  // The channels run from 0 to 255 and the results from 0 to 1. Pure red is expected at hue 1, the
  // upper end of the circle, and not at 0. For (255, 128, 0) the hue is (128 / 255) / 6 = 0.0837,
  // and the lightness is the mean of the largest and smallest channel, 0.5.
  const struct {
    float r, g, b, h, s, l;
  } colours[] = {{0, 0, 0, 0, 0, 0}, {255, 255, 255, 0, 0, 1}, {255, 0, 0, 1, 1, 0.5f}, {255, 128, 0, 0.0837f, 1, 0.5f}};
  for (const auto& c : colours) {
    // Starting at -1, outside the range of the results, exposes an output that was never assigned.
    float h = -1, s = -1, l = -1;
    syn.RGB2HSL(c.r, c.g, c.b, h, s, l);
    EXPECT_NEAR(h, c.h, 1e-3) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(s, c.s, 1e-3);
    EXPECT_NEAR(l, c.l, 3e-3);
  }
  EXPECT_DOUBLE_EQ(syn.getDistance(arma::rowvec{0, 0}, arma::rowvec{3, 4}), 5.0);
  EXPECT_THROW(syn.getDistance(arma::rowvec{0, 0}, arma::rowvec{3, 4, 0}), std::logic_error);
  // The distances to the origin are 5, 1, 1 and 3, so the tie lies between the second and third
  // centre.
  std::vector<arma::rowvec> centres = {{5, 0}, {0, 1}, {1, 0}, {0, 3}};
  EXPECT_EQ(syn.which_is_nearest(centres, arma::rowvec{0, 0}), 1.0);  // 1 and 2 tie: the first wins
  std::vector<arma::rowvec> none;
  // An empty list also gives 0, the same value as a match with the first centre. A caller that
  // needs to tell them apart has to check the list itself.
  EXPECT_EQ(syn.which_is_nearest(none, arma::rowvec{0, 0}), 0.0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pair registration of two grey image files, as the pages run it

namespace {

// The tests vary the levels, the smoothing and the iterations; the other settings stay fixed so
// that the results are comparable.
SyNSettings FileSettings(int levels, float sigma, int iterations)
{
  SyNSettings s;
  s.radius = 2;
  s.levels = levels;
  s.sigma = sigma;
  s.iterations = iterations;
  s.updateFieldVariance = 3.0;
  s.totalFieldVariance = 0.0;
  return s;
}

// Writes a constant image, since its users look at the size and spacing of the resulting grid and
// not at the registration.
void WriteGrey(const fs::path& file, unsigned w, unsigned h, double sx, double sy)
{
  auto image = Grey::New();
  image->SetRegions(Grey::SizeType{{w, h}});
  Grey::SpacingType spacing;
  spacing[0] = sx;
  spacing[1] = sy;
  image->SetSpacing(spacing);
  image->Allocate();
  image->FillBuffer(1.0f);
  auto writer = itk::ImageFileWriter<Grey>::New();
  writer->SetInput(image);
  writer->SetFileName(file.string());
  writer->Update();
}

TEST(DeformablePairFiles, FieldsMoveTheImagesAndOnlyNamedChecksAreWritten)
{
  const fs::path dir = FreshFolder("files");
  WriteDisc(dir / "0.vtk", 15, 16);
  WriteDisc(dir / "1.vtk", 17.5, 15);
  const PairFiles files(dir);
  ASSERT_EQ(RegisterPairFiles(files.fixed.c_str(), files.moving.c_str(), files.forward.c_str(), files.inverse.c_str(),
                              1.0f, FileSettings(2, 0.0f, 15), nullptr, nullptr, nullptr, nullptr),
            0);
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(dir))
    written.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are compared
  // with the full list. Comparing the whole list also catches files that nobody asked for.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"0.vtk", "1.vtk", "deformationF0M1.mha", "deformationF1M0.mha"}));

  auto io = itk::ImageIOFactory::CreateImageIO(files.forward.c_str(), itk::CommonEnums::IOFileMode::ReadMode);
  io->SetFileName(files.forward);
  io->ReadImageInformation();
  EXPECT_EQ(io->GetComponentType(), itk::IOComponentEnum::FLOAT);
  const auto fixed = GreyOf(dir / "0.vtk");
  const auto moving = GreyOf(dir / "1.vtk");
  const auto forward = Read<Field>(files.forward);
  const auto inverse = Read<Field>(files.inverse);
  const double before = MeanSquaredDifference(fixed, moving);
  EXPECT_LT(MeanSquaredDifference(fixed, moving, forward), 0.5 * before);
  EXPECT_LT(MeanSquaredDifference(moving, fixed, inverse), 0.5 * before);

  // With every name given, the four check images follow, smoothed inputs or not.
  ASSERT_EQ(RegisterPairFiles(files.fixed.c_str(), files.moving.c_str(), files.forward.c_str(), files.inverse.c_str(),
                              1.0f, FileSettings(2, 1.0f, 2), files.checkFixed.c_str(), files.checkMoving.c_str(),
                              files.resampled.c_str(), files.resampledInverse.c_str()),
            0);
  for (const std::string& name : {files.checkFixed, files.checkMoving, files.resampled, files.resampledInverse})
    EXPECT_TRUE(fs::exists(name)) << name;
  // The working images are written unsmoothed.
  EXPECT_EQ(Read<Grey>(files.checkFixed)->GetPixel({{15, 16}}), fixed->GetPixel({{15, 16}}));
  fs::remove_all(dir);
}

TEST(DeformablePairFiles, WorkingGridFromTheFixedImagesSpacing)
{
  const fs::path dir = FreshFolder("filegrid");
  const struct {
    unsigned w, h;
    double sx, sy;
    float ws;
    itk::SizeValueType nx, ny;
  } cases[] = {
      {100, 80, 1.0, 1.0, 3.0f, 34, 27},  // 33.3 and 26.7 rounded up
      {100, 80, 1.0, 1.0, 4.0f, 25, 20},
      {30, 10, 1.0, 3.0, 2.0f, 15, 15},   // the rows follow the y spacing
  };
  // The cases reuse the same four file names. Each call replaces the fields of the case before,
  // and the sizes read back belong to the current case.
  for (const auto& c : cases) {
    WriteGrey(dir / "f.mha", c.w, c.h, c.sx, c.sy);
    WriteGrey(dir / "m.mha", 7, 5, 1.0, 1.0);  // a smaller moving image is padded
    // The output names are kept as strings because the fields are read again after the call. The
    // temporary input paths last until the end of the call's full expression, which is long enough
    // for their character pointers.
    const std::string forward = (dir / "fw.mha").string(), inverse = (dir / "iv.mha").string();
    ASSERT_EQ(RegisterPairFiles((dir / "f.mha").c_str(), (dir / "m.mha").c_str(), forward.c_str(), inverse.c_str(),
                                c.ws, FileSettings(1, 0.0f, 0), nullptr, nullptr, nullptr, nullptr),
              0);
    const auto field = Read<Field>(forward);
    EXPECT_EQ(field->GetLargestPossibleRegion().GetSize(), (Field::SizeType{{c.nx, c.ny}})) << c.w << " " << c.ws;
    // The spacing is the requested one and is not stretched to fit the extent: 34 columns of 3
    // cover 102 for an image 100 wide.
    EXPECT_DOUBLE_EQ(field->GetSpacing()[1], c.ws);
    EXPECT_EQ(Read<Field>(inverse)->GetLargestPossibleRegion().GetSize(), (Field::SizeType{{c.nx, c.ny}}));
  }
  fs::remove_all(dir);
}

TEST(DeformablePairFiles, UnreadableInputsAndUnusableSettingsWriteNothing)
{
  const fs::path dir = FreshFolder("filefail");
  WriteDisc(dir / "0.vtk", 15, 16);
  const PairFiles files(dir);
  // In the first two cases one input cannot be read. In the last, both can, and the settings are
  // refused instead. The return value is 1 either way, so the message on the error stream tells
  // the causes apart.
  const struct {
    const char* what;
    std::string fixed, moving;
    int levels;
    const char* message;
  } cases[] = {
      {"missing fixed", (dir / "none.vtk").string(), files.fixed, 2, "ExceptionObject caught !"},
      {"missing moving", files.fixed, (dir / "none.vtk").string(), 2, "ExceptionObject caught !"},
      {"no level", files.fixed, files.fixed, 0, "cannot register"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(RegisterPairFiles(c.fixed.c_str(), c.moving.c_str(), files.forward.c_str(), files.inverse.c_str(), 1.0f,
                                FileSettings(c.levels, 0.0f, 1), nullptr, nullptr, nullptr, nullptr),
              1)
        << c.what;
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.what;
    EXPECT_FALSE(fs::exists(files.forward)) << c.what;
    EXPECT_FALSE(fs::exists(files.inverse)) << c.what;
  }
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// The double-precision development driver

TEST(SyNDevelopmentDriver, ReadsTheImagesOfItsSettingsAndLeavesNoFile)
{
  const fs::path dir = FreshFolder("driver");
  WriteDisc(dir / "fixed.vtk", 15, 16);
  WriteDisc(dir / "moving.vtk", 16, 15);
  SyNImageRegistration syn;
  // Without paths there is nothing to read.
  EXPECT_THROW(syn.run(), itk::ExceptionObject);
  // The fixed path is valid from here on, so the next failure can come from the moving image
  // alone.
  syn.fixedImagePath = (dir / "fixed.vtk").string();
  syn.movingImagePath = (dir / "absent.vtk").string();
  EXPECT_THROW(syn.run(), itk::ExceptionObject);

  syn.movingImagePath = (dir / "moving.vtk").string();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // An exception here would fail the test. The run hands back no field, so its silence, the error
  // stream and the unchanged folder are what can be checked; the field itself is fetched from the
  // driver function further down.
  syn.run();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // ITK may warn about its smoothing kernels; the run itself must not fail.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("ExceptionObject"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

  // The run registers: its field carries the fixed disc onto the moving one,
  // a pixel off along both axes.
  const auto forward = RunDoubleSyNDevelopmentDriver(syn.fixedImagePath, syn.movingImagePath);
  ASSERT_TRUE(forward);
  const auto fixed = GreyOf(dir / "fixed.vtk"), moving = GreyOf(dir / "moving.vtk");
  const double before = MeanSquaredDifference(fixed, moving);
  EXPECT_LT(MeanSquaredDifference(fixed, moving, forward), 0.5 * before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// The double-precision SyN method on sections held in memory

// A 40 x 40 double section: a soft disc of radius 8 and value 100 centred at
// (cx, 20) on a ground of 10.
DoubleSectionImage::Pointer DoubleDisc(double cx)
{
  auto image = DoubleSectionImage::New();
  image->SetRegions(DoubleSectionImage::SizeType{{40, 40}});
  image->Allocate();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      image->SetPixel({{x, y}}, 10.0 + 90.0 / (1.0 + std::exp(std::hypot(x - cx, y - 20.0) - 8.0)));
  return image;
}

// A field with the same vector at each node of the 40 x 40 grid that the discs use.
SectionField::Pointer UniformField(double vx, double vy)
{
  auto field = SectionField::New();
  field->SetRegions(SectionField::SizeType{{40, 40}});
  field->Allocate();
  SectionField::PixelType v;
  v[0] = vx, v[1] = vy;
  field->FillBuffer(v);
  return field;
}

// For a uniform displacement the negated field is its exact inverse, so the expected compositions
// can be worked out by hand. Without withInverse the transform carries a forward field alone.
SectionFieldTransform::Pointer UniformFieldTransform(double vx, double vy, bool withInverse = true)
{
  auto transform = SectionFieldTransform::New();
  transform->SetDisplacementField(UniformField(vx, vy));
  if (withInverse)
    transform->SetInverseDisplacementField(UniformField(-vx, -vy));
  return transform;
}

// One run of the double method at full resolution per level (shrink 1, no
// smoothing), neighbourhood correlation of radius 4, the given iterations per
// level; a convergence threshold that is never met, so that every level runs
// all of its iterations. Counts the iterations each level reports.
struct DoubleSyNRun {
  // The method and its iteration counts are kept together, because the observer registered on the
  // method writes into this object.
  DoubleSectionSyNMethod::Pointer method = DoubleSectionSyNMethod::New();
  std::vector<int> iterationsOfLevel;

  DoubleSyNRun(const std::vector<unsigned>& iterations, double fixedDisc, double movingDisc)
  {
    const unsigned levels = static_cast<unsigned>(iterations.size());
    // The zero transform is the starting point and brings the 40 x 40 grid on which the fields are
    // defined.
    method->SetInitialTransform(UniformFieldTransform(0, 0));
    method->InPlaceOn();
    using Metric = itk::ANTSNeighborhoodCorrelationImageToImageMetricv4<DoubleSectionImage, DoubleSectionImage>;
    auto metric = Metric::New();
    Metric::RadiusType radius;
    radius.Fill(4);
    metric->SetRadius(radius);
    metric->SetUseMovingImageGradientFilter(false);
    metric->SetUseFixedImageGradientFilter(false);
    method->SetMetric(metric);
    method->SetFixedImage(DoubleDisc(fixedDisc));
    method->SetMovingImage(DoubleDisc(movingDisc));
    DoubleSectionSyNMethod::ShrinkFactorsArrayType shrink(levels);
    DoubleSectionSyNMethod::SmoothingSigmasArrayType sigmas(levels);
    DoubleSectionSyNMethod::NumberOfIterationsArrayType counts(levels);
    for (unsigned k = 0; k < levels; ++k)
      shrink[k] = 1, sigmas[k] = 0, counts[k] = iterations[k];
    // The number of levels comes first. Changing it resets per-level settings, so shrink factors
    // and sigmas set earlier would be lost.
    method->SetNumberOfLevels(levels);
    method->SetShrinkFactorsPerLevel(shrink);
    method->SetSmoothingSigmasPerLevel(sigmas);
    method->SetNumberOfIterationsPerLevel(counts);
    method->SetLearningRate(1.0);
    method->SetConvergenceThreshold(-std::numeric_limits<double>::max());
    // Sized before the observer can be called, because the callback indexes the vector by level
    // without a check. A level that runs no iteration keeps its 0.
    iterationsOfLevel.assign(levels, 0);
    auto count = itk::CStyleCommand::New();
    // The observer holds the plain address of this object. The object must stay where it is, and
    // must exist, for as long as the method can report events; a copy would not receive the
    // counts.
    count->SetClientData(this);
    // An observer of IterationEvent also receives the classes derived from it, hence the
    // comparison of exact types: without it each level would count one iteration too many. The
    // lambda captures nothing, so it converts to the plain function pointer that CStyleCommand
    // expects.
    count->SetCallback([](itk::Object* caller, const itk::EventObject& event, void* data) {
      // Each level also begins with an event of a subclass.
      if (typeid(event) != typeid(itk::IterationEvent))
        return;
      auto* run = static_cast<DoubleSyNRun*>(data);
      ++run->iterationsOfLevel[static_cast<const DoubleSectionSyNMethod*>(caller)->GetCurrentLevel()];
    });
    method->AddObserver(itk::IterationEvent(), count);
  }

  const SectionFieldTransform* Output() const { return method->GetModifiableTransform(); }
};

// Mean x and y of a field over the disc of radius 6 about (cx, 20).
std::array<double, 2> DiscMean(const SectionField* field, double cx)
{
  // Radius 6 stays inside the disc of radius 8 and away from its edge, where the field is less
  // well determined. The rows 14 to 26 are those the circle can reach.
  double sx = 0, sy = 0;
  int n = 0;
  for (int y = 14; y <= 26; ++y)
    for (int x = 0; x < 40; ++x)
      if (std::hypot(x - cx, y - 20.0) <= 6.0) {
        sx += field->GetPixel({{x, y}})[0];
        sy += field->GetPixel({{x, y}})[1];
        ++n;
      }
  return {{sx / n, sy / n}};
}

}  // namespace

// The discs are centred at x = 20 and x = 22, so the middle space has its disc at 21. The half
// fields are averaged there, the forward field around 20 and the inverse field around 22.
TEST(DoubleSyN, RecoversAShiftFromTheMidPointAndComposesBothHalves)
{
  // The moving disc lies 2 to the right. Each level runs its own number of
  // iterations; fixed and moving images each travel half way, in opposite
  // directions; the output is the fixed half followed by the inverse of the
  // moving half.
  DoubleSyNRun run({5, 30}, 20, 22);
  run.method->Update();
  EXPECT_EQ(run.iterationsOfLevel, (std::vector<int>{5, 30}));
  const auto* toMiddleF = run.method->GetFixedToMiddleTransform()->GetDisplacementField();
  const auto* toMiddleM = run.method->GetMovingToMiddleTransform()->GetDisplacementField();
  const auto meanF = DiscMean(toMiddleF, 21), meanM = DiscMean(toMiddleM, 21);
  // About half of the 2-pixel shift each, in opposite directions.
  EXPECT_GT(meanF[0], 0.5);
  EXPECT_LT(meanF[0], 1.5);
  // The two halves must cancel closely even though each may differ from 1 pixel, because both
  // images are updated symmetrically about the middle.
  EXPECT_NEAR(meanF[0] + meanM[0], 0.0, 0.05);
  const auto* forward = run.Output()->GetDisplacementField();
  const auto* inverse = run.Output()->GetInverseDisplacementField();
  EXPECT_NEAR(DiscMean(forward, 20)[0], 2.0, 0.5);
  EXPECT_NEAR(DiscMean(forward, 20)[1], 0.0, 0.2);
  EXPECT_NEAR(DiscMean(inverse, 22)[0], -2.0, 0.5);
  // forward(x) = f(x) + m'(x + f(x)), with m' the inverse moving half read
  // by bilinear interpolation.
  const auto* backM = run.method->GetMovingToMiddleTransform()->GetInverseDisplacementField();
  // Reads one component of the inverse moving half between nodes. With origin 0 and spacing 1 a
  // position is also an index. The points checked lie between 15 and 25 and move by about a pixel,
  // so the four neighbours are well inside the 40 x 40 grid.
  auto bilinear = [&](double px, double py, unsigned d) {
    const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
    const double fx = px - x0, fy = py - y0;
    auto at = [&](int x, int y) { return backM->GetPixel({{x, y}})[d]; };
    return (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) + fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
  };
  for (int y = 15; y <= 25; y += 5)
    for (int x = 15; x <= 25; x += 5) {
      // The second half must be read at the displaced point x + f(x). Adding the two vectors at
      // the same node would be a different composition wherever the fields vary.
      const auto f = toMiddleF->GetPixel({{x, y}});
      for (unsigned d = 0; d < 2; ++d)
        EXPECT_NEAR(forward->GetPixel({{x, y}})[d], f[d] + bilinear(x + f[0], y + f[1], d), 1e-6) << x << " " << y;
    }
}

TEST(DoubleSyN, RestoresAGivenStateAndRefusesOneWithoutInverses)
{
  // Half fields given for both images and no iteration: the output is their
  // composition, (1, 0) followed by (1, 0) forward and (-1, 0) twice back.
  DoubleSyNRun restored({0}, 20, 22);
  // The fixed half is (1, 0) and the inverse of the moving half is (1, 0) as well, so the forward
  // field is (2, 0); the way back adds (-1, 0) twice. With zero iterations nothing alters the
  // given state before it is composed.
  restored.method->SetFixedToMiddleTransform(UniformFieldTransform(1, 0));
  restored.method->SetMovingToMiddleTransform(UniformFieldTransform(-1, 0));
  restored.method->Update();
  EXPECT_EQ(restored.iterationsOfLevel, (std::vector<int>{0}));
  // The middle of the grid is checked, so that the displaced point lies far from the border.
  const auto forward = restored.Output()->GetDisplacementField()->GetPixel({{20, 20}});
  const auto inverse = restored.Output()->GetInverseDisplacementField()->GetPixel({{20, 20}});
  EXPECT_NEAR(forward[0], 2.0, 1e-9);
  EXPECT_NEAR(forward[1], 0.0, 1e-9);
  EXPECT_NEAR(inverse[0], -2.0, 1e-9);

  // The same halves without their inverse fields. The output is composed from an inverse half, so
  // the method has to reject this state with an exception when it is updated.
  DoubleSyNRun invalid({0}, 20, 22);
  invalid.method->SetFixedToMiddleTransform(UniformFieldTransform(1, 0, false));
  invalid.method->SetMovingToMiddleTransform(UniformFieldTransform(-1, 0, false));
  try {
    invalid.method->Update();
    ADD_FAILURE() << "a state without inverse fields was taken";
  } catch (const itk::ExceptionObject& e) {
    EXPECT_NE(std::string(e.GetDescription()).find("Invalid state restoration."), std::string::npos);
  }
}
