#pragma once
// Cross and dot products of three-component vectors (x, y, z); neither
// normalises nor checks its input.

class VectorCalculus {
public:
  VectorCalculus() = default;
  void CrossProduct(const double* a, const double* b, double* out) const;
  double DotProduct(const double* a, const double* b) const;
};
