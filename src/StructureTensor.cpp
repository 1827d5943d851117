#include "StructureTensor.h"

#include "itkSobelOperator2.h"

#include <itkConstNeighborhoodIterator.h>
#include <itkDiscreteGaussianImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkZeroFluxNeumannBoundaryCondition.h>

#include <armadillo>

#include <algorithm>
#include <cmath>

namespace gst {

namespace {

ImageType::Pointer NewLike(const ImageType* input)
{
  auto image = ImageType::New();
  image->CopyInformation(input);
  image->SetRegions(input->GetLargestPossibleRegion());
  image->Allocate();
  return image;
}

ImageType::Pointer Smoothed(ImageType* component)
{
  auto gaussian = itk::DiscreteGaussianImageFilter<ImageType, ImageType>::New();
  gaussian->SetInput(component);
  gaussian->SetVariance(10.0);
  // The variance is in voxels, whatever the spacing.
  gaussian->SetUseImageSpacing(false);
  gaussian->Update();
  ImageType::Pointer out = gaussian->GetOutput();
  out->DisconnectPipeline();
  return out;
}

// An eigenvector of the tensor is a gradient direction in index units; in
// world space each component is divided by its spacing and turned by the
// image's direction. Unit length; zero when the vector is.
std::array<double, 3> WorldDirection(const ImageType* image, const double v[3])
{
  const auto spacing = image->GetSpacing();
  const auto direction = image->GetDirection();
  std::array<double, 3> world = {0, 0, 0};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      world[r] += direction[r][c] * v[c] / spacing[c];
  const double length = std::sqrt(world[0] * world[0] + world[1] * world[1] + world[2] * world[2]);
  if (length > 0)
    for (double& c : world)
      c /= length;
  return world;
}

}  // namespace

std::array<ImageType::Pointer, 6> GradientProducts(const ImageType* input)
{
  std::array<ImageType::Pointer, 6> products;
  for (auto& product : products)
    product = NewLike(input);
  if (input->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    return products;

  std::array<itk::SobelOperator2<float, 3>, 3> operators;
  for (unsigned long d = 0; d < 3; ++d) {
    operators[d].SetDirection(d);
    operators[d].CreateToRadius(2);
  }
  using Iterator = itk::ConstNeighborhoodIterator<ImageType, itk::ZeroFluxNeumannBoundaryCondition<ImageType>>;
  ImageType::SizeType radius;
  radius.Fill(2);
  const auto region = input->GetLargestPossibleRegion();
  Iterator it(radius, input, region);
  std::array<itk::ImageRegionIterator<ImageType>, 6> out;
  for (std::size_t k = 0; k < 6; ++k)
    out[k] = itk::ImageRegionIterator<ImageType>(products[k], region);
  const unsigned int size = it.Size();
  for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
    float g[3];
    for (int d = 0; d < 3; ++d) {
      double sum = 0;
      for (unsigned int i = 0; i < size; ++i)
        sum += static_cast<double>(operators[d][i]) * static_cast<double>(it.GetPixel(i));
      g[d] = static_cast<float>(sum);
    }
    out[0].Set(g[0] * g[0]);
    out[1].Set(g[1] * g[1]);
    out[2].Set(g[2] * g[2]);
    out[3].Set(g[0] * g[1]);
    out[4].Set(g[0] * g[2]);
    out[5].Set(g[1] * g[2]);
    for (auto& o : out)
      ++o;
  }
  return products;
}

double FractionalAnisotropy(const std::array<double, 3>& l)
{
  const double norm = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
  if (!(norm > 0))
    return 0.0;
  const double spread = (l[0] - l[1]) * (l[0] - l[1]) + (l[1] - l[2]) * (l[1] - l[2]) + (l[2] - l[0]) * (l[2] - l[0]);
  return std::sqrt(0.5 * spread / norm);
}

int DefaultGlyphStep(const ImageType* input)
{
  const auto size = input->GetLargestPossibleRegion().GetSize();
  const auto longest = std::max({size[0], size[1], size[2]});
  return std::max<int>(1, static_cast<int>((longest + 15) / 16));
}

TensorResult StructureTensor(const ImageType* input, ImageType* output, int glyphStep)
{
  TensorResult result;
  const auto region = input->GetLargestPossibleRegion();
  if (output->GetBufferedRegion() != region)
    return result;
  output->FillBuffer(0.0f);
  std::array<ImageType::Pointer, 6> smoothed;
  {
    auto products = GradientProducts(input);
    // Each product is dropped as soon as its smoothed copy exists.
    for (std::size_t k = 0; k < 6; ++k) {
      smoothed[k] = Smoothed(products[k]);
      products[k] = nullptr;
    }
  }
  const int step = std::max(1, glyphStep);
  const auto spacing = input->GetSpacing();
  const double glyphLength = 0.5 * step * std::min({spacing[0], spacing[1], spacing[2]});

  std::array<itk::ImageRegionConstIterator<ImageType>, 6> in;
  for (std::size_t k = 0; k < 6; ++k)
    in[k] = itk::ImageRegionConstIterator<ImageType>(smoothed[k], region);
  itk::ImageRegionIterator<ImageType> out(output, region);
  arma::mat33 accumulated(arma::fill::zeros);
  arma::mat33 t;
  arma::vec3 values;
  arma::mat33 vectors;
  for (; !out.IsAtEnd(); ++out) {
    const double xx = in[0].Get(), yy = in[1].Get(), zz = in[2].Get();
    const double xy = in[3].Get(), xz = in[4].Get(), yz = in[5].Get();
    const auto index = out.GetIndex();
    for (auto& i : in)
      ++i;
    const double trace = xx + yy + zz;
    // A flat neighbourhood has no orientation: it keeps 0 and adds nothing.
    if (!(trace > 0))
      continue;
    t(0, 0) = xx / trace;
    t(1, 1) = yy / trace;
    t(2, 2) = zz / trace;
    t(0, 1) = t(1, 0) = xy / trace;
    t(0, 2) = t(2, 0) = xz / trace;
    t(1, 2) = t(2, 1) = yz / trace;
    accumulated += t;
    ++result.voxels;
    if (!arma::eig_sym(values, vectors, t))
      continue;
    const std::array<double, 3> descending = {values[2], values[1], values[0]};
    const double fa = FractionalAnisotropy(descending);
    out.Set(static_cast<float>(fa));
    if (index[0] % step != 0 || index[1] % step != 0 || index[2] % step != 0 || fa <= 0)
      continue;
    const double principal[3] = {vectors(0, 2), vectors(1, 2), vectors(2, 2)};
    const auto unit = WorldDirection(input, principal);
    ImageType::PointType centre;
    output->TransformIndexToPhysicalPoint(index, centre);
    Glyph glyph;
    for (int c = 0; c < 3; ++c) {
      glyph.from[c] = centre[c] - glyphLength * fa * unit[c];
      glyph.to[c] = centre[c] + glyphLength * fa * unit[c];
      glyph.colour[c] = static_cast<unsigned char>(std::min(255.0, std::abs(unit[c]) * 255.0));
    }
    result.glyphs.push_back(glyph);
  }
  if (result.voxels == 0)
    return result;

  arma::cx_vec meanValues;
  arma::cx_mat meanVectors;
  const arma::mat33 mean = accumulated / static_cast<double>(result.voxels);
  if (!arma::eig_gen(meanValues, meanVectors, arma::mat(mean)))
    return result;
  // The mean tensor is symmetric: its eigenvalues and eigenvectors are real.
  std::array<arma::uword, 3> order = {0, 1, 2};
  std::sort(order.begin(), order.end(),
            [&](arma::uword a, arma::uword b) { return meanValues[a].real() > meanValues[b].real(); });
  for (int k = 0; k < 3; ++k)
    result.eigenvalues[k] = meanValues[order[k]].real();
  const double principal[3] = {meanVectors(0, order[0]).real(), meanVectors(1, order[0]).real(),
                               meanVectors(2, order[0]).real()};
  result.direction = WorldDirection(input, principal);
  result.anisotropy = FractionalAnisotropy(result.eigenvalues);
  return result;
}

}  // namespace gst
