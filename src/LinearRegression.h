#pragma once
// A least-squares line y = a + b x kept up to date as pairs arrive. The running
// sums are held in double: with thousands of samples over a narrow range the
// term n·Σx² − (Σx)² cancels almost completely in single precision.

#include <cstdint>

struct Point2D {
  float x = 0;
  float y = 0;
};

class LinearRegression {
public:
  LinearRegression() = default;
  // Fits the given points in order; a count of 0 or less leaves the empty fit.
  LinearRegression(const Point2D* points, long numberOfPoints);
  LinearRegression(const float* x, const float* y, long numberOfPairs);
  virtual ~LinearRegression() = default;

  // Adds one pair; from the third pair on the line and its measures are recomputed.
  virtual void addXY(const float& x, const float& y);
  virtual float getA() const { return a; }  // intercept
  virtual float getB() const { return b; }  // slope
  // The line's value at x: x·b + a.
  virtual float estimateY(float x) const { return x * b + a; }

  std::int64_t count() const { return n; }
  float getCoefDeterm() const { return determination; }
  float getCoefCorrel() const { return correlation; }
  float getStdErrorEst() const { return standardError; }

  // Results of the last recomputation; before the third pair all are 0.
  float a = 0;  // intercept
  float b = 0;  // slope
  float determination = 0;
  float correlation = 0;  // carries the sign of the slope
  float standardError = 0;

private:
  void Calculate();

  std::int64_t n = 0;
  double sumOfX = 0, sumOfY = 0, sumOfXSquares = 0, sumOfYSquares = 0, sumOfProducts = 0;
};
