#pragma once
// A least-squares line y = a + b x kept up to date as pairs arrive, in single
// precision, as the tile luminance fit uses it.

#include <cstdint>

class LinearRegression {
public:
  // Adds one pair; from the third pair on the line and its measures are recomputed.
  void addXY(const float& x, const float& y);

  std::int64_t count() const { return n; }
  float getA() const { return a; }  // intercept
  float getB() const { return b; }  // slope
  float getCoefDeterm() const { return coefD; }
  float getCoefCorrel() const { return coefC; }
  float getStdErrorEst() const { return stdError; }

private:
  void Calculate();

  std::int64_t n = 0;
  float sumX = 0, sumY = 0, sumXsquared = 0, sumYsquared = 0, sumXY = 0;
  float a = 0, b = 0, coefD = 0, coefC = 0, stdError = 0;
};
