#pragma once
// Bone volume fraction of a grey image from its histogram alone: two
// Gaussians (darker tissue, bone) and a mixing term for voxels that hold
// both are fitted to the bin counts; half the mixing term counts as bone.
// Means and standard deviations are in bins, never in grey values.

#include <itkImage.h>

#include <array>
#include <iosfwd>
#include <vector>

namespace bvf {

using ImageType = itk::Image<float, 3>;

// (0.3989423 / s) exp(-((x - m) / s)^2 / 2), in single precision.
float normal_pdf(float x, float m, float s);
// The Abramowitz-Stegun approximation 7.1.26 of the error function (|error| < 1.5e-7).
double erf(double x);

// Model forms: 0 two Gaussians; 1 with the mixing term whose spread uses s1
// and s2 as variances; 2 with a uniform spread between the means blurred by
// a Gaussian of variance v. Parameters: form 0 (m1, s1, k1, m2, s2, k2),
// form 1 adds k12, form 2 adds v and then k12. Evaluated at bin index x.
float ModelValue(int form, const std::vector<double>& parameters, float x);

// Bins over the value range widened by a fifth on either side, so every
// value falls into a bin: width = (max' - min' + 1) / bins.
struct Histogram {
  float low = 0, high = 0;  // min' and max'
  float width = 0;
  std::vector<float> counts;
};
// The six lines of the binning (min', max', span, width, span / width and its
// whole part) go to `trace`. No bins for a count below 1.
Histogram PaddedHistogram(const ImageType* image, int bins, std::ostream& trace);
// Bins over the plain value range (width (max - min + 1) / bins), traced alike.
Histogram PlainHistogram(const ImageType* image, int bins, std::ostream& trace);

// The three model curves at bins 0 ... N - 1 and their largest first + second.
struct Curves {
  std::vector<float> first, second, mixing;
  float peak = 0;
};
Curves CurvesOf(int form, const std::vector<double>& parameters, int bins);

struct Fit {
  std::vector<double> twoGaussians;  // m1, s1, k1, m2, s2, k2
  std::vector<double> withMixing;    // and k12
  Curves curves;                     // of the second fit
  double fraction = 0;               // sum(second + mixing / 2) / sum(all three)
};
// Fits form 0 from (N/3, 4, 240000, N/2, 6, 160000), then form 1 from that
// and k12 = 500 (Levenberg-Marquardt, 1000 iterations, no gradient).
// Needs at least as many bins as the seven parameters.
Fit FitHistogram(const std::vector<float>& counts);

}  // namespace bvf
