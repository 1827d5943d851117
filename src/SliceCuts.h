#pragma once
// The 2D picture of the slice a slice view shows, cut out of a volume the way
// the view shows it: view 1 (coronal) and view 2 (sagittal) with z running
// from the top row down, view 2 also with y reversed; view 3 (axial) in the
// volume's own order. Origin and direction are not carried over.

#include <itkImage.h>

template <typename TPixel>
typename itk::Image<TPixel, 2>::Pointer CutViewSlice(const itk::Image<TPixel, 3>* volume, int view, int s)
{
  using Slice = itk::Image<TPixel, 2>;
  if (volume == nullptr || view < 0 || view > 2)
    return nullptr;
  const auto region = volume->GetLargestPossibleRegion();
  const auto size = region.GetSize();
  const auto start = region.GetIndex();
  const long X = static_cast<long>(size[0]), Y = static_cast<long>(size[1]), Z = static_cast<long>(size[2]);
  const long fixedCount = view == 0 ? Y : (view == 1 ? X : Z);
  if (s < 0 || s >= fixedCount || X == 0 || Y == 0 || Z == 0)
    return nullptr;
  // In-plane axes: view 1 x and z, view 2 y and z, view 3 x and y.
  const int across = view == 1 ? 1 : 0;
  const int down = view == 2 ? 1 : 2;

  typename Slice::RegionType sliceRegion;
  sliceRegion.SetSize({{size[across], size[down]}});
  auto out = Slice::New();
  out->SetRegions(sliceRegion);
  typename Slice::SpacingType sliceSpacing;
  sliceSpacing[0] = volume->GetSpacing()[across];
  sliceSpacing[1] = volume->GetSpacing()[down];
  out->SetSpacing(sliceSpacing);
  out->Allocate();

  const long columns = static_cast<long>(size[across]), rows = static_cast<long>(size[down]);
  for (long r = 0; r < rows; ++r)
    for (long c = 0; c < columns; ++c) {
      long x = 0, y = 0, z = 0;
      switch (view) {
      case 0: x = c; y = s; z = Z - 1 - r; break;
      case 1: x = s; y = Y - 1 - c; z = Z - 1 - r; break;
      default: x = c; y = r; z = s; break;
      }
      typename itk::Image<TPixel, 3>::IndexType voxel;
      voxel[0] = start[0] + x;
      voxel[1] = start[1] + y;
      voxel[2] = start[2] + z;
      typename Slice::IndexType pixel;
      pixel[0] = c;
      pixel[1] = r;
      out->SetPixel(pixel, volume->GetPixel(voxel));
    }
  return out;
}
