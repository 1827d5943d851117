/*
 * Checks the 5 x 5 x 5 Sobel weights and the structure tensor routine built on image gradients.
 * Small synthetic images with known gradients test the direction, eigenvalues, anisotropy and
 * glyphs. For irregular images a slow reference smooths the six gradient products over the whole
 * volume and decomposes each voxel's tensor, and the routine's output must agree with it. Both
 * write into an image made on the input's grid, so voxels can be compared by buffer position.
 */
#include "StructureTensor.h"
#include "itkSobelOperator2.h"

#include <gtest/gtest.h>

#include <itkDiscreteGaussianImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <armadillo>

#include <cmath>
#include <functional>
#include <sstream>

namespace {

using Image = gst::ImageType;

// The operator's weights are protected in ITK's base class; the subclass makes them public.
std::vector<double> Weights(unsigned long direction)
{
  itk::SobelOperator2<float, 3> sobel;
  sobel.SetDirection(direction);
  return sobel.GenerateCoefficients();
}

// Offsets run from -2 to 2 with x fastest. Offset (2, 0, 0) is 25 x 2 + 5 x 2 + 4 = 64, two places
// after the centre at 62.
double Weight(const std::vector<double>& w, int ox, int oy, int oz)
{
  return w[static_cast<size_t>(25 * (oz + 2) + 5 * (oy + 2) + (ox + 2))];
}

// The image starts at index 0 with ITK's default unit spacing and zero origin. The value function
// is called once for each voxel with its index.
Image::Pointer MakeImage(unsigned nx, unsigned ny, unsigned nz, const std::function<float(long, long, long)>& value)
{
  auto image = Image::New();
  Image::RegionType region;
  region.SetSize({{nx, ny, nz}});
  image->SetRegions(region);
  image->Allocate();
  for (long z = 0; z < static_cast<long>(nz); ++z)
    for (long y = 0; y < static_cast<long>(ny); ++y)
      for (long x = 0; x < static_cast<long>(nx); ++x)
        image->SetPixel({{x, y, z}}, value(x, y, z));
  return image;
}

Image::Pointer SameGrid(const Image* image)
{
  auto out = Image::New();
  // This copies spacing, origin and direction but no pixels; SetRegions is still needed before
  // Allocate can size the buffer.
  out->CopyInformation(image);
  out->SetRegions(image->GetLargestPossibleRegion());
  // The pixels are left unset, so whoever receives the image must write every voxel, including
  // those without an orientation.
  out->Allocate();
  return out;
}

// The whole-volume computation the routine streams: the six product images,
// each smoothed by the toolkit's Gaussian filter, then every voxel's
// normalised tensor decomposed. Output, voxel count, sum of the normalised
// tensors (xx, yy, zz, xy, xz, yz) and the glyph centres in raster order.
struct Reference {
  // Counts voxels with a positive trace, which is also the divisor for the mean tensor.
  std::int64_t voxels = 0;
  double sum[6] = {0, 0, 0, 0, 0, 0};
  std::vector<std::array<double, 3>> glyphCentres;
};

Reference WholeVolume(const Image* input, Image* output, int step)
{
  Reference reference;
  std::array<Image::Pointer, 6> smoothed;
  const auto products = gst::GradientProducts(input);
  for (size_t k = 0; k < 6; ++k) {
    auto gaussian = itk::DiscreteGaussianImageFilter<Image, Image>::New();
    gaussian->SetInput(products[k]);
    // The variance is in voxels squared, because image spacing is switched off on the next line.
    // Physical spacing therefore does not change the amount of smoothing.
    gaussian->SetVariance(10.0);
    gaussian->SetUseImageSpacing(false);
    gaussian->Update();
    // The smart pointer keeps the smoothed image alive after its filter goes out of scope at the
    // end of this pass.
    smoothed[k] = gaussian->GetOutput();
  }
  const auto region = input->GetLargestPossibleRegion();
  // Voxels skipped by a continue below keep this zero.
  output->FillBuffer(0.0f);
  std::array<itk::ImageRegionConstIterator<Image>, 6> in;
  for (size_t k = 0; k < 6; ++k)
    in[k] = itk::ImageRegionConstIterator<Image>(smoothed[k], region);
  for (itk::ImageRegionIterator<Image> out(output, region); !out.IsAtEnd(); ++out) {
    double c[6];
    for (size_t k = 0; k < 6; ++k) {
      c[k] = in[k].Get();
      // All six iterators must advance before the first continue, or they would fall out of step
      // with the output voxel.
      ++in[k];
    }
    const double trace = c[0] + c[1] + c[2];
    // Written as a negation so that a NaN trace is skipped as well as a zero or negative one.
    if (!(trace > 0))
      continue;
    for (size_t k = 0; k < 6; ++k)
      reference.sum[k] += c[k] / trace;
    // The voxel is counted and summed before the decomposition, so a failed decomposition still
    // leaves it in the mean.
    ++reference.voxels;
    // The products come in the order xx, yy, zz, xy, xz, yz; the three off-diagonal ones are each
    // used twice to make the matrix symmetric.
    arma::mat33 t = {{c[0], c[3], c[4]}, {c[3], c[1], c[5]}, {c[4], c[5], c[2]}};
    t /= trace;
    arma::vec3 values;
    arma::mat33 vectors;
    if (!arma::eig_sym(values, vectors, t))
      continue;
    // eig_sym returns eigenvalues in ascending order, so they are reversed here to put the largest
    // first.
    const double fa = gst::FractionalAnisotropy({{values[2], values[1], values[0]}});
    out.Set(static_cast<float>(fa));
    const auto index = out.GetIndex();
    // The glyph lattice follows the absolute index, not the distance from the first voxel. With
    // step 3 and a first x of -3, the columns are -3, 0, 3 and so on, since -3 % 3 is 0 in C++.
    if (index[0] % step != 0 || index[1] % step != 0 || index[2] % step != 0 || fa <= 0)
      continue;
    Image::PointType centre;
    output->TransformIndexToPhysicalPoint(index, centre);
    reference.glyphCentres.push_back({centre[0], centre[1], centre[2]});
  }
  return reference;
}

TEST(SobelOperator2, WeightsOfTheThreeDirections)
{
  const auto x = Weights(0), y = Weights(1), z = Weights(2);
  ASSERT_EQ(x.size(), 125u);
  EXPECT_EQ(Weight(x, 2, 0, 0), 41);
  EXPECT_EQ(Weight(x, 1, 0, 0), 82);
  EXPECT_EQ(Weight(x, -2, -2, -2), -1);
  EXPECT_EQ(Weight(x, 1, 1, -2), 2 * 4);
  EXPECT_EQ(Weight(y, 0, 2, 0), 41);
  EXPECT_EQ(Weight(y, 0, 1, 0), 82);
  double sum = 0;
  for (int oz = -2; oz <= 2; ++oz)
    for (int oy = -2; oy <= 2; ++oy)
      for (int ox = -2; ox <= 2; ++ox) {
        // Antisymmetric along the direction, symmetric across it, the same array with the axes permuted.
        EXPECT_EQ(Weight(x, ox, oy, oz), -Weight(x, -ox, oy, oz));
        EXPECT_EQ(Weight(x, ox, oy, oz), Weight(x, ox, -oy, oz));
        EXPECT_EQ(Weight(x, ox, oy, oz), Weight(x, ox, oz, oy));
        // The y and z arrays are the x array with two axes swapped: y at (0, 2, 0) is x at (2, 0,
        // 0), which is 41.
        EXPECT_EQ(Weight(y, ox, oy, oz), Weight(x, oy, ox, oz));
        EXPECT_EQ(Weight(z, ox, oy, oz), Weight(x, oz, oy, ox));
        sum += Weight(x, ox, oy, oz);
      }
  // Weights that sum to zero give no gradient where the image is constant.
  EXPECT_EQ(sum, 0.0);
  // A 3-D operator has directions 0 to 2; 3 gives no weights at all.
  EXPECT_TRUE(Weights(3).empty());
}

TEST(SobelOperator2, FillsTheNeighbourhoodAtRadiusTwo)
{
  itk::SobelOperator2<float, 3> sobel;
  sobel.SetDirection(0);
  // The direction must be set first, because the coefficients are generated from it.
  sobel.CreateDirectional();
  ASSERT_EQ(sobel.Size(), 125u);
  const unsigned centre = sobel.GetCenterNeighborhoodIndex();
  // x is the fastest axis of the neighbourhood, so centre + 2 is offset (2, 0, 0) and centre - 1
  // is offset (-1, 0, 0).
  EXPECT_EQ(sobel[centre + 2], 41.0f);
  EXPECT_EQ(sobel[centre - 1], -82.0f);
  EXPECT_EQ(sobel[centre], 0.0f);
  EXPECT_STREQ(sobel.GetNameOfClass(), "SobelOperator2");
  std::ostringstream printed;
  sobel.Print(printed);
  EXPECT_NE(printed.str().find("SobelOperator2 { this="), std::string::npos);
  EXPECT_NE(printed.str().find("Direction = 0"), std::string::npos);
}

TEST(StructureTensor, RampAndUniformGradients)
{
  // Rising by one per voxel along x: 8 x 273 = 2184 away from the border.
  const auto ramp = gst::GradientProducts(MakeImage(9, 7, 7, [](long x, long, long) { return float(x); }));
  // The 8 is 2 x (1 x 2 + 2 x 1): offset 2 has weight 1, offset 1 has weight 2, on both sides. The
  // square, 4769856, is below 2^24, so a float holds it exactly. Voxel (4, 3, 3) is at least two
  // voxels from every border.
  EXPECT_EQ(ramp[0]->GetPixel({{4, 3, 3}}), 2184.0f * 2184.0f);
  for (int k = 1; k < 6; ++k)
    EXPECT_EQ(ramp[static_cast<size_t>(k)]->GetPixel({{4, 3, 3}}), 0.0f) << k;

  auto uniform = MakeImage(6, 5, 4, [](long, long, long) { return 7.0f; });
  auto output = SameGrid(uniform);
  // Every gradient is zero, so no voxel has a positive trace. The routine must still clear the
  // output, whose pixels start unset.
  const auto result = gst::StructureTensor(uniform, output, 1);
  EXPECT_EQ(result.voxels, 0);
  EXPECT_TRUE(result.glyphs.empty());
  for (long i = 0; i < 6 * 5 * 4; ++i)
    ASSERT_EQ(output->GetBufferPointer()[i], 0.0f) << "a flat image has no orientation";
}

TEST(StructureTensor, PlanarStripesGiveTheirNormal)
{
  struct Case {
    int axis;
    std::array<double, 3> spacing;
  };
  for (const Case c : {Case{0, {1, 1, 1}}, Case{1, {1, 1, 1}}, Case{2, {0.5, 0.5, 2}}}) {
    // Stripes of period 4 voxels across `axis`: the gradient lies along it everywhere.
    auto stripes = MakeImage(12, 12, 12, [&](long x, long y, long z) {
      // Along the axis, indices 0 and 1 are bright, 2 and 3 dark, then the pattern repeats.
      const long along[3] = {x, y, z};
      return along[c.axis] % 4 < 2 ? 100.0f : 0.0f;
    });
    stripes->SetSpacing(c.spacing.data());
    auto output = SameGrid(stripes);
    const auto result = gst::StructureTensor(stripes, output, gst::DefaultGlyphStep(stripes));
    EXPECT_EQ(result.voxels, 12 * 12 * 12);
    // An eigenvector's sign is arbitrary, so only the size of the component is compared.
    EXPECT_NEAR(std::abs(result.direction[static_cast<size_t>(c.axis)]), 1.0, 1e-6) << c.axis;
    // Each tensor is divided by its trace, so the eigenvalues add up to 1. With one gradient
    // direction they are 1, 0 and 0.
    EXPECT_NEAR(result.eigenvalues[0], 1.0, 1e-6);
    EXPECT_NEAR(result.eigenvalues[1], 0.0, 1e-6);
    EXPECT_NEAR(result.anisotropy, 1.0, 1e-6);
    EXPECT_NEAR(output->GetPixel({{6, 6, 6}}), 1.0f, 1e-5f);
    ASSERT_FALSE(result.glyphs.empty());
    const auto& glyph = result.glyphs.front();
    EXPECT_EQ(glyph.colour[static_cast<size_t>(c.axis)], 255);
    EXPECT_NE(glyph.from[static_cast<size_t>(c.axis)], glyph.to[static_cast<size_t>(c.axis)]);
  }
}

TEST(StructureTensor, StreamedSlicesGiveTheWholeVolumeResult)
{
  struct Case {
    unsigned nx, ny, nz;
    long first[3];  // index of the first voxel
    int step;
  };
  // Taller than the Gaussian along z, and smaller than it on every axis; a
  // step of 1 decomposes every voxel, the others only the glyph lattice.
  for (const Case c : {Case{13, 11, 31, {0, 0, 0}, 1}, Case{13, 11, 31, {-3, 5, 2}, 3}, Case{5, 4, 3, {0, 0, 0}, 2},
                       Case{1, 6, 7, {0, 0, 0}, 1}}) {
    auto image = MakeImage(c.nx, c.ny, c.nz, [](long x, long y, long z) {
      // Oblique planes plus an irregular pattern, so every tensor component varies.
      return float((x + 2 * y + 3 * z) % 7) + float((x * x * 5 + y * 3 + z * z * z) % 11) * 0.37f;
    });
    Image::RegionType region = image->GetLargestPossibleRegion();
    // Only the start index changes. The size stays the same, so the existing buffer and its values
    // remain valid under the new indices.
    region.SetIndex({{c.first[0], c.first[1], c.first[2]}});
    image->SetRegions(region);
    const double spacing[3] = {0.5, 1.0, 2.5};
    image->SetSpacing(spacing);
    auto expected = SameGrid(image), actual = SameGrid(image);
    const auto reference = WholeVolume(image, expected, c.step);
    const auto result = gst::StructureTensor(image, actual, c.step);
    const auto where = ::testing::Message() << c.nx << "x" << c.ny << "x" << c.nz << " step " << c.step;

    EXPECT_EQ(result.voxels, reference.voxels) << where;
    ASSERT_GT(result.voxels, 0) << where;
    const size_t n = size_t(c.nx) * c.ny * c.nz;
    float largest = 0;
    for (size_t i = 0; i < n; ++i) {
      const float a = actual->GetBufferPointer()[i], e = expected->GetBufferPointer()[i];
      // With step 1 the values must match bit for bit; for other steps the bound after the loop
      // allows a difference below 1e-6.
      if (c.step == 1)
        ASSERT_EQ(a, e) << where << " voxel " << i;
      largest = std::max(largest, std::abs(a - e));
    }
    EXPECT_LT(largest, 1e-6f) << where;
    // Equal counts are required first, because the loop below indexes both lists together.
    ASSERT_EQ(result.glyphs.size(), reference.glyphCentres.size()) << where;
    // A glyph is a segment centred on its voxel, so the midpoint of its ends must be the voxel
    // centre, in the same raster order.
    for (size_t g = 0; g < result.glyphs.size(); ++g)
      for (size_t d = 0; d < 3; ++d)
        ASSERT_NEAR(0.5 * (result.glyphs[g].from[d] + result.glyphs[g].to[d]), reference.glyphCentres[g][d], 1e-9)
            << where << " glyph " << g;

    arma::mat33 mean = {{reference.sum[0], reference.sum[3], reference.sum[4]},
                        {reference.sum[3], reference.sum[1], reference.sum[5]},
                        {reference.sum[4], reference.sum[5], reference.sum[2]}};
    mean /= static_cast<double>(reference.voxels);
    arma::vec3 values;
    arma::mat33 vectors;
    ASSERT_TRUE(arma::eig_sym(values, vectors, mean));
    // The routine lists eigenvalues from the largest down and Armadillo from the smallest up,
    // hence 2 - k.
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(result.eigenvalues[k], values[2 - k], 1e-12) << where;
  }
}

TEST(StructureTensor, FractionalAnisotropy)
{
  EXPECT_DOUBLE_EQ(gst::FractionalAnisotropy({{1, 0, 0}}), 1.0);
  EXPECT_NEAR(gst::FractionalAnisotropy({{1.0 / 3, 1.0 / 3, 1.0 / 3}}), 0.0, 1e-12);
  // The mean is 1/3 and the squared deviations add up to 1/6; 1.5 x (1/6) / 0.5 = 0.5, whose root
  // is the expected value.
  EXPECT_NEAR(gst::FractionalAnisotropy({{0.5, 0.5, 0}}), std::sqrt(0.5), 1e-12);
  // A zero tensor would otherwise divide zero by zero.
  EXPECT_EQ(gst::FractionalAnisotropy({{0, 0, 0}}), 0.0);
}

}  // namespace
