#pragma once
// The image operations of the Process page as plain functions on ITK images:
// cropping, resampling, Gaussian, unsharp-mask, median and mean filters,
// rescaling, vesselness, distance map, fill-hole difference, masked value
// replacement and label fusion. They know nothing of windows. Inputs are not
// changed unless a function says "in place"; toolkit errors come out as
// itk::ExceptionObject. The heavy instantiations live in ImageProcessing.cpp.

#include "ProcessingMath.h"

#include <itkImage.h>
#include <itkRGBAPixel.h>
#include <itkRGBPixel.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace improc {

using FloatImage = itk::Image<float, 3>;
using RGBPixel = itk::RGBPixel<unsigned char>;
using RGBImage = itk::Image<RGBPixel, 3>;
using MaskImage = itk::Image<unsigned char, 3>;
using FloatSeries = itk::Image<float, 4>;
using RGBSeries = itk::Image<RGBPixel, 4>;
using MaskSeries = itk::Image<unsigned char, 4>;
// The volume rendering's colour copy of a volume or series.
using RGBAImage = itk::Image<itk::RGBAPixel<unsigned char>, 3>;
using RGBASeries = itk::Image<itk::RGBAPixel<unsigned char>, 4>;

// ---- cropping -------------------------------------------------------------

// Voxel region of `reference` between the two corners of a world box
// {xmin, xmax, ymin, ymax, zmin, zmax}: each corner goes to its nearest voxel
// (halves up; an index outside the image is kept), the lower index of each
// axis starts the region and it spans both corners.
struct VoxelBox {
  std::array<long, 3> start{{0, 0, 0}};
  std::array<long, 3> size{{0, 0, 0}};
};
VoxelBox CropRegionFromBox(const itk::ImageBase<3>* reference, const std::array<double, 6>& box);

// The voxels of `input` in `region` on a grid of the region's size, the
// input's spacing, origin o + start * s and identity direction; what lies
// outside the input is 0. A series keeps all its time points and its time
// origin and spacing. Equal to resampling onto voxel centres, without the
// interpolation.
template <typename TImage>
typename TImage::Pointer CropToRegion(const TImage* input, const VoxelBox& region);

// Voxel bounding box {min x, max x, min y, max y, min z, max z} of the
// labelled (non-zero) voxels of a mask; false when there is none.
bool LabelledBounds(const MaskImage* mask, std::array<long, 6>& bounds);
// The same for the voxels above the Otsu threshold (256 bins over the value
// range) of a volume, taken as the tissue; false when no voxel lies above it.
bool TissueBounds(const FloatImage* volume, std::array<long, 6>& bounds);

// ---- resampling -----------------------------------------------------------

// Input reads of one piece of the resamples and of the median and mean
// filters, which work a volume piece by piece and stop between pieces when
// the open abort scope says so (FilterAbort.h): a median of radius 3 takes
// about a tenth of a second for a piece on two cores, where the toolkit alone
// would go on for seconds. The result is the same as a single run over the
// whole volume.
inline constexpr std::size_t kNeighbourReadsPerPiece = std::size_t{1} << 25;

enum class Interpolation { NearestNeighbor, Linear, BSpline, WindowedSinc };
// The interpolator of the "Interpolator:" list by item position; any other
// position is the windowed sinc.
Interpolation InterpolationOfItem(int position);

// Grid of a volume resampled to `spacing`: sizes by ResampledSize, origin
// moved so that the outer face of the first voxel stays in place, identity
// direction. False when a spacing is not a positive number or a size is 0.
struct Grid {
  std::array<std::size_t, 3> size{{0, 0, 0}};
  std::array<double, 3> spacing{{1, 1, 1}};
  std::array<double, 3> origin{{0, 0, 0}};
};
bool ResampleGridOf(const itk::ImageBase<3>* input, const std::array<double, 3>& spacing, Grid& grid);

// The resamples make the result a piece at a time (of about `readsPerPiece`
// input reads), with a Cancel heard between pieces; beside the input and the
// result only one piece is held.
FloatImage::Pointer ResampleGrey(const FloatImage* input, const Grid& grid, Interpolation interpolation,
                                 std::size_t readsPerPiece = kNeighbourReadsPerPiece);
// Colour volumes know nearest neighbour and linear only; the other choices are linear.
RGBImage::Pointer ResampleColour(const RGBImage* input, const Grid& grid, Interpolation interpolation,
                                 std::size_t readsPerPiece = kNeighbourReadsPerPiece);
MaskImage::Pointer ResampleMask(const MaskImage* input, const Grid& grid,
                                std::size_t readsPerPiece = kNeighbourReadsPerPiece);
// Every frame onto the frame's own grid for `spacing` (linear for grey and
// colour, nearest neighbour for masks); false leaves `series` as it was.
bool ResampleSeries(FloatSeries::Pointer& series, const std::array<double, 3>& spacing);
bool ResampleSeries(RGBSeries::Pointer& series, const std::array<double, 3>& spacing);
bool ResampleSeries(MaskSeries::Pointer& series, const std::array<double, 3>& spacing);

// A new image of another pixel type, perhaps, with the geometry of `like`
// (region, spacing, origin, direction): allocated, not filled.
template <typename TOut, typename TIn>
typename TOut::Pointer NewLike(const TIn* like)
{
  auto out = TOut::New();
  out->SetRegions(like->GetLargestPossibleRegion());
  out->SetSpacing(like->GetSpacing());
  out->SetOrigin(like->GetOrigin());
  out->SetDirection(like->GetDirection());
  out->Allocate();
  return out;
}

// ---- time series frames ---------------------------------------------------

// An allocated, unfilled 3D image on the grid of a 4D image's first three
// axes: their buffered index and size, spacing, origin and the upper-left
// 3 x 3 of the direction. Its pixel type need not be the series'.
template <typename TFrame, typename TSeries>
typename TFrame::Pointer FrameOnSeriesGrid(const TSeries* series)
{
  const auto region = series->GetBufferedRegion();
  typename TFrame::RegionType frameRegion;
  typename TFrame::SpacingType spacing;
  typename TFrame::PointType origin;
  typename TFrame::DirectionType direction;
  for (unsigned d = 0; d < 3; ++d) {
    frameRegion.SetIndex(d, region.GetIndex(d));
    frameRegion.SetSize(d, region.GetSize(d));
    spacing[d] = series->GetSpacing()[d];
    origin[d] = series->GetOrigin()[d];
    for (unsigned e = 0; e < 3; ++e)
      direction[d][e] = series->GetDirection()[d][e];
  }
  auto frame = TFrame::New();
  frame->SetRegions(frameRegion);
  frame->SetSpacing(spacing);
  frame->SetOrigin(origin);
  frame->SetDirection(direction);
  frame->Allocate();
  return frame;
}

// Frame t of a 4D image as a 3D image of its own on FrameOnSeriesGrid's grid.
// Null when t is not a frame of the series.
template <typename TSeries, typename TFrame>
typename TFrame::Pointer ExtractFrame(const TSeries* series, long t);
// Writes `frame` into time point t of `series` (same spatial size).
template <typename TSeries, typename TFrame>
void InsertFrame(TSeries* series, const TFrame* frame, long t);

// ---- Gaussian and unsharp mask ----------------------------------------------

// Recursive Gaussian of standard deviation sigma (physical units) along the
// smoothed axes of `mode`: the whole volume, or each slice of the plane on
// its own. Colour volumes are smoothed channel by channel and rounded back.
FloatImage::Pointer GaussianSmooth(const FloatImage* input, float sigma, FilterMode mode);
RGBImage::Pointer GaussianSmooth(const RGBImage* input, float sigma, FilterMode mode);

// The same on the grey volume where it lies, its values those GaussianSmooth
// gives to the bit; beside the volume it holds one block of rows. A Cancel
// (itk::ProcessAborted) or a failure leaves it part smoothed: putting it back
// is the caller's part.
void GaussianSmoothInPlace(FloatImage* image, float sigma, FilterMode mode);

// input + 0.5 * (input - Gaussian(input)), no threshold, no clamping.
FloatImage::Pointer UnsharpMask(const FloatImage* input, float sigma, FilterMode mode);
// Writes voxels [first, first + count) of a volume, in buffer order, as they
// were before a filter changed it in place; false when they cannot be read.
using OriginalVoxels = std::function<bool(std::size_t first, std::size_t count, float* out)>;
// The same in place, its values those UnsharpMask gives to the bit: the
// volume is smoothed where it lies, then each voxel sharpened from its value
// before, read back piece by piece through `original` (the undo step of the
// change, say). A Cancel or a failure leaves it part changed, as above.
void UnsharpMaskInPlace(FloatImage* image, float sigma, FilterMode mode, const OriginalVoxels& original);
// The same on the HSL lightness of each voxel; hue and saturation are kept.
RGBImage::Pointer UnsharpMask(const RGBImage* input, float sigma, FilterMode mode);

// HSL lightness (0 to 1) of every colour voxel; identity direction.
FloatImage::Pointer LightnessOf(const RGBImage* input);

// ---- median, mean, rescale ---------------------------------------------------

// Median of the box neighbourhood of radius (x, y, z); borders repeat the
// nearest voxel. Colours are ranked by luminance, so the result is always one
// of the neighbourhood's colours.
FloatImage::Pointer Median(const FloatImage* input, const std::array<unsigned, 3>& radius,
                           std::size_t readsPerPiece = kNeighbourReadsPerPiece);
RGBImage::Pointer Median(const RGBImage* input, const std::array<unsigned, 3>& radius,
                         std::size_t readsPerPiece = kNeighbourReadsPerPiece);
// Mean of the cube neighbourhood of that radius; borders repeat the nearest voxel.
FloatImage::Pointer Mean(const FloatImage* input, unsigned radius, std::size_t readsPerPiece = kNeighbourReadsPerPiece);
// Both written over the grey volume where it lies, with the values the new
// volume gets to the bit; beside the volume they hold a slab of planes and
// the planes its neighbourhood reaches. A Cancel or a failure leaves the
// volume part filtered: putting it back is the caller's part.
void MedianInPlace(FloatImage* image, const std::array<unsigned, 3>& radius,
                   std::size_t readsPerPiece = kNeighbourReadsPerPiece);
void MeanInPlace(FloatImage* image, unsigned radius, std::size_t readsPerPiece = kNeighbourReadsPerPiece);

// Smallest and largest voxel value.
template <typename TImage>
std::array<float, 2> ValueRange(const TImage* input);
// Every voxel v becomes map(v), in a new image.
template <typename TImage>
typename TImage::Pointer ApplyLinearMap(const TImage* input, const LinearMap& map);

// ---- histogram matching -------------------------------------------------------

// Every slice of constant z matched onto slice `reference` with `levels` grey
// levels, in place; the values must already lie in [0, levels - 1]. Returns
// the reference slice's cumulative histogram, which single slices are later
// matched against.
std::vector<double> MatchSlicesToReference(FloatImage* image, int reference, int levels);

// ---- vesselness, distance map, fill-hole difference --------------------------

// image * (1 + measure rescaled onto [0, magnitude]), clamped to the input's
// former range, with the vesselness measures of all sigmas summed.
FloatImage::Pointer VesselnessEnhance(const FloatImage* input, const std::vector<double>& sigmas, float magnitude);

// Squared distance in voxels from each voxel of `label` to the nearest voxel
// outside it; 0 outside the label.
FloatImage::Pointer SquaredDistanceInLabel(const MaskImage* mask, int label);

// input - grey-level hole fill of input: negative in enclosed dark regions, 0 elsewhere.
FloatImage::Pointer FillHoleDifference(const FloatImage* input);

// ---- masked replacement, fusion ------------------------------------------------

// Sets every voxel under `label` of the mask to `value`, in place; false
// (nothing changed) when the sizes differ.
bool ReplaceUnderLabel(FloatImage* image, const MaskImage* mask, int label, float value);
bool ReplaceUnderLabel(RGBImage* image, const MaskImage* mask, int label, const RGBPixel& value);

// Patch-weighted voting of atlases onto the grid of `target`: labels 0, 1 and
// 2 take part; outside `region` (0) every atlas votes background. r is the
// patch half-width, p the weight exponent. Returns the fused labels, or null
// when an input is missing or of another size.
struct Atlas {
  const itk::Image<short, 3>* intensity = nullptr;
  const MaskImage* labels = nullptr;
};
struct FusionVotes {
  FloatImage::Pointer labelOne, labelTwo, background;
};
MaskImage::Pointer FuseLabels(const FloatImage* target, const std::vector<Atlas>& atlases, const MaskImage* region,
                              int r, int p, FusionVotes* votes = nullptr);

}  // namespace improc
