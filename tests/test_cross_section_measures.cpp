#include "CrossSection.h"

#include "itkLookAtTransformInitializer.h"

#include <gtest/gtest.h>

#include <itkRigid3DTransform.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

namespace {

using ImageType = CrossSection::ImageType;
using TransformType = itk::Rigid3DTransform<double>;
using Initializer = itk::LookAtTransformInitializer<TransformType, ImageType>;

ImageType::Pointer MakeImage(unsigned nx, unsigned ny, unsigned nz)
{
  auto image = ImageType::New();
  image->SetRegions(itk::Size<3>{{nx, ny, nz}});
  image->Allocate(true);
  return image;
}

Initializer::VectorType Vec(double x, double y, double z)
{
  Initializer::VectorType v;
  v[0] = x;
  v[1] = y;
  v[2] = z;
  return v;
}

TransformType::Pointer LookAt(Initializer* initializer, Initializer::VectorType direction, Initializer::VectorType up)
{
  auto transform = TransformType::New();
  initializer->SetTransform(transform);
  initializer->SetImage(MakeImage(4, 4, 4));
  Initializer::PointType centre;
  centre[0] = 10;
  centre[1] = 20;
  centre[2] = 30;
  initializer->SetPlane(centre, direction, up, Initializer::SizeType{{50, 50, 1}});
  initializer->InitializeTransform();
  return transform;
}

TEST(LookAtTransform, SectionGridLiesOnThePlaneAroundTheCentre)
{
  auto initializer = Initializer::New();
  const auto transform = LookAt(initializer, Vec(0, 0, 1), Vec(0, 1, 0));
  TransformType::InputPointType corner, middle;
  corner.Fill(0);
  middle[0] = 25;
  middle[1] = 25;
  middle[2] = 0;
  const auto a = transform->TransformPoint(corner), b = transform->TransformPoint(middle);
  EXPECT_NEAR(a[0], 35, 1e-12);
  EXPECT_NEAR(a[1], -5, 1e-12);
  EXPECT_NEAR(a[2], 30, 1e-12);
  EXPECT_NEAR(b[0], 10, 1e-12);
  EXPECT_NEAR(b[1], 20, 1e-12);
  EXPECT_NEAR(b[2], 30, 1e-12);

  // Up along the direction is replaced, and the replacement is kept.
  const auto sideways = LookAt(initializer, Vec(0, 1, 0), Vec(0, 1, 0));
  EXPECT_EQ(initializer->GetUp(), Vec(1, 0, 0));
  const auto& m = sideways->GetMatrix();
  EXPECT_EQ(m[2][0], -1.0);  // right = (0, 0, -1)
  EXPECT_EQ(m[0][1], 1.0);   // up' = (1, 0, 0)
  EXPECT_EQ(m[1][2], 1.0);   // normal = (0, 1, 0)
  LookAt(initializer, Vec(0, 0, 2), Vec(0, 0, 1));  // normalised before the test
  EXPECT_EQ(initializer->GetUp(), Vec(0, 1, 0));
}

TEST(LookAtTransform, MissingInputsAndDegenerateVectorsThrow)
{
  auto message = [](const std::function<void()>& run) {
    try {
      run();
    } catch (const itk::ExceptionObject& e) {
      return std::string(e.GetDescription());
    }
    return std::string("no exception");
  };
  auto bare = Initializer::New();
  EXPECT_NE(message([&] { bare->InitializeTransform(); }).find("): Transform has not been set"), std::string::npos);
  bare->SetImage(MakeImage(2, 2, 2));
  EXPECT_NE(message([&] { bare->InitializeTransform(); }).find("Transform has not been set"), std::string::npos);
  auto noImage = Initializer::New();
  noImage->SetTransform(TransformType::New());
  const std::string imageMissing = message([&] { noImage->InitializeTransform(); });
  EXPECT_EQ(imageMissing.rfind("itk::ERROR: LookAtTransformInitializer(", 0), 0u) << imageMissing;
  EXPECT_NE(imageMissing.find("): Image has not been set"), std::string::npos);

  auto initializer = Initializer::New();
  EXPECT_NE(message([&] { LookAt(initializer, Vec(0, 0, 0), Vec(0, 1, 0)); }).find("Direction can not be zero"),
            std::string::npos);
  EXPECT_NE(message([&] { LookAt(initializer, Vec(1, 0, 0), Vec(0, 0, 0)); }).find("Up can not be zero"),
            std::string::npos);
  // Parallel but not equal after normalising: no right vector, no rotation.
  EXPECT_NE(message([&] { LookAt(initializer, Vec(0, 0, 2), Vec(0, 0, 3)); }), "no exception");

  std::ostringstream printed;
  Initializer::New()->Print(printed);
  const std::string text = printed.str();
  for (const char* line : {"Center = [0, 0, 0]", "Direction = [0, 0, 1]", "Up = [0, 1, 0]", "Transform = (null)",
                           "Image = (null)"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(CrossSectionMeasures, TwoPixelSection)
{
  // Two pixels of weight 1 (0.01 cm^2 each), 1 cm apart along x and then on
  // the diagonal. On the diagonal the product moment counts: Sxx = Syy = Sxy =
  // 2 (0.5 cm)^2 0.01 = 0.005, so the principal moments are 0.01 along the
  // diagonal and 0 across it; the farthest pixel lies sqrt(0.5) cm out.
  struct Case {
    long x, y;  // the second pixel; the first is at (0, 0)
    double centreY, csmi, csmiMax, modulus;
  };
  for (const Case& c : {Case{10, 0, 0, 0.005, 0.005, 0.01}, Case{10, 10, 5, 0.01, 0.01, 0.01 / std::sqrt(0.5)}}) {
    auto section = MakeImage(50, 50, 1);
    section->SetPixel({{0, 0, 0}}, 1850);
    section->SetPixel({{c.x, c.y, 0}}, 1850);
    const SectionMeasures m = MeasureSection(section);
    EXPECT_NEAR(m.centreX, 5, 1e-6) << c.y;
    EXPECT_NEAR(m.centreY, c.centreY, 1e-6) << c.y;
    EXPECT_NEAR(m.area, 0.02, 1e-12) << c.y;
    EXPECT_NEAR(m.CSMI, c.csmi, 1e-9) << c.y;
    EXPECT_NEAR(m.CSMImax, c.csmiMax, 1e-9) << c.y;
    EXPECT_NEAR(m.CSMImin, 0.0, 1e-9) << c.y;
    EXPECT_NEAR(m.sectionModulus, c.modulus, 1e-9) << c.y;
  }

  auto single = MakeImage(50, 50, 1);
  single->SetPixel({{3, 4, 0}}, 925);
  EXPECT_EQ(MeasureSection(single).CSMI, 0.0);
  EXPECT_TRUE(std::isnan(MeasureSection(single).sectionModulus));
}

TEST(CrossSectionMeasures, AxialSectionOfARod)
{
  // A rod of value 1850 and radius 10 mm along z around x = y = 50 mm, in
  // voxels of 1 mm and of 0.5 mm. The 1 mm section centred on its axis holds
  // the lattice points of the disc: 317 of them, the rod's centre at section
  // pixel (25, 25). Its polar moment is the sum of r^2 over them (in cm^4,
  // each pixel 0.01 cm^2), near pi R^4 / 2 = pi / 2 cm^4.
  long inside = 0;
  double polar = 0;
  for (long i = -10; i <= 10; ++i)
    for (long j = -10; j <= 10; ++j)
      if (i * i + j * j <= 100) {
        ++inside;
        polar += (i * i + j * j) * 0.01 * 0.01;
      }
  ASSERT_EQ(inside, 317);
  EXPECT_NEAR(polar, std::acos(-1.0) / 2, 0.04);
  for (double spacing : {1.0, 0.5}) {
    const auto n = static_cast<unsigned>(100 / spacing), depth = static_cast<unsigned>(60 / spacing);
    auto image = MakeImage(n, n, depth);
    const double s[3] = {spacing, spacing, spacing};
    image->SetSpacing(s);
    for (unsigned z = 0; z < depth; ++z)
      for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x) {
          const double px = x * spacing - 50.0, py = y * spacing - 50.0;
          if (px * px + py * py <= 100.0)
            image->SetPixel({{x, y, z}}, 1850);
        }
    CrossSection cut;
    ASSERT_EQ(cut.GetArea(image, 50, 50, 30, 0, 0, 1, 0, 1, 0), 0);
    ASSERT_TRUE(cut.section);
    testing::internal::CaptureStdout();
    cut.GetMeasurements();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(cut.area, 3.17, 1e-9) << spacing;  // 317 pixels of 1 mm^2
    EXPECT_NE(printed.find("center 25 25\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("area (cm)3.17\n"), std::string::npos) << printed;
    EXPECT_NEAR(cut.CSMI, polar, 1e-6) << spacing;
    // Section modulus: the polar moment over the farthest pixel, 1 cm out.
    EXPECT_NEAR(cut.sectionModulus, polar / 1.0, 1e-6) << spacing;
    EXPECT_NE(printed.find("section_modulus "), std::string::npos);
  }
  auto image = MakeImage(100, 100, 60);
  CrossSection cut;
  ASSERT_EQ(cut.GetArea(image, 50, 50, 30, 0, 0, 1, 0, 1, 0), 0);

  // A failed cut keeps the section of the last good one.
  testing::internal::CaptureStderr();
  EXPECT_EQ(cut.GetArea(image, 50, 50, 30, 0, 0, 0, 0, 1, 0), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ExceptionObject caught !"), std::string::npos);
  EXPECT_TRUE(cut.section);
}

}  // namespace
