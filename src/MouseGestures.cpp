/*
 * Turns pointer and wheel input into new values: crop boxes, cursors, slice numbers, zoom scales,
 * grey ranges and painted labels. Nothing is remembered between calls; what has to last from one
 * event to the next, such as the wheel remainder or the traced points, belongs to the caller and
 * is passed in again. A crop-box drag starts with GrabCropBoxEdges, whose flags then steer both
 * DragCropBox and CropBoxHoverCursor. Both fills first find their pixels and then pass each old
 * value through BrushWrite, which applies the paint-over rule. The grey-range functions see the
 * image only through the count callback.
 */
#include "MouseGestures.h"

#include "BrushGeometry.h"
#include "Utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gesture {

namespace {

// The tolerance itself still counts: with 10, a pointer at 110 is near an edge at 100 and one at
// 111 is not.
bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

bool Between(double p, double a, double b) { return std::min(a, b) <= p && p <= std::max(a, b); }

// Edges of view v in the order an edge drag and the hover cursor handle them.
constexpr int kEdgeOrder[3][4] = {{MinEdge(0), MaxEdge(0), MinEdge(2), MaxEdge(2)},
                                  {MinEdge(2), MaxEdge(2), MinEdge(1), MaxEdge(1)},
                                  {MinEdge(0), MaxEdge(0), MinEdge(1), MaxEdge(1)}};

// Corner (h, v) of a box whose other corner is (otherH, otherV): display y grows upwards.
HoverCursor CornerCursor(double h, double v, double otherH, double otherV)
{
  // Top-left and bottom-right give equal flags and so share the NWSE cursor; the other two corners
  // give unequal ones. Equal coordinates count as left and as top, so a box shrunk to a point gets
  // NWSE.
  const bool left = h <= otherH;
  const bool top = v >= otherV;
  return left == top ? HoverCursor::SizeNWSE : HoverCursor::SizeNESW;
}

}  // namespace

EdgeGrabs GrabCropBoxEdges(int v, const Point2& a, const Point2& b, const Point2& m, double tolerance)
{
  EdgeGrabs grabs{};
  const int h = kHorizontalAxis[v], u = kVerticalAxis[v];
  const bool nearAx = Near(m[0], a[0], tolerance), nearBx = Near(m[0], b[0], tolerance);
  const bool nearAy = Near(m[1], a[1], tolerance), nearBy = Near(m[1], b[1], tolerance);
  const bool betweenX = Between(m[0], a[0], b[0]), betweenY = Between(m[1], a[1], b[1]);
  // Corners must be tried before edges, because a press on a corner can also pass an edge test and
  // would then grab one edge instead of two. With a = (100, 100), b = (300, 200) and tolerance 10,
  // a press at (95, 105) takes both minimum edges, while (95, 150) takes only the horizontal
  // minimum. In a box smaller than the tolerance the minimum side wins.
  if (nearAx && nearAy) {
    grabs[MinEdge(h)] = grabs[MinEdge(u)] = true;
  } else if (nearBx && nearAy) {
    grabs[MaxEdge(h)] = grabs[MinEdge(u)] = true;
  } else if (nearAx && nearBy) {
    grabs[MinEdge(h)] = grabs[MaxEdge(u)] = true;
  } else if (nearBx && nearBy) {
    grabs[MaxEdge(h)] = grabs[MaxEdge(u)] = true;
  } else if (nearAx && betweenY) {
    grabs[MinEdge(h)] = true;
  } else if (nearBx && betweenY) {
    grabs[MaxEdge(h)] = true;
  } else if (nearAy && betweenX) {
    grabs[MinEdge(u)] = true;
  } else if (nearBy && betweenX) {
    grabs[MaxEdge(u)] = true;
  }
  return grabs;
}

HoverCursor CropBoxHoverCursor(int v, const EdgeGrabs& grabs, double hmin, double hmax, double vmin, double vmax,
                               double ph, double pv, double tolerance)
{
  const int h = kHorizontalAxis[v];
  // A held edge decides without a look at the pointer, so the cursor stays the same when the
  // pointer runs ahead of a clamped edge. Half the index is the axis: edge 5 is the maximum of
  // axis 2.
  for (int edge : kEdgeOrder[v])
    if (grabs[edge])
      return edge / 2 == h ? HoverCursor::SizeWE : HoverCursor::SizeNS;

  const bool nearHmin = Near(ph, hmin, tolerance), nearHmax = Near(ph, hmax, tolerance);
  const bool nearVmin = Near(pv, vmin, tolerance), nearVmax = Near(pv, vmax, tolerance);
  if (nearHmin && nearVmin)
    return CornerCursor(hmin, vmin, hmax, vmax);
  // A pointer level with this edge but beyond the box's vertical span matches none of the later
  // tests either and ends at Unchanged.
  if (nearHmin) {
    if (nearVmax)
      return CornerCursor(hmin, vmax, hmax, vmin);
    if (Between(pv, vmin, vmax))
      return HoverCursor::SizeWE;
  }
  if (nearHmax) {
    if (nearVmin)
      return CornerCursor(hmax, vmin, hmin, vmax);
    if (nearVmax)
      return CornerCursor(hmax, vmax, hmin, vmin);
    if (Between(pv, vmin, vmax))
      return HoverCursor::SizeWE;
  }
  if (Between(ph, hmin, hmax) && (nearVmin || nearVmax))
    return HoverCursor::SizeNS;
  return HoverCursor::Unchanged;
}

std::array<double, 6> ClampCropBox(const std::array<double, 6>& box, const std::array<double, 6>& bounds)
{
  std::array<double, 6> clamped = box;
  for (int i = 0; i < 6; ++i) {
    const int axis = i / 2;
    // The bounds of an axis may come in descending order, and std::clamp needs low <= high: bounds
    // of 50 and -50 become -50 to 50.
    const double low = std::min(bounds[MinEdge(axis)], bounds[MaxEdge(axis)]);
    const double high = std::max(bounds[MinEdge(axis)], bounds[MaxEdge(axis)]);
    clamped[i] = std::clamp(box[i], low, high);
  }
  return clamped;
}

std::array<double, 6> DragCropBox(int v, const std::array<double, 6>& box, const EdgeGrabs& grabs,
                                  const std::array<double, 3>& shift, const CropBoxDrag& options)
{
  // The shift is counted from the press point, so `box` has to be the box as it stood at the
  // press. Feeding the edited box back in on the next motion would add the earlier movement again.
  std::array<double, 6> edit = box;
  for (int edge : kEdgeOrder[v]) {
    if (!grabs[edge])
      continue;
    const int axis = edge / 2;
    const bool isMin = edge % 2 == 0;
    edit[edge] = box[edge] + static_cast<float>(shift[axis]);
    if (options.fixedSize) {
      // n voxels have n - 1 steps between the first and the last: 512 voxels at 0.5 give a length
      // of 255.5, and a size of 1 or less gives 0.
      const double n = std::max(1.0, options.regionSize[axis]);
      const double length = (n - 1) * options.spacing[axis];
      if (isMin)
        edit[edge + 1] = edit[edge] + length;
      else
        edit[edge - 1] = edit[edge] - length;
    } else if (isMin) {
      // Dragging a minimum of 10 by +50 against a maximum of 40 stops at 40, leaving a box of no
      // width rather than an inverted one.
      edit[edge] = std::min(edit[edge], edit[edge + 1]);
    } else {
      edit[edge] = std::max(edit[edge], edit[edge - 1]);
    }
  }
  // Clamping comes last so that it also holds the opposite edge, which a fixed-size drag has
  // moved.
  return options.allowExpand ? edit : ClampCropBox(edit, options.bounds);
}

int WheelSliceStep(int slice, int rotation, bool shift, int dimension)
{
  if (rotation == 0)
    return slice;
  const int step = shift ? 1 : 5;
  int next = rotation < 0 ? slice - step : slice + step;
  if (next >= dimension)
    next = dimension - 1;
  // The lower limit is applied after the upper one, so a dimension of 0 gives slice 0 and not -1.
  if (next < 0)
    next = 0;
  return next;
}

int WheelNotches(int& remainder, int rotation, int delta)
{
  if (delta <= 0)
    delta = 120;
  // Without this reset, a remainder of 100 would swallow the first -30 of a turn back; with it the
  // new direction starts at -30.
  if ((remainder < 0 && rotation > 0) || (remainder > 0 && rotation < 0))
    remainder = 0;
  // The sum is formed in 64 bits so that it cannot overflow an int. Division truncates towards
  // zero, so the remainder keeps the sign of the movement: 80 + 50 at a delta of 120 gives one
  // notch and leaves 10, while -50 alone gives none and leaves -50.
  const long long total = static_cast<long long>(remainder) + rotation;
  const long long notches = total / delta;
  remainder = static_cast<int>(total - notches * delta);
  return static_cast<int>(notches);
}

double DragZoomScale(double scale, float zoomSpeed, int dy, float floor)
{
  // The change is a factor, not a difference, so dragging back by the same distance restores the
  // scale unless the floor was hit. At speed 1, 100 pixels up give an exponent of 500 and a factor
  // of about 0.951, which zooms in by some 5 per cent.
  const float exponent = 5.0f * zoomSpeed * static_cast<float>(dy);
  const double next = scale * std::pow(0.9999, static_cast<double>(exponent));
  return next < floor ? floor : next;
}

std::array<float, 2> GreyWindowDrag(float lower, float upper, int dx, int dy, double rangeMin, double rangeMax)
{
  // One pixel is worth a thousandth of the image's range. For 0 to 2000 that is 2, so 10 pixels
  // right lower both bounds by 20, and 10 pixels down bring each bound 20 closer to the other.
  const float s = static_cast<float>((rangeMax - rangeMin) / 1000.0);
  // Written as a negation so that a NaN step is caught along with a flat image's 0; both leave the
  // window as it was.
  if (!(s > 0.0f))
    return {{lower, upper}};
  float low = lower - dx * s + dy * s;
  float high = upper - dx * s - dy * s;
  // Bounds that meet or cross are rebuilt round their middle. With a step of 2, 100 to 110 dragged
  // 10 pixels down gives 120 and 90, which becomes 104 to 106.
  if (high - low < s) {
    const float middle = 0.5f * (low + high);
    low = middle - 0.5f * s;
    high = middle + 0.5f * s;
  }
  return {{low, high}};
}

ColourLevels ColourWindowDrag(const ColourLevels& at, int dx, int dy)
{
  ColourLevels next;
  // Here a pixel is one unit whatever the image holds: 10 pixels right take a level of 127.5 to
  // 117.5.
  next.level = std::clamp(at.level - static_cast<float>(dx), -255.0f, 510.0f);
  next.window = std::clamp(at.window - static_cast<float>(dy), -255.0f, 510.0f);
  return next;
}

std::vector<Point2> TraceOutline(std::vector<Point2>& points, const Point2& p, int smoothing)
{
  const int n = static_cast<int>(points.size());
  // Limiting k to the points there are keeps points[n - i] inside the list and the divisor k + 1
  // equal to the number of points summed.
  const int k = std::clamp(smoothing, 0, n);
  Point2 mean = p;
  for (int i = 1; i <= k; ++i) {
    mean[0] += points[n - i][0];
    mean[1] += points[n - i][1];
  }
  mean[0] /= (k + 1);
  mean[1] /= (k + 1);
  std::vector<Point2> appended;
  // Example with smoothing 2: points (0, 0) and (3, 0) with the pointer at (6, 3) have the mean
  // (3, 1), which replaces (3, 0) before the pointer is added. A replaced point is not returned,
  // because the list did not grow by it. A lone first point is kept, so the outline still begins
  // where the trace began.
  if (n > 1) {
    points[n - 1] = mean;
  } else {
    points.push_back(mean);
    appended.push_back(mean);
  }
  points.push_back(p);
  appended.push_back(p);
  return appended;
}

bool FillLabelRegion(std::vector<unsigned char>& plane, int width, int height, int seedX, int seedY, int label,
                     int paintOver)
{
  // All indexing below relies on these checks. The product is taken in size_t because width *
  // height could overflow an int.
  if (width <= 0 || height <= 0 || seedX < 0 || seedY < 0 || seedX >= width || seedY >= height ||
      plane.size() < static_cast<size_t>(width) * height)
    return false;
  const size_t count = static_cast<size_t>(width) * height;
  // 0 background, 1 the label (or a hole it encloses), 2 background reached from the border.
  std::vector<unsigned char> state(count, 0);
  for (size_t i = 0; i < count; ++i)
    state[i] = plane[i] == label ? 1 : 0;

  std::vector<size_t> stack;
  auto visit = [&](std::vector<size_t>& todo, unsigned char from, unsigned char to) {
    while (!todo.empty()) {
      const size_t i = todo.back();
      todo.pop_back();
      const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
      const int nx[4] = {x - 1, x + 1, x, x};
      const int ny[4] = {y, y, y - 1, y + 1};
      for (int k = 0; k < 4; ++k) {
        if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width || ny[k] >= height)
          continue;
        const size_t j = static_cast<size_t>(ny[k]) * width + nx[k];
        if (state[j] == from) {
          state[j] = to;
          todo.push_back(j);
        }
      }
    }
  };
  // Background face-connected to the border is outside; the rest of the background is holes.
  for (int x = 0; x < width; ++x)
    for (int y : {0, height - 1}) {
      const size_t i = static_cast<size_t>(y) * width + x;
      // Corner pixels come up in both border loops; the mark stops them from being pushed again.
      if (state[i] == 0) {
        state[i] = 2;
        stack.push_back(i);
      }
    }
  for (int y = 0; y < height; ++y)
    for (int x : {0, width - 1}) {
      const size_t i = static_cast<size_t>(y) * width + x;
      if (state[i] == 0) {
        state[i] = 2;
        stack.push_back(i);
      }
    }
  visit(stack, 0, 2);
  // Joining the holes to the label lets the second flood cross them, and a seed inside a hole
  // fills the region too. Steps go only to the four neighbours, so background that touches the
  // outside just diagonally counts as a hole.
  for (auto& s : state)
    if (s == 0)
      s = 1;

  const size_t seed = static_cast<size_t>(seedY) * width + seedX;
  if (state[seed] != 1)
    return false;
  // The mark 3 stands for reached from the seed. It keeps other regions of the same label, still
  // at 1, out of the write below.
  state[seed] = 3;
  stack.push_back(seed);
  visit(stack, 1, 3);
  for (size_t i = 0; i < count; ++i)
    if (state[i] == 3)
      plane[i] = BrushWrite(plane[i], false, label, paintOver);
  return true;
}

long FillOutlineInSlice(MaskImage* mask, int v, int slice, const std::vector<float>& xs,
                        const std::vector<float>& ys, int label, int paintOver, bool erase)
{
  // Surplus coordinates in the longer list are ignored.
  const int n = static_cast<int>(std::min(xs.size(), ys.size()));
  if (mask == nullptr || n < 3)
    return 0;
  const int h = kHorizontalAxis[v], u = kVerticalAxis[v], normal = kNormalAxis[v];
  const auto region = mask->GetLargestPossibleRegion();
  const auto size = region.GetSize();
  if (slice < 0 || slice >= static_cast<long>(size[normal]))
    return 0;

  // The outline's world bounding box; the corners' indices are ordered per axis
  // because an axis may run against the world direction.
  float low[2] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  float high[2] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (int i = 0; i < n; ++i) {
    low[0] = std::min(low[0], xs[i]);
    high[0] = std::max(high[0], xs[i]);
    low[1] = std::min(low[1], ys[i]);
    high[1] = std::max(high[1], ys[i]);
  }
  itk::Point<double, 3> a, b;
  // The corners' coordinate along the normal stays 0 and only the in-plane indices are read. This
  // relies on the image axes running along the world axes, forwards or backwards.
  a.Fill(0);
  b.Fill(0);
  a[h] = low[0];
  a[u] = low[1];
  b[h] = high[0];
  b[u] = high[1];
  itk::ContinuousIndex<double, 3> ia, ib;
  mask->TransformPhysicalPointToContinuousIndex(a, ia);
  mask->TransformPhysicalPointToContinuousIndex(b, ib);
  long first[3], last[3];
  for (int axis : {h, u}) {
    // Rounding outwards keeps voxels cut by the box: 2.3 to 5.6 becomes 2 to 6. An outline wholly
    // off the grid ends with first > last, so the loops do not run and the result is 0.
    const double lo = std::floor(std::min(ia[axis], ib[axis]));
    const double hi = std::ceil(std::max(ia[axis], ib[axis]));
    first[axis] = static_cast<long>(std::max(0.0, lo));
    last[axis] = static_cast<long>(std::min(static_cast<double>(size[axis]) - 1, hi));
  }

  long inside = 0;
  MaskImage::IndexType index;
  index[normal] = slice;
  itk::Point<double, 3> p;
  for (long i = first[h]; i <= last[h]; ++i)
    for (long j = first[u]; j <= last[u]; ++j) {
      index[h] = i;
      index[u] = j;
      mask->TransformIndexToPhysicalPoint(index, p);
      if (!pnpoly(n, xs, ys, static_cast<float>(p[h]), static_cast<float>(p[u])))
        continue;
      // Counted ahead of the write, so voxels whose value the paint-over rule leaves alone are
      // included.
      ++inside;
      const unsigned char voxel = mask->GetPixel(index);
      mask->SetPixel(index, BrushWrite(voxel, erase, label, paintOver));
    }
  return inside;
}

GreyRange LassoGreyRange(GreyRange range, float m, float M, bool left, bool right, float step, float clearValue,
                         const CountBetween& count)
{
  if (m > M)
    return range;
  if (left) {
    if (!range.set) {
      range.lower = m;
      range.upper = M;
      range.set = true;
      return range;
    }
    if (m < range.lower)
      range.lower = m;
    if (M > range.upper)
      range.upper = M;
    return range;
  }
  if (!right || !range.set)
    return range;
  // These refer into `range`, so the assignments below change the value returned.
  float& lo = range.lower;
  float& hi = range.upper;
  if (m >= lo && M <= hi) {
    // With a range of 100 to 200, a selection of 140 to 150 and a step of 1, the voxels between
    // 151 and 200 are weighed against those between 100 and 139. The fuller side stays, and a tie
    // keeps the upper one.
    const long above = count(M + step, hi);
    const long below = count(lo, m - step);
    if (above >= below)
      lo = M + step;
    else
      hi = m - step;
  } else if (m <= lo) {
    // For a range of 100 to 200 and a step of 1, a selection of 50 to 210 clears it, 50 to 120
    // leaves 121 to 200, and 50 to 80 changes nothing.
    if (M >= hi) {
      lo = hi = clearValue;
      range.set = false;
    } else if (M >= lo) {
      lo = M + step;
    }
  } else if (m <= hi) {
    // The selection starts inside the range and runs past its top: 180 to 250 cuts 100 to 200 down
    // to 100 to 179.
    hi = m - step;
  }
  return range;
}

GreyRange ClickGreyRange(GreyRange range, float v, bool left, bool right, float step, const CountBetween& count)
{
  // Without a range, the click makes one of a single value, whichever button was used.
  if (!range.set) {
    range.lower = range.upper = v;
    range.set = true;
    return range;
  }
  if (left) {
    range.lower = std::min(range.lower, v);
    range.upper = std::max(range.upper, v);
  } else if (right && range.lower <= v && v <= range.upper) {
    // Drops the side of v with fewer voxels. If 1000 lie in 100 to 200 and 300 of them below a
    // click at 130, then 500 >= 300 and the lower bound moves to 131 for a step of 1.
    const long inRange = count(range.lower, range.upper);
    const long below = count(range.lower, v);
    if (inRange / 2 >= below)
      range.lower = v + step;
    else
      range.upper = v - step;
  }
  return range;
}

std::array<float, 3> ColourVector(double a1, double a2)
{
  // The result has unit length for any pair of angles; a1 = 0 gives (0, 0, 1) whatever a2 is.
  return {{static_cast<float>(std::sin(a1) * std::cos(a2)), static_cast<float>(std::sin(a1) * std::sin(a2)),
           static_cast<float>(std::cos(a1))}};
}

}  // namespace gesture
