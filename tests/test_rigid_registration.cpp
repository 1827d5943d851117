// Rigid registration of grey sections with the program's own method: the two
// rigid instances, the shared registration routine and its schedule, the
// neighbour list and combination of the alignment, and the single-pair
// registration of stack sections.

#include "RigidSectionRegistration.h"

#include "QuickSort.h"

#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkMultiThreaderBase.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>
#include <itkTransformFactoryBase.h>
#include <itkTransformFileReader.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using Grey = SectionWorkingImage;
using Euler = itk::Euler2DTransform<double>;
using Rigid2D = itk::Rigid2DTransform<double>;

// A dark elliptic blob with a bright spot beside it on a light background,
// its centre at (cx, cy) in pixels; spacing 1, origin 0.
double BlobValue(double x, double y, double cx, double cy)
{
  const double dx = x - cx, dy = y - cy;
  const double blob = std::exp(-(dx * dx / 60.0 + dy * dy / 30.0));
  const double spot = std::exp(-((dx - 5) * (dx - 5) + (dy + 3) * (dy + 3)) / 8.0);
  return 220.0 - 170.0 * blob + 30.0 * spot;
}

Grey::Pointer Blob(unsigned w, unsigned h, double cx, double cy)
{
  auto image = Grey::New();
  Grey::SizeType size;
  size[0] = w;
  size[1] = h;
  image->SetRegions(size);
  image->Allocate();
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      Grey::IndexType idx;
      idx[0] = static_cast<itk::IndexValueType>(x);
      idx[1] = static_cast<itk::IndexValueType>(y);
      image->SetPixel(idx, static_cast<float>(BlobValue(x, y, cx, cy)));
    }
  return image;
}

// A colour stack whose slice z holds the blob at centres[z] in all three channels.
SectionColourStack::Pointer BlobStack(unsigned w, unsigned h, const std::vector<std::pair<double, double>>& centres)
{
  auto stack = SectionColourStack::New();
  SectionColourStack::SizeType size;
  size[0] = w;
  size[1] = h;
  size[2] = centres.size();
  stack->SetRegions(size);
  stack->Allocate();
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = 0; x < w; ++x) {
        SectionColourStack::IndexType idx;
        idx[0] = x;
        idx[1] = y;
        idx[2] = z;
        const auto v = static_cast<unsigned char>(BlobValue(x, y, centres[z].first, centres[z].second));
        itk::RGBPixel<unsigned char> p;
        p.Set(v, v, v);
        stack->SetPixel(idx, p);
      }
  return stack;
}

RigidMI2DSettings SmallImageSettings()
{
  RigidMI2DSettings s;
  s.levels = 2;
  s.sigma = 2.0;
  s.iterations = 200;
  s.learningRate = 1.0;
  s.minimumStepLength = 0.001;
  s.samplingFraction = 0.5;
  return s;
}

bool Has(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------
// The two rigid instances of the method

TEST(RigidRegistrationMethods, FreshInstancesReportTheDefaults)
{
  std::ostringstream euler, rigid;
  SectionEulerMethod::New()->Print(euler);
  SectionRigidMethod::New()->Print(rigid);
  for (const std::string report : {euler.str(), rigid.str()})
    for (const char* line :
         {"Number of levels = 3", "Shrink factors (level 0): [2, 2]", "Shrink factors (level 1): [1, 1]",
          "Shrink factors (level 2): [1, 1]", "Smoothing sigmas are specified in physical units.",
          "Metric sampling percentage: 1 1 1 ", "InPlace: On", "InitializeCenterOfLinearOutputTransform: On"})
      EXPECT_TRUE(Has(report, line)) << line;
  EXPECT_FALSE(Has(euler.str(), "Optimizers weights"));

  auto method = SectionEulerMethod::New();
  try {
    method->MakeOutput(1);
    ADD_FAILURE() << "no exception";
  } catch (const itk::ExceptionObject& e) {
    EXPECT_TRUE(Has(e.GetDescription(),
                    "MakeOutput request for an output number larger than the expected number of outputs."));
  }
  const auto made = method->MakeOutput(0);
  auto* output = dynamic_cast<itk::DataObjectDecorator<Euler>*>(made.GetPointer());
  ASSERT_NE(output, nullptr);
  EXPECT_DOUBLE_EQ(output->Get()->GetAngle(), 0.0);
}

// One level at full size and no optimizer steps: only the set-up runs.
template <typename Method>
typename Method::Pointer SetUpOneLevel(const Grey* fixed, const Grey* moving)
{
  auto method = Method::New();
  auto metric = itk::MattesMutualInformationImageToImageMetricv4<Grey, Grey>::New();
  auto optimizer = itk::RegularStepGradientDescentOptimizerv4<double>::New();
  optimizer->SetNumberOfIterations(0);
  method->SetMetric(metric);
  method->SetOptimizer(optimizer);
  method->SetFixedImage(fixed);
  method->SetMovingImage(moving);
  method->SetNumberOfLevels(1);
  typename Method::ShrinkFactorsArrayType shrink(1);
  shrink[0] = 1;
  method->SetShrinkFactorsPerLevel(shrink);
  typename Method::SmoothingSigmasArrayType sigmas(1);
  sigmas[0] = 0;
  method->SetSmoothingSigmasPerLevel(sigmas);
  return method;
}

TEST(RigidRegistrationMethods, RandomSamplingAndTheLinearOutputPaths)
{
  const auto big = Blob(1000, 800, 500, 400);
  auto method = SetUpOneLevel<SectionEulerMethod>(big, big);
  method->SetMetricSamplingStrategy(SectionEulerMethod::RANDOM);
  method->SetMetricSamplingPercentage(0.01);
  auto initial = Euler::New();
  Euler::InputPointType c;
  c[0] = 100;
  c[1] = 50;
  initial->SetCenter(c);
  method->SetInitialTransform(initial);
  method->Update();
  auto* metric = dynamic_cast<itk::MattesMutualInformationImageToImageMetricv4<Grey, Grey>*>(
      method->GetModifiableMetric());
  ASSERT_NE(metric, nullptr);
  EXPECT_EQ(metric->GetFixedSampledPointSet()->GetNumberOfPoints(), 8000u);
  // In place: the output is the caller's transform, centre untouched.
  EXPECT_EQ(method->GetTransform(), initial.GetPointer());
  EXPECT_DOUBLE_EQ(initial->GetCenter()[0], 100.0);
  EXPECT_DOUBLE_EQ(initial->GetCenter()[1], 50.0);

  const auto small = Blob(32, 32, 16, 16);
  // An Euler transform is a rigid transform: the rigid instance takes it in place.
  auto rigidMethod = SetUpOneLevel<SectionRigidMethod>(small, small);
  auto euler = Euler::New();
  rigidMethod->SetInitialTransform(euler);
  rigidMethod->Update();
  EXPECT_EQ(rigidMethod->GetTransform(), euler.GetPointer());

  // A rigid transform is no Euler transform: refused when it would be copied.
  auto eulerMethod = SetUpOneLevel<SectionEulerMethod>(small, small);
  eulerMethod->InPlaceOff();
  eulerMethod->SetInitialTransform(Rigid2D::New());
  try {
    eulerMethod->Update();
    ADD_FAILURE() << "no exception";
  } catch (const itk::ExceptionObject& e) {
    EXPECT_TRUE(Has(e.GetDescription(), "Unable to convert InitialTransform input to the OutputTransform type"));
  }
}

// ---------------------------------------------------------------------------
// The shared rigid registration

TEST(RigidMI2D, ScheduleShrinksByOneAndHalvesTheSigma)
{
  const RigidSchedule five = RigidScheduleFor(5, 50.0);
  EXPECT_EQ(five.shrinkFactors, (std::vector<unsigned int>{5, 4, 3, 2, 1}));
  EXPECT_EQ(five.sigmas, (std::vector<double>{50, 25, 12.5, 6.25, 3.125}));
  const RigidSchedule one = RigidScheduleFor(1, 4.0);
  EXPECT_EQ(one.shrinkFactors, (std::vector<unsigned int>{1}));
  EXPECT_EQ(one.sigmas, (std::vector<double>{4.0}));
  EXPECT_TRUE(RigidScheduleFor(0, 4.0).sigmas.empty());
}

TEST(RigidMI2D, RecoversAShiftInPlaceAndKeepsTheCentre)
{
  const auto fixed = Blob(64, 64, 30, 32);
  const auto moving = Blob(64, 64, 33, 30);  // the blob moved by (3, -2)
  struct Case {
    double cx, cy;
  };
  for (const Case c : {Case{32, 32}, Case{100, 50}}) {
    auto t = Euler::New();
    Euler::InputPointType centre;
    centre[0] = c.cx;
    centre[1] = c.cy;
    t->SetCenter(centre);
    std::ostringstream out, err;
    const RigidMI2DResult r = RigidMI2D(fixed, moving, t, SmallImageSettings(), out, err);
    ASSERT_TRUE(r.ok) << err.str();
    EXPECT_TRUE(Has(out.str(), "Optimizer stop condition: ")) << out.str();
    EXPECT_NEAR(t->GetAngle(), 0.0, 0.02);
    // About a far centre a small turn shows in the translation too, so the
    // mapped middle of the blob is compared.
    Euler::InputPointType middle;
    middle[0] = 30;
    middle[1] = 32;
    const auto mapped = t->TransformPoint(middle);
    EXPECT_NEAR(mapped[0], 33.0, 0.3);
    EXPECT_NEAR(mapped[1], 30.0, 0.3);
    EXPECT_DOUBLE_EQ(t->GetCenter()[0], c.cx);
    EXPECT_DOUBLE_EQ(t->GetCenter()[1], c.cy);
  }
}

TEST(RigidMI2D, TwoRunsOnOnePairAgreeExactly)
{
  // A fraction of each level's pixels is drawn at random; the draws repeat,
  // so the same pair gives the same transform, for either transform type
  // (each run of the method draws anew). Draws from the clock moved the
  // result by hundredths of a pixel; the threads of the toolkit's measure
  // add their parts of its derivative in the order they finish, which can
  // change the last digits only.
  const auto fixed = Blob(64, 64, 30, 32);
  const auto moving = Blob(64, 64, 33.4, 29.3);
  auto run = [&](auto transform) {
    typename decltype(transform)::ObjectType::InputPointType centre;
    centre[0] = 31.5, centre[1] = 30.5;
    transform->SetCenter(centre);
    std::ostringstream out, err;
    EXPECT_TRUE(RigidMI2D(fixed, moving, transform, SmallImageSettings(), out, err).ok) << err.str();
    return transform->GetParameters();
  };
  const auto euler = run(Euler::New());
  EXPECT_NEAR(euler[1], 3.4, 0.3);
  EXPECT_NEAR(euler[2], -2.7, 0.3);
  const auto same = [](const auto& a, const auto& b) {
    ASSERT_EQ(a.size(), b.size());
    for (unsigned i = 0; i < a.size(); ++i)
      EXPECT_NEAR(a[i], b[i], 1e-9) << i;
  };
  for (int again = 0; again < 2; ++again) {
    same(run(Euler::New()), euler);
    same(run(Rigid2D::New()), run(Rigid2D::New()));
  }
}

// A section-like texture: smooth blobs of several sizes at fixed places,
// turned by `angle` (radians) about (cx, cy) and shifted by (tx, ty), so the
// pair is neither a whole-pixel shift nor free of a turn.
Grey::Pointer Texture(unsigned w, unsigned h, double angle, double tx, double ty)
{
  auto image = Grey::New();
  Grey::SizeType size;
  size[0] = w;
  size[1] = h;
  image->SetRegions(size);
  image->Allocate();
  const double cx = 0.5 * w, cy = 0.5 * h, c = std::cos(angle), s = std::sin(angle);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      // The place in the unmoved texture that lands on (x, y).
      const double dx = x - cx - tx, dy = y - cy - ty;
      const double u = c * dx + s * dy, v = -s * dx + c * dy;
      double value = 200.0;
      for (int k = 0; k < 24; ++k) {
        const double bx = 0.37 * w * std::sin(1.7 * k + 0.3), by = 0.37 * h * std::cos(2.3 * k + 1.1);
        const double r2 = 8.0 + 5.0 * (k % 5);
        value -= (60.0 + 4.0 * (k % 7)) * std::exp(-((u - bx) * (u - bx) + (v - by) * (v - by)) / (2.0 * r2));
      }
      Grey::IndexType idx;
      idx[0] = static_cast<itk::IndexValueType>(x);
      idx[1] = static_cast<itk::IndexValueType>(y);
      image->SetPixel(idx, static_cast<float>(value));
    }
  return image;
}

TEST(RigidMI2D, TheSameTransformOnAnyNumberOfThreads)
{
  // The measure's derivative is summed over the samples by the toolkit's
  // threads, which add their parts in the order they finish; over hundreds
  // of descent steps that order moved the result by hundredths of a pixel
  // from one run to the next. Each case runs twice on two threads and once
  // on one and on four, and all four must agree to the last digit.
  const auto fixed = Texture(160, 128, 0.0, 0.0, 0.0);
  const auto moving = Texture(160, 128, 0.05, 2.3, -1.6);
  RigidMI2DSettings settings = SmallImageSettings();
  settings.levels = 3;
  settings.sigma = 4.0;
  settings.learningRate = 0.5;
  settings.minimumStepLength = 1e-6;
  const auto before = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  auto run = [&](unsigned threads) {
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
    auto t = Euler::New();
    Euler::InputPointType centre;
    centre[0] = 80;
    centre[1] = 64;
    t->SetCenter(centre);
    std::ostringstream out, err;
    EXPECT_TRUE(RigidMI2D(fixed, moving, t, settings, out, err).ok) << err.str();
    return t->GetParameters();
  };
  const auto first = run(2);
  const std::vector<itk::OptimizerParameters<double>> others = {run(2), run(1), run(4)};
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(before);
  // The moving texture is the fixed one turned by 0.05 about the middle and
  // then shifted, so the transform that maps fixed points onto moving ones
  // turns by +0.05 about the middle and shifts by (2.3, -1.6).
  EXPECT_NEAR(first[0], 0.05, 0.002);
  EXPECT_NEAR(first[1], 2.3, 0.05);
  EXPECT_NEAR(first[2], -1.6, 0.05);
  for (const auto& other : others)
    for (unsigned i = 0; i < first.size(); ++i)
      EXPECT_EQ(other[i], first[i]) << i;
}


// A stained section as a slide scanner shows it, 320 x 256 pixels of 2
// physical units: bright glass around a tissue of wavy outline, fibres
// across it and 700 nuclei 1.6 to 3.8 pixels in radius, each pixel the mean
// of four points within it, with noise of its own per section (`salt`).
// The section is turned by `degrees` about its middle and then shifted by
// (tx, ty) pixels: the pixel at M(p) = R (p - c) + c + t shows what the
// unmoved section shows at p.
Grey::Pointer StainedSection(double degrees, double tx, double ty, unsigned salt)
{
  constexpr unsigned w = 320, h = 256;
  const auto hashed = [](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t v = (a * 73856093u) ^ (b * 19349663u) ^ (c * 83492791u);
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return static_cast<double>(v % 100000) / 100000.0;
  };
  struct Nucleus {
    double x, y, r, v;
  };
  std::vector<Nucleus> nuclei;
  for (unsigned k = 0; k < 700; ++k)
    nuclei.push_back(
        {w * hashed(k, 1, 3), h * hashed(k, 2, 3), 1.6 + 2.2 * hashed(k, 3, 3), 70 + 60 * hashed(k, 4, 3)});
  const double cx = 0.5 * w, cy = 0.5 * h;
  const auto unmoved = [&](double x, double y) {
    const double a = std::atan2(y - cy, x - cx);
    const double r = std::hypot((x - cx) / (0.42 * w), (y - cy) / (0.38 * h));
    const double edge = 1.0 + 0.08 * std::sin(3 * a + 0.4) + 0.05 * std::sin(7 * a + 1.3);
    const double tissue = std::clamp((edge - r) * 0.42 * w / 1.5 + 0.5, 0.0, 1.0);
    double v = 235 - 70 * tissue;
    v -= tissue * 18 * std::pow(std::sin(0.21 * x + 0.9 * std::sin(0.05 * y) + 0.13 * y), 2);
    for (const Nucleus& n : nuclei) {
      const double d2 = (x - n.x) * (x - n.x) + (y - n.y) * (y - n.y);
      if (d2 < 36)
        v -= tissue * std::clamp(n.r - std::sqrt(d2) + 0.5, 0.0, 1.0) * (v - n.v);
    }
    return v;
  };
  auto image = Grey::New();
  Grey::SizeType size;
  size[0] = w;
  size[1] = h;
  image->SetRegions(size);
  Grey::SpacingType spacing;
  spacing.Fill(2.0);
  image->SetSpacing(spacing);
  image->Allocate();
  const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      // p = R^-1 (q - c - t) + c for the pixel q and each of four points in it.
      double sum = 0;
      for (double ox : {-0.25, 0.25})
        for (double oy : {-0.25, 0.25}) {
          const double dx = x + ox - cx - tx, dy = y + oy - cy - ty;
          sum += unmoved(c * dx + s * dy + cx, -s * dx + c * dy + cy);
        }
      const double noise = 12 * (hashed(x, y, salt) - 0.5) + 12 * (hashed(y, x, salt + 1) - 0.5);
      Grey::IndexType at;
      at[0] = static_cast<itk::IndexValueType>(x);
      at[1] = static_cast<itk::IndexValueType>(y);
      image->SetPixel(at, static_cast<float>(sum / 4 + noise));
    }
  return image;
}

TEST(RigidMI2D, ATurnedAndShiftedSectionToAFiftiethOfAPixelAtEveryBinCount)
{
  // The page's settings (5 levels, sigma 50, a quarter of the pixels) at 10,
  // 20 and 30 bins. Their finest level still smooths and draws few samples:
  // the descent stopped 0.009 to 0.031 px off at the middle and up to 0.057
  // px at the corners, by an amount that changed with the bin count.
  const auto fixed = StainedSection(0, 0, 0, 11);
  const struct {
    double degrees, tx, ty;
  } motions[] = {{3.0, 2.37, -1.62}, {-4.2, -3.71, 1.28}};
  for (const auto& m : motions) {
    const auto moving = StainedSection(m.degrees, m.tx, m.ty, 17);
    for (int bins : {10, 20, 30}) {
      SCOPED_TRACE(std::to_string(m.degrees) + " degrees, " + std::to_string(bins) + " bins");
      RigidMI2DSettings settings;
      settings.histogramBins = bins;
      auto t = Euler::New();
      Euler::InputPointType centre;
      centre[0] = 320.0, centre[1] = 256.0;  // the middle, in physical units
      t->SetCenter(centre);
      std::ostringstream out, err;
      ASSERT_TRUE(RigidMI2D(fixed, moving, t, settings, out, err).ok) << err.str();
      // The middle and the corners, in pixels, against M (0.008 px and 0.013 px found at most).
      const double c = std::cos(m.degrees * M_PI / 180), s = std::sin(m.degrees * M_PI / 180);
      for (double x : {0.0, 160.0, 319.0})
        for (double y : {0.0, 128.0, 255.0}) {
          if ((x == 160.0) != (y == 128.0))
            continue;
          Euler::InputPointType p;
          p[0] = 2 * x, p[1] = 2 * y;
          const auto q = t->TransformPoint(p);
          const double mx = c * (x - 160) - s * (y - 128) + 160 + m.tx, my = s * (x - 160) + c * (y - 128) + 128 + m.ty;
          EXPECT_LT(std::hypot(q[0] / 2 - mx, q[1] / 2 - my), 0.02) << x << ", " << y;
        }
    }
  }
}

TEST(RigidMI2D, UnusableSettingsRunNothing)
{
  const auto image = Blob(32, 32, 16, 16);
  for (double fraction : {0.0, -0.5, 1.5}) {
    RigidMI2DSettings s = SmallImageSettings();
    s.samplingFraction = fraction;
    auto t = Euler::New();
    Euler::ParametersType start(3);
    start[0] = 0.1;
    start[1] = 2;
    start[2] = 3;
    t->SetParameters(start);
    std::ostringstream out, err;
    EXPECT_FALSE(RigidMI2D(image, image, t, s, out, err).ok) << fraction;
    EXPECT_TRUE(Has(err.str(), "sampling fraction")) << fraction;
    EXPECT_EQ(t->GetParameters(), start);
    EXPECT_TRUE(out.str().empty());
  }
  // No level (a blank "Levels:" field reads 0): refused, so that no caller
  // takes the untouched start for a result; the start parameters stay.
  for (int levels : {0, -1}) {
    RigidMI2DSettings none = SmallImageSettings();
    none.levels = levels;
    auto t = Euler::New();
    Euler::ParametersType start(3);
    start[0] = 0.1, start[1] = 2, start[2] = 3;
    t->SetParameters(start);
    std::ostringstream out, err;
    EXPECT_FALSE(RigidMI2D(image, image, t, none, out, err).ok) << levels;
    EXPECT_TRUE(Has(err.str(), "resolution levels")) << levels;
    EXPECT_EQ(t->GetParameters(), start);
  }
}

TEST(RigidMI2D, AFailedRunIsReported)
{
  // A moving image far away from the fixed one: no sample maps into it.
  const auto fixed = Blob(32, 32, 16, 16);
  const auto moving = Blob(32, 32, 16, 16);
  Grey::PointType far;
  far[0] = 10000;
  far[1] = 10000;
  moving->SetOrigin(far);
  auto t = Euler::New();
  std::ostringstream out, err;
  EXPECT_FALSE(RigidMI2D(fixed, moving, t, SmallImageSettings(), out, err).ok);
  EXPECT_TRUE(Has(err.str(), "ExceptionObject caught !")) << err.str();
  EXPECT_FALSE(Has(out.str(), "Optimizer stop condition"));
}

// ---------------------------------------------------------------------------
// The neighbour alignment's list and combination

TEST(NeighbourAlignment, ListEndsAtTheTerminatorOrTheLevelsText)
{
  std::array<int, 16> all{};
  for (int k = 0; k < 16; ++k)
    all[k] = k + 1;  // neighbours[15] is section 16
  struct Case {
    const char* levels;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"1", {16}},
      {"4", {16, 15, 14, 13}},
      {"16", {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"32", {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NeighbourList(all, 40, c.levels), c.expected) << c.levels;

  std::array<int, 16> two = all;
  two[13] = -1;  // after 16 and 15
  EXPECT_EQ(NeighbourList(two, 40, "8"), (std::vector<int>{16, 15}));
  two[13] = 40;  // the section count ends the list as well
  EXPECT_EQ(NeighbourList(two, 40, "8"), (std::vector<int>{16, 15}));
  std::array<int, 16> one = all;
  one[14] = -1;
  EXPECT_EQ(NeighbourList(one, 40, "16"), (std::vector<int>{16}));
}

TEST(NeighbourAlignment, CombinationIsAPlainOrTrimmedMean)
{
  QuickSort sorter;
  std::ostringstream out;
  EXPECT_DOUBLE_EQ(CombineNeighbourValues({0.3}, sorter, out, true), 0.3);
  EXPECT_DOUBLE_EQ(CombineNeighbourValues({0.1, 0.4}, sorter, out, true), 0.25);
  EXPECT_DOUBLE_EQ(CombineNeighbourValues({0.1, 0.2, 0.6}, sorter, out, true), 0.3);
  EXPECT_NEAR(CombineNeighbourValues({0.4, 0.1, 0.3, 0.2}, sorter, out, true), 0.25, 1e-7);
  std::vector<double> sixteen;
  for (int k = 0; k < 16; ++k)
    sixteen.push_back(k == 3 ? 100.0 : (k == 9 ? -100.0 : k));
  // The four lowest and highest values are dropped: the mean of the middle eight.
  EXPECT_NEAR(CombineNeighbourValues(sixteen, sorter, out, false), (4 + 5 + 6 + 7 + 8 + 10 + 11 + 12) / 8.0, 1e-5);
  EXPECT_TRUE(out.str().empty());
  EXPECT_NEAR(CombineNeighbourValues({5, 1, 4, 2, 3}, sorter, out, true), 3.0, 1e-6);
  EXPECT_EQ(out.str(), "combination_type 1\n");
  out.str("");
  CombineNeighbourValues({5, 1, 4, 2, 3}, sorter, out, false);
  EXPECT_TRUE(out.str().empty());
  EXPECT_EQ(NeighbourTransformPath("/data/run1", 11, 12), "/data/run1/transformation11and12.tfm");
}

TEST(NeighbourAlignment, StackSlicesBecomeGreyThroughTheVector)
{
  auto stack = BlobStack(8, 6, {{3, 3}, {4, 3}});
  SectionColourStack::SpacingType spacing;
  spacing[0] = 2;
  spacing[1] = 3;
  spacing[2] = 1;
  stack->SetSpacing(spacing);
  SectionColourStack::PointType origin;
  origin[0] = 12.7;
  origin[1] = -3.4;
  origin[2] = 0;
  stack->SetOrigin(origin);
  SectionColourStack::IndexType at;
  at[0] = 1;
  at[1] = 2;
  at[2] = 1;
  itk::RGBPixel<unsigned char> p;
  p.Set(30, 60, 90);
  stack->SetPixel(at, p);
  Grey::IndexType xy;
  xy[0] = 1;
  xy[1] = 2;
  const auto blue = StackSliceToGrey(stack, 1, {{0, 0, 3}}, true);
  ASSERT_TRUE(blue);
  EXPECT_FLOAT_EQ(blue->GetPixel(xy), 30.0f);  // a third of the blue channel
  EXPECT_DOUBLE_EQ(blue->GetOrigin()[0], 12.0);
  EXPECT_DOUBLE_EQ(blue->GetOrigin()[1], -3.0);
  EXPECT_DOUBLE_EQ(blue->GetSpacing()[1], 3.0);
  const auto mean = StackSliceToGrey(stack, 1, {{1, 1, 1}});
  EXPECT_FLOAT_EQ(mean->GetPixel(xy), 60.0f);
  EXPECT_DOUBLE_EQ(mean->GetOrigin()[0], 12.7);
  EXPECT_FALSE(StackSliceToGrey(stack, 2, {{1, 1, 1}}));
  EXPECT_FALSE(StackSliceToGrey(stack, -1, {{1, 1, 1}}));
}

// ---------------------------------------------------------------------------
// The single-pair registration of two stack sections

Rigid2D::Pointer ReadRigid(const fs::path& file)
{
  itk::TransformFactoryBase::RegisterDefaultTransforms();
  auto reader = itk::TransformFileReaderTemplate<double>::New();
  reader->SetFileName(file.string());
  reader->Update();
  auto* t = dynamic_cast<Rigid2D*>(reader->GetTransformList()->front().GetPointer());
  EXPECT_NE(t, nullptr);
  return t;
}

TEST(SinglePairRigidRegistration, WritesTheResultUnderThePrefix)
{
  const fs::path dir = fs::temp_directory_path() / ("vexalo_rigid_pair_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  RigidRegistration registration;
  // No folder yet: nothing runs, and nothing lands in the working directory.
  {
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    registration.registerRigidly(BlobStack(32, 32, {{16, 16}, {17, 16}}), 0, 1, arma::Col<double>({1.0, 1.0, 1.0}));
    std::cout.rdbuf(old);
    fs::current_path(here);
    EXPECT_FALSE(Has(captured.str(), "Result = "));
    EXPECT_TRUE(fs::is_empty(dir));
  }
  registration.outputFolder = dir.string();
  registration.outputPrefix = "pair";
  EXPECT_EQ(registration.TransformFileName(3, 4), (dir / "pair3Target4.tfm").string());

  // The schedule it runs with unless told otherwise.
  EXPECT_EQ(registration.settings.levels, 10);
  EXPECT_DOUBLE_EQ(registration.settings.sigma, 2048.0);
  EXPECT_DOUBLE_EQ(registration.settings.samplingFraction, 0.01);
  EXPECT_EQ(registration.settings.iterations, 10000);
  EXPECT_EQ(registration.settings.histogramBins, 30);
  EXPECT_DOUBLE_EQ(registration.settings.learningRate, 0.1);
  EXPECT_DOUBLE_EQ(registration.settings.minimumStepLength, 0.001);
  // Ten levels at 1 % need large sections; these small ones take a short schedule.
  registration.settings = SmallImageSettings();

  // Even and odd sizes: the centre is the middle pixel, rounded down.
  struct Case {
    unsigned w, h;
    double cx, cy;
  };
  for (const Case c : {Case{64, 48, 32, 24}, Case{63, 47, 31, 23}}) {
    // Sections 3 and 4 of a stack of five, the blob moved by (2, 1).
    const std::pair<double, double> at{30, 22}, moved{32, 23};
    auto stack = BlobStack(c.w, c.h, {at, at, at, at, moved});
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    registration.registerRigidly(stack, 3, 4, arma::Col<double>({1.0, 1.0, 1.0}));
    std::cout.rdbuf(old);
    for (const char* line : {"running\n", "Optimizer stop condition: ", "Result = \n", " finalParameters1 = ",
                             " finalParameters3 = ", " Iterations    = ", " Metric value  = "})
      EXPECT_TRUE(Has(captured.str(), line)) << line;
    ASSERT_TRUE(fs::exists(dir / "pair3Target4.tfm"));
    const auto t = ReadRigid(dir / "pair3Target4.tfm");
    ASSERT_TRUE(t);
    EXPECT_DOUBLE_EQ(t->GetCenter()[0], c.cx);
    EXPECT_DOUBLE_EQ(t->GetCenter()[1], c.cy);
    EXPECT_NEAR(t->GetTranslation()[0], 2.0, 0.4);
    EXPECT_NEAR(t->GetTranslation()[1], 1.0, 0.4);
    fs::remove(dir / "pair3Target4.tfm");
  }

  // A failed run: no result lines and no file.
  {
    auto stack = BlobStack(32, 32, {{16, 16}, {16, 16}});
    registration.settings.samplingFraction = 0.0;
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    registration.registerRigidly(stack, 0, 1, arma::Col<double>({1.0, 1.0, 1.0}));
    std::cout.rdbuf(old);
    EXPECT_FALSE(Has(captured.str(), "Result = "));
    EXPECT_FALSE(fs::exists(dir / "pair0Target1.tfm"));
    registration.settings = SmallImageSettings();
  }
  // A run the toolkit fails (a coarsest level shrunk to a single pixel,
  // where no sample is left): reported, no result lines, no file.
  {
    auto stack = BlobStack(32, 32, {{16, 16}, {17, 16}});
    registration.settings.levels = 40;
    std::ostringstream captured, reported;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    auto* oldErr = std::cerr.rdbuf(reported.rdbuf());
    registration.registerRigidly(stack, 0, 1, arma::Col<double>({1.0, 1.0, 1.0}));
    std::cout.rdbuf(old);
    std::cerr.rdbuf(oldErr);
    EXPECT_TRUE(Has(reported.str(), "ExceptionObject caught !")) << reported.str();
    EXPECT_FALSE(Has(captured.str(), "Result = "));
    EXPECT_FALSE(fs::exists(dir / "pair0Target1.tfm"));
    registration.settings = SmallImageSettings();
  }
  // Two weights: refused before anything runs or is written.
  auto stack = BlobStack(32, 32, {{16, 16}, {16, 16}});
  registration.registerRigidly(stack, 0, 1, arma::Col<double>({1.0, 1.0}));
  EXPECT_FALSE(fs::exists(dir / "pair0Target1.tfm"));
  fs::remove_all(dir);
}

}  // namespace
