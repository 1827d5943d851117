#pragma once
// The outlines of a label mask on one slice as polygons, and their GeoJSON
// text. Positions are mask column and row indices (a pixel centre lies on
// whole numbers) plus an offset, so that a slide's mask can be placed in the
// slide's own pixel coordinates.

#include <itkImage.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

using ContourPoint = std::array<double, 2>;
// A closed ring: the last point repeats the first.
using ContourRing = std::vector<ContourPoint>;

// Outer ring counter-clockwise, holes clockwise (in x right, y up terms of the
// written numbers), each hole lying inside the outer ring.
struct ContourPolygon {
  ContourRing outer;
  std::vector<ContourRing> holes;
};

struct MaskContours {
  std::size_t outlineCount = 0;  // closed outlines found, holes included
  std::vector<ContourPolygon> polygons;
};

// Traces the border between background (0) and any label on slice `slice`
// (along z) of the mask; a mask of one slice is traced whatever `slice` says.
// Labels that touch each other share one outline. A point on the edge between
// a background pixel and a pixel of label v lies 0.5 / v of the way from the
// background pixel's centre; the slice is taken as surrounded by background,
// so outlines along its edge close too.
MaskContours TraceMaskContours(const itk::Image<unsigned char, 3>* mask, unsigned slice, double offsetX,
                               double offsetY);

// How closed rings that never cross lie in one another: depth[r] is the
// number of rings around ring r, parent[r] the innermost of them (-1 for
// none), areas[r] its signed area (positive counter-clockwise, x right, y up).
struct RingNesting {
  std::vector<int> depth;
  std::vector<std::ptrdiff_t> parent;
  std::vector<double> areas;
};
RingNesting NestRings(const std::vector<ContourRing>& rings);

// A FeatureCollection with one Polygon feature per polygon; numbers are
// written with as many digits as reading them back exactly needs.
std::string GeoJsonText(const MaskContours& contours);

// False, with the reason in `error`, when the file cannot be opened or written.
bool WriteGeoJson(const std::string& path, const MaskContours& contours, std::string& error);
