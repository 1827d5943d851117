#include "LinearRegression.h"

#include <cmath>

void LinearRegression::addXY(const float& x, const float& y)
{
  ++n;
  sumX += x;
  sumY += y;
  sumXsquared += x * x;
  sumYsquared += y * y;
  sumXY += x * y;
  if (n > 2)
    Calculate();
}

void LinearRegression::Calculate()
{
  const auto count = static_cast<float>(n);
  const float d = count * sumXsquared - sumX * sumX;
  if (std::fabs(d) > 2.220446e-16f) {
    b = (count * sumXY - sumX * sumY) / d;
    a = (sumY - b * sumX) / count;
    const float sxy = sumXY - sumX * sumY / count;
    const float syy = sumYsquared - sumY * sumY / count;
    coefD = b * sxy / syy;
    coefC = std::sqrt(coefD);
    stdError = std::sqrt((syy - b * sxy) / (count - 2.0f));
  } else {
    a = b = coefD = coefC = stdError = 0.0f;
  }
}
