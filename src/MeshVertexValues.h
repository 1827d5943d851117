#pragma once
// The per-vertex values that a mesh data file gives the current mesh, and
// their linear calibration (value * slope + intercept, a density).

#include <vector>

class vtkDataArray;
class vtkFloatArray;

namespace vertexvalues {

// A value is a sample when it is not 0 (a value that is no number counts as
// not 0) and its vertex is a corner of some cell (`used`, by vertex id).
struct Samples {
  std::vector<double> raw;
  std::vector<double> calibrated;  // value * slope + intercept, in double, rounded to single precision
};
Samples CollectSamples(vtkDataArray* values, const std::vector<bool>& used, double slope, double intercept);

// Replaces every value that is not 0, used by a cell or not, by its calibrated
// value; returns the calibrated values in vertex order. A value of 0 stays 0.
std::vector<double> CalibrateValues(vtkFloatArray* values, double slope, double intercept);

}  // namespace vertexvalues
