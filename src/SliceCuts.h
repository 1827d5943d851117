#pragma once
// The 2D picture of the slice a slice view shows, cut out of a volume the way
// the view shows it: view 1 (coronal) and view 2 (sagittal) with z running
// from the top row down, view 2 also with y reversed; view 3 (axial) in the
// volume's own order. The picture keeps the slice's place in the plane: its
// origin is the in-plane position of the voxel at its first pixel, and its
// direction runs backwards along the axes the view reverses.

#include <itkImage.h>

#include <cmath>
#include <cstddef>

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
  {
    typename itk::Image<TPixel, 3>::IndexType first = start;
    if (view == 0)
      first[1] += s, first[2] += Z - 1;
    else if (view == 1)
      first[0] += s, first[1] += Y - 1, first[2] += Z - 1;
    else
      first[2] += s;
    typename itk::Image<TPixel, 3>::PointType p;
    volume->TransformIndexToPhysicalPoint(first, p);
    typename Slice::PointType sliceOrigin;
    sliceOrigin[0] = p[across];
    sliceOrigin[1] = p[down];
    out->SetOrigin(sliceOrigin);
    typename Slice::DirectionType direction;
    direction.SetIdentity();
    direction[0][0] = view == 1 ? -1.0 : 1.0;
    direction[1][1] = view == 2 ? 1.0 : -1.0;
    out->SetDirection(direction);
  }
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

// A grey slice as 8-bit grey through a display window: level - window / 2
// gives 0, level + window / 2 gives 255, linearly between (rounded), clamped
// outside; NaN gives 0. The slice's geometry is kept.
inline itk::Image<unsigned char, 2>::Pointer WindowedPicture(const itk::Image<float, 2>* slice, double level,
                                                             double window)
{
  auto out = itk::Image<unsigned char, 2>::New();
  out->SetRegions(slice->GetLargestPossibleRegion());
  out->SetSpacing(slice->GetSpacing());
  out->SetOrigin(slice->GetOrigin());
  out->SetDirection(slice->GetDirection());
  out->Allocate();
  const double w = window > 0 ? window : 1e-12;
  const double low = level - w / 2.0;
  const float* in = slice->GetBufferPointer();
  unsigned char* o = out->GetBufferPointer();
  const std::size_t n = slice->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i) {
    const double u = (static_cast<double>(in[i]) - low) / w * 255.0;
    o[i] = !(u > 0.0) ? 0 : u >= 255.0 ? 255 : static_cast<unsigned char>(std::lround(u));
  }
  return out;
}
