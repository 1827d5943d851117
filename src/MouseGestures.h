#pragma once
// The arithmetic of the slice-view mouse gestures: crop-box edge grabs and
// drags, hover cursors, wheel slice steps, drag zoom, window/level drags, the
// traced outline, the outline and region fills, the grey
// threshold range taken from a selected region and the colour-to-grey vector.
// Plain functions of numbers and images, testable without a display.

#include <itkImage.h>
#include <itkPoint.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace gesture {

using Point2 = std::array<double, 2>;

// Index into a crop box {xmin, xmax, ymin, ymax, zmin, zmax} of the minimum
// and maximum edge along world axis a.
constexpr int MinEdge(int a) { return 2 * a; }
constexpr int MaxEdge(int a) { return 2 * a + 1; }

// World axes of slice view v (0, 1, 2 = views 1, 2, 3): the horizontal and
// vertical screen axis and the normal (slice) axis.
constexpr int kHorizontalAxis[3] = {0, 1, 0};
constexpr int kVerticalAxis[3] = {2, 2, 1};
constexpr int kNormalAxis[3] = {1, 0, 2};

// Pixels within which a press or the pointer counts as on a crop-box edge.
constexpr double kEdgeTolerance = 10.0;

// Edges of the crop box grabbed by a press, indexed like the box.
using EdgeGrabs = std::array<bool, 6>;

// Which edges a press at display point m grabs in view v, given the display
// points a and b of the box's minimum and maximum corners. The first matching
// rule wins: the four corners (minimum-minimum first), then the single edges.
// "Between" counts both edges and does not depend on the corners' screen order.
EdgeGrabs GrabCropBoxEdges(int v, const Point2& a, const Point2& b, const Point2& m,
                           double tolerance = kEdgeTolerance);

enum class HoverCursor { Unchanged, SizeWE, SizeNS, SizeNWSE, SizeNESW };

// The cursor over a crop box in view v: the cursor of a grabbed edge when one
// is still held, else the one of the edge or corner under the pointer (ph, pv);
// hmin, hmax, vmin, vmax are the display positions of the box edges (display
// y grows upwards).
HoverCursor CropBoxHoverCursor(int v, const EdgeGrabs& grabs, double hmin, double hmax, double vmin, double vmax,
                               double ph, double pv, double tolerance = kEdgeTolerance);

// The edited crop box of an edge drag in view v: the grabbed edges of `box`
// moved by `shift` (pointer world point minus press point) along their axes.
// With fixedSize the opposite edge follows at (regionSize - 1) x spacing (a
// size below 1 counts as 1). Unless allowExpand, every value is clamped into
// `bounds`. A dragged edge stops at the opposite one, so the box never turns
// inside out.
struct CropBoxDrag {
  bool fixedSize = false;
  bool allowExpand = false;
  std::array<double, 3> regionSize{{512, 512, 512}};
  std::array<double, 3> spacing{{0, 0, 0}};
  std::array<double, 6> bounds{};
};
std::array<double, 6> DragCropBox(int v, const std::array<double, 6>& box, const EdgeGrabs& grabs,
                                  const std::array<double, 3>& shift, const CropBoxDrag& options);

// Only clamping into the bounds (a hover motion rebuilds the edited box too).
std::array<double, 6> ClampCropBox(const std::array<double, 6>& box, const std::array<double, 6>& bounds);

// Slice after a Shift or Ctrl wheel step: 1 slice with Shift, else 5, back for
// a negative rotation, clamped to [0, dimension - 1]. A zero rotation (smooth
// or horizontal scrolling) leaves the slice alone.
int WheelSliceStep(int slice, int rotation, bool shift, int dimension);
// Whole wheel notches in `remainder` + `rotation` (a notch is `delta`, 120 when
// not positive), towards zero; the rest stays in `remainder` for the next
// event. A change of direction drops what was gathered the other way.
int WheelNotches(int& remainder, int rotation, int delta);

// Parallel scale after a vertical drag of dy pixels (positive upwards) at the
// given zoom speed, never below `floor`.
double DragZoomScale(double scale, float zoomSpeed, int dy, float floor);

// The grey window after a right-drag step of (dx, dy) pixels (dy downwards) on
// an image whose values span [rangeMin, rangeMax]. The window never inverts:
// it keeps at least one step of width.
std::array<float, 2> GreyWindowDrag(float lower, float upper, int dx, int dy, double rangeMin, double rangeMax);

// Colour level and window after a right-drag step, each kept in [-255, 510].
struct ColourLevels {
  float level = 127.5f;
  float window = 255.0f;
};
ColourLevels ColourWindowDrag(const ColourLevels& at, int dx, int dy);

// One motion of an outline trace: the points gain the pointer p after the
// moving average over p and the last `smoothing` points (all there are when
// fewer). With more than one point the last point becomes that mean; with one,
// the mean is appended. Returns the points appended (their world positions are
// recorded in the same order).
std::vector<Point2> TraceOutline(std::vector<Point2>& points, const Point2& p, int smoothing);

// Double-click region fill of a paint plane (width x height, row-major): the
// pixels of `label` with the holes they enclose, face-connected to the seed
// pixel, take the label under the paint-over rule of the brush (-1 any voxel,
// 0 background only, k background or label k). False (nothing written)
// when the seed is outside the plane or not in a region of the label.
bool FillLabelRegion(std::vector<unsigned char>& plane, int width, int height, int seedX, int seedY, int label,
                     int paintOver);

// Outline fill of one mask slice of view v at `slice`: every voxel whose
// in-plane world coordinates lie inside the polygon (xs, ys: the view's
// horizontal and vertical world coordinates) is painted with `label`, or
// erased, under the paint-over rule. Returns the number of voxels inside.
using MaskImage = itk::Image<unsigned char, 3>;
long FillOutlineInSlice(MaskImage* mask, int v, int slice, const std::vector<float>& xs,
                        const std::vector<float>& ys, int label, int paintOver, bool erase);

// Count of grey voxels w with a < w < b (open on both sides).
using CountBetween = std::function<long(float a, float b)>;
// The grey range of a label after a lasso selected values in [m, M]: a left
// release widens the range to include them, a right release cuts them out
// (keeping the larger part of the range's voxels when they lie inside) or
// clears the range when they cover it, leaving both bounds at clearValue.
// A selection that took no voxel (m > M) changes nothing.
struct GreyRange {
  float lower = 0;
  float upper = 0;
  bool set = false;
};
GreyRange LassoGreyRange(GreyRange range, float m, float M, bool left, bool right, float step, float clearValue,
                         const CountBetween& count);
// The grey range of a label after a click on one voxel of value v.
GreyRange ClickGreyRange(GreyRange range, float v, bool left, bool right, float step, const CountBetween& count);

// The colour-to-grey vector of the angles (polar a1 from blue, azimuth a2).
std::array<float, 3> ColourVector(double a1, double a2);

}  // namespace gesture
