// The Measure page's commands on the shared main window: the 3D report and
// the single measures that fill the page's result boxes.

#include "GuiHarness.h"

#include "CancelProgress.h"
#include "Identifiers.h"
#include "ImageConnector.h"
#include "MeasurePanel.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "Vexalo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/checkbox.h>
#include <wx/html/htmlwin.h>
#include <wx/notebook.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>

namespace {

using Volume = MyFrame::ImageType;

void Command(int id)
{
  wxCommandEvent event(wxEVT_BUTTON, id);
  gui::Frame()->GetEventHandler()->ProcessEvent(event);
}

// A 10 x 10 x 10 image whose first 250 voxels hold 5 (the rest -1), shown in
// the views, and a mask with a 2 x 2 x 2 block of label 1 and 3 voxels of label 3.
class MeasureCommands : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    page = f->measurePanel;
    // Voxels 0 to 249 in buffer order are the rows y < 5 of slice 2 and all of slices 0 and 1.
    auto image = gui::GreyVolume(10, 10, 10, [](unsigned x, unsigned y, unsigned z) {
      return x + 10 * y + 100 * z < 250 ? 5.0f : -1.0f;
    });
    gui::ShowGreyVolume(image, 0);
    f->imageShown = true;
    auto mask = MyFrame::MaskType::New();
    mask->SetRegions(image->GetLargestPossibleRegion());
    mask->Allocate(true);
    for (long z = 4; z < 6; ++z)
      for (long y = 4; y < 6; ++y)
        for (long x = 4; x < 6; ++x)
          mask->SetPixel({{x, y, z}}, 1);
    for (long x = 0; x < 3; ++x)
      mask->SetPixel({{x, 9, 9}}, 3);
    f->mask = mask;
    f->maskPresent = true;
    gui::Pump(20);
  }
  void TearDown() override
  {
    page->labelCombo->SetSelection(0);
    for (wxCheckBox* box : {page->shapeCheck, page->connectivityCheck, page->thicknessCheck, page->spacingCheck,
                            page->bvfThresholdCheck, page->bvfCalibratedCheck, page->bvfMaskCheck,
                            page->maskOnlyCheck})
      box->SetValue(false);
    page->volumesCheck->SetValue(true);
    page->resultView3D->SetPage("");
    page->thicknessMean = page->thicknessSD = page->spacingMean = page->spacingSD = page->trabecularNumber = -1.0;
    f->ClearMesh();
    f->ClearUndo();
    f->Minimalclear();
    gui::ClearImageSet();
    gui::Pump(20);
  }
  wxString Report() const { return page->resultView3D->ToText(); }
  MyFrame* f = nullptr;
  MeasurePanel* page = nullptr;
};

TEST_F(MeasureCommands, ReportMeasuresTheLabelShown)
{
  Command(ID_MEASURE_3D);
  wxString text = Report();
  EXPECT_TRUE(text.Contains("Label: 1")) << text;
  EXPECT_TRUE(text.Contains("Volume: 8.000e+00 mm")) << text;
  EXPECT_TRUE(text.Contains("Total volume: 1.000e+03 mm")) << text;
  EXPECT_TRUE(text.Contains("Volume fraction: 8.000e-03")) << text;

  page->labelCombo->SetSelection(3);
  page->unitText->SetValue("um");
  Command(ID_MEASURE_3D);
  text = Report();
  page->unitText->SetValue("mm");
  EXPECT_TRUE(text.Contains("Label: 3")) << text;
  EXPECT_TRUE(text.Contains("Volume: 3.000e+00 um")) << text;
  EXPECT_FALSE(text.Contains("8.000e+00")) << "only the second run is shown";
}

TEST_F(MeasureCommands, ReportBlocksFollowTheirConditions)
{
  // Thickness and spacing show their means and leave the grey image alone.
  page->volumesCheck->SetValue(false);
  page->thicknessCheck->SetValue(true);
  page->spacingCheck->SetValue(true);
  page->shapeCheck->SetValue(true);  // no mesh: no shape line
  Command(ID_MEASURE_3D);
  const wxString text = Report();
  EXPECT_TRUE(text.StartsWith("Label: 1\nThickness mean: 2.000e+00 mm\nThickness SD: ")) << text;
  EXPECT_TRUE(text.Contains(wxString::Format("Spacing mean: %.3e mm", page->spacingMean))) << text;
  EXPECT_FALSE(text.Contains("Surface")) << text;
  EXPECT_NEAR(page->thicknessMean, 2.0, 1e-5);
  EXPECT_GT(page->spacingMean, 0.0);
  EXPECT_EQ(f->image->GetBufferPointer()[0], 5.0f);

  // Without a mask only the head is left.
  page->volumesCheck->SetValue(true);
  f->maskPresent = false;
  Command(ID_MEASURE_3D);
  f->maskPresent = true;
  EXPECT_EQ(Report().Trim(), "Label: 1");
}

// The number that follows `head` in the report text.
double ReportNumber(const wxString& text, const wxString& head)
{
  const int at = text.Find(head);
  if (at == wxNOT_FOUND)
    return std::nan("");
  return std::strtod(text.Mid(static_cast<size_t>(at) + head.length()).mb_str(), nullptr);
}

TEST_F(MeasureCommands, ShapeOfABallMeshedByTheMeshCommand)
{
  // A ball of radius 10 meshed by "Add" of the Segment page. Whatever the
  // mesh's smoothing, the label's surface is measured as a sphere's: area
  // 4 pi r^2 and structure model index 4. The bare voxel surface, shown with
  // no smoothing, is some 8 % larger; the default smoothing takes a few per
  // cent off the sphere.
  const double r = 10, pi = std::acos(-1.0);
  auto image = gui::GreyVolume(26, 26, 26, [](unsigned, unsigned, unsigned) { return 0.0f; });
  gui::ShowGreyVolume(image, 0);
  auto mask = MyFrame::MaskType::New();
  mask->SetRegions(image->GetLargestPossibleRegion());
  mask->Allocate(true);
  for (long z = 0; z < 26; ++z)
    for (long y = 0; y < 26; ++y)
      for (long x = 0; x < 26; ++x)
        if ((x - 12.5) * (x - 12.5) + (y - 12.5) * (y - 12.5) + (z - 12.5) * (z - 12.5) <= r * r)
          mask->SetPixel({{x, y, z}}, 1);
  ASSERT_TRUE(f->FeedMask(mask));
  page->volumesCheck->SetValue(false);
  page->shapeCheck->SetValue(true);
  wxSpinCtrl* smoothing = f->segmentPanel->meshSmoothingSpin;
  const int defaultPasses = smoothing->GetValue();
  double firstSurface = 0, firstSmi = 0;
  for (int passes : {0, defaultPasses}) {
    smoothing->SetValue(passes);
    f->ClearMesh();
    Command(ID_ADD_MESH);
    ASSERT_TRUE(f->shapePresent && f->shape) << passes;
    const vtkIdType points = f->shape->GetNumberOfPoints();
    double first[3];
    f->shape->GetPoint(0, first);
    Command(ID_MEASURE_3D);
    const wxString text = Report();
    const double smi = ReportNumber(text, "SMI: "), surface = ReportNumber(text, "Surface: ");
    EXPECT_NEAR(surface / (4 * pi * r * r), 1.0, 0.03) << text;
    EXPECT_NEAR(smi, 4.0, 0.1) << text;
    if (passes == 0) {
      firstSurface = surface;
      firstSmi = smi;
    } else {
      EXPECT_EQ(surface, firstSurface) << text;
      EXPECT_EQ(smi, firstSmi) << text;
    }
    EXPECT_TRUE(text.Contains("Surface fraction: 1.000e+00")) << text;
    EXPECT_NEAR(page->smi, smi, 1e-3 * smi);  // the page keeps it unrounded
    // Measured again, the same numbers; the shown mesh is left as it was.
    Command(ID_MEASURE_3D);
    EXPECT_EQ(Report(), text);
    ASSERT_EQ(f->shape->GetNumberOfPoints(), points);
    double again[3];
    f->shape->GetPoint(0, again);
    for (int d = 0; d < 3; ++d)
      EXPECT_EQ(again[d], first[d]);
  }
  smoothing->SetValue(defaultPasses);
}

TEST_F(MeasureCommands, ShapeLinesSayWhichSurfaceTheyAreOf)
{
  // A slab 6 voxels thick across the whole grid. Meshed with "add boundary"
  // (the default), the label is measured as the piece the grid cuts out, a
  // flat box of 19 x 19 x 6 between the border's voxel centres and the
  // slab's faces: SMI 6 (pi/2) 4 (a + b + c) abc / S^2, about 2.6 here, and
  // the report says so. Left open at the border, the surface is the two faces
  // of a plate, SMI 0, and the report says that instead.
  const double pi = std::acos(-1.0), a = 19, b = 19, c = 6, area = 2 * (a * b + b * c + c * a);
  const double box = 6 * (pi / 2) * 4 * (a + b + c) * a * b * c / (area * area);
  auto image = gui::GreyVolume(20, 20, 14, [](unsigned, unsigned, unsigned) { return 0.0f; });
  gui::ShowGreyVolume(image, 0);
  auto mask = MyFrame::MaskType::New();
  mask->SetRegions(image->GetLargestPossibleRegion());
  mask->Allocate(true);
  for (long z = 4; z < 10; ++z)
    for (long y = 0; y < 20; ++y)
      for (long x = 0; x < 20; ++x)
        mask->SetPixel({{x, y, z}}, 1);
  ASSERT_TRUE(f->FeedMask(mask));
  page->volumesCheck->SetValue(false);
  page->shapeCheck->SetValue(true);
  wxCheckBox* boundary = f->segmentPanel->meshBoundaryCheck;
  const bool defaultBoundary = boundary->GetValue();
  struct Case {
    bool closed;
    double smi, tolerance;
    const char* says;
  };
  for (const Case& k : {Case{true, box, 0.12 * box, "its cut faces included"},
                        Case{false, 0.0, 0.1, "faces cut by the border do not count"}}) {
    boundary->SetValue(k.closed);
    f->ClearMesh();
    Command(ID_ADD_MESH);
    ASSERT_TRUE(f->shapePresent && f->shape) << k.closed;
    Command(ID_MEASURE_3D);
    const wxString text = Report();
    EXPECT_NEAR(ReportNumber(text, "SMI: "), k.smi, k.tolerance) << text;
    EXPECT_TRUE(text.Contains(k.says)) << text;
  }
  boundary->SetValue(defaultBoundary);
}

TEST_F(MeasureCommands, ReportAppendsFractalAndStarVolumeLines)
{
  page->volumesCheck->SetValue(false);
  page->fractalDimensionCheck->SetValue(true);
  page->starVolumeCheck->SetValue(true);
  page->anisotropyCheck->SetValue(true);
  page->daResultText->SetValue("");
  Command(ID_MEASURE_3D);
  const wxString text = Report();
  page->fractalDimensionCheck->SetValue(false);
  page->starVolumeCheck->SetValue(false);
  page->anisotropyCheck->SetValue(false);
  EXPECT_TRUE(text.Contains("Fractal dimension: ")) << text;
  EXPECT_TRUE(text.Contains("Label V*: ")) << text;
  EXPECT_TRUE(text.Contains("Other V*: ")) << text;
  EXPECT_TRUE(text.Contains("a ball reads its own volume")) << text;
  // The anisotropy is the volume's, by the mean intercept length in three
  // dimensions, and has its line.
  EXPECT_TRUE(text.Contains("Degree of anisotropy: ")) << text;
  EXPECT_FALSE(page->daResultText->GetValue().empty());
}

TEST_F(MeasureCommands, SaveAsWritesTheReportValues)
{
  const wxString base = wxFileName::CreateTempFileName("vexalo-measure");
  wxRemoveFile(base);
  const wxString path = base + ".csv";
  f->fileQuestions.file = [path](const wxString&, const wxString&, const wxString&, bool) { return path; };
  wxCommandEvent save(wxEVT_BUTTON, ID_MEASURE_SAVE_3D);
  page->GetEventHandler()->ProcessEvent(save);
  f->fileQuestions = FileQuestions();
  EXPECT_TRUE(Report().Contains("Volume: 8.000e+00 mm")) << "the values saved are those shown";
  wxString csv;
  ASSERT_TRUE(wxFFile(path).ReadAll(&csv));
  wxRemoveFile(path);
  EXPECT_EQ(csv,
            "Measure,Value,Unit\nLabel,1,\nVolume,8.000e+00,mm^3\nTotal volume,1.000e+03,mm^3\n"
            "Volume fraction,8.000e-03,\n");
  // The page's button carries the command.
  wxWindow* button = page->FindWindow(ID_MEASURE_SAVE_3D);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(static_cast<wxButton*>(button)->GetLabel(), "Save as");
}

TEST_F(MeasureCommands, BoneVolumeFractionBox)
{
  page->bvfThresholdText->SetValue("0");
  page->bvfResultText->SetValue("");
  Command(ID_COMPUTE_BVF);
  EXPECT_EQ(page->bvfResultText->GetValue(), "");  // no switch: refused, nothing written

  page->bvfThresholdCheck->SetValue(true);
  page->bvfMaskCheck->SetValue(true);
  Command(ID_COMPUTE_BVF);
  EXPECT_EQ(page->bvfResultText->GetValue(), "0.250000");

  page->bvfThresholdCheck->SetValue(false);
  Command(ID_COMPUTE_BVF);
  EXPECT_EQ(page->bvfResultText->GetValue(), "0.011000");
  // The box is not on the page: the pane shows the value.
  EXPECT_TRUE(f->outputPane->GetValue().Contains("Bone volume fraction: 0.011000"));
}

TEST_F(MeasureCommands, DensityAndMaskedMeanBoxes)
{
  page->calibrationSlopeText->SetValue("2");
  page->calibrationInterceptText->SetValue("1");
  page->maskOnlyCheck->SetValue(true);
  Command(ID_COMPUTE_DENSITIES);
  // The label-1 block lies beyond the first 250 voxels: grey -1, calibrated -1.
  EXPECT_EQ(page->vbmdResultText->GetValue(), "-1.000000");
  EXPECT_EQ(page->sdResultText->GetValue(), "0.000000");
  page->calibrationSlopeText->SetValue("1");
  page->calibrationInterceptText->SetValue("0");

  page->maskedMeanLabelText->SetValue("0");
  Command(ID_COMPUTE_MASKED_VALUES);
  // 989 background voxels, 250 of them holding 5.
  EXPECT_EQ(page->maskedMeanResultText->GetValue(), wxString::Format("%f", (250 * 5.0f - 739.0f) / 989.0f));
  page->maskedMeanLabelText->SetValue("1");
}

TEST_F(MeasureCommands, ThicknessMapReplacesTheImageUndoably)
{
  page->labelCombo->SetSelection(1);
  const int undo = f->UndoCount();
  f->outputPane->Clear();
  Command(ID_COMPUTE_THICKNESS);
  EXPECT_EQ(f->UndoCount(), undo + 1);
  // The pane follows the steps in their order.
  const wxString out = f->outputPane->GetValue();
  int from = 0;
  for (const char* line : {"Thickness\n", "Distance map\n", "Distance ridge\n", "Draw spheres\n", "count "}) {
    const int at = out.Mid(from).Find(line);
    ASSERT_NE(at, wxNOT_FOUND) << line;
    from += at + 1;
  }
  EXPECT_EQ(page->thicknessMeanText->GetValue(), "2.000000");
  EXPECT_EQ(page->trabecularNumberText->GetValue(), "n/a");  // spacing not measured yet
  EXPECT_EQ(f->image->GetPixel({{4, 4, 4}}), 2.0f);
  EXPECT_EQ(f->image->GetPixel({{0, 0, 0}}), 0.0f);
}

TEST_F(MeasureCommands, ACancelledThicknessMapChangesNothing)
{
  // Cancelled half way (as the progress window's Cancel button does): the
  // grey image, the undo list, the results and the report stay as they were.
  page->labelCombo->SetSelection(1);
  page->thicknessMeanText->SetValue("unchanged");
  const int undo = f->UndoCount();
  const std::vector<float> before(f->image->GetBufferPointer(), f->image->GetBufferPointer() + 1000);
  int asked = 0;
  page->thicknessProgress = [&asked](int percent) {
    ++asked;
    return percent < 50;
  };
  Command(ID_COMPUTE_THICKNESS);
  page->thicknessCheck->SetValue(true);
  page->resultView3D->SetPage("earlier");
  Command(ID_MEASURE_3D);
  page->thicknessProgress = nullptr;
  EXPECT_GT(asked, 0);
  EXPECT_EQ(f->UndoCount(), undo);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), f->image->GetBufferPointer()));
  EXPECT_EQ(page->thicknessMeanText->GetValue(), "unchanged");
  EXPECT_EQ(page->thicknessMean, -1.0);
  EXPECT_EQ(Report().Trim(), "earlier");
  EXPECT_TRUE(f->outputPane->GetValue().Contains("The thickness was cancelled; nothing was changed."));
}

// The report's measures run under one progress window: a Cancel between two
// of them leaves the shown report and the kept one as they were.
TEST_F(MeasureCommands, ACancelledReportChangesNothing)
{
  page->connectivityCheck->SetValue(true);  // beside the volumes, checked at start-up
  page->resultView3D->SetPage("earlier");
  page->report3D = "the earlier report";
  int asked = 0;
  // The first ask comes before the volumes, the second from inside them.
  CancelProgress::pressed = [&asked] { return ++asked == 2; };
  f->outputPane->Clear();
  Command(ID_MEASURE_3D);
  CancelProgress::pressed = nullptr;
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Report().Trim(), "earlier");
  EXPECT_EQ(page->report3D, "the earlier report");
  EXPECT_TRUE(f->outputPane->GetValue().Contains("The measurement was cancelled; nothing was changed."));
  Command(ID_MEASURE_3D);
  EXPECT_TRUE(Report().Contains("Volume: 8.000e+00 mm")) << Report();
}

// The volumes, the fractal dimension and the star volume ask for a Cancel
// inside their own passes, not only before them: the second ask comes from
// inside the one measure, and it leaves the report as it was.
TEST_F(MeasureCommands, ReportMeasuresStopInsideTheirPasses)
{
  struct Case {
    wxCheckBox* MeasurePanel::*check;
    const char* line;
  };
  const std::vector<Case> cases = {{&MeasurePanel::volumesCheck, "Volume: 8.000e+00 mm"},
                                   {&MeasurePanel::fractalDimensionCheck, "Fractal dimension: "},
                                   {&MeasurePanel::starVolumeCheck, "Label V*: "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    for (const Case& other : cases)
      (page->*other.check)->SetValue(other.check == c.check);
    page->resultView3D->SetPage("earlier");
    page->report3D = "the earlier report";
    int asked = 0;
    CancelProgress::pressed = [&asked] { return ++asked == 2; };
    f->outputPane->Clear();
    Command(ID_MEASURE_3D);
    CancelProgress::pressed = nullptr;
    EXPECT_EQ(asked, 2) << "no ask inside the measure";
    EXPECT_EQ(Report().Trim(), "earlier");
    EXPECT_EQ(page->report3D, "the earlier report");
    EXPECT_TRUE(f->outputPane->GetValue().Contains("The measurement was cancelled; nothing was changed."));
    Command(ID_MEASURE_3D);
    EXPECT_TRUE(Report().Contains(c.line)) << Report();
  }
  page->fractalDimensionCheck->SetValue(false);
  page->starVolumeCheck->SetValue(false);
}

TEST_F(MeasureCommands, SliceAnisotropyOfTheShownSlice)
{
  // Plates of labels 1 and 2 across y in slice 7 only.
  for (long y = 0; y < 10; ++y)
    for (long x = 0; x < 10; ++x)
      f->mask->SetPixel({{x, y, 7}}, y % 2 == 0 ? 1 : 2);
  page->labelCombo->SetSelection(1);
  page->daResultText->SetValue("");
  const int shown = f->slice[2];
  f->slice[2] = 7;
  Command(ID_COMPUTE_MIL);
  EXPECT_EQ(page->daResultText->GetValue(), "") << "this command measures nothing";
  Command(ID_COMPUTE_MIL_2D);
  double da = 0;
  ASSERT_TRUE(page->daResultText->GetValue().ToCDouble(&da)) << page->daResultText->GetValue();
  EXPECT_GT(da, 0.5);
  const wxString plates = page->daResultText->GetValue();
  Command(ID_COMPUTE_MIL_2D);
  EXPECT_EQ(page->daResultText->GetValue(), plates) << "the same data give the same DA";

  // Slice 8 holds no label: no intercept, no number.
  f->slice[2] = 8;
  Command(ID_COMPUTE_MIL_2D);
  EXPECT_FALSE(page->daResultText->GetValue().ToCDouble(&da) && std::isfinite(da)) << page->daResultText->GetValue();

  page->daResultText->SetValue("");
  f->outputPane->Clear();
  f->maskPresent = false;
  Command(ID_COMPUTE_MIL_2D);
  f->maskPresent = true;
  f->slice[2] = shown;
  EXPECT_EQ(page->daResultText->GetValue(), "");
  EXPECT_TRUE(f->outputPane->GetValue().Contains("The anisotropy needs a mask.")) << f->outputPane->GetValue();
}

TEST_F(MeasureCommands, StructureTensorIsShownAsTheResampledImage)
{
  auto pageIndex = [this](const wxString& title) {
    for (size_t i = 0; i < f->imageNotebook->GetPageCount(); ++i)
      if (f->imageNotebook->GetPageText(i) == title)
        return static_cast<int>(i);
    return static_cast<int>(wxNOT_FOUND);
  };
  ASSERT_EQ(pageIndex("Resampled"), wxNOT_FOUND);
  const float before = f->image->GetPixel({{5, 5, 2}});
  Command(ID_COMPUTE_GST);
  ASSERT_TRUE(f->imageResampled);
  EXPECT_EQ(f->imageResampled->GetLargestPossibleRegion(), f->image->GetLargestPossibleRegion());
  EXPECT_EQ(f->image->GetPixel({{5, 5, 2}}), before) << "the grey image keeps its values";
  // The values change along z (and y in one slice): the tensor is anisotropic there.
  EXPECT_GT(f->imageResampled->GetPixel({{5, 5, 2}}), 0.3f);
  const int resampled = pageIndex("Resampled");
  ASSERT_NE(resampled, wxNOT_FOUND);
  EXPECT_EQ(f->imageNotebook->GetSelection(), resampled);
  ASSERT_TRUE(page->gstGlyphActor);
  EXPECT_TRUE(f->renderer[3]->HasViewProp(page->gstGlyphActor));

  // A second run replaces the glyphs instead of adding more.
  vtkSmartPointer<vtkActor> first = page->gstGlyphActor;
  Command(ID_COMPUTE_GST);
  EXPECT_FALSE(f->renderer[3]->HasViewProp(first));
  EXPECT_TRUE(f->renderer[3]->HasViewProp(page->gstGlyphActor));

  f->renderer[3]->RemoveActor(page->gstGlyphActor);
  page->gstGlyphActor = nullptr;
  f->imageNotebook->SetSelection(0);
  f->imageNotebook->RemovePage(static_cast<size_t>(pageIndex("Resampled")));
  f->imageResampled = nullptr;
  gui::Pump(20);

  f->outputPane->Clear();
  f->image = Volume::New();
  Command(ID_COMPUTE_GST);
  EXPECT_EQ(pageIndex("Resampled"), wxNOT_FOUND);
  EXPECT_TRUE(f->outputPane->GetValue().Contains("needs a grey image")) << f->outputPane->GetValue();
}

TEST_F(MeasureCommands, SliceHistomorphometryOfTheShownSlice)
{
  // Slice 7 at 1 x 1 spacing: a 4 x 4 block of label 1 and a column of label 2 beside it.
  f->mask->FillBuffer(0);
  for (long y = 2; y < 6; ++y) {
    for (long x = 2; x < 6; ++x)
      f->mask->SetPixel({{x, y, 7}}, 1);
    f->mask->SetPixel({{6, y, 7}}, 2);
  }
  page->labelCombo->SetSelection(1);
  page->labelCombo2->SetSelection(2);
  const int shown = f->slice[2];
  f->slice[2] = 7;
  Command(ID_COMPUTE_AREA_DATA);
  auto result = [this](int i) { return page->areaResultTexts[static_cast<size_t>(i)]->GetValue(); };
  EXPECT_EQ(result(0), "100.000000");  // tissue
  EXPECT_EQ(result(1), "20.000000");   // bone
  EXPECT_EQ(result(2), "4.000000");    // osteoid
  EXPECT_EQ(result(3), "16.000000");   // mineralized
  EXPECT_EQ(result(4), "0.160000");
  EXPECT_EQ(result(9), wxString::Format("%f", 12 + 4 * std::sqrt(0.5)));  // mineralized perimeter
  ASSERT_TRUE(page->boneContourActor);
  EXPECT_TRUE(f->renderer[2]->HasViewProp(page->boneContourActor));
  EXPECT_TRUE(f->renderer[2]->HasViewProp(page->mineralizedContourActor));

  // A second run replaces the two contour actors.
  vtkSmartPointer<vtkActor> bone = page->boneContourActor;
  Command(ID_COMPUTE_AREA_DATA);
  EXPECT_FALSE(f->renderer[2]->HasViewProp(bone));
  f->renderer[2]->RemoveActor(page->boneContourActor);
  f->renderer[2]->RemoveActor(page->mineralizedContourActor);
  page->labelCombo2->SetSelection(0);
  f->slice[2] = shown;

  page->areaResultTexts[0]->SetValue("");
  f->outputPane->Clear();
  f->maskPresent = false;
  Command(ID_COMPUTE_AREA_DATA);
  f->maskPresent = true;
  EXPECT_EQ(result(0), "");
  EXPECT_TRUE(f->outputPane->GetValue().Contains("needs a mask")) << f->outputPane->GetValue();
}

TEST_F(MeasureCommands, MeshVertexValues)
{
  // One triangle over vertices 0 to 2 with the values 1, 2, 3; vertex 3 (value 9) is in no cell.
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int i = 0; i < 4; ++i)
    points->InsertNextPoint(i, i % 2, 0);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType corners[3] = {0, 1, 2};
  cells->InsertNextCell(3, corners);
  auto mesh = vtkSmartPointer<vtkPolyData>::New();
  mesh->SetPoints(points);
  mesh->SetPolys(cells);
  f->shape = mesh;

  f->outputPane->Clear();
  Command(ID_CALCULATE_VERTEX_DATA);
  EXPECT_TRUE(f->outputPane->GetValue().Contains("mesh data")) << "no values loaded: refused";

  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetName("Colors");
  for (float v : {1.0f, 2.0f, 3.0f, 9.0f})
    values->InsertNextValue(v);
  mesh->GetPointData()->SetScalars(values);
  page->calibrationSlopeText->SetValue("2");
  page->calibrationInterceptText->SetValue("1");
  Command(ID_CALCULATE_VERTEX_DATA);
  EXPECT_EQ(page->vertexBMDMeanText->GetValue(), "5.000000");
  EXPECT_EQ(page->vertexBMDSDText->GetValue(), "1.632993");
  EXPECT_EQ(page->vertexMeanText->GetValue(), "2.000000");
  EXPECT_EQ(page->vertexSDText->GetValue(), "0.816497");

  Command(ID_CONVERT_VERTEX_DATA);
  auto* converted = vtkFloatArray::SafeDownCast(f->shape->GetPointData()->GetScalars());
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted->GetValue(0), 3.0f);
  EXPECT_EQ(converted->GetValue(3), 19.0f);
  EXPECT_EQ(f->settings->volPanel->rangeMin->GetValue(), "3.000000");
  EXPECT_EQ(f->settings->volPanel->rangeMax->GetValue(), "7.000000") << "the range covers the cell vertices only";
  Command(ID_CONVERT_VERTEX_DATA);
  // Each conversion gives the mesh new values (the old ones may be shared).
  converted = vtkFloatArray::SafeDownCast(f->shape->GetPointData()->GetScalars());
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted->GetValue(0), 7.0f) << "a second conversion calibrates the calibrated values";

  page->calibrationSlopeText->SetValue("1");
  page->calibrationInterceptText->SetValue("0");
  f->UpdateShape(nullptr);
  f->shape = nullptr;
}

}  // namespace
