// The display pipeline on the real main window: a synthetic volume put into the
// image set shows the right slice the right way up in each view, with its
// scroll bars, overlays, mask and time points. Every test leaves the image set empty.
#include "GuiHarness.h"

#include "DisplayGeometry.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "ImageWriters.h"
#include "InfoPanel.h"
#include "QCTPanel.h"
#include "MovieMaker.h"
#include "RegisterPanel.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "Thresholds.h"
#include "ThresholdsRGB.h"
#include "ViewPanel.h"
#include "MyClasses.h"
#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <vtkActor2DCollection.h>
#include <vtkActorCollection.h>
#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCommand.h>
#include <vtkIdList.h>
#include <vtkLineSource.h>
#include <vtkMapper.h>
#include <vtkProperty2D.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkSphereSource.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include <sys/resource.h>

#include <wx/app.h>
#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

namespace {

using Volume = MyFrame::ImageType;

constexpr unsigned kNx = 40, kNy = 30, kNz = 20;

// Bright (1000) in the corner block x < 10, y < 8, z < 6; dark (0) elsewhere.
Volume::Pointer CornerVolume()
{
  return gui::GreyVolume(kNx, kNy, kNz, [](unsigned x, unsigned y, unsigned z) {
    return (x < 10 && y < 8 && z < 6) ? 1000.0f : 0.0f;
  });
}

// Brings the main window back to its empty state.
void ClearDisplay(MyFrame* f)
{
  f->RemoveAllPoints();
  f->RemoveAllRectangles();
  for (int v = 0; v < 3; ++v)
    for (auto& arm : f->axisLine[v])
      if (arm)
        f->renderer[v]->RemoveActor2D(arm);
  for (int v = 0; v < 3; ++v)
    for (auto& label : f->axisLabel[v])
      if (label)
        f->renderer[v]->RemoveActor2D(label);
  for (auto& a : f->axis3D)
    if (a)
      f->renderer[3]->RemoveActor(a);
  f->axisShown = false;
  f->promptPoints.clear();
  f->promptBoxes.clear();
  f->crosshair = {{false, false, false}};
  for (MyScrollBar* bar : f->sliceScrollBar) {
    bar->SetScrollbar(0, 1, 1, 10);
    bar->Disable();
    bar->UnsetToolTip();
  }
  f->slice = {{0, 0, 0}};
  gui::ClearImageSet();
  gui::Pump(50);
}

// The RGB colour that view v shows at the display position of a world point;
// the point must lie inside the view.
std::array<int, 3> ColourAt(MyFrame* f, int v, const std::array<double, 3>& world,
                            std::array<double, 2>* display = nullptr)
{
  vtkRenderer* r = f->renderer[v];
  r->SetWorldPoint(world[0], world[1], world[2], 1);
  r->WorldToDisplay();
  double d[3];
  r->GetDisplayPoint(d);
  if (display != nullptr)
    *display = {d[0], d[1]};
  vtkRenderWindow* window = f->renderWindow[v];
  window->Render();
  const int x = static_cast<int>(d[0]), y = static_cast<int>(d[1]);
  auto pixels = vtkSmartPointer<vtkUnsignedCharArray>::New();
  window->GetPixelData(x, y, x, y, 0, pixels);
  return {{pixels->GetValue(0), pixels->GetValue(1), pixels->GetValue(2)}};
}

// Grey value (the red channel) that view v shows at a world point.
int GreyAt(MyFrame* f, int v, const std::array<double, 3>& world, std::array<double, 2>* display = nullptr)
{
  return ColourAt(f, v, world, display)[0];
}

// What a display rebuild writes into pages, tool windows and menus, kept so
// that the shared main window is left as the test found it.
class ControlSnapshot {
public:
  explicit ControlSnapshot(MyFrame* f) : frame(f)
  {
    for (wxWindow* root : Roots())
      Collect(root);
    for (wxMenuItem* item : frame->fileMenu->GetMenuItems())
      menu.push_back({item->GetId(), item->IsEnabled()});
  }
  void Restore()
  {
    for (auto& t : texts)
      t.first->ChangeValue(t.second);
    for (auto& c : checks)
      c.first->SetValue(c.second);
    for (auto& t : toggles)
      t.first->SetValue(t.second);
    for (auto& b : bars)
      b.first->SetThumbPosition(b.second);
    for (auto& sl : sliders) {
      sl.slider->SetFloatMin(sl.min);
      sl.slider->SetFloatMax(sl.max);
      sl.slider->SetValue(sl.position);
    }
    for (auto& m : menu)
      frame->fileMenu->Enable(m.first, m.second);
  }

private:
  std::vector<wxWindow*> Roots() const
  {
    std::vector<wxWindow*> roots;
    for (wxWindow* w : std::initializer_list<wxWindow*>{frame->thresholds, frame->thresholdsRGB, frame->viewPanel,
                                                        frame->processPanel, frame->infoPanel, frame->settings})
      if (w != nullptr)
        roots.push_back(w);
    return roots;
  }
  void Collect(wxWindow* w)
  {
    if (auto* t = dynamic_cast<wxTextCtrl*>(w))
      texts.push_back({t, t->GetValue()});
    else if (auto* c = dynamic_cast<wxCheckBox*>(w))
      checks.push_back({c, c->GetValue()});
    else if (auto* g = dynamic_cast<wxToggleButtonBase*>(w))
      toggles.push_back({g, g->GetValue()});
    else if (auto* b = dynamic_cast<wxScrollBar*>(w))
      bars.push_back({b, b->GetThumbPosition()});
    else if (auto* sl = dynamic_cast<wxSliderFloat*>(w)) {
      // The float range has no getter: read it at both ends of the slider.
      const int position = sl->GetValue();
      sl->SetValue(sl->GetMin());
      const float lo = sl->GetFloatValue();
      sl->SetValue(sl->GetMax());
      const float hi = sl->GetFloatValue();
      sl->SetValue(position);
      sliders.push_back({sl, lo, hi, position});
    }
    for (wxWindow* child : w->GetChildren())
      Collect(child);
  }
  struct SliderState {
    wxSliderFloat* slider;
    float min, max;
    int position;
  };
  MyFrame* frame;
  std::vector<std::pair<wxTextCtrl*, wxString>> texts;
  std::vector<std::pair<wxCheckBox*, bool>> checks;
  std::vector<std::pair<wxToggleButtonBase*, bool>> toggles;
  std::vector<std::pair<wxScrollBar*, int>> bars;
  std::vector<SliderState> sliders;
  std::vector<std::pair<int, bool>> menu;
};

class Display : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    snapshot = std::make_unique<ControlSnapshot>(frame);
  }
  void TearDown() override
  {
    ClearDisplay(frame);
    snapshot->Restore();
  }
  MyFrame* frame = nullptr;
  std::unique_ptr<ControlSnapshot> snapshot;
};

TEST_F(Display, ScrollBarsStandOnTheMiddleSlicesWithTheirToolTips)
{
  gui::ShowGreyVolume(CornerVolume());
  EXPECT_TRUE(frame->imageShown);
  EXPECT_EQ(frame->sliceScrollBar[0]->GetRange(), 30);
  EXPECT_EQ(frame->sliceScrollBar[1]->GetRange(), 40);
  EXPECT_EQ(frame->sliceScrollBar[2]->GetRange(), 20);
  EXPECT_EQ(frame->slice, (std::array<int, 3>{15, 20, 10}));
  EXPECT_EQ(frame->sliceScrollBar[0]->GetToolTipText(), "16 of 30");
  EXPECT_EQ(frame->sliceScrollBar[2]->GetToolTipText(), "11 of 20");
  EXPECT_TRUE(frame->sliceScrollBar[1]->IsEnabled());
  // The bars hold the index upside down: thumb 0 is the top slice.
  frame->sliceScrollBar[2]->SetThumbPosition(0);
  frame->SetAllSlices();
  EXPECT_EQ(frame->slice[2], 19);
  EXPECT_EQ(frame->sliceScrollBar[2]->GetToolTipText(), "20 of 20");
  // The three slice views share one zoom.
  EXPECT_DOUBLE_EQ(frame->parallelScale[0], frame->parallelScale[2]);
  EXPECT_DOUBLE_EQ(frame->sliceCamera[1]->GetParallelScale(), frame->parallelScale[1]);
}

TEST_F(Display, SingleSliceAxisDisablesItsBar)
{
  auto image = Volume::New();
  Volume::RegionType region;
  region.SetSize({{6, 5, 1}});
  image->SetRegions(region);
  image->Allocate();
  image->FillBuffer(3);
  gui::ShowGreyVolume(image);
  EXPECT_EQ(frame->sliceScrollBar[2]->GetRange(), 1);
  EXPECT_FALSE(frame->sliceScrollBar[2]->IsEnabled());
  EXPECT_EQ(frame->sliceScrollBar[2]->GetToolTipText(), "1 of 1");
  EXPECT_EQ(frame->slice[2], 0);
}

TEST_F(Display, EachViewShowsItsSliceTheRightWayUp)
{
  gui::ShowGreyVolume(CornerVolume());
  frame->SetWindowLevel(0, 1000);
  // Slices through the bright corner block: view 1 y = 4, view 2 x = 5, view 3 z = 3.
  frame->sliceScrollBar[0]->SetThumbPositionInverse(4);
  frame->sliceScrollBar[1]->SetThumbPositionInverse(5);
  frame->sliceScrollBar[2]->SetThumbPositionInverse(3);
  frame->SetAllSlices();
  gui::Pump(50);

  const std::array<double, 3> block{{5, 4, 3}}, opposite{{35, 26, 17}};
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(v + 1);
    // Show the block and the far corner on the slice of this view.
    std::array<double, 3> inBlock = block, farCorner = opposite;
    const int axis = v == 0 ? 1 : (v == 1 ? 0 : 2);
    farCorner[axis] = inBlock[axis];
    std::array<double, 2> at{}, far{};
    EXPECT_GT(GreyAt(frame, v, inBlock, &at), 200);
    EXPECT_LT(GreyAt(frame, v, farCorner, &far), 50);
    const int* size = frame->renderer[v]->GetSize();
    // Low indices lie on the left in every view; view 3 puts row 0 at the top,
    // views 1 and 2 put slice 0 at the bottom (display y runs upwards).
    EXPECT_LT(at[0], size[0] / 2.0);
    if (v == 2)
      EXPECT_GT(at[1], size[1] / 2.0);
    else
      EXPECT_LT(at[1], size[1] / 2.0);
  }
  // Another axial slice, outside the block, shows no block.
  frame->sliceScrollBar[2]->SetThumbPositionInverse(12);
  frame->Scroll3();
  EXPECT_LT(GreyAt(frame, 2, {{5, 4, 12}}), 50);
}

// The corner volume at window 0 to 1000 with label 1 on the column x 30 to
// 39, y 20 to 29 through every slice, shown as the mask overlay.
// Gives the shown image a mask with label 1 where `labelled` holds, and shows it.
void ShowLabelOne(MyFrame* frame, const std::function<bool(unsigned, unsigned, unsigned)>& labelled)
{
  auto mask = MyFrame::MaskType::New();
  mask->SetRegions(frame->image->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(0);
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  for (unsigned z = 0; z < size[2]; ++z)
    for (unsigned y = 0; y < size[1]; ++y)
      for (unsigned x = 0; x < size[0]; ++x)
        if (labelled(x, y, z))
          mask->SetPixel({{x, y, z}}, 1);
  frame->mask = mask;
  frame->connectorMask = std::make_unique<ImageConnector<MyFrame::MaskType>>();
  frame->connectorMask->SetInput(mask);
  frame->connectorMask->Update();
  frame->OpenImageMask();
}

void ShowCornerVolumeWithLabelledColumn(MyFrame* frame)
{
  gui::ShowGreyVolume(CornerVolume());
  frame->SetWindowLevel(0, 1000);
  ShowLabelOne(frame, [](unsigned x, unsigned y, unsigned) { return x >= 30 && y >= 20; });
}

TEST_F(Display, MaskOverlayBlendsLabelsAndHidesWithTheOpacity)
{
  ShowCornerVolumeWithLabelledColumn(frame);
  EXPECT_TRUE(frame->maskPresent);
  gui::Pump(50);

  // Label 1 is red (0.95, 0, 0) at opacity 0.4 over black.
  const std::array<double, 3> labelled{{35, 25, frame->slice[2]}};
  EXPECT_NEAR(GreyAt(frame, 2, labelled), 0.4 * 0.95 * 255, 12);
  frame->HideShowMask();
  EXPECT_FLOAT_EQ(frame->maskOpacity, 0.0f);
  EXPECT_LT(GreyAt(frame, 2, labelled), 10);
  frame->HideShowMask();
  EXPECT_FLOAT_EQ(frame->maskOpacity, 0.4f);
  double rgba[4];
  frame->lookupTableMask->GetTableValue(0, rgba);
  EXPECT_EQ(rgba[3], 0);
  frame->lookupTableMask->GetTableValue(7, rgba);
  EXPECT_NEAR(rgba[3], 0.4, 1e-6);
}

TEST_F(Display, FitAndZoomOfASliceView)
{
  gui::ShowGreyVolume(CornerVolume());
  frame->Fit4();
  const int* size = frame->renderer[2]->GetSize();
  const double aspect = static_cast<double>(size[1]) / size[0];
  EXPECT_NEAR(frame->parallelScale[2], FitScale(aspect, 40, 30), 1e-9);
  EXPECT_NEAR(frame->sliceCamera[2]->GetParallelScale(), frame->parallelScale[2], 1e-9);
  const double focalZ = frame->sliceCamera[2]->GetFocalPoint()[2];
  frame->Zoom3(1e6f);
  // Never closer than the smaller per-voxel extent of the voxel-centre bounds (29 / 30 along y).
  EXPECT_NEAR(frame->parallelScale[2], 29.0f / 30.0f, 1e-6);
  EXPECT_NEAR(frame->sliceCamera[2]->GetFocalPoint()[2], focalZ, 1e-9);
  frame->FitAll();
  EXPECT_DOUBLE_EQ(frame->parallelScale[0], frame->parallelScale[1]);
  EXPECT_EQ(frame->slice, (std::array<int, 3>{15, 20, 10}));
}

TEST_F(Display, CrosshairArmPointsToTheThreeDCamera)
{
  gui::ShowGreyVolume(CornerVolume());
  frame->crosshair = {{false, true, false}};
  frame->DrawCrosshairs();
  EXPECT_FALSE(frame->renderer[0]->HasViewProp(frame->crosshairActor[0]));
  EXPECT_TRUE(frame->renderer[1]->HasViewProp(frame->crosshairActor[1]));
  EXPECT_FALSE(frame->renderer[2]->HasViewProp(frame->crosshairActor[2]));

  vtkPolyData* cross = vtkPolyDataMapper2D::SafeDownCast(frame->crosshairActor[1]->GetMapper())->GetInput();
  ASSERT_EQ(cross->GetNumberOfPoints(), 8);
  double p0[3], p1[3];
  cross->GetPoint(0, p0);
  cross->GetPoint(1, p1);
  EXPECT_NEAR(std::hypot(p0[0] - p1[0], p0[1] - p1[1]), 30, 1e-4);
  // The first arm points from the centre towards the 3D camera's projection.
  vtkRenderer* r = frame->renderer[1];
  double camera[3];
  frame->renderer[3]->GetActiveCamera()->GetPosition(camera);
  r->SetWorldPoint(camera[0], camera[1], camera[2], 1);
  r->WorldToDisplay();
  double d[3];
  r->GetDisplayPoint(d);
  const auto point = frame->crosshairPoint;
  r->SetWorldPoint(point[0], point[1], point[2], 1);
  r->WorldToDisplay();
  double c[3];
  r->GetDisplayPoint(c);
  const double ax = p0[0] - c[0], ay = p0[1] - c[1], bx = d[0] - c[0], by = d[1] - c[1];
  EXPECT_NEAR((ax * bx + ay * by) / (std::hypot(ax, ay) * std::hypot(bx, by)), 1.0, 1e-6);
  vtkUnsignedCharArray* colours = vtkUnsignedCharArray::SafeDownCast(cross->GetCellData()->GetScalars());
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->GetValue(0), 250);
  EXPECT_EQ(colours->GetValue(3), 0);
}

TEST_F(Display, AxisMarkersLegendAndPromptMarkers)
{
  gui::ShowGreyVolume(CornerVolume());
  frame->axisShown = true;
  frame->MakeAxis2D();
  frame->UpdateAxis();
  const int h = frame->renderer[2]->GetSize()[1];
  EXPECT_DOUBLE_EQ(frame->axisLine[2][0]->GetPosition()[1], h - 20);
  EXPECT_EQ(frame->axisLabel[2][1]->GetPosition()[1], h - 51);
  EXPECT_DOUBLE_EQ(frame->axisLine[0][1]->GetPosition()[1], 0);

  frame->SetScaleLegend();
  vtkPolyData* bar = vtkPolyData::SafeDownCast(frame->scaleBar->GetMapper()->GetInputDataObject(0, 0));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetNumberOfPoints(), 12);
  EXPECT_EQ(bar->GetNumberOfPolys(), 5);
  auto* stripes = vtkUnsignedCharArray::SafeDownCast(bar->GetCellData()->GetScalars());
  EXPECT_EQ(stripes->GetValue(0), 0);
  EXPECT_EQ(stripes->GetValue(3), 255);
  EXPECT_EQ(stripes->GetValue(12), 0);
  frame->renderer[3]->RemoveActor(frame->scaleBar);
  frame->renderer[3]->RemoveActor(frame->scaleText);

  MyFrame::PointData onSlice;
  onSlice.index = {{5, 4, frame->slice[2]}};
  onSlice.positive = true;
  MyFrame::PointData elsewhere = onSlice;
  elsewhere.index[2] = frame->slice[2] + 1;
  frame->promptPoints = {onSlice, elsewhere};
  frame->RenderPoints();
  ASSERT_EQ(frame->promptPointActors.size(), 2u);  // the halo, then the marker
  EXPECT_NEAR(frame->promptPointActors[0]->GetProperty()->GetOpacity(), 0.8, 1e-6);
  for (auto& actor : frame->promptPointActors)
    EXPECT_TRUE(frame->renderer[2]->HasViewProp(actor));
  MyFrame::RectangleData box;
  box.first = {{2, 2, frame->slice[2]}};
  box.second = {{8, 6, frame->slice[2]}};
  frame->promptBoxes = {box};
  frame->RenderRectangles();
  EXPECT_EQ(frame->promptBoxActors.size(), 2u);
  frame->ClearPoints();
  frame->ClearRectangles();
  EXPECT_TRUE(frame->promptPointActors.empty());
}

void Toggle(MyBitmapToggleButton* button, bool pressed)
{
  button->SetValue(pressed);
  wxCommandEvent event(wxEVT_TOGGLEBUTTON, button->GetId());
  event.SetEventObject(button);
  event.SetInt(pressed ? 1 : 0);
  button->GetEventHandler()->ProcessEvent(event);
}

// The outline of view 3 is the mesh cut at the slice plane, drawn one unit
// towards the camera in the settings' line thickness; the first slice is cut
// just inside the image.
TEST_F(Display, SurfaceOutlineCutsTheMeshAtTheSlice)
{
  Volume::Pointer volume = CornerVolume();
  Volume::SpacingType spacing;
  spacing[0] = 1, spacing[1] = 1, spacing[2] = 2;
  volume->SetSpacing(spacing);
  gui::ShowGreyVolume(volume);
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(20, 15, 6);
  sphere->SetRadius(10);
  sphere->SetThetaResolution(24);
  sphere->SetPhiResolution(24);
  sphere->Update();
  frame->shape = sphere->GetOutput();
  frame->shapePresent = true;
  wxSpinCtrl* thickness = frame->settings->segPanel->lineThickness;
  const int thicknessBefore = thickness->GetValue();
  thickness->SetValue(4);
  MyBitmapToggleButton* toggle = frame->shapeToggle[2];
  ASSERT_NE(toggle, nullptr);

  auto outlineZ = [&](double z) {
    vtkActor* actor = frame->shapeOutline[2];
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(frame->renderer[2]->HasViewProp(actor));
    EXPECT_DOUBLE_EQ(actor->GetProperty()->GetLineWidth(), 4.0);
    double colour[3];
    actor->GetProperty()->GetDiffuseColor(colour);
    EXPECT_NEAR(colour[1], 0.95, 1e-9);
    EXPECT_NEAR(colour[2], 0.85, 1e-9);
    actor->GetMapper()->Update();
    vtkPolyData* lines = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInputDataObject(0, 0));
    ASSERT_NE(lines, nullptr);
    ASSERT_GT(lines->GetNumberOfPoints(), 10);
    EXPECT_GT(lines->GetNumberOfLines(), 0);
    for (vtkIdType i = 0; i < lines->GetNumberOfPoints(); ++i)
      ASSERT_NEAR(lines->GetPoint(i)[2], z, 1e-6) << "point " << i;
  };
  frame->slice[2] = 3;
  Toggle(toggle, true);
  outlineZ(3 * 2.0 - 1);
  frame->slice[2] = 0;
  frame->updateShapeOutlines3(frame->shape);
  outlineZ(2.0 / 1000 - 1);

  // Released: the outline goes and a rebuild draws nothing.
  Toggle(toggle, false);
  vtkActor* last = frame->shapeOutline[2];
  EXPECT_FALSE(frame->renderer[2]->HasViewProp(last));
  frame->slice[2] = 3;
  frame->updateShapeOutlines3(frame->shape);
  EXPECT_EQ(frame->shapeOutline[2].GetPointer(), last);
  EXPECT_FALSE(frame->renderer[2]->HasViewProp(last));

  thickness->SetValue(thicknessBefore);
  frame->shapePresent = false;
  frame->shape = vtkSmartPointer<vtkPolyData>::New();
}

std::array<double, 2> DisplayOf(vtkRenderer* r, const std::array<double, 3>& world)
{
  r->SetWorldPoint(world[0], world[1], world[2], 1);
  r->WorldToDisplay();
  double d[3];
  r->GetDisplayPoint(d);
  return {d[0], d[1]};
}

// The landmarks of the shown tab: coloured spheres in the 3D view and small
// circles of the same colour in the three slice views; nothing while "show"
// is unticked.
TEST_F(Display, LandmarksOfTheShownTabInAllFourViews)
{
  Volume::Pointer volume = CornerVolume();
  Volume::SpacingType spacing;
  spacing[0] = 0.8, spacing[1] = 1, spacing[2] = 2;
  volume->SetSpacing(spacing);
  gui::ShowGreyVolume(volume);
  wxCheckBox* show = frame->registerPanel->showLandmarksCheck;
  const bool shownBefore = show->GetValue();
  auto point = [](double x, double y, double z) {
    itk::Point<double, 3> p;
    p[0] = x, p[1] = y, p[2] = z;
    return p;
  };
  frame->landmarks = {point(4, 5, 6), point(10, 8, 12), point(20, 15, 30)};
  frame->landmarksSecond = {point(7, 9, 11)};
  auto counts = [&] {
    std::array<int, 4> n{};
    for (int v = 0; v < 3; ++v)
      n[v] = frame->renderer[v]->GetActors2D()->GetNumberOfItems();
    n[3] = frame->renderer[3]->GetActors()->GetNumberOfItems();
    return n;
  };

  show->SetValue(false);
  const std::array<int, 4> before = counts();
  frame->DrawLandmarks();
  EXPECT_EQ(counts(), before);

  show->SetValue(true);
  frame->DrawLandmarks();
  const double colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    vtkActor* sphere = frame->landmarkSphere[0][i];
    ASSERT_NE(sphere, nullptr);
    EXPECT_TRUE(frame->renderer[3]->HasViewProp(sphere));
    double rgb[3];
    sphere->GetProperty()->GetColor(rgb);
    EXPECT_EQ(std::vector<double>(rgb, rgb + 3), std::vector<double>(colours[i], colours[i] + 3));
    auto* source = vtkSphereSource::SafeDownCast(sphere->GetMapper()->GetInputAlgorithm());
    ASSERT_NE(source, nullptr);
    EXPECT_NEAR(source->GetRadius(), 4.0, 1e-6);
    EXPECT_DOUBLE_EQ(source->GetCenter()[2], frame->landmarks[i][2]);
    for (int v = 0; v < 3; ++v) {
      vtkActor2D* circle = frame->landmarkCircle[0][v][i];
      ASSERT_NE(circle, nullptr);
      EXPECT_TRUE(frame->renderer[v]->HasViewProp(circle));
      vtkPolyData* ring = vtkPolyData::SafeDownCast(circle->GetMapper()->GetInputDataObject(0, 0));
      ASSERT_NE(ring, nullptr);
      EXPECT_EQ(ring->GetNumberOfPoints(), 25);
      EXPECT_EQ(ring->GetNumberOfLines(), 24);
      auto* cellColours = vtkUnsignedCharArray::SafeDownCast(ring->GetCellData()->GetScalars());
      ASSERT_NE(cellColours, nullptr);
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(static_cast<int>(cellColours->GetTypedComponent(23, c)), static_cast<int>(colours[i][c] * 255));
      const auto& p = frame->landmarks[i];
      const std::array<double, 2> centre = DisplayOf(frame->renderer[v], {{p[0], p[1], p[2]}});
      EXPECT_NEAR(ring->GetPoint(0)[0], centre[0] + 5, 1e-3);
      EXPECT_NEAR(ring->GetPoint(0)[1], centre[1], 1e-3);
    }
  }
  EXPECT_EQ(frame->landmarkSphere[0][3].GetPointer(), nullptr);

  // On the "Secondary" tab the second list replaces the main one.
  frame->imageNotebook->AddPage(new wxPanel(frame->imageNotebook), "Secondary", false);
  frame->imageNotebook->ChangeSelection(frame->imageNotebook->GetPageCount() - 1);
  frame->DrawLandmarks();
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(frame->renderer[3]->HasViewProp(frame->landmarkSphere[0][i]));
  vtkActor* second = frame->landmarkSphere[1][0];
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(frame->renderer[3]->HasViewProp(second));
  auto* source = vtkSphereSource::SafeDownCast(second->GetMapper()->GetInputAlgorithm());
  ASSERT_NE(source, nullptr);
  EXPECT_DOUBLE_EQ(source->GetCenter()[0], 7);
  double rgb[3];
  second->GetProperty()->GetColor(rgb);
  EXPECT_DOUBLE_EQ(rgb[0], 1.0);
  EXPECT_TRUE(frame->renderer[2]->HasViewProp(frame->landmarkCircle[1][2][0]));

  frame->imageNotebook->DeletePage(frame->imageNotebook->GetPageCount() - 1);
  frame->imageNotebook->ChangeSelection(0);
  frame->landmarks.clear();
  frame->landmarksSecond.clear();
  frame->RemoveLandmarks();
  show->SetValue(shownBefore);
}

// A slice step leaves the 3D view undrawn when nothing there follows the
// slices; its landmark spheres stay where the landmarks are, so the view
// drawn next shows them as it did before the step.
TEST_F(Display, SliceStepThatSkipsTheThreeDViewKeepsItsLandmarkSpheres)
{
  gui::ShowGreyVolume(CornerVolume());
  const int layoutBefore = frame->viewLayout;
  frame->viewLayout = 5;
  // The slice planes in the 3D view would follow the step and have it drawn.
  std::vector<int> planesShown;
  for (int v = 0; v < 3; ++v)
    if (frame->planeActor[v] && frame->renderer[3]->HasViewProp(frame->planeActor[v])) {
      frame->renderer[3]->RemoveViewProp(frame->planeActor[v]);
      planesShown.push_back(v);
    }
  wxCheckBox* show = frame->registerPanel->showLandmarksCheck;
  const bool shownBefore = show->GetValue();
  show->SetValue(true);
  auto pixels3D = [&] {
    frame->viewWindow[3]->Render();
    return gui::ViewPixels(3);
  };
  frame->renderer[3]->ResetCamera();
  const std::vector<unsigned char> without = pixels3D();
  itk::Point<double, 3> p, q;
  p[0] = 4, p[1] = 5, p[2] = 3;
  q[0] = 12, q[1] = 9, q[2] = 7;
  frame->landmarks = {p, q};
  frame->DrawLandmarks();
  const std::vector<unsigned char> before = pixels3D();
  ASSERT_NE(before, without) << "the spheres are not in sight";

  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(v + 1);
    frame->sliceScrollBar[v]->SetThumbPositionInverse((frame->slice[v] + 2) % 4);
    frame->OnScrollOf(v);
    gui::Pump(20);
    for (int i = 0; i < 2; ++i) {
      vtkActor* sphere = frame->landmarkSphere[0][i];
      ASSERT_NE(sphere, nullptr);
      EXPECT_TRUE(frame->renderer[3]->HasViewProp(sphere));
      auto* source = vtkSphereSource::SafeDownCast(sphere->GetMapper()->GetInputAlgorithm());
      ASSERT_NE(source, nullptr);
      for (int d = 0; d < 3; ++d)
        EXPECT_DOUBLE_EQ(source->GetCenter()[d], frame->landmarks[i][d]);
    }
    EXPECT_EQ(pixels3D(), before);
  }

  frame->landmarks.clear();
  frame->RemoveLandmarks();
  show->SetValue(shownBefore);
  for (int v : planesShown)
    frame->renderer[3]->AddViewProp(frame->planeActor[v]);
  frame->viewLayout = layoutBefore;
}

// The measurement overlay of the 3D view: nothing while its flag is clear;
// with it set, a circle through the farthest contour point and two lines.
TEST_F(Display, MeasurementOverlayOnlyWhileShown)
{
  gui::ShowGreyVolume(CornerVolume());
  vtkRenderer* r = frame->renderer[3];
  const int before = r->GetActors2D()->GetNumberOfItems();
  auto contour = vtkSmartPointer<vtkLineSource>::New();
  contour->SetPoint1(22, 15, 10);
  contour->SetPoint2(13, 15, 10);
  contour->SetResolution(1);
  frame->measureContourSource = contour;
  frame->measureCenter = {{20, 15, 10}};
  frame->measureLine1End = {{20, 25, 10}};
  frame->measurementShown = false;
  frame->RenderMeasurements();
  EXPECT_EQ(r->GetActors2D()->GetNumberOfItems(), before);
  EXPECT_EQ(frame->measureCircleActor.GetPointer(), nullptr);

  frame->measurementShown = true;
  frame->RenderMeasurements();
  ASSERT_NE(frame->measureCircleActor.GetPointer(), nullptr);
  EXPECT_EQ(r->GetActors2D()->GetNumberOfItems(), before + 3);
  vtkPolyData* circle = vtkPolyData::SafeDownCast(frame->measureCircleActor->GetMapper()->GetInputDataObject(0, 0));
  ASSERT_NE(circle, nullptr);
  ASSERT_EQ(circle->GetNumberOfLines(), 1);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  circle->GetLines()->GetCellAtId(0, ids);
  ASSERT_EQ(ids->GetNumberOfIds(), 101);
  EXPECT_EQ(ids->GetId(0), 0);
  EXPECT_EQ(ids->GetId(100), 0);
  const std::array<double, 2> centre = DisplayOf(r, frame->measureCenter);
  const std::array<double, 2> far = DisplayOf(r, {{13, 15, 10}});
  const double radius = std::hypot(far[0] - centre[0], far[1] - centre[1]);
  ASSERT_GT(radius, 1.0);
  EXPECT_NEAR(circle->GetPoint(0)[0], centre[0] + radius, 1e-3);
  EXPECT_NEAR(circle->GetPoint(25)[1], centre[1] + radius, 1e-3);

  frame->RemoveMeasurements();
  EXPECT_FALSE(frame->measurementShown);
  EXPECT_EQ(r->GetActors2D()->GetNumberOfItems(), before);
  frame->measureContourSource = nullptr;
  frame->measureCircleActor = nullptr;
  frame->measureLine1Actor = frame->measureLine2Actor = nullptr;
}

TEST_F(Display, CropBoxRegionFollowsTheBox)
{
  gui::ShowGreyVolume(CornerVolume());
  const auto whole = frame->GetBoxRegion();
  EXPECT_EQ(whole.GetSize(), (itk::Size<3>{{kNx, kNy, kNz}}));
  frame->cropBox = {{-10, 4.5, 2, 2, 0, 100}};
  const auto part = frame->GetBoxRegion();
  EXPECT_EQ(part.GetIndex(), (itk::Index<3>{{0, 2, 0}}));
  // 4.5 lies half-way between voxels 4 and 5 and goes to 5.
  EXPECT_EQ(part.GetSize(), (itk::Size<3>{{6, 1, kNz}}));
}

// Peak resident memory of the process so far, in MB.
double PeakMemoryMB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// The slice pictures are sized by voxels and window pixels, never by world
// units: huge voxels must not make billions of texture pixels on the first
// draw, tiny ones must still show their slices. Checked for the grey image and
// again for the image with a mask over it, in every view.
TEST_F(Display, VoxelSizeInWorldUnitsDoesNotSizeTheSlicePictures)
{
  for (const double s : {1500.0, 0.001}) {
    SCOPED_TRACE(s);
    // Bright where x < 20 or y < 8, so that each view's slice has a bright and a dark part.
    auto volume = gui::GreyVolume(kNx, kNy, kNz, [](unsigned x, unsigned y, unsigned) {
      return (x < 20 || y < 8) ? 1000.0f : 0.0f;
    });
    volume->SetSpacing(s);
    const double before = PeakMemoryMB();
    EXPECT_NO_THROW(gui::ShowGreyVolume(volume));
    for (int v = 0; v < 4; ++v)
      EXPECT_NO_THROW(frame->renderWindow[v]->Render()) << "view " << v + 1;
    auto checkPictures = [&] {
      const auto& at = frame->slice;  // y, x and z index of views 1, 2 and 3
      const std::array<double, 3> bright[3] = {{{5 * s, at[0] * s, 10 * s}}, {{at[1] * s, 4 * s, 10 * s}},
                                               {{5 * s, 20 * s, at[2] * s}}};
      const std::array<double, 3> dark[3] = {{{35 * s, at[0] * s, 10 * s}}, {{at[1] * s, 25 * s, 10 * s}},
                                             {{35 * s, 20 * s, at[2] * s}}};
      for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v + 1);
        EXPECT_GT(GreyAt(frame, v, bright[v]), 200);
        EXPECT_LT(GreyAt(frame, v, dark[v]), 50);
      }
    };
    checkPictures();

    auto mask = MyFrame::MaskType::New();
    mask->SetRegions(volume->GetLargestPossibleRegion());
    mask->CopyInformation(volume);
    mask->Allocate();
    mask->FillBuffer(0);
    frame->mask = mask;
    frame->connectorMask = std::make_unique<ImageConnector<MyFrame::MaskType>>();
    frame->connectorMask->SetInput(mask);
    frame->connectorMask->Update();
    EXPECT_NO_THROW(frame->OpenImageMask());
    for (int v = 0; v < 4; ++v)
      EXPECT_NO_THROW(frame->renderWindow[v]->Render()) << "view " << v + 1;
    checkPictures();
    // A few RGBA slices of 40 x 30 pixels, not a picture of the world in unit pixels.
    EXPECT_LT(PeakMemoryMB() - before, 200.0);
    ClearDisplay(frame);
  }
}

// Micrometre volumes reach tens of thousands of world units along an axis:
// the first, the middle and the last slice show.
TEST_F(Display, EndSlicesOfAVolumeTensOfThousandsOfUnitsDeepShow)
{
  const struct {
    int view;  // the view that steps through the long axis
    int axis;
    unsigned size[3];
    double spacing[3];
  } cases[] = {
      {2, 2, {40, 30, 400}, {1, 1, 100}},   // z extent 40000
      {0, 1, {40, 300, 20}, {1, 150, 1}},   // y extent 45000
      {1, 0, {250, 30, 20}, {120, 1, 1}},   // x extent 30000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view + 1);
    // Every slice across the long axis holds its index: the first is black, the last white.
    auto volume = gui::GreyVolume(c.size[0], c.size[1], c.size[2], [&](unsigned x, unsigned y, unsigned z) {
      const unsigned at[3] = {x, y, z};
      return static_cast<float>(at[c.axis]);
    });
    volume->SetSpacing(c.spacing);
    gui::ShowGreyVolume(volume);
    // Fitted by itself, as "Fit image in all views" fits it: the slice fills the view.
    frame->FitView(c.view);
    const int last = static_cast<int>(c.size[c.axis]) - 1;
    for (const auto& [slice, grey] : {std::pair<int, int>{0, 0}, {last / 2, 128}, {last, 255}}) {
      SCOPED_TRACE(testing::Message() << "slice " << slice);
      frame->sliceScrollBar[c.view]->SetThumbPositionInverse(slice);
      frame->OnScrollOf(c.view);
      gui::Pump(20);
      const wxColour shown = gui::ViewCentreColour(c.view);
      EXPECT_NEAR(shown.Red(), grey, 3);
      EXPECT_EQ(shown.Red(), shown.Blue());
    }
    ClearDisplay(frame);
  }
}

TEST_F(Display, ColourVolumeShowsItsOwnColoursAndEmptiesTheGreySide)
{
  gui::ShowGreyVolume(CornerVolume());
  auto colour = MyFrame::RGBImageType::New();
  MyFrame::RGBImageType::RegionType region;
  region.SetSize({{20, 10, 6}});
  colour->SetRegions(region);
  colour->Allocate();
  MyFrame::RGBPixelType red;
  red.Set(255, 0, 0);
  MyFrame::RGBPixelType blue;
  blue.Set(0, 0, 255);
  for (unsigned z = 0; z < 6; ++z)
    for (unsigned y = 0; y < 10; ++y)
      for (unsigned x = 0; x < 20; ++x)
        colour->SetPixel({{x, y, z}}, x < 10 ? red : blue);
  frame->imageRGB = colour;
  frame->SetRBGImage();
  gui::Pump(50);
  EXPECT_TRUE(frame->colorImage);
  ASSERT_TRUE(frame->connectorRGB);
  EXPECT_EQ(frame->connectorRGB->GetInput(), colour.GetPointer());
  EXPECT_EQ(frame->image->GetBufferPointer(), nullptr);
  EXPECT_FALSE(frame->connector);
  EXPECT_FALSE(frame->fileMenu->IsEnabled(ID_SAVE_DICOM));
  EXPECT_EQ(frame->sliceScrollBar[1]->GetRange(), 20);  // the colour volume's geometry
  EXPECT_EQ(frame->sliceScrollBar[0]->GetToolTipText(), "6 of 10");
  vtkRenderer* r = frame->renderer[2];
  auto colourAt = [&](double x) {
    r->SetWorldPoint(x, 5, frame->slice[2], 1);
    r->WorldToDisplay();
    double d[3];
    r->GetDisplayPoint(d);
    auto pixels = vtkSmartPointer<vtkUnsignedCharArray>::New();
    frame->renderWindow[2]->Render();
    frame->renderWindow[2]->GetPixelData(int(d[0]), int(d[1]), int(d[0]), int(d[1]), 0, pixels);
    return std::array<int, 3>{{pixels->GetValue(0), pixels->GetValue(1), pixels->GetValue(2)}};
  };
  const auto left = colourAt(3), right = colourAt(16);
  EXPECT_GT(left[0], 200);
  EXPECT_LT(left[2], 50);
  EXPECT_GT(right[2], 200);
  EXPECT_LT(right[0], 50);
}

// The display's value range at open, against a plain loop over the volume:
// voxels without a value (NaN, the first voxel among them) take no part, on
// an anisotropic volume of more than one block of voxels whose extremes lie
// in different blocks. The grey window, VTK's range of the shown image, the
// settings' range and the Info page all agree with it.
TEST_F(Display, OpeningRangesTheVolumeWithoutItsVoxelsWithoutAValue)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto volume = gui::GreyVolume(50, 40, 36, [nan](unsigned x, unsigned y, unsigned z) {
    if ((x == 0 && y == 0 && z == 0) || (y == 17 && z == 9))
      return nan;
    if (x == 49 && y == 39 && z == 35)
      return -1234.75f;
    if (x == 7 && y == 20 && z == 30)
      return 4321.25f;
    return 0.37f * static_cast<float>((x * 31 + y * 17 + z * 7) % 997) - 100.0f;
  });
  const double spacing[3] = {0.5, 1.25, 3.0};
  volume->SetSpacing(spacing);
  const float* v = volume->GetBufferPointer();
  const std::size_t n = volume->GetLargestPossibleRegion().GetNumberOfPixels();
  ASSERT_GT(n, std::size_t{1} << 16);
  float lowest = std::numeric_limits<float>::infinity(), highest = -lowest;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isnan(v[i])) {
      lowest = std::min(lowest, v[i]);
      highest = std::max(highest, v[i]);
    }
  ASSERT_EQ(lowest, -1234.75f);
  ASSERT_EQ(highest, 4321.25f);

  gui::ShowGreyVolume(volume);
  EXPECT_EQ(frame->fullRange[0], lowest);
  EXPECT_EQ(frame->fullRange[1], highest);
  double range[2];
  frame->connector->GetOutput()->GetScalarRange(range);
  EXPECT_EQ(range[0], lowest);
  EXPECT_EQ(range[1], highest);
  EXPECT_EQ(frame->settings->volPanel->rangeMin->GetValue(), "-1235");
  EXPECT_EQ(frame->settings->volPanel->rangeMax->GetValue(), "4322");
  EXPECT_EQ(frame->settings->qctPanel->replacementValue->GetValue(), "-1234.750000");
  const wxString info = frame->infoPanel->imageText->GetValue();
  EXPECT_NE(info.find("Value range: [-1234.75, 4321.25]"), wxString::npos) << info;
}

// A new image ends the drawing tools, offers its smallest value as the
// replacement value and, only on a view reset, forgets the fly-through path.
TEST_F(Display, NewImageEndsDrawingAndTakesItsReplacementValue)
{
  SegmentPanel* segment = frame->segmentPanel;
  for (wxToggleButtonBase* toggle : {segment->paintButton, segment->delineateButton, segment->floodFillButton})
    toggle->SetValue(true);
  frame->painting = frame->delineating = frame->floodFilling = true;
  frame->Bind(wxEVT_IDLE, &MyFrame::OnIdle, frame);
  gui::ShowGreyVolume(gui::GreyVolume(4, 3, 2, [](unsigned x, unsigned, unsigned) {
    return x == 0 ? -1024.5f : 3071.2f;
  }));
  // Unbind finds nothing left to remove.
  EXPECT_FALSE(frame->Unbind(wxEVT_IDLE, &MyFrame::OnIdle, frame));
  for (wxToggleButtonBase* toggle : {segment->paintButton, segment->delineateButton, segment->floodFillButton})
    EXPECT_FALSE(toggle->GetValue()) << toggle->GetToolTipText();
  EXPECT_FALSE(frame->painting || frame->delineating || frame->floodFilling);
  EXPECT_EQ(frame->settings->qctPanel->replacementValue->GetValue(), "-1024.500000");
  EXPECT_EQ(frame->settings->volPanel->rangeMin->GetValue(), "-1025");
  EXPECT_EQ(frame->settings->volPanel->rangeMax->GetValue(), "3072");
  EXPECT_EQ(frame->settings->volPanel->opacityUnitDistance->GetValue(), "0.100000");

  MovieMaker* movie = frame->movieMaker;
  ASSERT_NE(movie, nullptr);
  movie->positions.assign(2, itk::Point<double, 3>());
  frame->OpenImage(Rebuild::DropSurfaces);  // a filter's rebuild keeps the path
  EXPECT_EQ(movie->positions.size(), 2u);
  frame->OpenImage(Rebuild::NewViews | Rebuild::DropSurfaces);
  EXPECT_TRUE(movie->positions.empty());
}

// The Process page's voxel-size and origin fields show the whole numbers a
// rebuild writes into them ("-56.5", not "-56").
TEST_F(Display, ProcessPageFieldsShowTheirWholeValues)
{
  auto volume = CornerVolume();
  MyFrame::ImageType::PointType origin;
  origin[0] = -56.5;
  origin[1] = -123.25;
  origin[2] = 7;
  volume->SetOrigin(origin);
  const double spacing[3] = {0.390625, 0.5, 2.5};
  volume->SetSpacing(spacing);
  const int shownPage = frame->upperNotebook->GetSelection();
  frame->upperNotebook->ChangeSelection(frame->upperNotebook->FindPage(frame->processPanel));
  gui::Pump(50);
  gui::ShowGreyVolume(volume);
  QCTPanel* page = frame->processPanel;
  for (wxTextCtrl* field : {page->originXText, page->originYText, page->originZText, page->voxelSizeXText,
                            page->voxelSizeYText, page->voxelSizeZText}) {
    SCOPED_TRACE(field->GetValue().ToStdString());
    EXPECT_GE(field->GetSize().x, field->GetSizeFromText(field->GetValue()).x);
  }
  EXPECT_EQ(page->originXText->GetValue(), "-56.5");
  frame->upperNotebook->ChangeSelection(shownPage);
  gui::Pump(30);
}

// A configured outline colour (set without an event, as the configuration
// file sets it) reaches the textured box's edges with every display rebuild.
TEST_F(Display, RebuildsGiveTheTexturedBoxTheOutlineColour)
{
  wxColourPickerCtrl* picker = frame->viewPanel->outlineColorPicker;
  const wxColour saved = picker->GetColour();
  const std::array<double, 3> savedBox = frame->histologyPanel->texturedBox.OutlineColor();
  auto colourVolume = MyFrame::RGBImageType::New();
  colourVolume->SetRegions(MyFrame::RGBImageType::RegionType(MyFrame::RGBImageType::SizeType{{4, 3, 2}}));
  colourVolume->Allocate();
  MyFrame::RGBPixelType green;
  green.Set(10, 200, 30);
  colourVolume->FillBuffer(green);
  const struct {
    const char* rebuild;
    wxColour colour;
  } cases[] = {{"grey", wxColour(255, 0, 0)}, {"colour", wxColour(0, 51, 102)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rebuild);
    picker->SetColour(c.colour);
    if (std::string(c.rebuild) == "grey") {
      gui::ShowGreyVolume(CornerVolume());
    } else {
      frame->imageRGB = colourVolume;
      frame->SetRBGImage();
    }
    const std::array<double, 3> expected{{c.colour.Red() / 255.0, c.colour.Green() / 255.0, c.colour.Blue() / 255.0}};
    for (int k = 0; k < 3; ++k)
      EXPECT_DOUBLE_EQ(frame->histologyPanel->texturedBox.OutlineColor()[k], expected[k]) << k;
    double shown[3];
    frame->outlineActor->GetProperty()->GetColor(shown);
    EXPECT_DOUBLE_EQ(shown[2], expected[2]);
  }
  picker->SetColour(saved);
  frame->histologyPanel->texturedBox.SetOutlineColor(savedBox[0], savedBox[1], savedBox[2]);
}

// Enter on the window fields and Reset re-colour what the views show, and
// only that: the colour map keeps no RGBA copy of the whole volume.
TEST_F(Display, WindowEnterAndResetColourOnlyTheShownSlices)
{
  // Grey rises with x: 0 at x = 0 to 390 at x = 39.
  gui::ShowGreyVolume(gui::GreyVolume(kNx, kNy, kNz, [](unsigned x, unsigned, unsigned) { return 10.0f * x; }));
  gui::Pump(50);
  const vtkIdType whole = static_cast<vtkIdType>(kNx) * kNy * kNz;
  auto colouredVoxels = [&] {
    vtkImageData* out = frame->greyColorMap->GetOutput();
    return out != nullptr ? out->GetNumberOfPoints() : 0;
  };
  // The axial view (view 3) shows z = 10 with x across: grey at x = 5 and 25.
  const std::array<double, 3> low{{5, 15, 10}}, high{{25, 15, 10}};
  frame->viewPanel->windowLevelText->ChangeValue("100");
  frame->viewPanel->windowWidthText->ChangeValue("200");  // window 0 to 200
  wxCommandEvent enter(wxEVT_TEXT_ENTER);
  frame->OnSetWindowLevels(enter);
  gui::Pump(20);
  // The views show what the table now makes of the grey, the table's own
  // ramp and all.
  auto shown = [&](double grey) { return static_cast<int>(frame->lookupTable->MapValue(grey)[0]); };
  EXPECT_EQ(frame->lookupTable->GetTableRange()[0], 0);
  EXPECT_EQ(frame->lookupTable->GetTableRange()[1], 200);
  EXPECT_NEAR(GreyAt(frame, 2, low), shown(50), 3);
  EXPECT_GT(GreyAt(frame, 2, high), 250);  // 250 lies above the window
  EXPECT_LE(colouredVoxels(), static_cast<vtkIdType>(kNx) * kNy * 2) << "of " << whole;

  frame->OnResetWindowLevels(enter);  // the image's range, 0 to 390
  gui::Pump(20);
  EXPECT_EQ(frame->lookupTable->GetTableRange()[1], 390);
  EXPECT_NEAR(GreyAt(frame, 2, low), shown(50), 3);
  EXPECT_NEAR(GreyAt(frame, 2, high), shown(250), 3);
  EXPECT_LT(GreyAt(frame, 2, high), 240);  // inside the wider window now
  EXPECT_LE(colouredVoxels(), static_cast<vtkIdType>(kNx) * kNy * 2) << "of " << whole;
}

// Counts the draws of each view's render window while it lives.
class DrawCounter {
public:
  explicit DrawCounter(MyFrame* f) : frame(f)
  {
    for (int v = 0; v < 4; ++v) {
      auto count = vtkSmartPointer<vtkCallbackCommand>::New();
      count->SetClientData(&draws[v]);
      count->SetCallback([](vtkObject*, unsigned long, void* data, void*) { ++*static_cast<int*>(data); });
      tags[v] = frame->renderWindow[v]->AddObserver(vtkCommand::StartEvent, count);
    }
  }
  ~DrawCounter()
  {
    for (int v = 0; v < 4; ++v)
      frame->renderWindow[v]->RemoveObserver(tags[v]);
  }
  std::array<int, 4> draws{{0, 0, 0, 0}};

private:
  MyFrame* frame;
  std::array<unsigned long, 4> tags{};
};

// A step draws each view at most once, and the repaints the toolkit sends
// for a control beside the views (a scroll bar's thumb re-lays out the
// notebook that holds them) show the last frame again without drawing: on a
// software renderer each draw of the four views is a tenth of a second.
TEST_F(Display, EachStepDrawsEachViewAtMostOnce)
{
  ShowCornerVolumeWithLabelledColumn(frame);
  ASSERT_EQ(frame->viewLayout, 5);
  frame->Render();
  gui::Pump(50);
  const struct {
    const char* step;
    std::function<void()> run;
    std::array<int, 4> draws;  // of views 1 to 3 and the 3D view
  } steps[] = {
      {"a slice scroll bar's thumb moves",
       [&] {
         MyScrollBar* bar = frame->sliceScrollBar[0];
         bar->SetThumbPosition(bar->GetThumbPosition() == 0 ? 1 : bar->GetThumbPosition() - 1);
       },
       {{0, 0, 0, 0}}},
      {"Enter in the window fields",
       [&] {
         frame->viewPanel->windowLevelText->ChangeValue("300");
         frame->viewPanel->windowWidthText->ChangeValue("600");
         wxCommandEvent enter(wxEVT_TEXT_ENTER);
         frame->OnSetWindowLevels(enter);
       },
       {{1, 1, 1, 1}}},
      {"the mask overlay is rebuilt", [&] { frame->OpenImageMask(); }, {{1, 1, 1, 1}}},
      // A view asked to repaint draws its scene anew.
      {"a view is refreshed",
       [&] {
         frame->viewWindow[1]->Refresh();
         frame->viewWindow[1]->Update();
       },
       {{0, 1, 0, 0}}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    DrawCounter counter(frame);
    s.run();
    gui::Pump(100);
    for (int v = 0; v < 4; ++v)
      EXPECT_EQ(counter.draws[v], s.draws[v]) << "view " << v;
  }
  // What the views show after all of it is the scene as it is now.
  const std::array<double, 3> labelled{{35, 25, frame->slice[2]}};
  EXPECT_GT(GreyAt(frame, 2, labelled), 40);
}

// A slice step and an Enter in the window fields draw one slice view at once
// and leave the other two to the turns of the main loop that follow (the
// three views of a large image drawn in one turn held the window for a large
// part of a second); once the turns have come, each slice view was drawn once
// and shows what a draw of the whole scene shows. The 3D view, which shows
// the slice planes here, follows as before.
TEST_F(Display, ASliceStepOrANewWindowDrawsOneViewAtOnceAndTheOthersAtTheTurnsAfter)
{
  // Grey changes along every axis, so that a step and a new window change what each view shows.
  gui::ShowGreyVolume(gui::GreyVolume(kNx, kNy, kNz, [](unsigned x, unsigned y, unsigned z) {
    return 10.0f * x + 4.0f * y + 8.0f * z;
  }));
  ASSERT_EQ(frame->viewLayout, 5);
  const std::array<bool, 3> crosshairs = frame->crosshair;
  frame->crosshair = {{true, true, true}};
  frame->DrawCrosshairs();
  frame->Render();
  gui::Pump(50);
  const struct {
    const char* step;
    std::function<void()> run;
    int first;  // the view drawn at once
  } steps[] = {
      {"the axial scroll bar moved",
       [&] {
         MyScrollBar* bar = frame->sliceScrollBar[2];
         bar->SetThumbPosition(bar->GetThumbPosition() == 0 ? 2 : bar->GetThumbPosition() - 2);
         frame->Scroll3();
       },
       2},
      {"a slice key in the second view", [&] { frame->SliceViewKey(1, WXK_PAGEUP); }, 1},
      {"Enter in the window fields",
       [&] {
         frame->viewPanel->windowLevelText->ChangeValue("250");
         frame->viewPanel->windowWidthText->ChangeValue("200");
         wxCommandEvent enter(wxEVT_TEXT_ENTER);
         frame->OnSetWindowLevels(enter);
       },
       0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    std::array<std::vector<unsigned char>, 3> before;
    for (int v = 0; v < 3; ++v)
      before[v] = gui::ViewPixels(v);
    DrawCounter counter(frame);
    s.run();
    for (int v = 0; v < 3; ++v)
      EXPECT_EQ(counter.draws[v], v == s.first ? 1 : 0) << "view " << v << " before the turns";
    gui::Pump(100);
    for (int v = 0; v < 3; ++v)
      EXPECT_EQ(counter.draws[v], 1) << "view " << v;
    std::array<std::vector<unsigned char>, 3> inTurns;
    for (int v = 0; v < 3; ++v)
      inTurns[v] = gui::ViewPixels(v);
    frame->Render();
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(inTurns[v], gui::ViewPixels(v)) << "view " << v;
      // Each view shows the change: the cross lines moved, or the new window.
      EXPECT_NE(inTurns[v], before[v]) << "view " << v;
    }
  }
  frame->crosshair = crosshairs;
  frame->DrawCrosshairs();
  frame->Render();
  gui::Pump(20);
}

// A rebuild of the display draws each view at most twice, its own draw and
// its caller's, both of the new scene: the AI tools' stop within it drew the
// scene being replaced first, the 3-D view's meshes included, which took
// seconds with a large mesh shown (five draws a view in all).
TEST_F(Display, ARebuildDrawsEachViewAtMostTwice)
{
  ShowCornerVolumeWithLabelledColumn(frame);
  ASSERT_EQ(frame->viewLayout, 5);
  frame->Render();
  gui::Pump(50);
  DrawCounter counter(frame);
  frame->ShowCompareImage(frame->image);
  gui::Pump(100);
  for (int v = 0; v < 4; ++v)
    EXPECT_LE(counter.draws[v], 2) << "view " << v;
}

// Opening an image file draws each view once, with the new image: the time
// strip's refresh drew the scene being replaced in every view first, and a
// repaint of the whole view area copied every frame again after.
TEST_F(Display, OpeningAnImageFileDrawsEachViewOnceWithTheNewImage)
{
  ShowCornerVolumeWithLabelledColumn(frame);
  ASSERT_EQ(frame->viewLayout, 5);
  frame->Render();
  gui::Pump(50);
  char pattern[] = "/tmp/vexalo-gui-display-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern, path = folder + "/left-half.mha";
  // Bright in the half x < 20 through every slice, where the corner volume is dark at the middle slices.
  const auto leftHalf = gui::GreyVolume(kNx, kNy, kNz, [](unsigned x, unsigned, unsigned) { return x < 20 ? 1000.0f : 0.0f; });
  std::string error;
  ASSERT_TRUE(WriteImageFile<Volume>(leftHalf, path, false, error)) << error;
  {
    DrawCounter counter(frame);
    ASSERT_TRUE(frame->OpenImagePath(wxString(path)));
    gui::Pump(100);
    for (int v = 0; v < 4; ++v)
      EXPECT_EQ(counter.draws[v], 1) << "view " << v;
  }
  const double z = frame->slice[2];
  EXPECT_GT(GreyAt(frame, 2, {{5, 15, z}}), 200);
  EXPECT_LT(GreyAt(frame, 2, {{30, 15, z}}), 30);
  std::filesystem::remove_all(folder);
}

// The change to the "Resampled" page, as a registration ends with, draws each
// view once, and lets the main loop turn between two views' draws as an open
// does: the rebuild drew all four views in one go, twice. A slow renderer is
// what makes the loop wait: here each draw takes 70 ms, as a slice across the
// rows of a 1024^3 volume does on two cores; two of them with no turn between
// held the window 0.2 s. What the views show then is what a full draw of the
// new scene shows.
TEST_F(Display, ChangingToTheResampledPageDrawsTheViewsOnceInTurns)
{
  gui::ShowGreyVolume(CornerVolume());
  frame->SetWindowLevel(0, 1000);
  ASSERT_EQ(frame->viewLayout, 5);
  // The pointer leaving a view as the page hides it draws the views again:
  // it waits on the status bar.
  frame->statusBar->WarpPointer(1, 1);
  frame->Render();
  gui::Pump(50);
  // Bright in the half x < 20 through every slice, where the corner volume is dark at the middle slices.
  frame->imageResampled =
      gui::GreyVolume(kNx, kNy, kNz, [](unsigned x, unsigned, unsigned) { return x < 20 ? 1000.0f : 0.0f; });
  const auto savedRange = frame->displayRangeResampled;
  frame->displayRangeResampled = {{0, 1000}};
  struct Turns {
    int drawn = 0;
    bool turned = false;       // the loop ran the call posted at the last draw
    int drawnAfterATurn = 0;  // draws that came after such a turn
  } turns;
  {
    DrawCounter counter(frame);
    auto slow = vtkSmartPointer<vtkCallbackCommand>::New();
    slow->SetClientData(&turns);
    slow->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
      auto* t = static_cast<Turns*>(data);
      if (t->drawn > 0 && t->turned)
        ++t->drawnAfterATurn;
      t->turned = false;
      wxTheApp->CallAfter([t] { t->turned = true; });
      ++t->drawn;
      std::this_thread::sleep_for(std::chrono::milliseconds(70));
    });
    std::array<unsigned long, 4> tags{};
    for (int v = 0; v < 4; ++v)
      tags[v] = frame->renderWindow[v]->AddObserver(vtkCommand::StartEvent, slow);
    frame->ShowResampledPage();
    for (int v = 0; v < 4; ++v)
      frame->renderWindow[v]->RemoveObserver(tags[v]);
    for (int v = 0; v < 4; ++v)
      EXPECT_EQ(counter.draws[v], 1) << "view " << v;
    EXPECT_EQ(turns.drawnAfterATurn, 3);
  }
  gui::Pump(100);
  EXPECT_EQ(frame->connector->GetInput(), frame->imageResampled.GetPointer());
  const auto pixelsOf = [this](int v) {
    const int* size = frame->renderWindow[v]->GetSize();
    auto pixels = vtkSmartPointer<vtkUnsignedCharArray>::New();
    frame->renderWindow[v]->GetPixelData(0, 0, size[0] - 1, size[1] - 1, 0, pixels);
    return std::vector<unsigned char>(pixels->GetPointer(0), pixels->GetPointer(0) + pixels->GetNumberOfValues());
  };
  std::array<std::vector<unsigned char>, 4> shown;
  for (int v = 0; v < 4; ++v)
    shown[v] = pixelsOf(v);
  frame->Render();
  for (int v = 0; v < 4; ++v)
    EXPECT_TRUE(pixelsOf(v) == shown[v]) << "view " << v;
  const double z = frame->slice[2];
  EXPECT_GT(GreyAt(frame, 2, {{5, 15, z}}), 200);
  EXPECT_LT(GreyAt(frame, 2, {{30, 15, z}}), 30);

  frame->imageNotebook->DeletePage(frame->imageNotebook->GetPageCount() - 1);
  frame->imageNotebook->ChangeSelection(0);
  frame->shownImage = 0;
  frame->imageResampled = nullptr;
  frame->displayRangeResampled = savedRange;
}

// A label shows in its colour whatever the grey beneath it: at the image's
// minimum and maximum, in the middle of the window and below or above it, on
// the image's edge column as well as inside. Each column x of the image has one
// grey value; label 1 covers row y = 15 of every column, row y = 10 stays bare.
TEST_F(Display, LabelColourShowsOverEveryGreyValue)
{
  const struct {
    const char* what;
    unsigned x;
    float grey, lower, upper;  // the voxel's value and the grey window
  } cases[] = {
      {"minimum", 10, 0, 0, 100},
      {"minimum on the edge column", 0, 0, 0, 100},
      {"maximum", 14, 100, 0, 100},
      {"maximum on the edge column", kNx - 1, 100, 0, 100},
      {"middle", 18, 50, 0, 100},
      {"below the window", 22, 10, 20, 80},
      {"above the window", 26, 90, 20, 80},
  };
  const auto greyOfColumn = [&cases](unsigned x) {
    for (const auto& c : cases)
      if (c.x == x)
        return c.grey;
    return 50.0f;
  };
  gui::ShowGreyVolume(gui::GreyVolume(kNx, kNy, kNz, [&](unsigned x, unsigned, unsigned) { return greyOfColumn(x); }));
  ShowLabelOne(frame, [](unsigned, unsigned y, unsigned) { return y == 15; });
  gui::Pump(50);
  ASSERT_FLOAT_EQ(frame->maskOpacity, 0.4f);

  // Label 1 is (0.95, 0, 0); the label layer covers the grey with the opacity.
  const double opacity = 0.4, label[3] = {0.95, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    frame->viewPanel->windowLevelText->ChangeValue(wxString::Format("%g", 0.5 * (c.lower + c.upper)));
    frame->viewPanel->windowWidthText->ChangeValue(wxString::Format("%g", c.upper - c.lower));
    wxCommandEvent enter(wxEVT_TEXT_ENTER);
    frame->OnSetWindowLevels(enter);
    gui::Pump(20);
    ASSERT_EQ(frame->lookupTable->GetTableRange()[0], c.lower);
    ASSERT_EQ(frame->lookupTable->GetTableRange()[1], c.upper);
    const double grey = 255 * std::clamp((c.grey - c.lower) / (c.upper - c.lower), 0.0f, 1.0f);
    const double z = frame->slice[2];
    const std::array<int, 3> bare = ColourAt(frame, 2, {{double(c.x), 10, z}});
    const std::array<int, 3> shown = ColourAt(frame, 2, {{double(c.x), 15, z}});
    int difference = 0;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(bare[k], grey, 4) << "channel " << k << " unlabelled";
      EXPECT_NEAR(shown[k], (1 - opacity) * grey + opacity * 255 * label[k], 4) << "channel " << k;
      difference = std::max(difference, std::abs(shown[k] - bare[k]));
    }
    EXPECT_GT(difference, 40) << "the label differs from the bare grey";
  }
}

// The view strip's mask toggle hides and shows the mask in its view, and
// the blend of grey and mask makes only the slices the views show.
TEST_F(Display, MaskToggleOfAViewBlendsOnlyTheShownSlices)
{
  ShowCornerVolumeWithLabelledColumn(frame);
  ASSERT_TRUE(frame->sliceBlend);
  gui::Pump(50);
  const vtkIdType slices = static_cast<vtkIdType>(kNx) * kNy * 2;
  auto blended = [&] {
    vtkImageData* out = frame->sliceBlend->GetOutput();
    return out != nullptr ? out->GetNumberOfPoints() : 0;
  };
  // Label 1 is red (0.95, 0, 0) at opacity 0.4 over black.
  const std::array<double, 3> labelled{{35, 25, frame->slice[2]}};
  const double red = 0.4 * 0.95 * 255;
  ASSERT_NEAR(GreyAt(frame, 2, labelled), red, 12);
  const bool pressed = frame->maskToggle[2]->GetValue();
  for (const bool shown : {false, true, false, true}) {
    SCOPED_TRACE(shown);
    frame->maskToggle[2]->SetValue(shown);
    frame->ShowMaskInView(2);
    EXPECT_LE(blended(), slices) << "of " << static_cast<vtkIdType>(kNx) * kNy * kNz;
    if (shown)
      EXPECT_NEAR(GreyAt(frame, 2, labelled), red, 12);
    else
      EXPECT_LT(GreyAt(frame, 2, labelled), 10);
    EXPECT_LE(blended(), slices);
  }
  frame->maskToggle[2]->SetValue(pressed);
  frame->ShowMaskInView(2);
}

// Counts the runs of a pipeline filter while it lives.
class RunCounter {
public:
  explicit RunCounter(vtkAlgorithm* a) : filter(a)
  {
    if (filter == nullptr)
      return;
    auto count = vtkSmartPointer<vtkCallbackCommand>::New();
    count->SetClientData(&runs);
    count->SetCallback([](vtkObject*, unsigned long, void* data, void*) { ++*static_cast<int*>(data); });
    tag = filter->AddObserver(vtkCommand::StartEvent, count);
  }
  ~RunCounter()
  {
    if (filter != nullptr)
      filter->RemoveObserver(tag);
  }
  int runs = 0;

private:
  vtkAlgorithm* filter;
  unsigned long tag = 0;
};

// A draw of the four views colours and blends each shown slice once: the
// slice of a view and its plane in the 3D view draw the same slab, and the
// two asking one blend for it in turn with the other views' slabs between
// made the blend run five times a draw, changed or not. What the planes show
// is the slab of their own view, with the mask where that view shows it.
TEST_F(Display, FourViewDrawBlendsEachShownSliceOnce)
{
  const struct {
    const char* what;
    bool mask;
    int bareView;  // the view whose mask toggle is up, or -1
  } cases[] = {
      {"mask in every view", true, -1},
      {"mask hidden in view 2", true, 1},
      {"no mask", false, -1},
  };
  // Grey 25 x at window 0 to 1000, so that each column has its own colour;
  // label 1 on the rows y >= 20 of every slice.
  const auto labelled = [](unsigned, unsigned y, unsigned) { return y >= 20; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gui::ShowGreyVolume(gui::GreyVolume(kNx, kNy, kNz, [](unsigned x, unsigned, unsigned) { return 25.0f * x; }));
    frame->SetWindowLevel(0, 1000);
    if (c.mask)
      ShowLabelOne(frame, labelled);
    for (int v = 0; v < 3; ++v) {
      frame->maskToggle[v]->SetValue(v != c.bareView);
      frame->ShowMaskInView(v);
    }
    ASSERT_EQ(frame->viewLayout, 5);
    ASSERT_TRUE(frame->planes);
    for (int v = 0; v < 3; ++v)
      ASSERT_TRUE(frame->renderer[3]->HasViewProp(frame->planeActor[v])) << "plane of view " << v;
    gui::Pump(50);

    const int blending = !c.mask ? 0 : (c.bareView < 0 ? 3 : 2);
    {
      RunCounter grey(frame->greyColorMap), blend(frame->sliceBlend), labels(frame->maskColorMap);
      frame->lookupTable->Modified();  // every slice's colours are out of date
      frame->Render();
      EXPECT_EQ(grey.runs, 3);
      EXPECT_EQ(blend.runs, blending);
      EXPECT_EQ(labels.runs, blending);
    }
    {
      RunCounter grey(frame->greyColorMap), blend(frame->sliceBlend);
      frame->Render();  // nothing changed
      EXPECT_EQ(grey.runs, 0);
      EXPECT_EQ(blend.runs, 0);
    }

    // Each plane's slab against the grey through the table, covered where
    // labelled by label 1's red (0.95, 0, 0) at opacity 0.4.
    const double red[3] = {0.95 * 255, 0, 0};
    const int sliceAxis[3] = {1, 0, 2}, sliceIndex[3] = {frame->slice[0], frame->slice[1], frame->slice[2]};
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE(v);
      vtkImageData* slab = frame->planeMapper[v]->GetInput();
      ASSERT_NE(slab, nullptr);
      int e[6];
      slab->GetExtent(e);
      ASSERT_LE(e[2 * sliceAxis[v]], sliceIndex[v]);
      ASSERT_GE(e[2 * sliceAxis[v] + 1], sliceIndex[v]);
      const bool maskShown = c.mask && v != c.bareView;
      int wrong = 0;
      for (int z = e[4]; z <= e[5]; ++z)
        for (int y = e[2]; y <= e[3]; ++y)
          for (int x = e[0]; x <= e[1]; ++x) {
            const unsigned char* grey = frame->lookupTable->MapValue(25.0 * x);
            const bool covered = maskShown && labelled(x, y, z);
            for (int k = 0; k < 3; ++k) {
              const double expected = covered ? 0.6 * grey[k] + 0.4 * red[k] : grey[k];
              if (std::abs(slab->GetScalarComponentAsDouble(x, y, z, k) - expected) > 3)
                ++wrong;
            }
          }
      EXPECT_EQ(wrong, 0) << "of " << 3 * (e[1] - e[0] + 1) * (e[3] - e[2] + 1) * (e[5] - e[4] + 1);
    }
    for (int v = 0; v < 3; ++v) {
      frame->maskToggle[v]->SetValue(true);
      frame->ShowMaskInView(v);
    }
    ClearDisplay(frame);
  }
}

// A new label colour is drawn into the shown slices only: the views' slabs
// take it, and the labels are not coloured over the whole volume for it.
TEST_F(Display, ANewLabelColourColoursOnlyTheShownSlices)
{
  gui::ShowGreyVolume(gui::GreyVolume(kNx, kNy, kNz, [](unsigned, unsigned, unsigned) { return 0.0f; }));
  frame->SetWindowLevel(0, 1000);
  ShowLabelOne(frame, [](unsigned, unsigned, unsigned) { return true; });
  gui::Pump(50);
  const int selected = frame->segmentPanel->labelCombo->GetSelection();
  frame->segmentPanel->labelCombo->SetSelection(0);
  const wxColour before = frame->segmentPanel->labelColourPicker->GetColour();
  double rgba[4];
  frame->lookupTableMask->GetTableValue(1, rgba);
  frame->segmentPanel->labelColourPicker->SetColour(wxColour(0, 255, 0));
  wxCommandEvent event;
  frame->OnSetLabelColor(event);
  gui::Pump(50);
  // Label 1's own colour comes back at the end, a failed assertion's
  // included, for the tests that follow.
  struct Restore {
    std::function<void()> back;
    ~Restore() { back(); }
  } restore{[&] {
    frame->lookupTableMask->SetTableValue(1, rgba);
    frame->lookupTableMask->Modified();
    frame->segmentPanel->SetLabels(frame->lookupTableMask);
    frame->segmentPanel->labelColourPicker->SetColour(before);
    frame->segmentPanel->labelCombo->SetSelection(selected);
    ClearDisplay(frame);
  }};

  vtkImageData* labels = frame->maskColorMap->GetOutput();
  EXPECT_LT(labels->GetNumberOfPoints(), static_cast<vtkIdType>(kNx) * kNy * kNz)
      << "the labels were coloured over the whole volume";
  // Every voxel is label 1 over black: each plane's slab is 0.4 of the new green.
  for (int v = 0; v < 3; ++v) {
    SCOPED_TRACE(v);
    vtkImageData* slab = frame->planeMapper[v]->GetInput();
    ASSERT_NE(slab, nullptr);
    int e[6];
    slab->GetExtent(e);
    EXPECT_NEAR(slab->GetScalarComponentAsDouble(e[0], e[2], e[4], 0), 0, 3);
    EXPECT_NEAR(slab->GetScalarComponentAsDouble(e[0], e[2], e[4], 1), 0.4 * 255, 3);
  }
}

// The View page shows the grey window as level and width; the DXA window
// shows two decimals and ignores a window upside down.
TEST_F(Display, WindowFieldsOfTheGreyAndTheDxaTables)
{
  const struct {
    float lower, upper;
    const char *level, *width;
  } windows[] = {{-1000, 3000, "1000", "4000"}, {7, 7, "7", "0"}};
  for (const auto& w : windows) {
    frame->SetWindowLevel(w.lower, w.upper);
    EXPECT_EQ(frame->viewPanel->windowLevelText->GetValue(), w.level);
    EXPECT_EQ(frame->viewPanel->windowWidthText->GetValue(), w.width);
    EXPECT_EQ(frame->lookupTable->GetTableRange()[0], w.lower);
  }

  auto* level = new wxTextCtrl(frame->viewPanel, wxID_ANY, "old");
  auto* width = new wxTextCtrl(frame->viewPanel, wxID_ANY, "old");
  frame->dxaLevelText = level;
  frame->dxaWidthText = width;
  frame->SetWindowLevelDXA(5, 1);
  EXPECT_FALSE(frame->lookupTableDXA);
  EXPECT_EQ(level->GetValue(), "old");
  frame->SetWindowLevelDXA(-1.0f, 0.333f);
  ASSERT_TRUE(frame->lookupTableDXA);
  EXPECT_NEAR(frame->lookupTableDXA->GetTableRange()[1], 0.333, 1e-6);
  EXPECT_EQ(level->GetValue(), "-0.32");  // -0.3335 x 100 + 0.5 cut toward zero
  EXPECT_EQ(width->GetValue(), "1.33");
  // The set command reads the two fields back as a window.
  level->ChangeValue("100");
  width->ChangeValue("40");
  wxCommandEvent set(wxEVT_BUTTON);
  frame->OnSetWindowLevelsDXA(set);
  EXPECT_FLOAT_EQ(static_cast<float>(frame->lookupTableDXA->GetTableRange()[0]), 80.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(frame->lookupTableDXA->GetTableRange()[1]), 120.0f);
  // The reset takes the DXA image's value range, -7.5 to 250, written in hundredths.
  frame->OnResetWindowLevelsDXA(set);
  EXPECT_FLOAT_EQ(static_cast<float>(frame->lookupTableDXA->GetTableRange()[0]), 80.0f) << "no DXA image yet";
  frame->connectorDXA = std::make_unique<ImageConnector<Volume>>();
  frame->connectorDXA->SetInput(
      gui::GreyVolume(3, 1, 2, [](unsigned x, unsigned, unsigned z) { return x == 2 && z == 1 ? 250.0f : -7.5f; }));
  frame->connectorDXA->Update();
  frame->OnResetWindowLevelsDXA(set);
  EXPECT_FLOAT_EQ(static_cast<float>(frame->lookupTableDXA->GetTableRange()[0]), -7.5f);
  EXPECT_FLOAT_EQ(static_cast<float>(frame->lookupTableDXA->GetTableRange()[1]), 250.0f);
  EXPECT_EQ(level->GetValue(), "121.25");
  EXPECT_EQ(width->GetValue(), "257.5");
  frame->connectorDXA.reset();
  frame->dxaLevelText = frame->dxaWidthText = nullptr;
  frame->lookupTableDXA = nullptr;
  level->Destroy();
  width->Destroy();
}

// The status readout of one voxel in its four forms.
TEST_F(Display, PixelReadoutOfGreyAndColourVoxelsWithAndWithoutLabels)
{
  gui::ShowGreyVolume(gui::GreyVolume(4, 3, 2, [](unsigned x, unsigned, unsigned) {
    return x == 1 ? 0.000125f : 1234567.0f;
  }));
  auto readout = [&](itk::Index<3> at) {
    frame->ShowPixelValues(at);
    return frame->statusBar->GetStatusText(1);
  };
  EXPECT_EQ(readout({{1, 2, 1}}), "position = [1,2,1]  location (LPS mm) = [1,2,1]  value = 0.000125");
  auto mask = MyFrame::MaskType::New();
  mask->SetRegions(frame->image->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(4);
  frame->mask = mask;
  frame->maskPresent = true;
  EXPECT_EQ(readout({{3, 0, 0}}), "position = [3,0,0]  location (LPS mm) = [3,0,0]  value = 1.23457e+06,  label = 4");

  auto colour = MyFrame::RGBImageType::New();
  colour->SetRegions(frame->image->GetLargestPossibleRegion());
  colour->Allocate();
  MyFrame::RGBPixelType red;
  red.Set(255, 0, 0);
  colour->FillBuffer(red);
  frame->imageRGB = colour;
  frame->SetRBGImage();
  frame->mask = mask;
  frame->maskPresent = true;
  EXPECT_EQ(readout({{0, 1, 0}}), "position = [0,1,0]  location (LPS mm) = [0,1,0]  value = [255,0,0]  label = 4");
  frame->maskPresent = false;
  EXPECT_EQ(readout({{0, 1, 0}}), "position = [0,1,0]  location (LPS mm) = [0,1,0]  value = [255,0,0]");
}

// A 4D series of three frames whose frame t holds the value t everywhere, and a
// mask series whose frame t holds the label t + 1.
void ShowSeries(MyFrame* f)
{
  auto series = MyFrame::Image4DType::New();
  MyFrame::Image4DType::RegionType region;
  region.SetSize({{8, 6, 4, 3}});
  series->SetRegions(region);
  series->Allocate();
  auto masks = MyFrame::Mask4DType::New();
  masks->SetRegions(region);
  masks->Allocate();
  const size_t frameVoxels = 8 * 6 * 4;
  for (int t = 0; t < 3; ++t) {
    std::fill_n(series->GetBufferPointer() + t * frameVoxels, frameVoxels, static_cast<float>(t));
    std::memset(masks->GetBufferPointer() + t * frameVoxels, t + 1, frameVoxels);
  }
  gui::ShowGreySeries(series, masks, 0);
}

TEST_F(Display, TimePointsSwitchFramesAndWriteTheMaskBack)
{
  ShowSeries(frame);
  ASSERT_TRUE(frame->mask);
  frame->mask->SetPixel({{1, 1, 1}}, 9);  // an edit at time point 0
  frame->SetTimepoint(0, 1);
  EXPECT_EQ(frame->image->GetPixel({{0, 0, 0}}), 1.0f);
  EXPECT_EQ(frame->connector->GetOutput()->GetScalarComponentAsDouble(0, 0, 0, 0), 1.0);
  EXPECT_EQ(frame->mask->GetPixel({{1, 1, 1}}), 2);
  EXPECT_EQ(frame->mask4D->GetPixel({{1, 1, 1, 0}}), 9);
  frame->SetTimepoint(1, 0);
  EXPECT_EQ(frame->mask->GetPixel({{1, 1, 1}}), 9);

  // After switches that left the mask alone the mask goes back into its own frame.
  frame->mask->SetPixel({{2, 2, 2}}, 7);
  frame->SetTimepoint(2, 1);
  EXPECT_EQ(frame->mask4D->GetPixel({{2, 2, 2, 0}}), 7);
  EXPECT_EQ(frame->mask4D->GetPixel({{2, 2, 2, 2}}), 3);
  EXPECT_EQ(frame->timeScrollBar->GetToolTipText(),
            wxString::Format("2 of %d", frame->timeScrollBar->GetRange()));
}

TEST_F(Display, MismatchedMaskSeriesIsKept)
{
  ShowSeries(frame);
  auto shorter = MyFrame::Mask4DType::New();
  MyFrame::Mask4DType::RegionType region;
  region.SetSize({{8, 6, 4, 2}});
  shorter->SetRegions(region);
  shorter->Allocate();
  shorter->FillBuffer(5);
  frame->mask4D = shorter;
  frame->SetTimepoint(0, 1);
  // Neither the series nor the shown mask is wiped.
  EXPECT_EQ(frame->mask4D.GetPointer(), shorter.GetPointer());
  EXPECT_EQ(frame->mask4D->GetPixel({{0, 0, 0, 1}}), 5);
  EXPECT_EQ(frame->mask->GetPixel({{0, 0, 0}}), 1);
}

}  // namespace
