/*
 * Keeps a straight-line fit current by adding each pair to running sums and solving the line from
 * those sums alone. The constructors feed their arrays through addXY, which calls Calculate once
 * there are enough pairs.
 */
#include "LinearRegression.h"

#include <cmath>

LinearRegression::LinearRegression(const Point2D* points, long numberOfPoints)
{
  // A call made from a constructor runs this class's addXY, not an override in a derived class.
  for (long i = 0; points != nullptr && i < numberOfPoints; ++i)
    addXY(points[i].x, points[i].y);
}

LinearRegression::LinearRegression(const float* x, const float* y, long numberOfPairs)
{
  for (long i = 0; x != nullptr && y != nullptr && i < numberOfPairs; ++i)
    addXY(x[i], y[i]);
}

void LinearRegression::addXY(const float& x, const float& y)
{
  ++n;
  const double dx = x, dy = y;
  sumOfX += dx;
  sumOfY += dy;
  sumOfXSquares += dx * dx;
  sumOfYSquares += dy * dy;
  sumOfProducts += dx * dy;
  // The standard error divides by n - 2, so two pairs are not enough.
  if (n > 2)
    Calculate();
}

void LinearRegression::Calculate()
{
  const auto count = static_cast<double>(n);
  const double d = sumOfXSquares * count - sumOfX * sumOfX;
  // A spread of x at rounding level (or a NaN) gives no line.
  if (!(std::fabs(d) > 2.220446049250313e-16)) {
    // The sums stay, so a later pair with a different x can still give a line.
    a = b = determination = correlation = standardError = 0.0f;
    return;
  }
  // For (0,1), (1,3), (2,5), d is 6, the slope (39 - 27) / 6 = 2 and the intercept (9 - 6) / 3 =
  // 1; explained and total are both 8, so r2 is 1.
  const double slope = (count * sumOfProducts - sumOfX * sumOfY) / d;
  const double intercept = (sumOfY - sumOfX * slope) / count;
  const double explained = (sumOfProducts - sumOfX * sumOfY / count) * slope;
  const double total = sumOfYSquares - sumOfY * sumOfY / count;
  const double r2 = explained / total;
  b = static_cast<float>(slope);
  a = static_cast<float>(intercept);
  determination = static_cast<float>(r2);
  correlation = static_cast<float>(std::copysign(std::sqrt(r2), slope));
  // Rounding can leave the residual a hair below zero for points on a line.
  standardError = static_cast<float>(std::sqrt(std::fmax(total - explained, 0.0) / (count - 2.0)));
}
