#include "StructureTensor.h"

#include "itkSobelOperator2.h"

#include <itkConstNeighborhoodIterator.h>
#include <itkGaussianOperator.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkMultiThreaderBase.h>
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

namespace {

// The one-dimensional Gaussian of variance 10 voxels that the smoothing of the
// tensor components uses on every axis (maximum error 0.01, at most 32 taps).
std::vector<double> ComponentGaussian()
{
  itk::GaussianOperator<double, 3> gaussian;
  gaussian.SetDirection(0);
  gaussian.SetVariance(10.0);
  gaussian.SetMaximumError(0.01);
  gaussian.SetMaximumKernelWidth(32);
  gaussian.CreateDirectional();
  return std::vector<double>(gaussian.Begin(), gaussian.End());
}

// The per-voxel part of the tensor walk over one output row, kept apart so
// that rows can run on several threads and still be merged in raster order.
struct RowResult {
  std::int64_t voxels = 0;
  double sum[6] = {0, 0, 0, 0, 0, 0};  // of the normalised tensors: xx, yy, zz, xy, xz, yz
  std::vector<Glyph> glyphs;
};

// Fractional anisotropy of a unit-trace symmetric tensor from its invariants:
// the eigenvalues' squares sum to the tensor's squared norm and their sum is
// the trace, so no decomposition is needed.
double AnisotropyOf(const double t[6])
{
  const double trace = t[0] + t[1] + t[2];
  const double norm = t[0] * t[0] + t[1] * t[1] + t[2] * t[2] + 2 * (t[3] * t[3] + t[4] * t[4] + t[5] * t[5]);
  if (!(norm > 0))
    return 0.0;
  return std::sqrt(std::max(0.0, 0.5 * (3 * norm - trace * trace) / norm));
}

// Streams the volume through in axial slices. Each slice's gradient products
// are made once into a ring as deep as the Gaussian is wide; an output slice
// is then smoothed along z from the ring, along y and along x, in that order
// and rounded to single precision after each axis, as the separable
// smoothing filter does, so the tensor values are those of the whole-volume
// computation. Rows of a slice run in parallel on the toolkit's threads.
class SlabTensor {
public:
  SlabTensor(const ImageType* input, ImageType* output, int glyphStep)
    : input(input), output(output), step(std::max(1, glyphStep)), kernel(ComponentGaussian())
  {
    const auto region = input->GetLargestPossibleRegion();
    for (unsigned d = 0; d < 3; ++d) {
      size[d] = static_cast<long>(region.GetSize(d));
      first[d] = region.GetIndex(d);
    }
    plane = static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]);
    radius = static_cast<long>(kernel.size() / 2);
    ringDepth = 2 * radius + 1;
    for (unsigned long d = 0; d < 3; ++d) {
      itk::SobelOperator2<float, 3> sobel;
      sobel.SetDirection(d);
      sobel.CreateToRadius(2);
      for (unsigned i = 0; i < 125; ++i)
        sobelWeights[d][i] = static_cast<double>(sobel[i]);
    }
    const auto spacing = input->GetSpacing();
    glyphLength = 0.5 * step * std::min({spacing[0], spacing[1], spacing[2]});
    ring.assign(6 * static_cast<std::size_t>(ringDepth) * plane, 0.0f);
    alongZ.assign(6 * plane, 0.0f);
    threader = itk::MultiThreaderBase::New();
    blocks = static_cast<unsigned long>(
        std::min<long>(size[1], 4L * std::max<long>(1, threader->GetMaximumNumberOfThreads())));
  }

  TensorResult Run()
  {
    TensorResult result;
    std::vector<RowResult> rows(static_cast<std::size_t>(size[1]));
    double sum[6] = {0, 0, 0, 0, 0, 0};
    for (long z = 0; z < size[2]; ++z) {
      const long newest = std::min(size[2] - 1, z + radius);
      ForEachRowBlock([&](long y0, long y1) {
        std::vector<double> g(3 * static_cast<std::size_t>(size[0]));
        std::vector<double> acc(static_cast<std::size_t>(size[0]));
        for (long y = y0; y < y1; ++y) {
          for (long s = made + 1; s <= newest; ++s)
            MakeProducts(s, y, g);
          SmoothAlongZ(z, y, acc);
        }
      });
      made = newest;
      ForEachRowBlock([&](long y0, long y1) {
        std::vector<float> alongY(6 * static_cast<std::size_t>(size[0]));
        std::vector<float> smoothed(6 * static_cast<std::size_t>(size[0]));
        std::vector<double> acc(static_cast<std::size_t>(size[0]));
        for (long y = y0; y < y1; ++y) {
          rows[static_cast<std::size_t>(y)] = RowResult();
          FinishRow(z, y, alongY, smoothed, acc, rows[static_cast<std::size_t>(y)]);
        }
      });
      for (auto& row : rows) {
        result.voxels += row.voxels;
        for (int c = 0; c < 6; ++c)
          sum[c] += row.sum[c];
        result.glyphs.insert(result.glyphs.end(), row.glyphs.begin(), row.glyphs.end());
      }
    }
    for (int c = 0; c < 6; ++c)
      mean[c] = sum[c];
    return result;
  }

  // The sum of the normalised tensors, xx, yy, zz, xy, xz, yz, after Run.
  double mean[6] = {0, 0, 0, 0, 0, 0};

private:
  template <typename Work>
  void ForEachRowBlock(Work work)
  {
    const long rowsPerBlock = (size[1] + static_cast<long>(blocks) - 1) / static_cast<long>(blocks);
    threader->ParallelizeArray(
        0, blocks,
        [&](itk::SizeValueType b) {
          const long y0 = static_cast<long>(b) * rowsPerBlock;
          const long y1 = std::min(size[1], y0 + rowsPerBlock);
          if (y0 < y1)
            work(y0, y1);
        },
        nullptr);
  }

  static long Clamp(long i, long n) { return std::clamp(i, 0L, n - 1); }

  float* RingRow(int component, long slice, long y)
  {
    return &ring[(static_cast<std::size_t>(component) * static_cast<std::size_t>(ringDepth) +
                  static_cast<std::size_t>(slice % ringDepth)) *
                     plane +
                 static_cast<std::size_t>(y) * static_cast<std::size_t>(size[0])];
  }

  // Gradient products of row y of slice z. Per voxel the 125 taps are summed
  // in the operator's order (x fastest, then y, then z) in double, with the
  // border voxels repeated outside the image.
  void MakeProducts(long z, long y, std::vector<double>& g)
  {
    const long nx = size[0];
    const float* in = input->GetBufferPointer();
    std::fill(g.begin(), g.end(), 0.0);
    double* gx = g.data();
    double* gy = gx + nx;
    double* gz = gy + nx;
    for (long dz = -2; dz <= 2; ++dz)
      for (long dy = -2; dy <= 2; ++dy) {
        const float* row = in + (static_cast<std::size_t>(Clamp(z + dz, size[2])) * static_cast<std::size_t>(size[1]) +
                                 static_cast<std::size_t>(Clamp(y + dy, size[1]))) *
                                    static_cast<std::size_t>(nx);
        for (long dx = -2; dx <= 2; ++dx) {
          const unsigned tap = static_cast<unsigned>(25 * (dz + 2) + 5 * (dy + 2) + (dx + 2));
          const double w0 = sobelWeights[0][tap], w1 = sobelWeights[1][tap], w2 = sobelWeights[2][tap];
          const long inner0 = std::min(nx, std::max(0L, -dx)), inner1 = std::max(inner0, std::min(nx, nx - dx));
          for (long x = 0; x < inner0; ++x)
            AddTap(gx, gy, gz, x, row[Clamp(x + dx, nx)], w0, w1, w2);
          const float* shifted = row + dx;
          for (long x = inner0; x < inner1; ++x) {
            const double v = shifted[x];
            gx[x] += w0 * v;
            gy[x] += w1 * v;
            gz[x] += w2 * v;
          }
          for (long x = inner1; x < nx; ++x)
            AddTap(gx, gy, gz, x, row[Clamp(x + dx, nx)], w0, w1, w2);
        }
      }
    float* out[6];
    for (int c = 0; c < 6; ++c)
      out[c] = RingRow(c, z, y);
    for (long x = 0; x < nx; ++x) {
      const float a = static_cast<float>(gx[x]), b = static_cast<float>(gy[x]), c = static_cast<float>(gz[x]);
      out[0][x] = a * a;
      out[1][x] = b * b;
      out[2][x] = c * c;
      out[3][x] = a * b;
      out[4][x] = a * c;
      out[5][x] = b * c;
    }
  }

  static void AddTap(double* gx, double* gy, double* gz, long x, float value, double w0, double w1, double w2)
  {
    const double v = value;
    gx[x] += w0 * v;
    gy[x] += w1 * v;
    gz[x] += w2 * v;
  }

  void SmoothAlongZ(long z, long y, std::vector<double>& acc)
  {
    const long nx = size[0];
    for (int c = 0; c < 6; ++c) {
      std::fill(acc.begin(), acc.end(), 0.0);
      for (long k = 0; k < ringDepth; ++k) {
        const float* src = RingRow(c, Clamp(z - radius + k, size[2]), y);
        const double w = kernel[static_cast<std::size_t>(k)];
        for (long x = 0; x < nx; ++x)
          acc[static_cast<std::size_t>(x)] += w * static_cast<double>(src[x]);
      }
      float* target = &alongZ[static_cast<std::size_t>(c) * plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(nx)];
      for (long x = 0; x < nx; ++x)
        target[x] = static_cast<float>(acc[static_cast<std::size_t>(x)]);
    }
  }

  // Smooths row y of the z-smoothed slice along y and then along x, and
  // turns each voxel's tensor into its anisotropy, its share of the mean and
  // perhaps a glyph.
  void FinishRow(long z, long y, std::vector<float>& alongY, std::vector<float>& smoothed, std::vector<double>& acc,
                 RowResult& row)
  {
    const long nx = size[0];
    for (int c = 0; c < 6; ++c) {
      std::fill(acc.begin(), acc.end(), 0.0);
      for (long k = 0; k < ringDepth; ++k) {
        const float* src = &alongZ[static_cast<std::size_t>(c) * plane +
                                   static_cast<std::size_t>(Clamp(y - radius + k, size[1])) * static_cast<std::size_t>(nx)];
        const double w = kernel[static_cast<std::size_t>(k)];
        for (long x = 0; x < nx; ++x)
          acc[static_cast<std::size_t>(x)] += w * static_cast<double>(src[x]);
      }
      float* target = &alongY[static_cast<std::size_t>(c) * static_cast<std::size_t>(nx)];
      for (long x = 0; x < nx; ++x)
        target[x] = static_cast<float>(acc[static_cast<std::size_t>(x)]);
    }
    // Along x the taps of a voxel are consecutive: one sum per voxel.
    for (int c = 0; c < 6; ++c) {
      const float* src = &alongY[static_cast<std::size_t>(c) * static_cast<std::size_t>(nx)];
      float* target = &smoothed[static_cast<std::size_t>(c) * static_cast<std::size_t>(nx)];
      for (long x = 0; x < nx; ++x) {
        double s = 0;
        if (x >= radius && x + radius < nx) {
          const float* at = src + x - radius;
          for (long k = 0; k < ringDepth; ++k)
            s += kernel[static_cast<std::size_t>(k)] * static_cast<double>(at[k]);
        } else {
          for (long k = 0; k < ringDepth; ++k)
            s += kernel[static_cast<std::size_t>(k)] * static_cast<double>(src[Clamp(x - radius + k, nx)]);
        }
        target[x] = static_cast<float>(s);
      }
    }
    float* out = output->GetBufferPointer() + static_cast<std::size_t>(z) * plane +
                 static_cast<std::size_t>(y) * static_cast<std::size_t>(nx);
    const float* xx = smoothed.data();
    const float* yy = xx + nx;
    const float* zz = yy + nx;
    const float* xy = zz + nx;
    const float* xz = xy + nx;
    const float* yz = xz + nx;
    const ImageType::IndexType::IndexValueType iy = first[1] + y, iz = first[2] + z;
    const bool glyphRow = iy % step == 0 && iz % step == 0;
    for (long x = 0; x < nx; ++x) {
      const double txx = xx[x], tyy = yy[x], tzz = zz[x];
      const double trace = txx + tyy + tzz;
      // A flat neighbourhood has no orientation: it keeps 0 and adds nothing.
      if (!(trace > 0))
        continue;
      const double t[6] = {txx / trace, tyy / trace, tzz / trace, xy[x] / trace, xz[x] / trace, yz[x] / trace};
      for (int c = 0; c < 6; ++c)
        row.sum[c] += t[c];
      ++row.voxels;
      const ImageType::IndexType index = {{first[0] + x, iy, iz}};
      if (glyphRow && index[0] % step == 0) {
        out[x] = GlyphVoxel(index, t, row.glyphs);
        continue;
      }
      bool finite = true;
      for (double c : t)
        finite = finite && std::isfinite(c);
      if (finite)
        out[x] = static_cast<float>(AnisotropyOf(t));
    }
  }

  // A voxel of the glyph lattice: its tensor is decomposed, giving the
  // anisotropy from the eigenvalues and the glyph along the main eigenvector.
  float GlyphVoxel(const ImageType::IndexType& index, const double t[6], std::vector<Glyph>& glyphs) const
  {
    arma::mat33 m;
    m(0, 0) = t[0];
    m(1, 1) = t[1];
    m(2, 2) = t[2];
    m(0, 1) = m(1, 0) = t[3];
    m(0, 2) = m(2, 0) = t[4];
    m(1, 2) = m(2, 1) = t[5];
    arma::vec3 values;
    arma::mat33 vectors;
    if (!arma::eig_sym(values, vectors, m))
      return 0.0f;
    const double fa = FractionalAnisotropy({values[2], values[1], values[0]});
    if (fa <= 0)
      return static_cast<float>(fa);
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
    glyphs.push_back(glyph);
    return static_cast<float>(fa);
  }

  const ImageType* input;
  ImageType* output;
  const int step;
  const std::vector<double> kernel;
  long size[3] = {0, 0, 0};
  ImageType::IndexType::IndexValueType first[3] = {0, 0, 0};
  std::size_t plane = 0;
  long radius = 0;
  long ringDepth = 1;
  double sobelWeights[3][125] = {};
  double glyphLength = 0;
  std::vector<float> ring;    // product slices: component, slice modulo the depth, row, column
  std::vector<float> alongZ;  // the output slice smoothed along z: component, row, column
  long made = -1;             // the last slice whose products are in the ring
  itk::MultiThreaderBase::Pointer threader;
  unsigned long blocks = 1;
};

}  // namespace

TensorResult StructureTensor(const ImageType* input, ImageType* output, int glyphStep)
{
  TensorResult result;
  const auto region = input->GetLargestPossibleRegion();
  if (output->GetBufferedRegion() != region)
    return result;
  output->FillBuffer(0.0f);
  if (region.GetNumberOfPixels() == 0 || input->GetBufferedRegion() != region)
    return result;
  SlabTensor slabs(input, output, glyphStep);
  result = slabs.Run();
  if (result.voxels == 0)
    return result;

  arma::mat33 accumulated;
  const double* sum = slabs.mean;
  accumulated(0, 0) = sum[0];
  accumulated(1, 1) = sum[1];
  accumulated(2, 2) = sum[2];
  accumulated(0, 1) = accumulated(1, 0) = sum[3];
  accumulated(0, 2) = accumulated(2, 0) = sum[4];
  accumulated(1, 2) = accumulated(2, 1) = sum[5];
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
