// Bone volume fraction of the grey image from its histogram, with the
// histogram and the fitted curves drawn as an XY plot; the fit is in
// HistogramFit.h. No control offers it.

#include "MeasurePanel.h"

#include "HistogramFit.h"
#include "Messages.h"
#include "PageControls.h"
#include "TextNumbers.h"

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkProperty2D.h>
#include <vtkRectilinearGrid.h>
#include <vtkRenderer.h>
#include <vtkTextProperty.h>
#include <vtkXYPlotActor.h>

#include <wx/textctrl.h>

#include <algorithm>
#include <iostream>

namespace {

// One curve of the plot: bin centres low + n w + w / 2 against the values.
vtkSmartPointer<vtkRectilinearGrid> CurveOf(const std::vector<float>& values, float low, float width)
{
  // The grid takes its size as int, so the count is converted once here and serves the loop as
  // well.
  const auto n = static_cast<int>(values.size());
  auto x = vtkSmartPointer<vtkFloatArray>::New();
  auto y = vtkSmartPointer<vtkFloatArray>::New();
  for (int i = 0; i < n; ++i) {
    // Each value sits at the middle of its bin: with low 10 and width 4, bins 0, 1 and 2 land at
    // 12, 16 and 20.
    x->InsertNextValue(low + static_cast<float>(i) * width + width / 2);
    y->InsertNextValue(values[static_cast<std::size_t>(i)]);
  }
  auto grid = vtkSmartPointer<vtkRectilinearGrid>::New();
  // An n by 1 by 1 grid has exactly one point per bin, which is what lets y serve as its point
  // scalars.
  grid->SetDimensions(n, 1, 1);
  grid->SetXCoordinates(x);
  grid->GetPointData()->SetScalars(y);
  return grid;
}

}  // namespace

// Nine arguments select this overload and the second form of the mixing term, which takes v
// besides k12. The three stored curves are replaced together, so they belong to the same
// parameters.
float MeasurePanel::GetHistogram(float m1, float s1, float k1, float m2, float s2, float k2, float v, float k12,
                                 int bins)
{
  const bvf::Curves c = bvf::CurvesOf(2, {m1, s1, k1, m2, s2, k2, v, k12}, bins);
  firstGaussianCurve = c.first;
  secondGaussianCurve = c.second;
  mixingCurve = c.mixing;
  return c.peak;
}

// The eight-argument overload leaves out v and asks for the first form. It overwrites the same
// three members as the other one, so only the latest call's curves remain.
float MeasurePanel::GetHistogram(float m1, float s1, float k1, float m2, float s2, float k2, float k12, int bins)
{
  const bvf::Curves c = bvf::CurvesOf(1, {m1, s1, k1, m2, s2, k2, k12}, bins);
  firstGaussianCurve = c.first;
  secondGaussianCurve = c.second;
  mixingCurve = c.mixing;
  return c.peak;
}

// Unlike the two overloads above, this one evaluates no model and leaves the fitted curves alone;
// only imageHistogram changes.
void MeasurePanel::GetHistogram(itk::Image<float, 3>* image, int bins)
{
  const auto redirect = RedirectOutputTo(logTarget);
  imageHistogram = bvf::PlainHistogram(image, bins, std::cout).counts;
}

// Runs in one pass: check the input, count the grey values, fit, store the curves, draw. A run
// that stops early keeps the curves of the previous fit, but its plot is already off the renderer.
void MeasurePanel::BVF(itk::Image<float, 3>* image, vtkRenderer* renderer)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "BVF" << std::endl;
  if (bvfPlot && renderer != nullptr)
    renderer->RemoveActor2D(bvfPlot);
  if (image == nullptr || image->GetBufferPointer() == nullptr) {
    std::cout << "There is no grey image to fit." << std::endl;
    return;
  }
  // A missing field counts as 0 and is refused by the range test below. The value stays a long
  // until that test has passed, so the later conversion to int cannot overflow.
  const long bins = bvfBinsText != nullptr ? ReadInteger(TextOfField(bvfBinsText)) : 0;
  // The second fit has seven parameters and needs at least as many bins.
  if (bins < 7 || bins > 100000) {
    std::cout << "The number of bins must be a whole number from 7 to 100000; nothing was fitted." << std::endl;
    return;
  }
  const bvf::Histogram histogram = bvf::PaddedHistogram(image, static_cast<int>(bins), std::cout);
  std::cout << "done" << std::endl;
  imageHistogram = histogram.counts;
  // Returning here also protects the plot setup, since max_element on an empty vector gives an
  // iterator that must not be dereferenced.
  if (histogram.counts.empty()) {
    std::cout << "The grey image holds no finite value; nothing was fitted." << std::endl;
    return;
  }

  bvfPlot = vtkSmartPointer<vtkXYPlotActor>::New();
  bvfPlot->SetXTitle("");
  bvfPlot->SetYTitle("");
  // Plots against the bin centres stored as x coordinates instead of the point index.
  bvfPlot->SetXValuesToValue();
  bvfPlot->AddDataSetInput(CurveOf(histogram.counts, histogram.low, histogram.width));
  bvfPlot->SetXRange(histogram.low, histogram.high);
  bvfPlot->SetYRange(0, *std::max_element(histogram.counts.begin(), histogram.counts.end()));

  const bvf::Fit fit = bvf::FitHistogram(histogram.counts);
  // One table serves both parameter lists, so neither may hold more than seven values, and the
  // first six names must mean the same in both.
  const char* labels[] = {"mean1 ", "sd1 ", "muliplier1 ", "mean2 ", "sd2 ", "muliplier2 ", "muliplier12 "};
  for (std::size_t k = 0; k < fit.twoGaussians.size(); ++k)
    std::cout << labels[k] << fit.twoGaussians[k] << std::endl;
  for (std::size_t k = 0; k < fit.withMixing.size(); ++k)
    std::cout << labels[k] << fit.withMixing[k] << std::endl;
  firstGaussianCurve = fit.curves.first;
  secondGaussianCurve = fit.curves.second;
  mixingCurve = fit.curves.mixing;
  // Sized by the first curve; the other two must be at least as long, as they are read at the same
  // index.
  std::vector<float> sum(firstGaussianCurve.size());
  for (std::size_t n = 0; n < sum.size(); ++n)
    sum[n] = firstGaussianCurve[n] + secondGaussianCurve[n] + mixingCurve[n];
  // The histogram went in as data set 0, so these become 1 to 4: first Gaussian, second Gaussian,
  // sum, mixing term. Pointers avoid copying the vectors.
  for (const auto* curve : {&firstGaussianCurve, &secondGaussianCurve, &sum, &mixingCurve})
    bvfPlot->AddDataSetInput(CurveOf(*curve, histogram.low, histogram.width));
  // Row i colours data set i: histogram red, first Gaussian green, second blue, sum violet, mixing
  // term cyan. A change in the order of insertion needs the same change here.
  const double colours[5][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0, 1}, {0, 1, 1}};
  for (int i = 0; i < 5; ++i)
    bvfPlot->SetPlotColor(i, colours[i][0], colours[i][1], colours[i][2]);
  bvfPlot->GetTitleTextProperty()->SetColor(0, 0, 0);
  bvfPlot->GetAxisLabelTextProperty()->SetColor(0, 0, 0);
  bvfPlot->GetAxisTitleTextProperty()->SetColor(0, 0, 0);
  bvfPlot->GetChartBoxProperty()->SetColor(0, 0, 0);
  bvfPlot->GetProperty()->SetColor(0, 0, 0);
  bvfPlot->LegendOff();
  // Height and width are fractions of the viewport, so with the position at 0, 0 the plot covers
  // all of it.
  bvfPlot->SetHeight(1);
  bvfPlot->SetWidth(1);
  bvfPlot->SetDisplayPosition(0, 0);

  if (bvfResultText != nullptr)
    bvfResultText->SetValue(wxString::Format("%f", fit.fraction));
  if (renderer != nullptr)
    renderer->AddActor2D(bvfPlot);
}
