#pragma once
// Small vector and triangle geometry on three-component vectors (x, y, z):
// products, normalising, the closest points of two lines, ray-triangle and
// line-triangle tests. Pure functions; none checks its input.

// A point or vector in double precision.
struct XYZ {
  double x = 0, y = 0, z = 0;
};

// A mesh vertex in single precision.
struct Vertex {
  float x = 0, y = 0, z = 0;
};

class VectorCalculus {
public:
  VectorCalculus() = default;
  void CrossProduct(const double* a, const double* b, double* out) const;
  double DotProduct(const double* a, const double* b) const;

  // Scales v to unit length in place; a zero vector gives not-a-number components.
  void Normalize(double* v) const;

  // The shortest segment between the line through p1 and p2 and the line
  // through p3 and p4: pa = p1 + mua (p2 - p1) and pb = p3 + mub (p4 - p3).
  // Parallel lines give values that are not finite. Always returns 1.
  int LineLineIntersect(XYZ p1, XYZ p2, XYZ p3, XYZ p4, XYZ* pa, XYZ* pb, double* mua, double* mub) const;

  // Moller-Trumbore test of the ray orig + t dir against the triangle's
  // front side, the side its normal (vert1 - vert0) x (vert2 - vert0) faces:
  // rays that meet the back side, run parallel to the plane or meet a
  // degenerate triangle are rejected (0). On a hit (1) t is the ray
  // parameter, negative for a triangle behind orig, and (u, v) the
  // barycentric position of the hit; edges count as hits.
  int intersect_triangel(const double* orig, const double* dir, const double* vert0, const double* vert1,
                         const double* vert2, double* t, double* u, double* v) const;
};

// (b - a) x (c - a), not normalised.
Vertex normalTriangle(Vertex a, Vertex b, Vertex c);
double dot(Vertex a, Vertex b);
Vertex minusx(Vertex a, Vertex b);
Vertex plusx(Vertex a, Vertex b);
Vertex times(Vertex a, double s);
// Where the line through a and b meets the plane through c, d and e; a line
// parallel to the plane gives components that are not finite.
Vertex intersectionRayPlane(Vertex a, Vertex b, Vertex c, Vertex d, Vertex e);
// Whether the line through a and b passes through the triangle c, d, e
// (Plucker side test); edges, corners and a line in the triangle's plane count.
bool testIntersect(Vertex a, Vertex b, Vertex c, Vertex d, Vertex e);
