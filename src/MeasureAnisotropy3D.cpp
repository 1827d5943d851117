// Three-dimensional degree of anisotropy of a label by the mean intercept
// length, with its rotation helpers; the sampling and the ellipsoid fit are
// in MeanInterceptLength.h. The 3D report's "anisotropy" runs it.

#include "MeasurePanel.h"

#include "FilterAbort.h"
#include "MeanInterceptLength.h"
#include "Messages.h"
#include "Morphometry.h"
#include "MyClasses.h"
#include "PageControls.h"
#include "WindowYield.h"

#include <vtkMatrix4x4.h>
#include <vtkPoints.h>

#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

void CopyInto(const std::array<double, 16>& m, vtkMatrix4x4* matrix)
{
  if (matrix == nullptr)
    return;
  matrix->DeepCopy(m.data());
  matrix->Modified();
}

}  // namespace

void MeasurePanel::GetTransformFromVectors(const double* s, const double* t, vtkMatrix4x4* matrix)
{
  CopyInto(mil::RotationFromVectors(s, t), matrix);
}

void MeasurePanel::GetTransformFromVectors2D(const double* s, const double* t, vtkMatrix4x4* matrix)
{
  CopyInto(mil::PlanarRotationFromVectors(s, t), matrix);
}

double MeasurePanel::interceptLength(itk::Image<unsigned char, 3>* mask, const double* start,
                                     const double* direction, bool inside, int label)
{
  const auto redirect = RedirectOutputTo(logTarget);
  return mask != nullptr ? morphometry::InterceptLength(mask, start, direction, inside, label) : -1.0;
}

double MeasurePanel::AddMILs(itk::Image<unsigned char, 3>* mask, vtkPoints* points, int label)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "AddMILs" << std::endl;
  if (mask == nullptr || points == nullptr)
    return 0.0;
  std::vector<std::array<double, 3>> mils;
  long crossingLines = 0;
  const double sum = mil::AddMils3D(
      mask, mils, label,
      [this](int direction) {
        filterabort::Check(direction / 100.0);  // a Cancel of the report stops between two directions
        if (statusBar != nullptr)
          statusBar->SetGaugeValue(static_cast<int>(direction / 100.0 * 100.0));
        YieldBetweenSteps();
      },
      // One line per direction, not per test line: a pane line for each of
      // the direction's many thousand lines would hold the window for minutes.
      [](int, std::int64_t intercepts) { std::cout << "number_of_intersections " << intercepts << std::endl; }, &crossingLines);
  for (const auto& p : mils)
    points->InsertNextPoint(p[0], p[1], p[2]);
  std::cout << "average number of lines per direction = " << static_cast<double>(crossingLines) / 100.0 << std::endl;
  std::cout << "directions with an intercept = " << mils.size() / 2 << std::endl;
  if (statusBar != nullptr)
    statusBar->SetGaugeValue(0);
  YieldBetweenSteps(true);
  return sum;
}

double MeasurePanel::MeasureAnisotropy(itk::Image<unsigned char, 3>* mask, vtkRenderer* /*unused*/, int label,
                                       wxString& report)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "MeasureAnisotropy" << std::endl;
  std::srand(1234567890);
  auto points = vtkSmartPointer<vtkPoints>::New();
  const double sum = AddMILs(mask, points, label);
  std::vector<std::array<double, 3>> cloud;
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
    const double* p = points->GetPoint(i);
    cloud.push_back({{p[0], p[1], p[2]}});
  }
  const mil::EllipsoidFit fit =
      mil::FitEllipsoid(cloud, cloud.empty() ? 0.0 : sum / static_cast<double>(cloud.size()));
  std::cout << "a = " << fit.a << std::endl;
  std::cout << "b = " << fit.b << std::endl;
  std::cout << "c = " << fit.c << std::endl;
  // Only the squares of the semi-axes enter the fit; the anisotropy compares their sizes.
  std::cout << "minAxis = " << std::min({std::abs(fit.a), std::abs(fit.b), std::abs(fit.c)}) << std::endl;
  std::cout << "maxAxis = " << std::max({std::abs(fit.a), std::abs(fit.b), std::abs(fit.c)}) << std::endl;
  std::cout << "DA = " << fit.anisotropy << std::endl;
  report += "Degree of anisotropy: " + wxString::Format("%.3e", fit.anisotropy) + "<br>";
  if (daResultText != nullptr)
    daResultText->SetValue(wxString::Format("%f", fit.anisotropy));
  return fit.anisotropy;
}
