// Fixed-point inversion of 2-D displacement fields.

#include "itkFixedPointInverseDeformationFieldImageFilter.h"

#include <itkImage.h>
#include <itkVector.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using FieldType = itk::Image<itk::Vector<double, 2>, 2>;
using InverterType = itk::FixedPointInverseDeformationFieldImageFilter<FieldType, FieldType>;

FieldType::IndexType Idx(unsigned x, unsigned y)
{
  FieldType::IndexType idx;
  idx[0] = static_cast<itk::IndexValueType>(x);
  idx[1] = static_cast<itk::IndexValueType>(y);
  return idx;
}

// Samples dx and dy at each pixel's physical point, not its index. The origin stays at ITK's
// default of zero, so with the spacing of 1.0 used by the tests here the two coincide, and their
// expected values can be written in pixel coordinates. The parameters are plain function pointers,
// so only lambdas without captures can be passed.
FieldType::Pointer MakeField(unsigned w, unsigned h, double spacing, double (*dx)(double, double),
                             double (*dy)(double, double))
{
  auto field = FieldType::New();
  FieldType::SizeType size;
  size[0] = w;
  size[1] = h;
  field->SetRegions(size);
  FieldType::SpacingType s;
  s.Fill(spacing);
  field->SetSpacing(s);
  field->Allocate();
  // Allocate() leaves the pixels uninitialised; this loop has to write each one.
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const FieldType::IndexType idx = Idx(x, y);
      FieldType::PointType p;
      field->TransformIndexToPhysicalPoint(idx, p);
      itk::Vector<double, 2> v;
      v[0] = dx(p[0], p[1]);
      v[1] = dy(p[0], p[1]);
      field->SetPixel(idx, v);
    }
  return field;
}

// Inverts onto the field's own grid, so pixel (x, y) of the result and of the field share one
// physical point. The returned smart pointer keeps the image alive once the local filter is gone.
FieldType::Pointer Invert(FieldType* field, unsigned iterations)
{
  auto inverter = InverterType::New();
  inverter->SetInput(field);
  inverter->SetOutputOrigin(field->GetOrigin());
  inverter->SetSize(field->GetLargestPossibleRegion().GetSize());
  inverter->SetOutputSpacing(field->GetSpacing());
  inverter->SetNumberOfIterations(iterations);
  inverter->Update();
  return inverter->GetOutput();
}

TEST(FieldInverter, ZeroAndConstantFields)
{
  auto zero = MakeField(6, 5, 1.0, [](double, double) { return 0.0; }, [](double, double) { return 0.0; });
  auto out = Invert(zero, 5);
  for (unsigned y = 0; y < 5; ++y)
    for (unsigned x = 0; x < 6; ++x)
      EXPECT_EQ(out->GetPixel(Idx(x, y)).GetNorm(), 0.0);

  // Constant shift: -c everywhere, also where p - c leaves the field.
  auto constant = MakeField(6, 5, 1.0, [](double, double) { return 1.5; }, [](double, double) { return -0.5; });
  // At pixel (0, 0) the displaced point is (-1.5, 0.5), outside the 6 x 5 field, yet the full
  // shift is still expected there.
  out = Invert(constant, 3);
  for (unsigned y = 0; y < 5; ++y)
    for (unsigned x = 0; x < 6; ++x) {
      EXPECT_NEAR(out->GetPixel(Idx(x, y))[0], -1.5, 1e-12);
      EXPECT_NEAR(out->GetPixel(Idx(x, y))[1], 0.5, 1e-12);
    }
}

TEST(FieldInverter, SmoothFieldComposesToIdentity)
{
  auto field = MakeField(40, 32, 1.0, [](double x, double y) { return 1.2 * std::sin(x / 7.0) * std::cos(y / 9.0); },
                         [](double x, double y) { return 0.8 * std::cos(x / 8.0 + y / 11.0); });
  // The displacement is at most 1.2 in x and 0.8 in y, so from the 4-pixel margin below the
  // displaced points stay within the field.
  auto inverse = Invert(field, 10);
  // x + D(x) + u(x + D(x)) = x inside, away from the border.
  for (unsigned y = 4; y < 28; ++y)
    for (unsigned x = 4; x < 36; ++x) {
      // u(p) = -D(p + u(p)): the displaced point maps back to p.
      const auto u = inverse->GetPixel(Idx(x, y));
      const double qx = x + u[0], qy = y + u[1];
      // Repeats the formulas given to MakeField and must change with them. The inverter sees only
      // samples on the unit grid, so the tolerance has to absorb interpolation error.
      const double back0 = qx + 1.2 * std::sin(qx / 7.0) * std::cos(qy / 9.0);
      const double back1 = qy + 0.8 * std::cos(qx / 8.0 + qy / 11.0);
      EXPECT_NEAR(back0, x, 0.05) << x << " " << y;
      EXPECT_NEAR(back1, y, 0.05) << x << " " << y;
    }
}

TEST(FieldInverter, OnePassAndOutsidePoints)
{
  auto field = MakeField(5, 5, 1.0, [](double x, double) { return 0.1 * x; }, [](double, double y) { return 0.2 * y; });
  auto inverter = InverterType::New();
  inverter->SetInput(field);
  FieldType::SizeType size;
  size.Fill(5);
  inverter->SetSize(size);
  const double origin[2] = {2.0, 0.0};  // the last two columns lie outside the field
  inverter->SetOutputOrigin(origin);
  // Zero iterations still yield the first estimate, -D(p). Column 1 lies at x = 3 and gives -0.3;
  // one refinement would give -D(2.7) = -0.27 and fail the check.
  inverter->SetNumberOfIterations(0);
  inverter->Update();
  auto out = inverter->GetOutput();
  for (unsigned y = 0; y < 5; ++y) {
    for (unsigned x = 0; x < 3; ++x) {
      EXPECT_NEAR(out->GetPixel(Idx(x, y))[0], -0.1 * (x + 2.0), 1e-12);
      EXPECT_NEAR(out->GetPixel(Idx(x, y))[1], -0.2 * y, 1e-12);
    }
    // Columns 3 and 4 lie at x = 5 and 6, past the field's last pixel centre at 4, and are
    // expected to be exactly zero.
    for (unsigned x = 3; x < 5; ++x)
      EXPECT_EQ(out->GetPixel(Idx(x, y)).GetNorm(), 0.0);
  }
}

TEST(FieldInverter, SettersAndReport)
{
  auto inverter = InverterType::New();
  EXPECT_EQ(inverter->GetNumberOfIterations(), 5u);
  // Setting a value already held must not touch the modified time, which ITK uses to decide
  // whether to run a filter again. This also pins the defaults: 5 iterations, unit spacing and
  // size zero.
  const auto stamp = inverter->GetMTime();
  inverter->SetNumberOfIterations(5);
  InverterType::SpacingType spacing;
  spacing.Fill(1.0);
  inverter->SetOutputSpacing(spacing);
  InverterType::SizeType size;
  size.Fill(0);
  inverter->SetSize(size);
  EXPECT_EQ(inverter->GetMTime(), stamp);
  inverter->SetNumberOfIterations(7);
  EXPECT_GT(inverter->GetMTime(), stamp);
  // Back to 5, the number the report text below is matched against.
  inverter->SetNumberOfIterations(5);
  std::ostringstream report;
  inverter->Print(report);
  const std::string text = report.str();
  EXPECT_NE(text.find("Number of iterations: 5\n\n"), std::string::npos);
  EXPECT_STREQ(inverter->GetNameOfClass(), "FixedPointInverseDeformationFieldImageFilter");
}

}  // namespace
