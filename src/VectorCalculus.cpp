/*
 * Provides vector arithmetic and the line, ray and triangle tests built on it. The VectorCalculus
 * methods work in double precision on raw arrays or XYZ, the free functions on single-precision
 * Vertex values. Among the latter, intersectionRayPlane is composed from the small vector helpers,
 * while testIntersect compares Plucker side values. Nothing here keeps state between calls.
 */
#include "VectorCalculus.h"

#include <cmath>

void VectorCalculus::CrossProduct(const double* a, const double* b, double* out) const
{
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  // Computed first so that out may be one of the inputs.
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

double VectorCalculus::DotProduct(const double* a, const double* b) const
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void VectorCalculus::Normalize(double* v) const
{
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
}

// Solves for the two points whose connecting segment is perpendicular to both lines. For the x
// axis through (0,0,0) and (1,0,0) and the line through (2,0,5) and (2,1,5), mua is 2 and mub 0,
// giving pa (2,0,0) and pb (2,0,5).
int VectorCalculus::LineLineIntersect(XYZ p1, XYZ p2, XYZ p3, XYZ p4, XYZ* pa, XYZ* pb, double* mua,
                                      double* mub) const
{
  const XYZ p13{p1.x - p3.x, p1.y - p3.y, p1.z - p3.z};
  const XYZ p43{p4.x - p3.x, p4.y - p3.y, p4.z - p3.z};
  const XYZ p21{p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
  auto d = [](const XYZ& a, const XYZ& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const double d1343 = d(p13, p43), d4321 = d(p43, p21), d1321 = d(p13, p21);
  const double d4343 = d(p43, p43), d2121 = d(p21, p21);
  *mua = (d1343 * d4321 - d1321 * d4343) / (d2121 * d4343 - d4321 * d4321);
  *mub = (d1343 + *mua * d4321) / d4343;
  *pa = {p1.x + *mua * p21.x, p1.y + *mua * p21.y, p1.z + *mua * p21.z};
  *pb = {p3.x + *mub * p43.x, p3.y + *mub * p43.y, p3.z + *mub * p43.z};
  return 1;
}

int VectorCalculus::intersect_triangel(const double* orig, const double* dir, const double* vert0,
                                       const double* vert1, const double* vert2, double* t, double* u,
                                       double* v) const
{
  constexpr double kEpsilon = 1e-6;
  const double e1[3] = {vert1[0] - vert0[0], vert1[1] - vert0[1], vert1[2] - vert0[2]};
  const double e2[3] = {vert2[0] - vert0[0], vert2[1] - vert0[1], vert2[2] - vert0[2]};
  double p[3];
  CrossProduct(dir, e2, p);
  // Equals minus dir dotted with the normal e1 x e2, so it is positive when the ray runs against
  // the normal. It grows with the triangle's area and the length of dir, which makes kEpsilon an
  // absolute cutoff, not a relative one.
  const double det = DotProduct(e1, p);
  if (det < kEpsilon)
    return 0;
  const double s[3] = {orig[0] - vert0[0], orig[1] - vert0[1], orig[2] - vert0[2]};
  *u = DotProduct(s, p);
  // u and v are still multiplied by det here, so they are compared with det instead of 1 and the
  // division waits until a hit is certain. After a miss *u, and perhaps *v, holds such an
  // undivided value, while *t is untouched.
  if (*u < 0.0 || *u > det)
    return 0;
  double q[3];
  CrossProduct(s, e1, q);
  *v = DotProduct(dir, q);
  if (*v < 0.0 || *u + *v > det)
    return 0;
  const double inv = 1.0 / det;
  *t = DotProduct(e2, q) * inv;
  *u *= inv;
  *v *= inv;
  return 1;
}

Vertex normalTriangle(Vertex a, Vertex b, Vertex c)
{
  return {(b.y - a.y) * (c.z - a.z) - (b.z - a.z) * (c.y - a.y),
          (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z),
          (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)};
}

double dot(Vertex a, Vertex b)
{
  // The sum is narrowed to single precision before it is returned as a double, so callers get
  // float accuracy.
  const float d = (a.x * b.x + a.y * b.y) + a.z * b.z;
  return d;
}

Vertex minusx(Vertex a, Vertex b)
{
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vertex plusx(Vertex a, Vertex b)
{
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vertex times(Vertex a, double s)
{
  const auto f = static_cast<float>(s);
  return {a.x * f, a.y * f, a.z * f};
}

Vertex intersectionRayPlane(Vertex a, Vertex b, Vertex c, Vertex d, Vertex e)
{
  const Vertex n = normalTriangle(c, d, e);
  const Vertex ab = minusx(b, a);
  // For a (0,0,0), b (0,0,2) and a plane at z = 1 with normal (0,0,1), t is 1 / 2 and the result
  // (0,0,1). t is not clamped, so the point may lie outside the segment from a to b.
  const auto t = static_cast<float>(dot(n, minusx(c, a)) / dot(n, ab));
  return plusx(a, times(ab, t));
}

namespace {

// A line through X and Y as U = X - Y and V = X x Y, each component in single precision.
struct PluckerLine {
  Vertex U, V;
};

PluckerLine LineThrough(Vertex X, Vertex Y)
{
  return {minusx(X, Y), {X.y * Y.z - X.z * Y.y, X.z * Y.x - X.x * Y.z, X.x * Y.y - X.y * Y.x}};
}

// The sign tells on which side l1 passes l2; zero means that the lines meet or are parallel.
// Products are taken in double to limit the rounding near zero, where the sign decides.
double Side(const PluckerLine& l1, const PluckerLine& l2)
{
  auto d = [](Vertex p, Vertex q) {
    return static_cast<double>(p.x) * q.x + static_cast<double>(p.y) * q.y + static_cast<double>(p.z) * q.z;
  };
  return d(l1.U, l2.V) + d(l2.U, l1.V);
}

}  // namespace

bool testIntersect(Vertex a, Vertex b, Vertex c, Vertex d, Vertex e)
{
  const PluckerLine line = LineThrough(a, b);
  // The edges must run round the triangle in one direction, c to d to e to c, or their signs could
  // not be compared. Accepting three of either sign makes the result independent of the triangle's
  // winding.
  const double s1 = Side(line, LineThrough(c, d));
  const double s2 = Side(line, LineThrough(d, e));
  const double s3 = Side(line, LineThrough(e, c));
  return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
}
