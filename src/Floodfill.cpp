/*
 * Relabels voxels of a label mask from a seed, and copies single frames out of a mask series. Each
 * fill first reads the label under the seed and does nothing when the seed is outside the mask or
 * already holds the new value. The connected fills then grow through face neighbours of that
 * label, while the global ones scan a region and change every voxel that holds it. Volume, slice
 * and series variants differ only in the region they pass on. Both kinds write in place and ask
 * filterabort::Check as they go, so a cancelled fill leaves by exception with the voxels changed
 * so far still changed.
 */
#include "Floodfill.h"

#include "FaceConnectedGrowth.h"
#include "FilterAbort.h"

#include <itkImageRegionIterator.h>

#include <cstring>

namespace {

// The seed's label, when the seed lies in the mask and a fill would change it.
template <typename TImage>
bool LabelToFill(const TImage* mask, const typename TImage::IndexType& seed, unsigned char value, unsigned char& label)
{
  if (mask == nullptr || !mask->GetLargestPossibleRegion().IsInside(seed))
    return false;
  label = mask->GetPixel(seed);
  // An equal value must stop here: FillConnected tells visited voxels by their changed value, so
  // with label 3 and value 3 no voxel would ever count as visited.
  return label != value;
}

// Gives the face-connected region of `label` around the seed, within
// `domain`, the value `value`. Since value differs from label, a voxel once
// written is never taken again: the mask itself records the visits.
template <typename TImage>
void FillConnected(TImage* mask, const typename TImage::RegionType& domain, const typename TImage::IndexType& seed,
                   unsigned char label, unsigned char value)
{
  constexpr unsigned D = TImage::ImageDimension;
  const auto buffered = mask->GetBufferedRegion();
  std::array<long, D> size{}, lo{}, hi{};
  for (unsigned d = 0; d < D; ++d) {
    size[d] = static_cast<long>(buffered.GetSize(d));
    // Bounds are counted from the start of the buffer, not in image indices, and `hi` is
    // inclusive: a domain starting at 10 with size 5, in a buffer starting at 10, gives lo 0 and
    // hi 4.
    lo[d] = static_cast<long>(domain.GetIndex(d) - buffered.GetIndex(d));
    hi[d] = lo[d] + static_cast<long>(domain.GetSize(d)) - 1;
  }
  unsigned char* m = mask->GetBufferPointer();
  const auto seedOffset = static_cast<std::size_t>(mask->ComputeOffset(seed));
  // A Cancel is heard every million voxels filled (FilterAbort.h).
  std::size_t filled = 0;
  // The share is measured against the whole domain, so a small region ends well below 1.
  const double voxels = static_cast<double>(domain.GetNumberOfPixels());
  GrowFaceConnected<D>(size, lo, hi, seedOffset, [&](std::size_t o) {
    if (m[o] != label)
      return false;
    // Written before the growth goes on from this voxel, so a neighbour that reaches it again
    // finds `value` and is refused.
    m[o] = value;
    if ((++filled & 0xfffff) == 0)
      filterabort::Check(static_cast<double>(filled) / voxels);
    return true;
  });
}

// Every voxel of `region` holding `label` becomes `value`.
template <typename TImage>
void Relabel(TImage* mask, const typename TImage::RegionType& region, unsigned char label, unsigned char value)
{
  itk::ImageRegionIterator<TImage> it(mask, region);
  const double voxels = static_cast<double>(region.GetNumberOfPixels());
  std::size_t seen = 0;
  for (; !it.IsAtEnd(); ++it) {
    if (it.Get() == label)
      it.Set(value);
    // Counts voxels visited, not changed, so a Cancel is heard every 4,194,304 voxels even where
    // the label is rare.
    if ((++seen & 0x3fffff) == 0)
      filterabort::Check(static_cast<double>(seen) / voxels);
  }
}

// The one-voxel-thick slab of the mask through the seed, across `axis`.
Floodfill::MaskType::RegionType SlabThrough(const Floodfill::MaskType* mask, const Floodfill::IndexType& seed,
                                            unsigned axis)
{
  // The other axes keep their full buffered extent: for a 512 x 512 x 100 mask, a seed at z = 40
  // and axis 2, the slab is 512 x 512 x 1 at z = 40.
  Floodfill::MaskType::RegionType slab = mask->GetBufferedRegion();
  slab.SetIndex(axis, seed[axis]);
  slab.SetSize(axis, 1);
  return slab;
}

}  // namespace

Floodfill::Floodfill() = default;
Floodfill::~Floodfill() = default;

void Floodfill::FillVolume(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  FillConnected<MaskType>(mask, mask->GetBufferedRegion(), seed, label, value);
}

void Floodfill::FillSlice(MaskType::Pointer mask, IndexType seed, unsigned char value, unsigned axis)
{
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  // Face connectivity in the one-voxel-thick slab is 4-connectivity in the slice.
  FillConnected<MaskType>(mask, SlabThrough(mask, seed, axis), seed, label, value);
}

void Floodfill::FillSliceX(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillSlice(mask, seed, value, 0);
}

void Floodfill::FillSliceY(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillSlice(mask, seed, value, 1);
}

void Floodfill::FillSliceZ(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillSlice(mask, seed, value, 2);
}

// Time counts as a fourth axis of connectivity, so the fill passes to the same voxel in the frame
// before or after when that holds the label too.
void Floodfill::FillTemporal(Mask4DType::Pointer& mask, Index4DType seed, unsigned char value)
{
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  FillConnected<Mask4DType>(mask, mask->GetBufferedRegion(), seed, label, value);
}

void Floodfill::FillGlobalVolume(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  // The iterator needs every voxel of this region in memory, so the mask must be buffered whole.
  Relabel<MaskType>(mask, mask->GetLargestPossibleRegion(), label, value);
}

void Floodfill::FillGlobalSlice(MaskType::Pointer mask, IndexType seed, unsigned char value, unsigned axis)
{
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  Relabel<MaskType>(mask, SlabThrough(mask, seed, axis), label, value);
}

void Floodfill::FillGlobalSliceX(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillGlobalSlice(mask, seed, value, 0);
}

void Floodfill::FillGlobalSliceY(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillGlobalSlice(mask, seed, value, 1);
}

void Floodfill::FillGlobalSliceZ(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillGlobalSlice(mask, seed, value, 2);
}

void Floodfill::FillGlobalTemporal(Mask4DType::Pointer mask, Index4DType seed, unsigned char value)
{
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  Relabel<Mask4DType>(mask, mask->GetLargestPossibleRegion(), label, value);
}

// Copies only when both images are fully buffered and the first three sizes agree; otherwise it
// returns false and leaves `mask` untouched.
bool CopyMaskFrame(const Floodfill::Mask4DType* series, long t, Floodfill::MaskType* mask)
{
  if (series == nullptr || mask == nullptr || series->GetBufferPointer() == nullptr ||
      mask->GetBufferPointer() == nullptr)
    return false;
  const auto size = series->GetBufferedRegion().GetSize();
  if (t < 0 || static_cast<itk::SizeValueType>(t) >= size[3] ||
      series->GetBufferedRegion() != series->GetLargestPossibleRegion() ||
      mask->GetBufferedRegion() != mask->GetLargestPossibleRegion())
    return false;
  for (unsigned d = 0; d < 3; ++d)
    if (mask->GetBufferedRegion().GetSize(d) != size[d])
      return false;
  const std::size_t voxels = mask->GetBufferedRegion().GetNumberOfPixels();
  // Time is the slowest axis and a voxel is one byte, so frames lie end to end: with 4 x 4 x 2
  // voxels, frame 3 starts at byte 96 and is 32 bytes long.
  std::memcpy(mask->GetBufferPointer(), series->GetBufferPointer() + voxels * static_cast<std::size_t>(t), voxels);
  // Writing through the raw pointer does not change the image's time stamp, so filters downstream
  // would otherwise take their old output as current.
  mask->Modified();
  return true;
}
