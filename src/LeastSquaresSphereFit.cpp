/*
 * Fits a sphere to points by reducing them once to power means and then iterating on those means
 * alone, so a pass costs the same however many points there are. The sum helpers feed GetSphere,
 * which moves the centre by one Newton step per coordinate and then recomputes the squared radius
 * for the next pass.
 */
#include "LeastSquaresSphereFit.h"

#include "Messages.h"
#include "PageControls.h"

#include <wx/richtext/richtextctrl.h>

#include <iostream>

double LeastSquaresSphereFit::sum(const double* x, int n) const
{
  double s = 0;
  for (int i = 0; i < n; ++i)
    s += x[i];
  return s;
}

double LeastSquaresSphereFit::sumsq(const double* x, int n) const
{
  double s = 0;
  for (int i = 0; i < n; ++i)
    s += x[i] * x[i];
  return s;
}

double LeastSquaresSphereFit::sumcube(const double* x, int n) const
{
  double s = 0;
  for (int i = 0; i < n; ++i)
    s += x[i] * x[i] * x[i];
  return s;
}

double LeastSquaresSphereFit::sum2(const double* x, const double* y, int n) const
{
  double s = 0;
  for (int i = 0; i < n; ++i)
    s += x[i] * y[i];
  return s;
}

// Only the first array is squared, so the order of the arguments matters: x = {2}, y = {3} gives
// 12, swapped 18.
double LeastSquaresSphereFit::sumsq2(const double* x, const double* y, int n) const
{
  double s = 0;
  for (int i = 0; i < n; ++i)
    s += x[i] * x[i] * y[i];
  return s;
}

void LeastSquaresSphereFit::GetSphere(const double* x, const double* y, const double* z, int n, int iterations,
                                      double& A, double& B, double& C, double& Rsq)
{
  const auto redirect = RedirectOutputTo(outputPane);
  std::cout << "GetSphere" << std::endl;
  // n must be positive, since every mean below divides by it.
  const double N = n;
  const double Xm = sum(x, n) / N, Ym = sum(y, n) / N, Zm = sum(z, n) / N;
  const double xx = sumsq(x, n) / N, yy = sumsq(y, n) / N, zz = sumsq(z, n) / N;
  const double xy = sum2(x, y, n) / N, xz = sum2(x, z, n) / N, yz = sum2(y, z, n) / N;
  const double xxx = sumcube(x, n) / N, yyy = sumcube(y, n) / N, zzz = sumcube(z, n) / N;
  const double xyy = sumsq2(y, x, n) / N, xzz = sumsq2(z, x, n) / N, xxy = sumsq2(x, y, n) / N;
  const double yzz = sumsq2(z, y, n) / N, xxz = sumsq2(x, z, n) / N, yyz = sumsq2(y, z, n) / N;

  const double F0 = xx + yy + zz;
  const double F1 = 0.5 * F0;
  const double F2 = -8.0 * (xxx + xyy + xzz);
  const double F3 = -8.0 * (xxy + yyy + yzz);
  const double F4 = -8.0 * (xxz + yyz + zzz);

  double a = Xm, b = Ym, c = Zm;
  double QS = a * a + b * b + c * c;
  double QB = -2.0 * (a * Xm + b * Ym + c * Zm);
  // Mean squared distance of the points from (a, b, c), expanded so that no point is read again.
  // For (0,0,0) and (2,0,0), F0 is 2, QB is -2 and QS is 1, so r2 is 1.
  double r2 = F0 + QB + QS;
  auto nonZero = [](double d) { return d == 0.0 ? 1.0 : d; };
  for (int pass = 0; pass < iterations; ++pass) {
    const double Q0 = 0.5 * (QS - r2);
    const double Q1 = F1 + Q0;
    const double Q2 = 8.0 * (QS - r2 + QB + F0);
    // Q2 is zero up to rounding because r2 equals F0 + QB + QS, which leaves dA at 16 times the
    // mean of (x - a)². That vanishes when every x equals a, hence nonZero.
    const double dA = nonZero(Q2 + 16.0 * (a * a - 2.0 * a * Xm + xx));
    const double dB = nonZero(Q2 + 16.0 * (b * b - 2.0 * b * Ym + yy));
    const double dC = nonZero(Q2 + 16.0 * (c * c - 2.0 * c * Zm + zz));
    // nA is twice the derivative along a of the mean of (distance² - r2)², with r2 held fixed, and
    // dA is the derivative of nA. All three numerators use the old centre, so they must be
    // computed before a, b or c moves.
    const double nA = 16.0 * ((-a * a - Q0) * Xm + xy * b + xz * c + (xx + Q1 - b * Ym - c * Zm) * a) + F2;
    const double nB = 16.0 * ((-b * b - Q0) * Ym + xy * a + yz * c + (yy + Q1 - a * Xm - c * Zm) * b) + F3;
    const double nC = 16.0 * ((-c * c - Q0) * Zm + xz * a + yz * b + (zz + Q1 - a * Xm - b * Ym) * c) + F4;
    a -= nA / dA;
    b -= nB / dB;
    c -= nC / dC;
    QS = a * a + b * b + c * c;
    QB = -2.0 * (a * Xm + b * Ym + c * Zm);
    r2 = F0 + QB + QS;
  }
  std::cout << "A " << a << std::endl;
  std::cout << "B " << b << std::endl;
  std::cout << "C " << c << std::endl;
  std::cout << "Rsq " << r2 << std::endl;
  A = a;
  B = b;
  C = c;
  Rsq = r2;
}
