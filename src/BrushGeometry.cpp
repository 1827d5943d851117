/*
 * Turns brush positions into changed label samples and supplies the sizes and cursor ring that go
 * with them. ApplyBrush tests the samples in a box round the centre, then those round the path to
 * the previous position, and passes each hit to Stamp, which clips it to the plane and applies
 * BrushWrite's rule. Indices count voxels while distances are in world units, so unequal spacings
 * still give a round brush in the world.
 */
#include "BrushGeometry.h"

#include <algorithm>
#include <cmath>

float SegmentDistance(float px, float py, float x1, float y1, float x2, float y2)
{
  const float dx = x2 - x1, dy = y2 - y1;
  const float q = dx * dx + dy * dy;
  float nx = x1, ny = y1;
  // A segment of no length skips the division and is measured as the point (x1, y1). Otherwise t
  // is the foot of the perpendicular, clamped to the ends: on (0, 0)-(10, 0), px = 5 gives t = 0.5
  // and px = 12 gives the end point.
  if (q != 0.0f) {
    const float t = ((px - x1) * dx + (py - y1) * dy) / q;
    if (t > 1.0f) {
      nx = x2;
      ny = y2;
    } else if (t >= 0.0f) {
      nx = x1 + t * dx;
      ny = y1 + t * dy;
    }
  }
  const float ex = px - nx, ey = py - ny;
  return std::sqrt(ex * ex + ey * ey);
}

unsigned char BrushWrite(unsigned char value, bool erase, int label, int paintOver)
{
  if (erase) {
    // The brush's own label can be erased under every setting: with label 3 and paintOver 5,
    // values 3 and 5 become 0 and 2 stays.
    if (paintOver == -1 || value == label || value == paintOver)
      return 0;
    return value;
  }
  if (paintOver == -1 || value == 0 || value == paintOver)
    return static_cast<unsigned char>(label);
  return value;
}

namespace {
long long Stamp(const BrushPlane& plane, const BrushStroke& s, long long a, long long b)
{
  // At() does no range check, so samples beyond the plane must stop here.
  if (a < 0 || b < 0 || a >= plane.sizeA || b >= plane.sizeB)
    return 0;
  unsigned char& v = plane.At(a, b);
  const unsigned char written = BrushWrite(v, s.erase, s.label, s.paintOver);
  // Unchanged samples do not count, so the overlap of disc and capsule is not counted twice.
  if (written == v)
    return 0;
  v = written;
  return 1;
}
}  // namespace

long long ApplyBrush(const BrushPlane& plane, const BrushStroke& s)
{
  if (plane.data == nullptr)
    return 0;
  long long changed = 0;
  const float r2 = s.radius * s.radius;
  for (int i = -s.halfA; i <= s.halfA; ++i)
    for (int j = -s.halfB; j <= s.halfB; ++j) {
      const float da = static_cast<float>(i * s.spacingA);
      const float db = static_cast<float>(j * s.spacingB);
      // The rim belongs to the disc, so radius 0 still marks the centre sample; the capsule test
      // below is strict.
      if (da * da + db * db <= r2)
        changed += Stamp(plane, s, s.centreA + i, s.centreB + j);
    }
  if (!s.hasPrevious)
    return changed;
  // Working relative to the centre keeps the float values small.
  const int deltaA = static_cast<int>(s.previousA - s.centreA);
  const int deltaB = static_cast<int>(s.previousB - s.centreB);
  const float endA = static_cast<float>(deltaA * s.spacingA);
  const float endB = static_cast<float>(deltaB * s.spacingB);
  // The box covers both ends plus the half-extent: centre 10, previous 4 and half 2 give i from -8
  // to 2, samples 2 to 12.
  for (int i = std::min(0, deltaA) - s.halfA; i <= std::max(0, deltaA) + s.halfA; ++i)
    for (int j = std::min(0, deltaB) - s.halfB; j <= std::max(0, deltaB) + s.halfB; ++j) {
      const float d = SegmentDistance(static_cast<float>(i * s.spacingA), static_cast<float>(j * s.spacingB), 0.0f,
                                      0.0f, endA, endB);
      if (d < s.radius)
        changed += Stamp(plane, s, s.centreA + i, s.centreB + j);
    }
  return changed;
}

std::array<int, 2> BrushHalfExtents(double extentA, double extentB, double spacingA, double spacingB)
{
  auto half = [](double extent, double spacing) {
    // Written as a negation so that a NaN spacing also yields 0.
    if (!(spacing > 0.0) || !std::isfinite(extent))
      return 0;
    const double q = std::trunc(std::fabs(extent) / spacing);
    // A brush wider than any image is capped, so the loops stay bounded.
    return static_cast<int>(std::min(q, 1.0e6));
  };
  return {{half(extentA, spacingA), half(extentB, spacingB)}};
}

bool BrushCursorRingPixel(int x, int y, int brushSize, int lineThickness)
{
  const float d2 = static_cast<float>((x - 15) * (x - 15) + (y - 15) * (y - 15));
  const float outer = static_cast<float>(brushSize) + 0.5f;
  const float inner = outer - static_cast<float>(lineThickness);
  // Size 5 and thickness 1 give 20.25 < d2 <= 30.25: (20, 15) with 25 is on the ring, (19, 15)
  // with 16 is not.
  return inner * inner < d2 && d2 <= outer * outer;
}
