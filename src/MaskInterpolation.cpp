/*
 * Fills gaps in one label by blending shapes: the labelled neighbours on either side of a gap
 * become signed distance maps, negative inside, and their weighted mean is cut at a small
 * threshold. The first half works on slices of a 3D mask along a chosen axis and only adds voxels
 * of the label. The second half works on whole time points of a 4D mask and also removes voxels of
 * the label that fall outside the new shape. Both scan first for where the label occurs, then
 * write straight into the caller's buffer, overwriting other labels inside the blended shape.
 */
#include "MaskInterpolation.h"

#include "FilterAbort.h"

#include <itkSignedMaurerDistanceMapImageFilter.h>

#include <vector>

namespace {

using Slice = itk::Image<unsigned char, 2>;
using SliceDistance = itk::Image<float, 2>;
using Volume = itk::Image<unsigned char, 3>;
using VolumeDistance = itk::Image<float, 3>;

// Voxel axes of the plane family: in-plane (i, j) and the stepped axis.
constexpr int kAxisI[3] = {0, 0, 1};
// Read the three tables by column: plane 0 spans x and y and steps along z, plane 1 spans x and z
// and steps along y, plane 2 spans y and z and steps along x. Each column must name all three axes
// once, or offsets would collide.
constexpr int kAxisJ[3] = {1, 2, 2};
constexpr int kStep[3] = {2, 1, 0};

struct Layout {
  long long size[3];
  long long stride[3];
};

// Strides follow storage order with x fastest: a 4 x 3 x 2 mask gets strides 1, 4 and 12.
Layout LayoutOf(const InterpolationMask* mask)
{
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  Layout l;
  for (int d = 0; d < 3; ++d)
    l.size[d] = static_cast<long long>(size[d]);
  l.stride[0] = 1;
  l.stride[1] = l.size[0];
  l.stride[2] = l.size[0] * l.size[1];
  return l;
}

// Example with strides 1, 4, 12: plane 1, i = 2, j = 1, s = 1 gives 2 + 12 + 4 = 18, the voxel x =
// 2, y = 1, z = 1.
long long VoxelOffset(const Layout& l, int plane, long long i, long long j, long long s)
{
  return i * l.stride[kAxisI[plane]] + j * l.stride[kAxisJ[plane]] + s * l.stride[kStep[plane]];
}

// Walks the volume once in storage order whichever plane is asked for, and flags the slice that
// each matching voxel falls in along the stepped axis.
std::vector<char> LabelledSlices(const InterpolationMask* mask, unsigned char label, int plane)
{
  const Layout l = LayoutOf(mask);
  std::vector<char> present(static_cast<size_t>(l.size[kStep[plane]]), 0);
  const unsigned char* m = mask->GetBufferPointer();
  for (long long z = 0; z < l.size[2]; ++z)
    for (long long y = 0; y < l.size[1]; ++y)
      for (long long x = 0; x < l.size[0]; ++x)
        if (m[z * l.stride[2] + y * l.stride[1] + x] == label) {
          const long long idx[3] = {x, y, z};
          present[static_cast<size_t>(idx[kStep[plane]])] = 1;
        }
  return present;
}

// Copies one slice into a 2D image of 0 and 1 and measures from it. The callers pass only slices
// flagged as holding the label, so there is a shape to measure from.
SliceDistance::Pointer SliceDistanceMap(const InterpolationMask* mask, unsigned char label, int plane, long long s)
{
  const Layout l = LayoutOf(mask);
  auto image = Slice::New();
  Slice::SizeType size;
  size[0] = static_cast<itk::SizeValueType>(l.size[kAxisI[plane]]);
  size[1] = static_cast<itk::SizeValueType>(l.size[kAxisJ[plane]]);
  image->SetRegions(size);
  // The spacings must come from the same two axes as the pixels, since the distances are physical
  // and are later compared with a threshold made from the spacings.
  const double spacing[2] = {mask->GetSpacing()[kAxisI[plane]], mask->GetSpacing()[kAxisJ[plane]]};
  const double origin[2] = {mask->GetOrigin()[kAxisI[plane]], mask->GetOrigin()[kAxisJ[plane]]};
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->Allocate();
  image->FillBuffer(0);
  const unsigned char* m = mask->GetBufferPointer();
  unsigned char* p = image->GetBufferPointer();
  for (long long j = 0; j < static_cast<long long>(size[1]); ++j)
    for (long long i = 0; i < static_cast<long long>(size[0]); ++i)
      if (m[VoxelOffset(l, plane, i, j, s)] == label)
        p[j * size[0] + i] = 1;
  auto distance = itk::SignedMaurerDistanceMapImageFilter<Slice, SliceDistance>::New();
  distance->SetInput(image);
  // Plain distances are needed for the linear blend; squared ones would shift the blended border.
  distance->SquaredDistanceOff();
  distance->UseImageSpacingOn();
  distance->InsideIsPositiveOff();
  distance->Update();
  return distance->GetOutput();
}

// Needs a < s < b; equal a and b would divide by zero. The nearer slice weighs more: a = 2, b = 6,
// s = 3 gives weights 0.75 and 0.25. Distances of -2 and 4 then blend to -0.5, which is under the
// threshold of 0.5 for unit spacings, so the voxel is labelled.
void BlendInto(InterpolationMask* mask, unsigned char label, int plane, long long a, long long b, long long s,
               const SliceDistance* da, const SliceDistance* db)
{
  const Layout l = LayoutOf(mask);
  const float wa = static_cast<float>(b - s) / static_cast<float>(b - a);
  const float wb = static_cast<float>(s - a) / static_cast<float>(b - a);
  // One threshold for every plane family: a quarter of the x and y spacings.
  const double threshold = 0.25 * (mask->GetSpacing()[0] + mask->GetSpacing()[1]);
  const long long ni = l.size[kAxisI[plane]], nj = l.size[kAxisJ[plane]];
  const float* pa = da->GetBufferPointer();
  const float* pb = db->GetBufferPointer();
  unsigned char* m = mask->GetBufferPointer();
  for (long long j = 0; j < nj; ++j)
    for (long long i = 0; i < ni; ++i) {
      const float d = wa * pa[j * ni + i] + wb * pb[j * ni + i];
      if (static_cast<double>(d) <= threshold)
        m[VoxelOffset(l, plane, i, j, s)] = label;
    }
}

bool Usable(const InterpolationMask* mask, int plane)
{
  return mask != nullptr && mask->GetBufferPointer() != nullptr && plane >= 0 && plane <= 2;
}

}  // namespace

// Pairs the last slice of each labelled run with the first slice of the next run and fills what
// lies between. With slices 1, 2 and 6 labelled out of 8, c becomes 2, b becomes 6, and slices 3
// to 5 are filled. Empty slices before the first run or after the last have no partner and stay as
// they are.
void InterpolateLabelAcrossSlices(InterpolationMask* mask, unsigned char label, int plane)
{
  if (!Usable(mask, plane))
    return;
  const std::vector<char> present = LabelledSlices(mask, label, plane);
  const long long n = static_cast<long long>(present.size());
  long long k = 0;
  bool changed = false;
  // A gap needs at least three slices, k, an empty one and a closing one, so the last two starting
  // points cannot open one.
  while (k < n - 2) {
    long long s = k;
    while (s < n && !present[s])
      ++s;
    if (s >= n)
      break;
    while (s + 1 < n && present[s + 1])
      ++s;
    const long long c = s;
    // Slice c + 1 is already known to be empty or past the end, so the search can skip it.
    long long b = c + 2;
    while (b < n && !present[b])
      ++b;
    if (b >= n)
      break;
    filterabort::Check(static_cast<double>(c) / static_cast<double>(n));
    // The two maps serve the whole gap. Filled slices are not flagged in present, so each blend
    // rests on slices that held the label at the start.
    SliceDistance::Pointer dc = SliceDistanceMap(mask, label, plane, c);
    SliceDistance::Pointer db = SliceDistanceMap(mask, label, plane, b);
    for (long long g = c + 1; g < b; ++g)
      BlendInto(mask, label, plane, c, b, g, dc, db);
    changed = true;
    // The closing slice may also open the next gap, so the search resumes on it and not after it.
    k = b;
  }
  if (changed)
    mask->Modified();
}

// Blends from the nearest labelled slice on each side, whether or not slice s already holds the
// label; voxels it has are kept. Returns false with the mask untouched when the plane or slice is
// out of range or either side has no labelled slice.
bool InterpolateLabelInSlice(InterpolationMask* mask, unsigned char label, int plane, int s)
{
  if (!Usable(mask, plane))
    return false;
  const std::vector<char> present = LabelledSlices(mask, label, plane);
  const long long n = static_cast<long long>(present.size());
  if (s < 0 || s >= n)
    return false;
  long long below = -1, above = -1;
  for (long long k = s - 1; k >= 0; --k)
    if (present[k]) {
      below = k;
      break;
    }
  for (long long k = s + 1; k < n; ++k)
    if (present[k]) {
      above = k;
      break;
    }
  if (below < 0 || above < 0)
    return false;
  SliceDistance::Pointer da = SliceDistanceMap(mask, label, plane, below);
  SliceDistance::Pointer db = SliceDistanceMap(mask, label, plane, above);
  BlendInto(mask, label, plane, below, above, s, da, db);
  mask->Modified();
  return true;
}

// ---------------------------------------------------------------------------
// Time points

namespace {

std::vector<char> LabelledTimepoints(const InterpolationMask4D* mask4D, unsigned char label)
{
  const auto size = mask4D->GetLargestPossibleRegion().GetSize();
  const size_t frame = size[0] * size[1] * size[2];
  std::vector<char> present(size[3], 0);
  const unsigned char* m = mask4D->GetBufferPointer();
  for (size_t t = 0; t < size[3]; ++t)
    for (size_t i = 0; i < frame; ++i)
      if (m[t * frame + i] == label) {
        present[t] = 1;
        break;
      }
  return present;
}

// Time is the slowest axis, so time point t is one contiguous block starting at t * frame, and it
// can be copied out with a single running index.
VolumeDistance::Pointer TimepointDistanceMap(const InterpolationMask4D* mask4D, unsigned char label, size_t t)
{
  const auto size4 = mask4D->GetLargestPossibleRegion().GetSize();
  auto volume = Volume::New();
  Volume::SizeType size;
  double spacing[3], origin[3];
  for (int d = 0; d < 3; ++d) {
    size[d] = size4[d];
    spacing[d] = mask4D->GetSpacing()[d];
    origin[d] = mask4D->GetOrigin()[d];
  }
  volume->SetRegions(size);
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);
  volume->Allocate();
  const size_t frame = size[0] * size[1] * size[2];
  const unsigned char* m = mask4D->GetBufferPointer() + t * frame;
  unsigned char* v = volume->GetBufferPointer();
  for (size_t i = 0; i < frame; ++i)
    v[i] = m[i] == label ? 1 : 0;
  auto distance = itk::SignedMaurerDistanceMapImageFilter<Volume, VolumeDistance>::New();
  distance->SetInput(volume);
  distance->SquaredDistanceOff();
  distance->UseImageSpacingOn();
  distance->InsideIsPositiveOff();
  // A Cancel of the time interpolation stops inside the map.
  filterabort::Watch(distance);
  distance->Update();
  return distance->GetOutput();
}

// Expects r < t < a, with the label present in r and a. Both maps are finished before the first
// write, so a Cancel inside either leaves time point t untouched. The result says whether any
// voxel received the label, as a blend of distant shapes can come out empty.
bool RebuildTimepoint(InterpolationMask4D* mask4D, unsigned char label, long long r, long long a, long long t)
{
  VolumeDistance::Pointer dr = TimepointDistanceMap(mask4D, label, static_cast<size_t>(r));
  VolumeDistance::Pointer da = TimepointDistanceMap(mask4D, label, static_cast<size_t>(a));
  const auto size = mask4D->GetLargestPossibleRegion().GetSize();
  const double sx = mask4D->GetSpacing()[0], sy = mask4D->GetSpacing()[1], sz = mask4D->GetSpacing()[2];
  const float wr = static_cast<float>(a - t) / static_cast<float>(a - r);
  const float wa = static_cast<float>(t - r) / static_cast<float>(a - r);
  const size_t frame = size[0] * size[1] * size[2];
  unsigned char* m = mask4D->GetBufferPointer() + static_cast<size_t>(t) * frame;
  const float* pr = dr->GetBufferPointer();
  const float* pa = da->GetBufferPointer();
  bool any = false;
  for (size_t i = 0; i < frame; ++i) {
    const double d = static_cast<double>(wr * pr[i] + wa * pa[i]);
    // The tests are joined by or, so the largest threshold that applies decides. With a single z
    // layer and spacings 1, 1 and 0.4, the in-plane limit of 0.5 outweighs the general 2.4 / 6 =
    // 0.4.
    const bool inside = (size[0] == 1 && d <= 0.25 * (sy + sz)) || (size[1] == 1 && d <= 0.25 * (sx + sz)) ||
                        (size[2] == 1 && d <= 0.25 * (sx + sy)) || d <= (sx + sy + sz) / 6.0;
    if (inside) {
      m[i] = label;
      any = true;
    } else if (m[i] == label) {
      m[i] = 0;
    }
  }
  mask4D->Modified();
  return any;
}

bool Usable4D(const InterpolationMask4D* mask4D)
{
  return mask4D != nullptr && mask4D->GetBufferPointer() != nullptr &&
         mask4D->GetLargestPossibleRegion().GetNumberOfPixels() > 0;
}

}  // namespace

bool InterpolateLabelInTimepoint(InterpolationMask4D* mask4D, unsigned char label, int t)
{
  if (!Usable4D(mask4D))
    return false;
  const std::vector<char> present = LabelledTimepoints(mask4D, label);
  const long long n = static_cast<long long>(present.size());
  long long r = -1, a = -1;
  for (long long k = 0; k < n && k < t; ++k)
    if (present[k])
      r = k;
  // Both loops keep their last hit. Counting down here makes that the smallest labelled index
  // above t, as counting up makes r the largest one below it.
  for (long long k = n - 1; k > t; --k)
    if (present[k])
      a = k;
  if (r < 0 || a < 0 || t < 0 || t >= n)
    return false;
  // The result is ignored, so the caller gets true even if the rebuilt time point ends up without
  // the label.
  RebuildTimepoint(mask4D, label, r, a, t);
  return true;
}

void InterpolateLabelAcrossTimepoints(InterpolationMask4D* mask4D, unsigned char label)
{
  if (!Usable4D(mask4D))
    return;
  std::vector<char> present = LabelledTimepoints(mask4D, label);
  const long long n = static_cast<long long>(present.size());
  long long first = -1, last = -1;
  for (long long k = 0; k < n; ++k)
    if (present[k]) {
      if (first < 0)
        first = k;
      last = k;
    }
  if (first < 0 || last - first <= 2)
    return;
  // The first and last labelled time points are never rebuilt, so each t between them has a
  // labelled neighbour on both sides.
  for (long long t = first + 1; t < last; ++t) {
    filterabort::Check(static_cast<double>(t - first) / static_cast<double>(last - first));
    if (present[t])
      continue;
    // The neighbours are searched afresh for each t because earlier rebuilds count. With 0 and 4
    // labelled, t = 1 blends 0 and 4 at 3/4 and 1/4; if that leaves a shape, t = 2 blends 1 and 4
    // at 2/3 and 1/3.
    long long r = -1, a = -1;
    for (long long k = t - 1; k >= 0; --k)
      if (present[k]) {
        r = k;
        break;
      }
    for (long long k = t + 1; k < n; ++k)
      if (present[k]) {
        a = k;
        break;
      }
    if (r < 0 || a < 0)
      continue;
    // A rebuilt time point counts as labelled for the next one when it holds the label.
    present[t] = RebuildTimepoint(mask4D, label, r, a, t) ? 1 : 0;
  }
}
