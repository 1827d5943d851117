#include "Orientation.h"

#include <itkMacro.h>
#include <itkMultiThreaderBase.h>

#include <algorithm>

#include <cmath>
#include <utility>

OrientationPlan PlanOrientation(const itk::Matrix<double, 3, 3>& d)
{
  OrientationPlan plan;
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
    if (fa > diag && fa > fb)
      chosen = a;
    else if (fb > diag && fb > fa)
      chosen = b;
    plan.order[r] = chosen;
    plan.flip[r] = d[r][chosen] < 0.0;
  }
  if (plan.order[0] == plan.order[1] || plan.order[0] == plan.order[2] || plan.order[1] == plan.order[2])
    plan.order = {{0, 1, 2}};
  return plan;
}

namespace {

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
      if (mirror < row)
        continue;
      Pixel* a = buffer + row * n0;
      Pixel* b = buffer + mirror * n0;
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

template <typename TImage>
void RemapInto(const TImage* input, TImage* output, const OrientationPlan& plan)
{
  using Pixel = typename TImage::PixelType;
  const auto inSize = input->GetLargestPossibleRegion().GetSize();
  const std::array<ptrdiff_t, 3> inStride{
      {1, static_cast<ptrdiff_t>(inSize[0]), static_cast<ptrdiff_t>(inSize[0] * inSize[1])}};
  const auto outSize = output->GetLargestPossibleRegion().GetSize();
  const size_t n0 = outSize[0], n1 = outSize[1], n2 = outSize[2];
  // Step and start of each result axis in the input buffer.
  std::array<ptrdiff_t, 3> step{}, start{};
  for (unsigned r = 0; r < 3; ++r) {
    const ptrdiff_t s = inStride[plan.order[r]];
    step[r] = plan.flip[r] ? -s : s;
    start[r] = plan.flip[r] ? s * static_cast<ptrdiff_t>(outSize[r] - 1) : 0;
  }
  const Pixel* in = input->GetBufferPointer();
  Pixel* out = output->GetBufferPointer();
  auto slice = [&](itk::SizeValueType i2) {
    Pixel* o = out + i2 * n0 * n1;
    const ptrdiff_t base2 = start[2] + static_cast<ptrdiff_t>(i2) * step[2];
    for (size_t i1 = 0; i1 < n1; ++i1) {
      const Pixel* src = in + base2 + start[1] + static_cast<ptrdiff_t>(i1) * step[1] + start[0];
      if (step[0] == 1) {
        std::copy(src, src + n0, o);
        o += n0;
      } else {
        for (size_t i0 = 0; i0 < n0; ++i0, src += step[0])
          *o++ = *src;
      }
    }
  };
  itk::MultiThreaderBase::New()->ParallelizeArray(0, n2, slice, nullptr);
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
  for (unsigned r = 0; r < 3; ++r)
    if (plan.flip[r])
      first[plan.order[r]] += static_cast<itk::IndexValueType>(inSize[plan.order[r]]) - 1;
  typename TImage::PointType origin;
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
  if (!whole && region.GetNumberOfPixels() > 0)
    itkGenericExceptionMacro("Orientation correction needs a volume held in memory as a whole");
  if (!permuted && whole && image->GetReferenceCount() == 1) {
    // Nobody else can see the image, so mirroring it in place changes nothing
    // for anyone and saves a copy of the volume.
    MirrorInPlace(image.GetPointer(), plan.flip);
    image->SetRegions(typename TImage::RegionType(size));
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

template itk::Image<float, 3>::Pointer OrientToIdentity<itk::Image<float, 3>>(itk::Image<float, 3>::Pointer);
template itk::Image<unsigned char, 3>::Pointer
    OrientToIdentity<itk::Image<unsigned char, 3>>(itk::Image<unsigned char, 3>::Pointer);
template itk::Image<itk::RGBPixel<unsigned char>, 3>::Pointer
    OrientToIdentity<itk::Image<itk::RGBPixel<unsigned char>, 3>>(itk::Image<itk::RGBPixel<unsigned char>, 3>::Pointer);
