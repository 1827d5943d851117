/*
 * Turns vertex values into calibrated ones, either as copied samples that leave the array alone or
 * in place, with one shared rounding so that both ways give equal numbers.
 */
#include "MeshVertexValues.h"

#include <vtkDataArray.h>
#include <vtkFloatArray.h>

#include <algorithm>

namespace vertexvalues {

namespace {

double Calibrated(double value, double slope, double intercept)
{
  // The detour through float makes the result exactly what a vtkFloatArray can hold: 0.1 becomes
  // about 0.100000001.
  return static_cast<float>(value * slope + intercept);
}

}  // namespace

Samples CollectSamples(vtkDataArray* values, const std::vector<bool>& used, double slope, double intercept)
{
  Samples out;
  if (values == nullptr)
    return out;
  // The shorter length bounds both lookups below.
  const vtkIdType n = std::min<vtkIdType>(values->GetNumberOfTuples(), static_cast<vtkIdType>(used.size()));
  for (vtkIdType i = 0; i < n; ++i) {
    const double value = values->GetComponent(i, 0);
    if (value == 0.0 || !used[static_cast<size_t>(i)])
      continue;
    out.raw.push_back(value);
    out.calibrated.push_back(Calibrated(value, slope, intercept));
  }
  return out;
}

std::vector<double> CalibrateValues(vtkFloatArray* values, double slope, double intercept)
{
  std::vector<double> out;
  if (values == nullptr)
    return out;
  for (vtkIdType i = 0; i < values->GetNumberOfTuples(); ++i) {
    const double value = values->GetValue(i);
    if (value == 0.0)
      continue;
    const double calibrated = Calibrated(value, slope, intercept);
    values->SetValue(i, static_cast<float>(calibrated));
    out.push_back(calibrated);
  }
  // SetValue leaves the modification time alone, so without this call the pipeline could go on
  // using its old output.
  values->Modified();
  return out;
}

}  // namespace vertexvalues
