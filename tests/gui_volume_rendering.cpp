// The 3D view on the real main window: its interaction style, the volume
// rendering switch and presets, the lights, and the stored camera positions.
// Every test empties the image set and puts back the controls it changed.
#include "GuiHarness.h"

#include "MouseInteractorStylePP.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "Identifiers.h"
#include "Settings.h"
#include "View3DState.h"
#include "ViewPanel.h"
#include "VolumeRendering.h"
#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkCameraPass.h>
#include <vtkDepthOfFieldPass.h>
#include <vtkRenderPassCollection.h>
#include <vtkRenderStepsPass.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSSAOPass.h>
#include <vtkSequencePass.h>
#include <vtkShadowMapBakerPass.h>
#include <vtkMath.h>
#include <vtkPlane.h>
#include <vtkPlaneCollection.h>
#include <vtkUnsignedCharArray.h>
#include <vtkLight.h>
#include <vtkLightCollection.h>
#include <vtkVolumeMapper.h>

#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

using Volume = MyFrame::ImageType;

// A 24^3 volume: 1000 in the central 12^3 cube, 0 around it.
Volume::Pointer CubeVolume()
{
  const auto inside = [](unsigned c) { return c >= 6 && c < 18; };
  return gui::GreyVolume(24, 24, 24, [&](unsigned x, unsigned y, unsigned z) {
    return inside(x) && inside(y) && inside(z) ? 1000.0f : 0.0f;
  });
}

// Every pixel of the 3D view, red, green, blue.
std::vector<unsigned char> ViewPixels(MyFrame* f)
{
  f->viewWindow[3]->Render();
  const int* size = f->renderWindow[3]->GetSize();
  auto pixels = vtkSmartPointer<vtkUnsignedCharArray>::New();
  f->renderWindow[3]->GetPixelData(0, 0, size[0] - 1, size[1] - 1, 0, pixels);
  return std::vector<unsigned char>(pixels->GetPointer(0), pixels->GetPointer(0) + pixels->GetNumberOfValues());
}

// Fraction of the pixels whose colour differs by more than a small margin.
double ChangedFraction(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
  if (a.size() != b.size() || a.empty())
    return 1.0;
  size_t changed = 0;
  for (size_t i = 0; i + 2 < a.size(); i += 3) {
    const int d = std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]);
    if (d > 30)
      ++changed;
  }
  return static_cast<double>(changed) / (a.size() / 3);
}

class View3D : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    ASSERT_NE(f, nullptr);
    VolPanel* p = f->settings->volPanel;
    for (wxTextCtrl* t : {p->ambient, p->diffuse, p->specular, p->specularPower, p->opacity, p->rangeMin, p->rangeMax,
                          p->opacityUnitDistance, p->lightIntensity})
      texts[t] = t->GetValue();
    for (wxCheckBox* c : {static_cast<wxCheckBox*>(f->viewPanel->cameraLightCheck),
                          static_cast<wxCheckBox*>(f->viewPanel->diagonalLightCheck),
                          static_cast<wxCheckBox*>(f->viewPanel->topLightCheck),
                          static_cast<wxCheckBox*>(f->viewPanel->skyLightCheck),
                          static_cast<wxCheckBox*>(f->viewPanel->shadingCheck)})
      checks[c] = c->GetValue();
    opacityBar = f->viewPanel->volumeOpacityBar->GetThumbPosition();
    planes = f->planes;
    storedView = f->storedView;
    configurationFile = f->configurationFile;
  }
  void TearDown() override
  {
    wxCommandEvent event;
    f->volumeToggle->SetValue(false);
    f->OnSetVolumeRendering(event);
    for (auto& t : texts)
      t.first->ChangeValue(t.second);
    for (auto& c : checks)
      c.first->SetValue(c.second);
    f->viewPanel->volumePresetCombo->Clear();
    f->viewPanel->volumeOpacityBar->SetThumbPosition(opacityBar);
    f->planes = planes;
    f->storedView = storedView;
    f->configurationFile = configurationFile;
    f->RemoveAllActors();
    f->RemoveAllPoints();
    f->RemoveAllRectangles();
    for (MyScrollBar* bar : f->sliceScrollBar) {
      bar->SetScrollbar(0, 1, 1, 10);
      bar->Disable();
      bar->UnsetToolTip();
    }
    f->slice = {{0, 0, 0}};
    f->image = Volume::New();
    f->connector.reset();
    f->imageShown = f->colorImage = f->maskPresent = false;
    f->volumeRendering = false;
    f->SetLights();
    f->Render();
    gui::Pump(50);
  }
  void Show(Volume::Pointer image) { gui::ShowGreyVolume(image); }
  // Label 1 in the lower x half of the cube, label 2 in its upper half.
  void ShowHalvedCubeMask()
  {
    f->MakeEmptyMask();
    for (unsigned z = 6; z < 18; ++z)
      for (unsigned y = 6; y < 18; ++y)
        for (unsigned x = 6; x < 18; ++x)
          f->mask->SetPixel({{x, y, z}}, x < 12 ? 1 : 2);
    f->maskPresent = true;
    f->PointMaskConnectorAtMask();
    f->OpenImageMask();
  }
  // The cube shown with its volume in the first preset ("Rainbow").
  void ShowCubeVolume()
  {
    Show(CubeVolume());
    f->viewPanel->volumePresetCombo->SetSelection(0);
    f->volumeToggle->SetValue(true);
    wxCommandEvent event;
    f->OnSetVolumeRendering(event);
  }

  MyFrame* f = nullptr;
  std::map<wxTextCtrl*, wxString> texts;
  std::map<wxCheckBox*, bool> checks;
  int opacityBar = 0;
  bool planes = true;
  MyFrame::StoredView storedView;
  std::string configurationFile;
};

}  // namespace

TEST_F(View3D, InteractionStyleIsInstalledOnTheThreeDView)
{
  auto* style = MouseInteractorStylePP::SafeDownCast(f->viewWindow[3]->GetInteractorStyle());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->frame, f);
  EXPECT_FALSE(style->GetAutoAdjustCameraClippingRange());
  EXPECT_STREQ(style->GetClassName(), "MouseInteractorStylePP");
  EXPECT_TRUE(style->IsA("vtkInteractorStyleTrackballCamera"));
}

TEST_F(View3D, DragTurnsTheCameraUprightAndTheWheelDolliesUntilTheBurstSettles)
{
  Show(CubeVolume());
  auto* style = MouseInteractorStylePP::SafeDownCast(f->viewWindow[3]->GetInteractorStyle());
  ASSERT_NE(style, nullptr);
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  auto savedCamera = vtkSmartPointer<vtkCamera>::New();
  savedCamera->DeepCopy(camera);
  const bool savedRoll = f->allowRoll;
  const auto lookFromFront = [&] {
    camera->ParallelProjectionOff();
    camera->SetFocalPoint(0, 0, 0);
    camera->SetPosition(0, -100, 0);
    camera->SetViewUp(0, 0, 1);
  };
  style->SetCurrentRenderer(f->renderer[3]);
  vtkRenderWindowInteractor* rwi = style->GetInteractor();
  const int* size = f->renderWindow[3]->GetSize();
  const auto drag = [&](int dx, int dy) {
    // Each new event position makes the one before it the last position.
    rwi->SetEventPosition(50, 50);
    rwi->SetEventPosition(50 + dx, 50 + dy);
    style->Rotate();
  };
  // The camera's right-hand axis; horizontal as long as the view does not roll.
  const auto rightZ = [&] {
    double position[3], focal[3], up[3], direction[3], right[3];
    camera->GetPosition(position);
    camera->GetFocalPoint(focal);
    camera->GetViewUp(up);
    for (int k = 0; k < 3; ++k)
      direction[k] = focal[k] - position[k];
    vtkMath::Cross(direction, up, right);
    vtkMath::Normalize(right);
    return right[2];
  };

  // A sideways drag turns about the vertical by -20 / width degrees per pixel and motion factor.
  lookFromFront();
  f->allowRoll = false;
  drag(12, 0);
  double position[3];
  camera->GetPosition(position);
  const double turned = vtkMath::DegreesFromRadians(std::atan2(-position[0], -position[1]));
  EXPECT_NEAR(std::abs(turned), 20.0 / size[0] * 12 * style->GetMotionFactor(), 1e-6);
  // Tilt, then turn: without roll the view stays level, with roll it leans.
  for (bool roll : {false, true}) {
    lookFromFront();
    f->allowRoll = roll;
    drag(0, 40);
    drag(40, 0);
    if (roll)
      EXPECT_GT(std::abs(rightZ()), 1e-3);
    else
      EXPECT_NEAR(rightZ(), 0.0, 1e-9);
  }

  // A wheel step moves the camera by its factor; the burst ends 150 ms after the last step.
  lookFromFront();
  style->DoWheelDolly(1.25);
  EXPECT_NEAR(camera->GetDistance(), 80.0, 1e-6);
  EXPECT_TRUE(style->wheelDollyActive);
  ASSERT_NE(style->settleTimer, nullptr);
  EXPECT_TRUE(style->settleTimer->IsRunning());
  for (int i = 0; i < 40 && style->wheelDollyActive; ++i)
    gui::Pump(20);
  EXPECT_FALSE(style->wheelDollyActive);

  f->allowRoll = savedRoll;
  camera->DeepCopy(savedCamera);
}

TEST_F(View3D, VolumeSwitchChangesTheThreeDViewAndOffRestoresIt)
{
  Show(CubeVolume());
  f->planes = false;
  f->ClearPlanes();
  f->Render();
  gui::Pump(50);
  const std::vector<unsigned char> before = ViewPixels(f);

  // A grey image lists the seven grey presets.
  ASSERT_EQ(f->viewPanel->volumePresetCombo->GetCount(), 7u);
  EXPECT_EQ(f->viewPanel->volumePresetCombo->GetString(0), "Rainbow");
  f->viewPanel->volumePresetCombo->SetSelection(4);  // "Realistic CT"
  wxCommandEvent event;
  f->volumeToggle->SetValue(true);
  f->OnSetVolumeRendering(event);
  gui::Pump(100);
  EXPECT_TRUE(f->volumeRendering);
  ASSERT_NE(f->volumeRenderer, nullptr);
  ASSERT_TRUE(f->volumeRenderer->volume);
  EXPECT_TRUE(f->renderer[3]->HasViewProp(f->volumeRenderer->volume));
  // The preset wrote its defaults and the renderer took them.
  EXPECT_EQ(f->settings->volPanel->rangeMin->GetValue(), "40");
  EXPECT_DOUBLE_EQ(f->volumeRenderer->windowHigh, 100.0);
  // The cube covers a good part of the view.
  EXPECT_GT(ChangedFraction(before, ViewPixels(f)), 0.02);

  f->volumeToggle->SetValue(false);
  f->OnSetVolumeRendering(event);
  gui::Pump(100);
  EXPECT_FALSE(f->volumeRendering);
  EXPECT_FALSE(f->renderer[3]->HasViewProp(f->volumeRenderer->volume));
  EXPECT_LT(ChangedFraction(before, ViewPixels(f)), 0.002);
}

TEST_F(View3D, MaskShadedColoursGrownLabelsInsideTheMask)
{
  // Label 1 fills the cube's lower x half, label 2 its upper half; only label 1 has a range.
  Show(CubeVolume());
  ShowHalvedCubeMask();
  const auto savedSet = f->thresholdSet;
  const wxString savedRadius = f->segmentPanel->morphologyRadiusText->GetValue();
  f->thresholdSet.fill(0);
  f->thresholdSet[0] = 1;
  f->segmentPanel->morphologyRadiusText->ChangeValue("1");
  auto* presets = f->viewPanel->volumePresetCombo;
  presets->Append("Mask shaded");
  presets->SetSelection(static_cast<int>(presets->GetCount()) - 1);
  wxCommandEvent event;
  f->volumeToggle->SetValue(true);
  f->OnSetVolumeRendering(event);
  gui::Pump(50);
  f->thresholdSet = savedSet;
  f->segmentPanel->morphologyRadiusText->ChangeValue(savedRadius);

  ASSERT_TRUE(f->view3D->rgbaVolume);
  const auto voxel = [&](unsigned x) { return f->view3D->rgbaVolume->GetPixel({{x, 12, 12}}); };
  // Label 1 grew one voxel into label 2: that voxel takes label 1's red.
  EXPECT_EQ(voxel(12)[0], 184);
  EXPECT_EQ(voxel(12)[1], 0);
  EXPECT_EQ(voxel(14)[0], 0);
  EXPECT_EQ(voxel(14)[1], 184);
  EXPECT_EQ(voxel(14)[3], 255);
  // The growth reaches outside the mask, where nothing is seen.
  EXPECT_EQ(voxel(5)[0], 184);
  EXPECT_EQ(voxel(5)[3], 0);
  EXPECT_EQ(f->mask->GetPixel({{12, 12, 12}}), 2);
  f->mask = nullptr;
  f->maskPresent = false;
}

// The 8-bit volume of a stretching preset and the "Mask shaded" colours
// without a label to grow, voxel by voxel against the plain rules: values
// stretched from the smallest to the largest onto 0 to 255, the colour of the
// mask's own label and the opacity of the grey value inside the mask.
TEST_F(View3D, ByteAndMaskShadedVolumesFollowEveryVoxel)
{
  // Grey 40 x - 7 y + 3 z - 100 (-261 to 889) on 24^3 voxels; label 1 below
  // x = 12, label 2 from there, inside the central cube only.
  Show(gui::GreyVolume(24, 24, 24, [](unsigned x, unsigned y, unsigned z) {
    return 40.0f * x - 7.0f * y + 3.0f * z - 100.0f;
  }));
  const float lowest = -100.0f - 7.0f * 23, highest = 40.0f * 23 + 3.0f * 23 - 100.0f;
  auto* presets = f->viewPanel->volumePresetCombo;
  presets->SetSelection(0);  // "Rainbow" stretches the whole range
  wxCommandEvent event;
  f->volumeToggle->SetValue(true);
  f->OnSetVolumeRendering(event);
  gui::Pump(50);
  ASSERT_TRUE(f->view3D->volumeImage);
  const auto grey = [](unsigned x, unsigned y, unsigned z) { return 40.0f * x - 7.0f * y + 3.0f * z - 100.0f; };
  const auto inCube = [](unsigned c) { return c >= 6 && c < 18; };
  for (unsigned z = 0; z < 24; ++z)
    for (unsigned y = 0; y < 24; ++y)
      for (unsigned x = 0; x < 24; ++x) {
        const double stretched =
            (static_cast<double>(grey(x, y, z)) - lowest) * (255.0 / (static_cast<double>(highest) - lowest));
        ASSERT_EQ(f->view3D->volumeImage->GetPixel({{x, y, z}}),
                  static_cast<unsigned char>(std::clamp(stretched, 0.0, 255.0)))
            << x << " " << y << " " << z;
      }
  f->volumeToggle->SetValue(false);
  f->OnSetVolumeRendering(event);

  ShowHalvedCubeMask();
  const auto savedSet = f->thresholdSet;
  f->thresholdSet.fill(0);
  presets->Append("Mask shaded");
  presets->SetSelection(static_cast<int>(presets->GetCount()) - 1);
  f->volumeToggle->SetValue(true);
  f->OnSetVolumeRendering(event);
  gui::Pump(50);
  f->thresholdSet = savedSet;
  ASSERT_TRUE(f->view3D->rgbaVolume);
  // The views' range: the grey range itself.
  const float lo = std::floor(lowest), hi = std::ceil(highest);
  for (unsigned z = 0; z < 24; ++z)
    for (unsigned y = 0; y < 24; ++y)
      for (unsigned x = 0; x < 24; ++x) {
        const bool labelled = inCube(x) && inCube(y) && inCube(z);
        const auto rgba = f->view3D->rgbaVolume->GetPixel({{x, y, z}});
        const int red = labelled && x < 12 ? 184 : 0, green = labelled && x >= 12 ? 184 : 0;
        const int alpha =
            labelled ? static_cast<int>(std::clamp(std::floor(255.0f * (grey(x, y, z) - lo) / (hi - lo)), 0.0f, 255.0f))
                     : 0;
        ASSERT_EQ(rgba[0], red) << x << " " << y << " " << z;
        ASSERT_EQ(rgba[1], green) << x << " " << y << " " << z;
        ASSERT_EQ(rgba[3], alpha) << x << " " << y << " " << z;
      }
  EXPECT_EQ(f->mask->GetPixel({{12, 12, 12}}), 2);
  f->mask = nullptr;
  f->maskPresent = false;
}

TEST_F(View3D, DragAndOpacityBarMoveTheShownVolumesSettings)
{
  Show(CubeVolume());
  f->viewPanel->volumePresetCombo->SetSelection(0);  // "Rainbow": window 70 to 140
  wxCommandEvent event;
  f->volumeToggle->SetValue(true);
  f->OnSetVolumeRendering(event);
  gui::Pump(50);
  ASSERT_TRUE(f->volumeRendering);

  f->ChangeVolumeRendering(10, -20);
  EXPECT_EQ(f->settings->volPanel->rangeMin->GetValue(), "71.000000");
  EXPECT_EQ(f->settings->volPanel->rangeMax->GetValue(), "138.000000");
  EXPECT_DOUBLE_EQ(f->volumeRenderer->windowLow, 71.0);

  f->viewPanel->volumeOpacityBar->SetThumbPosition(200);
  wxScrollEvent scroll;
  f->OnSetOpacity(scroll);
  EXPECT_EQ(f->settings->volPanel->opacity->GetValue(), "0.008000");
  EXPECT_NEAR(f->volumeRenderer->opacity, 0.008, 1e-6);
}

TEST_F(View3D, RenderEffectsBuildTheirPassesSamplesAndLayers)
{
  Show(CubeVolume());
  ViewPanel* page = f->viewPanel;
  VolPanel* p = f->settings->volPanel;
  const std::array<wxString, 3> saved{{p->ssaoRadius->GetValue(), p->ssaoBias->GetValue(), p->ssaoKernelSize->GetValue()}};
  p->ssaoRadius->ChangeValue("0.5");
  p->ssaoBias->ChangeValue("0.01");
  p->ssaoKernelSize->ChangeValue("5000");
  const bool antiAliasing = page->antiAliasingCheck->GetValue();
  const auto send = [&](MyCheckBox* check, int id, bool ticked) {
    check->SetValue(ticked);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetInt(ticked ? 1 : 0);
    f->GetEventHandler()->ProcessEvent(event);
  };

  // Depth of field over occlusion over the standard steps, read from the settings.
  page->antiAliasingCheck->SetValue(true);
  page->occlusionCheck->SetValue(true);
  send(page->depthOfFieldCheck, ID_DEPTH_OF_FIELD, true);
  auto* depth = vtkDepthOfFieldPass::SafeDownCast(f->renderer[3]->GetPass());
  ASSERT_NE(depth, nullptr);
  auto* ssao = vtkSSAOPass::SafeDownCast(depth->GetDelegatePass());
  ASSERT_NE(ssao, nullptr);
  EXPECT_DOUBLE_EQ(ssao->GetRadius(), 500.0);
  EXPECT_NEAR(ssao->GetBias(), 10.0, 1e-4);
  EXPECT_EQ(ssao->GetKernelSize(), 1000u);
  EXPECT_NE(vtkRenderStepsPass::SafeDownCast(ssao->GetDelegatePass()), nullptr);
  // The window keeps at most what the display offers, and 0 for a single sample.
  for (int v = 0; v < 4; ++v)
    EXPECT_GT(f->renderWindow[v]->GetMultiSamples(), 1) << v;
  page->antiAliasingCheck->SetValue(false);
  page->occlusionCheck->SetValue(false);
  send(page->depthOfFieldCheck, ID_DEPTH_OF_FIELD, false);
  EXPECT_EQ(f->renderer[3]->GetPass(), nullptr);
  for (int v = 0; v < 4; ++v)
    EXPECT_LE(f->renderWindow[v]->GetMultiSamples(), 1) << v;

  // Shadows: a camera pass whose sequence bakes the shadow map at 2048.
  send(page->shadowCheck, ID_ADD_SHADOW, true);
  auto* camera = vtkCameraPass::SafeDownCast(f->renderer[3]->GetPass());
  ASSERT_NE(camera, nullptr);
  auto* sequence = vtkSequencePass::SafeDownCast(camera->GetDelegatePass());
  ASSERT_NE(sequence, nullptr);
  auto* baker = vtkShadowMapBakerPass::SafeDownCast(sequence->GetPasses()->GetItemAsObject(0));
  ASSERT_NE(baker, nullptr);
  EXPECT_EQ(baker->GetResolution(), 2048u);
  send(page->shadowCheck, ID_ADD_SHADOW, false);
  EXPECT_EQ(f->renderer[3]->GetPass(), nullptr);

  // The reflection puts the 3D renderer on a second layer.
  send(page->reflectionCheck, ID_ADD_REFLECTION, true);
  EXPECT_EQ(f->renderer[3]->GetLayer(), 1);
  EXPECT_EQ(f->renderWindow[3]->GetNumberOfLayers(), 2);
  send(page->reflectionCheck, ID_ADD_REFLECTION, false);
  EXPECT_EQ(f->renderer[3]->GetLayer(), 0);
  EXPECT_EQ(f->renderWindow[3]->GetNumberOfLayers(), 1);

  p->ssaoRadius->ChangeValue(saved[0]);
  p->ssaoBias->ChangeValue(saved[1]);
  p->ssaoKernelSize->ChangeValue(saved[2]);
  send(page->antiAliasingCheck, ID_ANTI_ALIASING, antiAliasing);
}

TEST_F(View3D, LightsShareTheIntensity)
{
  f->settings->volPanel->lightIntensity->ChangeValue("4");
  for (MyCheckBox* c : {f->viewPanel->diagonalLightCheck, f->viewPanel->topLightCheck, f->viewPanel->skyLightCheck})
    c->SetValue(false);
  f->viewPanel->cameraLightCheck->SetValue(true);
  f->SetLights();
  vtkLightCollection* lights = f->renderer[3]->GetLights();
  ASSERT_EQ(lights->GetNumberOfItems(), 1);
  lights->InitTraversal();
  vtkLight* only = lights->GetNextItem();
  EXPECT_TRUE(only->LightTypeIsCameraLight());
  EXPECT_DOUBLE_EQ(only->GetIntensity(), 4.0);

  for (MyCheckBox* c : {f->viewPanel->diagonalLightCheck, f->viewPanel->topLightCheck, f->viewPanel->skyLightCheck})
    c->SetValue(true);
  f->SetLights();
  ASSERT_EQ(lights->GetNumberOfItems(), 4);
  lights->InitTraversal();
  while (vtkLight* light = lights->GetNextItem())
    EXPECT_DOUBLE_EQ(light->GetIntensity(), 1.0);

  // The top light follows the camera: 1000 along its view-up, aimed at it.
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  camera->SetPosition(0, -300, 0);
  camera->SetFocalPoint(0, 0, 0);
  camera->SetViewUp(0, 0, 1);
  f->UpdateLightPosition();
  lights->InitTraversal();
  vtkLight* last = nullptr;
  while (vtkLight* light = lights->GetNextItem())
    last = light;
  ASSERT_NE(last, nullptr);  // the top light is made last
  EXPECT_NEAR(last->GetPosition()[2], 1000.0, 1e-9);
  EXPECT_NEAR(last->GetFocalPoint()[1], -300.0, 1e-9);
}

// A light box changed while the volume is drawn without shading, which
// takes no light, says so; with shading on, or with no volume shown, the
// lights do change what is shown and nothing is said.
TEST_F(View3D, LightsChangedOnAnUnshadedVolumeSaySo)
{
  const wxString note = "Shading is off, so the lights do not change the volume; tick \"shading\" to light it.";
  const struct {
    const char* what;
    bool volume, shading, said;
  } cases[] = {
      {"volume without shading", true, false, true},
      {"volume with shading", true, true, false},
      {"no volume", false, false, false},
  };
  MyCheckBox* sky = f->viewPanel->skyLightCheck;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f->viewPanel->shadingCheck->SetValue(c.shading);
    if (c.volume)
      ShowCubeVolume();
    else
      Show(CubeVolume());
    ASSERT_EQ(f->volumeRendering, c.volume);
    if (c.volume)
      ASSERT_EQ(f->volumeRenderer->shade, c.shading) << "the volume is drawn as the box says";
    const size_t before = f->outputPane->GetValue().length();
    sky->SetValue(!sky->GetValue());
    wxCommandEvent ticked(wxEVT_CHECKBOX, ID_LIGHTS);
    ticked.SetEventObject(sky);
    ticked.SetInt(sky->GetValue() ? 1 : 0);
    sky->GetEventHandler()->ProcessEvent(ticked);
    EXPECT_EQ(f->View3D().skyLightOn, sky->GetValue()) << "the lights follow the box";
    const wxString printed = f->outputPane->GetValue().Mid(before).Strip(wxString::both);
    EXPECT_EQ(printed, c.said ? note : wxString()) << printed;
    wxCommandEvent event;
    f->volumeToggle->SetValue(false);
    f->OnSetVolumeRendering(event);
  }
}

TEST_F(View3D, StoredViewIsRestoredAfterPanning)
{
  char pattern[] = "/tmp/vexalo-view-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  f->configurationFile = root + "/init.ini";
  // No view stored: restoring does nothing.
  f->storedView = MyFrame::StoredView();
  Show(CubeVolume());
  wxCommandEvent event;
  f->statusBar->SetStatusText("", 1);
  f->OnRestoreView(event);
  EXPECT_EQ(f->statusBar->GetStatusText(1), "");

  double focus[3];
  f->renderer[0]->GetActiveCamera()->GetFocalPoint(focus);
  const double scale = f->renderer[0]->GetActiveCamera()->GetParallelScale();
  f->OnStoreView(event);
  EXPECT_EQ(f->statusBar->GetStatusText(1), "View stored");

  f->renderer[0]->GetActiveCamera()->SetFocalPoint(focus[0] + 5, focus[1], focus[2] + 3);
  f->renderer[0]->GetActiveCamera()->SetParallelScale(scale * 2);
  f->OnRestoreView(event);
  EXPECT_EQ(f->statusBar->GetStatusText(1), "View restored");
  double restored[3];
  f->renderer[0]->GetActiveCamera()->GetFocalPoint(restored);
  EXPECT_NEAR(restored[0], focus[0], 1e-3);
  EXPECT_NEAR(restored[2], focus[2], 1e-3);
  EXPECT_NEAR(f->renderer[0]->GetActiveCamera()->GetParallelScale(), scale, 1e-3 * scale);

  // The view comes back from memory, even when the file holds another one by now.
  const MyFrame::StoredView stored = f->storedView;
  f->storedView.scale[0] = scale * 3;
  ASSERT_TRUE(f->WriteInit());
  f->storedView = stored;
  f->renderer[0]->GetActiveCamera()->SetParallelScale(scale * 2);
  f->OnRestoreView(event);
  EXPECT_NEAR(f->renderer[0]->GetActiveCamera()->GetParallelScale(), scale, 1e-3 * scale);
  std::system(("rm -rf '" + root + "'").c_str());
}

TEST_F(View3D, StoringWithoutAWritableFileSaysNothingStored)
{
  Show(CubeVolume());
  f->configurationFile = "/proc/vexalo-no-such-dir/init.ini";
  f->statusBar->SetStatusText("", 1);
  wxCommandEvent event;
  f->OnStoreView(event);
  EXPECT_NE(f->statusBar->GetStatusText(1), "View stored");
  f->configurationWriteFailureReported = false;
}

namespace {

// The origin of the plane that clips the shown volume; false when nothing clips it.
bool VolumeClipOrigin(MyFrame* f, double origin[3])
{
  vtkPlaneCollection* planes = f->volumeRenderer->CurrentMapper()->GetClippingPlanes();
  if (planes == nullptr || planes->GetNumberOfItems() == 0)
    return false;
  planes->GetItem(0)->GetOrigin(origin);
  return true;
}

}  // namespace

TEST_F(View3D, SliceStepsLeaveTheAnimationsAndOnlyAClippedVolumeFollowsThem)
{
  ShowCubeVolume();
  ASSERT_TRUE(f->volumeRendering);
  wxCommandEvent event;
  wxCheckBox* clip = f->settings->volPanel->clipOblique;
  const bool clipped = clip->GetValue();
  auto startAnimations = [&] {
    f->rotateToggle->SetValue(true);
    f->OnRotate(event);
    f->timePlayToggle->SetValue(true);
    f->OnScrollTime(event);
    ASSERT_TRUE(f->rotating && f->scrollTime && f->animationTimer->IsRunning());
  };
  auto expectRunning = [&](const char* step) {
    EXPECT_TRUE(f->rotating) << step;
    EXPECT_TRUE(f->rotateToggle->GetValue()) << step;
    EXPECT_TRUE(f->scrollTime) << step;
    EXPECT_TRUE(f->timePlayToggle->GetValue()) << step;
    EXPECT_TRUE(f->animationTimer->IsRunning()) << step;
  };

  // Orthogonal slices: the volume has nothing to follow and nothing stops.
  clip->SetValue(false);
  startAnimations();
  f->sliceScrollBar[0]->SetThumbPositionInverse(3);
  f->OnScrollOf(0);
  expectRunning("bar of view 1");
  f->View3DKeyPressed('T');
  expectRunning("slice key");
  f->StopRotateAndScroll();

  // Oblique and clipped: the clipping plane moves with every step, by bar and by key.
  clip->SetValue(true);
  f->OnSliceView(event);
  ASSERT_EQ(f->obliqueMode, 1);
  startAnimations();
  double origin[3];
  f->sliceScrollBar[0]->SetThumbPositionInverse(5);
  f->OnScrollOf(0);
  expectRunning("clipped bar");
  ASSERT_TRUE(VolumeClipOrigin(f, origin));
  EXPECT_NEAR(origin[1], f->crosshairPoint[1], 1e-9);
  for (int key : {'T', 'I'}) {
    f->View3DKeyPressed(key);
    ASSERT_TRUE(VolumeClipOrigin(f, origin));
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(origin[i], f->obliquePoint[i], 1e-9) << char(key) << i;
    expectRunning("clipped key");
  }
  f->StopRotateAndScroll();
  f->OnSliceView(event);
  f->OnSliceView(event);
  clip->SetValue(clipped);
}

namespace {

// Screen point of a position in view v's window.
wxPoint OnScreen(MyFrame* f, int v, double fx, double fy)
{
  const wxSize size = f->viewWindow[v]->GetClientSize();
  return f->viewWindow[v]->ClientToScreen(wxPoint(static_cast<int>(size.x * fx), static_cast<int>(size.y * fy)));
}

}  // namespace

// With the pointer and buttons of the display itself: a right drag in the 3D
// view moves the volume window, and every running animation goes on.
TEST_F(View3D, VolumeWindowDragsStopNoAnimation)
{
  ShowCubeVolume();
  ASSERT_TRUE(f->volumeRendering);
  wxCommandEvent event;
  const auto pump = gui::PumpWhileTicking;
  const auto move = [&](const wxPoint& to) {
    gui::MovePointerTo(to);
    pump(100);
  };
  const auto button = [&](unsigned which, bool down) {
    gui::PointerButton(which, down);
    pump(100);
  };
  move(OnScreen(f, 3, 0.5, 0.5));
  if (wxGetMousePosition() != OnScreen(f, 3, 0.5, 0.5))
    GTEST_SKIP() << "the pointer cannot be moved on this display";

  enum class Other { Rotation, SlicePlayback };
  const auto start = [&](Other other) {
    if (other == Other::Rotation) {
      f->rotateToggle->SetValue(true);
      f->OnRotate(event);
    } else {
      f->OnScrollSlices1(event);
    }
    f->timePlayToggle->SetValue(true);
    f->OnScrollTime(event);
    ASSERT_TRUE(f->scrollTime && f->animationTimer->IsRunning());
    // Ticks far apart, so that the pointer's events are not kept waiting
    // behind software-rendered frames; what matters is that nothing stops.
    f->animationTimer->Start(1500);
  };
  const auto expectRunning = [&](Other other) {
    if (other == Other::Rotation) {
      EXPECT_TRUE(f->rotating);
      EXPECT_TRUE(f->rotateToggle->GetValue());
    } else {
      EXPECT_TRUE(f->scrollSlices[0]);
    }
    EXPECT_TRUE(f->scrollTime);
    EXPECT_TRUE(f->timePlayToggle->GetValue());
    EXPECT_TRUE(f->animationTimer->IsRunning());
  };

  // Each drag starts where the pointer already is: a move made with no
  // button down may reach the view only with the next press, and a move back
  // to the middle would then undo the drag before it.
  double from = 0.5;
  for (Other other : {Other::Rotation, Other::SlicePlayback}) {
    SCOPED_TRACE(other == Other::Rotation ? "rotation" : "slice playback");
    start(other);
    const wxString before = f->settings->volPanel->rangeMin->GetValue();
    button(3, true);
    move(OnScreen(f, 3, from + 0.1, 1.0 - from - 0.1));
    // A software-rendered frame of the playback can keep the motion waiting
    // on a busy machine; the window moves while the button is still down.
    for (int wait = 0; wait < 30 && f->settings->volPanel->rangeMin->GetValue() == before; ++wait)
      pump(100);
    move(OnScreen(f, 3, from + 0.2, 1.0 - from - 0.2));
    button(3, false);
    from += 0.2;
    EXPECT_NE(f->settings->volPanel->rangeMin->GetValue(), before) << "the drag moved the volume window";
    expectRunning(other);
    f->StopRotateAndScroll();
  }
}

TEST_F(View3D, ClearReleasesTheVolumeAndListsThePresetsOfAnEmptyWindow)
{
  ShowCubeVolume();
  ASSERT_TRUE(f->volumeRendering);
  vtkVolumeMapper* mapper = f->volumeRenderer->CurrentMapper();
  ASSERT_NE(mapper->GetInputDataObject(0, 0), nullptr);
  f->maskPresent = true;
  f->UpdateVolumeRenderingTypes();
  ASSERT_EQ(f->viewPanel->volumePresetCombo->GetString(0), "Mask");

  f->Minimalclear();
  EXPECT_FALSE(f->volumeRendering);
  EXPECT_EQ(mapper->GetInputDataObject(0, 0), nullptr);
  EXPECT_EQ(f->viewPanel->volumePresetCombo->GetCount(), 7u);
  EXPECT_EQ(f->viewPanel->volumePresetCombo->GetString(0), "Rainbow");
}

TEST_F(View3D, MouseMovesDuringRotationTurnTheViewButStepNoTime)
{
  Show(CubeVolume());
  auto* style = MouseInteractorStylePP::SafeDownCast(f->viewWindow[3]->GetInteractorStyle());
  ASSERT_NE(style, nullptr);
  f->timeScrollBar->SetScrollbar(0, 1, 5, 1);
  f->currentTimepoint = 0;
  f->rotating = f->scrollTime = true;
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  double p0[3], p1[3];
  camera->GetPosition(p0);
  for (int i = 0; i < 3; ++i) {
    f->previousTick = std::chrono::steady_clock::now() - std::chrono::milliseconds(200);
    style->OnMouseMove();
  }
  camera->GetPosition(p1);
  EXPECT_EQ(f->timeScrollBar->GetThumbPosition(), 0);
  EXPECT_EQ(f->currentTimepoint, 0);
  EXPECT_GT(std::sqrt(vtkMath::Distance2BetweenPoints(p0, p1)), 1e-3);
  f->rotating = f->scrollTime = false;
  f->timeScrollBar->SetScrollbar(0, 1, 1, 1);
}

// A copy made for the volume is shown again while the data it was made of is
// as it was, and made anew once an edit changes that data or a setting that
// its voxels follow. A mark written into the copy tells which: it stays when
// the copy is shown again, and it is gone when the copy is made anew, which
// must then follow the edit.
TEST_F(View3D, VolumeCopiesAreMadeAnewOnlyWhenTheirDataChanged)
{
  const itk::Index<3> centre{{12, 12, 12}}, beside{{13, 12, 12}};
  const unsigned char mark = 77;
  const struct {
    const char* name;
    const char* preset;
    bool growLabelOne;  // label 1 has a range and grows by the morphology radius
    std::function<void(MyFrame&)> edit;
    std::function<void(MyFrame&)> remade;  // checks the copy made anew; empty when it is shown again
  } cases[] = {
      {"stretched bytes, nothing changed", "Rainbow", false, [](MyFrame&) {}, {}},
      {"mask shaded, nothing changed", "Mask shaded", false, [](MyFrame&) {}, {}},
      {"grown mask shaded, nothing changed", "Mask shaded", true, [](MyFrame&) {}, {}},
      {"grey voxel edited", "Rainbow", false,
       [&](MyFrame& frame) {
         frame.image->SetPixel(centre, 500.0f);
         frame.image->Modified();
       },
       // 500 of the range 0 to 1000 stretched onto 0 to 255.
       [&](MyFrame& frame) { EXPECT_EQ(frame.view3D->volumeImage->GetPixel(centre), 127); }},
      {"another rule for the bytes", "Realistic CT", false, [](MyFrame&) {},
       // (300 + 1000) / 10
       [&](MyFrame& frame) { EXPECT_EQ(frame.view3D->volumeImage->GetPixel(centre), 130); }},
      {"mask voxel edited", "Mask shaded", false,
       [&](MyFrame& frame) {
         frame.mask->SetPixel(centre, 0);
         frame.mask->Modified();
       },
       [&](MyFrame& frame) {
         EXPECT_EQ(frame.view3D->rgbaVolume->GetPixel(centre)[3], 0);
         EXPECT_EQ(frame.view3D->rgbaVolume->GetPixel(beside)[3], 255);
       }},
      {"mask voxel edited and shown by the slice views", "Mask shaded", false,
       [&](MyFrame& frame) {
         frame.mask->SetPixel(centre, 0);
         frame.connectorMask->Update();
       },
       [&](MyFrame& frame) { EXPECT_EQ(frame.view3D->rgbaVolume->GetPixel(centre)[3], 0); }},
      {"morphology radius changed", "Mask shaded", true,
       [](MyFrame& frame) { frame.segmentPanel->morphologyRadiusText->ChangeValue("2"); },
       // Label 1 (x below 12) now reaches two voxels into label 2.
       [&](MyFrame& frame) {
         EXPECT_EQ(frame.view3D->rgbaVolume->GetPixel(beside)[0], 184);
         EXPECT_EQ(frame.view3D->rgbaVolume->GetPixel(centre)[3], 255);
       }},
  };
  const auto savedSet = f->thresholdSet;
  const wxString savedRadius = f->segmentPanel->morphologyRadiusText->GetValue();
  auto* presets = f->viewPanel->volumePresetCombo;
  wxCommandEvent event;
  const auto showVolume = [&](const char* preset) {
    if (presets->FindString(preset) == wxNOT_FOUND)
      presets->Append(preset);
    presets->SetSelection(presets->FindString(preset));
    f->volumeToggle->SetValue(true);
    f->OnSetVolumeRendering(event);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Show(CubeVolume());
    ShowHalvedCubeMask();
    f->thresholdSet.fill(0);
    f->thresholdSet[0] = c.growLabelOne ? 1 : 0;
    f->segmentPanel->morphologyRadiusText->ChangeValue("1");
    // A byte preset other than the case's own first, when the case switches rule.
    showVolume(c.remade && std::string(c.preset) == "Realistic CT" ? "Rainbow" : c.preset);
    const bool bytes = std::string(c.preset) != "Mask shaded";
    ASSERT_TRUE(bytes ? static_cast<bool>(f->view3D->volumeImage) : static_cast<bool>(f->view3D->rgbaVolume));
    if (bytes) {
      f->view3D->volumeImage->SetPixel(centre, mark);
    } else {
      auto voxel = f->view3D->rgbaVolume->GetPixel(centre);
      voxel[3] = mark;
      f->view3D->rgbaVolume->SetPixel(centre, voxel);
    }
    f->volumeToggle->SetValue(false);
    f->OnSetVolumeRendering(event);
    c.edit(*f);
    showVolume(c.preset);
    EXPECT_TRUE(f->volumeRendering);
    const int shown = bytes ? f->view3D->volumeImage->GetPixel(centre) : f->view3D->rgbaVolume->GetPixel(centre)[3];
    if (c.remade) {
      EXPECT_NE(shown, mark);
      c.remade(*f);
    } else {
      EXPECT_EQ(shown, mark);
    }
    f->volumeToggle->SetValue(false);
    f->OnSetVolumeRendering(event);
    f->mask = nullptr;
    f->maskPresent = false;
  }
  f->thresholdSet = savedSet;
  f->segmentPanel->morphologyRadiusText->ChangeValue(savedRadius);
}

// Turning the volume on draws the 3D view once, and the range its texture
// is made with is known before that draw, as it is worked out beside the
// window: on a software renderer each draw of a large volume, and the pass
// of the range inside it, hold the window for a large part of a second.
TEST_F(View3D, TurningTheVolumeOnDrawsItOnceWithItsRangeWorkedOutBefore)
{
  Show(CubeVolume());
  ShowHalvedCubeMask();
  gui::Pump(50);
  struct Draws {
    MyFrame* f = nullptr;
    int count = 0;
    bool rangeKnownAtFirst = false;
  } draws;
  draws.f = f;
  vtkNew<vtkCallbackCommand> drawn;
  drawn->SetClientData(&draws);
  drawn->SetCallback([](vtkObject*, unsigned long, void* client, void*) {
    auto* d = static_cast<Draws*>(client);
    if (d->count++ > 0)
      return;
    vtkImageData* data = d->f->View3D().VolumeData(*d->f);
    vtkDataArray* scalars = data != nullptr ? data->GetPointData()->GetScalars() : nullptr;
    d->rangeKnownAtFirst = scalars != nullptr && scalars->GetInformation()->Has(vtkDataArray::PER_FINITE_COMPONENT());
  });
  auto* presets = f->viewPanel->volumePresetCombo;
  wxCommandEvent event;
  for (const char* preset : {"Mask", "Realistic CT"}) {
    SCOPED_TRACE(preset);
    ASSERT_NE(presets->FindString(preset), wxNOT_FOUND);
    presets->SetSelection(presets->FindString(preset));
    draws.count = 0;
    draws.rangeKnownAtFirst = false;
    const unsigned long tag = f->renderWindow[3]->AddObserver(vtkCommand::StartEvent, drawn);
    f->volumeToggle->SetValue(true);
    f->OnSetVolumeRendering(event);
    f->renderWindow[3]->RemoveObserver(tag);
    EXPECT_TRUE(f->volumeRendering);
    EXPECT_EQ(draws.count, 1);
    EXPECT_TRUE(draws.rangeKnownAtFirst);
    f->volumeToggle->SetValue(false);
    f->OnSetVolumeRendering(event);
    gui::Pump(20);
  }
}
