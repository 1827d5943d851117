#pragma once
// Least-squares sphere through a cloud of points by a fixed number of
// Newton-like passes from the centroid, and the power sums it rests on.
// All sums run over the points in index order, in double precision.

class wxRichTextCtrl;

class LeastSquaresSphereFit {
public:
  LeastSquaresSphereFit() = default;

  // Each is 0 for n below 1.
  double sum(const double* x, int n) const;                      // Σ x
  double sumsq(const double* x, int n) const;                    // Σ x²
  double sumcube(const double* x, int n) const;                  // Σ x³
  double sum2(const double* x, const double* y, int n) const;    // Σ x·y
  double sumsq2(const double* x, const double* y, int n) const;  // Σ x²·y

  // Centre (A, B, C) and squared radius Rsq after exactly `iterations`
  // passes; zero passes give the centroid and the mean squared distance from
  // it. Prints "GetSphere" and the four values. There is no convergence test,
  // and points that fix no sphere give whatever the passes give.
  void GetSphere(const double* x, const double* y, const double* z, int n, int iterations, double& A, double& B,
                 double& C, double& Rsq);

  wxRichTextCtrl* outputPane = nullptr;  // no pane: the lines go to standard output
};
