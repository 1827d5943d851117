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

namespace {

// The normals of the boundary between the label and the other non-zero
// values, one for each voxel face that lies on it: the gradient, at the
// face's centre, of the label's indicator (1 in the label, 0 elsewhere)
// smoothed by a Gaussian of the same world width along every axis, so that
// a staircase of voxels reads as the surface it stands for on voxels of any
// shape. The faces are found by the voxel below them along each axis: a
// voxel's flags tell which of its faces toward higher indices lie on the
// boundary, and its slice's number plus its own where their normals start in
// the list.
class FaceNormals {
public:
  FaceNormals(const MaskType* mask, int label, double sigma)
  {
    const auto size = mask->GetBufferedRegion().GetSize();
    const auto spacing = mask->GetSpacing();
    for (int i = 0; i < 3; ++i) {
      n_[i] = static_cast<long>(size[i]);
      spacing_[i] = spacing[i];
    }
    stride_[0] = 1;
    stride_[1] = n_[0];
    stride_[2] = n_[0] * n_[1];
    const std::size_t count = static_cast<std::size_t>(n_[0] * n_[1] * n_[2]);
    const unsigned char* voxels = mask->GetBufferPointer();
    // 1 the label, 2 another non-zero value, 0 the background.
    auto phase = [&](std::size_t i) { return voxels[i] == 0 ? 0 : voxels[i] == label ? 1 : 2; };
    flags_.assign(count, 0);
    first_.assign(count, 0);
    slice_.assign(static_cast<std::size_t>(n_[2]), 0);
    std::uint64_t faces = 0;
    for (long z = 0; z < n_[2]; ++z) {
      slice_[static_cast<std::size_t>(z)] = faces;
      for (long y = 0; y < n_[1]; ++y)
        for (long x = 0; x < n_[0]; ++x) {
          const std::size_t i = static_cast<std::size_t>(x + y * stride_[1] + z * stride_[2]);
          const long at[3] = {x, y, z};
          unsigned char f = 0;
          for (int axis = 0; axis < 3; ++axis)
            if (at[axis] + 1 < n_[axis] && (phase(i) | phase(i + static_cast<std::size_t>(stride_[axis]))) == 3)
              f = static_cast<unsigned char>(f | (1 << axis));
          flags_[i] = f;
          first_[i] = static_cast<std::uint32_t>(faces - slice_[static_cast<std::size_t>(z)]);
          faces += static_cast<unsigned>(__builtin_popcount(f));
        }
    }
    normals_.assign(static_cast<std::size_t>(faces) * 3, 0.0f);
    if (faces == 0)
      return;

    // For each face axis, the voxels within three widths of a face's centre
    // (it lies half a voxel above its lower voxel along that axis): their
    // steps from the lower voxel, their buffer offsets and their weights
    // times their world offsets from the centre.
    struct Tap {
      long step[3];
      long offset;
      double w[3];
    };
    std::vector<Tap> taps[3];
    long reach[3];
    for (int c = 0; c < 3; ++c)
      reach[c] = static_cast<long>(std::ceil(3.0 * sigma / spacing[c])) + 1;
    for (int axis = 0; axis < 3; ++axis)
      for (long dz = -reach[2]; dz <= reach[2]; ++dz)
        for (long dy = -reach[1]; dy <= reach[1]; ++dy)
          for (long dx = -reach[0]; dx <= reach[0]; ++dx) {
            Tap tap{{dx, dy, dz}, dx + dy * stride_[1] + dz * stride_[2], {0, 0, 0}};
            double offset[3], distance = 0;
            for (int c = 0; c < 3; ++c) {
              offset[c] = (static_cast<double>(tap.step[c]) - (c == axis ? 0.5 : 0.0)) * spacing_[c];
              distance += offset[c] * offset[c];
            }
            // The Gaussian is cut at three widths from the face's centre.
            if (distance > 9 * sigma * sigma)
              continue;
            const double weight = std::exp(-distance / (2 * sigma * sigma));
            for (int c = 0; c < 3; ++c)
              tap.w[c] = weight * offset[c];
            taps[axis].push_back(tap);
          }
    // Slices shared out between threads; each face's place in the list is
    // fixed beforehand, so the result does not depend on their number.
    std::atomic<long> next{0};
    const auto computeSlices = [&] {
      for (long z = next++; z < n_[2]; z = next++)
        for (long y = 0; y < n_[1]; ++y)
          for (long x = 0; x < n_[0]; ++x) {
            const std::size_t i = static_cast<std::size_t>(x + y * stride_[1] + z * stride_[2]);
            std::uint64_t slot = slice_[static_cast<std::size_t>(z)] + first_[i];
            // Beyond the grid's border the border voxels are taken to go
            // on, so that a flat boundary meeting the border keeps its normal.
            const bool inner = x >= reach[0] && x + reach[0] < n_[0] && y >= reach[1] && y + reach[1] < n_[1] &&
                               z >= reach[2] && z + reach[2] < n_[2];
            for (int axis = 0; axis < 3; ++axis) {
              if ((flags_[i] & (1 << axis)) == 0)
                continue;
              double g[3] = {0, 0, 0};
              for (const Tap& tap : taps[axis]) {
                std::size_t u;
                if (inner) {
                  u = static_cast<std::size_t>(static_cast<long>(i) + tap.offset);
                } else {
                  const long cx = std::min(n_[0] - 1, std::max(0L, x + tap.step[0]));
                  const long cy = std::min(n_[1] - 1, std::max(0L, y + tap.step[1]));
                  const long cz = std::min(n_[2] - 1, std::max(0L, z + tap.step[2]));
                  u = static_cast<std::size_t>(cx + cy * stride_[1] + cz * stride_[2]);
                }
                if (voxels[u] != label)
                  continue;
                for (int c = 0; c < 3; ++c)
                  g[c] += tap.w[c];
              }
              for (int c = 0; c < 3; ++c)
                normals_[static_cast<std::size_t>(3 * slot) + static_cast<std::size_t>(c)] = static_cast<float>(g[c]);
              ++slot;
            }
          }
    };
    const unsigned threads = count < (1u << 18) ? 1u : measurethreads::ThreadsFor(8);
    measurethreads::RunShared(threads, computeSlices);
  }

  // The normal (not of unit length, along the grid's axes) of the face
  // between the voxel of buffer offset `lower` in slice `slice` and its
  // neighbour one step up along `axis`; none when that face is not on the
  // boundary.
  const float* Normal(long lower, long slice, int axis) const
  {
    const std::size_t i = static_cast<std::size_t>(lower);
    if ((flags_[i] & (1u << axis)) == 0)
      return nullptr;
    const unsigned below = static_cast<unsigned>(flags_[i]) & ((1u << axis) - 1u);
    const std::uint64_t slot = slice_[static_cast<std::size_t>(slice)] + first_[i] +
                               static_cast<unsigned>(__builtin_popcount(below));
    return &normals_[static_cast<std::size_t>(3 * slot)];
  }

private:
  long n_[3], stride_[3];
  double spacing_[3];
  // A slice holds at most three faces per voxel: a 32-bit count within the
  // slice, and a 64-bit one per slice, number every face of any grid.
  std::vector<unsigned char> flags_;
  std::vector<std::uint32_t> first_;
  std::vector<std::uint64_t> slice_;
  std::vector<float> normals_;
};

// The walk of one test line through the voxels of a mask: the line is a
// world line, each voxel the box of the points nearest to its centre, and
// the walk goes from face to face (in the grid's continuous index space,
// where the boxes are unit cubes and the line is still straight), so that
// every voxel the line passes through is met with the world length of the
// line inside it. A change is a step from a voxel of the label straight into
// one of another non-zero label or back; a voxel of value 0 breaks the run
// without one.
//
// The voxels' faces are all normal to the grid's axes, so a boundary that
// is not is a staircase, and a line crosses a staircase more often than the
// surface it stands for: a surface element of normal n is met by the lines
// of direction d as often as its area times |n . d|, but its staircase as
// often as its area times |n_x d_x| + |n_y d_y| + |n_z d_z|. Each change is
// therefore counted with the weight |n . d| / (|n_x d_x| + |n_y d_y| +
// |n_z d_z|), n the normal of the boundary where the line crosses it, taken
// from the gradient of the label's smoothed indicator on both sides of the
// face. Along a grid axis every weight is 1; along a flat, grid-aligned
// boundary too; the count of every other direction becomes that of the
// surface itself, not of its voxels.
class VoxelWalk {
public:
  VoxelWalk(const MaskType* mask, int label, const FaceNormals& normals) : mask_(mask), normals_(normals)
  {
    const auto region = mask->GetBufferedRegion();
    const auto size = region.GetSize();
    const auto spacing = mask->GetSpacing();
    const auto& inverse = mask->GetInverseDirection();
    for (int i = 0; i < 3; ++i) {
      size_[i] = static_cast<long>(size[i]);
      spacing_[i] = spacing[i];
      for (int j = 0; j < 3; ++j)
        toIndex_[i][j] = inverse[i][j] / spacing[i];
    }
    stride_[0] = 1;
    stride_[1] = size_[0];
    stride_[2] = size_[0] * size_[1];
    MaskType::PointType first;
    mask->TransformIndexToPhysicalPoint(region.GetIndex(), first);
    for (int c = 0; c < 3; ++c)
      first_[c] = first[c];
    phase_[0] = kOutside;
    for (int value = 1; value < 256; ++value)
      phase_[value] = value == label ? kLabel : kOther;
  }

  // Adds the line's changes, their weighted count and its world length
  // inside non-zero voxels; false when the line misses the grid.
  bool Add(const double point[3], const double direction[3], std::int64_t& changes, double& weighted,
           double& inside) const
  {
    // The line in index space: q(t) = q0 + t delta, t in world units; and
    // its direction along the grid's axes in world units.
    double q0[3], delta[3], along[3];
    for (int i = 0; i < 3; ++i) {
      q0[i] = delta[i] = 0;
      for (int j = 0; j < 3; ++j) {
        q0[i] += toIndex_[i][j] * (point[j] - first_[j]);
        delta[i] += toIndex_[i][j] * direction[j];
      }
      along[i] = delta[i] * spacing_[i];
    }
    // Cut to the box between the first and the last voxel centres; a grid one
    // voxel thick along an axis keeps that voxel's whole thickness.
    double enter = -std::numeric_limits<double>::infinity(), leave = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
      const double low = size_[i] > 1 ? 0.0 : -0.5, high = size_[i] > 1 ? static_cast<double>(size_[i] - 1) : 0.5;
      if (delta[i] == 0.0) {
        if (q0[i] < low || q0[i] >= high)
          return false;
        continue;
      }
      const double a = (low - q0[i]) / delta[i], b = (high - q0[i]) / delta[i];
      enter = std::max(enter, std::min(a, b));
      leave = std::min(leave, std::max(a, b));
    }
    if (!(leave > enter))
      return false;

    // The voxel the line is in where it enters, and when it next crosses a
    // face along each axis.
    long voxel[3], step[3];
    double nextFace[3], faceGap[3];
    const unsigned char* at = mask_->GetBufferPointer();
    for (int i = 0; i < 3; ++i) {
      voxel[i] = std::min(size_[i] - 1, std::max(0L, static_cast<long>(std::floor(q0[i] + enter * delta[i] + 0.5))));
      at += voxel[i] * stride_[i];
      if (delta[i] > 0) {
        step[i] = 1;
        nextFace[i] = (static_cast<double>(voxel[i]) + 0.5 - q0[i]) / delta[i];
        faceGap[i] = 1.0 / delta[i];
      } else if (delta[i] < 0) {
        step[i] = -1;
        nextFace[i] = (static_cast<double>(voxel[i]) - 0.5 - q0[i]) / delta[i];
        faceGap[i] = -1.0 / delta[i];
      } else {
        step[i] = 0;
        nextFace[i] = std::numeric_limits<double>::infinity();
        faceGap[i] = 0;
      }
    }
    // Local counts, so that the buffer reads need not reload them.
    unsigned char state = kOutside;
    std::int64_t found = 0;
    double weight = 0, length = 0, t = enter;
    int lastAxis = -1;
    // The walk's state in scalars, stepped without branches, since along a
    // slanted line the axes follow no pattern a branch predictor could and
    // values kept in registers need no trip through memory.
    double f0 = nextFace[0], f1 = nextFace[1], f2 = nextFace[2];
    const double g0 = faceGap[0], g1 = faceGap[1], g2 = faceGap[2];
    const long m0 = step[0] * stride_[0], m1 = step[1] * stride_[1], m2 = step[2] * stride_[2];
    long v0 = voxel[0], v1 = voxel[1], v2 = voxel[2];
    for (;;) {
      const bool yFirst = f1 < f0;
      const double nearer = yFirst ? f1 : f0;
      const bool zFirst = f2 < nearer;
      const int axis = zFirst ? 2 : static_cast<int>(yFirst);
      const double next = zFirst ? f2 : nearer;
      const double end = std::min(next, leave);
      // A line through a voxel's edge or corner meets the voxels beside it
      // for no length at all: they are not on the line.
      if (end > t) {
        const unsigned char phase = phase_[*at];
        length += phase != kOutside ? end - t : 0.0;
        if ((state | phase) == (kLabel | kOther)) {
          ++found;
          weight += Weight(at, v2, lastAxis, step[lastAxis], along);
        }
        state = phase;
        t = end;
      }
      if (next >= leave)
        break;
      const bool x = axis == 0, y = axis == 1, z = axis == 2;
      v0 += x ? step[0] : 0;
      v1 += y ? step[1] : 0;
      v2 += z ? step[2] : 0;
      if (static_cast<unsigned long>(v0) >= static_cast<unsigned long>(size_[0]) ||
          static_cast<unsigned long>(v1) >= static_cast<unsigned long>(size_[1]) ||
          static_cast<unsigned long>(v2) >= static_cast<unsigned long>(size_[2]))
        break;
      at += x ? m0 : y ? m1 : m2;
      f0 += x ? g0 : 0.0;
      f1 += y ? g1 : 0.0;
      f2 += z ? g2 : 0.0;
      lastAxis = axis;
    }
    changes += found;
    weighted += weight;
    inside += length;
    return true;
  }

private:
  // The weight of a change into the voxel at `at` from its neighbour one
  // `step` back along `axis`, for a line of grid direction `along`.
  double Weight(const unsigned char* at, long slice, int axis, long step, const double along[3]) const
  {
    const long offset = at - mask_->GetBufferPointer();
    // A line through a voxel's edge passes from one voxel into the one
    // beside it across no face: its change keeps the weight 1.
    const bool fromBelow = step > 0;
    const float* normal = normals_.Normal(fromBelow ? offset - stride_[axis] : offset,
                                          fromBelow && axis == 2 ? slice - 1 : slice, axis);
    if (normal == nullptr)
      return 1.0;
    double dot = 0, staircase = 0;
    for (int j = 0; j < 3; ++j) {
      dot += static_cast<double>(normal[j]) * along[j];
      staircase += std::abs(static_cast<double>(normal[j]) * along[j]);
    }
    return staircase > 0 ? std::abs(dot) / staircase : 1.0;
  }

  // Bits, so that an or of two neighbours tells a change.
  static constexpr unsigned char kOutside = 0, kLabel = 1, kOther = 2;
  const MaskType* mask_;
  const FaceNormals& normals_;
  long size_[3];
  long stride_[3];
  double spacing_[3];
  double toIndex_[3][3];
  double first_[3];
  unsigned char phase_[256];
};

// The width of the smoothing that gives the boundary's normals: 0.6 of the
// grid's coarsest voxel in world units along every axis. Wide enough that a
// staircase of steps one voxel high along any axis reads as the surface it
// stands for; narrow enough that walls and balls five voxels across keep
// their own normals.
double NormalScale(const MaskType* mask)
{
  const auto spacing = mask->GetSpacing();
  return 0.6 * std::max({spacing[0], spacing[1], spacing[2]});
}

}  // namespace

double AddMils3D(const MaskType* mask, std::vector<std::array<double, 3>>& points, int label,
                 const std::function<void(int)>& progress, const std::function<void(int, std::int64_t)>& sampled,
                 long* crossingLines)
{
  long lines = 0;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const auto spacing = mask->GetSpacing();
  // The lines lie one finest voxel spacing apart in world units, the same
  // density across every direction, so that no direction is read on more
  // lines than another.
  const double gap = std::min({spacing[0], spacing[1], spacing[2]});
  const long n = static_cast<long>(masklines::GridDiagonal(mask) / gap);
  const long k0 = n / -2;
  const MaskType::IndexType centreIndex = {
      {static_cast<long>(size[0] / 2), static_cast<long>(size[1] / 2), static_cast<long>(size[2] / 2)}};
  MaskType::PointType centre;
  mask->TransformIndexToPhysicalPoint(centreIndex, centre);

  const FaceNormals normals(mask, label, NormalScale(mask));
  const VoxelWalk walk(mask, label, normals);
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
      double weighted = 0;  // the crossings, each by its weight
      double length = 0;    // world length inside non-zero voxels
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
            if (walk.Add(p, d, out.crossings, out.weighted, out.length))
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
    double weighted = 0, path = 0;
    for (const Band& band : bands) {
      crossings += band.crossings;
      weighted += band.weighted;
      path += band.length;
      lines += band.lines;
    }
    if (sampled)
      sampled(i, crossings);
    if (crossings == 0 || !(weighted > 0))
      continue;  // no boundary along this direction: no intercept length
    const auto milValue = static_cast<float>(path / weighted);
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
