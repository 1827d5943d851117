#pragma once
// Two-dimensional bone histomorphometry of one X-Y slice of a label mask:
// areas of tissue, bone, osteoid and mineralized bone, the perimeters of the
// bone and mineralized contours, the part of the bone contour that borders
// osteoid, and the ratios derived from them. Lengths and areas are in world
// units of the mask (its spacing), not rescaled.

#include <itkImage.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace histomorphometry {

using MaskType = itk::Image<unsigned char, 3>;
using SliceType = itk::Image<unsigned char, 2>;
// A contour vertex in continuous index coordinates (i, j) of the slice.
using Vertex = std::array<double, 2>;
// A polyline; closed when its first vertex equals its last.
using Contour = std::vector<Vertex>;

struct SliceCounts {
  std::int64_t tissue = 0;       // every pixel of the slice
  std::int64_t bone = 0;         // pixels of either label, each once
  std::int64_t osteoid = 0;
  std::int64_t mineralized = 0;
};
SliceCounts CountSlice(const MaskType* mask, int slice, int mineralized, int osteoid);

// The slice as a 2D image on the mask's x-y grid (origin and spacing of the
// mask's first two axes): the voxel values, or 1 where the voxel holds label
// A or label B and 0 elsewhere.
SliceType::Pointer SliceOf(const MaskType* mask, int slice);
SliceType::Pointer BinarySliceOf(const MaskType* mask, int slice, int labelA, int labelB);

// The iso-contours at 0.5 of a binary slice image.
std::vector<Contour> ExtractContours(const SliceType* image);

// `iterations` passes of the weighted neighbour average with weight `lambda`:
// inner vertices move to (previous + next) / 2 * lambda + self * (1 - lambda);
// a closed contour's first and last vertex move together, an open contour's ends stay.
void SmoothContours(std::vector<Contour>& contours, double lambda, int iterations);

// One flag per vertex of all contours, in order: 1 when the label image holds
// `osteoid` a tenth of a pixel across the contour on the bone's side of it.
std::vector<unsigned char> ClassifyOsteoidVertices(const std::vector<Contour>& bone, const SliceType* labels,
                                                   int osteoid);

// World length of all segments of the contours, on the grid of `geometry`.
double ContourLength(const std::vector<Contour>& contours, const SliceType* geometry);
// The part of the bone contours that borders osteoid: a segment counts whole
// when both its vertices are flagged, half when one is.
double OsteoidLength(const std::vector<Contour>& bone, const std::vector<unsigned char>& flags,
                     const SliceType* geometry);

struct ContourMeasures {
  std::vector<Contour> bone, mineralized;  // smoothed
  std::vector<unsigned char> osteoidFlags;
  double boneLength = 0, osteoidLength = 0, mineralizedLength = 0;
  double dilatedLength = 0;         // of the mineralized region grown by one pixel
  std::int64_t dilatedPixels = 0;
};
ContourMeasures MeasureContours(const MaskType* mask, int slice, int mineralized, int osteoid, double lambda,
                                int iterations);

constexpr int kResultCount = 19;
// Short names of the results, in the order of Results().
extern const char* const kResultNames[kResultCount];
// The power of the length unit each result carries: 2 for an area, 1 for a
// length, -1 for a length per area or a number per length, 0 for a ratio.
extern const int kResultLengthPowers[kResultCount];
// " mm^2", " mm", " 1/mm" or "" for a result in world unit `unit`.
std::string ResultUnitSuffix(std::size_t result, const std::string& unit);
// Areas, area fractions, perimeters, their ratios (perimeter per area scaled
// by 4 / pi), thickness, number, separation and the dilation ratio. A ratio
// with a zero denominator is infinite or not a number.
std::array<double, kResultCount> Results(const SliceCounts& counts, const ContourMeasures& contours, double pixelArea);

}  // namespace histomorphometry
