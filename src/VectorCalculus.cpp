#include "VectorCalculus.h"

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
