#include "Morphometry.h"

#include "MaskLineWalk.h"

#include <itkImageRegionConstIterator.h>
#include <itkSignedMaurerDistanceMapImageFilter.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <vector>

namespace morphometry {

int LabelFromChoice(const char* text)
{
  if (text == nullptr)
    return 1;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text)
    return 1;
  return static_cast<int>(value);
}

LabelVolumes MeasureLabelVolumes(const MaskType* mask, int label)
{
  LabelVolumes out;
  if (mask == nullptr)
    return out;
  const auto region = mask->GetLargestPossibleRegion();
  itk::ImageRegionConstIterator<MaskType> it(mask, region);
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    if (it.Get() == label)
      ++out.voxels;
  const auto spacing = mask->GetSpacing();
  const float voxel = static_cast<float>(spacing[0] * spacing[1] * spacing[2]);
  const auto size = region.GetSize();
  out.labelVolume = static_cast<float>(out.voxels) * voxel;
  out.totalVolume = static_cast<float>(static_cast<double>(size[0]) * size[1] * size[2]) * voxel;
  out.fraction = out.totalVolume > 0 ? out.labelVolume / out.totalVolume : 0.0f;
  return out;
}

BvfResult BoneVolumeFraction(const ImageType* image, const MaskType* mask, const BvfModes& modes, float threshold,
                             float slope, float intercept)
{
  BvfResult out;
  if (image == nullptr || !modes.Any())
    return out;
  const auto region = image->GetLargestPossibleRegion();
  if (modes.threshold || modes.calibrated) {
    itk::ImageRegionConstIterator<ImageType> it(image, region);
    for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
      const float v = it.Get();
      ++out.visited;
      const float value = modes.threshold ? v : slope * v + intercept;
      if (value > threshold)
        ++out.counted;
    }
  } else {
    if (mask == nullptr || !mask->GetLargestPossibleRegion().IsInside(region))
      return out;
    itk::ImageRegionConstIterator<MaskType> it(mask, region);
    for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
      ++out.visited;
      if (it.Get() != 0)
        ++out.counted;
    }
  }
  out.fraction = out.visited > 0 ? static_cast<float>(out.counted) / static_cast<float>(out.visited) : 0.0f;
  return out;
}

ListStatistics StatisticsOf(const std::vector<double>& values)
{
  ListStatistics out;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  out.count = static_cast<std::int64_t>(values.size());
  const double n = static_cast<double>(out.count);
  for (double v : values)
    out.sum += v;
  out.mean = out.count > 0 ? out.sum / n : nan;
  for (double v : values)
    out.sqSum += (v - out.mean) * (v - out.mean);
  out.stdev = out.count > 0 ? std::sqrt(out.sqSum / n) : nan;
  out.minimum = out.count > 0 ? *std::min_element(values.begin(), values.end()) : nan;
  out.maximum = out.count > 0 ? *std::max_element(values.begin(), values.end()) : nan;
  return out;
}

DensityStats MeasureDensities(const ImageType* image, const MaskType* mask, bool maskOnly, double slope,
                              double intercept)
{
  DensityStats out;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  out.mean = out.stdev = out.hu = out.vbmd = nan;
  if (image == nullptr)
    return out;
  const auto region = image->GetLargestPossibleRegion();
  if (maskOnly && (mask == nullptr || !mask->GetLargestPossibleRegion().IsInside(region)))
    return out;
  // Two passes over the image (sum, then squared deviations) instead of one
  // double per voxel: a list would take 8 bytes per voxel of the whole volume.
  auto eachValue = [&](const auto& take) {
    itk::ImageRegionConstIterator<ImageType> grey(image, region);
    if (maskOnly) {
      itk::ImageRegionConstIterator<MaskType> labels(mask, region);
      for (grey.GoToBegin(), labels.GoToBegin(); !grey.IsAtEnd(); ++grey, ++labels)
        if (labels.Get() == 1)
          take(grey.Get());
    } else {
      for (grey.GoToBegin(); !grey.IsAtEnd(); ++grey)
        take(grey.Get());
    }
  };
  auto calibrated = [slope, intercept](float g) { return static_cast<double>(static_cast<float>(g * slope + intercept)); };
  eachValue([&](float g) {
    out.rawSum += g;
    out.sum += calibrated(g);
    ++out.count;
  });
  if (out.count == 0)
    return out;
  out.mean = out.sum / static_cast<double>(out.count);
  eachValue([&](float g) {
    const double deviation = calibrated(g) - out.mean;
    out.sqSum += deviation * deviation;
  });
  out.stdev = std::sqrt(out.sqSum / static_cast<double>(out.count));
  out.hu = out.rawSum / static_cast<double>(out.count);
  out.vbmd = out.hu * slope + intercept;
  return out;
}

float MaskedMeanValue(const ImageType* image, const MaskType* mask, int label)
{
  if (image == nullptr || mask == nullptr)
    return std::numeric_limits<float>::quiet_NaN();
  const auto region = image->GetLargestPossibleRegion();
  if (!mask->GetLargestPossibleRegion().IsInside(region))
    return std::numeric_limits<float>::quiet_NaN();
  // Summed in double: a float sum stops growing on large volumes.
  double sum = 0;
  std::int64_t count = 0;
  itk::ImageRegionConstIterator<ImageType> grey(image, region);
  itk::ImageRegionConstIterator<MaskType> labels(mask, region);
  for (grey.GoToBegin(), labels.GoToBegin(); !grey.IsAtEnd(); ++grey, ++labels)
    if (labels.Get() == label) {
      sum += grey.Get();
      ++count;
    }
  if (count == 0)
    return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(sum / static_cast<double>(count));
}

double StructureModelIndex(double surface, double derivative, double volume)
{
  if (surface == 0.0)
    return std::numeric_limits<double>::quiet_NaN();
  return 6.0 * derivative * volume / (surface * surface);
}

std::vector<unsigned char> MarkRidgeRow(const std::vector<float>& d)
{
  const long n = static_cast<long>(d.size());
  std::vector<unsigned char> marks(d.size(), 0);
  for (;;) {
    float top = -1e8f;
    long peak = -1;
    for (long x = 0; x < n; ++x)
      if (d[x] > top && d[x] > 0 && marks[x] == 0) {
        top = d[x];
        peak = x;
      }
    if (peak < 0)
      break;
    marks[peak] = 1;
    for (long x = peak + 1; x < n && d[x] <= d[x - 1] && d[x] > 0; ++x)
      marks[x] = d[x] == top ? 1 : 2;
    for (long x = peak - 1; x >= 0 && d[x] <= d[x + 1] && d[x] > 0; --x)
      marks[x] = d[x] == top ? 1 : 2;
  }
  return marks;
}

ThicknessResult LocalThickness(const MaskType* mask, int label, bool thickness, const std::function<void(int)>& progress,
                               const std::function<void(const char*)>& stage)
{
  const auto begin = [&stage](const char* name) {
    if (stage)
      stage(name);
  };
  ThicknessResult out;
  out.mean = out.sd = std::numeric_limits<double>::quiet_NaN();
  if (mask == nullptr)
    return out;
  const auto region = mask->GetLargestPossibleRegion();
  const auto size = region.GetSize();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]), nz = static_cast<long>(size[2]);
  const std::size_t total = static_cast<std::size_t>(nx) * ny * nz;

  auto complement = MaskType::New();
  complement->CopyInformation(mask);
  complement->SetRegions(region);
  complement->Allocate();
  std::vector<unsigned char> object(total, 0);
  {
    itk::ImageRegionConstIterator<MaskType> it(mask, region);
    unsigned char* comp = complement->GetBufferPointer();
    std::size_t i = 0;
    for (it.GoToBegin(); !it.IsAtEnd(); ++it, ++i) {
      const bool inside = thickness ? it.Get() == label : it.Get() != label;
      object[i] = inside ? 1 : 0;
      comp[i] = inside ? 0 : 1;
    }
  }

  out.map = ImageType::New();
  out.map->CopyInformation(mask);
  out.map->SetRegions(region);
  out.map->Allocate();
  out.map->FillBuffer(0.0f);
  if (std::find(object.begin(), object.end(), 1) == object.end())
    return out;
  // A label filling the whole grid has no surface to measure from.
  if (std::find(object.begin(), object.end(), 0) == object.end())
    return out;

  begin("SignedMaurerDistanceMapImageFilter");
  using DistanceFilter = itk::SignedMaurerDistanceMapImageFilter<MaskType, ImageType>;
  auto distance = DistanceFilter::New();
  distance->SetInput(complement);
  distance->SquaredDistanceOff();
  distance->UseImageSpacingOn();
  distance->InsideIsPositiveOff();
  distance->Update();
  const float* dist = distance->GetOutput()->GetBufferPointer();

  // Ridge voxels of the rows along each axis.
  std::vector<unsigned char> ridge(total, 0);
  const long strides[3] = {1, nx, nx * ny};
  const long lengths[3] = {nx, ny, nz};
  std::vector<float> row;
  const char* const axisStages[3] = {"Get skeleton X", "Get skeleton Y", "Get skeleton Z"};
  for (int axis = 0; axis < 3; ++axis) {
    begin(axisStages[axis]);
    const long len = lengths[axis], stride = strides[axis];
    row.resize(static_cast<std::size_t>(len));
    for (std::size_t start = 0; start < total; ++start) {
      // A row starts where the axis index is 0.
      if ((static_cast<long>(start) / stride) % len != 0)
        continue;
      for (long k = 0; k < len; ++k)
        row[static_cast<std::size_t>(k)] = dist[start + static_cast<std::size_t>(k * stride)];
      const auto marks = MarkRidgeRow(row);
      for (long k = 0; k < len; ++k)
        if (marks[static_cast<std::size_t>(k)] == 1)
          ridge[start + static_cast<std::size_t>(k * stride)] = 1;
    }
  }

  // Physical offset of one index step along each axis: direction times spacing.
  const auto direction = mask->GetDirection();
  const auto spacing = mask->GetSpacing();
  double step[3][3];
  for (int a = 0; a < 3; ++a)
    for (int r = 0; r < 3; ++r)
      step[a][r] = direction[r][a] * spacing[a];
  // One sweep: a second one over the same centres would leave the map as it is.
  begin("Draw spheres");
  float* map = out.map->GetBufferPointer();
  const std::size_t gaugeStep = std::max<std::size_t>(1, total / 100);
  for (std::size_t i = 0; i < total; ++i) {
    if (progress && (i + 1) % gaugeStep == 0)
      progress(static_cast<int>(100.0 * static_cast<double>(i + 1) / static_cast<double>(total)));
    if (ridge[i] == 0)
      continue;
    const double r = dist[i];
    const double r2 = r * r;
    const float diameter = static_cast<float>(2 * r);
    const long cx = static_cast<long>(i % static_cast<std::size_t>(nx));
    const long cy = static_cast<long>((i / static_cast<std::size_t>(nx)) % static_cast<std::size_t>(ny));
    const long cz = static_cast<long>(i / static_cast<std::size_t>(nx * ny));
    const long hx = static_cast<long>(std::ceil(r / spacing[0]));
    const long hy = static_cast<long>(std::ceil(r / spacing[1]));
    const long hz = static_cast<long>(std::ceil(r / spacing[2]));
    for (long z = std::max(0L, cz - hz); z <= std::min(nz - 1, cz + hz); ++z)
      for (long y = std::max(0L, cy - hy); y <= std::min(ny - 1, cy + hy); ++y)
        for (long x = std::max(0L, cx - hx); x <= std::min(nx - 1, cx + hx); ++x) {
          const std::size_t j = static_cast<std::size_t>(x + nx * (y + ny * z));
          if (object[j] != 1)
            continue;
          const double dx = static_cast<double>(x - cx), dy = static_cast<double>(y - cy), dz = static_cast<double>(z - cz);
          double d2 = 0;
          for (int c = 0; c < 3; ++c) {
            const double p = step[0][c] * dx + step[1][c] * dy + step[2][c] * dz;
            d2 += p * p;
          }
          if (d2 < r2 && map[j] < diameter)
            map[j] = diameter;
        }
  }

  for (std::size_t i = 0; i < total; ++i)
    if (map[i] > 0) {
      ++out.count;
      out.total += map[i];
    }
  if (out.count == 0)
    return out;
  out.mean = out.total / static_cast<double>(out.count);
  double squares = 0;
  for (std::size_t i = 0; i < total; ++i)
    if (map[i] > 0)
      squares += (map[i] - out.mean) * (map[i] - out.mean);
  out.sd = std::sqrt(squares / static_cast<double>(out.count));
  return out;
}

double LeastSquaresSlope(const std::vector<double>& x, const std::vector<double>& y)
{
  const std::size_t n = std::min(x.size(), y.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double denominator = static_cast<double>(n) * sxx - sx * sx;
  if (n < 2 || denominator == 0.0)
    return std::numeric_limits<double>::quiet_NaN();
  return (static_cast<double>(n) * sxy - sy * sx) / denominator;
}

double FractalDimension(const MaskType* mask, int label)
{
  if (mask == nullptr)
    return std::numeric_limits<double>::quiet_NaN();
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const long sizeX = static_cast<long>(size[0]), sizeY = static_cast<long>(size[1]), sizeZ = static_cast<long>(size[2]);
  const unsigned char* voxels = mask->GetBufferPointer();
  std::vector<double> xs, ys;
  for (int i = 1; i <= 100 && i < 31; ++i) {
    const long e = 1L << i;
    const long nx = sizeX / e, ny = sizeY / e, nz = sizeZ / e;
    if (nx < 1 || ny == 0 || nz == 0)
      break;
    long count = 0;
    for (long c = 0; c < nz; ++c)
      for (long b = 0; b < ny; ++b)
        for (long a = 0; a < nx; ++a) {
          bool in = false, out = false;
          for (long z = c * e; z < c * e + e && !(in && out); ++z)
            for (long y = b * e; y < b * e + e && !(in && out); ++y) {
              const unsigned char* rowStart = voxels + (z * sizeY + y) * sizeX + a * e;
              for (long x = 0; x < e; ++x) {
                if (rowStart[x] == label)
                  in = true;
                else
                  out = true;
              }
            }
          if (in && out)
            ++count;
        }
    if (count == nx * ny * nz)
      break;
    if (count > 1) {
      xs.push_back(std::log(1.0 / static_cast<double>(e)));
      ys.push_back(std::log(static_cast<double>(count)));
    }
  }
  return LeastSquaresSlope(xs, ys);
}

double InterceptLength(const MaskType* mask, const double start[3], const double direction[3], bool inside, int label)
{
  const double diagonal = masklines::GridDiagonal(mask);
  double far[3];
  for (int c = 0; c < 3; ++c)
    far[c] = start[c] + diagonal * direction[c];

  // Exit voxel: the nearest crossing of the grid's bounding planes ahead of the start.
  double bestT = std::numeric_limits<double>::infinity();
  MaskType::IndexType exit{};
  for (const auto& crossing : masklines::CrossingsWithGrid(mask, start, far))
    if (crossing.t > 0.0 && crossing.t < bestT) {
      bestT = crossing.t;
      exit = crossing.index;
    }
  MaskType::PointType p;
  for (int c = 0; c < 3; ++c)
    p[c] = start[c];
  MaskType::IndexType from;
  if (!std::isfinite(bestT) || !mask->TransformPhysicalPointToIndex(p, from))
    return -1.0;

  MaskType::IndexType lastInside = from;
  bool left = false;
  masklines::WalkLine(mask, from, exit, [&](int value, const MaskType::IndexType& index) {
    const bool inPhase = inside ? value == label : value != label;
    if (!inPhase) {
      left = true;
      return false;
    }
    lastInside = index;
    return true;
  });
  // The walk includes the exit voxel: a ray that never leaves the phase leaves the image.
  if (!left)
    return -1.0;
  const auto spacing = mask->GetSpacing();
  double length = 0;
  for (int c = 0; c < 3; ++c) {
    const double d = static_cast<double>(lastInside[c] - from[c]) * spacing[c];
    length += d * d;
  }
  return std::sqrt(length);
}

namespace {

// The rays start inside the phase, so each sees a radius, not a chord: the
// volume seen from a point is 4 pi / 3 times the mean cubed radius.
double StarVolumeOfMeanCube(double meanCube)
{
  return 4.0 * 3.14159265358979323846 / 3.0 * meanCube;
}

void RandomDirection(double direction[3])
{
  for (;;) {
    double v[3];
    for (double& component : v)
      component = 2.0 * static_cast<double>(std::rand()) / 2147483648.0 - 1.0;
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length <= 1.0 && length > 0.0) {
      for (int c = 0; c < 3; ++c)
        direction[c] = v[c] / length;
      return;
    }
  }
}

}  // namespace

StarVolumeResult StarVolume(const MaskType* mask, bool inside, int label)
{
  StarVolumeResult out;
  out.meanCube = out.volume = std::numeric_limits<double>::quiet_NaN();
  if (mask == nullptr)
    return out;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  if (size[0] < 3 || size[1] < 3 || size[2] < 3)
    return out;
  std::srand(23435235);
  double sum = 0;
  for (int candidate = 0; candidate < 100; ++candidate) {
    MaskType::IndexType index;
    for (int c = 0; c < 3; ++c)
      index[c] = std::rand() % static_cast<long>(size[c] - 2) + 1;
    MaskType::PointType p;
    mask->TransformIndexToPhysicalPoint(index, p);
    const bool inPhase = inside ? mask->GetPixel(index) == label : mask->GetPixel(index) != label;
    if (!inPhase)
      continue;
    ++out.samples;
    const double start[3] = {p[0], p[1], p[2]};
    for (int ray = 0; ray < 36; ++ray) {
      double direction[3];
      RandomDirection(direction);
      const double length = InterceptLength(mask, start, direction, inside, label);
      if (length != -1.0) {
        ++out.intercepts;
        sum += length * length * length;
      }
    }
  }
  if (out.intercepts == 0)
    return out;
  out.meanCube = sum / out.intercepts;
  out.volume = StarVolumeOfMeanCube(out.meanCube);
  return out;
}

StarVolumeResult StarVolume2D(const MaskType* mask, bool inside, int slice, int label)
{
  StarVolumeResult out;
  out.meanCube = out.volume = std::numeric_limits<double>::quiet_NaN();
  if (mask == nullptr)
    return out;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  if (size[0] < 3 || size[1] < 3 || slice < 0 || static_cast<std::size_t>(slice) >= size[2])
    return out;
  std::srand(23435235);
  double sum = 0;
  for (int drawn = 0; drawn < 1000000 && out.samples < 3000; ++drawn) {
    MaskType::IndexType index;
    index[0] = std::rand() % static_cast<long>(size[0] - 2) + 1;
    index[1] = std::rand() % static_cast<long>(size[1] - 2) + 1;
    index[2] = slice;
    const bool inPhase = inside ? mask->GetPixel(index) == label : mask->GetPixel(index) != label;
    if (!inPhase)
      continue;
    MaskType::PointType p;
    mask->TransformIndexToPhysicalPoint(index, p);
    const double start[3] = {p[0], p[1], p[2]};
    for (int ray = 0; ray < 36; ++ray) {
      double a = 0, b = 0, rho = 0;
      do {
        a = 2.0 * static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0) - 1.0;
        b = 2.0 * static_cast<double>(std::rand()) / (static_cast<double>(RAND_MAX) + 1.0) - 1.0;
        rho = std::sqrt(a * a + b * b);
      } while (rho > 1.0 || rho == 0.0);
      const double direction[3] = {a / rho, b / rho, 0.0};
      const double length = InterceptLength(mask, start, direction, inside, label);
      if (length != -1.0) {
        ++out.intercepts;
        sum += length * length * length;
      }
    }
    ++out.samples;
  }
  if (out.intercepts == 0)
    return out;
  // The same measure as the three-dimensional one, from rays of the slice's
  // plane: world units cubed.
  out.meanCube = sum / out.intercepts;
  out.volume = StarVolumeOfMeanCube(out.meanCube);
  return out;
}

double FractalDimension2D(const MaskType* mask, int slice, std::ostream& trace)
{
  if (mask == nullptr)
    return std::numeric_limits<double>::quiet_NaN();
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  if (slice < 0 || static_cast<std::size_t>(slice) >= size[2])
    return std::numeric_limits<double>::quiet_NaN();
  const long sizeX = static_cast<long>(size[0]), sizeY = static_cast<long>(size[1]);
  const unsigned char* plane = mask->GetBufferPointer() + static_cast<std::size_t>(slice) * sizeX * sizeY;
  std::vector<double> xs, ys;
  for (int i = 1; i <= 100 && i < 31; ++i) {
    const long s = 1L << i;
    trace << "b " << s << std::endl;
    const long nx = sizeX / s, ny = sizeY / s;
    if (nx == 0 || ny == 0)
      break;
    long count = 0;
    for (long by = 0; by < ny; ++by)
      for (long bx = 0; bx < nx; ++bx) {
        bool zero = false, nonZero = false;
        for (long y = by * s; y < by * s + s && !(zero && nonZero); ++y)
          for (long x = bx * s; x < bx * s + s; ++x)
            (plane[y * sizeX + x] == 0 ? zero : nonZero) = true;
        if (zero && nonZero)
          ++count;
      }
    // log 0 has no place in the fit: a size without boundary boxes is left out.
    if (count > 0) {
      const double logCount = std::log(static_cast<double>(count));
      const double logInverse = std::log(1.0 / static_cast<double>(s));
      trace << logCount << "," << logInverse << std::endl;
      ys.push_back(logCount);
      xs.push_back(logInverse);
    }
    if (count == nx * ny)
      break;
  }
  return LeastSquaresSlope(xs, ys);
}

}  // namespace morphometry
