/*
 * Plans how a volume's index axes must be exchanged and mirrored to run along the physical axes,
 * carries that out on the voxels, and keeps enough of the old grid to go back. PlanOrientation
 * supplies the plan that the volume path, the series path and SourceGrid share. An image with a
 * single reference is turned inside its own buffer, while a shared one is copied. For the way
 * back, OnCorrectedGrid decides whether an image still lies on the grid a SourceGrid describes. If
 * it does, InSourceGrid applies the inverse plan to the voxels, and FilePointOf and FileVoxelOf
 * translate positions.
 */
#include "Orientation.h"
#include "FileGrid.h"
#include "OrientedPlanes.h"

#include <itkImportImageContainer.h>
#include <itkMacro.h>
#include <vnl/vnl_inverse.h>
#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <vector>

#include <cmath>
#include <new>
#include <utility>

OrientationPlan PlanOrientation(const itk::Matrix<double, 3, 3>& d)
{
  OrientationPlan plan;
  // The comparison is exact on purpose of the contract: a direction off by as little as 1e-9 is
  // not the identity, so it gets a plan even if that plan neither exchanges nor mirrors anything.
  bool identity = true;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      if (d[r][c] != (r == c ? 1.0 : 0.0))
        identity = false;
  plan.identity = identity;
  if (identity)
    return plan;

  for (unsigned r = 0; r < 3; ++r) {
    // The two off-diagonal candidates are tried first, in ascending column order.
    const unsigned a = r == 0 ? 1 : 0;
    const unsigned b = r == 2 ? 1 : 2;
    const double diag = std::fabs(d[r][r]), fa = std::fabs(d[r][a]), fb = std::fabs(d[r][b]);
    unsigned chosen = r;
    // An off-diagonal column must beat both the diagonal and the other candidate. The row (0.1,
    // -0.9, 0.4) with r = 0 picks column 1 and sets the flip, as -0.9 is negative. The row (0.5,
    // 0.6, 0.6) keeps column 0, because neither 0.6 beats the other.
    if (fa > diag && fa > fb)
      chosen = a;
    else if (fb > diag && fb > fa)
      chosen = b;
    plan.order[r] = chosen;
    plan.flip[r] = d[r][chosen] < 0.0;
  }
  // Later steps need `order` to be a permutation. With order (1, 1, 2), input axis 0 would be
  // dropped, axis 1 used twice, and InversePlan would leave an entry unfilled.
  if (plan.order[0] == plan.order[1] || plan.order[0] == plan.order[2] || plan.order[1] == plan.order[2])
    plan.order = {{0, 1, 2}};
  return plan;
}

namespace {

// Mirrors along the input's own axes, before any exchange, so `flip` is indexed by input axis here
// and not by result axis as in the plan. The size is read from the image, which must therefore
// still have its old regions.
template <typename TImage>
void MirrorInPlace(TImage* image, const std::array<bool, 3>& flip)
{
  using Pixel = typename TImage::PixelType;
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const size_t n0 = size[0], n1 = size[1], n2 = size[2];
  Pixel* buffer = image->GetBufferPointer();
  // Rows are exchanged with their mirror rows (reversed when x flips); each
  // pair is handled by the row that comes first in storage, so the slices can
  // be shared out among threads without overlap.
  auto slice = [&](itk::SizeValueType i2) {
    const size_t m2 = flip[2] ? n2 - 1 - i2 : i2;
    for (size_t i1 = 0; i1 < n1; ++i1) {
      const size_t m1 = flip[1] ? n1 - 1 - i1 : i1;
      const size_t row = i2 * n1 + i1, mirror = m2 * n1 + m1;
      // The partner row has already dealt with this pair, and a second swap would undo the first.
      // With n2 = 5 and only z flipped, slice 1 swaps with slice 3, slice 3 skips its rows, and
      // slice 2 meets itself.
      if (mirror < row)
        continue;
      Pixel* a = buffer + row * n0;
      Pixel* b = buffer + mirror * n0;
      // A row is its own mirror when neither y nor z moves it, for example the middle row of an
      // odd count. Swapping it with itself from both ends would restore it, so it is reversed
      // instead.
      if (mirror == row) {
        if (flip[0])
          std::reverse(a, a + n0);
      } else if (flip[0]) {
        for (size_t i0 = 0; i0 < n0; ++i0)
          std::swap(a[i0], b[n0 - 1 - i0]);
      } else {
        std::swap_ranges(a, a + n0, b);
      }
    }
  };
  itk::MultiThreaderBase::New()->ParallelizeArray(0, n2, slice, nullptr);
}

// Exchanges index axes 0 and 1 of a volume of `size` in place: each slice
// goes through a copy of its own, slices on threads of their own.
template <typename Pixel>
void ExchangeAxes01(Pixel* buffer, const std::array<size_t, 3>& size)
{
  const size_t n0 = size[0], n1 = size[1], n2 = size[2], slice = n0 * n1;
  // Runs of slices, each with one copy.
  const size_t runs = std::min<size_t>(n2, 64);
  auto exchange = [&](itk::SizeValueType run) {
    std::vector<Pixel> copy(slice);
    // The integer division deals the slices out without gap or overlap, since one run ends where
    // the next begins. With n2 = 100 and 64 runs, run 0 takes slice 0, run 1 takes slices 1 and 2,
    // and run 63 takes 98 and 99.
    for (size_t i2 = run * n2 / runs; i2 < (run + 1) * n2 / runs; ++i2) {
      Pixel* s = buffer + i2 * slice;
      std::copy(s, s + slice, copy.begin());
      for (size_t i1 = 0; i1 < n1; ++i1)
        for (size_t i0 = 0; i0 < n0; ++i0)
          s[i0 * n1 + i1] = copy[i1 * n0 + i0];
    }
  };
  // With one of the two axes of length 1, the voxels lie in the same linear order before and after
  // the exchange, so there is nothing to move.
  if (n0 > 1 && n1 > 1)
    itk::MultiThreaderBase::New()->ParallelizeArray(0, runs, exchange, nullptr);
}

// Exchanges index axes 1 and 2 in place: the volume's rows (of size[0]
// voxels) form an n2 x n1 matrix, transposed.
template <typename Pixel>
void ExchangeAxes12(Pixel* buffer, const std::array<size_t, 3>& size)
{
  TransposeBlocksInPlace(buffer, size[0], size[2], size[1]);
}

// Turns the voxels of a volume of `inSize` in place as `plan` turns them
// into a new grid: the mirrored axes first, then the axes exchanged two
// neighbours at a time. What the turn holds beside the volume is a slice
// (a few, on threads) or a row and a mark for each row.
template <typename TImage>
void TurnInPlace(TImage* image, const OrientationPlan& plan)
{
  // The plan states flips by result axis, but the mirroring comes first, while the voxels still
  // lie along input axes. With order (1, 2, 0) and flip (true, false, false), it is input axis 1
  // that is mirrored.
  std::array<bool, 3> inputFlip{{false, false, false}};
  for (unsigned r = 0; r < 3; ++r)
    inputFlip[plan.order[r]] = plan.flip[r];
  if (inputFlip[0] || inputFlip[1] || inputFlip[2])
    MirrorInPlace(image, inputFlip);
  const auto inSize = image->GetLargestPossibleRegion().GetSize();
  std::array<size_t, 3> size{{inSize[0], inSize[1], inSize[2]}};
  // at[r]: the input axis held at index axis r so far.
  std::array<unsigned, 3> at{{0, 1, 2}};
  auto* buffer = image->GetBufferPointer();
  // Works like an insertion sort: place r is filled from the places above it, and the places below
  // r are not touched again. For order (2, 0, 1), `at` goes from (0, 1, 2) to (0, 2, 1) to (2, 0,
  // 1), which is two exchanges. If no k matches, place r already holds its axis.
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned k = 2; k > r; --k)
      if (at[k] == plan.order[r]) {
        // Brought down to place r one neighbour at a time.
        for (unsigned j = k; j > r; --j) {
          if (j == 1)
            ExchangeAxes01(buffer, size);
          else
            ExchangeAxes12(buffer, size);
          // The axis lengths move with the axes, because the next exchange takes its row and slice
          // lengths from `size`. The image's own regions stay as they were, and the caller sets
          // them afterwards.
          std::swap(at[j], at[j - 1]);
          std::swap(size[j], size[j - 1]);
        }
        break;
      }
}

// Writes the voxels of one volume of `inSize` into one of the result grid.
template <typename Pixel>
void RemapVoxels(const Pixel* in, const std::array<size_t, 3>& inSize, Pixel* out, const OrientationPlan& plan)
{
  PutPlanesInPlace(in, inSize, 0, inSize[2], out, plan);
}

template <typename TImage>
void RemapInto(const TImage* input, TImage* output, const OrientationPlan& plan)
{
  const auto inSize = input->GetLargestPossibleRegion().GetSize();
  RemapVoxels(input->GetBufferPointer(), {{inSize[0], inSize[1], inSize[2]}}, output->GetBufferPointer(), plan);
}

// The plan that undoes `plan`: input axis order[r] comes back from result axis r.
OrientationPlan InversePlan(const OrientationPlan& plan)
{
  // Needs `order` to be a permutation. For order (1, 2, 0) with flip (true, false, false) the
  // inverse has order (2, 0, 1) and its flip on axis 1: a reversed run is undone by reversing it
  // again, now counted along the input axis.
  OrientationPlan inverse;
  inverse.identity = plan.identity;
  for (unsigned r = 0; r < 3; ++r) {
    inverse.order[plan.order[r]] = r;
    inverse.flip[plan.order[r]] = plan.flip[r];
  }
  return inverse;
}

bool Close(double a, double b)
{
  return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// A copy of `input` on the other grid of `grid`: the source grid (toSource) or
// the corrected one. Frames of a series are remapped one by one.
template <typename TImage>
typename TImage::Pointer Regrid(const TImage* input, const SourceGrid& grid, bool toSource)
{
  // Reads the input from the start of its buffer, frame after frame, so the whole region has to be
  // in memory. Both callers check this first. The result's indices start at 0, whatever the
  // input's did.
  constexpr unsigned D = TImage::ImageDimension;
  typename TImage::SizeType size;
  typename TImage::SpacingType spacing;
  typename TImage::PointType origin;
  typename TImage::DirectionType direction;
  direction.SetIdentity();
  for (unsigned d = 0; d < D; ++d) {
    size[d] = toSource ? grid.size[d] : grid.correctedSize[d];
    spacing[d] = toSource ? grid.spacing[d] : grid.correctedSpacing[d];
    origin[d] = toSource ? grid.origin[d] : grid.correctedOrigin[d];
    if (toSource)
      for (unsigned e = 0; e < D; ++e)
        direction[d][e] = grid.direction[d * D + e];
  }
  auto result = TImage::New();
  result->SetRegions(typename TImage::RegionType(size));
  result->SetSpacing(spacing);
  result->SetOrigin(origin);
  result->SetDirection(direction);
  result->Allocate();
  const auto inSize = input->GetLargestPossibleRegion().GetSize();
  const std::array<size_t, 3> inSize3{{inSize[0], inSize[1], inSize[2]}};
  const size_t frameVoxels = inSize[0] * inSize[1] * inSize[2];
  // A volume counts as one frame. In a series the frames follow one another in the buffer, so the
  // same step of `frameVoxels` fits input and result, whose frames hold equally many voxels.
  const size_t frames = D > 3 ? inSize[D - 1] : 1;
  const OrientationPlan plan = toSource ? InversePlan(grid.plan) : grid.plan;
  for (size_t t = 0; t < frames && frameVoxels > 0; ++t)
    RemapVoxels(input->GetBufferPointer() + t * frameVoxels, inSize3, result->GetBufferPointer() + t * frameVoxels,
                plan);
  return result;
}

}  // namespace

template <typename TImage>
typename TImage::Pointer OrientToIdentity(typename TImage::Pointer image)
{
  const OrientationPlan plan = PlanOrientation(image->GetDirection());
  if (plan.identity)
    return image;

  const auto region = image->GetLargestPossibleRegion();
  const auto inSize = region.GetSize();
  // The input voxel that becomes the result's first voxel fixes the new origin.
  typename TImage::IndexType first = region.GetIndex();
  // A mirrored axis starts at its far end. With 4 voxels of 2 mm, origin 0 and direction -1 along
  // x, the first voxel is old index 3 at -6. Old index 0 becomes index 3 and still lies at -6 + 3
  // * 2 = 0.
  for (unsigned r = 0; r < 3; ++r)
    if (plan.flip[r])
      first[plan.order[r]] += static_cast<itk::IndexValueType>(inSize[plan.order[r]]) - 1;
  typename TImage::PointType origin;
  // This has to be taken while the image still has its old direction and origin, as the in-place
  // branch overwrites both.
  image->TransformIndexToPhysicalPoint(first, origin);

  typename TImage::SizeType size;
  typename TImage::SpacingType spacing;
  for (unsigned r = 0; r < 3; ++r) {
    size[r] = inSize[plan.order[r]];
    spacing[r] = image->GetSpacing()[plan.order[r]];
  }
  typename TImage::DirectionType identity;
  identity.SetIdentity();

  const bool permuted = plan.order != std::array<unsigned, 3>{{0, 1, 2}};
  const bool whole = image->GetBufferedRegion() == region && image->GetBufferPointer() != nullptr;
  // Both ways of turning walk the buffer by the full size, so a partly loaded image would be read
  // out of bounds. An empty volume passes, and just its grid is converted.
  if (!whole && region.GetNumberOfPixels() > 0)
    itkGenericExceptionMacro("Orientation correction needs a volume held in memory as a whole");
  // The parameter itself holds one reference, so a caller reaches this branch only by moving its
  // pointer in. A caller that keeps its own pointer gets a new volume and sees its image
  // unchanged.
  if (whole && image->GetReferenceCount() == 1) {
    // Nobody else can see the image, so turning it in place changes nothing
    // for anyone and saves a copy of the volume.
    if (permuted)
      TurnInPlace(image.GetPointer(), plan);
    else
      MirrorInPlace(image.GetPointer(), plan.flip);
    // The new regions come after the turn, which reads the old size. The number of voxels is the
    // same, so the buffer is kept without a new allocation.
    image->SetRegions(typename TImage::RegionType(size));
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    image->SetDirection(identity);
    return image;
  }

  auto result = TImage::New();
  result->SetRegions(typename TImage::RegionType(size));
  result->SetSpacing(spacing);
  result->SetOrigin(origin);
  result->SetDirection(identity);
  result->Allocate();
  if (region.GetNumberOfPixels() > 0)
    RemapInto(image.GetPointer(), result.GetPointer(), plan);
  return result;
}

// The template bodies live here, so a further pixel type needs a line of its own in this list, or
// its users will not link.
template itk::Image<float, 3>::Pointer OrientToIdentity<itk::Image<float, 3>>(itk::Image<float, 3>::Pointer);
template itk::Image<unsigned char, 3>::Pointer
    OrientToIdentity<itk::Image<unsigned char, 3>>(itk::Image<unsigned char, 3>::Pointer);
template itk::Image<signed char, 3>::Pointer
    OrientToIdentity<itk::Image<signed char, 3>>(itk::Image<signed char, 3>::Pointer);
template itk::Image<unsigned short, 3>::Pointer
    OrientToIdentity<itk::Image<unsigned short, 3>>(itk::Image<unsigned short, 3>::Pointer);
template itk::Image<short, 3>::Pointer
    OrientToIdentity<itk::Image<short, 3>>(itk::Image<short, 3>::Pointer);
template itk::Image<itk::RGBPixel<unsigned char>, 3>::Pointer
    OrientToIdentity<itk::Image<itk::RGBPixel<unsigned char>, 3>>(itk::Image<itk::RGBPixel<unsigned char>, 3>::Pointer);

template <unsigned D>
SourceGrid SourceGridOf(const itk::ImageBase<D>* image)
{
  static_assert(D == 3 || D == 4, "volumes and series only");
  SourceGrid grid;
  // The plan depends on the spatial part alone. The fourth row and column of a series' direction
  // are stored below but do not influence it.
  itk::Matrix<double, 3, 3> upper;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      upper[r][c] = image->GetDirection()[r][c];
  grid.plan = PlanOrientation(upper);
  grid.dimension = D;
  const auto region = image->GetLargestPossibleRegion();
  for (unsigned d = 0; d < D; ++d) {
    grid.size[d] = region.GetSize(d);
    grid.spacing[d] = image->GetSpacing()[d];
    grid.origin[d] = image->GetOrigin()[d];
    for (unsigned e = 0; e < D; ++e)
      grid.direction[d * D + e] = image->GetDirection()[d][e];
    grid.correctedSize[d] = grid.size[d];
    grid.correctedSpacing[d] = grid.spacing[d];
  }
  // For an identity direction `valid` stays false and `correctedOrigin` stays zero, so readers
  // must test `valid` before using the corrected fields, as FilePointOf and OnCorrectedGrid do.
  if (grid.plan.identity)
    return grid;
  grid.valid = true;
  // The voxel that becomes the first one gives the corrected origin.
  typename itk::ImageBase<D>::IndexType first = region.GetIndex();
  for (unsigned r = 0; r < 3; ++r) {
    grid.correctedSize[r] = grid.size[grid.plan.order[r]];
    grid.correctedSpacing[r] = grid.spacing[grid.plan.order[r]];
    if (grid.plan.flip[r])
      first[grid.plan.order[r]] += static_cast<itk::IndexValueType>(grid.size[grid.plan.order[r]]) - 1;
  }
  typename itk::ImageBase<D>::PointType origin;
  image->TransformIndexToPhysicalPoint(first, origin);
  for (unsigned d = 0; d < D; ++d)
    grid.correctedOrigin[d] = origin[d];
  return grid;
}

template SourceGrid SourceGridOf<3>(const itk::ImageBase<3>*);
template SourceGrid SourceGridOf<4>(const itk::ImageBase<4>*);

// Carries the way back over to an image derived from the corrected one, for instance a cropped
// one. The plan and the direction stay, while size, spacing and origin are worked out anew. `old`
// comes back unchanged when `before` was not on its corrected grid, or when `after` is null or not
// on the identity direction.
template <unsigned D>
SourceGrid SourceGridFollowing(const SourceGrid& old, const itk::ImageBase<D>* before, const itk::ImageBase<D>* after)
{
  const itk::ImageBase<D>* corrected = after;
  if (corrected == nullptr || !OnCorrectedGrid<D>(before, old))
    return old;
  for (unsigned d = 0; d < D; ++d)
    for (unsigned e = 0; e < D; ++e)
      if (corrected->GetDirection()[d][e] != (d == e ? 1.0 : 0.0))
        return old;
  const auto region = corrected->GetLargestPossibleRegion();
  SourceGrid grid = old;
  // The new image's voxel that becomes the source's first one, as a point of the corrected space.
  typename itk::ImageBase<D>::IndexType first = region.GetIndex();
  // Here the far end is sought along result axes. Take the 4-voxel example with corrected origin
  // -6, cropped to its first two voxels: index 1 lies at -4, FilePointOf maps that to source index
  // 2, and the new source origin is -4.
  for (unsigned r = 0; r < 3; ++r)
    if (old.plan.flip[r])
      first[r] += static_cast<itk::IndexValueType>(region.GetSize(r)) - 1;
  typename itk::ImageBase<D>::PointType p;
  corrected->TransformIndexToPhysicalPoint(first, p);
  const std::array<double, 3> origin = FilePointOf(old, {{p[0], p[1], p[2]}});
  for (unsigned d = 0; d < 3; ++d)
    grid.origin[d] = origin[d];
  for (unsigned r = 0; r < 3; ++r) {
    grid.size[old.plan.order[r]] = region.GetSize(r);
    grid.spacing[old.plan.order[r]] = corrected->GetSpacing()[r];
  }
  for (unsigned d = 0; d < D; ++d) {
    grid.correctedSize[d] = region.GetSize(d);
    grid.correctedSpacing[d] = corrected->GetSpacing()[d];
    grid.correctedOrigin[d] = corrected->GetOrigin()[d];
    // The time axis is not part of the plan, so its values are the same on both grids.
    if (d >= 3) {
      grid.size[d] = region.GetSize(d);
      grid.spacing[d] = corrected->GetSpacing()[d];
      grid.origin[d] = corrected->GetOrigin()[d];
    }
  }
  return grid;
}

template SourceGrid SourceGridFollowing<3>(const SourceGrid&, const itk::ImageBase<3>*, const itk::ImageBase<3>*);
template SourceGrid SourceGridFollowing<4>(const SourceGrid&, const itk::ImageBase<4>*, const itk::ImageBase<4>*);

std::array<double, 3> FilePointOf(const SourceGrid& grid, const std::array<double, 3>& corrected)
{
  if (!grid.valid)
    return corrected;
  // The place as a continuous index of the source grid, then in the file's physical space.
  std::array<double, 3> s{};
  for (unsigned r = 0; r < 3; ++r) {
    // `c` need not be whole or inside the grid, so points between voxels and outside the volume
    // are mapped as well. Mirrored with 4 voxels, c = 0.5 becomes 4 - 1 - 0.5 = 2.5.
    const double c = (corrected[r] - grid.correctedOrigin[r]) / grid.correctedSpacing[r];
    s[grid.plan.order[r]] = grid.plan.flip[r] ? static_cast<double>(grid.correctedSize[r]) - 1.0 - c : c;
  }
  std::array<double, 3> x{};
  for (unsigned d = 0; d < 3; ++d) {
    x[d] = grid.origin[d];
    for (unsigned e = 0; e < 3; ++e)
      x[d] += grid.direction[d * grid.dimension + e] * grid.spacing[e] * s[e];
  }
  return x;
}

// A grid that is not valid yields the identity map. So does, up to rounding, one that was merely
// exchanged and mirrored, because its voxels kept their places. A tilted grid yields the rotation
// that the correction dropped.
FileSpaceMap CorrectedToFileSpace(const SourceGrid& grid)
{
  // The map is affine: its offset is the image of the origin, its columns the
  // images of the unit vectors less that offset.
  FileSpaceMap map;
  map.offset = FilePointOf(grid, {{0, 0, 0}});
  for (unsigned c = 0; c < 3; ++c) {
    std::array<double, 3> unit{};
    unit[c] = 1;
    const std::array<double, 3> image = FilePointOf(grid, unit);
    for (unsigned r = 0; r < 3; ++r)
      map.matrix[r][c] = image[r] - map.offset[r];
  }
  return map;
}

// A file point p goes back to corrected space as F⁻¹(p - f), through the transform, then out
// through the moving map. `fixed.matrix` must therefore be invertible.
itk::AffineTransform<double, 3>::Pointer InFileSpace(const itk::MatrixOffsetTransformBase<double, 3, 3>* transform,
                                                     const FileSpaceMap& fixed, const FileSpaceMap& moving)
{
  // file transform = moving ∘ transform ∘ fixed⁻¹, all three affine.
  const vnl_matrix_fixed<double, 3, 3> fixedInverse = vnl_inverse(fixed.matrix.GetVnlMatrix());
  const vnl_matrix_fixed<double, 3, 3> inner = transform->GetMatrix().GetVnlMatrix() * fixedInverse;
  vnl_vector_fixed<double, 3> innerOffset = transform->GetOffset().GetVnlVector();
  // Collects the constant part of the first two steps: T F⁻¹(p - f) + t has the matrix `inner` and
  // the constant t - inner * f. GetOffset already includes the effect of the transform's centre,
  // so the centre needs no separate handling.
  innerOffset -= inner * vnl_vector_fixed<double, 3>(fixed.offset.data());
  auto result = itk::AffineTransform<double, 3>::New();
  itk::Matrix<double, 3, 3> matrix(moving.matrix.GetVnlMatrix() * inner);
  const vnl_vector_fixed<double, 3> offset =
      moving.matrix.GetVnlMatrix() * innerOffset + vnl_vector_fixed<double, 3>(moving.offset.data());
  result->SetMatrix(matrix);
  result->SetOffset(itk::Vector<double, 3>(offset.data_block()));
  return result;
}

FileSpaceMap CorrectedToFileSpaceOf(const SourceGrid& grid, const itk::ImageBase<3>* shown)
{
  // A default SourceGrid is not valid, which makes the map the identity: the points of an image
  // off the corrected grid are taken as they are.
  return OnCorrectedGrid<3>(shown, grid) ? CorrectedToFileSpace(grid) : CorrectedToFileSpace(SourceGrid());
}

FileVoxel FileVoxelOf(const SourceGrid& grid, const itk::ImageBase<3>* shown, const itk::Index<3>& index)
{
  FileVoxel v;
  // Off the corrected grid the image's own index and point are reported. `shown` is dereferenced
  // here, so it must not be null.
  if (!OnCorrectedGrid<3>(shown, grid)) {
    itk::Point<double, 3> p;
    shown->TransformIndexToPhysicalPoint(index, p);
    for (unsigned d = 0; d < 3; ++d) {
      v.index[d] = index[d];
      v.point[d] = p[d];
    }
    return v;
  }
  const auto start = shown->GetLargestPossibleRegion().GetIndex();
  for (unsigned r = 0; r < 3; ++r) {
    // Counts from the region's start, since the stored sizes and the flip assume indices from 0.
    // With a corrected size of 4 on a mirrored axis, c = 1 is voxel 2 of the file.
    const long long c = index[r] - start[r];
    const unsigned axis = grid.plan.order[r];
    v.index[axis] = grid.plan.flip[r] ? static_cast<long long>(grid.correctedSize[r]) - 1 - c : c;
  }
  // The row step of 3 holds because OnCorrectedGrid<3> has accepted the grid, which requires
  // dimension 3.
  for (unsigned d = 0; d < 3; ++d) {
    double x = grid.origin[d];
    for (unsigned e = 0; e < 3; ++e)
      x += grid.direction[d * 3 + e] * grid.spacing[e] * static_cast<double>(v.index[e]);
    v.point[d] = x;
  }
  return v;
}

SourceGrid FrameGridOf(const SourceGrid& series)
{
  SourceGrid frame = series;
  frame.dimension = 3;
  // The matrix is packed anew, as its row step changes with the dimension: entry (1, 0) sits at 4
  // in a series and at 3 in a frame. Changing `dimension` alone would make readers pick wrong
  // entries.
  frame.direction = {};
  for (unsigned d = 0; d < 3; ++d)
    for (unsigned e = 0; e < 3; ++e)
      frame.direction[d * 3 + e] = series.direction[d * series.dimension + e];
  frame.size[3] = frame.correctedSize[3] = 0;
  frame.spacing[3] = frame.correctedSpacing[3] = frame.origin[3] = frame.correctedOrigin[3] = 0;
  return frame;
}

bool TiltedGrid(const SourceGrid& grid)
{
  if (!grid.valid)
    return false;
  // A pure exchange and mirroring has just 0 and ±1 as entries, within 1e-6. A tilt of 10 degrees
  // gives 0.985 and 0.174, and either one is enough to answer true.
  for (unsigned i = 0; i < grid.dimension * grid.dimension; ++i) {
    const double a = std::fabs(grid.direction[i]);
    if (a > 1e-6 && std::fabs(a - 1.0) > 1e-6)
      return true;
  }
  return false;
}

template <unsigned D>
bool OnCorrectedGrid(const itk::ImageBase<D>* image, const SourceGrid& grid)
{
  // The dimensions must agree, so a single frame has to be tested against FrameGridOf of the
  // series' grid and not against the series' grid itself.
  if (image == nullptr || !grid.valid || grid.dimension != D)
    return false;
  const auto region = image->GetLargestPossibleRegion();
  for (unsigned d = 0; d < D; ++d) {
    if (region.GetSize(d) != grid.correctedSize[d] || !Close(image->GetSpacing()[d], grid.correctedSpacing[d]) ||
        !Close(image->GetOrigin()[d], grid.correctedOrigin[d]))
      return false;
    // The direction is compared exactly, unlike spacing and origin, because the correction sets an
    // exact identity.
    for (unsigned e = 0; e < D; ++e)
      if (image->GetDirection()[d][e] != (d == e ? 1.0 : 0.0))
        return false;
  }
  // Regrid reads the whole buffer on the strength of this answer, so a partly loaded image does
  // not qualify.
  return image->GetBufferedRegion() == region;
}

template bool OnCorrectedGrid<3>(const itk::ImageBase<3>*, const SourceGrid&);
template bool OnCorrectedGrid<4>(const itk::ImageBase<4>*, const SourceGrid&);

template <unsigned D>
void SetCorrectedGrid(itk::ImageBase<D>* image, const SourceGrid& grid)
{
  typename itk::ImageBase<D>::SizeType size;
  typename itk::ImageBase<D>::SpacingType spacing;
  typename itk::ImageBase<D>::PointType origin;
  typename itk::ImageBase<D>::DirectionType identity;
  identity.SetIdentity();
  for (unsigned d = 0; d < D; ++d) {
    size[d] = grid.correctedSize[d];
    spacing[d] = grid.correctedSpacing[d];
    origin[d] = grid.correctedOrigin[d];
  }
  // Changes the regions without allocating. An image that already has voxels must hold as many as
  // the corrected size asks for, in the new order.
  image->SetRegions(typename itk::ImageBase<D>::RegionType(size));
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->SetDirection(identity);
}

template void SetCorrectedGrid<3>(itk::ImageBase<3>*, const SourceGrid&);
template void SetCorrectedGrid<4>(itk::ImageBase<4>*, const SourceGrid&);

template <typename TImage>
typename TImage::ConstPointer InSourceGrid(const TImage* image, const SourceGrid& grid)
{
  // The caller may get its own image back and not a copy, so the result must not be taken for an
  // independent volume.
  if (!OnCorrectedGrid<TImage::ImageDimension>(image, grid) || image->GetBufferPointer() == nullptr)
    return typename TImage::ConstPointer(image);
  try {
    return typename TImage::ConstPointer(Regrid(image, grid, true).GetPointer());
  } catch (const std::bad_alloc&) {
  } catch (const itk::MemoryAllocationError&) {
  }
  // Without the memory for the copy the image is written as it is: its
  // corrected grid holds the same voxels at the same places, and a save must
  // not fail (or end the program) for want of a copy.
  return typename TImage::ConstPointer(image);
}

template <typename TSeries>
typename TSeries::Pointer OrientSeriesToIdentity(typename TSeries::Pointer series)
{
  const SourceGrid grid = SourceGridOf<4>(series.GetPointer());
  if (!grid.valid)
    return series;
  const auto region = series->GetLargestPossibleRegion();
  if (region.GetNumberOfPixels() > 0 && (series->GetBufferedRegion() != region || !series->GetBufferPointer()))
    itkGenericExceptionMacro("Orientation correction needs a series held in memory as a whole");
  // A shared series is copied so that its other holders see no change. An empty one also goes this
  // way and just gets the new grid.
  if (series->GetReferenceCount() != 1 || region.GetNumberOfPixels() == 0)
    return Regrid(series.GetPointer(), grid, false);
  // Nobody else sees the series: each frame is turned where it lies, as a
  // volume handed over is, so that the series is never held twice.
  using Frame = itk::Image<typename TSeries::PixelType, 3>;
  typename Frame::SizeType frameSize;
  typename Frame::SpacingType frameSpacing;
  typename Frame::PointType frameOrigin;
  typename Frame::DirectionType frameDirection;
  for (unsigned r = 0; r < 3; ++r) {
    frameSize[r] = region.GetSize(r);
    frameSpacing[r] = series->GetSpacing()[r];
    frameOrigin[r] = series->GetOrigin()[r];
    for (unsigned c = 0; c < 3; ++c)
      frameDirection[r][c] = series->GetDirection()[r][c];
  }
  const size_t frameVoxels = frameSize[0] * frameSize[1] * frameSize[2];
  for (size_t t = 0; t < region.GetSize(3); ++t) {
    auto voxels = itk::ImportImageContainer<itk::SizeValueType, typename TSeries::PixelType>::New();
    // The `false` leaves ownership with the series: the container does not free the memory, and
    // what is written through the frame lands directly in the series.
    voxels->SetImportPointer(series->GetBufferPointer() + t * frameVoxels, frameVoxels, false);
    auto frame = Frame::New();
    frame->SetRegions(typename Frame::RegionType(frameSize));
    frame->SetSpacing(frameSpacing);
    frame->SetOrigin(frameOrigin);
    frame->SetDirection(frameDirection);
    frame->SetPixelContainer(voxels);
    const typename TSeries::PixelType* at = frame->GetBufferPointer();
    // The move leaves one reference, which OrientToIdentity needs to work in place. Without it the
    // turned voxels would go into a new buffer and the series would keep the old ones, which the
    // check below catches.
    frame = OrientToIdentity<Frame>(std::move(frame));
    if (frame->GetBufferPointer() != at)
      itkGenericExceptionMacro("A frame of the series was not turned where it lies");
  }
  // Set after the loop, because the frames turn voxels alone and the series still has its old grid
  // until here.
  SetCorrectedGrid<4>(series.GetPointer(), grid);
  return series;
}

template itk::Image<float, 3>::ConstPointer InSourceGrid<itk::Image<float, 3>>(const itk::Image<float, 3>*, const SourceGrid&);
template itk::Image<unsigned char, 3>::ConstPointer InSourceGrid<itk::Image<unsigned char, 3>>(const itk::Image<unsigned char, 3>*, const SourceGrid&);
template itk::Image<itk::RGBPixel<unsigned char>, 3>::ConstPointer InSourceGrid<itk::Image<itk::RGBPixel<unsigned char>, 3>>(const itk::Image<itk::RGBPixel<unsigned char>, 3>*, const SourceGrid&);
template itk::Image<float, 4>::ConstPointer InSourceGrid<itk::Image<float, 4>>(const itk::Image<float, 4>*, const SourceGrid&);
template itk::Image<unsigned char, 4>::ConstPointer InSourceGrid<itk::Image<unsigned char, 4>>(const itk::Image<unsigned char, 4>*, const SourceGrid&);
template itk::Image<itk::RGBPixel<unsigned char>, 4>::ConstPointer InSourceGrid<itk::Image<itk::RGBPixel<unsigned char>, 4>>(const itk::Image<itk::RGBPixel<unsigned char>, 4>*, const SourceGrid&);

template itk::Image<float, 4>::Pointer OrientSeriesToIdentity<itk::Image<float, 4>>(itk::Image<float, 4>::Pointer);
template itk::Image<unsigned char, 4>::Pointer
    OrientSeriesToIdentity<itk::Image<unsigned char, 4>>(itk::Image<unsigned char, 4>::Pointer);
template itk::Image<itk::RGBPixel<unsigned char>, 4>::Pointer
    OrientSeriesToIdentity<itk::Image<itk::RGBPixel<unsigned char>, 4>>(
        itk::Image<itk::RGBPixel<unsigned char>, 4>::Pointer);
