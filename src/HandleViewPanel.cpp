// The View page's handlers: the shape's installation, material and display
// mode, the grey or colour window, mask opacity, fitting, outline, guides,
// paint-over and the stored camera positions.
#include "View3DState.h"

#include "DepthOrder.h"
#include "DisplayHelpers.h"
#include "GuiUtils.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "InfoPanel.h"
#include "MeshPieces.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "ViewPanel.h"
#include "VolumeRendering.h"
#include "WindowYield.h"
#include "wxVTKRenderWindowInteractor.h"

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkDepthSortPolyData.h>
#include <vtkMatrix4x4.h>
#include <vtkPropCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRendererCollection.h>
#include <vtkPolyDataMapper.h>
#include <vtkPointData.h>
#include <vtkProperty.h>

#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/clrpicker.h>
#include <wx/menu.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>
#include <sstream>

namespace {

double ShapeSetting(const MyFrame& f, wxTextCtrl* VolPanel::*field)
{
  if (f.settings == nullptr || f.settings->volPanel == nullptr || f.settings->volPanel->*field == nullptr)
    return 0.0;
  return SettingDecimal((f.settings->volPanel->*field)->GetValue());
}

wxString ShapeMode(const MyFrame& f)
{
  if (f.viewPanel == nullptr || f.viewPanel->shapeModeCombo == nullptr)
    return "Surface";
  return f.viewPanel->shapeModeCombo->GetValue();
}

// A fresh mapper of the shown mesh with the shape's scalar colouring.
vtkSmartPointer<vtkPolyDataMapper> ShapeMapper(MyFrame& f, vtkPolyData* mesh)
{
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(mesh);
  if (f.lookupTableMesh)
    mapper->SetLookupTable(f.lookupTableMesh);
  mapper->SetScalarRange(ShapeSetting(f, &VolPanel::rangeMin), ShapeSetting(f, &VolPanel::rangeMax));
  return mapper;
}

void ApplyScalarColouring(vtkMapper* mapper, vtkPolyData* mesh, bool meshColours)
{
  if (mapper == nullptr)
    return;
  vtkDataArray* scalars = mesh != nullptr ? mesh->GetPointData()->GetScalars() : nullptr;
  if (scalars != nullptr && meshColours) {
    mapper->ScalarVisibilityOn();
    mapper->SetScalarMode(VTK_SCALAR_MODE_USE_POINT_FIELD_DATA);
    mapper->SelectColorArray("Colors");
  } else if (scalars != nullptr && scalars->GetDataType() == VTK_UNSIGNED_CHAR) {
    mapper->ScalarVisibilityOn();
  } else {
    mapper->ScalarVisibilityOff();
  }
}

// Triangles of the shape drawn in one turn of the main loop: on Mesa's
// software renderer a view rasterises a few million of them a second, and
// the window's thread waits for all of it.
constexpr vtkIdType kShapeTrianglesPerDraw = 40000;

// Draws the 3D view with a new shape of many triangles as a sequence of
// draws, one piece of the shape each, with a turn of the main loop between
// them, instead of in one draw that holds the window. The view keeps its
// frame between the draws (none erases it but the first), so the last frame
// is the one a single draw gives: the pieces are opaque surface, drawn
// first, and everything else in the view comes after them in the last draw,
// in its usual order. Between the draws the scene is as it always is (the
// shape's own actor shown, no piece), so a paint or a draw asked for
// meanwhile shows the whole scene. False, having drawn nothing, when the
// shape is drawn any other way (not a plain opaque surface, a render pass
// or a second layer of the view, a mesh of few triangles).
bool DrawThreeDViewInPieces(MyFrame& f, vtkPolyData* mesh)
{
  vtkRenderer* renderer = f.renderer[3];
  vtkRenderWindow* window = f.renderWindow[3];
  vtkActor* shown = f.shapeActor[0];
  if (RenderBatch::Active() || renderer == nullptr || window == nullptr || f.viewWindow[3] == nullptr ||
      shown == nullptr || (f.viewLayout != 4 && f.viewLayout != 5) || mesh == nullptr ||
      mesh->GetNumberOfPolys() <= 2 * kShapeTrianglesPerDraw || renderer->GetPass() != nullptr ||
      window->GetRenderers()->GetNumberOfItems() != 1 || !shown->GetVisibility() ||
      (f.shapeActor[1] && f.shapeActor[1]->GetVisibility()) || shown->GetMapper() == nullptr ||
      shown->GetMapper()->GetInputDataObject(0, 0) != mesh || shown->GetProperty()->GetOpacity() < 1 ||
      shown->GetProperty()->GetRepresentation() != VTK_SURFACE || shown->HasTranslucentPolygonalGeometry())
    return false;
  std::vector<vtkSmartPointer<vtkPolyData>> pieces;
  WorkBesideWindow([&] { pieces = SplitMeshIntoPieces(mesh, kShapeTrianglesPerDraw); });
  if (pieces.size() < 2)
    return false;
  // The slice views first, each in a turn of its own, as their draws of a
  // large volume take nearly a tenth of a second each.
  if (f.viewLayout == 5)
    for (int v = 0; v < 3; ++v) {
      YieldBeforeLongStep();
      RenderView(f, v);
    }
  // The clipping range of the whole scene, kept while only a piece is shown.
  renderer->ResetCameraClippingRange();
  const bool meshColours = f.View3D().meshColours;
  // Counts the view's draws that are not a piece's: once one has drawn the
  // whole scene, the pieces left have nothing to add.
  int otherDraws = 0;
  bool drawingPiece = false;
  auto count = vtkSmartPointer<vtkCallbackCommand>::New();
  struct Counts {
    int* otherDraws;
    bool* drawingPiece;
  } counts{&otherDraws, &drawingPiece};
  count->SetClientData(&counts);
  count->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
    auto* c = static_cast<Counts*>(data);
    if (!*c->drawingPiece)
      ++*c->otherDraws;
  });
  const unsigned long tag = window->AddObserver(vtkCommand::StartEvent, count);
  // A draw per piece, then one of the rest of the scene: the slice planes
  // of a large volume take as long as a piece or longer.
  for (size_t k = 0; k <= pieces.size(); ++k) {
    // The first piece comes after the slice views' draws, the rest after the pieces.
    if (k == 0 || k == pieces.size())
      YieldBeforeLongStep();
    else
      YieldBetweenSteps();
    // A draw meanwhile showed the whole scene, or the scene lost the shape.
    if (otherDraws > 0 || f.renderer[3] != renderer || f.renderWindow[3] != window || f.shapeActor[0] != shown ||
        !renderer->HasViewProp(shown))
      break;
    const bool last = k == pieces.size();
    vtkSmartPointer<vtkActor> piece;
    if (!last) {
      auto mapper = ShapeMapper(f, pieces[k]);
      ApplyScalarColouring(mapper, pieces[k], meshColours);
      piece = vtkSmartPointer<vtkActor>::New();
      piece->ShallowCopy(shown);
      piece->SetMapper(mapper);
      piece->SetVisibility(true);
    }
    // Every prop of the view but this piece is hidden for the draw, the
    // others coming back for the last one; all are as they were after it.
    std::vector<vtkProp*> hidden;
    vtkPropCollection* props = renderer->GetViewProps();
    props->InitTraversal();
    while (vtkProp* prop = props->GetNextProp())
      if (prop->GetVisibility() && (prop == shown || !last)) {
        hidden.push_back(prop);
        prop->SetVisibility(false);
      }
    if (piece)
      renderer->AddActor(piece);
    renderer->SetErase(k == 0);
    drawingPiece = true;
    f.viewWindow[3]->Render();
    drawingPiece = false;
    renderer->SetErase(true);
    // The piece's buffers go with it, while the view's context is the current one.
    if (piece) {
      piece->ReleaseGraphicsResources(window);
      renderer->RemoveActor(piece);
    }
    for (vtkProp* prop : hidden)
      prop->SetVisibility(true);
  }
  window->RemoveObserver(tag);
  f.viewsChanged = true;
  return true;
}

float ParseFloat(wxTextCtrl* field)
{
  return field != nullptr ? static_cast<float>(SettingDecimal(field->GetValue())) : 0.0f;
}

// The grey lookup table takes [lower, upper] and the slice pipelines are
// marked out of date with it; the caller's one Render then draws each view
// once. The views pull only the slices they show once the colour map and
// blend are marked modified; an update of either whole would colour every
// voxel into a new RGBA volume.
void ShowGreyTableRange(MyFrame& f, float lower, float upper)
{
  f.lookupTable->SetTableRange(lower, upper);
  if (f.greyColorMap)
    f.greyColorMap->Modified();
  if (f.sliceBlend)
    f.sliceBlend->Modified();
}

// Whether the 3D view blends translucent surfaces in the order they are
// drawn: only through a chain of render passes (ambient occlusion, depth of
// field). Without one, the renderer's own translucent pass blends them the
// same in any order.
bool BlendsInDrawOrder(vtkRenderer* view) { return view->GetPass() != nullptr; }

// Shows the shape's mesh translucent in back-to-front order for the 3D
// view's camera where the order shows: its polygons sorted by their centres'
// depth beside the window as the mode starts, then again before a draw of
// the view whenever its camera has turned (a pan or a zoom keeps the order,
// and the view draws what it has). Where the view blends in any order, the
// mesh is drawn as it is, unsorted. False, having changed nothing, for a
// mesh this order cannot carry (DepthOrder::Handles).
bool ShowInDepthOrder(MyFrame& f, vtkPolyData* mesh)
{
  MyFrame::View3DState& s = f.View3D();
  vtkRenderer* view = f.renderer[3];
  vtkActor* actor = f.shapeActor[0];
  if (!DepthOrder::Handles(mesh) || view == nullptr || actor == nullptr) {
    s.depthOrder.reset();
    return false;
  }
  vtkCamera* camera = view->GetActiveCamera();
  // The direction is read here: the camera is the window's.
  const double* focal = camera->GetFocalPoint();
  const double* position = camera->GetPosition();
  const std::array<double, 3> world{{focal[0] - position[0], focal[1] - position[1], focal[2] - position[2]}};
  auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
  matrix->DeepCopy(actor->GetMatrix());
  std::array<double, 3> own{{0, 0, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      own[static_cast<size_t>(i)] += matrix->GetElement(j, i) * world[static_cast<size_t>(j)];
  std::unique_ptr<DepthOrder> order =
      s.depthOrder && s.depthOrder->Orders(mesh) ? std::move(s.depthOrder) : nullptr;
  const bool sort = BlendsInDrawOrder(view);
  WorkBesideWindow([&] {
    if (!order)
      order = std::make_unique<DepthOrder>(mesh);
    if (sort)
      order->FollowDirection(own);
  });
  s.depthOrder = std::move(order);
  auto mapper = ShapeMapper(f, s.depthOrder->Output());
  ApplyScalarColouring(mapper, s.depthOrder->Output(), s.meshColours);
  actor->SetMapper(mapper);
  if (s.depthOrderRenderer != view) {
    if (s.depthOrderRenderer != nullptr)
      s.depthOrderRenderer->RemoveObserver(s.depthOrderTag);
    auto follow = vtkSmartPointer<vtkCallbackCommand>::New();
    follow->SetClientData(&f);
    follow->SetCallback([](vtkObject* caller, unsigned long, void* data, void*) {
      auto& frame = *static_cast<MyFrame*>(data);
      if (!frame.view3D)
        return;
      MyFrame::View3DState& state = *frame.view3D;
      vtkActor* shown = frame.shapeActor[0];
      auto* r = static_cast<vtkRenderer*>(caller);
      if (!state.depthOrder || shown == nullptr || shown->GetMapper() == nullptr ||
          shown->GetMapper()->GetInputDataObject(0, 0) != state.depthOrder->Output() || !r->HasViewProp(shown) ||
          !BlendsInDrawOrder(r))
        return;
      state.depthOrder->Follow(r->GetActiveCamera(), shown);
    });
    s.depthOrderTag = view->AddObserver(vtkCommand::StartEvent, follow);
    s.depthOrderRenderer = view;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The shape

void MyFrame::UpdateShape(vtkSmartPointer<vtkPolyData> mesh)
{
  if (!renderer[3])
    return;
  if (!mesh)
    mesh = vtkSmartPointer<vtkPolyData>::New();
  View3DState& s = View3D();
  RemoveMeasurements();
  if (shapeToggle3D != nullptr)
    shapeToggle3D->SetValue(true);
  double range[2] = {ShapeSetting(*this, &VolPanel::rangeMin), ShapeSetting(*this, &VolPanel::rangeMax)};
  GenerateLookUpTable(range);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(mesh);
  mapper->SetLookupTable(lookupTableMesh);
  mapper->SetScalarRange(range);
  for (auto& actor : shapeActor)
    if (actor)
      renderer[3]->RemoveActor(actor);
  shapeActor[0] = vtkSmartPointer<vtkActor>::New();
  shapeActor[0]->SetMapper(mapper);
  auto second = vtkSmartPointer<vtkPolyDataMapper>::New();
  second->SetInputData(mesh);
  shapeActor[1] = vtkSmartPointer<vtkActor>::New();
  shapeActor[1]->SetMapper(second);
  // The display modes rebuild their mappers on the mesh shown, which may differ
  // from the merged label meshes (smoothing installs a mesh of its own).
  s.shownMesh = mesh;
  SetMaterialProperties();
  renderer[3]->AddActor(shapeActor[0]);
  renderer[3]->AddActor(shapeActor[1]);
  shapePresent = true;
  {
    RenderBatch batch;
    updateShapeOutlines1(mesh);
    updateShapeOutlines2(mesh);
    updateShapeOutlines3(mesh);
  }
  if (!DrawThreeDViewInPieces(*this, mesh))
    Render();
  if (fileMenu != nullptr && fileMenu->FindItem(ID_SAVE_MESH) != nullptr)
    fileMenu->Enable(ID_SAVE_MESH, true);
  if (infoPanel != nullptr)
    infoPanel->UpdateInfo(nullptr, image, mesh, imageRGB, colorImage, image4D, imageRGB4D, sourceGrid);
}

void MyFrame::SetMaterialProperties()
{
  if (!shapeActor[0] || !shapeActor[1])
    return;
  View3DState& s = View3D();
  vtkPolyData* mesh = s.shownMesh ? s.shownMesh.GetPointer() : shape.GetPointer();
  if (mesh == nullptr)
    return;
  vtkActor* actor = shapeActor[0];
  vtkActor* edges = shapeActor[1];
  ApplyScalarColouring(actor->GetMapper(), mesh, s.meshColours);
  vtkProperty* p = actor->GetProperty();
  p->SetOpacity(1.0);
  p->SetAmbientColor(1, 1, 1);
  p->SetDiffuseColor(1, 1, 1);
  p->SetSpecularColor(1, 1, 1);
  p->SetInterpolationToPhong();
  p->SetInterpolationToPBR();
  p->SetMetallic(static_cast<float>(ShapeSetting(*this, &VolPanel::metallic)));
  p->SetRoughness(static_cast<float>(ShapeSetting(*this, &VolPanel::roughness)));

  const wxString mode = ShapeMode(*this);
  // Only a translucent shape is drawn in depth order.
  if (mode != "Transparent")
    s.depthOrder.reset();
  auto freshMapper = [&]() {
    auto mapper = ShapeMapper(*this, mesh);
    ApplyScalarColouring(mapper, mesh, s.meshColours);
    actor->SetMapper(mapper);
  };
  if (mode == "Wireframe") {
    edges->SetVisibility(false);
    freshMapper();
    actor->SetVisibility(true);
    p->SetRepresentationToWireframe();
    p->SetColor(0, 0, 0);
    p->LightingOff();
    p->SetOpacity(1);
  } else if (mode == "Hybrid") {
    auto edgeMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    edgeMapper->SetInputData(mesh);
    edgeMapper->ScalarVisibilityOff();
    edges->SetMapper(edgeMapper);
    edges->SetVisibility(true);
    edges->GetProperty()->SetRepresentationToWireframe();
    edges->GetProperty()->SetColor(0, 0, 0);
    edges->GetProperty()->LightingOff();
    edges->GetProperty()->SetOpacity(1);
    freshMapper();
    actor->SetVisibility(true);
    p->SetRepresentationToSurface();
    p->LightingOn();
    p->SetOpacity(1);
  } else if (mode == "Transparent") {
    edges->SetVisibility(false);
    if (!ShowInDepthOrder(*this, mesh)) {
      // Cells of other kinds, or with values of their own, go through the
      // toolkit's sort, which carries them all; it sorts at every change of
      // the camera.
      auto sort = vtkSmartPointer<vtkDepthSortPolyData>::New();
      sort->SetInputData(mesh);
      sort->SetDirectionToBackToFront();
      sort->SetVector(1, 1, 1);
      sort->SetCamera(renderer[3]->GetActiveCamera());
      sort->SortScalarsOff();
      sort->SetDepthSortMode(vtkDepthSortPolyData::VTK_SORT_PARAMETRIC_CENTER);
      sort->Update();
      if (auto* mapper = vtkPolyDataMapper::SafeDownCast(actor->GetMapper()))
        mapper->SetInputConnection(sort->GetOutputPort());
    }
    actor->SetVisibility(true);
    p->SetRepresentationToSurface();
    p->LightingOn();
    const int position = viewPanel != nullptr && viewPanel->shapeOpacityBar != nullptr ? viewPanel->shapeOpacityBar->GetThumbPosition() : 500;
    p->SetOpacity(position / 1000.0f);
  } else {
    edges->SetVisibility(false);
    freshMapper();
    actor->SetVisibility(true);
    p->SetRepresentationToSurface();
    p->LightingOn();
    p->SetOpacity(1);
  }
  if (renderer[0])
    renderer[0]->ResetCameraClippingRange();
  renderer[3]->ResetCameraClippingRange();
}

void MyFrame::OnSetWireframe(wxCommandEvent& /*event*/)
{
  if (!shapePresent)
    return;
  if (shapeActor[0])
    SetMaterialProperties();
  Render();
}

void MyFrame::OnSetOpacityShape(wxScrollEvent& /*event*/)
{
  if (ShapeMode(*this) != "Transparent" || viewPanel == nullptr || viewPanel->shapeOpacityBar == nullptr)
    return;
  const int position = viewPanel->shapeOpacityBar->GetThumbPosition();
  if (shapePresent && shapeActor[0]) {
    shapeActor[0]->GetProperty()->SetOpacity(position / 1000.0f);
    Render();
  }
}

// ---------------------------------------------------------------------------
// Window and mask opacity

void MyFrame::OnSetWindowLevels(wxCommandEvent& /*event*/)
{
  if ((!imageShown && !colorImage) || viewPanel == nullptr)
    return;
  const float level = ParseFloat(viewPanel->windowLevelText);
  const float width = ParseFloat(viewPanel->windowWidthText);
  if (colorImage) {
    colorLevel = level;
    colorWindow = width;
    for (auto& actor : sliceActor)
      if (actor && actor->GetProperty() != nullptr) {
        actor->GetProperty()->SetColorLevel(colorLevel);
        actor->GetProperty()->SetColorWindow(colorWindow);
      }
    Render();
    return;
  }
  if (!lookupTable)
    return;
  float lower = level - 0.5f * width, upper = level + 0.5f * width;
  // The lookup table refuses a range whose upper end lies below its lower end.
  if (upper < lower)
    std::swap(lower, upper);
  windowStored = {{lower, upper}};
  ShowGreyTableRange(*this, lower, upper);
  Render();
}

void MyFrame::OnResetWindowLevels(wxCommandEvent& /*event*/)
{
  if (!imageShown && !colorImage)
    return;
  StopRotateAndScroll();
  if (colorImage) {
    colorWindow = 255.0f;
    colorLevel = 127.5f;
    for (auto& actor : sliceActor)
      if (actor && actor->GetProperty() != nullptr) {
        actor->GetProperty()->SetColorLevel(colorLevel);
        actor->GetProperty()->SetColorWindow(colorWindow);
      }
    if (viewPanel != nullptr) {
      std::ostringstream level, window;
      level << colorLevel;
      window << colorWindow;
      if (viewPanel->windowLevelText != nullptr)
        viewPanel->windowLevelText->SetValue(level.str());
      if (viewPanel->windowWidthText != nullptr)
        viewPanel->windowWidthText->SetValue(window.str());
    }
    Render();
    return;
  }
  if (!connector || !lookupTable)
    return;
  double range[2];
  connector->GetOutput()->GetScalarRange(range);
  const float mn = static_cast<float>(range[0]), mx = static_cast<float>(range[1]);
  windowBounds = {{mn, mx}};
  windowStored = {{mn, mx}};
  ShowGreyTableRange(*this, mn, mx);
  SetWindowLevel(mn, mx);
  Render();
}

void MyFrame::OnScrollAlpha(wxScrollEvent& /*event*/)
{
  if (viewPanel == nullptr || viewPanel->maskOpacityBar == nullptr)
    return;
  maskOpacity = static_cast<float>(viewPanel->maskOpacityBar->GetThumbPosition() / 100.0);
  UpdateMaskAlpha();
}

void MyFrame::OnScrollSlicesAlpha(wxScrollEvent& /*event*/)
{
  GenerateLookUpTableBW();
  if (!image || image->GetBufferPointer() == nullptr || viewPanel == nullptr)
    return;
  const float level = ParseFloat(viewPanel->windowLevelText);
  const float width = ParseFloat(viewPanel->windowWidthText);
  const float lower = level - 0.5f * width, upper = level + 0.5f * width;
  windowStored = {{lower, upper}};
  const wxString page = SelectedPageTitle(imageNotebook, "Main");
  if (page == "Main")
    displayRangeMain = {{lower, upper}};
  else if (page == "Secondary")
    displayRangeSecondary = {{lower, upper}};
  else
    displayRangeResampled = {{lower, upper}};
  SetWindowLevel(lower, upper);
  RefreshImage(false);
  Render();
}

// ---------------------------------------------------------------------------
// Fitting, outline and guides

void MyFrame::OnFit(wxCommandEvent& /*event*/)
{
  if (!imageShown)
    return;
  StopRotateAndScroll();
  Fit2();
  Fit3();
  Fit4();
  if (renderer[3])
    renderer[3]->ResetCamera();
  RenderMeasurements();
  Render();
}

void MyFrame::OnFitUniform(wxCommandEvent& /*event*/)
{
  if (!imageShown && !colorImage)
    return;
  StopRotateAndScroll();
  FitAll();
}

void MyFrame::OnSetOutline(wxCommandEvent& /*event*/)
{
  const bool on = outlineToggle != nullptr && outlineToggle->GetValue();
  if (obliqueMode == 1 || obliqueMode == 2) {
    // The outline of the oblique display is that of the textured box.
    ShowTexturedBoxOutlines(on);
    Render();
    return;
  }
  if (on) {
    if (cropBoxShown)
      DrawBoxBottomRight();
    else
      SetOutline();
  } else {
    if (boxActor[3])
      boxActor[3]->SetVisibility(false);
    ClearOutline();
  }
}

void MyFrame::OnSetOutlineColor(wxCommandEvent& /*event*/)
{
  if (viewPanel == nullptr || viewPanel->outlineColorPicker == nullptr)
    return;
  const wxColour c = viewPanel->outlineColorPicker->GetColour();
  const double r = c.Red() / 255.0, g = c.Green() / 255.0, b = c.Blue() / 255.0;
  if (histologyPanel != nullptr)
    histologyPanel->texturedBox.SetOutlineColor(r, g, b);
  if (outlineActor)
    outlineActor->GetProperty()->SetColor(r, g, b);
  Render();
}

void MyFrame::OnSetAxis(wxCommandEvent& /*event*/)
{
  if ((!imageShown && !colorImage) || viewPanel == nullptr)
    return;
  const bool on = viewPanel->axisCheck != nullptr && viewPanel->axisCheck->GetValue();
  if (on) {
    MakeAxis2D();
    UpdateAxis();
    MakeAxis3D();
  }
  for (int v = 0; v < 3; ++v) {
    if (!renderer[v])
      continue;
    for (auto& arm : axisLine[v])
      if (arm) {
        renderer[v]->RemoveActor2D(arm);
        if (on)
          renderer[v]->AddActor2D(arm);
      }
    for (auto& label : axisLabel[v])
      if (label) {
        renderer[v]->RemoveActor2D(label);
        if (on)
          renderer[v]->AddActor2D(label);
      }
  }
  for (auto& a : axis3D)
    if (a && renderer[3]) {
      renderer[3]->RemoveActor(a);
      if (on)
        renderer[3]->AddActor(a);
    }
  axisShown = on;
  Render();
}

void MyFrame::OnSetScaleLegend(wxCommandEvent& /*event*/)
{
  if ((!imageShown && !colorImage) || viewPanel == nullptr)
    return;
  if (viewPanel->scaleLegendCheck != nullptr && viewPanel->scaleLegendCheck->GetValue()) {
    SetScaleLegend();
  } else if (renderer[3]) {
    if (scaleBar)
      renderer[3]->RemoveActor(scaleBar);
    if (scaleText)
      renderer[3]->RemoveActor(scaleText);
  }
  Refresh();
  Render();
}

void MyFrame::OnSetColorLegend(wxCommandEvent& /*event*/)
{
  if (!imageShown || colorImage)
    return;
  SetColorLegend();
  Render();
}

// ---------------------------------------------------------------------------
// Stored camera positions

void MyFrame::OnStoreView(wxCommandEvent& /*event*/)
{
  if ((!imageShown && !colorImage) || !renderer[3])
    return;
  StopRotateAndScroll();
  StoredView stored = storedView;
  vtkCamera* camera = renderer[3]->GetActiveCamera();
  camera->GetViewUp(stored.viewUp.data());
  camera->GetPosition(stored.position.data());
  camera->GetFocalPoint(stored.focus.data());
  for (int v = 0; v < 3; ++v) {
    if (sliceScrollBar[v] != nullptr)
      stored.thumb[v] = sliceScrollBar[v]->GetThumbPositionInverse();
    if (renderer[v]) {
      vtkCamera* c = renderer[v]->GetActiveCamera();
      c->GetFocalPoint(viewCenter[v].data());
      stored.sliceFocus[v] = viewCenter[v];
      stored.scale[v] = c->GetParallelScale();
    }
  }
  storedView = stored;
  // "View stored" only once the file holds it.
  if (WriteInit())
    Print("", "View stored", "", -1);
}

namespace {

bool Finite(const std::array<double, 3>& v)
{
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

void MyFrame::OnRestoreView(wxCommandEvent& /*event*/)
{
  if ((!imageShown && !colorImage) || !renderer[3])
    return;
  if (storedView.position[0] == 0.0 && storedView.position[1] == 0.0 && storedView.position[2] == 0.0)
    return;
  StopRotateAndScroll();
  // The view in memory is the one last stored (or read at start-up), whether or
  // not the file could take it.
  const StoredView& stored = storedView;
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  // Slice positions of another image are kept inside this one.
  const int axisOfView[3] = {1, 0, 2};
  for (int v = 0; v < 3; ++v) {
    if (sliceScrollBar[v] == nullptr)
      continue;
    int index = stored.thumb[v];
    if (volume != nullptr) {
      const int n = static_cast<int>(volume->GetLargestPossibleRegion().GetSize(axisOfView[v]));
      index = std::max(0, std::min(index, n - 1));
    }
    sliceScrollBar[v]->SetThumbPositionInverse(index);
  }
  SetScrollbarToolTips(false);
  if (Finite(stored.viewUp) && Finite(stored.position) && Finite(stored.focus)) {
    vtkCamera* camera = renderer[3]->GetActiveCamera();
    camera->SetViewUp(stored.viewUp.data());
    camera->SetPosition(stored.position.data());
    camera->SetFocalPoint(stored.focus.data());
  }
  for (int v = 0; v < 3; ++v) {
    if (!renderer[v] || !Finite(stored.sliceFocus[v]) || !(stored.scale[v] > 0) || !std::isfinite(stored.scale[v]))
      continue;
    vtkCamera* c = renderer[v]->GetActiveCamera();
    viewCenter[v] = stored.sliceFocus[v];
    parallelScale[v] = stored.scale[v];
    c->SetParallelScale(stored.scale[v]);
    renderer[v]->ResetCameraClippingRange();
    PlaceSliceCamera(*this, c, v, stored.sliceFocus[v]);
  }
  SetAllSlices();
  SetPaintRadius();
  DrawCrosshairs();
  DrawLandmarks();
  RenderPoints();
  RenderRectangles();
  Render();
  Print("", "View restored", "", -1);
}

// ---------------------------------------------------------------------------
// Paint-over and the commands that no control carries

void MyFrame::OnOverwrite(wxCommandEvent& /*event*/)
{
  if (segmentPanel == nullptr || segmentPanel->paintOverCombo == nullptr)
    return;
  paintOver = segmentPanel->paintOverCombo->GetSelection() - 1;
}

void MyFrame::OnSetShiftScale(wxCommandEvent& /*event*/) {}

void MyFrame::OnSetWindowLevelsDXA(wxCommandEvent& /*event*/)
{
  // The View page has no DXA level and width fields and no control reaches
  // this; it works once a DXA display supplies the two fields.
  if (dxaLevelText == nullptr || dxaWidthText == nullptr)
    return;
  const float level = ParseFloat(dxaLevelText);
  const float width = ParseFloat(dxaWidthText);
  SetWindowLevelDXA(level - 0.5f * width, level + 0.5f * width);
  Render();
}

void MyFrame::OnResetWindowLevelsDXA(wxCommandEvent& /*event*/)
{
  // No control reaches this either; it needs a DXA display's own connector.
  if (!connectorDXA || connectorDXA->GetOutput() == nullptr)
    return;
  double range[2];
  connectorDXA->GetOutput()->GetScalarRange(range);
  SetWindowLevelDXA(static_cast<float>(range[0]), static_cast<float>(range[1]));
  Render();
}

void MyFrame::OnSetColorbarRange(wxCommandEvent& /*event*/)
{
  ResetVolumeRendering();
  if (shapePresent && view3D && view3D->shownMesh)
    UpdateShape(view3D->shownMesh);
  SetColorLegend();
  Render();
}
