// The measures of the Measure page that append report blocks or fill its
// result boxes. The arithmetic lives in Morphometry.cpp.

#include "MeasurePanel.h"

#include "CancelProgress.h"

#include "LabelSurface.h"
#include "MeanInterceptLength.h"
#include "MeshProcessing.h"
#include "Messages.h"
#include "Morphometry.h"
#include "MeshFiles.h"
#include "MeshVertexValues.h"
#include "MyClasses.h"
#include "PageControls.h"
#include "SliceHistomorphometry.h"
#include "StructureTensor.h"

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>

#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// A line in smaller type under a figure of the report, saying what it
// computes where the measure leaves a choice. It holds no ": ", so that the
// saved values leave it out.
wxString ReportNote(const wxString& text)
{
  // The text goes into the markup unescaped, so a caller can use entities such as &pi; in it,
  // while a bare < would be read as the start of a tag.
  return "<font size=\"-1\">" + text + "</font><br>";
}

// Reads the leading number of a box and ignores what follows it: "12.5 x" gives 12.5. An empty
// box, a text without a leading number and a missing box give 0, so a caller cannot tell these
// from a typed 0.
double NumberIn(const wxTextCtrl* box)
{
  if (box == nullptr)
    return 0.0;
  return std::strtod(box->GetValue().mb_str(), nullptr);
}

// Only a missing box falls back to "mm". A box that is present but empty gives an empty unit, and
// the report then shows the bare exponent.
wxString UnitOf(const wxTextCtrl* box)
{
  return box != nullptr ? box->GetValue() : wxString("mm");
}

// A missing box is skipped, so a measure runs, prints and returns the same on a page without that
// control. SetValue sends a text event, so a handler bound to the box runs for these results too.
void ShowIn(wxTextCtrl* box, const wxString& text)
{
  if (box != nullptr)
    box->SetValue(text);
}

// "sum", "mean", "sq_sum" and "stdev" with `suffix`, one line each.
void PrintStatistics(const morphometry::ListStatistics& stats, const char* suffix)
{
  // The suffix is joined to the name without a space: "_BMD" gives "sum_BMD 12", an empty suffix
  // "sum 12". That is what tells two sets of statistics apart in one trace.
  std::cout << "sum" << suffix << " " << stats.sum << std::endl;
  std::cout << "mean" << suffix << " " << stats.mean << std::endl;
  std::cout << "sq_sum" << suffix << " " << stats.sqSum << std::endl;
  std::cout << "stdev" << suffix << " " << stats.stdev << std::endl;
}

}  // namespace

// Appends three lines to the report and leaves what it already holds, so the caller decides the
// order of the blocks. The unit is only printed beside the figures; no number is converted when
// its text changes.
void MeasurePanel::MeasureVolumes(itk::Image<unsigned char, 3>* mask, int label, wxString& report)
{
  // Held in a named local so that it lasts until the method returns. Output of the routines called
  // in between goes the same way, and the early returns further down in other measures end it
  // without a call of their own.
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "Measuring volumes" << std::endl;
  const auto volumes = morphometry::MeasureLabelVolumes(mask, label);
  const wxString unit = UnitOf(unitText);
  // Three decimals and an exponent: 0.0012345 reads as about 1.234e-03. The ": " after the name
  // sets this line apart from a note, which must not contain one.
  report += "Volume: " + wxString::Format("%.3e", volumes.labelVolume) + " " + unit + "<sup>3</sup><br>";
  report += "Total volume: " + wxString::Format("%.3e", volumes.totalVolume) + " " + unit + "<sup>3</sup><br>";
  report += "Volume fraction: " + wxString::Format("%.3e", volumes.fraction) + "<br>";
}

// Appends the surface figures and the SMI of one label, and keeps the SMI in the member smi.
// Without a mesh it returns before either is touched, so the report gets no shape block and smi
// holds the value of the run before.
void MeasurePanel::MeasureShape(itk::Image<unsigned char, 3>* mask, vtkPolyData* mesh, int label, vtkLookupTable* lut,
                                wxString& report)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "Measuring shape parameters" << std::endl;
  if (mesh == nullptr)
    return;
  unsigned char colour[3] = {0, 0, 0};
  // The range test keeps a label without an entry of its own from picking up some other colour; it
  // stays black, as it does without a table. An entry is scaled by 204 and cut to a whole number:
  // 1.0 becomes 204, 0.5 becomes 102 and 0.3 becomes 61.
  if (lut != nullptr && label >= 0 && label < lut->GetNumberOfTableValues()) {
    double rgba[4];
    lut->GetTableValue(label, rgba);
    for (int c = 0; c < 3; ++c)
      colour[c] = static_cast<unsigned char>(rgba[c] * 204);
  }
  // The label's surface and index come from the mask, so that the mesh's
  // smoothing does not shrink them; the fraction is of the shown mesh.
  const LabelShape shape = MeasureLabelShapeOfMask(mesh, colour, mask, label);
  // Stored before the report is built, because the SMI line below prints the member and not
  // shape.smi.
  smi = shape.smi;

  const wxString unit = UnitOf(unitText);
  report += "Surface: " + wxString::Format("%.3e", shape.surface) + " " + unit + "<sup>2</sup><br>";
  report += "Total surface: " + wxString::Format("%.3e", shape.totalSurface) + " " + unit + "<sup>2</sup><br>";
  report += "Surface fraction: " + wxString::Format("%.3e", shape.fraction) + "<br>";
  report += "SMI: " + wxString::Format("%.3e", smi) + "<br>";
  // Which surface the two figures are of follows the mesh: a mask's label is
  // measured on its own surface, closed at the grid's border unless the mesh
  // was left open there.
  if (mask == nullptr || !MaskHasLabel(mask, label))
    report += ReportNote("Surface and SMI are those of the shown mesh as it stands, its smoothing included.");
  else if (HasRim(mesh))
    report += ReportNote("Surface and SMI are those of the label's surface left open at the grid's border; faces cut "
                         "by the border do not count. Surface keeps the creases where structures meet.");
  else
    report += ReportNote("Surface and SMI are those of the label as the grid's border cuts it out, its cut faces "
                         "included, so a plate across the whole grid reads as a flat box, SMI above 0. Surface keeps "
                         "the creases where structures meet; over Volume it gives BS/BV.");
}

// Measures the image's values under the mask with the calibration typed on the page, prints the
// figures and fills the two result boxes. Slope and intercept are read anew at each call, so a
// changed calibration counts from the next run on.
void MeasurePanel::Densities(itk::Image<unsigned char, 3>* mask, itk::Image<float, 3>* image)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "Densities" << std::endl;
  const double slope = NumberIn(calibrationSlopeText);
  const double intercept = NumberIn(calibrationInterceptText);
  // A missing check box counts as not ticked.
  const bool maskOnly = maskOnlyCheck != nullptr && maskOnlyCheck->GetValue();
  const auto stats = morphometry::MeasureDensities(image, mask, maskOnly, slope, intercept);
  std::cout << "sum " << stats.sum << std::endl;
  std::cout << "mean " << stats.mean << std::endl;
  std::cout << "sq_sum " << stats.sqSum << std::endl;
  std::cout << "stdev " << stats.stdev << std::endl;
  std::cout << "HU " << stats.hu << std::endl;
  std::cout << "vBMD " << stats.vbmd << std::endl;
  // Only a message: the boxes below are filled in this case too, so that no figure of an earlier
  // run stays in them and passes for this one.
  if (stats.count == 0)
    std::cout << "No voxel was taken: the densities are not numbers." << std::endl;
  ShowIn(vbmdResultText, wxString::Format("%f", stats.vbmd));
  ShowIn(sdResultText, wxString::Format("%f", stats.stdev));
}

void MeasurePanel::ComputeMaskedValues(itk::Image<float, 3>* image, itk::Image<unsigned char, 3>* mask)
{
  const auto redirect = RedirectOutputTo(logTarget);
  // Base 10 and the leading digits only: "3 bone" gives 3, and "010" gives 10, not 8. An empty or
  // missing box means label 0, which is then measured like any other label.
  const long label =
      maskedMeanLabelText != nullptr ? std::strtol(maskedMeanLabelText->GetValue().mb_str(), nullptr, 10) : 0;
  const float mean = morphometry::MaskedMeanValue(image, mask, static_cast<int>(label));
  ShowIn(maskedMeanResultText, wxString::Format("%f", mean));
  std::cout << "Mean value of label " << label << ": " << mean << std::endl;
}

// Does the run for Thickness and handles what the user sees of it: the cancel window, the gauge
// and the trace. It changes neither a map nor a result field of the panel, so a caller has to test
// result.cancelled before using the figures.
morphometry::ThicknessResult MeasurePanel::RunThickness(itk::Image<unsigned char, 3>* mask, bool thickness, int label)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "Thickness" << std::endl;
  // A window with a Cancel button once the run has taken half a second.
  auto window = std::make_unique<CancelProgress>(
      wxGetTopLevelParent(this), thickness ? "Thickness" : "Spacing",
      thickness ? "Measuring the local thickness..." : "Measuring the spacing...", 100);
  // Called with the percentage done; false asks the run to stop. The hook thicknessProgress is
  // asked first, and when it refuses, the gauge and the window are not updated any more. Otherwise
  // the window's own answer decides. The lambda holds window by reference, so it must not be
  // called once the window is reset.
  auto gauge = [&](int percent) {
    if (thicknessProgress && !thicknessProgress(percent))
      return false;
    if (statusBar != nullptr)
      statusBar->SetGaugeValue(percent);
    return window->Step(percent);
  };
  // The last argument prints each name it is handed as a line of the trace.
  auto result =
      morphometry::LocalThickness(mask, label, thickness, gauge, [](const char* name) { std::cout << name << std::endl; });
  // Closed here rather than at the end of the method, so that the window is gone before the gauge
  // goes back to 0 and the outcome is printed. The run has returned by now, so gauge is not called
  // on the empty pointer.
  window.reset();
  if (statusBar != nullptr) {
    statusBar->SetGaugeValue(0);
    statusBar->Update();
  }
  // Tested after the window and the gauge are reset, so that a cancelled run leaves neither of
  // them behind.
  if (result.cancelled) {
    std::cout << (thickness ? "The thickness" : "The spacing") << " was cancelled; nothing was changed." << std::endl;
    return result;
  }
  std::cout << "count " << result.count << std::endl;
  std::cout << "total " << result.total << std::endl;
  return result;
}

// Returns false for a cancelled run, and then mean, sd and map are as the caller passed them. With
// thickness true the label's thickness is measured, with false the spacing. The map is optional:
// without one only the two figures are handed back.
bool MeasurePanel::Thickness(itk::Image<unsigned char, 3>* mask, itk::Image<float, 3>* map, double& mean, double& sd,
                             bool thickness, int label)
{
  const auto result = RunThickness(mask, thickness, label);
  if (result.cancelled)
    return false;
  mean = result.mean;
  sd = result.sd;
  // The copy runs in buffer order and needs room for as many values as the result has, so the
  // pixel numbers must agree: a 100 x 100 x 50 result holds 500000 values. A map of another number
  // is left unchanged, yet mean and sd are set and the method returns true.
  if (map != nullptr && result.map &&
      map->GetLargestPossibleRegion().GetNumberOfPixels() == result.map->GetLargestPossibleRegion().GetNumberOfPixels()) {
    std::copy_n(result.map->GetBufferPointer(), result.map->GetLargestPossibleRegion().GetNumberOfPixels(),
                map->GetBufferPointer());
    // Writing through the buffer pointer does not change the image's time stamp; without this call
    // ITK filters fed by the map would take it as unchanged and keep their old output.
    map->Modified();
  }
  return true;
}

double MeasurePanel::getslope(const std::vector<double>& x, const std::vector<double>& y)
{
  return morphometry::LeastSquaresSlope(x, y);
}

// Appends the dimension to the report in four significant digits and returns it unrounded, so a
// caller that calculates further should use the return value and not the text.
double MeasurePanel::FractalDimension(itk::Image<unsigned char, 3>* mask, vtkRenderer* /*unused*/, int label,
                                      wxString& report)
{
  const auto redirect = RedirectOutputTo(logTarget);
  const double dimension = morphometry::FractalDimension(mask, label);
  report += "Fractal dimension: " + wxString::Format("%.3e", static_cast<float>(dimension)) + "<BR>";
  return dimension;
}

// Runs the overload below twice, first for the label and then for the rest, and keeps both values
// in members. The two overloads differ in their last arguments: a bool before the label selects
// the single measurement, a report after it selects this one. Only the label's value is returned;
// the other is to be read from otherStarVolume.
double MeasurePanel::StarVolume(itk::Image<unsigned char, 3>* mask, vtkRenderer* unused, int label, wxString& report)
{
  labelStarVolume = StarVolume(mask, unused, true, label);
  otherStarVolume = StarVolume(mask, unused, false, label);
  const wxString unit = UnitOf(unitText);
  report += "Label V*: " + wxString::Format("%.3e", labelStarVolume) + " " + unit + "<sup>3</sup><br>";
  report += "Other V*: " + wxString::Format("%.3e", otherStarVolume) + " " + unit + "<sup>3</sup>" + "<br>";
  report += ReportNote("V* is 4&pi;/3 times the mean cube of the lengths seen along random rays from random points "
                       "of the phase, in the image's units cubed; a ball reads its own volume.");
  return labelStarVolume;
}

// Measures one phase, the label itself with inside true and what is not the label with false. It
// prints and returns the value but stores nothing; the callers put it in the member that fits the
// phase.
double MeasurePanel::StarVolume(itk::Image<unsigned char, 3>* mask, vtkRenderer* /*unused*/, bool inside, int label)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "StarVolume" << std::endl;
  // The size is looked at only for the message. The measurement is called in any case, also
  // without a mask, so its figures follow the message in the trace.
  if (mask != nullptr) {
    const auto size = mask->GetLargestPossibleRegion().GetSize();
    if (size[0] < 3 || size[1] < 3 || size[2] < 3)
      std::cout << "The star volume needs at least 3 voxels along every axis." << std::endl;
  }
  const auto result = morphometry::StarVolume(mask, inside, label);
  std::cout << "actual number of samples = " << result.samples << std::endl;
  // This is the mean of the cubed lengths, not a length. A mean cube of 27 gives a star volume of
  // 4 pi / 3 times 27, about 113.1.
  std::cout << "length " << result.meanCube << std::endl;
  std::cout << "V_star " << result.volume << std::endl;
  return result.volume;
}

double MeasurePanel::MeasureAnisotropy2D(itk::Image<unsigned char, 3>* mask, vtkRenderer* renderer, int label, int slice)
{
  const auto redirect = RedirectOutputTo(logTarget);
  const auto fit = mil::Anisotropy2D(mask, label, slice);
  // Put in order for the trace only. The value shown and returned is the fit's own anisotropy, not
  // a ratio formed from these two.
  const double minAxis = std::min(fit.a, fit.b), maxAxis = std::max(fit.a, fit.b);
  std::cout << "a = " << fit.a << std::endl;
  std::cout << "b = " << fit.b << std::endl;
  std::cout << "minAxis = " << minAxis << std::endl;
  std::cout << "maxAxis = " << maxAxis << std::endl;
  std::cout << "DA = " << fit.anisotropy << std::endl;
  ShowIn(daResultText, wxString::Format("%f", fit.anisotropy));
  if (renderer != nullptr)
    renderer->Render();
  return fit.anisotropy;
}

// Fills output with the structure tensor's result and shows the glyphs as coloured lines in place
// of those of the run before. Without an input or output image it returns at once, and the earlier
// glyphs stay in the scene.
void MeasurePanel::GST(itk::Image<float, 3>* input, itk::Image<float, 3>* output, vtkRenderer* renderer)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "GST" << std::endl;
  if (input == nullptr || output == nullptr)
    return;
  const auto result = gst::StructureTensor(input, output, gst::DefaultGlyphStep(input));

  auto points = vtkSmartPointer<vtkPoints>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  // Three unsigned char components per point are taken by the mapper as the colours themselves,
  // without a lookup table.
  colours->SetNumberOfComponents(3);
  for (const auto& glyph : result.glyphs) {
    // Each glyph gets two points of its own, shared with no other glyph. The braces evaluate from
    // left to right, so the start has the lower id.
    const vtkIdType ends[2] = {points->InsertNextPoint(glyph.from.data()), points->InsertNextPoint(glyph.to.data())};
    lines->InsertNextCell(2, ends);
    // Colours belong to points, not to lines, so each glyph's colour goes in twice: 10 glyphs make
    // 10 lines, 20 points and 20 colours. With one colour for each line the numbers would not
    // agree and the colours would land on the wrong points.
    colours->InsertNextTypedTuple(glyph.colour.data());
    colours->InsertNextTypedTuple(glyph.colour.data());
  }
  auto glyphs = vtkSmartPointer<vtkPolyData>::New();
  glyphs->SetPoints(points);
  glyphs->SetLines(lines);
  glyphs->GetPointData()->SetScalars(colours);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(glyphs);
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  if (renderer != nullptr) {
    // The old actor must leave the renderer before the member is overwritten below; after that
    // nothing here could name it, and the glyphs of several runs would lie over each other.
    if (gstGlyphActor)
      renderer->RemoveActor(gstGlyphActor);
    renderer->AddActor(actor);
  }
  gstGlyphActor = actor;

  // Tested after the actors are exchanged, so that an image without a gradient also takes away the
  // glyphs of the image before it. The figures below are printed only when there is a voxel behind
  // them.
  if (result.voxels == 0) {
    std::cout << "The image has no gradient: the tensor is 0 everywhere." << std::endl;
    return;
  }
  std::cout << "voxels with a gradient " << result.voxels << std::endl;
  std::cout << "eigenvalues " << result.eigenvalues[0] << " " << result.eigenvalues[1] << " "
            << result.eigenvalues[2] << std::endl;
  std::cout << "main gradient direction " << result.direction[0] << " " << result.direction[1] << " "
            << result.direction[2] << std::endl;
  std::cout << "anisotropy " << result.anisotropy << std::endl;
}

// Fills two pairs of boxes from the mesh's scalars, one with calibrated and one with raw values,
// without changing the mesh. ConvertVertexData is the method that writes calibrated values back.
void MeasurePanel::CalculateVertexData(vtkSmartPointer<vtkPolyData> mesh)
{
  const auto redirect = RedirectOutputTo(logTarget);
  if (!mesh)
    return;
  // Must come from this mesh and before the samples are collected, as the marks are handed over
  // together with its scalars and have to fit them point for point.
  vertexInCell = VerticesUsedByCells(mesh);
  const double slope = NumberIn(calibrationSlopeText);
  const double intercept = NumberIn(calibrationInterceptText);
  const auto samples = vertexvalues::CollectSamples(mesh->GetPointData()->GetScalars(), vertexInCell, slope, intercept);
  std::cout << "number of samples = " << samples.raw.size() << std::endl;
  const auto bmd = morphometry::StatisticsOf(samples.calibrated);
  PrintStatistics(bmd, "_BMD");
  ShowIn(vertexBMDMeanText, wxString::Format("%f", bmd.mean));
  ShowIn(vertexBMDSDText, wxString::Format("%f", bmd.stdev));
  const auto raw = morphometry::StatisticsOf(samples.raw);
  PrintStatistics(raw, "");
  ShowIn(vertexMeanText, wxString::Format("%f", raw.mean));
  ShowIn(vertexSDText, wxString::Format("%f", raw.stdev));
}

// Replaces the mesh's scalars by calibrated ones. It starts from the values the mesh has now, so a
// second call converts values that are already converted.
void MeasurePanel::ConvertVertexData(vtkSmartPointer<vtkPolyData> mesh)
{
  const auto redirect = RedirectOutputTo(logTarget);
  // The cast gives null for scalars of another type than float as well as for a mesh without
  // scalars; in both cases, as without a mesh, nothing is changed.
  auto* shown = mesh ? vtkFloatArray::SafeDownCast(mesh->GetPointData()->GetScalars()) : nullptr;
  if (shown == nullptr)
    return;
  // Converted in a copy: the mesh's values may be shared with a label's
  // slot or an undo step, which keep them as they were.
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->DeepCopy(shown);
  const auto converted =
      vertexvalues::CalibrateValues(values, NumberIn(calibrationSlopeText), NumberIn(calibrationInterceptText));
  // Exchanges the array the mesh points to and leaves the old one's contents alone, so other
  // holders of that array see no change.
  mesh->GetPointData()->SetScalars(values);
  mesh->Modified();
  const auto stats = morphometry::StatisticsOf(converted);
  PrintStatistics(stats, "_BMD");
  std::cout << "max_BMD " << stats.maximum << std::endl;
  std::cout << "min_BMD " << stats.minimum << std::endl;
}

// Combines pixel counts of the slice with contour lengths. The lengths do not come back from a
// call: GetContour leaves them in members, which are copied from there. Without a mask it returns
// early, and the results and contours of the run before stay.
void MeasurePanel::Measure2DParameters(itk::Image<unsigned char, 3>* mask, vtkRenderer* renderer, int slice,
                                       int mineralized, int osteoid, int /*unused3*/, int /*unused4*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "MeasureAreaParameters" << std::endl;
  if (mask == nullptr)
    return;
  // The area of one pixel in the slice's plane: spacings of 0.02 and 0.02 give 0.0004. The spacing
  // along z plays no part.
  const double pixelArea = mask->GetSpacing()[0] * mask->GetSpacing()[1];
  const auto counts = histomorphometry::CountSlice(mask, slice, mineralized, osteoid);
  // Has to run before the members are read below; otherwise the lengths of an earlier slice would
  // be mixed with the counts of this one. It also exchanges the contour actors in the renderer.
  GetContour(mask, renderer, slice, mineralized, osteoid);
  histomorphometry::ContourMeasures lengths;
  lengths.boneLength = boneContourLength;
  lengths.osteoidLength = osteoidContourLength;
  lengths.mineralizedLength = mineralizedContourLength;
  lengths.dilatedLength = dilatedContourLength;
  lengths.dilatedPixels = dilatedPixelCount;
  const auto results = histomorphometry::Results(counts, lengths, pixelArea);
  // One index serves the results, their stored copies, the boxes, the printed names and the unit
  // suffixes, so all five must keep the same order when a result is added or moved.
  for (std::size_t i = 0; i < results.size(); ++i) {
    areaResults[i] = results[i];
    ShowIn(areaResultTexts[i], wxString::Format("%f", results[i]));
    std::cout << histomorphometry::kResultNames[i] << " " << results[i]
              << histomorphometry::ResultUnitSuffix(i, std::string(UnitOf(unitText).utf8_str())) << std::endl;
  }
}

namespace {

// The contours as lines in the plane z of the slice, in world coordinates.
vtkSmartPointer<vtkPolyData> ContourLines(const std::vector<histomorphometry::Contour>& contours,
                                          const itk::Image<unsigned char, 3>* mask, double z)
{
  const auto spacing = mask->GetSpacing();
  const auto origin = mask->GetOrigin();
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& contour : contours) {
    // The value -1 marks the start of a contour, so that no line joins it to the end of the one
    // before. A contour of 4 vertices gives 3 lines; it is drawn closed only if its last vertex
    // repeats the first. A single vertex gives a point without a line.
    vtkIdType previous = -1;
    for (const auto& v : contour) {
      // Points are added contour by contour in vertex order, and GetContour relies on that order
      // when it attaches one colour per point. With spacing 0.5 and origin 2, vertex coordinate 10
      // lands at 7.
      const vtkIdType id = points->InsertNextPoint(spacing[0] * v[0] + origin[0], spacing[1] * v[1] + origin[1], z);
      if (previous >= 0) {
        const vtkIdType ends[2] = {previous, id};
        lines->InsertNextCell(2, ends);
      }
      previous = id;
    }
  }
  auto polyData = vtkSmartPointer<vtkPolyData>::New();
  polyData->SetPoints(points);
  polyData->SetLines(lines);
  return polyData;
}

vtkSmartPointer<vtkActor> UnlitActor(vtkPolyData* polyData, bool scalarColours)
{
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(polyData);
  // With false the mapper ignores scalars and the actor takes the colour of its property, which
  // the caller then has to set.
  mapper->SetScalarVisibility(scalarColours);
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  // Without lighting the lines keep their plain colour from whatever side they are viewed.
  actor->GetProperty()->LightingOff();
  return actor;
}

}  // namespace

// Traces the contours of one slice, leaves their lengths in the members Measure2DParameters reads,
// and puts two new line actors in the renderer. The smoothing weight and iterations come from the
// page at each call.
void MeasurePanel::GetContour(itk::Image<unsigned char, 3>* mask, vtkRenderer* renderer, int slice, int mineralized,
                              int osteoid)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "GetContour" << std::endl;
  if (renderer != nullptr) {
    if (boneContourActor)
      renderer->RemoveActor(boneContourActor);
    if (mineralizedContourActor)
      renderer->RemoveActor(mineralizedContourActor);
  }
  // Cleared before the mask is tested, so that a call without a mask takes the old contours out of
  // the scene and puts none in. The stored lengths are not reset in that case.
  boneContourActor = mineralizedContourActor = nullptr;
  if (mask == nullptr)
    return;
  const double lambda = NumberIn(smoothingWeightText);
  const long iterations =
      smoothingIterationsText != nullptr ? std::strtol(smoothingIterationsText->GetValue().mb_str(), nullptr, 10) : 0;
  const auto measures =
      histomorphometry::MeasureContours(mask, slice, mineralized, osteoid, lambda, static_cast<int>(iterations));
  std::cout << "There are " << measures.bone.size() << " contours" << std::endl;

  // A new array for each call, so flags of an earlier slice are not appended to. It holds one
  // value per vertex of the bone contours, 0 where the vertex is not osteoid.
  osteoidVertexFlags = vtkSmartPointer<vtkFloatArray>::New();
  osteoidVertexFlags->SetName("Values");
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  const unsigned char osteoidColour[3] = {145, 28, 41}, boneColour[3] = {255, 242, 216};
  // The flags and colours are filled in one pass and in the order of the flags. That order has to
  // match the points ContourLines makes from measures.bone, since both are joined by position
  // alone.
  for (unsigned char flag : measures.osteoidFlags) {
    osteoidVertexFlags->InsertNextValue(flag);
    colours->InsertNextTypedTuple(flag != 0 ? osteoidColour : boneColour);
  }
  std::cout << "scalar_pos " << measures.osteoidFlags.size() << std::endl;
  std::cout << "number_op_vertices " << osteoidVertexFlags->GetNumberOfTuples() << std::endl;
  std::cout << "Bone Perimeter " << measures.boneLength << std::endl;
  std::cout << "Osteoid Perimeter " << measures.osteoidLength << std::endl;
  std::cout << "Mineralized Perimeter " << measures.mineralizedLength << std::endl;
  std::cout << "MdPm_dilated " << measures.dilatedLength << std::endl;
  std::cout << "MdAr_dilated " << measures.dilatedPixels << std::endl;
  boneContourLength = measures.boneLength;
  osteoidContourLength = measures.osteoidLength;
  mineralizedContourLength = measures.mineralizedLength;
  dilatedContourLength = measures.dilatedLength;
  dilatedPixelCount = static_cast<long>(measures.dilatedPixels);

  // Half a voxel in front of the slice, so the lines lie over the slice picture.
  itk::Image<unsigned char, 3>::IndexType first = {{0, 0, slice}};
  itk::Image<unsigned char, 3>::PointType corner;
  mask->TransformIndexToPhysicalPoint(first, corner);
  // With a slice centre at z = 20 and a spacing of 2 the lines lie at z = 19.
  const double z = corner[2] - 0.5 * mask->GetSpacing()[2];
  auto bone = ContourLines(measures.bone, mask, z);
  // Needs as many colours as the lines have points, which holds when measures has one flag for
  // each bone vertex.
  bone->GetPointData()->SetScalars(colours);
  boneContourActor = UnlitActor(bone, true);
  // These lines carry no scalars, so scalar colouring is off and the property's colour, set next,
  // applies to the whole actor.
  mineralizedContourActor = UnlitActor(ContourLines(measures.mineralized, mask, z), false);
  mineralizedContourActor->GetProperty()->SetDiffuseColor(0, 0.66, 0.42);
  if (renderer != nullptr) {
    renderer->AddActor(boneContourActor);
    renderer->AddActor(mineralizedContourActor);
  }
}
