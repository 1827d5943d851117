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
// tensor components uses on every axis (maximum error 0.01, at most 32 taps
// on either side of the centre).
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
// and rounded to single precision after each axis, as the toolkit's
// Gaussian filter does, so the tensor values are those of the whole-volume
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
        for (long y = y0; y < y1; ++y) {
          for (long s = made + 1; s <= newest; ++s)
            MakeProducts(s, y, g);
          SmoothAlongZ(z, y);
        }
      });
      made = newest;
      ForEachRowBlock([&](long y0, long y1) {
        std::vector<float> alongY(6 * static_cast<std::size_t>(size[0]));
        std::vector<float> smoothed(6 * static_cast<std::size_t>(size[0]));
        for (long y = y0; y < y1; ++y) {
          rows[static_cast<std::size_t>(y)] = RowResult();
          FinishRow(z, y, alongY, smoothed, rows[static_cast<std::size_t>(y)]);
        }
      });
      for (auto& row : rows) {
        result.voxels += row.voxels;
        for (int c = 0; c < 6; ++c)
          sum[c] += row.sum[c];
        result.glyphs.insert(result.glyphs.end(), row.glyphs.begin(), row.glyphs.end());
      }
    }
    std::copy(sum, sum + 6, sums);
    return result;
  }

  // The sum of the normalised tensors, xx, yy, zz, xy, xz, yz, after Run.
  double sums[6] = {0, 0, 0, 0, 0, 0};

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

  // The Gaussian has at most 32 taps on either side of the centre.
  static constexpr long kMostTaps = 2 * 32 + 1;

  float* RingRow(int component, long slice, long y)
  {
    return &ring[(static_cast<std::size_t>(component) * static_cast<std::size_t>(ringDepth) +
                  static_cast<std::size_t>(slice % ringDepth)) *
                     plane +
                 static_cast<std::size_t>(y) * static_cast<std::size_t>(size[0])];
  }

  // out[x] = Σ_k w[k] rows[k][x] for x from 0 to n - 1, each sum taken in k
  // order in double and rounded to single precision; four columns at a time,
  // so that the sums do not wait on each other.
  static void WeightedRows(const float* const* rows, const double* w, long taps, long n, float* out)
  {
    long x = 0;
    for (; x + 4 <= n; x += 4) {
      double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (long k = 0; k < taps; ++k) {
        const float* r = rows[k] + x;
        const double wk = w[k];
        s0 += wk * static_cast<double>(r[0]);
        s1 += wk * static_cast<double>(r[1]);
        s2 += wk * static_cast<double>(r[2]);
        s3 += wk * static_cast<double>(r[3]);
      }
      out[x] = static_cast<float>(s0);
      out[x + 1] = static_cast<float>(s1);
      out[x + 2] = static_cast<float>(s2);
      out[x + 3] = static_cast<float>(s3);
    }
    for (; x < n; ++x) {
      double sum = 0;
      for (long k = 0; k < taps; ++k)
        sum += w[k] * static_cast<double>(rows[k][x]);
      out[x] = static_cast<float>(sum);
    }
  }

  // Gradient products of row y of slice z. Per voxel the 125 taps are summed
  // in the operator's order (x fastest, then y, then z) in double, with the
  // border voxels repeated outside the image.
  void MakeProducts(long z, long y, std::vector<double>& g)
  {
    const long nx = size[0];
    const float* in = input->GetBufferPointer();
    // The 25 rows of the neighbourhood in tap order.
    const float* rows[25];
    for (long dz = -2; dz <= 2; ++dz)
      for (long dy = -2; dy <= 2; ++dy)
        rows[5 * (dz + 2) + (dy + 2)] =
            in + (static_cast<std::size_t>(Clamp(z + dz, size[2])) * static_cast<std::size_t>(size[1]) +
                  static_cast<std::size_t>(Clamp(y + dy, size[1]))) *
                     static_cast<std::size_t>(nx);
    const double* w0 = sobelWeights[0];
    const double* w1 = sobelWeights[1];
    const double* w2 = sobelWeights[2];
    double* gx = g.data();
    double* gy = gx + nx;
    double* gz = gy + nx;
    // A column near the x border reads clamped columns.
    auto border = [&](long x) {
      long columns[5];
      for (long dx = -2; dx <= 2; ++dx)
        columns[dx + 2] = Clamp(x + dx, nx);
      double a = 0, b = 0, c = 0;
      for (int r = 0; r < 25; ++r)
        for (int k = 0; k < 5; ++k) {
          const double v = rows[r][columns[k]];
          const int tap = 5 * r + k;
          a += w0[tap] * v;
          b += w1[tap] * v;
          c += w2[tap] * v;
        }
      gx[x] = a, gy[x] = b, gz[x] = c;
    };
    long x = 0;
    for (; x < std::min(2L, nx); ++x)
      border(x);
    // Inside, four columns at a time: twelve sums that do not wait on each other.
    for (; x + 4 <= nx - 2; x += 4) {
      double a0 = 0, a1 = 0, a2 = 0, a3 = 0, b0 = 0, b1 = 0, b2 = 0, b3 = 0, c0 = 0, c1 = 0, c2 = 0, c3 = 0;
      for (int r = 0; r < 25; ++r) {
        const float* row = rows[r] + x - 2;
        for (int k = 0; k < 5; ++k) {
          const int tap = 5 * r + k;
          const double u = w0[tap], v = w1[tap], t = w2[tap];
          const double p0 = row[k], p1 = row[k + 1], p2 = row[k + 2], p3 = row[k + 3];
          a0 += u * p0, a1 += u * p1, a2 += u * p2, a3 += u * p3;
          b0 += v * p0, b1 += v * p1, b2 += v * p2, b3 += v * p3;
          c0 += t * p0, c1 += t * p1, c2 += t * p2, c3 += t * p3;
        }
      }
      gx[x] = a0, gx[x + 1] = a1, gx[x + 2] = a2, gx[x + 3] = a3;
      gy[x] = b0, gy[x + 1] = b1, gy[x + 2] = b2, gy[x + 3] = b3;
      gz[x] = c0, gz[x + 1] = c1, gz[x + 2] = c2, gz[x + 3] = c3;
    }
    for (; x < nx; ++x)
      border(x);
    float* out[6];
    for (int c = 0; c < 6; ++c)
      out[c] = RingRow(c, z, y);
    for (long i = 0; i < nx; ++i) {
      const float a = static_cast<float>(gx[i]), b = static_cast<float>(gy[i]), c = static_cast<float>(gz[i]);
      out[0][i] = a * a;
      out[1][i] = b * b;
      out[2][i] = c * c;
      out[3][i] = a * b;
      out[4][i] = a * c;
      out[5][i] = b * c;
    }
  }

  void SmoothAlongZ(long z, long y)
  {
    const long nx = size[0];
    const float* rows[kMostTaps];
    for (int c = 0; c < 6; ++c) {
      for (long k = 0; k < ringDepth; ++k)
        rows[k] = RingRow(c, Clamp(z - radius + k, size[2]), y);
      WeightedRows(rows, kernel.data(), ringDepth, nx,
                   &alongZ[static_cast<std::size_t>(c) * plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(nx)]);
    }
  }

  // Smooths row y of the z-smoothed slice along y and then along x, and
  // turns each voxel's tensor into its anisotropy, its share of the mean and
  // perhaps a glyph.
  void FinishRow(long z, long y, std::vector<float>& alongY, std::vector<float>& smoothed, RowResult& row)
  {
    const long nx = size[0];
    const float* rows[kMostTaps];
    for (int c = 0; c < 6; ++c) {
      for (long k = 0; k < ringDepth; ++k)
        rows[k] = &alongZ[static_cast<std::size_t>(c) * plane +
                          static_cast<std::size_t>(Clamp(y - radius + k, size[1])) * static_cast<std::size_t>(nx)];
      WeightedRows(rows, kernel.data(), ringDepth, nx, &alongY[static_cast<std::size_t>(c) * static_cast<std::size_t>(nx)]);
    }
    // Along x the taps of a voxel are consecutive columns of one row.
    for (int c = 0; c < 6; ++c) {
      const float* src = &alongY[static_cast<std::size_t>(c) * static_cast<std::size_t>(nx)];
      float* target = &smoothed[static_cast<std::size_t>(c) * static_cast<std::size_t>(nx)];
      auto border = [&](long x) {
        double sum = 0;
        for (long k = 0; k < ringDepth; ++k)
          sum += kernel[static_cast<std::size_t>(k)] * static_cast<double>(src[Clamp(x - radius + k, nx)]);
        target[x] = static_cast<float>(sum);
      };
      const long inner = std::max(0L, nx - 2 * radius);
      for (long x = 0; x < std::min(radius, nx); ++x)
        border(x);
      if (inner > 0) {
        for (long k = 0; k < ringDepth; ++k)
          rows[k] = src + k;
        WeightedRows(rows, kernel.data(), ringDepth, inner, target + radius);
      }
      for (long x = std::max(radius, radius + inner); x < nx; ++x)
        border(x);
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
  const double* sum = slabs.sums;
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
