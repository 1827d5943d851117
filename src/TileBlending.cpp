/*
 * Blends tile pictures into a mosaic by weighted averaging. NewBlendAccumulators makes zeroed
 * planes for the weighted colour sums and the weights, AccumulateTile resamples one tile and its
 * weight map onto that grid and adds them in, and WriteMosaic divides the sums into pixels.
 * TileWeightMap supplies weights that fall to zero at the tile's edge, so overlapping tiles fade
 * into each other. A tile's transform leads from mosaic points to tile points, so the functions
 * that place a tile on the mosaic use its inverse.
 */
#include "TileBlending.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>
#include <itkSignedMaurerDistanceMapImageFilter.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace {

// A plane on the mosaic's grid covering `part` of its x-y extent; its own
// index starts at 0, its origin at the part's first pixel centre.
BlendPlane::Pointer NewPlane(const MosaicVolume* mosaic, const itk::ImageRegion<2>& part)
{
  BlendPlane::RegionType region;
  region.SetSize(part.GetSize());
  BlendPlane::SpacingType spacing;
  BlendPlane::PointType origin;
  for (int a = 0; a < 2; ++a) {
    spacing[a] = mosaic->GetSpacing()[a];
    // With a mosaic origin of 10, a spacing of 0.5 and a part starting at index 4, the plane's
    // origin is 12. WriteMosaic recovers the 4 from this origin, so the two must stay in step.
    origin[a] = mosaic->GetOrigin()[a] + static_cast<double>(part.GetIndex(a)) * spacing[a];
  }
  auto plane = BlendPlane::New();
  plane->SetRegions(region);
  plane->SetSpacing(spacing);
  plane->SetOrigin(origin);
  plane->Allocate();
  // Allocate leaves the pixels undefined, and sums have to start from zero.
  plane->FillBuffer(0.0f);
  return plane;
}

itk::ImageRegion<2> WholePlane(const MosaicVolume* mosaic)
{
  const auto size3 = mosaic->GetLargestPossibleRegion().GetSize();
  itk::ImageRegion<2> whole;
  whole.SetSize(0, size3[0]);
  whole.SetSize(1, size3[1]);
  return whole;
}

// The grid's own index must start at 0, as NewPlane makes it, because GridFootprint counts pixels
// from the origin.
bool TileFootprint(const BlendPlane* grid, const TilePicture* tile, const TileTransform* transform,
                   BlendPlane::RegionType& footprint)
{
  double origin[2], spacing[2];
  unsigned long size[2];
  for (int a = 0; a < 2; ++a) {
    origin[a] = grid->GetOrigin()[a];
    spacing[a] = grid->GetSpacing()[a];
    size[a] = grid->GetLargestPossibleRegion().GetSize(a);
  }
  return GridFootprint(origin, spacing, size, tile, transform, footprint);
}

}  // namespace

// Takes the tile's four corners back through the inverse transform and returns the pixel rectangle
// around them, clipped to the grid. The corners are enough as long as the transform keeps straight
// lines straight. False means that the transform has no inverse or that the tile misses the grid;
// the footprint may then be partly set and must not be used.
bool GridFootprint(const double origin[2], const double spacing[2], const unsigned long size[2],
                   const TilePicture* tile, const TileTransform* transform, itk::ImageRegion<2>& footprint)
{
  auto inverse = TileTransform::New();
  if (!transform->GetInverse(inverse))
    return false;
  const auto tileSize = tile->GetLargestPossibleRegion().GetSize();
  const auto start = tile->GetLargestPossibleRegion().GetIndex();
  double lo[2], hi[2];
  for (int a = 0; a < 2; ++a) {
    const double s = tile->GetSpacing()[a];
    // Origin and index refer to pixel centres, so the tile's edge lies half a pixel further out:
    // 100 pixels of spacing 1 from origin 0 reach from -0.5 to 99.5.
    lo[a] = tile->GetOrigin()[a] + (static_cast<double>(start[a]) - 0.5) * s;
    hi[a] = lo[a] + static_cast<double>(tileSize[a]) * s;
  }
  double minX = std::numeric_limits<double>::max(), minY = minX;
  double maxX = -minX, maxY = -minX;
  for (int c = 0; c < 4; ++c) {
    TileTransform::InputPointType p;
    // The two low bits of c choose the corner: bit 0 picks the x side and bit 1 the y side.
    p[0] = (c & 1) ? hi[0] : lo[0];
    p[1] = (c & 2) ? hi[1] : lo[1];
    const auto q = inverse->TransformPoint(p);
    minX = std::min(minX, q[0]);
    maxX = std::max(maxX, q[0]);
    minY = std::min(minY, q[1]);
    maxY = std::max(maxY, q[1]);
  }
  const double mins[2] = {minX, minY}, maxs[2] = {maxX, maxY};
  for (int a = 0; a < 2; ++a) {
    const double s = spacing[a], o = origin[a];
    const double n = static_cast<double>(size[a]);
    // One pixel of margin is added on each side before clipping. On a grid of 100 pixels with
    // origin 0 and spacing 1, bounds of 2.3 and 7.6 give first 1 and last 9, so a size of 9.
    const double first = std::max(0.0, std::floor((mins[a] - o) / s) - 1.0);
    const double last = std::min(n - 1.0, std::ceil((maxs[a] - o) / s) + 1.0);
    // A tile beyond the right end gives, say, first 120 and last 99; one before the left end, or a
    // grid of size 0, gives a negative last. Without this test the unsigned size would wrap.
    if (!(last >= first))
      return false;
    footprint.SetIndex(a, static_cast<itk::IndexValueType>(first));
    footprint.SetSize(a, static_cast<itk::SizeValueType>(last - first + 1.0));
  }
  return true;
}

unsigned int ResampleWorkUnits()
{
  const unsigned int hardware = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is unknown, which becomes 1 here; 200
  // becomes 128.
  return std::clamp(hardware, 1u, 128u);
}

// Gives each pixel its distance to the tile's outermost ring of pixels, so the weight is 0 at the
// edge and largest in the middle: about 50 at the centre of a 101 x 101 tile of spacing 1. Only
// the reference's size, spacing and origin count, not its colours, so tiles that agree in these
// can share one map.
BlendPlane::Pointer TileWeightMap(const TilePicture* reference)
{
  using FrameImage = itk::Image<int, 2>;
  const auto region = reference->GetLargestPossibleRegion();
  auto frame = FrameImage::New();
  frame->SetRegions(region);
  frame->SetSpacing(reference->GetSpacing());
  frame->SetOrigin(reference->GetOrigin());
  frame->Allocate();
  frame->FillBuffer(0);
  const auto first = region.GetIndex();
  const auto size = region.GetSize();
  for (itk::ImageRegionIterator<FrameImage> it(frame, region); !it.IsAtEnd(); ++it) {
    const auto idx = it.GetIndex();
    // Counted from the region's first index, so the ring is right for regions that do not start at
    // 0.
    const auto i = idx[0] - first[0], j = idx[1] - first[1];
    if (i == 0 || j == 0 || i == static_cast<itk::IndexValueType>(size[0]) - 1 ||
        j == static_cast<itk::IndexValueType>(size[1]) - 1)
      it.Set(1);
  }
  using DistanceFilter = itk::SignedMaurerDistanceMapImageFilter<FrameImage, BlendPlane>;
  auto distance = DistanceFilter::New();
  distance->SetInput(frame);
  distance->SetSquaredDistance(false);
  distance->SetUseImageSpacing(true);
  // For the filter the ring is the inside and the tile's interior the outside, so the interior
  // gets the positive distances.
  distance->SetInsideIsPositive(false);
  distance->Update();
  BlendPlane::Pointer map = distance->GetOutput();
  // Detaches the map from the filter, so a later pipeline update cannot overwrite the correction
  // made below.
  map->DisconnectPipeline();
  // The filter measures from the frame's contour, so pixels inside the frame
  // itself (its corners) come out negative; the frame carries no weight.
  for (itk::ImageRegionIterator<BlendPlane> it(map, map->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it)
    if (it.Get() < 0.0f)
      it.Set(0.0f);
  return map;
}

BlendAccumulators NewBlendAccumulators(const MosaicVolume* mosaic) { return NewBlendAccumulators(mosaic, WholePlane(mosaic)); }

BlendAccumulators NewBlendAccumulators(const MosaicVolume* mosaic, const itk::ImageRegion<2>& part)
{
  // Each sum needs a NewPlane of its own; copies of one smart pointer would all add into the same
  // buffer.
  return {NewPlane(mosaic, part), NewPlane(mosaic, part), NewPlane(mosaic, part), NewPlane(mosaic, part)};
}

// Works only on the tile's footprint, and does nothing for an empty plane, a null or empty tile, a
// null weight map or a tile off the grid. To take a tile out again, pass the same picture, weight
// map and transform with which it was added, or the sums will not cancel.
void AccumulateTile(BlendAccumulators& sums, const TilePicture* tile, const BlendPlane* weightMap,
                    const TileTransform* transform, TileSumEdit edit)
{
  const auto whole = sums.weight->GetLargestPossibleRegion();
  if (whole.GetSize(0) < 1 || whole.GetSize(1) < 1 || tile == nullptr || weightMap == nullptr ||
      tile->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    return;
  BlendPlane::RegionType footprint;
  if (!TileFootprint(sums.weight, tile, transform, footprint))
    return;

  using ColourResampler = itk::ResampleImageFilter<TilePicture, TilePicture, double>;
  auto colour = ColourResampler::New();
  colour->SetInput(tile);
  // ITK's resampler expects the mapping from output to input points, so the transform goes in as
  // it is, not inverted.
  colour->SetTransform(transform);
  colour->SetOutputOrigin(sums.weight->GetOrigin());
  colour->SetOutputSpacing(sums.weight->GetSpacing());
  colour->SetOutputDirection(sums.weight->GetDirection());
  // The origin stays that of the whole plane and only the start index moves, so an output pixel
  // has the same index as its pixel in the sums.
  colour->SetOutputStartIndex(footprint.GetIndex());
  colour->SetSize(footprint.GetSize());
  TilePicture::PixelType black;
  black.Fill(0);
  colour->SetDefaultPixelValue(black);
  colour->SetNumberOfWorkUnits(ResampleWorkUnits());
  colour->Update();

  using WeightResampler = itk::ResampleImageFilter<BlendPlane, BlendPlane, double>;
  auto weight = WeightResampler::New();
  weight->SetInput(weightMap);
  // The same transform as for the colours, so the map must lie on the tile's own physical frame.
  weight->SetTransform(transform);
  weight->SetOutputOrigin(sums.weight->GetOrigin());
  weight->SetOutputSpacing(sums.weight->GetSpacing());
  weight->SetOutputDirection(sums.weight->GetDirection());
  weight->SetOutputStartIndex(footprint.GetIndex());
  weight->SetSize(footprint.GetSize());
  // Zero weight outside the tile also cancels the black the colour resampler fills in there.
  weight->SetDefaultPixelValue(0.0f);
  weight->SetNumberOfWorkUnits(ResampleWorkUnits());
  weight->Update();

  // All iterators cover the same region in the same order, so they advance together and testing
  // one for the end is enough.
  itk::ImageRegionConstIterator<TilePicture> c(colour->GetOutput(), footprint);
  itk::ImageRegionConstIterator<BlendPlane> w(weight->GetOutput(), footprint);
  itk::ImageRegionIterator<BlendPlane> r(sums.red, footprint), g(sums.green, footprint), b(sums.blue, footprint),
      s(sums.weight, footprint);
  if (edit == TileSumEdit::Blend) {
    for (; !c.IsAtEnd(); ++c, ++w, ++r, ++g, ++b, ++s) {
      const float wt = w.Get();
      const auto px = c.Get();
      // Red 100 at weight 10 and red 200 at weight 30 sum to 7000 with a total weight of 40, which
      // WriteMosaic turns into 175.
      r.Set(r.Get() + static_cast<float>(px[0]) * wt);
      g.Set(g.Get() + static_cast<float>(px[1]) * wt);
      b.Set(b.Get() + static_cast<float>(px[2]) * wt);
      s.Set(s.Get() + wt);
    }
    return;
  }
  // Float rounding of an edit must not leave a negative colour or a ghost weight.
  const float sign = edit == TileSumEdit::Remove ? -1.0f : 1.0f;
  for (; !c.IsAtEnd(); ++c, ++w, ++r, ++g, ++b, ++s) {
    const float wt = sign * w.Get();
    const auto px = c.Get();
    r.Set(std::max(0.0f, r.Get() + static_cast<float>(px[0]) * wt));
    g.Set(std::max(0.0f, g.Get() + static_cast<float>(px[1]) * wt));
    b.Set(std::max(0.0f, b.Get() + static_cast<float>(px[2]) * wt));
    const float total = s.Get() + wt;
    // A remainder such as 0.00001 after a removal counts as no weight, so WriteMosaic writes the
    // background there and does not divide by it.
    s.Set(static_cast<double>(total) < 0.0001 ? 0.0f : total);
  }
}

void WriteMosaic(const BlendAccumulators& sums, MosaicVolume* mosaic, unsigned char background)
{
  WriteMosaic(sums, mosaic, std::array<unsigned char, 3>{{background, background, background}});
}

// Fills slice 0 only, and only where the sums' plane and the mosaic overlap; pixels outside the
// plane keep their values.
void WriteMosaic(const BlendAccumulators& sums, MosaicVolume* mosaic, const std::array<unsigned char, 3>& background)
{
  const auto size = mosaic->GetLargestPossibleRegion().GetSize();
  const auto planeSize = sums.weight->GetLargestPossibleRegion().GetSize();
  if (size[2] < 1)
    return;
  // Sums over a part of the mosaic land where their first pixel lies.
  itk::IndexValueType at[2];
  // Undoes the shift made in NewPlane: origins 12 and 10 at spacing 0.5 give 4. Rounding matters
  // because the quotient may come out just under a whole number.
  for (int a = 0; a < 2; ++a)
    at[a] = static_cast<itk::IndexValueType>(
        std::lround((sums.weight->GetOrigin()[a] - mosaic->GetOrigin()[a]) / mosaic->GetSpacing()[a]));
  // The negative test comes first because a negative index cast to the unsigned size type would
  // turn into a huge one.
  if (at[0] < 0 || at[1] < 0 || static_cast<itk::SizeValueType>(at[0]) >= size[0] ||
      static_cast<itk::SizeValueType>(at[1]) >= size[1])
    return;
  // Cuts the plane off at the mosaic's end: a plane 20 wide placed at 90 in a mosaic 100 wide
  // writes 10 columns.
  const auto nx = std::min<itk::SizeValueType>(size[0] - static_cast<itk::SizeValueType>(at[0]), planeSize[0]);
  const auto ny = std::min<itk::SizeValueType>(size[1] - static_cast<itk::SizeValueType>(at[1]), planeSize[1]);
  // Rounded, not truncated: a pixel that only one tile covers keeps its value
  // instead of dropping by one through the float quotient.
  auto mean = [](float sum, float weight) {
    return static_cast<unsigned char>(std::clamp(std::lround(sum / weight), 0L, 255L));
  };
  for (itk::SizeValueType y = 0; y < ny; ++y)
    for (itk::SizeValueType x = 0; x < nx; ++x) {
      BlendPlane::IndexType p;
      p[0] = static_cast<itk::IndexValueType>(x);
      p[1] = static_cast<itk::IndexValueType>(y);
      MosaicVolume::IndexType v;
      v[0] = p[0] + at[0];
      v[1] = p[1] + at[1];
      v[2] = 0;
      MosaicVolume::PixelType out;
      const float wt = sums.weight->GetPixel(p);
      // Also keeps the division in `mean` away from a zero weight.
      if (wt > 0.0f) {
        out[0] = mean(sums.red->GetPixel(p), wt);
        out[1] = mean(sums.green->GetPixel(p), wt);
        out[2] = mean(sums.blue->GetPixel(p), wt);
      } else {
        out.Set(background[0], background[1], background[2]);
      }
      mosaic->SetPixel(v, out);
    }
  // SetPixel leaves the image's modification time alone, so filters further down the pipeline
  // would not notice the new pixels without this.
  mosaic->Modified();
}

// Returns min x, max x, min y and max y of the tile on the mosaic, measured from corner (0, 0) to
// (width, height), so the tile's origin plays no part. For a 100 x 50 tile whose transform
// subtracts (30, 20) the result is 30, 130, 20, 70. A transform without an inverse leaves each
// minimum above its maximum.
std::array<float, 4> TileExtent(const TileTransform* transform, float width, float height)
{
  std::array<float, 4> extent{{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}};
  auto inverse = TileTransform::New();
  if (!transform->GetInverse(inverse))
    return extent;
  const float corners[4][2] = {{0, 0}, {width, height}, {0, height}, {width, 0}};
  for (const auto& c : corners) {
    TileTransform::InputPointType p;
    p[0] = c[0];
    p[1] = c[1];
    const auto q = inverse->TransformPoint(p);
    extent[0] = std::min(extent[0], static_cast<float>(q[0]));
    extent[1] = std::max(extent[1], static_cast<float>(q[0]));
    extent[2] = std::min(extent[2], static_cast<float>(q[1]));
    extent[3] = std::max(extent[3], static_cast<float>(q[1]));
  }
  return extent;
}

// Size in physical units, not pixels: 200 pixels at spacing 0.5 give 100. TileExtent needs its
// width and height in the units of the transform.
std::array<float, 2> TileSize(const TilePicture* picture)
{
  const auto size = picture->GetLargestPossibleRegion().GetSize();
  return {{static_cast<float>(size[0]) * static_cast<float>(picture->GetSpacing()[0]),
           static_cast<float>(size[1]) * static_cast<float>(picture->GetSpacing()[1])}};
}
