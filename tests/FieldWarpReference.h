#pragma once
// Plain arithmetic for the warp tests: affine displacement fields, their maps
// composed and inverted by hand, rigid section transforms and section
// pictures whose colours are linear in the position, so that a test predicts
// every field and warped pixel without the toolkit's filters.
//
// A field d stands for the map p -> p + d(p). Where a chain of affine fields
// stays inside the fields' extents, linear interpolation reproduces it
// exactly, so the predictions hold at interior points.
#include "DeformableUpsampling.h"
#include "PyramidBMP.h"

#include <itkEuler2DTransform.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace warpref {

using Point = std::array<double, 2>;

// The affine map p -> M p + v.
struct AffineMap {
  double m00 = 1, m01 = 0, m10 = 0, m11 = 1, v0 = 0, v1 = 0;

  Point operator()(const Point& p) const
  {
    return {{m00 * p[0] + m01 * p[1] + v0, m10 * p[0] + m11 * p[1] + v1}};
  }
  // The displacement of the map at p.
  Point Displacement(const Point& p) const
  {
    const Point q = (*this)(p);
    return {{q[0] - p[0], q[1] - p[1]}};
  }
};

// The map of the field d(x, y) = (a0 + ax x + ay y, b0 + bx x + by y).
inline AffineMap FieldMap(double a0, double ax, double ay, double b0, double bx, double by)
{
  AffineMap m;
  m.m00 = 1 + ax;
  m.m01 = ay;
  m.m10 = bx;
  m.m11 = 1 + by;
  m.v0 = a0;
  m.v1 = b0;
  return m;
}

// outer(inner(p)).
inline AffineMap Then(const AffineMap& inner, const AffineMap& outer)
{
  AffineMap m;
  m.m00 = outer.m00 * inner.m00 + outer.m01 * inner.m10;
  m.m01 = outer.m00 * inner.m01 + outer.m01 * inner.m11;
  m.m10 = outer.m10 * inner.m00 + outer.m11 * inner.m10;
  m.m11 = outer.m10 * inner.m01 + outer.m11 * inner.m11;
  m.v0 = outer.m00 * inner.v0 + outer.m01 * inner.v1 + outer.v0;
  m.v1 = outer.m10 * inner.v0 + outer.m11 * inner.v1 + outer.v1;
  return m;
}

inline AffineMap Inverse(const AffineMap& a)
{
  const double det = a.m00 * a.m11 - a.m01 * a.m10;
  AffineMap m;
  m.m00 = a.m11 / det;
  m.m01 = -a.m01 / det;
  m.m10 = -a.m10 / det;
  m.m11 = a.m00 / det;
  m.v0 = -(m.m00 * a.v0 + m.m01 * a.v1);
  m.v1 = -(m.m10 * a.v0 + m.m11 * a.v1);
  return m;
}

// The map whose displacement is w times the sum of the displacements of a and b.
inline AffineMap WeightedSum(double w, const AffineMap& a, const AffineMap& b)
{
  AffineMap m;
  m.m00 = 1 + w * (a.m00 - 1 + b.m00 - 1);
  m.m01 = w * (a.m01 + b.m01);
  m.m10 = w * (a.m10 + b.m10);
  m.m11 = 1 + w * (a.m11 - 1 + b.m11 - 1);
  m.v0 = w * (a.v0 + b.v0);
  m.v1 = w * (a.v1 + b.v1);
  return m;
}

// The rigid map q -> R(angle)(q - c) + c + t.
inline AffineMap RigidMap(double angle, double cx, double cy, double tx, double ty)
{
  AffineMap m;
  const double c = std::cos(angle), s = std::sin(angle);
  m.m00 = c;
  m.m01 = -s;
  m.m10 = s;
  m.m11 = c;
  m.v0 = cx + tx - (c * cx - s * cy);
  m.v1 = cy + ty - (s * cx + c * cy);
  return m;
}

inline itk::Euler2DTransform<double>::Pointer RigidTransform(double angle, double cx, double cy, double tx, double ty)
{
  auto t = itk::Euler2DTransform<double>::New();
  itk::Euler2DTransform<double>::InputPointType centre;
  centre[0] = cx;
  centre[1] = cy;
  t->SetCenter(centre);
  t->SetAngle(angle);
  itk::Euler2DTransform<double>::OutputVectorType shift;
  shift[0] = tx;
  shift[1] = ty;
  t->SetTranslation(shift);
  return t;
}

// The displacement of `map` at every pixel of an nx x ny grid (spacing 1, origin 0).
inline void WriteField(const std::string& path, const AffineMap& map, unsigned nx, unsigned ny)
{
  auto field = DisplacementField2D::New();
  field->SetRegions(DisplacementField2D::SizeType{{nx, ny}});
  field->Allocate();
  for (unsigned y = 0; y < ny; ++y)
    for (unsigned x = 0; x < nx; ++x) {
      const Point d = map.Displacement({{static_cast<double>(x), static_cast<double>(y)}});
      itk::Vector<float, 2> v;
      v[0] = static_cast<float>(d[0]);
      v[1] = static_cast<float>(d[1]);
      field->SetPixel({{x, y}}, v);
    }
  auto writer = itk::ImageFileWriter<DisplacementField2D>::New();
  writer->SetFileName(path);
  writer->SetInput(field);
  writer->Update();
}

inline Point StoredDisplacement(const std::string& path, long x, long y)
{
  auto reader = itk::ImageFileReader<DisplacementField2D>::New();
  reader->SetFileName(path);
  reader->Update();
  const auto v = reader->GetOutput()->GetPixel({{x, y}});
  return {{v[0], v[1]}};
}

// Colours linear in the physical position: red 4x + 10, green 6y + 10,
// blue 77. Exact under linear interpolation.
inline std::array<double, 3> LinearColour(const Point& q)
{
  return {{4.0 * q[0] + 10.0, 6.0 * q[1] + 10.0, 77.0}};
}

// A picture of nx x ny pixels of spacing (sx, sy) and origin 0 in those colours.
inline UpsamplePicture::Pointer LinearPicture(unsigned nx, unsigned ny, double sx, double sy)
{
  auto picture = UpsamplePicture::New();
  picture->SetRegions(UpsamplePicture::SizeType{{nx, ny}});
  const double spacing[2] = {sx, sy};
  picture->SetSpacing(spacing);
  picture->Allocate();
  for (unsigned y = 0; y < ny; ++y)
    for (unsigned x = 0; x < nx; ++x) {
      const auto c = LinearColour({{x * sx, y * sy}});
      itk::RGBPixel<unsigned char> p;
      for (int k = 0; k < 3; ++k)
        p[k] = static_cast<unsigned char>(c[static_cast<size_t>(k)]);
      picture->SetPixel({{x, y}}, p);
    }
  return picture;
}

// Committed fields of three sections of 48 x 32 pixels, the inverse of
// section 1 and its pair fields, all affine and none constant.
struct AffineStack {
  static constexpr unsigned kW = 48, kH = 32;
  AffineMap d0 = FieldMap(0.8, 0.01, 0.0, -0.4, 0.0, 0.02);
  AffineMap d1 = FieldMap(0.5, 0.02, -0.01, 0.6, 0.01, 0.0);
  AffineMap d2 = FieldMap(-0.6, 0.0, 0.015, 0.3, -0.01, 0.01);
  AffineMap r1 = FieldMap(-0.4, -0.01, 0.0, -0.5, 0.0, -0.01);
  AffineMap p10 = FieldMap(1.5, 0.02, 0.01, -0.8, 0.0, 0.03);
  AffineMap p12 = FieldMap(-1.2, 0.01, -0.02, 1.0, 0.02, 0.0);

  void Write(const std::string& folder) const
  {
    WriteField(SectionFieldPath(folder, 0), d0, kW, kH);
    WriteField(SectionFieldPath(folder, 1), d1, kW, kH);
    WriteField(SectionFieldPath(folder, 2), d2, kW, kH);
    WriteField(InverseSectionFieldPath(folder, 1), r1, kW, kH);
    WriteField(PairFieldPath(folder, 1, 0), p10, kW, kH);
    WriteField(PairFieldPath(folder, 1, 2), p12, kW, kH);
  }

  // Section 1's new field with one neighbour on each side (weight 0.25): each
  // candidate runs through the section's inverse, the pair field and the
  // neighbour's field; their average acts after the committed field.
  AffineMap NewField() const
  {
    const AffineMap through0 = Then(Then(r1, p10), d0);
    const AffineMap through2 = Then(Then(r1, p12), d2);
    return Then(d1, WeightedSum(0.25, through2, through0));
  }
};

// Interior points whose chains stay inside every field and coarse sample.
inline constexpr long kPointsX[] = {12, 20, 28};
inline constexpr long kPointsY[] = {11, 14, 17};

// Slice z of the stack against the colours linear in `source(p)`.
inline void ExpectSliceSamples(const UpsampleColourVolume* stack, long z, const std::function<Point(Point)>& source)
{
  for (long y = 10; y <= 18; y += 2)
    for (long x = 12; x <= 30; x += 3) {
      const auto expected = LinearColour(source({{static_cast<double>(x), static_cast<double>(y)}}));
      const auto got = stack->GetPixel({{x, y, z}});
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], expected[static_cast<size_t>(c)], 1.5) << "(" << x << ", " << y << ") channel " << c;
    }
}

// A pyramid file whose stored rows are the picture's rows in order: the
// writer stores an image bottom-up and the readers take the rows as stored,
// so the image is mirrored first.
inline bool WritePyramidAsRead(const std::string& path, const UpsamplePicture* picture, float pixelSize)
{
  const auto size = picture->GetLargestPossibleRegion().GetSize();
  auto mirrored = UpsamplePicture::New();
  mirrored->SetRegions(picture->GetLargestPossibleRegion());
  mirrored->Allocate();
  for (unsigned y = 0; y < size[1]; ++y)
    for (unsigned x = 0; x < size[0]; ++x)
      mirrored->SetPixel({{x, y}}, picture->GetPixel({{x, static_cast<unsigned>(size[1]) - 1 - y}}));
  return PyramidBMP().WriteBMP(path.c_str(), mirrored, pixelSize, pixelSize);
}

}  // namespace warpref
