#pragma once
// Degree of anisotropy of one label by the mean intercept length, in one
// X-Y slice or in the volume: parallel test lines in random directions count
// the changes between the label and the other non-zero labels, and an
// ellipse (ellipsoid) fitted to the polar plot of the intercept lengths gives
// 1 - minor / major axis.

#include <itkImage.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mil {

using MaskType = itk::Image<unsigned char, 3>;

// A unit vector drawn from std::rand, evenly over the sphere.
void RandomDirection(double d[3]);

// Row-major 4 x 4 matrix of the rotation that turns a onto b; the identity
// for parallel or opposite vectors.
std::array<double, 16> RotationFromVectors(const double a[3], const double b[3]);

// What the test lines of one direction add up to.
struct DirectionSums {
  std::int64_t changes = 0;     // steps between the label and another non-zero value
  double weighted = 0;          // the changes, each by its weight (see below)
  double length = 0;            // the lines' world length inside non-zero voxels
  long lines = 0;               // lines that met the grid
  unsigned threadsMissing = 0;  // helper threads that could not be started
};

// The test lines of one mask and label. Each line is a world line walked
// through every voxel it passes (a voxel being the box of the points nearest
// to its centre), with its world length inside each, cut to the box between
// the first and the last voxel centre. A change is a step from the label
// straight into another non-zero value or back; a voxel of value 0 breaks
// the run without one. Since the voxels' faces make a staircase of any
// boundary off the grid's planes, which lines cross more often than the
// boundary itself, each change counts |n . d| / (|n_x d_x| + |n_y d_y| +
// |n_z d_z|) along the grid's axes, n the normal of the label's smoothed
// boundary at the face crossed (the label's indicator smoothed by a Gaussian
// 0.6 coarsest voxel sides wide): 1 along a grid axis or across a
// grid-aligned boundary, so that a grid-aligned structure reads as its
// voxels do, and the boundary's own count in any other direction, on voxels
// of any shape.
// - Whole grid (`slice` < 0): for a world unit direction d, a square of
//   n x n lines across d through the grid's middle voxel, one finest voxel
//   side apart, n = the grid's world diagonal / that side.
// - One X-Y slice: for d = (u, v) along the slice's index x and y axes (the
//   third component unused), n lines across d within the slice through its
//   middle voxel, one finest in-plane voxel side apart, n = the slice's world
//   diagonal / that side; the slice keeps its voxels' whole thickness, and
//   the boundary's normals are those of its own curves, smoothed within it.
// The lines of a direction are shared out between threads; the sums do not
// depend on how many there are. Throws std::out_of_range for a slice
// outside the grid.
class InterceptLines {
public:
  InterceptLines(const MaskType* mask, int label, int slice = -1);
  ~InterceptLines();
  InterceptLines(const InterceptLines&) = delete;
  InterceptLines& operator=(const InterceptLines&) = delete;

  DirectionSums Sample(const double direction[3]) const;
  // The bytes held for the boundary's normals.
  std::size_t Bytes() const;

private:
  struct Lines;
  std::unique_ptr<Lines> lines_;
};

// Appends the points +-MIL * d of 100 random directions (fixed seed: drawn
// by GetRandomDirection2D from the caller's generator state) to `points`
// and returns the sum of the intercept lengths: MIL = the lines' world
// length inside non-zero voxels / their weighted changes, in world units,
// on the lines of InterceptLines for the slice. Directions without a change
// are left out; a slice outside the grid gives none.
double AddMils2D(const MaskType* mask, std::vector<std::array<double, 2>>& points, int label, int slice);

struct EllipseFit {
  double a = 0, b = 0, angle = 0;
  double anisotropy = 0;  // 1 - min(a, b) / max(a, b); not a number without enough points
};
// Least-squares ellipse through the origin-centred points: first its two
// axes, then axes and rotation.
EllipseFit FitEllipse(const std::vector<std::array<double, 2>>& points, double start);

// The whole measure: the degree of anisotropy of `label` in slice `slice`.
EllipseFit Anisotropy2D(const MaskType* mask, int label, int slice);

// A random unit vector of the plane, (x, y) each 2 r / 2^31 - 1 from the C
// library's rand(), drawn again while outside the unit disc (or at its
// centre); returns the number of draws.
int GetRandomDirection2D(double direction[2]);

// Row-major 4 x 4 matrix of the turn about z that takes the direction of
// (s0, s1) onto that of (t0, t1), with its sense: (1, 0) onto (0, -1) is -90 degrees.
std::array<double, 16> PlanarRotationFromVectors(const double s[2], const double t[2]);

// ---- Three dimensions ----

// Mean intercept lengths of 100 random directions (fixed seed, drawn by the
// caller's generator state through RandomDirection), on the lines of
// InterceptLines for the whole grid: MIL = the lines' world length inside
// non-zero voxels / their weighted changes, in world units. Directions
// without a change are left out.
// Appends d MIL and -d MIL per direction; returns the sum of the MILs.
// `progress` gets the direction's number (0 to 99) before it is sampled.
// `sampled`, when given, gets each direction's number and its count of
// changes once its lines are walked; `crossingLines`, the number of lines
// that met the grid, over all directions.
double AddMils3D(const MaskType* mask, std::vector<std::array<double, 3>>& points, int label,
                 const std::function<void(int)>& progress = {},
                 const std::function<void(int, std::int64_t)>& sampled = {}, long* crossingLines = nullptr);

struct EllipsoidFit {
  double a = 0, b = 0, c = 0;  // semi-axes, as fitted
  int directions = 0;          // directions that entered the fit
  double anisotropy = 0;       // 1 - min / max of |a|, |b|, |c|; not a number without enough points
};
// Least-squares ellipsoid through the origin-centred points: first its
// three axes, then axes and rotation.
EllipsoidFit FitEllipsoid(const std::vector<std::array<double, 3>>& points, double start);

// The whole measure: degree of anisotropy of `label` (seed 1234567890).
EllipsoidFit Anisotropy3D(const MaskType* mask, int label, const std::function<void(int)>& progress = {});

}  // namespace mil
