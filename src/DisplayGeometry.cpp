/*
 * Computes the numbers behind the image views: camera scales and distances, zoom steps, voxel
 * regions, overlay points and the world place of a window position. The functions work from their
 * arguments alone and share no state, so they can be called in any order. Results are returned as
 * plain values, and applying them to a camera or a drawing is left to the caller.
 */
#include "DisplayGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

// `aspect` is height over width, and the result is half the visible height. A 400 x 100 image at
// aspect 0.5 is limited by its width: 0.5 * 400 * 0.5 = 100, so 200 units show in height and 400
// in width.
double FitScale(double aspect, double width, double height)
{
  return 0.5 * (aspect > height / width ? width * aspect : height);
}

double FitAllScale(double aspect, double x, double y, double z)
{
  const double a = aspect > z / y ? y * aspect : z;
  const double b = aspect > y / x ? x * aspect : y;
  const double c = aspect > z / x ? x * aspect : z;
  return 0.5 * std::max({a, b, c});
}

// The largest need of the three views wins, so that one scale serves them all; unlike in FitScale,
// it is not halved.
double CommonSliceScale(double aspect, double x, double y, double z)
{
  const double coronal = std::max(z, aspect * x);
  const double axial = std::max(y, aspect * x);
  const double sagittal = std::max(z, aspect * y);
  return std::max({coronal, axial, sagittal});
}

double ZoomedScale(double scale, float speed, float steps, double minScale)
{
  const float exponent = speed * steps;
  return std::max(scale * std::pow(0.9999, static_cast<double>(exponent)), minScale);
}

std::string SliceToolTip(int index, unsigned long count)
{
  char text[64];
  std::snprintf(text, sizeof text, "%d of %lu", index + 1, count);
  return text;
}

itk::ImageRegion<3> BoxRegion(const itk::ImageBase<3>* image, const std::array<double, 6>& box)
{
  itk::ImageRegion<3> region;
  if (image == nullptr)
    return region;
  itk::Point<double, 3> lower, upper;
  for (unsigned d = 0; d < 3; ++d) {
    lower[d] = box[2 * d];
    upper[d] = box[2 * d + 1];
  }
  itk::ContinuousIndex<double, 3> a, b;
  image->TransformPhysicalPointToContinuousIndex(lower, a);
  image->TransformPhysicalPointToContinuousIndex(upper, b);
  itk::Index<3> start;
  itk::Size<3> size;
  for (unsigned d = 0; d < 3; ++d) {
    // Rounds to the nearest voxel: 2.4 and 5.6 become 2 and 6, a size of 5 with both ends
    // included. On a flipped axis the lower corner has the higher index, hence the min and the
    // absolute difference.
    const long ia = static_cast<long>(std::floor(a[d] + 0.5));
    const long ib = static_cast<long>(std::floor(b[d] + 0.5));
    start[d] = std::min(ia, ib);
    size[d] = static_cast<itk::SizeValueType>(std::labs(ia - ib) + 1);
  }
  region.SetIndex(start);
  region.SetSize(size);
  // Crop fails when the box misses the image entirely and leaves the region as it was, so an empty
  // one is set instead.
  if (!region.Crop(image->GetLargestPossibleRegion())) {
    region.SetIndex(image->GetLargestPossibleRegion().GetIndex());
    region.SetSize(itk::Size<3>{{0, 0, 0}});
  }
  return region;
}

std::array<Point2, 8> CrosshairPoints(const Point2& c, const Point2& d)
{
  double dx = d[0] - c[0], dy = d[1] - c[1];
  const double length = std::hypot(dx, dy);
  // Points less than one unit apart give no dependable direction, and equal ones would divide by
  // zero; the arms then follow the axes.
  if (!(length >= 1.0)) {
    dx = 0;
    dy = 1;
  } else {
    dx /= length;
    dy /= length;
  }
  const double ex = -dy, ey = dx;
  // Four arms run from 5 to 35 units off `c`, outer end first, leaving the centre open.
  return {{{c[0] + 35 * dx, c[1] + 35 * dy}, {c[0] + 5 * dx, c[1] + 5 * dy},
           {c[0] - 35 * dx, c[1] - 35 * dy}, {c[0] - 5 * dx, c[1] - 5 * dy},
           {c[0] + 35 * ex, c[1] + 35 * ey}, {c[0] + 5 * ex, c[1] + 5 * ey},
           {c[0] - 35 * ex, c[1] - 35 * ey}, {c[0] - 5 * ex, c[1] - 5 * ey}}};
}

AxisMarkerLayout AxisMarkerPositions(int view, int height)
{
  AxisMarkerLayout layout;
  if (view == 3) {
    layout.horizontalArm = {0, static_cast<double>(height - 20)};
    layout.verticalArm = {0, static_cast<double>(height - 60)};
    layout.horizontalLabel = {44, static_cast<double>(height - 23)};
    layout.verticalLabel = {12, static_cast<double>(height - 51)};
  } else {
    layout.horizontalArm = {0, 0};
    layout.verticalArm = {0, 0};
    layout.horizontalLabel = {44, 10};
    layout.verticalLabel = {12, 40};
  }
  return layout;
}

float AxisLength3D(const double size[3], const double spacing[3])
{
  return static_cast<float>((size[0] * spacing[0] + size[1] * spacing[1] + size[2] * spacing[2]) / 15.0);
}

long LeadingInteger(const std::string& text)
{
  return std::strtol(text.c_str(), nullptr, 10);
}

ScaleLegendGeometry ScaleLegend(const double origin[3], const std::string& unitsText)
{
  ScaleLegendGeometry g;
  g.units = LeadingInteger(unitsText);
  // Whole-number division: 50 units give stripes of 10, two rows of points from 0 to 50, and the
  // text at 51.
  g.stripe = g.units / 5;
  const double s = static_cast<double>(g.stripe);
  for (int k = 0; k < 6; ++k) {
    g.points[k] = {origin[0] + k * s, origin[1], origin[2] - 0.5 * s};
    g.points[k + 6] = {origin[0] + k * s, origin[1], origin[2] - s};
  }
  g.textPosition = {origin[0] + g.units + s / 10.0, origin[1], origin[2] - s - s / 10.0};
  g.textScale = s / 100.0;
  return g;
}

std::vector<Point2> CirclePoints(double cx, double cy, float radius, int segments)
{
  std::vector<Point2> points;
  points.reserve(segments + 1);
  // Runs one past the last segment so that the final point closes the circle; `segments` must be
  // at least 1.
  for (int i = 0; i <= segments; ++i) {
    const float angle = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(segments);
    points.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle)});
  }
  return points;
}

std::string DefaultFormat(double value)
{
  std::ostringstream out;
  out << value;
  return out.str();
}

double SliceCameraDistance(const double bounds[6])
{
  double squared = 0.0;
  for (int d = 0; d < 3; ++d) {
    const double extent = bounds[2 * d + 1] - bounds[2 * d];
    if (std::isfinite(extent))
      squared += extent * extent;
  }
  return std::max(10000.0, 2.0 * std::sqrt(squared));
}

double HundredthsOf(float value)
{
  // The cast cuts off decimals, so the added half rounds values from zero up: 1.234 becomes 123.9,
  // then 123, then 1.23.
  return static_cast<int>(value * 100 + 0.5f) / 100.0;
}

Point2 ViewDisplayPoint(int x, int y, int height, double scaleFactor)
{
  if (!(scaleFactor > 0.0))
    scaleFactor = 1.0;
  // Turns y from counting down to counting up. `height` is already in scaled pixels: at 600 and a
  // factor of 2, y = 100 becomes 400.
  return {{x * scaleFactor, height - y * scaleFactor}};
}

std::array<double, 3> ParallelViewPoint(const ParallelView& view, int x, int y, double scaleFactor)
{
  const double height = view.height > 0 ? view.height : 1;
  // The parallel scale is half the visible height: 100 over 500 pixels gives 0.4 per pixel, so 50
  // pixels right of the centre is 20 units along `right`. This holds only if `up` and `projection`
  // are perpendicular unit vectors.
  const double perPixel = 2.0 * view.parallelScale / height;
  const Point2 display = ViewDisplayPoint(x, y, view.height, scaleFactor);
  const double dx = display[0] - 0.5 * view.width;
  const double dy = display[1] - 0.5 * view.height;
  const auto& u = view.up;
  const auto& d = view.projection;
  // right = projection x up
  const std::array<double, 3> right{{d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]}};
  std::array<double, 3> world{};
  for (int i = 0; i < 3; ++i)
    world[i] = view.focal[i] + perPixel * (dx * right[i] + dy * u[i]);
  return world;
}
