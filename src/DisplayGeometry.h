#pragma once
// Geometry of the slice views and their overlays: fit and zoom scales, the crop
// box as an image region, the crosshair, axis-marker, legend and marker shapes.
// Plain functions of numbers, testable without a display.

#include <itkImageBase.h>
#include <itkImageRegion.h>

#include <array>
#include <string>
#include <vector>

using Point2 = std::array<double, 2>;

// Parallel scale that fits a W x H world rectangle into a view of aspect a = height / width.
double FitScale(double aspect, double width, double height);
// One scale for all three slice views of an X x Y x Z world box, from view 2's aspect.
double FitAllScale(double aspect, double x, double y, double z);
// One scale for all three slice views from view 3's aspect (the display rebuild's rule).
double CommonSliceScale(double aspect, double x, double y, double z);
// How far a slice camera stands back from its focal point for an image with
// these world bounds {xmin, xmax, ymin, ymax, zmin, zmax}: 10000 world units,
// or twice the diagonal when that is more, so that the whole image lies in
// front of the camera and inside the clipping range the renderer derives.
double SliceCameraDistance(const double bounds[6]);
// Scale after `steps` zoom steps at `speed`, never below minScale.
double ZoomedScale(double scale, float speed, float steps, double minScale);

// A parallel camera as a slice view has it: 2 x parallelScale world units over
// the view's height; width and height in device pixels.
struct ParallelView {
  std::array<double, 3> focal{}, up{}, projection{};
  double parallelScale = 1.0;
  int width = 0, height = 0;
};
// The renderer's display point (device pixels, rows counted from the bottom) of a
// pointer at (x, y) in the toolkit's logical pixels from the top-left corner of a
// view `height` device pixels tall; scaleFactor device pixels per logical pixel
// (values of 0 and below count as 1).
Point2 ViewDisplayPoint(int x, int y, int height, double scaleFactor);
// The world point under a pointer at (x, y), in the toolkit's logical pixels from
// the view's top-left corner; scaleFactor device pixels per logical pixel (the
// toolkit's content scale factor, 1 without HiDPI scaling).
std::array<double, 3> ParallelViewPoint(const ParallelView& view, int x, int y, double scaleFactor);

// "<index + 1> of <count>".
std::string SliceToolTip(int index, unsigned long count);

// The voxel region under a world box {xmin, xmax, ymin, ymax, zmin, zmax}: the
// corners go to their nearest voxel indices (halves upwards), the start is the
// component-wise lower index whatever the axis direction, and the region is
// cropped to the image. Size 0 on every axis when the box misses the image.
itk::ImageRegion<3> BoxRegion(const itk::ImageBase<3>* image, const std::array<double, 6>& box);

// The eight points of a crosshair centred at c whose first arm points to d
// (display pixels); a direction shorter than one pixel points up.
std::array<Point2, 8> CrosshairPoints(const Point2& c, const Point2& d);

// Positions of the axis markers (display pixels) for a view of height h.
struct AxisMarkerLayout {
  Point2 horizontalArm, verticalArm;      // actor positions of the two arms
  Point2 horizontalLabel, verticalLabel;  // lower left corners of the labels
};
AxisMarkerLayout AxisMarkerPositions(int view, int height);
// Length of the 3D axes of a volume: the summed extents over 15.
float AxisLength3D(const double size[3], const double spacing[3]);

// Scale legend: a five-stripe bar under the origin and its label, from the
// "Units:" text (its leading whole number n; stripes n / 5 long).
struct ScaleLegendGeometry {
  long units = 0;
  long stripe = 0;
  std::array<std::array<double, 3>, 12> points{};
  std::array<double, 3> textPosition{};
  double textScale = 0;
};
ScaleLegendGeometry ScaleLegend(const double origin[3], const std::string& unitsText);

// Points of a closed circle of `segments` sides (segments + 1 points, the last
// repeating the first), angles in single precision.
std::vector<Point2> CirclePoints(double cx, double cy, float radius, int segments);

// Leading decimal whole number of a text as strtol reads it (0 when none).
long LeadingInteger(const std::string& text);
// A number as a standard output stream writes it by default (six significant digits).
std::string DefaultFormat(double value);
// Two decimals for the DXA window fields: value x 100 + 0.5 cut toward zero,
// so negative values round up (-0.333 gives -0.32).
double HundredthsOf(float value);
