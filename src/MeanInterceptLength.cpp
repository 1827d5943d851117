#include "MeanInterceptLength.h"

#include "MaskLineWalk.h"
#include "MeasureThreads.h"

#include <itkCenteredEuler3DTransform.h>
#include <itkLevenbergMarquardtOptimizer.h>
#include <itkMultipleValuedCostFunction.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <vector>

namespace itk {

// Residuals x'^2 / a^2 + y'^2 / b^2 - 1 of the points rotated by the third
// parameter (when there is one) about the z axis.
class ExampleCostFunction2 : public MultipleValuedCostFunction {
public:
  ITK_DISALLOW_COPY_AND_MOVE(ExampleCostFunction2);
  using Self = ExampleCostFunction2;
  using Superclass = MultipleValuedCostFunction;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ExampleCostFunction2, MultipleValuedCostFunction);

  unsigned int GetNumberOfParameters() const override { return threeParameters ? 3 : 2; }
  unsigned int GetNumberOfValues() const override { return static_cast<unsigned int>(points.size()); }

  MeasureType GetValue(const ParametersType& parameters) const override
  {
    const double a = parameters[0], b = parameters[1];
    const double gamma = threeParameters ? parameters[2] : 0.0;
    auto rotation = CenteredEuler3DTransform<double>::New();
    rotation->SetRotation(0, 0, gamma);
    MeasureType residuals(GetNumberOfValues());
    for (std::size_t i = 0; i < points.size(); ++i) {
      CenteredEuler3DTransform<double>::InputPointType p;
      p[0] = points[i][0];
      p[1] = points[i][1];
      p[2] = 0;
      const auto q = rotation->TransformPoint(p);
      residuals[static_cast<unsigned int>(i)] = q[0] * q[0] / (a * a) + q[1] * q[1] / (b * b) - 1.0;
    }
    return residuals;
  }

  void GetDerivative(const ParametersType&, DerivativeType&) const override
  {
    throw ExceptionObject(__FILE__, __LINE__, "No derivative available.", "Unknown");
  }

  std::vector<std::array<double, 2>> points;
  bool threeParameters = false;

protected:
  ExampleCostFunction2() = default;
  ~ExampleCostFunction2() override = default;
};

// Residuals x'^2 / a^2 + y'^2 / b^2 + z'^2 / c^2 - 1 of the points turned by
// the Euler angles of parameters 3 to 5 (when the rotation is fitted).
class ExampleCostFunction : public MultipleValuedCostFunction {
public:
  ITK_DISALLOW_COPY_AND_MOVE(ExampleCostFunction);
  using Self = ExampleCostFunction;
  using Superclass = MultipleValuedCostFunction;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ExampleCostFunction, MultipleValuedCostFunction);

  unsigned int GetNumberOfParameters() const override { return rotation ? 6 : 3; }
  unsigned int GetNumberOfValues() const override { return static_cast<unsigned int>(points.size()); }

  MeasureType GetValue(const ParametersType& parameters) const override
  {
    const double a = parameters[0], b = parameters[1], c = parameters[2];
    auto turn = CenteredEuler3DTransform<double>::New();
    if (rotation)
      turn->SetRotation(parameters[3], parameters[4], parameters[5]);
    MeasureType residuals(GetNumberOfValues());
    for (std::size_t i = 0; i < points.size(); ++i) {
      CenteredEuler3DTransform<double>::InputPointType p;
      for (unsigned d = 0; d < 3; ++d)
        p[d] = points[i][d];
      const auto q = turn->TransformPoint(p);
      residuals[static_cast<unsigned int>(i)] = q[0] * q[0] / (a * a) + q[1] * q[1] / (b * b) + q[2] * q[2] / (c * c) - 1.0;
    }
    return residuals;
  }

  void GetDerivative(const ParametersType&, DerivativeType&) const override
  {
    throw ExceptionObject(__FILE__, __LINE__, "No derivative available.", "Unknown");
  }

  std::vector<std::array<double, 3>> points;
  bool rotation = false;

protected:
  ExampleCostFunction() = default;
  ~ExampleCostFunction() override = default;
};

}  // namespace itk

namespace mil {

void RandomDirection(double d[3])
{
  // Points of the cube kept when inside the unit ball, so that directions are
  // spread evenly over the sphere.
  for (;;) {
    for (int i = 0; i < 3; ++i)
      d[i] = 2.0 * static_cast<double>(std::rand()) / 2147483648.0 - 1.0;
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length <= 1.0 && length > 0.0) {
      for (int i = 0; i < 3; ++i)
        d[i] /= length;
      return;
    }
  }
}

std::array<double, 16> RotationFromVectors(const double a[3], const double b[3])
{
  double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double s = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  const double theta = std::atan2(s, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
  if (s != 0)
    for (double& v : c)
      v /= s;
  const double w = std::cos(theta / 2), x = std::sin(theta / 2) * c[0], y = std::sin(theta / 2) * c[1],
               z = std::sin(theta / 2) * c[2];
  const double k = 1.0 / (w * w + x * x + y * y + z * z);
  if (s == 0)
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return {k * (w * w + x * x - y * y - z * z), k * 2 * (x * y - w * z), k * 2 * (x * z + w * y), 0,
          k * 2 * (x * y + w * z), k * (w * w - x * x + y * y - z * z), k * 2 * (y * z - w * x), 0,
          k * 2 * (x * z - w * y), k * 2 * (y * z + w * x), k * (w * w - x * x - y * y + z * z), 0,
          0, 0, 0, 1};
}

namespace {

// What the test lines through one mask share, worked out once for all of them.
class LineSampler {
public:
  LineSampler(const MaskType* mask, int label)
      : mask_(mask), diagonal_(masklines::GridDiagonal(mask)), planes_(masklines::PlanesOfGrid(mask))
  {
    phase_[0] = kOutside;
    for (int value = 1; value < 256; ++value)
      phase_[value] = value == label ? kLabel : kOther;
  }

  // AddLineIntercepts for this mask and label.
  template <typename Count>
  bool Add(const double point[3], const double direction[3], Count& crossings, double lengths[3]) const
  {
    double from[3], to[3];
    for (int c = 0; c < 3; ++c) {
      from[c] = point[c] - diagonal_ * direction[c];
      to[c] = point[c] + diagonal_ * direction[c];
    }
    float entryT = std::numeric_limits<float>::infinity(), exitT = -std::numeric_limits<float>::infinity();
    MaskType::IndexType entry{}, exit{};
    int found = 0;
    masklines::ForEachCrossingWithGrid(mask_, planes_, from, to, [&](double t, const MaskType::IndexType& index) {
      ++found;
      const float tf = static_cast<float>(t);
      if (tf < 1.0f && tf < entryT) {
        entryT = tf;
        entry = index;
      }
      if (tf > 0.0f && tf > exitT) {
        exitT = tf;
        exit = index;
      }
    });
    if (found < 2 || !std::isfinite(entryT) || !std::isfinite(exitT))
      return false;

    // A change is a step from the label straight to another non-zero label
    // or back; background between them breaks the run without one. The
    // counts stay local so that the buffer reads need not reload them.
    unsigned char state = kOutside;
    long total = 0, inRegion = 0, changes = 0;
    masklines::WalkLine(mask_, entry, exit, [&](int value, const MaskType::IndexType&) {
      const unsigned char next = phase_[value];
      ++total;
      inRegion += next != kOutside;
      changes += (state | next) == (kLabel | kOther);
      state = next;
      return true;
    });
    crossings += static_cast<Count>(changes);
    const double fraction = total > 0 ? static_cast<double>(inRegion) / static_cast<double>(total) : 0.0;
    for (int c = 0; c < 3; ++c)
      lengths[c] += std::abs(static_cast<double>(exit[c] - entry[c])) * fraction;
    return true;
  }

private:
  // Bits, so that an or of two neighbours tells a change.
  static constexpr unsigned char kOutside = 0, kLabel = 1, kOther = 2;
  const MaskType* mask_;
  double diagonal_;
  masklines::GridPlanes planes_;
  unsigned char phase_[256];
};

}  // namespace

bool AddLineIntercepts(const MaskType* mask, const double point[3], const double direction[3], int& crossings,
                       double lengths[3], int label)
{
  return LineSampler(mask, label).Add(point, direction, crossings, lengths);
}

double AddMils2D(const MaskType* mask, std::vector<std::array<double, 2>>& points, int label, int slice)
{
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const auto spacing = mask->GetSpacing();
  // One line per in-plane voxel spacing, so fine grids get as many lines as voxels across.
  const double gap = std::min(spacing[0], spacing[1]);
  const double diagonal = std::sqrt((size[0] * spacing[0]) * (size[0] * spacing[0]) +
                                    (size[1] * spacing[1]) * (size[1] * spacing[1]));
  const long n = static_cast<long>(diagonal / gap);
  const long k0 = n / -2;
  MaskType::IndexType centreIndex = {{static_cast<long>(size[0] / 2), static_cast<long>(size[1] / 2), slice}};
  MaskType::PointType centre;
  mask->TransformIndexToPhysicalPoint(centreIndex, centre);

  const LineSampler sampler(mask, label);
  double sum = 0;
  for (int accepted = 0; accepted < 100;) {
    const double u = 2.0 * static_cast<double>(std::rand()) / 2147483648.0 - 1.0;
    const double v = 2.0 * static_cast<double>(std::rand()) / 2147483648.0 - 1.0;
    const double length = std::sqrt(u * u + v * v);
    if (length > 1.0 || length == 0.0)
      continue;
    ++accepted;
    const double d[3] = {u / length, v / length, 0.0};
    const double yAxis[3] = {0, 1, 0};
    const auto r = RotationFromVectors(yAxis, d);
    int crossings = 0;
    double lengths[3] = {0, 0, 0};
    for (long k = k0; k < k0 + n; ++k) {
      const double offset = static_cast<double>(k) * gap;
      const double p[3] = {centre[0] + r[0] * offset, centre[1] + r[4] * offset, centre[2]};
      sampler.Add(p, d, crossings, lengths);
    }
    const double w = lengths[0], h = lengths[1];
    const double lineLength = std::abs(w - h) + std::sqrt(2.0 * std::min(w, h) * std::min(w, h));
    const float milValue = static_cast<float>(lineLength / crossings);
    if (!std::isfinite(milValue))
      continue;
    sum += milValue;
    points.push_back({{milValue * d[0], milValue * d[1]}});
    points.push_back({{-milValue * d[0], -milValue * d[1]}});
  }
  return sum;
}

EllipseFit FitEllipse(const std::vector<std::array<double, 2>>& points, double start)
{
  EllipseFit fit;
  fit.anisotropy = std::numeric_limits<double>::quiet_NaN();
  if (points.size() < 6 || !(start > 0))
    return fit;
  auto run = [&points](bool threeParameters, const itk::OptimizerParameters<double>& initial) {
    auto cost = itk::ExampleCostFunction2::New();
    cost->points = points;
    cost->threeParameters = threeParameters;
    auto optimizer = itk::LevenbergMarquardtOptimizer::New();
    optimizer->SetCostFunction(cost);
    optimizer->SetNumberOfIterations(1000);
    optimizer->SetUseCostFunctionGradient(false);
    itk::LevenbergMarquardtOptimizer::ScalesType scales(initial.size());
    scales.Fill(0.01);
    if (threeParameters)
      scales[2] = 0.0001;
    optimizer->SetScales(scales);
    optimizer->SetValueTolerance(1e-5);
    optimizer->SetGradientTolerance(1e-5);
    optimizer->SetEpsilonFunction(1e-6);
    optimizer->SetInitialPosition(initial);
    optimizer->StartOptimization();
    return optimizer->GetCurrentPosition();
  };
  itk::OptimizerParameters<double> two(2);
  two[0] = two[1] = start;
  const auto axes = run(false, two);
  itk::OptimizerParameters<double> three(3);
  three[0] = axes[0];
  three[1] = axes[1];
  three[2] = 0;
  const auto result = run(true, three);
  fit.a = std::abs(result[0]);
  fit.b = std::abs(result[1]);
  fit.angle = result[2];
  const double minAxis = std::min(fit.a, fit.b), maxAxis = std::max(fit.a, fit.b);
  fit.anisotropy = maxAxis > 0 ? 1.0 - minAxis / maxAxis : std::numeric_limits<double>::quiet_NaN();
  return fit;
}

EllipseFit Anisotropy2D(const MaskType* mask, int label, int slice)
{
  EllipseFit none;
  none.anisotropy = std::numeric_limits<double>::quiet_NaN();
  if (mask == nullptr)
    return none;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  if (slice < 0 || static_cast<unsigned long>(slice) >= size[2])
    return none;
  std::srand(1234567890);
  std::vector<std::array<double, 2>> points;
  const double sum = AddMils2D(mask, points, label, slice);
  if (points.empty())
    return none;
  return FitEllipse(points, sum / static_cast<double>(points.size()));
}

int GetRandomDirection2D(double direction[2])
{
  int draws = 0;
  for (;;) {
    const double x = 2.0 * static_cast<double>(std::rand()) / 2147483648.0 - 1.0;
    const double y = 2.0 * static_cast<double>(std::rand()) / 2147483648.0 - 1.0;
    ++draws;
    const double length = std::sqrt(x * x + y * y);
    if (length <= 1.0 && length > 0.0) {
      direction[0] = x / length;
      direction[1] = y / length;
      return draws;
    }
  }
}

std::array<double, 16> PlanarRotationFromVectors(const double s[2], const double t[2])
{
  const double theta = std::atan2(s[0] * t[1] - s[1] * t[0], s[0] * t[0] + s[1] * t[1]);
  const double c = std::cos(theta), n = std::sin(theta);
  return {c, -n, 0, 0, n, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

double AddMils3D(const MaskType* mask, std::vector<std::array<double, 3>>& points, int label,
                 const std::function<void(int)>& progress, const std::function<void(int, std::int64_t)>& sampled,
                 long* crossingLines)
{
  long lines = 0;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const auto spacing = mask->GetSpacing();
  const double gap = std::min({spacing[0], spacing[1], spacing[2]});
  const long n = static_cast<long>(masklines::GridDiagonal(mask) / gap);
  const long k0 = n / -2;
  const MaskType::IndexType centreIndex = {
      {static_cast<long>(size[0] / 2), static_cast<long>(size[1] / 2), static_cast<long>(size[2] / 2)}};
  MaskType::PointType centre;
  mask->TransformIndexToPhysicalPoint(centreIndex, centre);

  const LineSampler sampler(mask, label);
  double sum = 0;
  bool fewerThreadsTold = false;
  for (int i = 0; i < 100; ++i) {
    if (progress)
      progress(i);
    double d[3];
    RandomDirection(d);
    const double zAxis[3] = {0, 0, 1};
    const auto r = RotationFromVectors(zAxis, d);
    // The n x n lines of a direction are walked in bands of rows on several
    // threads; each band keeps its own sums, added up in band order
    // afterwards, so the result does not depend on how many threads there
    // are. A band is walked across its rows first, so that neighbouring
    // lines of both directions read the same cache lines of the mask while
    // those are still in cache; row by row, the neighbour in the next row
    // came a whole row of lines later.
    // The crossings of one direction over all its lines pass 2^31 on large
    // grids of fine structure (2048^3 voxels of a period under 8 voxels).
    struct Band {
      std::int64_t crossings = 0;
      double lengths[3] = {0, 0, 0};  // index steps inside non-zero voxels, per axis
      long lines = 0;
    };
    constexpr long kBandRows = 16;
    const long bandCount = (std::max(n, 0L) + kBandRows - 1) / kBandRows;
    std::vector<Band> bands(static_cast<std::size_t>(bandCount));
    std::atomic<long> next{0};
    auto walkBands = [&] {
      for (long band = next++; band < bandCount; band = next++) {
        Band& out = bands[static_cast<std::size_t>(band)];
        const long firstRow = band * kBandRows, endRow = std::min(n, firstRow + kBandRows);
        for (long k = k0; k < k0 + n; ++k) {
          const double v = static_cast<double>(k) * gap;
          for (long row = firstRow; row < endRow; ++row) {
            const double u = static_cast<double>(k0 + row) * gap;
            const double p[3] = {centre[0] + r[0] * u + r[1] * v, centre[1] + r[4] * u + r[5] * v,
                                 centre[2] + r[8] * u + r[9] * v};
            if (sampler.Add(p, d, out.crossings, out.lengths))
              ++out.lines;
          }
        }
      }
    };
    // A small grid is walked faster than threads start.
    const unsigned threads = n < 128 ? 1u : measurethreads::ThreadsFor(8);
    if (measurethreads::RunShared(threads, walkBands) > 0 && !fewerThreadsTold) {
      std::cout << "Fewer threads than wanted could be started; the intercepts are walked on the others." << std::endl;
      fewerThreadsTold = true;
    }
    std::int64_t crossings = 0;
    double lengths[3] = {0, 0, 0};
    for (const Band& band : bands) {
      crossings += band.crossings;
      for (int c = 0; c < 3; ++c)
        lengths[c] += band.lengths[c];
      lines += band.lines;
    }
    if (sampled)
      sampled(i, crossings);
    if (crossings == 0)
      continue;  // no boundary along this direction: no intercept length
    // The test lines are parallel, so their per-axis extents add up to one
    // segment along d; its physical length is the path inside the structure.
    const double path = std::sqrt((lengths[0] * spacing[0]) * (lengths[0] * spacing[0]) +
                                  (lengths[1] * spacing[1]) * (lengths[1] * spacing[1]) +
                                  (lengths[2] * spacing[2]) * (lengths[2] * spacing[2]));
    const auto milValue = static_cast<float>(path / static_cast<double>(crossings));
    sum += milValue;
    points.push_back({{milValue * d[0], milValue * d[1], milValue * d[2]}});
    points.push_back({{-milValue * d[0], -milValue * d[1], -milValue * d[2]}});
  }
  if (crossingLines != nullptr)
    *crossingLines = lines;
  return sum;
}

EllipsoidFit FitEllipsoid(const std::vector<std::array<double, 3>>& points, double start)
{
  EllipsoidFit fit;
  fit.directions = static_cast<int>(points.size() / 2);
  fit.anisotropy = std::numeric_limits<double>::quiet_NaN();
  if (points.size() < 12 || !(start > 0))
    return fit;
  auto run = [&points](bool rotation, const itk::OptimizerParameters<double>& initial) {
    auto cost = itk::ExampleCostFunction::New();
    cost->points = points;
    cost->rotation = rotation;
    auto optimizer = itk::LevenbergMarquardtOptimizer::New();
    optimizer->SetCostFunction(cost);
    optimizer->SetNumberOfIterations(1000);
    optimizer->SetUseCostFunctionGradient(false);
    itk::LevenbergMarquardtOptimizer::ScalesType scales(initial.size());
    scales.Fill(0.01);
    for (unsigned k = 3; k < initial.size(); ++k)
      scales[k] = 0.0001;
    optimizer->SetScales(scales);
    optimizer->SetValueTolerance(1e-5);
    optimizer->SetGradientTolerance(1e-5);
    optimizer->SetEpsilonFunction(1e-6);
    optimizer->SetInitialPosition(initial);
    optimizer->StartOptimization();
    return optimizer->GetCurrentPosition();
  };
  itk::OptimizerParameters<double> axes(3);
  axes.Fill(start);
  const auto first = run(false, axes);
  itk::OptimizerParameters<double> six(6);
  six.Fill(0);
  for (unsigned k = 0; k < 3; ++k)
    six[k] = first[k];
  const auto result = run(true, six);
  fit.a = result[0];
  fit.b = result[1];
  fit.c = result[2];
  // Only squares enter the residuals: a semi-axis may come out negative.
  const double minAxis = std::min({std::abs(fit.a), std::abs(fit.b), std::abs(fit.c)});
  const double maxAxis = std::max({std::abs(fit.a), std::abs(fit.b), std::abs(fit.c)});
  fit.anisotropy = maxAxis > 0 ? 1.0 - minAxis / maxAxis : std::numeric_limits<double>::quiet_NaN();
  return fit;
}

EllipsoidFit Anisotropy3D(const MaskType* mask, int label, const std::function<void(int)>& progress)
{
  if (mask == nullptr || mask->GetLargestPossibleRegion().GetNumberOfPixels() == 0) {
    EllipsoidFit none;
    none.anisotropy = std::numeric_limits<double>::quiet_NaN();
    return none;
  }
  std::srand(1234567890);
  std::vector<std::array<double, 3>> points;
  const double sum = AddMils3D(mask, points, label, progress);
  return FitEllipsoid(points, points.empty() ? 0.0 : sum / static_cast<double>(points.size()));
}

}  // namespace mil
