// Measure-page routines that no control offers, on the page of the shared
// main window: the tissue swatches, the three-dimensional bone parameters
// and the slice measures reached through the main window's handlers.

#include "GuiHarness.h"

#include "MeasurePanel.h"
#include "MyClasses.h"
#include "Vexalo.h"

#include <gtest/gtest.h>

#include <wx/bmpcbox.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <vtkActor2DCollection.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Mask = MyFrame::MaskType;

wxColour CentreColour(const wxBitmap& bitmap)
{
  const wxImage image = bitmap.ConvertToImage();
  const int x = image.GetWidth() / 2, y = image.GetHeight() / 2;
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

Mask::Pointer MakeMask(unsigned nx, unsigned ny, unsigned nz, double spacing)
{
  auto mask = Mask::New();
  mask->SetRegions(itk::Size<3>{{nx, ny, nz}});
  const double s[3] = {spacing, spacing, spacing};
  mask->SetSpacing(s);
  mask->Allocate(true);
  return mask;
}

void Fill(Mask* mask, std::array<long, 3> low, std::array<long, 3> high, unsigned char value)
{
  for (long z = low[2]; z <= high[2]; ++z)
    for (long y = low[1]; y <= high[1]; ++y)
      for (long x = low[0]; x <= high[0]; ++x)
        mask->SetPixel({{x, y, z}}, value);
}

// The output pane's text written by `run`.
template <typename Run>
wxString Printed(MyFrame* f, Run&& run)
{
  f->outputPane->Clear();
  run();
  gui::Pump(10);
  return f->outputPane->GetValue();
}

TEST(MeasureTissue, TissueSwatchesShowThePaletteOfTheChosenEntry)
{
  MeasurePanel* page = gui::Frame()->measurePanel;
  wxCommandEvent event;
  page->labelCombo2->SetSelection(3);
  page->OnLabelChangedOsteoid(event);
  // Entry 3 shows the colour of label 4, the blue swatch.
  EXPECT_EQ(CentreColour(page->osteoidSwatch->GetBitmapLabel()), CentreColour(page->colourBitmaps[kSwatchBlue]));

  page->labelCombo3->SetSelection(2);
  page->OnLabelChangedAdipose(event);
  const wxColour orange = CentreColour(page->adiposeSwatch->GetBitmapLabel());
  EXPECT_EQ(orange, CentreColour(page->colourBitmaps[kSwatchOrange]));
  page->labelCombo3->SetSelection(8);  // beyond the palette: the swatch stays
  page->OnLabelChangedAdipose(event);
  EXPECT_EQ(CentreColour(page->adiposeSwatch->GetBitmapLabel()), orange);

  page->labelCombo4->SetSelection(1);
  page->OnLabelChangedOsteocytes(event);
  const wxColour green = CentreColour(page->osteocytesSwatch->GetBitmapLabel());
  EXPECT_EQ(green, CentreColour(page->colourBitmaps[kSwatchGreen]));
  page->labelCombo4->SetSelection(wxNOT_FOUND);
  page->OnLabelChangedOsteocytes(event);
  EXPECT_EQ(CentreColour(page->osteocytesSwatch->GetBitmapLabel()), green);
  for (wxBitmapComboBox* combo : {page->labelCombo2, page->labelCombo3, page->labelCombo4})
    combo->SetSelection(0);
}

TEST(MeasureTissue, BoneParametersTraceAndMeasuredSurfaces)
{
  MyFrame* f = gui::Frame();
  MeasurePanel* page = f->measurePanel;
  // Spacing 10 um: a voxel is 1e-6 mm^3. Bone (1) with a cap of osteoid (2),
  // one adipocyte (value 9) in the background, no lacuna.
  auto mask = MakeMask(12, 10, 10, 10.0);
  Fill(mask, {2, 2, 2}, {6, 7, 7}, 1);
  Fill(mask, {7, 2, 2}, {8, 7, 7}, 2);
  Fill(mask, {10, 1, 1}, {10, 2, 2}, 9);
  const std::vector<unsigned char> before(mask->GetBufferPointer(), mask->GetBufferPointer() + 1200);

  const wxString trace = Printed(f, [&] { page->Measure3DParameters(mask, 1, 2, 3); });
  EXPECT_TRUE(trace.Contains("NOtLc 0\n")) << trace;
  EXPECT_TRUE(trace.Contains("number_of_adipocytes 1\ncount 0 4\n")) << trace;
  const int mds = trace.Find("MdS = "), extent = trace.Find("extent = 1\n"), osbs = trace.Find("OSBS = ");
  ASSERT_NE(extent, wxNOT_FOUND);
  EXPECT_LT(mds, extent);
  EXPECT_LT(extent, osbs);
  EXPECT_TRUE(trace.Contains("ConnD = 0\n")) << trace;  // a box has no handle
  EXPECT_EQ(std::vector<unsigned char>(mask->GetBufferPointer(), mask->GetBufferPointer() + 1200), before);

  // The surfaces are measured, not taken from a start value: the joint
  // surface of bone and osteoid is a 7 x 6 x 6 box of 10 um voxels, the
  // osteoid covers part of it.
  EXPECT_GT(page->BS, 0.0);
  EXPECT_LT(page->BS, 2 * (7 * 6 + 7 * 6 + 6 * 6) * 100e-6);
  EXPECT_GT(page->OS, 0.0);
  EXPECT_LT(page->OS, page->BS);
  EXPECT_GT(page->MdS, 0.0);
  // The voxel surface of an a x b x c box lies on the faces between the outer
  // voxel centres, 2 ((a-1)(b-1) + (b-1)(c-1) + (a-1)(c-1)), with strips of
  // width sqrt(2)/2 along its edges and eight corner triangles of sqrt(3)/8:
  // 216.98 faces of 100 um^2 for bone and osteoid (7 x 6 x 6), 171.33 for the
  // bone alone (5 x 6 x 6), which is the mineralised surface.
  auto boxArea = [](double a, double b, double c) {
    return 2 * ((a - 1) * (b - 1) + (b - 1) * (c - 1) + (a - 1) * (c - 1)) +
           4 * ((a - 1) + (b - 1) + (c - 1)) * std::sqrt(0.5) + std::sqrt(3.0);
  };
  EXPECT_NEAR(page->BS / (boxArea(7, 6, 6) * 100e-6), 1.0, 0.1) << page->BS;
  EXPECT_NEAR(page->MdS / (boxArea(5, 6, 6) * 100e-6), 1.0, 0.1) << page->MdS;
  EXPECT_NEAR(page->OSBS, page->OS / page->BS, 1e-12);
  EXPECT_NEAR(page->BSTV, page->BS / 1200e-6, 1e-9);
  EXPECT_EQ(page->parameterResultTexts[0]->GetValue(), "0.001200");  // total volume, mm^3
  EXPECT_EQ(page->parameterResultTexts[1]->GetValue(), "0.000180");  // bone: 5 x 6 x 6 voxels
  EXPECT_EQ(page->parameterResultTexts[10]->GetValue(), "0");        // lacunae
  EXPECT_EQ(page->parameterResultTexts[11]->GetValue(), "0.000000");
  EXPECT_EQ(page->lacunaCount, 0);
  ASSERT_TRUE(page->unionSurface);
  EXPECT_GT(page->unionSurface->GetNumberOfPoints(), 0);

  // Without bone the densities over the bone volume are not numbers: shown as "n/a".
  auto empty = MakeMask(4, 4, 4, 1.0);
  Fill(empty, {0, 0, 0}, {0, 0, 0}, 6);
  const wxString none = Printed(f, [&] { page->Measure3DParameters(empty, 1, 2, 3); });
  EXPECT_TRUE(none.Contains("NOtLc 1\n")) << none;
  EXPECT_TRUE(none.Contains("number_of_adipocytes 1\ncount 0 0\nAdDm 0\n")) << none;
  EXPECT_EQ(page->parameterResultTexts[11]->GetValue(), "n/a");  // lacunae per bone volume
  EXPECT_EQ(page->parameterResultTexts[14]->GetValue(), "n/a");  // BS of no surface
  EXPECT_EQ(empty->GetPixel({{0, 0, 0}}), 6);
}

TEST(MeasureTissue, SliceMeasuresOfTheAxialView)
{
  MyFrame* f = gui::Frame();
  MeasurePanel* page = f->measurePanel;
  // Voxels of 100 um: runs of a few millimetres, cubed lengths well above the six decimals shown.
  auto grey = gui::GreyVolume(64, 64, 3, [](unsigned, unsigned, unsigned) { return 0.0f; });
  const double spacing[3] = {100, 100, 100};
  grey->SetSpacing(spacing);
  gui::ShowGreyVolume(grey);
  auto mask = MakeMask(64, 64, 3, 100.0);
  Fill(mask, {33, 0, 1}, {63, 63, 1}, 1);  // slice 1: 0 for x <= 32, label 1 beyond
  f->mask = mask;
  f->maskPresent = true;
  f->PointMaskConnectorAtMask();
  f->OpenImageMask();
  const int shown = f->slice[2];
  f->slice[2] = 1;
  page->labelCombo->SetSelection(1);
  wxCommandEvent event;
  f->OnFractalDimension2D(event);
  EXPECT_EQ(page->fractalDimensionText->GetValue(), "1.000000");

  const wxString trace = Printed(f, [&] { f->OnStarVolume2D(event); });
  const std::string text = trace.ToStdString();
  std::size_t results = 0;
  for (std::size_t at = text.find("V_star "); at != std::string::npos; at = text.find("V_star ", at + 1))
    ++results;
  EXPECT_EQ(results, 2u) << trace;  // the marrow's, then the bone's
  EXPECT_TRUE(trace.Contains("actual number of samples = 3000")) << trace;
  const wxString bone = page->boneStarVolumeText->GetValue();
  double v = 0;
  EXPECT_TRUE(bone.ToCDouble(&v) && v > 0) << bone;
  f->OnStarVolume2D(event);
  EXPECT_EQ(page->boneStarVolumeText->GetValue(), bone);  // the same points and rays again

  page->labelCombo->SetSelection(5);  // label 5 is absent
  const wxString absent = Printed(f, [&] { page->BoneStarVolume2D(f->mask, nullptr, 1, 5); });
  EXPECT_TRUE(absent.Contains("actual number of samples = 0")) << absent;
  EXPECT_TRUE(page->boneStarVolumeText->GetValue().Contains("nan")) << page->boneStarVolumeText->GetValue();

  page->labelCombo->SetSelection(0);
  f->slice[2] = shown;
  gui::ClearImageSet();
  gui::Pump(20);
}

TEST(MeasureTissue, AnisotropyLineAndHistogramFraction)
{
  MyFrame* f = gui::Frame();
  MeasurePanel* page = f->measurePanel;
  // Layers of labels 1 and 2, two voxels thick along z.
  auto layers = MakeMask(12, 12, 12, 1.0);
  for (long z = 0; z < 12; ++z)
    Fill(layers, {0, 0, z}, {11, 11, z}, (z / 2) % 2 == 0 ? 1 : 2);
  wxString report = "start<br>";
  double da = 0;
  const std::string milTrace = Printed(f, [&] { da = page->MeasureAnisotropy(layers, nullptr, 1, report); }).ToStdString();
  EXPECT_GT(da, 0.5);
  // One summary line per direction; 20 x 20 test lines per direction (the
  // grid's diagonal is 20.8 voxels), of which at most all meet the grid.
  std::size_t directions = 0;
  for (std::size_t at = milTrace.find("number_of_intersections "); at != std::string::npos;
       at = milTrace.find("number_of_intersections ", at + 1))
    ++directions;
  EXPECT_EQ(directions, 100u) << milTrace;
  const std::size_t average = milTrace.find("average number of lines per direction = ");
  ASSERT_NE(average, std::string::npos) << milTrace;
  const double lines = std::strtod(milTrace.c_str() + average + 40, nullptr);
  EXPECT_GT(lines, 0.0);
  EXPECT_LE(lines, 400.0);
  const std::size_t minAxis = milTrace.find("minAxis = "), maxAxis = milTrace.find("maxAxis = ");
  ASSERT_NE(minAxis, std::string::npos) << milTrace;
  ASSERT_NE(maxAxis, std::string::npos) << milTrace;
  const double shortest = std::strtod(milTrace.c_str() + minAxis + 10, nullptr);
  const double longest = std::strtod(milTrace.c_str() + maxAxis + 10, nullptr);
  EXPECT_NEAR(1.0 - shortest / longest, da, 1e-4);
  EXPECT_EQ(report, "start<br>Degree of anisotropy: " + wxString::Format("%.3e", da) + "<br>");
  wxString again;
  EXPECT_EQ(page->MeasureAnisotropy(layers, nullptr, 1, again), da);

  // 60 % of the voxels around 100, 40 % around 300.
  std::mt19937 random(5);
  std::normal_distribution<float> tissue(100.0f, 10.0f), bone(300.0f, 15.0f);
  auto grey = gui::GreyVolume(200, 200, 10, [&](unsigned x, unsigned y, unsigned) {
    return (x + y) % 5 < 3 ? tissue(random) : bone(random);
  });
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  page->bvfBinsText->ChangeValue("100");
  page->bvfResultText->ChangeValue("");
  const wxString trace = Printed(f, [&] { page->BVF(grey, renderer); });
  double fraction = 0;
  ASSERT_TRUE(page->bvfResultText->GetValue().ToCDouble(&fraction)) << page->bvfResultText->GetValue();
  EXPECT_NEAR(fraction, 0.4, 0.05);
  EXPECT_EQ(page->bvfResultText->GetValue().AfterFirst('.').size(), 6u);
  EXPECT_TRUE(trace.Contains("mean2 ") && trace.Contains("muliplier12 ")) << trace;
  EXPECT_EQ(renderer->GetActors2D()->GetNumberOfItems(), 1);
  page->BVF(grey, renderer);  // the new plot replaces the old one
  EXPECT_EQ(renderer->GetActors2D()->GetNumberOfItems(), 1);

  page->bvfBinsText->ChangeValue("abc");
  page->bvfResultText->ChangeValue("kept");
  const wxString refused = Printed(f, [&] { page->BVF(grey, renderer); });
  EXPECT_EQ(page->bvfResultText->GetValue(), "kept");
  EXPECT_TRUE(refused.Contains("number of bins")) << refused;
  EXPECT_EQ(renderer->GetActors2D()->GetNumberOfItems(), 0);
  page->bvfBinsText->ChangeValue("100");
  // A grey image of no finite value has no histogram to fit.
  auto undefined = gui::GreyVolume(4, 4, 2, [](unsigned, unsigned, unsigned) { return std::nanf(""); });
  const wxString empty = Printed(f, [&] { page->BVF(undefined, renderer); });
  EXPECT_EQ(page->bvfResultText->GetValue(), "kept");
  EXPECT_TRUE(empty.Contains("no finite value")) << empty;
  EXPECT_EQ(renderer->GetActors2D()->GetNumberOfItems(), 0);
  page->bvfResultText->ChangeValue("");
}

}  // namespace
