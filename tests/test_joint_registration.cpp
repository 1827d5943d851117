// The joint two-transform registration family: the placeholder transforms,
// the two-image mutual-information metrics, the bounded derivative-free
// optimizers and the joint drivers of Registration.

#include "Registration.h"
#include "RegistrationObservers.h"
#include "itkAmoebaOptimizer2.h"
#include "itkGeneric2DTransform.h"
#include "itkMattesMutualInformationImageToImageMetricDouble.h"
#include "itkMattesMutualInformationImageToImageMetricDoubleBspline.h"
#include "itkOnePlusOneEvolutionaryOptimizer2.h"
#include "itkPowellOptimizer2.h"
#include "itkSimilarity2DTransform2.h"
#include "HalvedSlice.h"
#include "JointSections.h"

#include <itkBSplineDeformableTransform.h>
#include <itkImageRegistrationMethod.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkNormalVariateGenerator.h>
#include <itkSimilarity2DTransform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ImageType = itk::Image<float, 2>;
using MaskType = itk::Image<unsigned char, 2>;
using Similarity2 = itk::Similarity2DTransform2<double>;
using Generic2 = itk::Generic2DTransform<double>;
using TwoImageMetric = itk::MattesMutualInformationImageToImageMetricDouble<ImageType, ImageType>;
using TwoImageBsplineMetric = itk::MattesMutualInformationImageToImageMetricDoubleBspline<ImageType, ImageType>;
using BsplineTransform = itk::BSplineDeformableTransform<double, 2, 3>;

// Turns degrees into radians in the rotation cases and sets the wavelength of the smooth
// displacement field further down.
constexpr double Pi = 3.14159265358979323846;

itk::Point<double, 2> Pt(double x, double y)
{
  itk::Point<double, 2> p;
  p[0] = x;
  p[1] = y;
  return p;
}

// A w x h image of spacing 1 whose pixel (x, y) is f(x, y).
ImageType::Pointer MakeImage(unsigned w, unsigned h, const std::function<double(double, double)>& f)
{
  // SetRegions with a bare size starts the region at index (0, 0), so pixel indices and physical
  // positions agree until a test sets another origin or spacing. Allocate does not promise cleared
  // pixels, and the loops below write each one.
  auto image = ImageType::New();
  ImageType::SizeType size = {{w, h}};
  image->SetRegions(size);
  image->Allocate();
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x)
      image->SetPixel({{static_cast<long>(x), static_cast<long>(y)}}, static_cast<float>(f(x, y)));
  return image;
}

MaskType::Pointer MakeMask(unsigned w, unsigned h, const std::function<unsigned char(unsigned, unsigned)>& f)
{
  // Same layout as MakeImage, but the callback receives whole pixel indices, so a test can mark
  // pixels by their running number.
  auto mask = MaskType::New();
  MaskType::SizeType size = {{w, h}};
  mask->SetRegions(size);
  mask->Allocate();
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x)
      mask->SetPixel({{static_cast<long>(x), static_cast<long>(y)}}, f(x, y));
  return mask;
}

// A round Gaussian bump: 1 at the centre (cx, cy) and exp(-1), about 0.37, at distance r. It has
// no sharp edge, so the images built from it have smooth gradients.
double Blob(double x, double y, double cx, double cy, double r)
{
  return std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (r * r));
}

// Two patterns whose sum is the reference; each moving image holds one of
// them displaced by its own shift.
double PatternA(double x, double y)
{
  // The strongest blob peaks at 100 at (22, 26). On the 40 x 40 images of the B-spline tests the
  // centres (42, 18) and (16, 46) lie outside the image, so just the flanks of those two blobs
  // show there.
  return 100.0 * Blob(x, y, 22, 26, 7) + 60.0 * Blob(x, y, 42, 18, 5) + 30.0 * Blob(x, y, 16, 46, 4);
}
double PatternB(double x, double y)
{
  // On a 40 x 40 image the centres (32, 46) and (48, 38) fall outside, which leaves the small blob
  // at (30, 30) as the one whole feature of this pattern.
  return 80.0 * Blob(x, y, 32, 46, 6) + 45.0 * Blob(x, y, 48, 38, 8) + 20.0 * Blob(x, y, 30, 30, 3);
}

// Hands back the filter rather than its output image, because the metrics' GradientFilter1 and
// GradientFilter2 members take the filter itself. Update runs here, so the gradient image already
// exists when the metric is set up.
TwoImageMetric::GradientFilterType::Pointer GradientOf(ImageType* image)
{
  auto filter = TwoImageMetric::GradientFilterType::New();
  filter->SetInput(image);
  filter->SetSigma(1.0);
  filter->Update();
  return filter;
}

// Gives access to values that are read here from the object's printed state, such as the histogram
// range and bin size.
std::string Printed(const itk::LightObject* object)
{
  std::ostringstream os;
  object->Print(os);
  return os.str();
}

// Reads the number that directly follows the label; std::stod skips leading blanks and stops at
// the first character that cannot belong to a number. The label must match the printed text
// exactly, colon included.
double PrintedNumber(const std::string& text, const std::string& label)
{
  const auto at = text.find(label);
  // EXPECT rather than ASSERT, because ASSERT macros return without a value and so do not compile
  // in a function returning double. The NAN returned for a missing label also makes a later
  // EXPECT_NEAR on it fail.
  EXPECT_NE(at, std::string::npos) << label;
  return at == std::string::npos ? NAN : std::stod(text.substr(at + label.size()));
}

// A two-image metric on 64 x 64 images, ready for evaluation with
// similarity transforms; the fixed samples are all pixels.
struct SimilarityMetricFixture {
  // The fixture holds its images, transforms and metric by smart pointer, so a copy of it refers
  // to the same objects: evaluating through one copy moves the transforms seen through the other.
  ImageType::Pointer fixed, moving1, moving2;
  itk::Similarity2DTransform<double>::Pointer t1 = itk::Similarity2DTransform<double>::New();
  itk::Similarity2DTransform<double>::Pointer t2 = itk::Similarity2DTransform<double>::New();
  Similarity2::Pointer placeholder = Similarity2::New();
  TwoImageMetric::Pointer metric = TwoImageMetric::New();

  // Wires up the whole metric and calls Initialize last, after the images, transforms, gradients
  // and bin count are in place. An ITK exception during the set-up leaves through this
  // constructor, which ValuesWithoutARangeAreRefused relies on.
  SimilarityMetricFixture(ImageType::Pointer f, ImageType::Pointer m1, ImageType::Pointer m2, bool explicitMode = true)
      : fixed(f), moving1(m1), moving2(m2)
  {
    metric->SetNumberOfHistogramBins(25);
    metric->SetUseExplicitPDFDerivatives(explicitMode);
    metric->MovingImage1 = moving1;
    metric->MovingImage2 = moving2;
    metric->Transform1 = t1.GetPointer();
    metric->Transform2 = t2.GetPointer();
    metric->GradientFilter1 = GradientOf(moving1);
    metric->GradientFilter2 = GradientOf(moving2);
    metric->SetFixedImage(fixed);
    metric->SetMovingImage(moving1);
    // Transform1 and Transform2 have four parameters each, while the metric is evaluated with one
    // vector of eight. The placeholder has the eight slots that match this joint vector.
    metric->SetTransform(placeholder);
    metric->SetInterpolator(itk::LinearInterpolateImageFunction<ImageType, double>::New());
    metric->SetFixedImageRegion(fixed->GetBufferedRegion());
    metric->SetUseAllPixels(true);
    metric->Initialize();
  }

  // Builds the joint vector: entries 0 to 3 are scale, angle and x and y translation of the first
  // transform, entries 4 to 7 the same for the second. {1, 0, 0, 0, 1, 0, 0, 0} is therefore the
  // identity for both.
  static TwoImageMetric::ParametersType Parameters(std::vector<double> v)
  {
    TwoImageMetric::ParametersType p(static_cast<unsigned>(v.size()));
    for (unsigned i = 0; i < v.size(); ++i)
      p[i] = v[i];
    return p;
  }
};

// The transforms map fixed points into the moving images. PatternA(x - 1.5, y + 1.0) shows a
// feature of the fixed image at +(1.5, -1), and the second image shows its own at +(-1, 2), so the
// true motions form the joint vector {1, 0, 1.5, -1, 1, 0, -1, 2}.
SimilarityMetricFixture ShiftedPatterns(bool explicitMode = true)
{
  auto fixed = MakeImage(64, 64, [](double x, double y) { return PatternA(x, y) + PatternB(x, y); });
  auto m1 = MakeImage(64, 64, [](double x, double y) { return PatternA(x - 1.5, y + 1.0); });
  auto m2 = MakeImage(64, 64, [](double x, double y) { return PatternB(x + 1.0, y - 2.0); });
  return SimilarityMetricFixture(fixed, m1, m2, explicitMode);
}

} // namespace

TEST(JointTransforms, NewTransformsCarryEightSlotsAndLongerVectors)
{
  auto similarity = Similarity2::New();
  // ASSERT, because the entries are read by index right after it and a shorter vector would be
  // read past its end.
  ASSERT_EQ(similarity->GetNumberOfParameters(), 8u);
  const auto p = similarity->GetParameters();
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[1], 0.0);
  EXPECT_EQ(p[2], 0.0);
  EXPECT_EQ(p[3], 0.0);

  // The joint vector of two identity similarities: identity mapping, and the
  // second block comes back untouched.
  Similarity2::ParametersType joint(8);
  // The first four entries are an identity, the last four are not: a turn of 0.5 and a shift of
  // (-7, 9) would move the test point visibly if the mapping used them. The point staying at (12,
  // -3) shows that the second block is stored and not applied.
  const double values[8] = {1, 0, 0, 0, 1, 0.5, -7, 9};
  for (unsigned i = 0; i < 8; ++i)
    joint[i] = values[i];
  similarity->SetParameters(joint);
  const auto mapped = similarity->TransformPoint(Pt(12.0, -3.0));
  EXPECT_NEAR(mapped[0], 12.0, 1e-12);
  EXPECT_NEAR(mapped[1], -3.0, 1e-12);
  for (unsigned i = 4; i < 8; ++i)
    EXPECT_EQ(similarity->GetParameters()[i], values[i]);

  auto generic = Generic2::New();
  EXPECT_EQ(generic->GetNumberOfParameters(), 8u);
  Generic2::ParametersType twelve(12);
  // A length other than the initial eight: the transform takes its parameter count from the vector
  // it is given. The B-spline fixture depends on this when it stores n1 + n2 coefficients in the
  // same kind of placeholder.
  twelve.Fill(0.25);
  generic->SetParameters(twelve);
  EXPECT_EQ(generic->GetNumberOfParameters(), 12u);
  Generic2::JacobianType jacobian;
  generic->ComputeJacobianWithRespectToParameters(Pt(3.0, 4.0), jacobian);
  // The Jacobian must have a column for each stored slot. Column 0 belongs to the turn and columns
  // 1 and 2 to the translation; the columns from 3 on must be zero, because those slots do not
  // influence the mapping.
  ASSERT_EQ(jacobian.cols(), 12u);
  EXPECT_NE(jacobian[0][0], 0.0);
  EXPECT_EQ(jacobian[0][1], 1.0);
  EXPECT_EQ(jacobian[1][2], 1.0);
  for (unsigned c = 3; c < 12; ++c) {
    EXPECT_EQ(jacobian[0][c], 0.0) << c;
    EXPECT_EQ(jacobian[1][c], 0.0) << c;
  }
}

// The similarity divides a scale out before it checks that the matrix is a rotation, so 2I gives
// scale 2 and angle 0. diag(1, 2) stretches the axes differently and a zero row leaves nothing to
// scale, so neither can be a scaled rotation. The generic transform has no scale and refuses 2I.
TEST(JointTransforms, SetMatrixTakesScaledRotationsOnlyOnTheSimilarity)
{
  using Matrix = itk::Matrix<double, 2, 2>;
  const auto matrix = [](double a, double b, double c, double d) {
    Matrix m;
    m[0][0] = a;
    m[0][1] = b;
    m[1][0] = c;
    m[1][1] = d;
    return m;
  };
  // Rotation matrices are written as (c, -s; s, c), so a positive angle turns the x axis towards
  // the y axis. Times 3 the matrix must come back as angle Pi / 6 and scale 3.
  const double c30 = std::cos(Pi / 6), s30 = std::sin(Pi / 6);
  struct Case {
    const char* name;
    bool similarity;
    Matrix m;
    bool accepted;
    double angle, scale;
  } cases[] = {
    {"similarity 2I", true, matrix(2, 0, 0, 2), true, 0.0, 2.0},
    {"similarity diag(1,2)", true, matrix(1, 0, 0, 2), false, 0, 0},
    {"similarity zero first row", true, matrix(0, 0, 0, 1), false, 0, 0},
    {"similarity scaled 30 degrees", true, matrix(3 * c30, -3 * s30, 3 * s30, 3 * c30), true, Pi / 6, 3.0},
    {"generic 2I", false, matrix(2, 0, 0, 2), false, 0, 0},
    {"generic 30 degrees", false, matrix(c30, -s30, s30, c30), true, Pi / 6, 1.0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Both outcomes are checked in one pass: the line after the branches is reached when SetMatrix
    // accepted the matrix, the handler when it threw. An unexpected result therefore fails on
    // k.accepted in either place.
    try {
      if (k.similarity) {
        auto t = Similarity2::New();
        t->SetMatrix(k.m);
        EXPECT_NEAR(t->GetAngle(), k.angle, 1e-12);
        EXPECT_NEAR(t->GetScale(), k.scale, 1e-12);
      } else {
        auto t = Generic2::New();
        t->SetMatrix(k.m);
        EXPECT_NEAR(t->GetAngle(), k.angle, 1e-12);
      }
      EXPECT_TRUE(k.accepted);
    } catch (const itk::ExceptionObject& e) {
      EXPECT_FALSE(k.accepted);
      EXPECT_NE(std::string(e.GetDescription()).find("Attempt to set a Non-Orthogonal matrix"), std::string::npos);
    }
  }
  // The inherited form with a tolerance does not divide the scale out.
  auto t = Similarity2::New();
  EXPECT_THROW(t->SetMatrix(matrix(2, 0, 0, 2), 1e-10), itk::ExceptionObject);
}

TEST(JointTransforms, InverseUndoesTheMappingAndJacobianMatchesDifferences)
{
  auto similarity = Similarity2::New();
  // A centre away from the origin makes the inverse harder: the centre, scale 2, angle 0.3 and
  // shift (5, -1) must all be undone together for a point to return to its start.
  similarity->SetCenter(Pt(10.0, 20.0));
  Similarity2::ParametersType p(8);
  p.Fill(0.0);
  p[0] = 2.0;
  p[1] = 0.3;
  p[2] = 5.0;
  p[3] = -1.0;
  similarity->SetParameters(p);
  auto inverse = Similarity2::New();
  ASSERT_TRUE(similarity->GetInverse(inverse));
  // A missing output is answered with false instead of an exception or a crash.
  EXPECT_FALSE(similarity->GetInverse(nullptr));

  auto generic = Generic2::New();
  generic->SetCenter(Pt(-4.0, 7.0));
  Generic2::ParametersType g(8);
  g.Fill(0.0);
  g[0] = -0.7;
  g[1] = 3.0;
  g[2] = 2.0;
  generic->SetParameters(g);
  auto genericInverse = Generic2::New();
  ASSERT_TRUE(generic->GetInverse(genericInverse));

  // The origin mainly exposes errors in the offset, the distant point errors in the turn and
  // scale, which grow with the distance from the centre.
  for (const auto& point : {itk::Point<double, 2>{{0.0, 0.0}}, itk::Point<double, 2>{{31.0, -12.5}}}) {
    const auto back = inverse->TransformPoint(similarity->TransformPoint(point));
    EXPECT_NEAR(back[0], point[0], 1e-9);
    EXPECT_NEAR(back[1], point[1], 1e-9);
    const auto genericBack = genericInverse->TransformPoint(generic->TransformPoint(point));
    EXPECT_NEAR(genericBack[0], point[0], 1e-9);
    EXPECT_NEAR(genericBack[1], point[1], 1e-9);
  }

  // The Jacobian of the similarity against central differences of its mapping.
  const itk::Point<double, 2> x{{17.0, 3.0}};
  Similarity2::JacobianType jacobian;
  similarity->ComputeJacobianWithRespectToParameters(x, jacobian);
  for (unsigned k = 0; k < 4; ++k) {
    // One parameter is moved by 1e-6 each way, hence the division by 2e-6 below. With coordinates
    // of some tens, both rounding and the neglected higher terms stay far below the tolerance of
    // 1e-5.
    auto plus = p, minus = p;
    plus[k] += 1e-6;
    minus[k] -= 1e-6;
    auto probe = Similarity2::New();
    // The centre is not part of the parameter vector, so it has to be copied. With the default
    // centre the differences would belong to another mapping than the Jacobian.
    probe->SetCenter(similarity->GetCenter());
    probe->SetParameters(plus);
    const auto a = probe->TransformPoint(x);
    probe->SetParameters(minus);
    const auto b = probe->TransformPoint(x);
    EXPECT_NEAR(jacobian[0][k], (a[0] - b[0]) / 2e-6, 1e-5) << k;
    EXPECT_NEAR(jacobian[1][k], (a[1] - b[1]) / 2e-6, 1e-5) << k;
  }
}

// Image 1 runs from 0 to 100 and image 2 from 10 to 50. The joint range starts at min(0, 10) = 0
// and ends at 100 + 50 = 150, because the values of both moving images may add up at a sample. 25
// bins less two padding bins at either end leave 21 to span it, about 7.14 wide.
TEST(JointMattesMetric, MovingRangeRunsFromTheSmallerMinimumToTheSumOfMaxima)
{
  auto fixed = MakeImage(20, 20, [](double x, double y) { return x + y; });
  auto m1 = MakeImage(20, 20, [](double x, double) { return 100.0 * x / 19.0; });
  auto m2 = MakeImage(20, 20, [](double, double y) { return 10.0 + 40.0 * y / 19.0; });
  SimilarityMetricFixture f(fixed, m1, m2);
  const std::string text = Printed(f.metric);
  EXPECT_NEAR(PrintedNumber(text, "MovingImageTrueMin: "), 0.0, 1e-9);
  EXPECT_NEAR(PrintedNumber(text, "MovingImageTrueMax: "), 150.0, 1e-4);
  EXPECT_NEAR(PrintedNumber(text, "MovingImageBinSize: "), 150.0 / 21.0, 1e-4);

  // With two padding bins at either end, three bins would leave less than none for the values. The
  // setter raises the number to 5, the smallest that keeps one bin in the middle.
  f.metric->SetNumberOfHistogramBins(3);
  EXPECT_EQ(f.metric->GetNumberOfHistogramBins(), 5u);
}

TEST(JointMattesMetric, ValuesWithoutARangeAreRefused)
{
  // Constant images (an empty section) would give bins of width 0.
  const auto ramp = [](double x, double y) { return x + y; };
  // Two zero moving images give a range from 0 to 0 + 0. Two images of a constant 5 would still
  // span 5 to 10, so being constant is not by itself enough for a moving pair to be refused.
  const auto zero = [](double, double) { return 0.0; };
  const auto below = [](double, double) { return -5.0; };
  const struct {
    const char* name;
    std::function<double(double, double)> fixed, moving;
  } cases[] = {{"fixed all zero", zero, ramp}, {"fixed all -5", below, ramp}, {"both moving all zero", ramp, zero}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The exception has to come out of the fixture's constructor, since the metric is initialized
    // there and no evaluation follows.
    EXPECT_THROW(SimilarityMetricFixture(MakeImage(20, 20, c.fixed), MakeImage(20, 20, c.moving),
                                         MakeImage(20, 20, c.moving)),
                 itk::ExceptionObject);
  }
}

TEST(JointMattesMetric, DerivativeAgreesWithDifferencesOfTheValue)
{
  // The true motions are shifts of (1.5, -1) and (-1, 2); the vector below uses (0.3, -0.4) and
  // (0.6, 0.5) with small turns, well away from them.
  auto f = ShiftedPatterns();
  // Away from the optimum, so that every derivative entry has a clear slope.
  const std::vector<double> at = {1.0, 0.02, 0.3, -0.4, 1.0, -0.01, 0.6, 0.5};
  TwoImageMetric::MeasureType value;
  TwoImageMetric::DerivativeType derivative;
  f.metric->GetValueAndDerivative(f.Parameters(at), value, derivative);
  ASSERT_EQ(derivative.Size(), 8u);
  // The metric writes each block into its own transform.
  EXPECT_NEAR(f.t1->GetTranslation()[0], 0.3, 1e-12);
  EXPECT_NEAR(f.t2->GetTranslation()[1], 0.5, 1e-12);

  // Translations (entries 2, 3, 6, 7) in pixels, angles in radians.
  const double steps[8] = {0, 1e-3, 0.05, 0.05, 0, 1e-3, 0.05, 0.05};
  for (unsigned k : {1u, 2u, 3u, 5u, 6u, 7u}) {
    auto plus = at, minus = at;
    plus[k] += steps[k];
    minus[k] -= steps[k];
    TwoImageMetric::MeasureType vp, vm;
    TwoImageMetric::DerivativeType unused;
    f.metric->GetValueAndDerivative(f.Parameters(plus), vp, unused);
    f.metric->GetValueAndDerivative(f.Parameters(minus), vm, unused);
    const double difference = (vp - vm) / (2 * steps[k]);
    // The tolerance is wide on purpose: the derivative uses gradient images smoothed with a sigma
    // of 1, while the differences follow the linearly interpolated, unsmoothed values. The two
    // agree in sign and size but not digit for digit. The added 1e-4 covers differences near zero.
    EXPECT_NEAR(derivative[k], difference, 0.25 * std::fabs(difference) + 1e-4) << "entry " << k;
  }

  // The value alone and the derivative alone, as the optimizers ask for
  // them, are those of the combined call at the same place, after calls
  // elsewhere in between.
  TwoImageMetric::MeasureType elsewhere;
  TwoImageMetric::DerivativeType alone, unused;
  f.metric->GetValueAndDerivative(f.Parameters({1.0, -0.03, -0.5, 0.2, 1.0, 0.02, -0.4, 0.1}), elsewhere, unused);
  // Makes sure the evaluation in between really moved the metric to another state; otherwise the
  // two checks that follow would prove nothing about results left over from an earlier call.
  EXPECT_NE(elsewhere, value);
  EXPECT_DOUBLE_EQ(f.metric->GetValue(f.Parameters(at)), value);
  f.metric->GetValueAndDerivative(f.Parameters({1.0, -0.03, -0.5, 0.2, 1.0, 0.02, -0.4, 0.1}), elsewhere, unused);
  // Evaluated from the state left by the call elsewhere, so a derivative that used stale
  // histograms or transform positions would differ from the one kept above.
  f.metric->GetDerivative(f.Parameters(at), alone);
  ASSERT_EQ(alone.Size(), 8u);
  for (unsigned k = 0; k < 8; ++k)
    EXPECT_DOUBLE_EQ(alone[k], derivative[k]) << "entry " << k;
}

TEST(JointMattesMetric, GradientBetweenPixelsIsInterpolatedAsTheValueIs)
{
  // Gradient pixels (x, 2y) on a 4 x 3 image of spacing 2 from origin (10, 20):
  // bilinear interpolation gives the same linear function between pixels,
  // and the edge pixels' gradient beyond the last centres.
  using GradientImage = TwoImageMetric::GradientImageType;
  auto gradient = GradientImage::New();
  // Four pixels in x and three in y, so the last pixel centres lie at x = 10 + 3 * 2 = 16 and y =
  // 20 + 2 * 2 = 24, and the buffer reaches half a pixel further, to 17 and 25.
  gradient->SetRegions(GradientImage::SizeType{{4, 3}});
  const double spacing[2] = {2.0, 2.0}, origin[2] = {10.0, 20.0};
  gradient->SetSpacing(spacing);
  gradient->SetOrigin(origin);
  gradient->Allocate();
  for (long y = 0; y < 3; ++y)
    for (long x = 0; x < 4; ++x) {
      GradientImage::PixelType g;
      g[0] = static_cast<float>(x);
      g[1] = static_cast<float>(2 * y);
      gradient->SetPixel({{x, y}}, g);
    }
  // Worked through for (12.5, 23): the continuous index is ((12.5 - 10) / 2, (23 - 20) / 2) =
  // (1.25, 1.5), which gives the gradient (1.25, 2 * 1.5) = (1.25, 3). At x = 16.8 the index 3.4
  // is held at the last pixel 3, and at x = 9.2 the index -0.4 is held at 0.
  const struct {
    double x, y, gx, gy;
  } cases[] = {
    {10.0, 20.0, 0.0, 0.0},   // on a pixel centre
    {12.5, 23.0, 1.25, 3.0},  // between centres on both axes
    {15.0, 21.0, 2.5, 1.0},
    {16.8, 24.0, 3.0, 4.0},   // beyond the last centres, inside the buffer
    {9.2, 19.4, 0.0, 0.0},    // before the first ones
  };
  for (const auto& c : cases) {
    TwoImageMetric::ImageDerivativesType g;
    itk::MattesDoubleDetail::LinearGradientAt(gradient.GetPointer(), Pt(c.x, c.y), g);
    EXPECT_NEAR(g[0], c.gx, 1e-6) << c.x << ", " << c.y;
    EXPECT_NEAR(g[1], c.gy, 1e-6) << c.x << ", " << c.y;
  }
}

// The explicit mode stores a derivative histogram per parameter and the implicit one does without
// it. Both have to give the same value and, apart from rounding, the same derivative, so a change
// to one path must be matched in the other.
TEST(JointMattesMetric, ImplicitModeAndConstantSecondImage)
{
  auto exp = ShiftedPatterns(true);
  auto imp = ShiftedPatterns(false);
  const auto p = SimilarityMetricFixture::Parameters({1.0, 0.01, 0.5, -0.5, 1.0, 0.0, -0.5, 0.5});
  TwoImageMetric::MeasureType ve, vi;
  TwoImageMetric::DerivativeType de, di;
  exp.metric->GetValueAndDerivative(p, ve, de);
  imp.metric->GetValueAndDerivative(p, vi, di);
  EXPECT_NEAR(ve, vi, 1e-12);
  // An absolute part for entries close to zero plus a relative part of one millionth, as the two
  // modes add up the same terms in a different order.
  for (unsigned k = 0; k < 8; ++k)
    EXPECT_NEAR(de[k], di[k], 1e-9 + 1e-6 * std::fabs(de[k])) << k;

  // A constant second image has no gradient: its transform's entries are zero.
  auto fixed = MakeImage(64, 64, [](double x, double y) { return PatternA(x, y); });
  // 5 rather than 0, to show that the entries vanish for lack of a gradient and not because the
  // image is empty. The joint range is still wide enough, since the first image varies.
  auto flat = MakeImage(64, 64, [](double, double) { return 5.0; });
  SimilarityMetricFixture c(fixed, MakeImage(64, 64, [](double x, double y) { return PatternA(x - 1, y); }), flat);
  TwoImageMetric::MeasureType v;
  TwoImageMetric::DerivativeType d;
  c.metric->GetValueAndDerivative(p, v, d);
  // The first image is displaced by 1 in x and p shifts by 0.5, so a slope must remain in that
  // entry. It shows that the zeros below are not just an empty derivative.
  EXPECT_NE(d[2], 0.0);
  for (unsigned k = 4; k < 8; ++k)
    EXPECT_EQ(d[k], 0.0) << k;
}

TEST(JointMattesMetric, SampleMaskDecidesWhichSamplesCount)
{
  // 2500 samples: at least 2500 / 16 = 156 must count. Pixels other than 1
  // (here 2) are left out just as zeros would be.
  for (const unsigned marked : {155u, 156u}) {
    SCOPED_TRACE(marked);
    auto fixed = MakeImage(50, 50, [](double x, double y) { return PatternA(x, y); });
    auto f = SimilarityMetricFixture(fixed, MakeImage(50, 50, PatternA), MakeImage(50, 50, PatternB));
    // Set after the fixture has initialized the metric: the sample mask is consulted when the
    // metric is evaluated, so it can be exchanged between evaluations.
    f.metric->SampleMaskImage = MakeMask(50, 50, [marked](unsigned x, unsigned y) {
      // Marks the first pixels in row order: 155 is three full rows of 50 and five pixels of the
      // fourth.
      return static_cast<unsigned char>(y * 50 + x < marked ? 1 : 2);
    });
    TwoImageMetric::MeasureType v;
    TwoImageMetric::DerivativeType d;
    const auto p = SimilarityMetricFixture::Parameters({1, 0, 0, 0, 1, 0, 0, 0});
    if (marked < 156) {
      try {
        f.metric->GetValueAndDerivative(p, v, d);
        ADD_FAILURE() << "no error";
      } catch (const itk::ExceptionObject& e) {
        // The counts in the message tell that the 155 marked samples were counted, not the pixels
        // with any non-zero mask value, which would be all 2500.
        EXPECT_NE(std::string(e.GetDescription()).find("Too many samples map outside moving image buffer: 155 / 2500"),
                  std::string::npos)
          << e.GetDescription();
      }
    } else {
      EXPECT_NO_THROW(f.metric->GetValueAndDerivative(p, v, d));
    }
  }
}

namespace {
// A partial-coverage metric with two B-spline transforms on a 40 x 40 fixed
// image; grid 1 has 5 x 5 and grid 2 has 6 x 6 control points.
struct BsplineMetricFixture {
  ImageType::Pointer fixed = MakeImage(40, 40, [](double x, double y) { return PatternA(x, y) + PatternB(x, y); });
  ImageType::Pointer m1 = MakeImage(40, 40, [](double x, double y) { return PatternA(x - 1, y); });
  ImageType::Pointer m2 = MakeImage(40, 40, [](double x, double y) { return PatternB(x, y + 1); });
  BsplineTransform::Pointer t1 = BsplineTransform::New();
  BsplineTransform::Pointer t2 = BsplineTransform::New();
  Generic2::Pointer placeholder = Generic2::New();
  TwoImageBsplineMetric::Pointer metric = TwoImageBsplineMetric::New();
  // The number of coefficients of each transform, two per control point: 2 * 5 * 5 = 50 and 2 * 6
  // * 6 = 72. The joint vector holds n1 entries for the first transform followed by n2 for the
  // second.
  unsigned n1 = 0, n2 = 0;

  // Lays a square grid whose first control point sits one spacing before the image origin, sets
  // the coefficients to zero (the identity) and returns their number.
  static unsigned LayGrid(BsplineTransform* t, unsigned points, double spacing)
  {
    BsplineTransform::RegionType region;
    BsplineTransform::RegionType::SizeType size = {{points, points}};
    region.SetSize(size);
    BsplineTransform::SpacingType s;
    s.Fill(spacing);
    BsplineTransform::OriginType o;
    // A cubic spline needs one control point before and two after the cell it is evaluated in.
    // Five points of spacing 20 from -20 on therefore serve positions from 0 to 40, and six of
    // spacing 13 from -13 on those from 0 to 39, which spans the 40 pixels.
    o.Fill(-spacing);
    t->SetGridRegion(region);
    t->SetGridSpacing(s);
    t->SetGridOrigin(o);
    // The length depends on the grid region, so this has to follow SetGridRegion.
    BsplineTransform::ParametersType zeros(t->GetNumberOfParameters());
    zeros.Fill(0.0);
    // SetParameters of this ITK transform keeps a reference to the caller's array, which here
    // would be gone when the function returns. SetParametersByValue makes the transform keep its
    // own copy.
    t->SetParametersByValue(zeros);
    return t->GetNumberOfParameters();
  }

  explicit BsplineMetricFixture(ImageType::Pointer grid1, ImageType::Pointer grid2)
  {
    // The grids come before the metric is wired up, because the placeholder below needs both
    // coefficient counts.
    n1 = LayGrid(t1, 5, 20.0);
    n2 = LayGrid(t2, 6, 13.0);
    metric->MovingImage1 = m1;
    metric->MovingImage2 = m2;
    metric->Transform1 = t1.GetPointer();
    metric->Transform2 = t2.GetPointer();
    metric->GridImage1 = grid1;
    metric->GridImage2 = grid2;
    metric->GradientFilter1 = GradientOf(m1);
    metric->GradientFilter2 = GradientOf(m2);
    Generic2::ParametersType zeros(n1 + n2);
    zeros.Fill(0.0);
    // Widens the placeholder from its initial eight slots to n1 + n2 = 122 before the metric is
    // initialized with it.
    placeholder->SetParameters(zeros);
    metric->SetFixedImage(fixed);
    metric->SetMovingImage(m1);
    metric->SetTransform(placeholder);
    metric->SetInterpolator(itk::LinearInterpolateImageFunction<ImageType, double>::New());
    metric->SetFixedImageRegion(fixed->GetBufferedRegion());
    metric->SetUseAllPixels(true);
    metric->SetNumberOfHistogramBins(20);
    metric->Initialize();
  }

  // Evaluates at zero coefficients, where both splines are the identity and the images still
  // differ by their one-pixel shifts, so a transform that takes part has a non-zero slope.
  TwoImageMetric::DerivativeType Derivative()
  {
    TwoImageMetric::ParametersType p(n1 + n2);
    p.Fill(0.0);
    TwoImageMetric::MeasureType v;
    TwoImageMetric::DerivativeType d;
    metric->GetValueAndDerivative(p, v, d);
    EXPECT_TRUE(std::isfinite(v));
    return d;
  }
};

// Euclidean length of the entries from up to but not including to, so neighbouring blocks can be
// given with a shared limit.
double BlockNorm(const TwoImageMetric::DerivativeType& d, unsigned from, unsigned to)
{
  double s = 0;
  for (unsigned i = from; i < to; ++i)
    s += d[i] * d[i];
  return std::sqrt(s);
}
} // namespace

TEST(JointBsplineMetric, CoefficientsOfATransformMoveOnlyWhereItsGridCovers)
{
  // Grid image 2 lies far away from the fixed image: only moving image 1
  // takes part, and only the first transform's coefficients change.
  auto far = MakeImage(10, 10, [](double, double) { return 0.0; });
  far->SetOrigin(Pt(1000.0, 1000.0));
  BsplineMetricFixture onlyFirst(nullptr, far);
  const auto d = onlyFirst.Derivative();
  ASSERT_EQ(d.Size(), onlyFirst.n1 + onlyFirst.n2);
  // The counts 50 and 72 differ, so a vector split at the wrong transform's length would leave
  // non-zero entries in the second block and be noticed.
  EXPECT_NE(onlyFirst.n1, onlyFirst.n2);
  EXPECT_GT(BlockNorm(d, 0, onlyFirst.n1), 0.0);
  EXPECT_EQ(BlockNorm(d, onlyFirst.n1, onlyFirst.n1 + onlyFirst.n2), 0.0);

  // Without grid images both transforms take part over the whole fixed image.
  BsplineMetricFixture neither(nullptr, nullptr);
  const auto both = neither.Derivative();
  // The derivative comes without a joint histogram per coefficient, which
  // would hold coefficients x bins x bins values per work unit.
  EXPECT_FALSE(neither.metric->GetUseExplicitPDFDerivatives());
  // For these sizes such a table would take 122 x 20 x 20 = 48800 values, and it grows with the
  // number of control points.
  EXPECT_EQ(neither.metric->GetJointPDFDerivatives(), nullptr);
  EXPECT_GT(BlockNorm(both, 0, neither.n1), 0.0);
  EXPECT_GT(BlockNorm(both, neither.n1, neither.n1 + neither.n2), 0.0);
}

namespace {
// A cost function of n parameters that records where it was evaluated.
class RecordingCost : public itk::SingleValuedCostFunction {
public:
  using Self = RecordingCost;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  // Must be assigned before the first evaluation: calling an empty std::function throws. n has to
  // match the vectors the function expects, since the optimizers take the dimension from
  // GetNumberOfParameters.
  std::function<double(const ParametersType&)> cost;
  unsigned int n = 1;
  // Mutable because GetValue is const in the base class. The positions are kept in call order,
  // which lets the tests check the start point, the first simplex and the bounded trial points.
  mutable std::vector<ParametersType> evaluated;

  MeasureType GetValue(const ParametersType& p) const override
  {
    evaluated.push_back(p);
    return cost(p);
  }
  // Leaves the derivative untouched. The optimizers tested here work from values alone, so this
  // override exists to make the class concrete.
  void GetDerivative(const ParametersType&, DerivativeType&) const override {}
  unsigned int GetNumberOfParameters() const override { return n; }
};

// A bowl with its lowest value, offset, at minimum. Element i is weighted by i + 1, so the axes
// have different curvature. For example Quadratic({5}, 1) at 3 gives 1 * (3 - 5)^2 + 1 = 5.
RecordingCost::Pointer Quadratic(std::vector<double> minimum, double offset = 0.0)
{
  auto c = RecordingCost::New();
  c->n = static_cast<unsigned>(minimum.size());
  c->cost = [minimum, offset](const itk::OptimizerParameters<double>& p) {
    double s = offset;
    for (unsigned i = 0; i < minimum.size(); ++i)
      s += (i + 1.0) * (p[i] - minimum[i]) * (p[i] - minimum[i]);
    return s;
  };
  return c;
}

itk::OptimizerParameters<double> Vector(std::vector<double> v)
{
  itk::OptimizerParameters<double> p(static_cast<unsigned>(v.size()));
  for (unsigned i = 0; i < v.size(); ++i)
    p[i] = v[i];
  return p;
}

// Delivers the given variates in turn, then zeros.
class ScriptedVariates : public itk::Statistics::RandomVariateGeneratorBase {
public:
  using Self = ScriptedVariates;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  std::vector<double> values;
  size_t next = 0;
  // Consumes one value per call, so a test has to list the variates in the order in which the
  // optimizer draws them, one per element for each trial step.
  double GetVariate() override { return next < values.size() ? values[next++] : 0.0; }
};
} // namespace

TEST(BoundedOptimizers, SimplexFindsTheMinimumWithinTheBoundOfTheFirstFour)
{
  // Element 2's minimum lies beyond the bound, element 4's is not bounded.
  auto cost = Quadratic({0.5, -1.0, 5.7, 0.0, 5.7});
  auto simplex = itk::AmoebaOptimizer2::New();
  simplex->SetCostFunction(cost);
  simplex->SetInitialPosition(Vector({0.0, 0.0, 0.0, 0.0, 0.0}));
  itk::OptimizerParameters<double> delta(5);
  delta.Fill(1.0);
  // The false keeps the given edge length of 1 per element; the automatic simplex is covered by
  // the second half of this test.
  simplex->SetInitialSimplexDelta(delta, false);
  simplex->SetMaximumNumberOfIterations(5000);
  simplex->SetFunctionConvergenceTolerance(1e-10);
  simplex->StartOptimization();
  const auto result = simplex->GetCurrentPosition();
  EXPECT_NEAR(result[0], 0.5, 1e-3);
  EXPECT_NEAR(result[1], -1.0, 1e-3);
  // Exact equality is meant: the third element is cut to the bound 3 and does not merely approach
  // it. The fifth has the same minimum of 5.7 and reaches it, which shows where the bound ends.
  EXPECT_EQ(result[2], 3.0);
  EXPECT_NEAR(result[3], 0.0, 1e-3);
  EXPECT_NEAR(result[4], 5.7, 1e-3);
  EXPECT_NE(simplex->GetStopConditionDescription().find("AmoebaOptimizer2: Both parameters convergence tolerance"),
            std::string::npos);

  // The automatic simplex: 5 % of a start value, 0.00025 for small ones. The
  // vertices after the start point are the start plus one step each.
  auto probe = Quadratic({1, 1, 1, 1, 1});
  auto automatic = itk::AmoebaOptimizer2::New();
  automatic->SetCostFunction(probe);
  automatic->SetInitialPosition(Vector({0.0, 0.001, -2.0, 0.00025, 1.0}));
  automatic->StartOptimization();
  // One evaluation at the start plus five vertices. Checked first, since the loop below reads
  // entries 0 to 5 of the record.
  ASSERT_GE(probe->evaluated.size(), 6u);
  // 0.001 is above the limit, so its step is 5 % of it, 0.00005, and -2 steps by -0.1 away from
  // zero. 0.00025 lies exactly on the limit and still counts as small, otherwise its step would be
  // 0.0000125.
  const double steps[5] = {0.00025, 0.00005, -0.1, 0.00025, 0.05};
  const auto start = probe->evaluated[0];
  for (unsigned i = 0; i < 5; ++i)
    EXPECT_NEAR(probe->evaluated[i + 1][i] - start[i], steps[i], 1e-12) << i;
}

// Each case starts from valid settings and spoils one of them, so the message found belongs to
// that setting.
TEST(BoundedOptimizers, SimplexRefusesBadSettings)
{
  struct Case {
    const char* message;
    std::function<void(itk::AmoebaOptimizer2*)> setUp;
  } cases[] = {
    {"negative parameters convergence tolerance",
     [](itk::AmoebaOptimizer2* o) { o->SetParametersConvergenceTolerance(-1e-12); }},
    {"negative function convergence tolerance",
     [](itk::AmoebaOptimizer2* o) { o->SetFunctionConvergenceTolerance(-1e-12); }},
    {"cost function and initial position dimensions mismatch",
     [](itk::AmoebaOptimizer2* o) { o->SetInitialPosition(Vector({0.0})); }},
    {"cost function and simplex delta dimensions mismatch",
     [](itk::AmoebaOptimizer2* o) { o->SetInitialSimplexDelta(Vector({1.0, 1.0, 1.0}), false); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    auto simplex = itk::AmoebaOptimizer2::New();
    simplex->SetCostFunction(Quadratic({1.0, 2.0}));
    simplex->SetInitialPosition(Vector({0.0, 0.0}));
    // A tolerance of exactly 0 is allowed: the cases that fail on something else get past this
    // check with it.
    simplex->SetParametersConvergenceTolerance(0.0);
    // Applied last so that it overrides the valid settings above.
    k.setUp(simplex);
    try {
      simplex->StartOptimization();
      ADD_FAILURE() << "accepted";
    } catch (const itk::ExceptionObject& e) {
      EXPECT_NE(std::string(e.GetDescription()).find(k.message), std::string::npos) << e.GetDescription();
    }
    // The settings are checked before the internal optimizer is created, so a refused start leaves
    // none behind.
    EXPECT_EQ(simplex->GetOptimizer(), nullptr);
  }
}

TEST(BoundedOptimizers, EvolutionBoundsElementsFromSixOnAndConverges)
{
  auto o = itk::OnePlusOneEvolutionaryOptimizer2::New();
  // A factor of -1 asks for the default. The growth factor defaults to 1.05 and the shrink factor
  // to growth^(-1/4): 1.2^(-0.25) = 0.9554 here and 1.05^(-0.25) = 0.9879 for the call below.
  o->Initialize(1, 1.2, -1);
  EXPECT_DOUBLE_EQ(o->GetShrinkFactor(), 0.9554427922043668);
  o->Initialize(2, -1, -1);
  EXPECT_DOUBLE_EQ(o->GetGrowthFactor(), 1.05);
  EXPECT_DOUBLE_EQ(o->GetShrinkFactor(), 0.9878765474230741);

  // One scripted step of 4.2 on every element: element 7 is evaluated at 3,
  // element 5 at 4.2.
  auto cost = Quadratic(std::vector<double>(8, 0.0));
  auto variates = ScriptedVariates::New();
  // The variate is multiplied by the optimizer's initial radius, 1.01 by default, and with unit
  // scales nothing else changes it: 4.2 / 1.01 * 1.01 = 4.2. Eight values cover the one trial step
  // of all eight elements.
  variates->values.assign(8, 4.2 / 1.01);
  auto scripted = itk::OnePlusOneEvolutionaryOptimizer2::New();
  scripted->SetCostFunction(cost);
  scripted->SetNormalVariateGenerator(variates);
  scripted->SetInitialPosition(Vector(std::vector<double>(8, 0.0)));
  itk::Optimizer::ScalesType scales(8);
  scales.Fill(1.0);
  scripted->SetScales(scales);
  scripted->SetMaximumIteration(1);
  scripted->StartOptimization();
  // One evaluation at the start and one for the single allowed iteration. The checks below look at
  // the second, so they see the point as the cost function received it, after bounding.
  ASSERT_EQ(cost->evaluated.size(), 2u);
  EXPECT_NEAR(cost->evaluated[1][5], 4.2, 1e-12);
  EXPECT_EQ(cost->evaluated[1][7], 3.0);
  EXPECT_EQ(scripted->GetStopConditionDescription(),
            "OnePlusOneEvolutionaryOptimizer2: Maximum number of iterations (1) exceeded. ");

  // A quadratic bowl is found with normal steps.
  auto bowl = Quadratic({1.0, -2.0});
  auto generator = itk::Statistics::NormalVariateGenerator::New();
  // A fixed seed makes the random steps, and with them the result of this search, repeatable.
  generator->Initialize(12345);
  auto search = itk::OnePlusOneEvolutionaryOptimizer2::New();
  search->SetCostFunction(bowl);
  search->SetNormalVariateGenerator(generator);
  search->SetInitialPosition(Vector({0.0, 0.0}));
  itk::Optimizer::ScalesType two(2);
  two.Fill(1.0);
  search->SetScales(two);
  search->SetEpsilon(1e-6);
  search->SetMaximumIteration(5000);
  search->StartOptimization();
  EXPECT_NEAR(search->GetCurrentPosition()[0], 1.0, 1e-3);
  EXPECT_NEAR(search->GetCurrentPosition()[1], -2.0, 1e-3);
  // The search must end because its step has become small, not because the 5000 iterations ran
  // out.
  EXPECT_NE(search->GetStopConditionDescription().find("is less than Epsilon"), std::string::npos);
}

// The bound is 3 on either side of zero. With the minimum at 5 and offset 1 the best allowed point
// is 3 and its cost (3 - 5)^2 + 1 = 5; with the minimum at -4 it is -3 and (-3 + 4)^2 = 1. A cost
// taken before bounding would come out as 1 and 0 instead.
TEST(BoundedOptimizers, LineSearchReportsTheCostAtTheBoundedPoint)
{
  struct Case {
    double minimum, offset;
    double position, cost;
  } cases[] = {
    {2.0, 3.0, 2.0, 3.0},  // inside the bound
    {5.0, 1.0, 3.0, 5.0},  // beyond it: the point is bounded and its cost taken there
    {-4.0, 0.0, -3.0, 1.0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.minimum);
    auto powell = itk::PowellOptimizer2::New();
    powell->SetCostFunction(Quadratic({k.minimum}, k.offset));
    powell->SetInitialPosition(Vector({0.0}));
    powell->StartOptimization();
    EXPECT_NEAR(powell->GetCurrentPosition()[0], k.position, 1e-4);
    EXPECT_NEAR(powell->GetCurrentCost(), k.cost, 1e-6);
  }
  auto powell = itk::PowellOptimizer2::New();
  powell->SetCostFunction(Quadratic({2.0}, 3.0));
  powell->SetInitialPosition(Vector({0.0}));
  powell->StartOptimization();
  EXPECT_EQ(powell->GetCurrentIteration(), 1u);

  // Several parameters: the first evaluation is at the bounded start, element
  // 10 is never bounded, and the minimum is found.
  std::vector<double> minimum = {0.5, -1.0, 2.0, 0, 0, 0, 0, 0, 0, 0, 4.0};
  auto cost = Quadratic(minimum);
  auto many = itk::PowellOptimizer2::New();
  many->SetCostFunction(cost);
  auto start = std::vector<double>(11, 0.0);
  start[0] = 5.0;
  start[10] = 5.0;
  many->SetInitialPosition(Vector(start));
  many->StartOptimization();
  // Start values of 5 in elements 0 and 10 are treated differently: the first is cut to 3 before
  // the cost function sees it, the other passes unchanged.
  EXPECT_EQ(cost->evaluated.front()[0], 3.0);
  EXPECT_EQ(cost->evaluated.front()[10], 5.0);
  for (unsigned i = 0; i < minimum.size(); ++i)
    EXPECT_NEAR(many->GetCurrentPosition()[i], minimum[i], 1e-3) << i;
}

TEST(JointRegistration, SimilarityRecoversTheShiftOfEachMovingSection)
{
  auto reference = MakeImage(64, 64, [](double x, double y) { return PatternA(x, y) + PatternB(x, y); });
  // Moving section 1 holds pattern A displaced by (2, -1.5), section 2 pattern B by (-1, 2).
  auto moving1 = MakeImage(64, 64, [](double x, double y) { return PatternA(x - 2.0, y + 1.5); });
  auto moving2 = MakeImage(64, 64, [](double x, double y) { return PatternB(x + 1.0, y - 2.0); });
  auto all = [](unsigned, unsigned) { return static_cast<unsigned char>(1); };
  auto t1 = itk::Similarity2DTransform<double>::New();
  auto t2 = itk::Similarity2DTransform<double>::New();
  // Without the reset a start at scale 1.3 would influence the result, or survive in it if the
  // search stopped early.
  t1->SetScale(1.3); // an earlier state is discarded
  Registration registration;
  ASSERT_EQ(registration.RegisterSimilarity(reference, moving1, moving2, t1, t2, MakeMask(64, 64, all),
                                            MakeMask(64, 64, all), false),
            0);
  // The transforms map reference points into the moving sections. Pattern B
  // is a few round blobs on an empty background, which fixes its scale
  // poorly: the measure gains more from a magnified copy, whose values spread
  // over more of the histogram, than it loses in match, so the scales end a
  // few per cent off and the translations up to about half a pixel.
  EXPECT_NEAR(t1->GetTranslation()[0], 2.0, 0.75);
  EXPECT_NEAR(t1->GetTranslation()[1], -1.5, 0.75);
  EXPECT_NEAR(t2->GetTranslation()[0], -1.0, 0.75);
  EXPECT_NEAR(t2->GetTranslation()[1], 2.0, 0.75);
  EXPECT_NEAR(t1->GetScale(), 1.0, 0.05);
  EXPECT_NEAR(t2->GetScale(), 1.0, 0.05);
  // The centre is half the pixel count, 64 / 2 = 32, not the midpoint 31.5 between the first and
  // last pixel centres. Translations are expressed relative to this centre, so changing it changes
  // them whenever the transform turns or scales.
  EXPECT_NEAR(t1->GetCenter()[0], 32.0, 1e-12);
  EXPECT_NEAR(t1->GetCenter()[1], 32.0, 1e-12);
}

// Unlike the blob patterns above, these sections allow tight limits: 0.05 degrees, 0.05 pixels and
// 0.1 % of scale, for two motions with opposite turns.
TEST(JointRegistration, SimilarityRecoversTurnsAndShiftsOfSeveralPixels)
{
  // Each moving section holds one of the reference's two textures, turned
  // and shifted by its own motion; the transforms must come back as those
  // motions, whose scale is 1.
  const fixtures::JointSections sections;
  const struct {
    fixtures::SliceMotion first, second;
  } cases[] = {
    {sections.Motion(3.0, 3.4, -2.6), sections.Motion(-2.5, -2.8, 3.3)},
    {sections.Motion(5.0, 5.3, -4.1), sections.Motion(-4.0, -4.6, 2.2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "turns " << c.first.degrees << " and " << c.second.degrees << " degrees");
    auto t1 = itk::Similarity2DTransform<double>::New();
    auto t2 = itk::Similarity2DTransform<double>::New();
    Registration registration;
    ASSERT_EQ(registration.RegisterSimilarity(sections.Reference(), sections.Moving(true, c.first),
                                              sections.Moving(false, c.second), t1, t2, sections.ReferenceMask(),
                                              sections.WholeMask(), false),
              0);
    for (const auto& [transform, motion] : {std::make_pair(t1, c.first), std::make_pair(t2, c.second)}) {
      EXPECT_NEAR(transform->GetCenter()[0], 48.0, 1e-12);
      EXPECT_NEAR(transform->GetCenter()[1], 48.0, 1e-12);
      // ITK stores the angle in radians, the fixture its motion in degrees. Comparing the
      // translations below directly presumes that both turn about the same centre, which the two
      // checks above pin to (48, 48).
      EXPECT_NEAR(transform->GetAngle() * 180.0 / Pi, motion.degrees, 0.05);
      EXPECT_NEAR(transform->GetTranslation()[0], motion.dx, 0.05);
      EXPECT_NEAR(transform->GetTranslation()[1], motion.dy, 0.05);
      // 0.001 moves the mask's corners by less than 0.05 px.
      EXPECT_NEAR(transform->GetScale(), 1.0, 0.001);
    }
  }
}

TEST(JointRegistration, SimilarityOfAHalvedSliceHasNoScaleBias)
{
  // The whole slice as reference, each half moved by its own motion. A
  // measure that gains from a magnified copy (more head against the
  // background) ends its scales about 0.0015 below 1 here, which moves the
  // slice's corners by 0.25 px and more.
  const auto left = fixtures::SliceMotion{2.4, -1.7, 3.0};
  const auto right = fixtures::SliceMotion{-1.8, 2.2, -2.0};
  const struct {
    const char* name;
    fixtures::HalvedSlice::Options options;
  } cases[] = {
    {"whole slice", {false, false, false}},
    {"whole slice, noise", {true, false, false}},
    {"whole slice, anti-aliased", {false, false, true}},
    {"whole slice, noise, anti-aliased", {true, false, true}},
    {"head, noise, anti-aliased", {true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fixtures::HalvedSlice slice(left, right, c.options);
    auto t1 = itk::Similarity2DTransform<double>::New();
    auto t2 = itk::Similarity2DTransform<double>::New();
    Registration registration;
    ASSERT_EQ(registration.RegisterSimilarity(slice.reference, slice.moving1, slice.moving2, t1, t2,
                                              slice.referenceMask, slice.movingMask, false),
              0);
    // Each half is checked against its own motion, so exchanged transforms would fail even if both
    // were accurate.
    for (const auto& [transform, motion] : {std::make_pair(t1, left), std::make_pair(t2, right)}) {
      EXPECT_NEAR(transform->GetScale(), 1.0, 0.001);
      // The largest distance, over the slice's corners, between where the
      // transform and the true motion take them.
      double worst = 0;
      for (double x : {0.0, double(slice.kWidth - 1)})
        for (double y : {0.0, double(slice.kHeight - 1)}) {
          const auto p = transform->TransformPoint(Pt(x, y));
          const auto q = motion.Forward(x, y);
          worst = std::max(worst, std::hypot(p[0] - q[0], p[1] - q[1]));
        }
      EXPECT_LE(worst, 0.2) << "turn of " << motion.degrees << " degrees";
    }
  }
}

// In each case the count per axis is the extent over the control spacing, rounded down, plus 1,
// and 3 more points for the cubic spline. 100 pixels of 0.5 are 50 long: 50 / 10 + 1 = 6, so 9
// control points. 20 / 50 rounds down to 0 and leaves 1 + 3 = 4.
TEST(JointRegistration, BsplineGridRule)
{
  struct Case {
    unsigned w, h;
    double sx, sy, s;
    unsigned gx, gy;
  } cases[] = {
    {100, 80, 1, 1, 10, 11, 9},   // 14 x 12 control points, 336 coefficients
    {100, 100, 0.5, 2, 10, 6, 21},
    {20, 20, 1, 1, 50, 1, 1},     // spacing beyond the extent
  };
  Registration registration;
  // The set-up that would normally create the metric is not run in this test, so the metric and
  // its smoothed fixed image are supplied by hand before GetBsplineParameters is called.
  registration.metric = Registration::JointBsplineMetric::New();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.w);
    auto image = MakeImage(k.w, k.h, [](double, double) { return 0.0; });
    ImageType::SpacingType spacing;
    spacing[0] = k.sx;
    spacing[1] = k.sy;
    image->SetSpacing(spacing);
    image->SetOrigin(Pt(5.0, -2.0));
    registration.metric->SmoothedFixedImage = image;
    itk::Vector<double, 2> gridSpacing;
    itk::Point<double, 2> origin;
    itk::ImageRegion<2> region;
    region.SetIndex({{0, 0}});
    itk::Matrix<double, 2, 2> direction;
    double controlSpacing[2] = {k.s, k.s};
    // Fills in grid spacing, origin and region size from the image. The grid starts one control
    // spacing before the image origin on both axes, for example at 5 - 10 = -5, to give the spline
    // its support at the first pixel.
    registration.GetBsplineParameters(gridSpacing, origin, region, direction, controlSpacing, image);
    EXPECT_EQ(region.GetSize(0), k.gx + 3);
    EXPECT_EQ(region.GetSize(1), k.gy + 3);
    EXPECT_EQ(gridSpacing[0], k.s);
    EXPECT_NEAR(origin[0], 5.0 - k.s, 1e-12);
    EXPECT_NEAR(origin[1], -2.0 - k.s, 1e-12);
  }
}

TEST(JointRegistration, BsplineRunsKeepTheBestCoefficients)
{
  auto reference = MakeImage(40, 40, [](double x, double y) { return PatternA(x, y) + PatternB(x, y); });
  auto moving1 = MakeImage(40, 40, [](double x, double y) { return PatternA(x - 1, y); });
  auto moving2 = MakeImage(40, 40, [](double x, double y) { return PatternB(x, y + 1); });
  auto all = [](unsigned, unsigned) { return static_cast<unsigned char>(1); };
  auto t1 = BsplineTransform::New();
  auto t2 = BsplineTransform::New();
  auto bulk1 = itk::Similarity2DTransform<double>::New();
  auto bulk2 = itk::Similarity2DTransform<double>::New();
  Registration registration;
  // Before any set-up a run has no metric or transforms to work with and reports this as NaN.
  EXPECT_TRUE(std::isnan(registration.RunBspline(reference, moving1, moving2, false)));
  registration.InitializeBspline(reference, moving1, moving2, t1, t2, MakeMask(40, 40, all), MakeMask(40, 40, all),
                                 20.0, 0.0, 0.2, 20, bulk1, bulk2, 1.0, false);
  // 40 pixels at s = 20: 3 grid points plus 3, so 2 x 6 x 6 coefficients each.
  ASSERT_EQ(registration.bestParameters1.Size(), 72u);
  ASSERT_EQ(registration.bestParameters2.Size(), 72u);
  EXPECT_EQ(registration.metric->GetNumberOfHistogramBins(), 20u);
  // The starting mark to beat. The measure is minimized and a matching pair scores below 0, so the
  // first successful run replaces it.
  EXPECT_EQ(registration.resultValue, 100000.0);
  // The bound is the fraction 0.2 of the control spacing 20, so no coefficient may exceed 4 in
  // size.
  EXPECT_EQ(registration.coefficientBound, 4.0);

  // A run that stops on an error (no sample maps into the moving sections)
  // keeps nothing, not even against the initial 100000.
  auto away = MakeImage(40, 40, [](double x, double y) { return PatternA(x, y); });
  // The identity start maps samples to positions between 0 and 39, thousands of units away from
  // these sections, and a bound of 4 cannot bridge that.
  away->SetOrigin(Pt(5000.0, 5000.0));
  EXPECT_TRUE(std::isnan(registration.RunBspline(reference, away, away, false)));
  EXPECT_EQ(registration.resultValue, 100000.0);

  const double first = registration.RunBspline(reference, moving1, moving2, false);
  EXPECT_EQ(registration.resultValue, first);
  EXPECT_LT(first, 0.0);
  // Copies, because the members are compared with them after a further run that must not change
  // them.
  const auto best1 = registration.bestParameters1;
  const auto best2 = registration.bestParameters2;
  for (unsigned i = 0; i < 72; ++i) {
    EXPECT_LE(std::fabs(best1[i]), 4.0 + 1e-9);
    // The caller's transform is left holding the kept coefficients, not those of the optimizer's
    // last trial.
    EXPECT_EQ(t1->GetParameters()[i], best1[i]);
  }

  // With an unrelated first moving section the run scores worse and keeps nothing.
  auto noise = MakeImage(40, 40, [](double x, double y) { return std::fmod(x * 37.0 + y * 91.0, 17.0); });
  // The run still returns its own value, although resultValue and the best coefficients stay with
  // the earlier, lower one.
  const double worse = registration.RunBspline(reference, noise, moving2, false);
  EXPECT_GT(worse, first);
  EXPECT_EQ(registration.resultValue, first);
  for (unsigned i = 0; i < 72; ++i) {
    EXPECT_EQ(registration.bestParameters1[i], best1[i]);
    EXPECT_EQ(registration.bestParameters2[i], best2[i]);
  }
}

TEST(JointRegistration, DualGridsSplitTheVectorAtTheFirstTransformsLength)
{
  auto reference = MakeImage(40, 40, [](double x, double y) { return PatternA(x, y) + PatternB(x, y); });
  auto moving1 = MakeImage(40, 40, [](double x, double y) { return PatternA(x - 1, y); });
  auto moving2 = MakeImage(40, 40, [](double x, double y) { return PatternB(x, y + 1); });
  // Grid image 2 covers the lower right quarter only.
  auto grid2 = MakeImage(20, 20, [](double, double) { return 0.0; });
  grid2->SetOrigin(Pt(20.0, 20.0));
  auto all = [](unsigned, unsigned) { return static_cast<unsigned char>(1); };
  auto t1 = BsplineTransform::New();
  auto t2 = BsplineTransform::New();
  Registration registration;
  registration.InitializeBsplineDual(reference, reference, grid2, moving1, moving2, t1, t2, MakeMask(40, 40, all),
                                     MakeMask(40, 40, all), 20.0, 0.0, 0.2, 20,
                                     itk::Similarity2DTransform<double>::New(),
                                     itk::Similarity2DTransform<double>::New(), 1.0, false);
  // Grid 1 spans 40 pixels: 40 / 20 + 1 + 3 = 6 points per axis. Grid 2 spans 20: 20 / 20 + 1 + 3
  // = 5. The joint vector is split after 72 entries, and different lengths make a wrong split
  // visible.
  ASSERT_EQ(registration.bestParameters1.Size(), 2u * 6 * 6);
  ASSERT_EQ(registration.bestParameters2.Size(), 2u * 5 * 5);
  EXPECT_EQ(registration.transform->numberOfParameters, 72 + 50);
  // The second grid follows its own image: the origin 20 less one control spacing of 20 is 0.
  EXPECT_NEAR(t2->GetGridOrigin()[0], 0.0, 1e-12);

  const double value = registration.RunBspline(reference, moving1, moving2, false);
  EXPECT_EQ(registration.resultValue, value);
  EXPECT_EQ(t2->GetNumberOfParameters(), 50u);
  for (unsigned i = 0; i < 50; ++i)
    EXPECT_EQ(t2->GetParameters()[i], registration.bestParameters2[i]);
}

// The moving sections are displaced by one pixel, so the search has a reason to move. The bound is
// 0.0 times the spacing of 16, which must hold each coefficient at exactly 0.
TEST(JointRegistration, BsplineWithZeroBoundStaysTheIdentity)
{
  auto reference = MakeImage(32, 32, [](double x, double y) { return PatternA(x, y); });
  auto moving = MakeImage(32, 32, [](double x, double y) { return PatternA(x - 1, y); });
  auto all = [](unsigned, unsigned) { return static_cast<unsigned char>(1); };
  auto t1 = BsplineTransform::New();
  auto t2 = BsplineTransform::New();
  Registration registration;
  registration.RegisterBspline(reference, moving, moving, t1, t2, MakeMask(32, 32, all), MakeMask(32, 32, all), 16.0,
                               0.0, 0.0, itk::Similarity2DTransform<double>::New(),
                               itk::Similarity2DTransform<double>::New(), false);
  ASSERT_EQ(t1->GetNumberOfParameters(), 2u * 6 * 6);
  // Both transforms are laid on the same reference and so have 72 coefficients each, which is why
  // one loop can index both.
  for (unsigned i = 0; i < t1->GetNumberOfParameters(); ++i) {
    EXPECT_EQ(t1->GetParameters()[i], 0.0);
    EXPECT_EQ(t2->GetParameters()[i], 0.0);
  }
}

namespace {
// A smooth displacement of up to about a pixel and a half over a 64 x 64 section.
std::array<double, 2> SmoothDisplacement(double x, double y)
{
  // The x part reaches 1.5 in the middle of the section and fades to 0 at the borders at 0 and 64.
  // The y part does not vanish at the top edge, where it reaches -1 at x = 40.
  return {{1.5 * std::sin(Pi * x / 64.0) * std::sin(Pi * y / 64.0), -1.0 * std::sin(Pi * x / 80.0) * std::cos(Pi * y / 96.0)}};
}

// Pattern A deformed so that the section at x + u(x) shows A at x: the point
// y = x + u(x) is found by fixed-point steps x = y - u(x).
ImageType::Pointer DeformedPatternA()
{
  return MakeImage(64, 64, [](double x, double y) {
    double px = x, py = y;
    // The steepest slope of a component is 1.5 * Pi / 64, about 0.07 per pixel, so each step cuts
    // the error to a small fraction and 30 steps end far below float precision. A steeper field
    // could fold the section, and the iteration might then not settle.
    for (int k = 0; k < 30; ++k) {
      const auto u = SmoothDisplacement(px, py);
      // Both coordinates are updated from the same u, computed from the previous point.
      // Recomputing it between the two would be another iteration.
      px = x - u[0], py = y - u[1];
    }
    return PatternA(px, py);
  });
}

// Mean distance between the transform's mapping and x + u(x), weighted by the
// slope of pattern A, where the sections say where a point belongs.
double WeightedError(const BsplineTransform* transform)
{
  // Samples every second pixel and leaves out a margin of 4. Flat background gets almost no
  // weight, because no measure could tell there whether the transform is right. The sum of the
  // weights is not zero, as pattern A has slopes inside this range.
  double sum = 0, weights = 0;
  for (double y = 4; y <= 60; y += 2)
    for (double x = 4; x <= 60; x += 2) {
      const double w = std::hypot(PatternA(x + 0.5, y) - PatternA(x - 0.5, y), PatternA(x, y + 0.5) - PatternA(x, y - 0.5));
      const auto q = transform->TransformPoint(Pt(x, y));
      const auto u = SmoothDisplacement(x, y);
      sum += w * std::hypot(q[0] - x - u[0], q[1] - y - u[1]);
      weights += w;
    }
  return sum / weights;
}
} // namespace

TEST(JointRegistration, BsplineDriversUndoAKnownSmoothDeformation)
{
  // Moving section 1 holds pattern A deformed by a known smooth field,
  // section 2 pattern B as it is; each driver must bring transform 1 much
  // closer to the field than the identity it starts from.
  auto reference = MakeImage(64, 64, [](double x, double y) { return PatternA(x, y) + PatternB(x, y); });
  auto moving1 = DeformedPatternA();
  auto moving2 = MakeImage(64, 64, [](double x, double y) { return PatternB(x, y); });
  auto all = [](unsigned, unsigned) { return static_cast<unsigned char>(1); };
  auto identity = BsplineTransform::New();
  {
    // Used just for its side effect: the set-up lays the grid and zero coefficients into identity,
    // which outlives this block. Null masks are accepted here.
    Registration set;
    set.InitializeBspline(reference, moving1, moving2, identity, BsplineTransform::New(), nullptr, nullptr, 16.0, 0.0,
                          0.2, 20, itk::Similarity2DTransform<double>::New(), itk::Similarity2DTransform<double>::New(),
                          1.0, false);
  }
  const double before = WeightedError(identity);
  // For the identity the error is the weighted mean length of the field itself. Requiring more
  // than 0.8 pixels makes sure there is a deformation worth recovering before the limits below are
  // applied to it.
  ASSERT_GT(before, 0.8);
  for (bool selfContained : {false, true}) {
    SCOPED_TRACE(selfContained ? "RegisterBspline" : "InitializeBspline and RunBspline");
    auto t1 = BsplineTransform::New();
    auto t2 = BsplineTransform::New();
    Registration registration;
    if (selfContained) {
      registration.RegisterBspline(reference, moving1, moving2, t1, t2, MakeMask(64, 64, all), MakeMask(64, 64, all),
                                   16.0, 0.0, 0.2, itk::Similarity2DTransform<double>::New(),
                                   itk::Similarity2DTransform<double>::New(), false);
    } else {
      registration.InitializeBspline(reference, moving1, moving2, t1, t2, MakeMask(64, 64, all),
                                     MakeMask(64, 64, all), 16.0, 0.0, 0.2, 20,
                                     itk::Similarity2DTransform<double>::New(),
                                     itk::Similarity2DTransform<double>::New(), 1.0, false);
      // The comparison is also false for NaN, so a refused or failed run stops the test here.
      ASSERT_LT(registration.RunBspline(reference, moving1, moving2, false), 0.0);
    }
    // The short run of at most 50 evaluations gets a third of the way, the
    // self-contained one of up to 100 about two thirds.
    EXPECT_LT(WeightedError(t1), (selfContained ? 0.4 : 0.75) * before);
  }
}

// Leaves out one input at a time and drives both set-ups, a run and the self-contained driver with
// it; a null input must be refused without a crash or an exception.
TEST(JointRegistration, BsplineDriversRefuseMissingInputs)
{
  auto image = MakeImage(32, 32, [](double x, double y) { return PatternA(x, y); });
  auto all = [](unsigned, unsigned) { return static_cast<unsigned char>(1); };
  auto mask = MakeMask(32, 32, all);
  auto bulk = itk::Similarity2DTransform<double>::New();
  const struct {
    const char* name;
    bool reference, moving, transform, masks;
  } cases[] = {{"no reference", false, true, true, true},
               {"no moving section", true, false, true, true},
               {"no transform", true, true, false, true},
               {"no masks", true, true, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageType::Pointer reference = c.reference ? image : nullptr;
    ImageType::Pointer moving = c.moving ? image : nullptr;
    BsplineTransform::Pointer t1 = BsplineTransform::New();
    BsplineTransform::Pointer t2 = c.transform ? BsplineTransform::New() : nullptr;
    MaskType::Pointer m = c.masks ? mask : nullptr;
    Registration registration;
    // The missing section is the first one here and the second one in the dual set-up below, so
    // both positions are tried.
    registration.InitializeBspline(reference, moving, image, t1, t2, m, m, 16.0, 0.0, 0.2, 20, bulk, bulk, 1.0, false);
    // The null third argument is the second grid image, absent in all four cases. The case without
    // masks must still give a value, so that image is optional too. The run below works on the
    // state this last set-up leaves behind.
    registration.InitializeBsplineDual(reference, image, nullptr, image, moving, t1, t2, m, m, 16.0, 0.0, 0.2, 20,
                                       bulk, bulk, 1.0, false);
    const double value = registration.RunBspline(image, image, image, false);
    // Masks are optional to the set-up; the rest is required, and a run after a refused set-up refuses too.
    EXPECT_EQ(std::isnan(value), !(c.reference && c.moving && c.transform));
    // The result is not looked at: the call has to return normally for complete and incomplete
    // inputs alike.
    registration.RegisterBspline(reference, moving, image, t1, t2, m, m, 16.0, 0.0, 0.2, bulk, bulk, false);
  }

  // The metric's derivative pass needs the gradient images.
  auto fixture = ShiftedPatterns();
  // Removed after the metric was initialized, so the evaluation itself must notice the missing
  // gradient and throw instead of following a null pointer.
  fixture.metric->GradientFilter2 = nullptr;
  TwoImageMetric::MeasureType value;
  TwoImageMetric::DerivativeType derivative;
  EXPECT_THROW(fixture.metric->GetValueAndDerivative(
                   SimilarityMetricFixture::Parameters({1, 0, 0, 0, 1, 0, 0, 0}), value, derivative),
               itk::ExceptionObject);
}

TEST(JointRegistration, SmallHelpers)
{
  float three[] = {3, 1, 2};
  Registration::insertion_sort(three, 3);
  EXPECT_EQ(std::vector<float>(three, three + 3), (std::vector<float>{1, 2, 3}));
  double one[] = {7};
  Registration::insertion_sort(one, 1);
  EXPECT_EQ(one[0], 7);
  // The count of 4 is smaller than the array: 5, 4, 3, 2 are sorted and the last two values stay
  // as they are.
  double reversed[] = {5, 4, 3, 2, 1, 0};
  Registration::insertion_sort(reversed, 4);
  EXPECT_EQ(std::vector<double>(reversed, reversed + 6), (std::vector<double>{2, 3, 4, 5, 1, 0}));

  // The value is printed with six decimals, rounded, so -0.1234567 becomes -0.123457 and 2.5 is
  // padded to 2.500000. The line ends with a newline and then a space, and both belong to the
  // expected text.
  EXPECT_EQ(IterationLogLine(3, -0.1234567), "iteration 3, value -0.123457\n ");
  EXPECT_EQ(IterationLogLine(12, 2.5), "iteration 12, value 2.500000\n ");
}
