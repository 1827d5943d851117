#pragma once
// Voxel-counting measures of a label mask and its grey image: label volume,
// bone volume fraction, calibrated densities and the mean grey value of a
// label. Plain functions; the Measure page formats their results.

#include <itkImage.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <vector>

namespace morphometry {

using MaskType = itk::Image<unsigned char, 3>;
using ImageType = itk::Image<float, 3>;

// Label value the Measure page's chooser text stands for: the number shown,
// "All" (no number) standing for the first label, whose colour it shows.
int LabelFromChoice(const char* text);

struct LabelVolumes {
  std::int64_t voxels = 0;
  float labelVolume = 0;  // cubed world units
  float totalVolume = 0;  // cubed world units of the whole grid
  float fraction = 0;     // 0 for an empty grid
};
LabelVolumes MeasureLabelVolumes(const MaskType* mask, int label);

// What the bone volume fraction counts; the first mode set wins, in this order.
struct BvfModes {
  bool threshold = false;   // grey value > threshold
  bool calibrated = false;  // slope * grey + intercept > threshold
  bool mask = false;        // mask voxel non-zero
  bool Any() const { return threshold || calibrated || mask; }
};
struct BvfResult {
  std::int64_t visited = 0;
  std::int64_t counted = 0;
  float fraction = 0;  // counted / visited; 0 when nothing was visited
};
// The mask is read only in mask mode and must then span the grey image's grid.
BvfResult BoneVolumeFraction(const ImageType* image, const MaskType* mask, const BvfModes& modes, float threshold,
                             float slope, float intercept);

// Sum, mean, sum of squared deviations from the mean and population standard
// deviation of a list, all in double; the mean and SD are not numbers for an
// empty list. The extremes are those of the list (not numbers when empty).
struct ListStatistics {
  std::int64_t count = 0;
  double sum = 0, mean = 0, sqSum = 0, stdev = 0;
  double minimum = 0, maximum = 0;
};
ListStatistics StatisticsOf(const std::vector<double>& values);

struct DensityStats {
  std::int64_t count = 0;
  double rawSum = 0;    // sum of the grey values taken
  double sum = 0;       // sum of the calibrated values
  double mean = 0;      // of the calibrated values
  double sqSum = 0;     // sum of squared deviations from the mean
  double stdev = 0;     // population standard deviation of the calibrated values
  double hu = 0;        // mean grey value
  double vbmd = 0;      // hu * slope + intercept
};
// With maskOnly only voxels of mask value 1 are taken. With no voxel taken the
// means are not numbers (count 0 tells the caller).
DensityStats MeasureDensities(const ImageType* image, const MaskType* mask, bool maskOnly, double slope,
                              double intercept);

// Mean grey value of the voxels of `label`; not a number when there are none.
float MaskedMeanValue(const ImageType* image, const MaskType* mask, int label);

// Structure model index from the label's surface S, the derivative dS/dr of
// that surface as it moves outward, and its volume V: 6 (dS/dr) V / S^2.
// Not a number when S is 0.
double StructureModelIndex(double surface, double derivative, double volume);

struct ThicknessResult {
  ImageType::Pointer map;  // local thickness per voxel, 0 off the object; null when cancelled
  std::int64_t count = 0;  // voxels of the map above 0
  double total = 0;
  double mean = 0;         // not a number when count is 0
  double sd = 0;           // population standard deviation
  bool cancelled = false;  // the progress callback asked to stop
};
// Local thickness of the voxels equal to `label` (thickness) or of every
// other voxel (spacing), as Hildebrand and Ruegsegger define it: per voxel,
// the diameter of the largest sphere that lies inside the object and holds
// the voxel. The sphere centres come from the ridge of the object's exact
// Euclidean distance map (in world units, any spacing), each also tried half
// a voxel off towards the object's medial plane or axis, which lies between
// voxel centres as often as on them. A sphere's diameter is fitted to the
// object's boundary, not to the outside voxel centres: across a face of the
// lattice the boundary is taken half way to the outside voxels; elsewhere
// it is placed between the voxel centres by where the object's steps fall
// (the object smoothed by a Gaussian of one coarsest voxel, its level of one
// half corrected for the boundary's curvature), and a sphere off the medial
// plane or axis keeps inside the boundary beside the nearest outside voxels
// of its neighbours as well as its own. Within a rod or a ball of a
// radius up to 6 coarsest voxels, which curves round the sphere and ends
// within a voxel and a half beyond it, the nearest outside voxels tell the
// width only to about a voxel; there the diameter is that of the disc (the
// ball) of the area (the volume) its voxels fill. So a bar of voxels no
// wider than its sphere is taken for a rod: a bar of 4 by 3 voxels, which is
// what a rod 4 voxels across gives with its axis half way between two
// centres, reads 3.9, not 3. A flat face of the lattice is one that runs on
// for the sphere's radius on either side. The grid's border bounds the
// object as its surface does, so a plate or a gap along the border is
// measured once. A mask of one slice is a section: its structures are taken
// to run on across it and are measured in its plane. Tilted plates and
// gaps, rods and balls at any place, oblique rods and curved walls 3 to 20
// voxels across read their width to within 5 per cent or half a voxel, on
// cubic voxels and on voxels up to 2.5 times as deep as wide. A voxel alone
// reads as the ball of its volume. The map does not depend on the unit of the
// spacing: the same voxels in another unit give the same map in it. The
// result does not depend on the number of cores. `progress`, when given, is
// called on the calling thread with whole percentages as the work goes on
// and returns false to stop the run (the result is then marked cancelled
// and has no map); `stage` gets the name of each step as it begins. The work
// is shared between the machine's cores.
ThicknessResult LocalThickness(const MaskType* mask, int label, bool thickness,
                               const std::function<bool(int)>& progress = {},
                               const std::function<void(const char*)>& stage = {});

// Least-squares slope of y over x over the first x.size() pairs; not a
// number with fewer than two distinct x.
double LeastSquaresSlope(const std::vector<double>& x, const std::vector<double>& y);

// Box-counting dimension of the label's boundary: boxes of edge 2, 4, 8, ...
// voxels tile the grid from index 0; a box counts when it holds voxels of the
// label and others. Sizes whose count is 0 or 1 are left out of the fit, and
// the first size that every box crosses ends it. Not a number without two sizes.
double FractalDimension(const MaskType* mask, int label);

// Star volume of the label (inside) or of everything else: 4 pi / 3 times the
// mean cubed length seen along random rays from random points of the phase,
// in world units cubed. Repeatable (fixed seed). Not a number
// without an intercept, and for grids of fewer than 3 voxels along an axis.
struct StarVolumeResult {
  int samples = 0;
  int intercepts = 0;
  double meanCube = 0;  // mean of the cubed intercept lengths
  double volume = 0;
};
StarVolumeResult StarVolume(const MaskType* mask, bool inside, int label);

// Star volume seen within X-Y slice `slice`: from up to 3000 random points of
// the phase (inside: the label; outside: every other value) among at most
// 1,000,000 drawn, 36 random in-plane rays each; V* is the same measure as
// above, 4 pi / 3 times the mean cube, in world units cubed. Repeatable (fixed
// seed). Not a number without an intercept, for a slice outside the grid and
// for fewer than 3 voxels along x or y.
StarVolumeResult StarVolume2D(const MaskType* mask, bool inside, int slice, int label);

// Box-counting dimension of the boundary between 0 and non-zero voxels on
// X-Y slice `slice`: boxes of edge 2, 4, 8, ... tile the slice from index 0,
// partial boxes at the far edges left out, and a box counts when it holds
// both. The first edge too large for the slice, or the first size whose every
// box counts, ends the fit; sizes with no box counted stay out of it. Each
// size and its logarithms are traced to `trace`. Not a number without two sizes.
double FractalDimension2D(const MaskType* mask, int slice, std::ostream& trace);

// Length in world units from `start` along the unit direction to the last
// voxel of the phase on the ray, or -1 when the ray leaves the image inside the phase.
double InterceptLength(const MaskType* mask, const double start[3], const double direction[3], bool inside, int label);

}  // namespace morphometry
