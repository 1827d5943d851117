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
#include <memory>
#include <stdexcept>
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

// The set bits of a word, counted without the processor's own instruction,
// which the build's baseline instruction set lacks.
inline unsigned CountBits(std::uint64_t x)
{
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

// A boundary normal in 32 bits: the octahedral form of its direction (the
// components divided by the sum of their magnitudes, the half below the
// x-y plane folded over the upper one), each of the two coordinates in 16
// bits. That keeps the direction within about 5e-5 radians, and the grid's
// six axis directions exactly; a zero gradient stays one.
struct PackedNormal {
  std::int16_t u, v;
};
constexpr std::int16_t kNoNormal = std::numeric_limits<std::int16_t>::min();
constexpr double kPackedUnit = 32767.0;

inline double SignOf(double x)
{
  return x >= 0 ? 1.0 : -1.0;
}

PackedNormal Pack(const double g[3])
{
  const double sum = std::abs(g[0]) + std::abs(g[1]) + std::abs(g[2]);
  if (!(sum > 0))
    return {kNoNormal, kNoNormal};
  double u = g[0] / sum, v = g[1] / sum;
  if (g[2] < 0) {
    const double folded = (1 - std::abs(v)) * SignOf(u);
    v = (1 - std::abs(u)) * SignOf(v);
    u = folded;
  }
  return {static_cast<std::int16_t>(std::lround(u * kPackedUnit)),
          static_cast<std::int16_t>(std::lround(v * kPackedUnit))};
}

// The direction back, not of unit length; false for a zero gradient.
inline bool Unpack(PackedNormal packed, double n[3])
{
  if (packed.u == kNoNormal)
    return false;
  double u = packed.u / kPackedUnit, v = packed.v / kPackedUnit;
  const double w = 1 - std::abs(u) - std::abs(v);
  if (w < 0) {
    const double unfolded = (1 - std::abs(v)) * SignOf(u);
    v = (1 - std::abs(u)) * SignOf(v);
    u = unfolded;
  }
  n[0] = u;
  n[1] = v;
  n[2] = w;
  return true;
}

// The normals of the boundary between the label and the other non-zero
// values, one for each voxel face that lies on it: the gradient, at the
// face's centre, of the label's indicator (1 in the label, 0 elsewhere)
// smoothed by a Gaussian of the same world width along every axis, so that
// a staircase of voxels reads as the surface it stands for on voxels of any
// shape. For one slice, only its faces along x and y, smoothed within the
// slice: the slice's own boundary curves.
//
// A face is found by the voxel below it along its axis. Per block of 64
// voxels in buffer order, three words of 64 bits tell which of their faces
// toward higher indices lie on the boundary, and a count where the block's
// normals start in the list (within its group of 1024 blocks, whose own start
// is a 64-bit count). The faces of a block are listed x faces first, then y,
// then z, each in voxel order. That costs half a byte a voxel and four bytes
// a face, and a lookup reads one block and one normal.
class FaceNormals {
public:
  FaceNormals(const MaskType* mask, int label, double sigma, long slice)
  {
    const auto size = mask->GetBufferedRegion().GetSize();
    const auto spacing = mask->GetSpacing();
    for (int i = 0; i < 3; ++i)
      n_[i] = static_cast<long>(size[i]);
    const long stride[3] = {1, n_[0], n_[0] * n_[1]};
    const bool planar = slice >= 0;
    base_ = planar ? slice * stride[2] : 0;
    const std::size_t count = static_cast<std::size_t>(planar ? n_[0] * n_[1] : n_[0] * n_[1] * n_[2]);
    const unsigned char* voxels = mask->GetBufferPointer();
    // 1 the label, 2 another non-zero value, 0 the background.
    unsigned char phase[256];
    phase[0] = 0;
    for (int value = 1; value < 256; ++value)
      phase[value] = value == label ? 1 : 2;
    blocks_.assign((count + kBlockVoxels - 1) >> kBlockShift, Block{});
    groups_.assign((blocks_.size() + kGroupBlocks - 1) >> kGroupShift, 0);
    const std::size_t blockCount = blocks_.size(), groupCount = groups_.size();
    // Groups are shared out between threads; each face's place in the list
    // follows from the counts alone, so the result does not depend on their number.
    const unsigned threads = count < (1u << 18) ? 1u : measurethreads::ThreadsFor(8);
    const auto coordinates = [this](long offset, long at[3]) {
      at[0] = offset % n_[0];
      at[1] = (offset / n_[0]) % n_[1];
      at[2] = offset / (n_[0] * n_[1]);
    };

    std::atomic<std::size_t> next{0};
    const auto findFaces = [&] {
      for (std::size_t g = next++; g < groupCount; g = next++) {
        std::uint32_t within = 0;
        const std::size_t end = std::min(blockCount, (g + 1) << kGroupShift);
        for (std::size_t b = g << kGroupShift; b < end; ++b) {
          Block& block = blocks_[b];
          block.before = within;
          const std::size_t first = b << kBlockShift, last = std::min(count, first + kBlockVoxels);
          long offset = base_ + static_cast<long>(first), at[3];
          coordinates(offset, at);
          for (std::size_t v = first; v < last; ++v, ++offset) {
            const unsigned here = phase[voxels[offset]];
            const std::uint64_t bit = std::uint64_t{1} << (v - first);
            if (here != 0)
              for (int axis = 0; axis < (planar ? 2 : 3); ++axis)
                if (at[axis] + 1 < n_[axis] && (here | phase[voxels[offset + stride[axis]]]) == 3)
                  block.faces[axis] |= bit;
            if (++at[0] == n_[0]) {
              at[0] = 0;
              if (++at[1] == n_[1]) {
                at[1] = 0;
                ++at[2];
              }
            }
          }
          block.yFirst = static_cast<std::uint16_t>(CountBits(block.faces[0]));
          block.zFirst = static_cast<std::uint16_t>(block.yFirst + CountBits(block.faces[1]));
          within += block.zFirst + CountBits(block.faces[2]);
        }
        groups_[g] = within;
      }
    };
    measurethreads::RunShared(threads, findFaces);
    std::uint64_t faces = 0;
    for (std::uint64_t& group : groups_) {
      const std::uint64_t inGroup = group;
      group = faces;
      faces += inGroup;
    }
    normals_.resize(static_cast<std::size_t>(faces));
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
      reach[c] = planar && c == 2 ? 0 : static_cast<long>(std::ceil(3.0 * sigma / spacing[c])) + 1;
    for (int axis = 0; axis < 3; ++axis)
      for (long dz = -reach[2]; dz <= reach[2]; ++dz)
        for (long dy = -reach[1]; dy <= reach[1]; ++dy)
          for (long dx = -reach[0]; dx <= reach[0]; ++dx) {
            Tap tap{{dx, dy, dz}, dx + dy * stride[1] + dz * stride[2], {0, 0, 0}};
            double offset[3], distance = 0;
            for (int c = 0; c < 3; ++c) {
              offset[c] = (static_cast<double>(tap.step[c]) - (c == axis ? 0.5 : 0.0)) * spacing[c];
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
    const auto gradient = [&](long offset, int axis, double g[3]) {
      long at[3];
      coordinates(offset, at);
      // Beyond the grid's border the border voxels are taken to go on, so
      // that a flat boundary meeting the border keeps its normal.
      bool inner = true;
      for (int c = 0; c < 3; ++c)
        inner = inner && at[c] >= reach[c] && at[c] + reach[c] < n_[c];
      g[0] = g[1] = g[2] = 0;
      for (const Tap& tap : taps[axis]) {
        long u = offset + tap.offset;
        if (!inner) {
          u = 0;
          for (int c = 0; c < 3; ++c)
            u += std::min(n_[c] - 1, std::max(0L, at[c] + tap.step[c])) * stride[c];
        }
        if (voxels[u] != label)
          continue;
        for (int c = 0; c < 3; ++c)
          g[c] += tap.w[c];
      }
    };
    next = 0;
    const auto computeGroups = [&] {
      for (std::size_t g = next++; g < groupCount; g = next++) {
        const std::size_t end = std::min(blockCount, (g + 1) << kGroupShift);
        for (std::size_t b = g << kGroupShift; b < end; ++b) {
          const Block& block = blocks_[b];
          std::uint64_t slot = groups_[g] + block.before;
          for (int axis = 0; axis < 3; ++axis)
            for (std::uint64_t word = block.faces[axis]; word != 0; word &= word - 1) {
              const long offset = base_ + static_cast<long>((b << kBlockShift) + __builtin_ctzll(word));
              double n[3];
              gradient(offset, axis, n);
              normals_[static_cast<std::size_t>(slot++)] = Pack(n);
            }
        }
      }
    };
    measurethreads::RunShared(threads, computeGroups);
  }

  // The normal (along the grid's axes, not of unit length) of the face
  // between the voxel of buffer offset `lower` and its neighbour one step up
  // along `axis`; false when that face is not on the boundary or the
  // smoothed label has no gradient there.
  bool Normal(long lower, int axis, double n[3]) const
  {
    const std::uint64_t slot = Slot(lower, axis);
    return slot != kNoSlot && Unpack(normals_[static_cast<std::size_t>(slot)], n);
  }

  // The same in three steps, for many faces at once: the reads of the next
  // step's memory are asked for before any is needed, so that they arrive
  // together rather than one after the other.
  void Prefetch(long lower) const
  {
    __builtin_prefetch(&blocks_[static_cast<std::size_t>(lower - base_) >> kBlockShift]);
  }
  static constexpr std::uint64_t kNoSlot = ~std::uint64_t{0};
  // The face's place in the list of normals; kNoSlot when it is not on the boundary.
  std::uint64_t Slot(long lower, int axis) const
  {
    const auto v = static_cast<std::size_t>(lower - base_);
    const std::size_t b = v >> kBlockShift;
    const Block& block = blocks_[b];
    const unsigned j = static_cast<unsigned>(v & (kBlockVoxels - 1));
    const std::uint64_t word = block.faces[axis];
    if (((word >> j) & 1u) == 0)
      return kNoSlot;
    const unsigned start = axis == 0 ? 0u : axis == 1 ? block.yFirst : block.zFirst;
    return groups_[b >> kGroupShift] + block.before + start + CountBits(word & ((std::uint64_t{1} << j) - 1));
  }
  void PrefetchNormal(std::uint64_t slot) const
  {
    if (slot != kNoSlot)
      __builtin_prefetch(&normals_[static_cast<std::size_t>(slot)]);
  }
  bool NormalAt(std::uint64_t slot, double n[3]) const
  {
    return slot != kNoSlot && Unpack(normals_[static_cast<std::size_t>(slot)], n);
  }

  // The bytes the lists hold.
  std::size_t Bytes() const
  {
    return blocks_.size() * sizeof(Block) + groups_.size() * sizeof(std::uint64_t) +
           normals_.size() * sizeof(PackedNormal);
  }

private:
  static constexpr unsigned kBlockShift = 6, kGroupShift = 10;
  static constexpr std::size_t kBlockVoxels = std::size_t{1} << kBlockShift;
  static constexpr std::size_t kGroupBlocks = std::size_t{1} << kGroupShift;
  struct alignas(32) Block {
    std::uint64_t faces[3] = {0, 0, 0};  // bit j of word a: voxel j's face up along axis a
    std::uint32_t before = 0;            // the faces of the group's blocks before this one
    std::uint16_t yFirst = 0, zFirst = 0;
  };
  long n_[3];
  long base_ = 0;  // buffer offset of the first voxel: 0, or the slice's first
  std::vector<Block> blocks_;
  std::vector<std::uint64_t> groups_;
  std::vector<PackedNormal> normals_;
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
// surface itself, not of its voxels. In one slice the same holds of its
// boundary curves and their normals within the slice.
class VoxelWalk {
public:
  // `slice` < 0: lines through the whole grid; else lines in that X-Y slice,
  // which keeps its voxels' whole thickness.
  VoxelWalk(const MaskType* mask, int label, const FaceNormals& normals, long slice)
      : buffer_(mask->GetBufferPointer()), normals_(normals), slice_(slice)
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
    first_ = slice >= 0 ? slice * stride_[2] : 0;
    voxels_ = static_cast<unsigned long>(slice >= 0 ? stride_[2] : stride_[2] * size_[2]);
    maxSteps_ = static_cast<std::size_t>(size_[0] + size_[1] + size_[2]) + 3;
    MaskType::PointType origin;
    mask->TransformIndexToPhysicalPoint(region.GetIndex(), origin);
    for (int c = 0; c < 3; ++c)
      origin_[c] = origin[c];
    phase_[0] = kOutside;
    for (int value = 1; value < 256; ++value)
      phase_[value] = value == label ? kLabel : kOther;
  }

  // Adds the line's changes, their weighted count and its world length
  // inside non-zero voxels; false when the line misses the grid. `events`
  // is room for the walk's own use, kept from line to line.
  bool Add(const double point[3], const double direction[3], std::vector<std::uint64_t>& events,
           std::int64_t& changes, double& weighted, double& inside) const
  {
    // The line in index space: q(t) = q0 + t delta, t in world units; and
    // its direction along the grid's axes in world units.
    double q0[3], delta[3], along[3];
    for (int i = 0; i < 3; ++i) {
      q0[i] = delta[i] = 0;
      for (int j = 0; j < 3; ++j) {
        q0[i] += toIndex_[i][j] * (point[j] - origin_[j]);
        delta[i] += toIndex_[i][j] * direction[j];
      }
    }
    if (slice_ >= 0) {
      q0[2] = static_cast<double>(slice_);
      delta[2] = 0;
    }
    for (int i = 0; i < 3; ++i)
      along[i] = delta[i] * spacing_[i];
    // Cut to the box between the first and the last voxel centres; a grid one
    // voxel thick along an axis, or the one slice, keeps that voxel's whole
    // thickness.
    double enter = -std::numeric_limits<double>::infinity(), leave = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
      double low = 0.0, high = static_cast<double>(size_[i] - 1);
      if (i == 2 && slice_ >= 0) {
        low = static_cast<double>(slice_) - 0.5;
        high = static_cast<double>(slice_) + 0.5;
      } else if (size_[i] == 1) {
        low = -0.5;
        high = 0.5;
      }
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
    long step[3], at = 0;
    double nextFace[3], faceGap[3];
    for (int i = 0; i < 3; ++i) {
      const long voxel =
          std::min(size_[i] - 1, std::max(0L, static_cast<long>(std::floor(q0[i] + enter * delta[i] + 0.5))));
      at += voxel * stride_[i];
      if (delta[i] > 0) {
        step[i] = 1;
        nextFace[i] = (static_cast<double>(voxel) + 0.5 - q0[i]) / delta[i];
        faceGap[i] = 1.0 / delta[i];
      } else if (delta[i] < 0) {
        step[i] = -1;
        nextFace[i] = (static_cast<double>(voxel) - 0.5 - q0[i]) / delta[i];
        faceGap[i] = -1.0 / delta[i];
      } else {
        step[i] = 0;
        nextFace[i] = std::numeric_limits<double>::infinity();
        faceGap[i] = 0;
      }
    }
    // The walk's state in scalars, stepped without branches, since along a
    // slanted line the axes follow no pattern a branch predictor could and
    // values kept in registers need no trip through memory. The changes
    // too: each step writes the face it crossed into `events` and counts it
    // only when it was a change, and their weights are worked out after the
    // walk, so that the changes, which no predictor foresees, stall neither
    // the walk nor the reads of the voxels ahead. A line steps at most once
    // across each voxel face of the grid along its way, so the list holds
    // every step; the line stays within the box of voxel centres and never
    // steps out of the grid, and the offset's one bound keeps that true of
    // any rounding.
    if (events.size() < maxSteps_)
      events.resize(maxSteps_);
    std::uint64_t* const event = events.data();
    const unsigned char* const buffer = buffer_;
    const unsigned char* const phases = phase_;
    std::size_t count = 0;
    unsigned state = kOutside;
    double length = 0, t = enter;
    double f0 = nextFace[0], f1 = nextFace[1], f2 = nextFace[2];
    const double g0 = faceGap[0], g1 = faceGap[1], g2 = faceGap[2];
    const long m0 = step[0] * stride_[0], m1 = step[1] * stride_[1], m2 = step[2] * stride_[2];
    // From the voxel stepped into back to the lower voxel of the face crossed.
    const long b0 = step[0] > 0 ? -stride_[0] : 0, b1 = step[1] > 0 ? -stride_[1] : 0,
               b2 = step[2] > 0 ? -stride_[2] : 0;
    std::uint64_t crossed = 0;  // the last face crossed: its lower voxel's offset times 4, plus its axis
    for (std::size_t i = 0; i < maxSteps_; ++i) {
      const bool yFirst = f1 < f0;
      const double nearer = yFirst ? f1 : f0;
      const bool zFirst = f2 < nearer;
      const double next = zFirst ? f2 : nearer;
      const double end = std::min(next, leave);
      // A line through a voxel's edge or corner meets the voxels beside it
      // for no length at all: they are not on the line.
      const bool met = end > t;
      const unsigned phase = phases[buffer[at]];
      length += met && phase != kOutside ? end - t : 0.0;
      event[count] = crossed;
      count += met && (state | phase) == (kLabel | kOther);
      state = met ? phase : state;
      t = met ? end : t;
      if (next >= leave)
        break;
      const bool x = !zFirst && !yFirst, y = !zFirst && yFirst;
      at += x ? m0 : y ? m1 : m2;
      if (static_cast<unsigned long>(at - first_) >= voxels_)
        break;
      f0 += x ? g0 : 0.0;
      f1 += y ? g1 : 0.0;
      f2 += zFirst ? g2 : 0.0;
      crossed = static_cast<std::uint64_t>(at + (x ? b0 : y ? b1 : b2)) << 2 | (x ? 0u : y ? 1u : 2u);
    }
    // The weights in three passes over the line's changes: the blocks of
    // their faces asked for, then their places in the list of normals, then
    // the normals themselves.
    for (std::size_t e = 0; e < count; ++e)
      normals_.Prefetch(static_cast<long>(event[e] >> 2));
    for (std::size_t e = 0; e < count; ++e) {
      event[e] = normals_.Slot(static_cast<long>(event[e] >> 2), static_cast<int>(event[e] & 3u));
      normals_.PrefetchNormal(event[e]);
    }
    double weight = 0;
    for (std::size_t e = 0; e < count; ++e)
      weight += Weight(event[e], along);
    changes += static_cast<std::int64_t>(count);
    weighted += weight;
    inside += length;
    return true;
  }

private:
  // The weight of a change across the face of place `slot` in the list of
  // normals, for a line of grid direction `along`.
  double Weight(std::uint64_t slot, const double along[3]) const
  {
    // A line through a voxel's edge passes from one voxel into the one
    // beside it across no face: its change keeps the weight 1.
    double normal[3];
    if (!normals_.NormalAt(slot, normal))
      return 1.0;
    double dot = 0, staircase = 0;
    for (int j = 0; j < 3; ++j) {
      dot += normal[j] * along[j];
      staircase += std::abs(normal[j] * along[j]);
    }
    return staircase > 0 ? std::abs(dot) / staircase : 1.0;
  }

  // Bits, so that an or of two neighbours tells a change.
  static constexpr unsigned char kOutside = 0, kLabel = 1, kOther = 2;
  const unsigned char* buffer_;
  const FaceNormals& normals_;
  long slice_;
  long size_[3];
  long stride_[3];
  long first_;              // buffer offset of the walk's first voxel
  unsigned long voxels_;    // voxels the walk may visit from there
  std::size_t maxSteps_;    // more than the voxels a line can pass
  double spacing_[3];
  double toIndex_[3][3];
  double origin_[3];
  unsigned char phase_[256];
};

// The width of the smoothing that gives the boundary's normals, in world
// units along every axis. In the volume 0.6 of the coarsest voxel side: wide
// enough that a staircase of steps one voxel high along any axis reads as
// the surface it stands for, narrow enough that balls five voxels across
// keep their own normals (at 0.9 sides their fabric on voxels twice as deep
// comes out 0.44 where it is 0.5). In one slice one coarsest pixel side: the
// staircase of a boundary curve 20 degrees off a grid axis has steps three
// pixels long, which 0.6 sides leave standing (bands at that angle read a
// degree of anisotropy of 0.73 where it is 1; 1.00 at one side).
double NormalScale(const MaskType* mask, bool planar)
{
  const auto spacing = mask->GetSpacing();
  return planar ? std::max(spacing[0], spacing[1]) : 0.6 * std::max({spacing[0], spacing[1], spacing[2]});
}

}  // namespace

struct InterceptLines::Lines {
  Lines(const MaskType* mask, int label, long slice)
      : normals(mask, label, NormalScale(mask, slice >= 0), slice), walk(mask, label, normals, slice)
  {
  }
  FaceNormals normals;
  VoxelWalk walk;
  bool planar = false;
  double centre[3] = {0, 0, 0};
  double axisX[3] = {1, 0, 0}, axisY[3] = {0, 1, 0};  // the slice's world axes
  double gap = 1;
  long n = 0;  // lines per side of the square (3-D) or in all (one slice)
};

InterceptLines::InterceptLines(const MaskType* mask, int label, int slice)
{
  const auto size = mask->GetBufferedRegion().GetSize();
  const auto spacing = mask->GetSpacing();
  const bool planar = slice >= 0;
  if (planar && static_cast<unsigned long>(slice) >= size[2])
    throw std::out_of_range("The slice lies outside the grid.");
  lines_ = std::make_unique<Lines>(mask, label, planar ? slice : -1);
  Lines& lines = *lines_;
  lines.planar = planar;
  MaskType::IndexType centreIndex = {
      {static_cast<long>(size[0] / 2), static_cast<long>(size[1] / 2), static_cast<long>(size[2] / 2)}};
  if (planar) {
    // One line per in-plane voxel spacing, so fine grids get as many lines as voxels across.
    lines.gap = std::min(spacing[0], spacing[1]);
    const double diagonal = std::sqrt((size[0] * spacing[0]) * (size[0] * spacing[0]) +
                                      (size[1] * spacing[1]) * (size[1] * spacing[1]));
    lines.n = static_cast<long>(diagonal / lines.gap);
    centreIndex[2] = slice;
    const auto& turn = mask->GetDirection();
    for (int c = 0; c < 3; ++c) {
      lines.axisX[c] = turn[c][0];
      lines.axisY[c] = turn[c][1];
    }
  } else {
    // The lines lie one finest voxel spacing apart in world units, the same
    // density across every direction, so that no direction is read on more
    // lines than another.
    lines.gap = std::min({spacing[0], spacing[1], spacing[2]});
    lines.n = static_cast<long>(masklines::GridDiagonal(mask) / lines.gap);
  }
  MaskType::PointType centre;
  mask->TransformIndexToPhysicalPoint(centreIndex, centre);
  for (int c = 0; c < 3; ++c)
    lines.centre[c] = centre[c];
}

InterceptLines::~InterceptLines() = default;

std::size_t InterceptLines::Bytes() const
{
  return lines_->normals.Bytes();
}

DirectionSums InterceptLines::Sample(const double direction[3]) const
{
  const Lines& lines = *lines_;
  const long n = std::max(lines.n, 0L), k0 = n / -2;
  double d[3], across[3] = {0, 0, 0}, second[3] = {0, 0, 0};
  long columns = n;
  if (lines.planar) {
    // n lines across the slice through its middle, the perpendicular of
    // (u, v) within it being (v, -u).
    for (int c = 0; c < 3; ++c) {
      d[c] = direction[0] * lines.axisX[c] + direction[1] * lines.axisY[c];
      across[c] = direction[1] * lines.axisX[c] - direction[0] * lines.axisY[c];
    }
    columns = 1;
  } else {
    // A square of n x n lines through the grid's middle, across d.
    for (int c = 0; c < 3; ++c)
      d[c] = direction[c];
    const double zAxis[3] = {0, 0, 1};
    const auto r = RotationFromVectors(zAxis, d);
    for (int c = 0; c < 3; ++c) {
      across[c] = r[4 * c];
      second[c] = r[4 * c + 1];
    }
  }
  const long c0 = columns / -2;
  // The lines are walked in bands of rows on several threads; each band
  // keeps its own sums, added up in band order afterwards, so the result
  // does not depend on how many threads there are. A band is walked across
  // its rows first, so that neighbouring lines of both directions read the
  // same cache lines of the mask while those are still in cache; row by row,
  // the neighbour in the next row came a whole row of lines later.
  constexpr long kBandRows = 16;
  const long bandCount = (n + kBandRows - 1) / kBandRows;
  std::vector<DirectionSums> bands(static_cast<std::size_t>(bandCount));
  std::atomic<long> next{0};
  auto walkBands = [&] {
    std::vector<std::uint64_t> events;
    for (long band = next++; band < bandCount; band = next++) {
      DirectionSums& out = bands[static_cast<std::size_t>(band)];
      const long firstRow = band * kBandRows, endRow = std::min(n, firstRow + kBandRows);
      for (long k = c0; k < c0 + columns; ++k) {
        const double v = static_cast<double>(k) * lines.gap;
        for (long row = firstRow; row < endRow; ++row) {
          const double u = static_cast<double>(k0 + row) * lines.gap;
          const double p[3] = {lines.centre[0] + across[0] * u + second[0] * v,
                               lines.centre[1] + across[1] * u + second[1] * v,
                               lines.centre[2] + across[2] * u + second[2] * v};
          if (lines.walk.Add(p, d, events, out.changes, out.weighted, out.length))
            ++out.lines;
        }
      }
    }
  };
  // A small set of lines is walked faster than threads start.
  const unsigned threads = n * columns < 16384 ? 1u : measurethreads::ThreadsFor(8);
  DirectionSums sums;
  sums.threadsMissing = measurethreads::RunShared(threads, walkBands);
  for (const DirectionSums& band : bands) {
    sums.changes += band.changes;
    sums.weighted += band.weighted;
    sums.length += band.length;
    sums.lines += band.lines;
  }
  return sums;
}

double AddMils2D(const MaskType* mask, std::vector<std::array<double, 2>>& points, int label, int slice)
{
  if (slice < 0 || static_cast<unsigned long>(slice) >= mask->GetBufferedRegion().GetSize()[2])
    return 0.0;
  const InterceptLines lines(mask, label, slice);
  double sum = 0;
  for (int i = 0; i < 100; ++i) {
    double d[3] = {0, 0, 0};
    GetRandomDirection2D(d);
    const DirectionSums sums = lines.Sample(d);
    if (sums.changes == 0 || !(sums.weighted > 0))
      continue;  // no boundary along this direction: no intercept length
    const auto milValue = static_cast<float>(sums.length / sums.weighted);
    sum += milValue;
    points.push_back({{milValue * d[0], milValue * d[1]}});
    points.push_back({{-milValue * d[0], -milValue * d[1]}});
  }
  return sum;
}

namespace {

// The fits' one Levenberg-Marquardt run from `initial`: numeric gradients,
// the axes' and angles' own scales, and the position it ends at.
itk::OptimizerParameters<double> LeastSquaresFit(itk::MultipleValuedCostFunction* cost,
                                                 const itk::LevenbergMarquardtOptimizer::ScalesType& scales,
                                                 const itk::OptimizerParameters<double>& initial)
{
  auto optimizer = itk::LevenbergMarquardtOptimizer::New();
  optimizer->SetCostFunction(cost);
  optimizer->SetNumberOfIterations(1000);
  optimizer->SetUseCostFunctionGradient(false);
  optimizer->SetScales(scales);
  optimizer->SetValueTolerance(1e-5);
  optimizer->SetGradientTolerance(1e-5);
  optimizer->SetEpsilonFunction(1e-6);
  optimizer->SetInitialPosition(initial);
  optimizer->StartOptimization();
  return optimizer->GetCurrentPosition();
}

}  // namespace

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
    itk::LevenbergMarquardtOptimizer::ScalesType scales(initial.size());
    scales.Fill(0.01);
    if (threeParameters)
      scales[2] = 0.0001;
    return LeastSquaresFit(cost, scales, initial);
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
  const InterceptLines sampler(mask, label);
  double sum = 0;
  bool fewerThreadsTold = false;
  for (int i = 0; i < 100; ++i) {
    if (progress)
      progress(i);
    double d[3];
    RandomDirection(d);
    const DirectionSums sums = sampler.Sample(d);
    if (sums.threadsMissing > 0 && !fewerThreadsTold) {
      std::cout << "Fewer threads than wanted could be started; the intercepts are walked on the others." << std::endl;
      fewerThreadsTold = true;
    }
    lines += sums.lines;
    if (sampled)
      sampled(i, sums.changes);
    if (sums.changes == 0 || !(sums.weighted > 0))
      continue;  // no boundary along this direction: no intercept length
    const auto milValue = static_cast<float>(sums.length / sums.weighted);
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
    itk::LevenbergMarquardtOptimizer::ScalesType scales(initial.size());
    scales.Fill(0.01);
    for (unsigned k = 3; k < initial.size(); ++k)
      scales[k] = 0.0001;
    return LeastSquaresFit(cost, scales, initial);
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
