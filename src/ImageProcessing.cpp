/*
 * Computes the voxel filters of 3D volumes and their time series, from cropping and resampling to
 * smoothing, vesselness and label fusion. Toolkit filters that read a bounded neighbourhood go
 * through UpdateInPieces, which builds a new image, or UpdateInPlace, which writes over its input;
 * both cut the volume with PiecesOf. The Gaussian has its own road, SmoothInSlabs, and the unsharp
 * masks build on it. Series are resampled a frame at a time through ExtractFrame and InsertFrame.
 * Long passes report progress and hear a Cancel through filterabort, and a function that works in
 * place can then leave its image partly changed.
 */
#include "ImageProcessing.h"

#include "FilterAbort.h"
#include "VoxelPieces.h"

#include "itkmyRGBPixel.h"

#include <itkBSplineInterpolateImageFunction.h>
#include <itkConstantBoundaryCondition.h>
#include <itkDanielssonDistanceMapImageFilter.h>
#include <itkGrayscaleFillholeImageFilter.h>
#include <itkHessian3DToVesselnessMeasureImageFilter.h>
#include <itkHessianRecursiveGaussianImageFilter.h>
#include <itkIdentityTransform.h>
#include <itkImageAlgorithm.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMeanImageFilter.h>
#include <itkMedianImageFilter.h>
#include <itkMultiThreaderBase.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkNumericTraits.h>
#include <itkOtsuThresholdImageFilter.h>
#include <itkRecursiveGaussianImageFilter.h>
#include <itkResampleImageFilter.h>
#include <itkWindowedSincInterpolateImageFunction.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace improc {

namespace {

template <typename TImage>
void SetIdentityDirection(TImage* image)
{
  typename TImage::DirectionType direction;
  direction.SetIdentity();
  image->SetDirection(direction);
}

std::size_t VoxelCount(const itk::ImageBase<3>* image)
{
  return image->GetLargestPossibleRegion().GetNumberOfPixels();
}

// Compares the voxel counts per axis only; spacing, origin and direction may differ. A null on
// either side gives false, so the callers need no null check of their own for these images.
template <typename TImage>
bool SameSize(const TImage* a, const itk::ImageBase<3>* b)
{
  return a != nullptr && b != nullptr && a->GetLargestPossibleRegion().GetSize() == b->GetLargestPossibleRegion().GetSize();
}

// The output of a neighbourhood filter or a resample over its whole region,
// worked piece by piece with the abort scope asked between pieces: the
// toolkit asks its abort only between the parts it splits the whole region
// into, seconds apart for a large median. Each output voxel reads the input,
// which stays whole in memory, so the pieces' borders leave no trace in the
// result, and beside the input and the result only one piece is held.
// `neighbours` is the count of voxels the filter reads for one output voxel.
// How UpdateInPieces cuts a region of `size`: slabs of `slices` planes, each
// in pieces of `rows` rows. The toolkit shares a piece among its threads by
// slices: a piece holds one slice per thread where the volume has as many,
// and rows of them when those slices alone would be more than a piece.
struct PieceShape {
  std::size_t slices, rows;
};

PieceShape PiecesOf(const itk::Size<3>& size, std::size_t units, std::size_t neighbours, std::size_t readsPerPiece)
{
  // A piece is budgeted by the voxels read, not written: 27,000,000 reads at 27 neighbours allow
  // 1,000,000 output voxels. The two max calls keep the divisor and the result at 1 or more.
  const std::size_t pieceVoxels = std::max<std::size_t>(1, readsPerPiece / std::max<std::size_t>(1, neighbours));
  const std::size_t slice = size[0] * size[1];
  PieceShape shape{std::min<std::size_t>(size[2], std::max<std::size_t>(1, units)), size[1]};
  // With those 1,000,000 voxels and 8 units, slices of 100 x 100 take the first branch: 8 of them
  // are only 80,000 voxels, so the slab grows to 100 slices of whole rows. Slices of 512 x 512
  // take the second: 8 of them are 2,097,152 voxels, so a piece gets 1,000,000 / (512 * 8) = 244
  // rows. An empty region has a product of 0 and lands in the first branch, so the second never
  // divides by zero.
  if (slice * shape.slices <= pieceVoxels)
    shape.slices =
        std::min<std::size_t>(size[2], std::max(shape.slices, pieceVoxels / std::max<std::size_t>(1, slice)));
  else
    shape.rows = std::clamp<std::size_t>(pieceVoxels / (size[0] * shape.slices), 1, size[1]);
  return shape;
}

template <typename TFilter>
typename TFilter::OutputImageType::Pointer UpdateInPieces(TFilter* filter, std::size_t neighbours,
                                                          std::size_t readsPerPiece)
{
  using Output = typename TFilter::OutputImageType;
  // Works out the output's size and geometry without computing a voxel; the result image and the
  // pieces are laid out from them, so this has to come first.
  filter->UpdateOutputInformation();
  Output* produced = filter->GetOutput();
  const typename Output::RegionType whole = produced->GetLargestPossibleRegion();
  auto result = Output::New();
  result->CopyInformation(produced);
  result->SetRegions(whole);
  result->Allocate();
  const auto size = whole.GetSize();
  const PieceShape shape = PiecesOf(size, filter->GetNumberOfWorkUnits(), neighbours, readsPerPiece);
  const std::size_t slices = shape.slices, rows = shape.rows;
  const double total = static_cast<double>(whole.GetNumberOfPixels());
  double done = 0;
  filterabort::Check(0.0);
  for (std::size_t z = 0; z < size[2]; z += slices)
    for (std::size_t y = 0; y < size[1]; y += rows) {
      typename Output::RegionType piece = whole;
      piece.SetIndex(1, whole.GetIndex(1) + static_cast<itk::IndexValueType>(y));
      piece.SetSize(1, std::min(rows, size[1] - y));
      piece.SetIndex(2, whole.GetIndex(2) + static_cast<itk::IndexValueType>(z));
      piece.SetSize(2, std::min(slices, size[2] - z));
      // Update computes the requested region only, and the filter's output then holds just this
      // piece. It has to be copied into the result before the next request replaces it.
      produced->SetRequestedRegion(piece);
      filter->Update();
      itk::ImageAlgorithm::Copy(produced, result.GetPointer(), piece, piece);
      done += static_cast<double>(piece.GetNumberOfPixels());
      // Progress counts voxels rather than pieces, so a thinner last slab or a shorter last run of
      // rows is weighed rightly. With an empty region the loops never start and total is not
      // divided by.
      filterabort::Check(done / total);
    }
  return result;
}

// The same written over the volume `image` where it lies, for a filter of
// that volume whose output voxel reads no more than `reach` planes beyond its
// own along z. The slabs go up through the volume in order, and the filter
// reads a copy of the planes a slab needs: the `reach` planes below the slab,
// which the slab before has since overwritten, come from the copy that slab
// read, the rest from the volume, which no piece has reached there yet. The
// copy is buffered over those planes only, the whole volume still its
// largest region, so that the toolkit's border rule applies at the volume's
// faces alone, and each voxel gets the value it gets from the whole volume.
// Beside the volume only that copy and one piece are held.
template <typename TFilter>
void UpdateInPlace(TFilter* filter, FloatImage* image, std::size_t reach, std::size_t neighbours,
                   std::size_t readsPerPiece)
{
  using Output = typename TFilter::OutputImageType;
  const FloatImage::RegionType whole = image->GetLargestPossibleRegion();
  const auto size = whole.GetSize();
  const std::size_t plane = size[0] * size[1];
  const PieceShape shape = PiecesOf(size, filter->GetNumberOfWorkUnits(), neighbours, readsPerPiece);
  const std::size_t slices = shape.slices, rows = shape.rows;
  float* volume = image->GetBufferPointer();
  std::vector<float> window;
  // The planes of the volume that the window holds from the slab before: windowPlanes of them from
  // windowFirst up. A count of 0 means that no slab has been read yet.
  std::size_t windowFirst = 0, windowPlanes = 0;
  const double total = static_cast<double>(whole.GetNumberOfPixels());
  double done = 0;
  filterabort::Check(0.0);
  for (std::size_t z = 0; z < size[2]; z += slices) {
    const std::size_t planes = std::min(slices, size[2] - z);
    // The slab reads planes first to last - 1, clipped at the volume's faces. With reach 2, slabs
    // of 4 planes and 20 planes in all, the slab at z = 0 reads planes 0 to 5 and the one at z = 4
    // reads planes 2 to 9.
    const std::size_t first = z >= reach ? z - reach : 0, last = std::min(size[2], z + planes + reach);
    // The planes below z that the copy keeps move to its front.
    const std::size_t kept = windowPlanes > 0 ? windowFirst + windowPlanes - std::max(first, windowFirst) : 0;
    // This comes before the resize, which may cut off the window's end. In the example the slab at
    // z = 4 keeps 0 + 6 - 2 = 4 planes, 2 to 5, and moves them down by two. Source and target can
    // overlap, which memmove allows and a plain memcpy does not.
    if (kept > 0 && first > windowFirst)
      std::memmove(window.data(), window.data() + (first - windowFirst) * plane, kept * plane * sizeof(float));
    window.resize((last - first) * plane);
    // The volume is still unfiltered from z up, so the rest can be read from it. In the example
    // first + kept is 6: planes 6 to 9 are copied, while 4 and 5 came with the kept planes.
    const std::size_t fromVolume = std::max(z, first + kept);
    std::copy(volume + fromVolume * plane, volume + last * plane, window.data() + (fromVolume - first) * plane);
    windowFirst = first;
    windowPlanes = last - first;
    auto input = FloatImage::New();
    input->CopyInformation(image);
    input->SetLargestPossibleRegion(whole);
    FloatImage::RegionType buffered = whole;
    buffered.SetIndex(2, whole.GetIndex(2) + static_cast<itk::IndexValueType>(first));
    buffered.SetSize(2, windowPlanes);
    input->SetBufferedRegion(buffered);
    input->SetRequestedRegion(buffered);
    auto pixels = FloatImage::PixelContainer::New();
    // The false leaves the memory with the window. The vector may move when it is resized, so each
    // slab gets a new input image on its current address. The window dies with this function, so
    // the filter must not be updated again after the return unless it is given another input.
    pixels->SetImportPointer(window.data(), window.size(), false);
    input->SetPixelContainer(pixels);
    filter->SetInput(input);
    Output* produced = filter->GetOutput();
    for (std::size_t y = 0; y < size[1]; y += rows) {
      typename Output::RegionType piece = whole;
      piece.SetIndex(1, whole.GetIndex(1) + static_cast<itk::IndexValueType>(y));
      piece.SetSize(1, std::min(rows, size[1] - y));
      piece.SetIndex(2, whole.GetIndex(2) + static_cast<itk::IndexValueType>(z));
      piece.SetSize(2, planes);
      produced->SetRequestedRegion(piece);
      filter->Update();
      // The later pieces of this slab read the window and not the volume, so the rows written here
      // do not leak into their neighbourhoods.
      itk::ImageAlgorithm::Copy(produced, image, piece, piece);
      done += static_cast<double>(piece.GetNumberOfPixels());
      filterabort::Check(done / total);
    }
  }
  // Writing pixels does not touch the image's time stamp; without this, filters fed by the image
  // would take their earlier output as still valid.
  image->Modified();
}

}  // namespace

// ---------------------------------------------------------------------------
// Cropping

VoxelBox CropRegionFromBox(const itk::ImageBase<3>* reference, const std::array<double, 6>& box)
{
  VoxelBox region;
  if (reference == nullptr)
    return region;
  itk::Point<double, 3> low, high;
  // The box holds a low and a high value for each axis in turn: x in elements 0 and 1, y in 2 and
  // 3, z in 4 and 5.
  for (int d = 0; d < 3; ++d) {
    low[d] = box[2 * d];
    high[d] = box[2 * d + 1];
  }
  const auto i = reference->TransformPhysicalPointToIndex(low);
  const auto j = reference->TransformPhysicalPointToIndex(high);
  for (int d = 0; d < 3; ++d) {
    // Where an axis of the image runs backwards, the low corner has the larger index, so both
    // orders are accepted. Both end voxels count: indices 10 and 4 give start 4 and size 7.
    // Nothing is clipped to the image here; CropToRegion copes with the part that lies outside.
    region.start[d] = std::min<long>(i[d], j[d]);
    region.size[d] = std::labs(static_cast<long>(j[d]) - static_cast<long>(i[d])) + 1;
  }
  return region;
}

// Gives an image of the box's size whose first voxel has index 0. The parts of the box outside the
// input stay zero. Only x, y and z are cut, so a series keeps all its time points.
template <typename TImage>
typename TImage::Pointer CropToRegion(const TImage* input, const VoxelBox& box)
{
  constexpr unsigned N = TImage::ImageDimension;
  const auto inRegion = input->GetLargestPossibleRegion();
  typename TImage::IndexType start;
  typename TImage::SizeType size;
  for (unsigned d = 0; d < N; ++d) {
    start[d] = d < 3 ? box.start[d] : inRegion.GetIndex(d);
    // A negative size counts as 0; cast directly to the unsigned size type it would become a huge
    // number.
    size[d] = d < 3 ? static_cast<itk::SizeValueType>(std::max(box.size[d], 0L)) : inRegion.GetSize(d);
  }
  auto out = TImage::New();
  typename TImage::RegionType outRegion;
  outRegion.SetSize(size);
  out->SetRegions(outRegion);
  out->SetSpacing(input->GetSpacing());
  auto origin = input->GetOrigin();
  // The origin moves to the box's first voxel, so that the voxels keep their place: start 10 at
  // spacing 0.5 takes an origin of -20 to -15. The step goes along the coordinate axes, in keeping
  // with the identity direction set below.
  for (unsigned d = 0; d < N && d < 3; ++d)
    origin[d] += static_cast<double>(start[d]) * input->GetSpacing()[d];
  out->SetOrigin(origin);
  SetIdentityDirection(out.GetPointer());
  out->Allocate();
  out->FillBuffer(itk::NumericTraits<typename TImage::PixelType>::ZeroValue());

  typename TImage::RegionType overlap(start, size);
  // Crop narrows the region to the part inside the input. It returns false when the two do not
  // meet, and the zero-filled image is then the whole answer.
  if (!overlap.Crop(inRegion))
    return out;
  typename TImage::RegionType target = overlap;
  typename TImage::IndexType shifted = overlap.GetIndex();
  // Turns input indices into output indices. For start -3 and size 10 on a large input that begins
  // at 0, the overlap is voxels 0 to 6, and they land at 0 - (-3) = 3 up to 9; output voxels 0 to
  // 2 stay zero.
  for (unsigned d = 0; d < N; ++d)
    shifted[d] -= start[d];
  target.SetIndex(shifted);
  itk::ImageRegionConstIterator<TImage> from(input, overlap);
  itk::ImageRegionIterator<TImage> to(out, target);
  for (; !from.IsAtEnd(); ++from, ++to)
    to.Set(from.Get());
  return out;
}

// The template's body stands in this source file, so an image type that other sources crop needs
// its own line here to link.
template FloatImage::Pointer CropToRegion<FloatImage>(const FloatImage*, const VoxelBox&);
template RGBImage::Pointer CropToRegion<RGBImage>(const RGBImage*, const VoxelBox&);
template MaskImage::Pointer CropToRegion<MaskImage>(const MaskImage*, const VoxelBox&);
template FloatSeries::Pointer CropToRegion<FloatSeries>(const FloatSeries*, const VoxelBox&);
template RGBSeries::Pointer CropToRegion<RGBSeries>(const RGBSeries*, const VoxelBox&);
template MaskSeries::Pointer CropToRegion<MaskSeries>(const MaskSeries*, const VoxelBox&);

namespace {

// Bounding box of the voxels for which `inside(i)` holds, i the buffer offset.
template <typename TInside>
bool BoundsOf(const itk::ImageBase<3>* image, std::array<long, 6>& bounds, TInside inside)
{
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]), nz = static_cast<long>(size[2]);
  // The limits start out inverted, so the first hit sets all six. If b[1] is still -1 after the
  // scan there was no hit, and the caller's bounds are left as they were.
  std::array<long, 6> b{{nx, -1, ny, -1, nz, -1}};
  std::size_t i = 0;
  for (long z = 0; z < nz; ++z)
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x, ++i)
        if (inside(i)) {
          b[0] = std::min(b[0], x);
          b[1] = std::max(b[1], x);
          b[2] = std::min(b[2], y);
          b[3] = std::max(b[3], y);
          b[4] = std::min(b[4], z);
          b[5] = std::max(b[5], z);
        }
  if (b[1] < 0)
    return false;
  bounds = b;
  return true;
}

}  // namespace

// Every label but 0 counts. The limits are inclusive: a single labelled voxel at (3, 4, 5) gives
// 3, 3, 4, 4, 5, 5.
bool LabelledBounds(const MaskImage* mask, std::array<long, 6>& bounds)
{
  const unsigned char* m = mask->GetBufferPointer();
  return BoundsOf(mask, bounds, [m](std::size_t i) { return m[i] != 0; });
}

// Splits the grey values in two with Otsu's threshold and boxes the brighter class. Single bright
// voxels far from the rest count as well, since the box spans every voxel above the threshold.
bool TissueBounds(const FloatImage* volume, std::array<long, 6>& bounds)
{
  using Filter = itk::OtsuThresholdImageFilter<FloatImage, MaskImage>;
  auto filter = Filter::New();
  filter->SetInput(volume);
  filter->SetNumberOfHistogramBins(256);
  // The toolkit gives the inside value to voxels at or below the threshold and the outside value
  // to those above it, so 1 marks the bright class here.
  filter->SetInsideValue(0);
  filter->SetOutsideValue(1);
  filterabort::Watch(filter);
  filter->Update();
  const unsigned char* above = filter->GetOutput()->GetBufferPointer();
  return BoundsOf(volume, bounds, [above](std::size_t i) { return above[i] != 0; });
}

// ---------------------------------------------------------------------------
// Time series frames

template <typename TSeries, typename TFrame>
typename TFrame::Pointer ExtractFrame(const TSeries* series, long t)
{
  const auto region = series->GetBufferedRegion();
  // A time point outside the series, or a series without a buffer, gives null rather than an
  // error; callers have to test for it when t is not known to be good.
  if (t < 0 || t >= static_cast<long>(region.GetSize(3)) || series->GetBufferPointer() == nullptr)
    return nullptr;
  auto frame = FrameOnSeriesGrid<TFrame>(series);
  // Frames lie one after the other in the buffer; copied on every core.
  const std::size_t voxels = frame->GetBufferedRegion().GetNumberOfPixels();
  // With frames of 100 x 100 x 50 voxels, time point 2 starts at offset 2 * 500,000 = 1,000,000.
  // The offset is computed as std::size_t, since a long series can exceed the range of int.
  const auto* from = series->GetBufferPointer() + voxels * static_cast<std::size_t>(t);
  auto* to = frame->GetBufferPointer();
  ForVoxelPieces(voxels, [from, to](std::size_t begin, std::size_t end) {
    std::copy(from + begin, from + end, to + begin);
  });
  return frame;
}

template <typename TSeries, typename TFrame>
void InsertFrame(TSeries* series, const TFrame* frame, long t)
{
  const auto region = series->GetLargestPossibleRegion();
  typename TSeries::RegionType slab = region;
  // The slab is one time point thick, and t counts from the series' first time index. Both
  // iterators run through x, y and z in the same order, so the frame must have the series' size in
  // space for each voxel to land in its place; the loop stops at the shorter of the two.
  slab.SetIndex(3, region.GetIndex(3) + t);
  slab.SetSize(3, 1);
  itk::ImageRegionConstIterator<TFrame> from(frame, frame->GetLargestPossibleRegion());
  itk::ImageRegionIterator<TSeries> to(series, slab);
  for (; !from.IsAtEnd() && !to.IsAtEnd(); ++from, ++to)
    to.Set(from.Get());
}

template FloatImage::Pointer ExtractFrame<FloatSeries, FloatImage>(const FloatSeries*, long);
template RGBImage::Pointer ExtractFrame<RGBSeries, RGBImage>(const RGBSeries*, long);
template MaskImage::Pointer ExtractFrame<MaskSeries, MaskImage>(const MaskSeries*, long);
template RGBAImage::Pointer ExtractFrame<RGBASeries, RGBAImage>(const RGBASeries*, long);
template void InsertFrame<FloatSeries, FloatImage>(FloatSeries*, const FloatImage*, long);
template void InsertFrame<RGBSeries, RGBImage>(RGBSeries*, const RGBImage*, long);
template void InsertFrame<MaskSeries, MaskImage>(MaskSeries*, const MaskImage*, long);

// ---------------------------------------------------------------------------
// Resampling

Interpolation InterpolationOfItem(int position)
{
  switch (position) {
  case 0: return Interpolation::NearestNeighbor;
  case 1: return Interpolation::Linear;
  case 2: return Interpolation::BSpline;
  // Every other position, -1 included, means the windowed sinc.
  default: return Interpolation::WindowedSinc;
  }
}

bool ResampleGridOf(const itk::ImageBase<3>* input, const std::array<double, 3>& spacing, Grid& grid)
{
  if (input == nullptr)
    return false;
  const auto size = input->GetLargestPossibleRegion().GetSize();
  for (int d = 0; d < 3; ++d) {
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // along with zero and negative spacings. On a false return the axes before the refused one are
    // already filled in, so the grid must not be used then.
    if (!(spacing[d] > 0.0) || !std::isfinite(spacing[d]))
      return false;
    const double s = input->GetSpacing()[d];
    grid.size[d] = ResampledSize(size[d], s, spacing[d]);
    if (grid.size[d] == 0)
      return false;
    grid.spacing[d] = spacing[d];
    // Keeps the outer face of the first voxel where it was, not its centre. With origin 0 and
    // spacing 1 the face lies at -0.5; a new spacing of 2 puts the origin at 0.5, and 0.5 - 1 is
    // -0.5 again.
    grid.origin[d] = input->GetOrigin()[d] + (spacing[d] - s) * 0.5;
  }
  return true;
}

namespace {

// The pieces hold whole rows along x: the toolkit's resample under a linear
// transform traces each row from its two ends over the whole output, so a row
// gets the same values in any piece. `reads` is the count of input voxels the
// interpolator reads for one output voxel.
template <typename TImage, typename TInterpolator>
typename TImage::Pointer ResampleOnto(const TImage* input, const Grid& grid, TInterpolator* interpolator,
                                      std::size_t reads, std::size_t readsPerPiece)
{
  using Filter = itk::ResampleImageFilter<TImage, TImage, double>;
  auto filter = Filter::New();
  filter->SetInput(input);
  // Under the identity transform an output voxel takes the input's value at the same physical
  // point, so the grid's origin and spacing alone decide where samples are taken.
  filter->SetTransform(itk::IdentityTransform<double, 3>::New());
  filter->SetInterpolator(interpolator);
  typename TImage::SizeType size;
  typename TImage::SpacingType spacing;
  typename TImage::PointType origin;
  for (int d = 0; d < 3; ++d) {
    size[d] = grid.size[d];
    spacing[d] = grid.spacing[d];
    origin[d] = grid.origin[d];
  }
  typename TImage::DirectionType direction;
  direction.SetIdentity();
  filter->SetSize(size);
  filter->SetOutputSpacing(spacing);
  filter->SetOutputOrigin(origin);
  filter->SetOutputDirection(direction);
  // Output voxels whose centre lies beyond the input become 0, which is also the background label
  // when a mask is resampled.
  filter->SetDefaultPixelValue(itk::NumericTraits<typename TImage::PixelType>::ZeroValue());
  // The pieces are collected in an image of their own, so the result does not depend on this
  // filter, which ends here.
  return UpdateInPieces(filter.GetPointer(), reads, readsPerPiece);
}

}  // namespace

FloatImage::Pointer ResampleGrey(const FloatImage* input, const Grid& grid, Interpolation interpolation,
                                 std::size_t readsPerPiece)
{
  // Each interpolator is a temporary whose smart pointer lives until the end of its return
  // statement. ResampleOnto has finished all pieces by then, so passing the bare pointer is
  // enough.
  switch (interpolation) {
  case Interpolation::NearestNeighbor:
    return ResampleOnto(input, grid, itk::NearestNeighborInterpolateImageFunction<FloatImage, double>::New().GetPointer(),
                        1, readsPerPiece);
  case Interpolation::Linear:
    return ResampleOnto(input, grid, itk::LinearInterpolateImageFunction<FloatImage, double>::New().GetPointer(), 8,
                        readsPerPiece);
  case Interpolation::BSpline: {
    // The toolkit's cubic spline reads past its coefficients along an axis of
    // two voxels, so such images take the quadratic one, which fits them.
    const auto size = input->GetLargestPossibleRegion().GetSize();
    const bool twoVoxelAxis = size[0] == 2 || size[1] == 2 || size[2] == 2;
    const unsigned order = twoVoxelAxis ? 2 : 3;
    auto spline = itk::BSplineInterpolateImageFunction<FloatImage, double, double>::New();
    spline->SetSplineOrder(order);
    // A spline of order k reads k + 1 voxels along each axis: 4 * 4 * 4 = 64 for the cubic one, 3
    // * 3 * 3 = 27 for the quadratic one. The count only sets the size of the pieces, not the
    // values.
    return ResampleOnto(input, grid, spline.GetPointer(), (order + 1) * (order + 1) * (order + 1), readsPerPiece);
  }
  case Interpolation::WindowedSinc:
    break;
  }
  using Sinc = itk::WindowedSincInterpolateImageFunction<FloatImage, 5, itk::Function::LanczosWindowFunction<5>,
                                                         itk::ConstantBoundaryCondition<FloatImage>, double>;
  // The window's radius of 5 reaches 10 voxels along each axis, so 1000 are read for one output
  // voxel and the pieces get small. Beyond the volume's faces the constant boundary condition
  // supplies zeros.
  return ResampleOnto(input, grid, Sinc::New().GetPointer(), 10 * 10 * 10, readsPerPiece);
}

// Colour knows two ways only: every choice but nearest neighbour is done linearly, the spline and
// the sinc included.
RGBImage::Pointer ResampleColour(const RGBImage* input, const Grid& grid, Interpolation interpolation,
                                 std::size_t readsPerPiece)
{
  if (interpolation == Interpolation::NearestNeighbor)
    return ResampleOnto(input, grid, itk::NearestNeighborInterpolateImageFunction<RGBImage, double>::New().GetPointer(),
                        1, readsPerPiece);
  return ResampleOnto(input, grid, itk::LinearInterpolateImageFunction<RGBImage, double>::New().GetPointer(), 8,
                      readsPerPiece);
}

MaskImage::Pointer ResampleMask(const MaskImage* input, const Grid& grid, std::size_t readsPerPiece)
{
  // Labels are names and not amounts, so they must not be blended: halfway between labels 1 and 3
  // a linear sample would give 2, a label that neither neighbour has.
  return ResampleOnto(input, grid, itk::NearestNeighborInterpolateImageFunction<MaskImage, double>::New().GetPointer(),
                      1, readsPerPiece);
}

namespace {

template <typename TSeries, typename TFrame, typename TResample>
bool ResampleEveryFrame(typename TSeries::Pointer& series, const std::array<double, 3>& spacing, TResample resample)
{
  // No series means nothing to do and counts as success; false is kept for a series without a
  // first frame or a spacing that ResampleGridOf refuses.
  if (!series)
    return true;
  const auto region = series->GetLargestPossibleRegion();
  const long frames = static_cast<long>(region.GetSize(3));
  auto first = ExtractFrame<TSeries, TFrame>(series, 0);
  Grid grid;
  // The grid is worked out once from the first frame and serves for all of them, since the frames
  // of one image share size and geometry.
  if (!first || !ResampleGridOf(first, spacing, grid))
    return false;
  auto out = TSeries::New();
  typename TSeries::RegionType outRegion;
  typename TSeries::SpacingType outSpacing = series->GetSpacing();
  typename TSeries::PointType outOrigin = series->GetOrigin();
  for (int d = 0; d < 3; ++d) {
    outRegion.SetSize(d, grid.size[d]);
    outSpacing[d] = grid.spacing[d];
    outOrigin[d] = grid.origin[d];
  }
  // Time is not resampled: the count of frames stays, and so do the fourth spacing and origin
  // copied above.
  outRegion.SetSize(3, region.GetSize(3));
  out->SetRegions(outRegion);
  out->SetSpacing(outSpacing);
  out->SetOrigin(outOrigin);
  SetIdentityDirection(out.GetPointer());
  out->Allocate();
  for (long t = 0; t < frames; ++t) {
    // The first frame was already taken out for the grid and is used again here. One input frame
    // and its result are held at a time, beside the old and the new series.
    auto frame = t == 0 ? first : ExtractFrame<TSeries, TFrame>(series, t);
    auto resampled = resample(frame.GetPointer(), grid);
    InsertFrame<TSeries, TFrame>(out, resampled, t);
  }
  // The caller's series is swapped only once every frame is done, so a refused spacing or an
  // exception on the way leaves it as it was.
  series = out;
  return true;
}

}  // namespace

// A series is always resampled linearly, whatever interpolation was chosen for a single volume;
// the mask series below takes nearest neighbour through ResampleMask.
bool ResampleSeries(FloatSeries::Pointer& series, const std::array<double, 3>& spacing)
{
  return ResampleEveryFrame<FloatSeries, FloatImage>(
      series, spacing, [](const FloatImage* f, const Grid& g) { return ResampleGrey(f, g, Interpolation::Linear); });
}

bool ResampleSeries(RGBSeries::Pointer& series, const std::array<double, 3>& spacing)
{
  return ResampleEveryFrame<RGBSeries, RGBImage>(
      series, spacing, [](const RGBImage* f, const Grid& g) { return ResampleColour(f, g, Interpolation::Linear); });
}

bool ResampleSeries(MaskSeries::Pointer& series, const std::array<double, 3>& spacing)
{
  return ResampleEveryFrame<MaskSeries, MaskImage>(series, spacing,
                                                   [](const MaskImage* f, const Grid& g) { return ResampleMask(f, g); });
}

// ---------------------------------------------------------------------------
// Gaussian and unsharp mask

namespace {

// The toolkit's recursive Gaussian along axis d of the piece of `size` held
// at `data`, written over it. The piece holds whole lines along d, and each
// line is smoothed on its own from a copy of its values, so the piece gets
// the values the whole volume's pass gives those lines.
void SmoothInPlace(float* data, const FloatImage::SizeType& size, const FloatImage::SpacingType& spacing, unsigned d,
                   float sigma)
{
  using Filter = itk::RecursiveGaussianImageFilter<FloatImage, FloatImage>;
  auto piece = FloatImage::New();
  piece->SetRegions(FloatImage::RegionType(size));
  piece->SetSpacing(spacing);
  auto pixels = FloatImage::PixelContainer::New();
  // The piece borrows the caller's memory, and false keeps the toolkit from freeing it.
  pixels->SetImportPointer(data, size[0] * size[1] * size[2], false);
  piece->SetPixelContainer(pixels);
  auto filter = Filter::New();
  filter->SetInput(piece);
  filter->SetDirection(d);
  // Sigma is a physical length and is measured against the spacing set above: 1.0 at a spacing of
  // 0.5 spreads over two voxels. The toolkit's recursive filter throws when the axis has fewer
  // than four voxels.
  filter->SetSigma(sigma);
  filter->SetZeroOrder();
  filter->SetNormalizeAcrossScale(false);
  filter->InPlaceOn();
  filter->Update();
  const float* written = filter->GetOutput()->GetBufferPointer();
  // Working in place is a request that the toolkit may decline; the values then lie in a buffer of
  // the filter's own and have to be brought back.
  if (written != data)
    std::copy(written, written + size[0] * size[1] * size[2], data);
}

// About this many bytes of floats in each block of rows of the pass along z.
constexpr std::size_t kGaussianSlabBytes = std::size_t(32) << 20;

}  // namespace

namespace {

// The Gaussian of the volume `image` into `out`, which is the image's own
// buffer for a pass in place or a buffer of its size. One pass along each
// smoothed axis, in axis order: a pass along x touches only x lines, so
// smoothing the axes of a plane equals smoothing every slice of it apart.
// The passes along x and y go over `out` slab of z planes by slab (each slab
// copied from the input first when `out` is another buffer), the pass along z
// block of y rows by block, each in place: beside the volume and `out` only
// one block is held, and a Cancel is heard between slabs. The progress told
// runs from 0 to `share`.
void SmoothInSlabs(const FloatImage* image, float* out, float sigma, FilterMode mode, double share)
{
  const std::array<bool, 3> axes = SmoothedAxes(mode);
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const std::size_t n0 = size[0], n1 = size[1], n2 = size[2];
  const std::size_t plane = n0 * n1;
  const float* in = image->GetBufferPointer();
  if (plane == 0 || n2 == 0)
    return;
  const bool inPlane = axes[0] || axes[1];
  // The toolkit shares a piece out among its threads across the planes (or
  // rows) it holds, so a piece holds at least two for each thread. The slabs
  // of z planes are smoothed where they lie and cost nothing beside.
  const std::size_t most = 2 * std::max<std::size_t>(1, itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads());
  // For planes of 512 x 512 floats, 1 MiB each, this gives 32 planes. The thread rule wins when it
  // asks for more: 64 threads take 128 planes. It also keeps the step at 2 or more when a single
  // plane exceeds the byte limit.
  const std::size_t zSlab = std::max<std::size_t>(most, kGaussianSlabBytes / (plane * sizeof(float)));
  const std::size_t yBlock = std::max<std::size_t>(most, kGaussianSlabBytes / (n0 * n2 * sizeof(float)));
  // Rounds up so that a thinner last slab counts as a step: 100 planes in slabs of 32 make (100 +
  // 31) / 32 = 4. There is at least one plane here, so steps is never 0.
  const std::size_t zSteps = (n2 + zSlab - 1) / zSlab;
  const std::size_t ySteps = axes[2] ? (n1 + yBlock - 1) / yBlock : 0;
  const double steps = static_cast<double>(zSteps + ySteps);
  std::size_t done = 0;
  for (std::size_t z = 0; z < n2; z += zSlab, ++done) {
    filterabort::Check(share * static_cast<double>(done) / steps);
    const std::size_t planes = std::min(zSlab, n2 - z);
    // The copy comes before the test for in-plane axes, because a mode that smooths along z alone
    // still needs the input in the output buffer: the z pass reads from there.
    if (out != in)
      std::copy(in + z * plane, in + (z + planes) * plane, out + z * plane);
    if (!inPlane)
      continue;
    FloatImage::SizeType slabSize;
    slabSize[0] = n0;
    slabSize[1] = n1;
    slabSize[2] = planes;
    for (unsigned d = 0; d < 2; ++d)
      if (axes[d])
        SmoothInPlace(out + z * plane, slabSize, image->GetSpacing(), d, sigma);
  }
  if (axes[2]) {
    // Sized for the largest block; a shorter last block uses only the front of it.
    std::vector<float> block(std::min(yBlock, n1) * n0 * n2);
    for (std::size_t y = 0; y < n1; y += yBlock, ++done) {
      filterabort::Check(share * static_cast<double>(done) / steps);
      const std::size_t rows = std::min(yBlock, n1 - y);
      FloatImage::SizeType blockSize;
      blockSize[0] = n0;
      blockSize[1] = rows;
      blockSize[2] = n2;
      // Gathers rows y to y + rows - 1 of every plane into a compact volume of n0 x rows x n2, in
      // which each z line is complete. A z line cut in two would be smoothed as two separate lines
      // and show a seam.
      for (std::size_t z = 0; z < n2; ++z)
        std::copy(out + z * plane + y * n0, out + z * plane + (y + rows) * n0, block.data() + z * rows * n0);
      SmoothInPlace(block.data(), blockSize, image->GetSpacing(), 2, sigma);
      // Puts the rows back where they came from. The blocks share no row, so no later block reads
      // a value already smoothed along z.
      for (std::size_t z = 0; z < n2; ++z)
        std::copy(block.data() + z * rows * n0, block.data() + (z + 1) * rows * n0, out + z * plane + y * n0);
    }
  }
  filterabort::Check(share);
}

// The unsharp mask of one voxel from its value and its smoothed value: the
// one formula of both roads, so that they agree to the bit.
inline float Sharpened(float value, float smoothed)
{
  // Half of the difference is added: a voxel of 100 with a smoothed value of 80 becomes 110, and
  // one that equals its surroundings stays. The result is not clamped and can leave the range of
  // the input.
  return value + 0.5f * (value - smoothed);
}

}  // namespace

FloatImage::Pointer GaussianSmooth(const FloatImage* input, float sigma, FilterMode mode)
{
  FloatImage::Pointer result = NewLike<FloatImage>(input);
  SmoothInSlabs(input, result->GetBufferPointer(), sigma, mode, 1.0);
  return result;
}

void GaussianSmoothInPlace(FloatImage* image, float sigma, FilterMode mode)
{
  SmoothInSlabs(image, image->GetBufferPointer(), sigma, mode, 1.0);
  // The smoothing wrote through the bare buffer pointer, which the image does not notice by
  // itself.
  image->Modified();
}

RGBImage::Pointer GaussianSmooth(const RGBImage* input, float sigma, FilterMode mode)
{
  auto out = NewLike<RGBImage>(input);
  const std::size_t n = VoxelCount(input);
  const RGBPixel* in = input->GetBufferPointer();
  RGBPixel* o = out->GetBufferPointer();
  // Each channel is smoothed as a float volume of its own, so beside the two colour images only
  // one channel and its smoothed copy are held. The progress runs from 0 to 1 once for each
  // channel.
  for (unsigned c = 0; c < 3; ++c) {
    auto channel = NewLike<FloatImage>(input);
    float* v = channel->GetBufferPointer();
    for (std::size_t i = 0; i < n; ++i)
      v[i] = in[i][c];
    auto smoothed = GaussianSmooth(channel, sigma, mode);
    const float* s = smoothed->GetBufferPointer();
    // Rounded and then limited before the cast, because converting a float outside 0 to 255 to
    // unsigned char is undefined: 127.5 gives 128, and 255.6 rounds to 256 and ends at 255.
    for (std::size_t i = 0; i < n; ++i)
      o[i][c] = static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, std::round(s[i]))));
  }
  return out;
}

FloatImage::Pointer UnsharpMask(const FloatImage* input, float sigma, FilterMode mode)
{
  auto smoothed = GaussianSmooth(input, sigma, mode);
  const std::size_t n = VoxelCount(input);
  const float* v = input->GetBufferPointer();
  float* s = smoothed->GetBufferPointer();
  // The result is written over the smoothed volume, so no third volume is needed; each voxel reads
  // only its own two values.
  for (std::size_t i = 0; i < n; ++i)
    s[i] = Sharpened(v[i], s[i]);
  return smoothed;
}

void UnsharpMaskInPlace(FloatImage* image, float sigma, FilterMode mode, const OriginalVoxels& original)
{
  // The smoothing takes most of the time: it tells the first nine tenths.
  constexpr double kSmoothingShare = 0.9;
  // From here on the volume holds smoothed values and its old ones are gone, which is why the loop
  // below asks the caller's function for them.
  SmoothInSlabs(image, image->GetBufferPointer(), sigma, mode, kSmoothingShare);
  const std::size_t n = VoxelCount(image);
  float* s = image->GetBufferPointer();
  const std::size_t piece = std::max<std::size_t>(1, kGaussianSlabBytes / sizeof(float));
  std::vector<float> values(std::min(piece, n));
  for (std::size_t first = 0; first < n; first += piece) {
    // The last tenth of the progress follows the voxels: halfway through it tells 0.9 + 0.1 * 0.5
    // = 0.95.
    filterabort::Check(kSmoothingShare + (1.0 - kSmoothingShare) * static_cast<double>(first) / static_cast<double>(n));
    const std::size_t count = std::min(piece, n - first);
    // The function has to write count values, beginning at voxel first, into the buffer. If it
    // cannot, the exception leaves a volume that is sharpened before first and only smoothed from
    // there on, so it is of no use as either.
    if (!original(first, count, values.data()))
      itkGenericExceptionMacro("the volume as it was before the filter cannot be read back");
    for (std::size_t i = 0; i < count; ++i)
      s[first + i] = Sharpened(values[i], s[first + i]);
  }
  filterabort::Check(1.0);
  image->Modified();
}

FloatImage::Pointer LightnessOf(const RGBImage* input)
{
  auto out = NewLike<FloatImage>(input);
  // The lightness image gets the identity direction whatever the input has. The Gaussian reads
  // only size and spacing, so this makes no difference to the sharpening of colours.
  SetIdentityDirection(out.GetPointer());
  const std::size_t n = VoxelCount(input);
  const RGBPixel* in = input->GetBufferPointer();
  float* l = out->GetBufferPointer();
  for (std::size_t i = 0; i < n; ++i)
    l[i] = ColourLightness(in[i][0], in[i][1], in[i][2]);
  return out;
}

// Sharpens the lightness alone and then gives each input colour its new lightness through
// WithLightness, instead of sharpening red, green and blue apart. The output takes its geometry
// from the input, not from the lightness image.
RGBImage::Pointer UnsharpMask(const RGBImage* input, float sigma, FilterMode mode)
{
  auto lightness = LightnessOf(input);
  auto sharpened = UnsharpMask(lightness, sigma, mode);
  auto out = NewLike<RGBImage>(input);
  const std::size_t n = VoxelCount(input);
  const RGBPixel* in = input->GetBufferPointer();
  const float* l = sharpened->GetBufferPointer();
  RGBPixel* o = out->GetBufferPointer();
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = WithLightness({{in[i][0], in[i][1], in[i][2]}}, l[i]);
    o[i][0] = c[0];
    o[i][1] = c[1];
    o[i][2] = c[2];
  }
  return out;
}

// ---------------------------------------------------------------------------
// Median, mean, rescale

namespace {

std::size_t BoxNeighbours(const std::array<unsigned, 3>& radius)
{
  // Radii of 1, 1 and 0 give 3 * 3 * 1 = 9. The first factor is a std::size_t, so the whole
  // product is computed in that width and not in unsigned int.
  return std::size_t{2 * radius[0] + 1} * (2 * radius[1] + 1) * (2 * radius[2] + 1);
}

}  // namespace

FloatImage::Pointer Median(const FloatImage* input, const std::array<unsigned, 3>& radius, std::size_t readsPerPiece)
{
  using Filter = itk::MedianImageFilter<FloatImage, FloatImage>;
  auto filter = Filter::New();
  filter->SetInput(input);
  Filter::InputSizeType r;
  for (int d = 0; d < 3; ++d)
    r[d] = radius[d];
  filter->SetRadius(r);
  return UpdateInPieces(filter.GetPointer(), BoxNeighbours(radius), readsPerPiece);
}

RGBImage::Pointer Median(const RGBImage* input, const std::array<unsigned, 3>& radius, std::size_t readsPerPiece)
{
  using RankPixel = itk::myRGBPixel<unsigned short>;
  using RankImage = itk::Image<RankPixel, 3>;
  auto work = RankImage::New();
  work->SetRegions(input->GetLargestPossibleRegion());
  work->CopyInformation(input);
  work->Allocate();
  const std::size_t n = VoxelCount(input);
  const RGBPixel* in = input->GetBufferPointer();
  RankPixel* w = work->GetBufferPointer();
  // The toolkit's median sorts the pixels of a neighbourhood and takes the middle one whole, so
  // the order that RankPixel defines among colours decides the result. It is not a median of each
  // channel.
  for (std::size_t i = 0; i < n; ++i)
    w[i] = RankPixel(in[i]);
  using Filter = itk::MedianImageFilter<RankImage, RGBImage>;
  auto filter = Filter::New();
  filter->SetInput(work);
  Filter::InputSizeType r;
  for (int d = 0; d < 3; ++d)
    r[d] = radius[d];
  filter->SetRadius(r);
  return UpdateInPieces(filter.GetPointer(), BoxNeighbours(radius), readsPerPiece);
}

void MedianInPlace(FloatImage* image, const std::array<unsigned, 3>& radius, std::size_t readsPerPiece)
{
  using Filter = itk::MedianImageFilter<FloatImage, FloatImage>;
  auto filter = Filter::New();
  Filter::InputSizeType r;
  for (int d = 0; d < 3; ++d)
    r[d] = radius[d];
  filter->SetRadius(r);
  // No input is set on the filter here, since UpdateInPlace feeds it slab by slab. The reach has
  // to be the radius along z: a smaller one would leave the filter without planes that it asks
  // for.
  UpdateInPlace(filter.GetPointer(), image, radius[2], BoxNeighbours(radius), readsPerPiece);
}

FloatImage::Pointer Mean(const FloatImage* input, unsigned radius, std::size_t readsPerPiece)
{
  using Filter = itk::MeanImageFilter<FloatImage, FloatImage>;
  auto filter = Filter::New();
  filter->SetInput(input);
  Filter::InputSizeType r;
  r.Fill(radius);
  filter->SetRadius(r);
  return UpdateInPieces(filter.GetPointer(), BoxNeighbours({{radius, radius, radius}}), readsPerPiece);
}

void MeanInPlace(FloatImage* image, unsigned radius, std::size_t readsPerPiece)
{
  using Filter = itk::MeanImageFilter<FloatImage, FloatImage>;
  auto filter = Filter::New();
  Filter::InputSizeType r;
  r.Fill(radius);
  filter->SetRadius(r);
  // The mean has one radius for all three axes, so it is the reach along z too; a radius of 2
  // averages 5 * 5 * 5 = 125 voxels.
  UpdateInPlace(filter.GetPointer(), image, radius, BoxNeighbours({{radius, radius, radius}}), readsPerPiece);
}

namespace {

// Between two pieces of a pass over n voxels: a Cancel stops the pass there.
std::function<void()> CheckBetweenPieces(std::size_t n)
{
  // The count of finished voxels lives inside the returned function, so each pass needs a new one.
  // It goes up by a whole piece per call and is capped at n, because the last piece is usually
  // shorter.
  return [n, done = std::size_t{0}]() mutable {
    done = std::min(n, done + kVoxelPiece);
    filterabort::Check(static_cast<double>(done) / static_cast<double>(n));
  };
}

}  // namespace

template <typename TImage>
std::array<float, 2> ValueRange(const TImage* input)
{
  const std::size_t n = input->GetLargestPossibleRegion().GetNumberOfPixels();
  return RangeOfValues(input->GetBufferPointer(), n, CheckBetweenPieces(n));
}

template <typename TImage>
typename TImage::Pointer ApplyLinearMap(const TImage* input, const LinearMap& map)
{
  auto out = NewLike<TImage>(input);
  const std::size_t n = input->GetLargestPossibleRegion().GetNumberOfPixels();
  const float* v = input->GetBufferPointer();
  float* o = out->GetBufferPointer();
  // The pieces do not depend on one another: each output voxel is computed from the input voxel at
  // the same offset and written once.
  ForVoxelPieces(
      n,
      [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
          o[i] = map(v[i]);
      },
      CheckBetweenPieces(n));
  return out;
}

template std::array<float, 2> ValueRange<FloatImage>(const FloatImage*);
template std::array<float, 2> ValueRange<FloatSeries>(const FloatSeries*);
template FloatImage::Pointer ApplyLinearMap<FloatImage>(const FloatImage*, const LinearMap&);
template FloatSeries::Pointer ApplyLinearMap<FloatSeries>(const FloatSeries*, const LinearMap&);

// ---------------------------------------------------------------------------
// Histogram matching

std::vector<double> MatchSlicesToReference(FloatImage* image, int reference, int levels)
{
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const std::size_t sliceCount = size[0] * size[1];
  float* buffer = image->GetBufferPointer();
  // Taken before the loop, because the reference slice is rewritten in its turn like the others;
  // slices after it would otherwise be matched to changed values. The reference must be a slice
  // index from 0 to size[2] - 1.
  const auto referenceHistogram =
      CumulativeHistogram(buffer + static_cast<std::size_t>(reference) * sliceCount, sliceCount, levels);
  for (std::size_t z = 0; z < size[2]; ++z) {
    filterabort::Check(static_cast<double>(z) / static_cast<double>(size[2]));
    float* slice = buffer + z * sliceCount;
    // Each slice is mapped from its own histogram alone, so the order of slices does not matter. A
    // Cancel between slices leaves the earlier ones matched and the rest as they were.
    ApplyLevelMap(slice, sliceCount, MatchLevels(CumulativeHistogram(slice, sliceCount, levels), referenceHistogram));
  }
  return referenceHistogram;
}

// ---------------------------------------------------------------------------
// Vesselness, distance map, fill-hole difference

FloatImage::Pointer VesselnessEnhance(const FloatImage* input, const std::vector<double>& sigmas, float magnitude)
{
  // Without a sigma there is nothing to measure, and the caller gets null.
  if (sigmas.empty())
    return nullptr;
  using Hessian = itk::HessianRecursiveGaussianImageFilter<FloatImage>;
  using Measure = itk::Hessian3DToVesselnessMeasureImageFilter<float>;
  const std::size_t n = VoxelCount(input);
  std::vector<float> sum(n, 0.0f);
  for (double sigma : sigmas) {
    auto hessian = Hessian::New();
    hessian->SetInput(input);
    hessian->SetSigma(sigma);
    auto measure = Measure::New();
    measure->SetInput(hessian->GetOutput());
    measure->SetAlpha1(0.5);
    measure->SetAlpha2(2.0);
    // Updating the measure makes the Hessian filter run first, and that one needs watching of its
    // own for a Cancel to reach it.
    filterabort::Watch(hessian);
    filterabort::Watch(measure);
    measure->Update();
    const float* m = measure->GetOutput()->GetBufferPointer();
    // The responses of all sigmas are added up, so a voxel that answers at several scales counts
    // for more than one that answers at a single scale.
    for (std::size_t i = 0; i < n; ++i)
      sum[i] += m[i];
  }
  const auto range = std::minmax_element(sum.begin(), sum.end());
  const LinearMap toMagnitude = RescaleMap(*range.first, *range.second, 0.0, magnitude);
  const auto former = ValueRange(input);
  auto out = NewLike<FloatImage>(input);
  const float* v = input->GetBufferPointer();
  float* o = out->GetBufferPointer();
  for (std::size_t i = 0; i < n; ++i) {
    // The summed response, rescaled to run from 0 to magnitude, is the factor by which a voxel is
    // raised. With magnitude 2, a voxel of 50 at the strongest response becomes 50 * 2 + 50 = 150,
    // and one at the weakest stays 50.
    const float result = v[i] * toMagnitude(sum[i]) + v[i];
    // Held within the input's own value range: if that ends at 120, the 150 above becomes 120.
    o[i] = std::min(former[1], std::max(former[0], result));
  }
  return out;
}

FloatImage::Pointer SquaredDistanceInLabel(const MaskImage* mask, int label)
{
  auto outside = NewLike<MaskImage>(mask);
  const std::size_t n = VoxelCount(mask);
  const unsigned char* m = mask->GetBufferPointer();
  unsigned char* o = outside->GetBufferPointer();
  // The toolkit measures the distance to the nearest non-zero voxel, so the voxels outside the
  // label are the ones marked. Those get 0, and voxels of the label get their distance to its
  // outside.
  for (std::size_t i = 0; i < n; ++i)
    o[i] = m[i] != label ? 1 : 0;
  using Filter = itk::DanielssonDistanceMapImageFilter<MaskImage, FloatImage>;
  auto filter = Filter::New();
  filter->SetInput(outside);
  // Distances count voxel steps and not physical lengths, and they stay squared: two steps in x
  // and one in y from the nearest outside voxel give 4 + 1 = 5.
  filter->SetUseImageSpacing(false);
  filter->SetSquaredDistance(true);
  filter->SetInputIsBinary(true);
  filterabort::Watch(filter);
  filter->Update();
  FloatImage::Pointer out = filter->GetDistanceMap();
  // Cuts the image loose from its filter, which ends with this function.
  out->DisconnectPipeline();
  return out;
}

FloatImage::Pointer FillHoleDifference(const FloatImage* input)
{
  using Filter = itk::GrayscaleFillholeImageFilter<FloatImage, FloatImage>;
  auto filter = Filter::New();
  filter->SetInput(input);
  filterabort::Watch(filter);
  filter->Update();
  FloatImage::Pointer filled = filter->GetOutput();
  filled->DisconnectPipeline();
  const std::size_t n = VoxelCount(input);
  const float* v = input->GetBufferPointer();
  float* f = filled->GetBufferPointer();
  // Filling raises dark basins that have no way out to the volume's border up to their rim, so the
  // difference is 0 outside such holes and negative inside: a pit of 10 behind a rim of 50 gives
  // -40. It is written over the filled image, which was detached from the filter first.
  for (std::size_t i = 0; i < n; ++i)
    f[i] = v[i] - f[i];
  return filled;
}

// ---------------------------------------------------------------------------
// Masked replacement, label fusion

bool ReplaceUnderLabel(FloatImage* image, const MaskImage* mask, int label, float value)
{
  // False means a null or a size mismatch, with the image untouched. True says only that the pass
  // was made, even if no voxel carries the label; a label outside 0 to 255 can match none.
  if (!SameSize(image, mask))
    return false;
  const std::size_t n = VoxelCount(mask);
  const unsigned char* m = mask->GetBufferPointer();
  float* v = image->GetBufferPointer();
  for (std::size_t i = 0; i < n; ++i)
    if (m[i] == label)
      v[i] = value;
  image->Modified();
  return true;
}

bool ReplaceUnderLabel(RGBImage* image, const MaskImage* mask, int label, const RGBPixel& value)
{
  if (!SameSize(image, mask))
    return false;
  const std::size_t n = VoxelCount(mask);
  const unsigned char* m = mask->GetBufferPointer();
  RGBPixel* v = image->GetBufferPointer();
  for (std::size_t i = 0; i < n; ++i)
    if (m[i] == label)
      v[i] = value;
  image->Modified();
  return true;
}

// Each atlas votes at each voxel for its own label, with a weight taken from how well its
// intensities fit the target nearby; the label with the largest sum wins. Null comes back for a
// missing target or region, for no atlases, or when an image differs in size from the target.
MaskImage::Pointer FuseLabels(const FloatImage* target, const std::vector<Atlas>& atlases, const MaskImage* region,
                              int r, int p, FusionVotes* votes)
{
  if (target == nullptr || region == nullptr || atlases.empty() || !SameSize(region, target))
    return nullptr;
  for (const Atlas& atlas : atlases)
    if (!SameSize(atlas.intensity, target) || !SameSize(atlas.labels, target))
      return nullptr;
  const auto size = target->GetLargestPossibleRegion().GetSize();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]), nz = static_cast<long>(size[2]);
  const std::size_t n = VoxelCount(target);
  FusionVotes local;
  // The vote images are built in the caller's struct when one is given, so the caller can look at
  // them afterwards, and otherwise in a local one that ends here. Anything the caller's struct
  // held in these three images is replaced.
  FusionVotes& v = votes != nullptr ? *votes : local;
  v.labelOne = NewLike<FloatImage>(target);
  v.labelTwo = NewLike<FloatImage>(target);
  v.background = NewLike<FloatImage>(target);
  v.labelOne->FillBuffer(0.0f);
  v.labelTwo->FillBuffer(0.0f);
  v.background->FillBuffer(0.0f);
  float* one = v.labelOne->GetBufferPointer();
  float* two = v.labelTwo->GetBufferPointer();
  float* zero = v.background->GetBufferPointer();
  const float* image = target->GetBufferPointer();
  const unsigned char* inside = region->GetBufferPointer();
  std::vector<float> error(n);
  // A Cancel is asked at every slice of every atlas.
  const double steps = static_cast<double>(atlases.size()) * static_cast<double>(nz);
  double step = 0;
  for (const Atlas& atlas : atlases) {
    const short* a = atlas.intensity->GetBufferPointer();
    const unsigned char* labels = atlas.labels->GetBufferPointer();
    // The squared differences are worked out once per atlas, because the boxes of neighbouring
    // voxels overlap and read the same ones again and again.
    for (std::size_t i = 0; i < n; ++i) {
      const double d = static_cast<double>(image[i]) - static_cast<double>(a[i]);
      error[i] = static_cast<float>(d * d);
    }
    for (long z = 0; z < nz; ++z) {
      filterabort::Check(step++ / steps);
      for (long y = 0; y < ny; ++y)
        for (long x = 0; x < nx; ++x) {
          const std::size_t i = static_cast<std::size_t>((z * ny + y) * nx + x);
          // Outside the region each atlas adds 1 to the background and nothing to the labels, so
          // the fused label there is 0 and the costly box sum is skipped.
          if (inside[i] == 0) {
            zero[i] += 1.0f;
            continue;
          }
          double sum = 0.0;
          long count = 0;
          // The box is clipped at the volume's faces, and count follows it: with r = 1 there are
          // 27 voxels inside the volume and 8 at a corner. Dividing by count keeps the two
          // comparable.
          for (long dz = std::max(0L, z - r); dz <= std::min(nz - 1, z + r); ++dz)
            for (long dy = std::max(0L, y - r); dy <= std::min(ny - 1, y + r); ++dy)
              for (long dx = std::max(0L, x - r); dx <= std::min(nx - 1, x + r); ++dx) {
                sum += error[static_cast<std::size_t>((dz * ny + dy) * nx + dx)];
                ++count;
              }
          // The weight is the mean squared difference raised to p. With p = -2 a mean of 4 gives
          // 0.0625 and a mean of 1 gives 1, so the closer atlas counts for more; a positive p
          // would turn this round.
          const float w = std::pow(static_cast<float>(sum) / static_cast<float>(count), static_cast<float>(p));
          // Only labels 0, 1 and 2 take part; an atlas voxel with another label casts no vote.
          switch (labels[i]) {
          case 0: zero[i] += w; break;
          case 1: one[i] += w; break;
          case 2: two[i] += w; break;
          default: break;
          }
        }
    }
  }
  auto fused = NewLike<MaskImage>(atlases.front().labels);
  unsigned char* f = fused->GetBufferPointer();
  for (std::size_t i = 0; i < n; ++i) {
    const float A = one[i], B = two[i], G = zero[i];
    // A tie between the two labels goes to label 1, a tie with the background to 0: votes of 3, 3
    // and background 2 give 1, while 3, 1 and background 3 give 0. A voxel without any vote ends
    // at 0 too.
    if (A >= B && A > G && A != 0.0f)
      f[i] = 1;
    else if (B > A && B > G && B != 0.0f)
      f[i] = 2;
    else
      f[i] = 0;
  }
  return fused;
}

}  // namespace improc
