// The 3D view: its construction, the handlers connected on its window, the
// lights, the render effects and the slice interpolation switch.
#include "View3DState.h"

#include "DepthOrder.h"
#include "ImageProcessing.h"
#include "ImagesLetGo.h"
#include "LightPlacement.h"
#include "MeshPieces.h"
#include "MouseInteractorStylePP.h"
#include "MyClasses.h"
#include "PageFocus.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "ViewPanel.h"
#include "VolumeRendering.h"
#include "WindowYield.h"
#include "wxVTKRenderWindowInteractor.h"

#include <vtkCamera.h>
#include <vtkCameraPass.h>
#include <vtkDepthOfFieldPass.h>
#include <vtkImageData.h>
#include <vtkImageGaussianSmooth.h>
#include <vtkLightCollection.h>
#include <vtkLightsPass.h>
#include <vtkOpaquePass.h>
#include <vtkOpenGLRenderer.h>
#include <vtkOverlayPass.h>
#include <vtkPlaneSource.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderPassCollection.h>
#include <vtkRenderStepsPass.h>
#include <vtkSSAOPass.h>
#include <vtkSequencePass.h>
#include <vtkShadowMapBakerPass.h>
#include <vtkTexture.h>
#include <vtkUnsignedCharArray.h>
#include <vtkVolumetricPass.h>

#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// State and construction

MyFrame::View3DState::View3DState() : volumeRenderer(std::make_unique<VolumeRendering>()) {}
MyFrame::View3DState::~View3DState() = default;

// Picks the image behind the volume: the mask's connector output or the volume's own. The result
// is null while the chosen connector does not exist, and it belongs to the connector, so callers
// must not delete it.
vtkImageData* MyFrame::View3DState::VolumeData(const MyFrame& f) const
{
  if (volumeFromMask)
    return f.connectorMask ? f.connectorMask->GetOutput() : nullptr;
  return volumeConnector ? volumeConnector->GetOutput() : nullptr;
}

void MyFrame::View3DStateDeleter::operator()(View3DState* state) const
{
  // The observer is taken off while the state still holds both the renderer and the tag, since the
  // tag means something only to the renderer that issued it.
  if (state != nullptr && state->depthOrderRenderer)
    state->depthOrderRenderer->RemoveObserver(state->depthOrderTag);
  if (state != nullptr && state->style) {
    // The interactor may keep the style a little longer than the main window lives.
    delete state->style->settleTimer;
    // Both pointers are cleared so that a style that is still referenced finds null instead of a
    // deleted timer or window.
    state->style->settleTimer = nullptr;
    state->style->frame = nullptr;
  }
  delete state;
}

// Creates the state on first use. The state owns the volume renderer; the frame's volumeRenderer
// is a plain pointer into it and is valid only as long as view3D. The output pane is read at that
// first call, so it should exist by then.
MyFrame::View3DState& MyFrame::View3D()
{
  if (!view3D) {
    view3D.reset(new View3DState);
    volumeRenderer = view3D->volumeRenderer.get();
    volumeRenderer->outputPane = outputPane;
  }
  return *view3D;
}

void MyFrame::Construct3DView()
{
  // Runs before the window check, so the state exists afterwards even when there is no 3D window
  // to attach the style to.
  View3DState& s = View3D();
  if (viewWindow[3] == nullptr)
    return;
  s.style = vtkSmartPointer<MouseInteractorStylePP>::New();
  s.style->frame = this;
  // With this off, the VTK style no longer resets the clipping range as the camera moves, so near
  // and far planes have to be set elsewhere.
  s.style->AutoAdjustCameraClippingRangeOff();
  viewWindow[3]->SetInteractorStyle(s.style);
}

namespace {

// A check box that was not created counts as unticked, which spares callers the null test.
bool Ticked(wxCheckBox* box)
{
  return box != nullptr && box->GetValue();
}

// Reads one decimal from the volume settings page, with the field chosen by pointer to member. The
// fallback stands in for a missing page or control only; text that is present goes to
// SettingDecimal, whatever it holds.
double SettingOf(const MyFrame& f, wxTextCtrl* VolPanel::*field, double fallback = 0.0)
{
  if (f.settings == nullptr || f.settings->volPanel == nullptr || f.settings->volPanel->*field == nullptr)
    return fallback;
  return SettingDecimal((f.settings->volPanel->*field)->GetValue());
}

// Copies the three numbers, because the VTK getters return pointers into the camera's own storage.
std::array<double, 3> Vec(const double* v)
{
  return {{v[0], v[1], v[2]}};
}

}  // namespace

// ---------------------------------------------------------------------------
// Handlers on the 3D view window

void MyFrame::OnLeftMouseDClick4(wxMouseEvent& /*event*/)
{
  // Tests view3D directly instead of calling View3D(), so a double click never creates the state.
  // In magnify mode it acts as one wheel step.
  if (magnify && view3D && view3D->style)
    view3D->style->OnMouseWheelForward();
}

void MyFrame::OnRightMouseDClick4(wxMouseEvent& /*event*/)
{
  if (magnify && view3D && view3D->style)
    view3D->style->OnMouseWheelBackward();
}

void MyFrame::OnMouseEnter4(wxMouseEvent& /*event*/)
{
  // The 3D view's keys go to it while the pointer is over it, as the slice views' do.
  if (viewWindow[3] != nullptr && ViewTakesFocusOnEntry(false, false, wxWindow::FindFocus()))
    viewWindow[3]->SetFocus();
  if (imageShown || colorImage)
    heldErase = false;
}

void MyFrame::OnMouseExit4(wxMouseEvent& /*event*/)
{
  if (!imageShown && !colorImage)
    return;
  // A stroke still open is painted up to the current pointer position and then committed for each
  // slice view it touched. Clearing the flags afterwards marks those strokes as finished.
  if (painting) {
    PaintAt(wxGetMousePosition());
    for (int v = 0; v < 3; ++v)
      if (strokeView[v])
        CommitPaintPlane(v);
    strokeView = {{false, false, false}};
  }
  lastMouseX = lastMouseY = -1;
  // A drag that leaves the view ends through the normal release path.
  const wxMouseState mouse = wxGetMouseState();
  // One release at most is sent, tested in the order left, right, middle: with left and right both
  // held, it is the left one.
  wxEventType release = wxEVT_NULL;
  if (mouse.LeftIsDown())
    release = wxEVT_LEFT_UP;
  else if (mouse.RightIsDown())
    release = wxEVT_RIGHT_UP;
  else if (mouse.MiddleIsDown())
    release = wxEVT_MIDDLE_UP;
  if (release != wxEVT_NULL && viewWindow[3] != nullptr) {
    wxMouseEvent up(release);
    // The made-up event carries the view as its source, and ProcessEvent runs the handlers before
    // this function returns.
    up.SetEventObject(viewWindow[3]);
    up.SetId(viewWindow[3]->GetId());
    viewWindow[3]->GetEventHandler()->ProcessEvent(up);
  }
}

// ---------------------------------------------------------------------------
// Lights

void MyFrame::SetLights()
{
  if (!renderer[3] || viewPanel == nullptr)
    return;
  View3DState& s = View3D();
  // The flags are kept in the state because UpdateLightPosition needs them: the pointer of a light
  // that has since been unticked can still be set.
  s.cameraLightOn = Ticked(viewPanel->cameraLightCheck);
  s.topLightOn = Ticked(viewPanel->topLightCheck);
  s.skyLightOn = Ticked(viewPanel->skyLightCheck);
  s.diagonalLightOn = Ticked(viewPanel->diagonalLightCheck);
  lightStrength = static_cast<float>(SettingOf(*this, &VolPanel::lightIntensity));
  // The lights are rebuilt from nothing on each call, so repeated calls do not pile them up in the
  // renderer.
  renderer[3]->RemoveAllLights();
  // The count must be known before the first light is made, since one intensity is worked out from
  // it and shared by the lights created below.
  const int n = LightCount(s.cameraLightOn, s.diagonalLightOn, s.skyLightOn, s.topLightOn);
  const double intensity = LightIntensityEach(lightStrength, n);

  // VTK creates a camera here if the renderer has none yet, so the result can be used without a
  // null test.
  vtkCamera* camera = renderer[3]->GetActiveCamera();
  const auto P = Vec(camera->GetPosition()), F = Vec(camera->GetFocalPoint()), U = Vec(camera->GetViewUp());
  // Makes a white light, adds it to the renderer and returns it for placing. A scene light is
  // fixed in world coordinates; a camera light travels with the camera.
  auto make = [&](bool scene) {
    auto light = vtkSmartPointer<vtkLight>::New();
    light->SetDiffuseColor(1, 1, 1);
    light->SetAmbientColor(1, 1, 1);
    light->SetSpecularColor(1, 1, 1);
    light->SetShadowAttenuation(1);
    light->SetIntensity(intensity);
    light->SetConeAngle(180);
    light->SetExponent(0);
    if (scene) {
      light->SetLightTypeToSceneLight();
      // A non-positional light sends parallel rays, so only the direction from its position to its
      // focal point matters, not its distance.
      light->PositionalOff();
    } else {
      light->SetLightTypeToCameraLight();
    }
    renderer[3]->AddLight(light);
    return light;
  };
  // No placement is needed: VTK reads a camera light's position relative to the camera, and its
  // default lies at the camera, looking at the focal point.
  if (s.cameraLightOn)
    s.cameraLight = make(false);
  if (s.diagonalLightOn) {
    s.diagonalLight = make(true);
    const LightPlacement place = DiagonalLightPlacement(P, F, U);
    s.diagonalLight->SetPosition(place.position.data());
    s.diagonalLight->SetFocalPoint(place.focalPoint.data());
  }
  if (s.skyLightOn) {
    s.skyLight = make(true);
    // Shines straight down the world Z axis whatever the camera does, which is why
    // UpdateLightPosition leaves it alone.
    s.skyLight->SetPosition(0, 0, 1000);
    s.skyLight->SetFocalPoint(0, 0, 0);
  }
  if (s.topLightOn) {
    s.topLight = make(true);
    const LightPlacement place = TopLightPlacement(P, U);
    s.topLight->SetPosition(place.position.data());
    s.topLight->SetFocalPoint(place.focalPoint.data());
  }
  Render();
}

// Places the top and diagonal lights again from the current camera pose. They are scene lights, so
// VTK does not move them with the camera. It changes no intensity and does not render; the new
// positions show at the next render.
void MyFrame::UpdateLightPosition()
{
  if (!view3D || !renderer[3])
    return;
  View3DState& s = *view3D;
  vtkCamera* camera = renderer[3]->GetActiveCamera();
  const auto P = Vec(camera->GetPosition()), F = Vec(camera->GetFocalPoint()), U = Vec(camera->GetViewUp());
  if (s.topLightOn && s.topLight) {
    const LightPlacement place = TopLightPlacement(P, U);
    s.topLight->SetPosition(place.position.data());
    s.topLight->SetFocalPoint(place.focalPoint.data());
    s.topLight->Modified();
    // The roll permission is read again from its check box here, but only while this light is on.
    if (viewPanel != nullptr && viewPanel->allowRollCheck != nullptr)
      allowRoll = viewPanel->allowRollCheck->GetValue();
  }
  if (s.diagonalLightOn && s.diagonalLight) {
    const LightPlacement place = DiagonalLightPlacement(P, F, U);
    s.diagonalLight->SetPosition(place.position.data());
    s.diagonalLight->SetFocalPoint(place.focalPoint.data());
    s.diagonalLight->Modified();
    if (viewPanel != nullptr && viewPanel->allowRollCheck != nullptr)
      allowRoll = viewPanel->allowRollCheck->GetValue();
  }
}

void MyFrame::OnSetSkyLight(wxCommandEvent& /*event*/)
{
  SetLights();
  // A volume drawn without shading takes no light at all: the boxes then
  // change the meshes only, which the user would not see on the volume.
  if (volumeRendering && viewPanel != nullptr && viewPanel->shadingCheck != nullptr &&
      !viewPanel->shadingCheck->GetValue())
    Print("", "", "Shading is off, so the lights do not change the volume; tick \"shading\" to light it.", -1);
}

void MyFrame::OnSetAllowRotate(wxCommandEvent& /*event*/)
{
  if (viewPanel != nullptr && viewPanel->allowRollCheck != nullptr)
    allowRoll = viewPanel->allowRollCheck->GetValue();
}

void MyFrame::OnSetBackgroundColorVolumeRendering(wxCommandEvent& /*event*/)
{
  if (viewPanel == nullptr || viewPanel->backgroundColorPicker == nullptr)
    return;
  const wxColour c = viewPanel->backgroundColorPicker->GetColour();
  // wxColour channels run from 0 to 255 and VTK wants 0 to 1: a channel of 51 becomes 0.2.
  const float r = c.Red() / 255.0f, g = c.Green() / 255.0f, b = c.Blue() / 255.0f;
  // The three slice views and the 3D view share one background, and views without a renderer are
  // skipped.
  for (int v : {1, 0, 3, 2})
    if (renderer[v])
      renderer[v]->SetBackground(r, g, b);
  Refresh();
  Render();
}

// ---------------------------------------------------------------------------
// Render effects

namespace {

// Occlusion values as typed, before scaling and clamping. The defaults are what callers get when
// the settings page does not exist.
struct OcclusionSettings {
  bool blur = false;
  float radius = 0, bias = 0;
  int kernel = 0;
};

// Collects the occlusion settings in one place for both the render pass and the renderer's
// built-in occlusion. Missing controls give zero or false, and the kernel size is not limited
// here, so each user clamps it.
OcclusionSettings ReadOcclusion(const MyFrame& f)
{
  OcclusionSettings o;
  if (f.settings == nullptr || f.settings->volPanel == nullptr)
    return o;
  VolPanel* p = f.settings->volPanel;
  o.blur = p->ssaoBlur != nullptr && p->ssaoBlur->GetValue();
  o.radius = static_cast<float>(SettingOf(f, &VolPanel::ssaoRadius));
  o.bias = static_cast<float>(SettingOf(f, &VolPanel::ssaoBias));
  o.kernel = p->ssaoKernelSize != nullptr ? static_cast<int>(SettingWhole(p->ssaoKernelSize->GetValue())) : 0;
  return o;
}

vtkSmartPointer<vtkSSAOPass> MakeSSAO(const OcclusionSettings& o, vtkRenderPass* delegate)
{
  auto ssao = vtkSmartPointer<vtkSSAOPass>::New();
  // Radius and bias are entered in thousandths of the value VTK receives: a typed 0.05 arrives as
  // 50.
  ssao->SetRadius(o.radius * 1000.0);
  ssao->SetBias(o.bias * 1000.0);
  // The clamp comes before the cast, because a negative number turned unsigned would become a huge
  // kernel. An entry of 0 gives 1, and 5000 gives 1000.
  ssao->SetKernelSize(static_cast<unsigned int>(std::clamp(o.kernel, 1, 1000)));
  ssao->SetBlur(o.blur);
  // The delegate draws the scene that this pass then darkens. VTK counts the reference, so the
  // caller's own pointer may go out of scope.
  ssao->SetDelegatePass(delegate);
  return ssao;
}

bool AutoFocalDistance(const MyFrame& f)
{
  return f.settings != nullptr && f.settings->volPanel != nullptr && f.settings->volPanel->autoFocalDistance != nullptr &&
         f.settings->volPanel->autoFocalDistance->GetValue();
}

// Applies to every existing render window, not just the 3D one.
void SetMultiSamples(MyFrame& f, int samples)
{
  for (auto& w : f.renderWindow)
    if (w)
      w->SetMultiSamples(samples);
}

}  // namespace

void MyFrame::OnSetDepthOfFieldAmbientOcclusion(wxCommandEvent& /*event*/)
{
  SetDepthOfFieldAmbientOcclusion();
}

// Builds the chain of render passes from the inside out and hands the outermost to the renderer.
// With both boxes ticked, depth of field wraps occlusion, which wraps the standard render steps. A
// renderer holds a single pass, and OnSetAddShadow sets the same one, so whichever command ran
// last decides what is drawn.
void MyFrame::SetDepthOfFieldAmbientOcclusion()
{
  if (viewPanel == nullptr || !renderer[3] || !renderWindow[3])
    return;
  const bool dof = Ticked(viewPanel->depthOfFieldCheck), ao = Ticked(viewPanel->occlusionCheck);
  auto setFocalDisk = [this]() {
    focalDisk = SettingOf(*this, &VolPanel::focalDisk);
    renderer[3]->GetActiveCamera()->SetFocalDisk(focalDisk);
  };
  if (dof || ao) {
    renderWindow[3]->SetMultiSamples(1);
    renderWindow[3]->SetAlphaBitPlanes(1);
    auto steps = vtkSmartPointer<vtkRenderStepsPass>::New();
    // Holds the outermost pass built so far; each further effect takes it as its delegate and then
    // replaces it.
    vtkSmartPointer<vtkRenderPass> top;
    if (ao) {
      auto ssao = MakeSSAO(ReadOcclusion(*this), steps);
      top = ssao;
    } else {
      top = steps;
    }
    if (dof) {
      auto depth = vtkSmartPointer<vtkDepthOfFieldPass>::New();
      depth->SetAutomaticFocalDistance(AutoFocalDistance(*this));
      depth->SetDelegatePass(top);
      top = depth;
      setFocalDisk();
    }
    renderer[3]->SetPass(top);
  } else {
    // Without a pass the renderer goes back to VTK's standard drawing.
    renderer[3]->SetPass(nullptr);
  }
  // Runs after either branch, so the anti-aliasing box has the last word on the sample count.
  SetMultiSamples(*this, Ticked(viewPanel->antiAliasingCheck) ? 8 : 1);
  Render();
}

// Switches shadow mapping by giving the renderer a pass chain: the baker renders depth maps as
// seen from the lights, then the shadow pass draws the opaque meshes using them. Unticking removes
// the pass from the renderer and drops the state's references. It replaces a pass set by
// SetDepthOfFieldAmbientOcclusion.
void MyFrame::OnSetAddShadow(wxCommandEvent& /*event*/)
{
  if (viewPanel == nullptr || !renderer[3])
    return;
  View3DState& s = View3D();
  auto* glRenderer = vtkOpenGLRenderer::SafeDownCast(renderer[3]);
  if (!Ticked(viewPanel->shadowCheck)) {
    if (glRenderer != nullptr)
      glRenderer->SetPass(nullptr);
    s.shadowMapPass = nullptr;
    s.shadowCameraPass = nullptr;
  } else {
    // Builds a new sequence on each call, so the baker and the shadow pass each have their own.
    // Lights come before geometry, because the opaque drawing needs them set up.
    auto opaqueSequence = [] {
      auto passes = vtkSmartPointer<vtkRenderPassCollection>::New();
      passes->AddItem(vtkSmartPointer<vtkLightsPass>::New());
      passes->AddItem(vtkSmartPointer<vtkOpaquePass>::New());
      auto sequence = vtkSmartPointer<vtkSequencePass>::New();
      sequence->SetPasses(passes);
      return sequence;
    };
    auto cameraA = vtkSmartPointer<vtkCameraPass>::New();
    cameraA->SetDelegatePass(opaqueSequence());
    auto baker = vtkSmartPointer<vtkShadowMapBakerPass>::New();
    // Side length of the square depth map in pixels; a larger value sharpens shadow edges and
    // costs memory and time.
    baker->SetResolution(2048);
    baker->SetOpaqueSequence(cameraA);
    s.shadowMapPass = vtkSmartPointer<vtkShadowMapPass>::New();
    s.shadowMapPass->SetShadowMapBakerPass(baker);
    s.shadowMapPass->SetOpaqueSequence(opaqueSequence());
    auto passes = vtkSmartPointer<vtkRenderPassCollection>::New();
    // The order matters: the maps must be baked before the shadow pass reads them, and volumes and
    // overlays are drawn over the finished opaque scene.
    passes->AddItem(baker);
    passes->AddItem(s.shadowMapPass);
    passes->AddItem(vtkSmartPointer<vtkVolumetricPass>::New());
    passes->AddItem(vtkSmartPointer<vtkOverlayPass>::New());
    auto sequence = vtkSmartPointer<vtkSequencePass>::New();
    sequence->SetPasses(passes);
    // The camera pass sets up the view and projection and then runs the whole sequence inside
    // them.
    s.shadowCameraPass = vtkSmartPointer<vtkCameraPass>::New();
    s.shadowCameraPass->SetDelegatePass(sequence);
    if (glRenderer != nullptr)
      glRenderer->SetPass(s.shadowCameraPass);
  }
  Refresh();
  Render();
}

void MyFrame::OnSetAntiAliasing(wxCommandEvent& /*event*/)
{
  if (viewPanel == nullptr)
    return;
  SetMultiSamples(*this, Ticked(viewPanel->antiAliasingCheck) ? 8 : 1);
  Refresh();
  Render();
}

// The hidden "reflection" check moves the 3D renderer to a second layer and
// back. The reflection pass itself (a mirrored off-screen render read back as
// a floor image) is left out: no renderer ever showed its floor, so it would
// only cost a second render on every frame.
void MyFrame::OnSetAddReflection(wxCommandEvent& /*event*/)
{
  if (viewPanel == nullptr || !renderer[3] || !renderWindow[3])
    return;
  if (Ticked(viewPanel->reflectionCheck)) {
    // Layers count from 0, so a renderer on layer 1 needs a window with two. Both are set before
    // the render below, so no frame is drawn with only one of them changed.
    renderer[3]->SetLayer(1);
    renderWindow[3]->SetNumberOfLayers(2);
    reflection = true;
  } else {
    renderer[3]->SetLayer(0);
    renderWindow[3]->SetNumberOfLayers(1);
    reflection = false;
  }
  Refresh();
  Render();
}

// Sends the occlusion settings to the renderer's built-in occlusion, ticked or not; they show once
// that is switched on. The separate pass made by SetDepthOfFieldAmbientOcclusion keeps the values
// it was built with until that function runs again.
void MyFrame::OnRefreshRenderingParameters(wxCommandEvent& /*event*/)
{
  if (!renderer[3])
    return;
  const OcclusionSettings o = ReadOcclusion(*this);
  renderer[3]->SetSSAORadius(o.radius * 1000.0);
  renderer[3]->SetSSAOBias(o.bias * 1000.0);
  renderer[3]->SetSSAOBlur(o.blur);
  renderer[3]->SetSSAOKernelSize(static_cast<unsigned int>(std::clamp(o.kernel, 1, 1000)));
  // The material update is made only when a shape and both of its actors exist.
  if (shapePresent && shape && shapeActor[0] && shapeActor[1])
    SetMaterialProperties();
  Render();
}

void MyFrame::OnSetAmbientOcclusion(wxCommandEvent& /*event*/)
{
  if (!renderer[3] || viewPanel == nullptr)
    return;
  if (Ticked(viewPanel->occlusionCheck)) {
    // This is the renderer's own occlusion, switched by a flag, and it does not touch the pass set
    // through SetPass.
    renderer[3]->UseSSAOOn();
    const OcclusionSettings o = ReadOcclusion(*this);
    renderer[3]->SetSSAORadius(o.radius * 1000.0);
    renderer[3]->SetSSAOBias(o.bias * 1000.0);
    renderer[3]->SetSSAOBlur(o.blur);
    renderer[3]->SetSSAOKernelSize(static_cast<unsigned int>(std::clamp(o.kernel, 1, 1000)));
  } else {
    renderer[3]->UseSSAOOff();
  }
  Render();
}

void MyFrame::OnSetAddShadowPlane(wxCommandEvent& /*event*/)
{
  if (viewPanel == nullptr || !renderer[3])
    return;
  // Unticking takes this path before the image checks, so the plane can be removed even after the
  // image is gone.
  if (!Ticked(viewPanel->shadowCheck)) {
    if (shadowPlaneActor)
      renderer[3]->RemoveActor(shadowPlaneActor);
    Refresh();
    Render();
    return;
  }
  if (!image || image->GetBufferPointer() == nullptr)
    return;
  // While a colour image is shown it supplies position and spacing, but the grey image always
  // supplies the values.
  const itk::ImageBase<3>* geometry =
      colorImage && imageRGB && imageRGB->GetBufferPointer() != nullptr ? static_cast<const itk::ImageBase<3>*>(imageRGB.GetPointer())
                                                                         : image.GetPointer();
  const auto size = geometry->GetLargestPossibleRegion().GetSize();
  const auto greySize = image->GetLargestPossibleRegion().GetSize();
  // The smaller size on each axis keeps the column scan inside the grey buffer when the two images
  // differ.
  const long nx = static_cast<long>(std::min(size[0], greySize[0]));
  const long ny = static_cast<long>(std::min(size[1], greySize[1]));
  const long nz = static_cast<long>(std::min(size[2], greySize[2]));
  if (nx <= 0 || ny <= 0 || nz <= 0)
    return;
  const double sx = geometry->GetSpacing()[0], sy = geometry->GetSpacing()[1];
  const double ox = geometry->GetOrigin()[0], oy = geometry->GetOrigin()[1], oz = geometry->GetOrigin()[2];
  // Extents in world units, cut to whole numbers: 101 voxels at 0.5 give 50.
  const long Wx = static_cast<long>(nx * sx), Wy = static_cast<long>(ny * sy);

  // The range, the columns and the blur take seconds on a large volume and
  // two cores: the window repaints meanwhile, and the command gate keeps the
  // image they read from changing.
  const MyFrame::ImageType* grey = image.GetPointer();
  // Created outside the work below because its output feeds the plane's texture afterwards.
  auto smooth = vtkSmartPointer<vtkImageGaussianSmooth>::New();
  WorkBesideWindow([&] {
    // The threshold is half the largest value, 1500 for a maximum of 3000. An image with only
    // negative values gives a threshold of 0.
    const float maximum = std::max(0.0f, improc::ValueRange(grey)[1]);
    const float t = 0.5f * maximum;
    auto texture = vtkSmartPointer<vtkImageData>::New();
    // The texture is twice the image size on each axis, which leaves a margin for the blur to fade
    // out in. With nx = 200 it is 400 wide and the image fills columns 100 to 299.
    texture->SetDimensions(2 * nx, 2 * ny, 1);
    texture->AllocateScalars(VTK_UNSIGNED_CHAR, 4);
    // AllocateScalars does not clear the memory; zeros make each pixel black and fully
    // transparent.
    std::fill_n(static_cast<unsigned char*>(texture->GetScalarPointer()), 2 * nx * 2 * ny * 4, 0);
    const std::vector<unsigned char> alpha =
        ShadowAlphas(grey->GetBufferPointer(), {{greySize[0], greySize[1], greySize[2]}}, nx, ny, nz, t);
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x) {
        auto* p = static_cast<unsigned char*>(
            texture->GetScalarPointer(static_cast<int>(x + nx / 2), static_cast<int>(y + ny / 2), 0));
        // Only the alpha byte is written, so the shadow stays black and varies in opacity alone.
        p[3] = alpha[static_cast<size_t>(y * nx + x)];
      }
    smooth->SetInputData(texture);
    smooth->SetStandardDeviations(25, 25, 25);
    // The texture has a single slice, so the blur runs in x and y only.
    smooth->SetDimensionality(2);
    // Runs the blur here, inside the background work; otherwise it would wait for the first render
    // and hold up the window.
    smooth->Update();
  });
  // Integer division: the plane lies a twentieth of the slice count below the origin. 210 slices
  // put it 10 slices lower, while fewer than 20 leave it at the origin's height.
  const float zp = static_cast<float>(oz - (nz / 20) * image->GetSpacing()[2]);
  auto plane = vtkSmartPointer<vtkPlaneSource>::New();
  // The corners repeat the texture's margin in world units, so the shadow lines up with the image.
  // With ox = 0 and Wx = 50 the plane runs from -25 to 75 in x.
  plane->SetOrigin(ox - Wx / 2, oy - Wy / 2, zp);
  plane->SetPoint1(ox + 1.5 * Wx, oy - Wy / 2, zp);
  plane->SetPoint2(ox - Wx / 2, oy + 1.5 * Wy, zp);
  auto planeTexture = vtkSmartPointer<vtkTexture>::New();
  planeTexture->SetInputConnection(smooth->GetOutputPort());
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(plane->GetOutputPort());
  shadowPlaneActor = vtkSmartPointer<vtkActor>::New();
  shadowPlaneActor->SetMapper(mapper);
  shadowPlaneActor->SetTexture(planeTexture);
  // Unlit, the shadow keeps its own colour whichever lights are ticked.
  shadowPlaneActor->GetProperty()->LightingOff();
  renderer[3]->AddActor(shadowPlaneActor);
  Refresh();
  Render();
}

// ---------------------------------------------------------------------------
// Slice interpolation

void MyFrame::OnSetInterpolate(wxCommandEvent& /*event*/)
{
  if (!sliceInterpolator || !sliceMapper[0] || !sliceProperty[0] || viewPanel == nullptr)
    return;
  const bool linear = Ticked(viewPanel->interpolationCheck);
  for (auto& p : sliceProperty)
    if (p)
      p->SetInterpolationType(linear ? VTK_LINEAR_INTERPOLATION : VTK_NEAREST_INTERPOLATION);
  // Both sets of mappers follow the switch: resampling to screen pixels goes with linear sampling
  // and is turned off for nearest, so that voxels keep their hard edges.
  for (auto* mappers : {&sliceMapper, &planeMapper})
    for (auto& m : *mappers)
      if (m)
        m->SetResampleToScreenPixels(linear ? 1 : 0);
  // The painted labels stay sharp whichever way the image is sampled.
  paintInterpolator = vtkSmartPointer<vtkImageInterpolator>::New();
  // Nearest sampling returns stored values only; a blend of labels 1 and 3 could show up as 2, a
  // different label.
  paintInterpolator->SetInterpolationModeToNearest();
  paintInterpolator->SetSlidingWindow(true);
  if (paintMapper3)
    paintMapper3->SetInterpolator(paintInterpolator);
  Refresh();
  Render();
}
