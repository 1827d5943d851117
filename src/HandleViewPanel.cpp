// The View page's handlers: the shape's installation, material and display
// mode, the grey or colour window, mask opacity, fitting, outline, guides,
// paint-over and the stored camera positions.
#include "View3DState.h"

#include "DepthOrder.h"
#include "DisplayHelpers.h"
#include "GuiUtils.h"
#include "HistologyPanel.h"
#include "ImagesLetGo.h"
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
#include <vtkCellArray.h>
#include <vtkDepthSortPolyData.h>
#include <vtkMatrix4x4.h>
#include <vtkProp3D.h>
#include <vtkPropCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRendererCollection.h>
#include <vtkRenderStepsPass.h>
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
#include <wx/wupdlock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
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
constexpr vtkIdType kShapeTrianglesPerDraw = 80000;

// Whether the shape's actor is drawn in the view's translucent pass.
bool ShapeIsTranslucent(vtkActor* shown)
{
  return shown->GetProperty()->GetOpacity() < 1 || shown->HasTranslucentPolygonalGeometry();
}

// The mesh of the shape when the 3D view draws it as pieces, or null when
// the view draws it in one go as any other prop: a shape of many polygons,
// fed straight from its mesh, in a shown 3D view of one layer without a
// chain of render passes (the passes work on the whole frame at once), and
// without the edges of the Hybrid mode; opaque in any representation, or a
// translucent surface fed from its mesh in depth order, which the pieces
// are cut from once it is sorted for the view's camera.
// `added` false asks the same of a shape whose actor is not in the view yet.
vtkPolyData* ShapeDrawnInPieces(const MyFrame& f, bool added = true)
{
  vtkRenderer* renderer = f.renderer[3];
  vtkRenderWindow* window = f.renderWindow[3];
  vtkActor* shown = f.shapeActor[0];
  if (renderer == nullptr || window == nullptr || f.viewWindow[3] == nullptr || shown == nullptr ||
      (f.viewLayout != 4 && f.viewLayout != 5) || (added && !renderer->HasViewProp(shown)) ||
      !shown->GetVisibility() ||
      renderer->GetPass() != nullptr || window->GetRenderers()->GetNumberOfItems() != 1 ||
      !window->HasRenderer(renderer) || (f.shapeActor[1] && f.shapeActor[1]->GetVisibility()) ||
      shown->GetMapper() == nullptr)
    return nullptr;
  vtkMapper* mapper = shown->GetMapper();
  if (mapper->GetNumberOfInputConnections(0) != 1 || mapper->GetInputAlgorithm() == nullptr ||
      !mapper->GetInputAlgorithm()->IsA("vtkTrivialProducer"))
    return nullptr;
  auto* mesh = vtkPolyData::SafeDownCast(mapper->GetInputDataObject(0, 0));
  if (mesh == nullptr || mesh->GetNumberOfPolys() <= 2 * kShapeTrianglesPerDraw || mesh->GetNumberOfVerts() > 0 ||
      mesh->GetNumberOfLines() > 0 || mesh->GetNumberOfStrips() > 0)
    return nullptr;
  if (ShapeIsTranslucent(shown) &&
      (!f.view3D || !f.view3D->depthOrder || mesh != f.view3D->depthOrder->Output() ||
       shown->GetProperty()->GetRepresentation() != VTK_SURFACE))
    return nullptr;
  return mesh;
}

// The render steps the toolkit takes without a pass of the renderer's own,
// but with translucent surfaces blended over the frame in the order they are
// drawn (depth test on, no depth written), where the view's own pass would
// blend them in an order of its own over the whole frame at once: each
// translucent piece of the shape lays itself over what the pieces before it
// left in the frame.
vtkRenderPass* BlendInOrder(MyFrame::View3DState::ShapePieces& p)
{
  if (!p.blendInOrder)
    p.blendInOrder = vtkSmartPointer<vtkRenderStepsPass>::New();
  return p.blendInOrder;
}

// Sorts the translucent shape's polygons back to front for the 3D view's
// camera, unless they are in that order already, on a worker thread while
// the main loop turns. True when it sorted: the scene may have changed
// meanwhile, and the sort is shown only if the shape still has that order.
bool SortShapeBesideWindow(MyFrame& f)
{
  DepthOrder* order = f.View3D().depthOrder.get();
  const std::array<double, 3> direction =
      DepthOrder::DirectionSeenBy(f.renderer[3]->GetActiveCamera(), f.shapeActor[0]);
  DepthOrder::Sorted sorted;
  WorkBesideWindow([&] { sorted = order->Sort(direction); });
  if (!sorted.polygons)
    return false;
  if (f.View3D().depthOrder.get() != order)
    return true;
  // The polygons of the order shown until now are let go beside the window
  // too: for millions of them, the pages given back take a tenth of a second.
  ImagesLetGo shownBefore;
  shownBefore.Hold(order->Output()->GetPolys());
  order->Show(sorted);
  shownBefore.Free();
  return true;
}

}  // namespace

void EndShapePieceDraws(MyFrame& f)
{
  if (!f.view3D)
    return;
  MyFrame::View3DState::ShapePieces& p = f.view3D->shapePieces;
  p.drawing = p.again = false;
  if (p.turn)
    p.turn->Stop();
}

void LetGoOfShapePieces(MyFrame& f, ImagesLetGo& letGo)
{
  if (!f.view3D)
    return;
  MyFrame::View3DState::ShapePieces& p = f.view3D->shapePieces;
  // Out of the view's state first: a draw while the window answers finds no
  // piece to draw or drop.
  std::vector<vtkSmartPointer<vtkActor>> actors = std::exchange(p.actors, {});
  // The cutter's tables are two blocks, quick to free; it holds the mesh,
  // which the window may hold too.
  p.cutter.reset();
  letGo.Hold(p.source);
  p.source = nullptr;
  p.sourceTime = 0;
  p.next = 0;
  const bool current = f.renderWindow[3] != nullptr && f.viewWindow[3] != nullptr &&
                       f.viewWindow[3]->GetBoundHandle() != 0;
  if (current && !actors.empty())
    f.renderWindow[3]->MakeCurrent();
  for (auto& actor : actors) {
    if (!actor)
      continue;
    if (current)
      actor->ReleaseGraphicsResources(f.renderWindow[3]);
    // The piece's triangles go with the rest; its actor and mapper, which
    // the view's context knew, end here.
    if (vtkMapper* mapper = actor->GetMapper())
      letGo.Hold(mapper->GetInputDataObject(0, 0));
  }
}

namespace {

// Lets go of the shape's pieces within a draw of the 3D view, which neither
// waits for their freeing nor turns the main loop in the middle: they go
// beside the window at the next turn.
void LetGoOfShapePiecesInDraw(MyFrame& f)
{
  MyFrame::View3DState::ShapePieces& p = f.View3D().shapePieces;
  if (!p.source && p.actors.empty())
    return;
  if (!p.letGoAfterDraw) {
    p.letGoAfterDraw = std::make_unique<ImagesLetGo>();
    f.CallAfter([&f] {
      if (std::unique_ptr<ImagesLetGo> held = std::move(f.View3D().shapePieces.letGoAfterDraw))
        held->Free();
    });
  }
  LetGoOfShapePieces(f, *p.letGoAfterDraw);
}

// A piece draws as the shape's actor does: its property, place and the way
// its mapper colours it, each set only when it differs, since the view builds
// a piece's buffers again after a change of its mapper.
void FollowShapeActor(vtkActor* shown, vtkActor* piece)
{
  // The piece's mapper, held while the copy gives the piece the shape's for a moment.
  const vtkSmartPointer<vtkMapper> mapper = piece->GetMapper();
  piece->ShallowCopy(shown);
  piece->SetMapper(mapper);
  piece->SetVisibility(true);
  vtkMapper* from = shown->GetMapper();
  if (mapper->GetLookupTable() != from->GetLookupTable())
    mapper->SetLookupTable(from->GetLookupTable());
  mapper->SetScalarVisibility(from->GetScalarVisibility());
  mapper->SetScalarMode(from->GetScalarMode());
  mapper->SetColorMode(from->GetColorMode());
  mapper->SetScalarRange(from->GetScalarRange());
  mapper->SetUseLookupTableScalarRange(from->GetUseLookupTableScalarRange());
  mapper->SetInterpolateScalarsBeforeMapping(from->GetInterpolateScalarsBeforeMapping());
  mapper->SetArrayAccessMode(from->GetArrayAccessMode());
  mapper->SetArrayName(from->GetArrayName());
  mapper->SetArrayId(from->GetArrayId());
  mapper->SetArrayComponent(from->GetArrayComponent());
  mapper->SetFieldDataTupleId(from->GetFieldDataTupleId());
  if (mapper->GetClippingPlanes() != from->GetClippingPlanes())
    mapper->SetClippingPlanes(from->GetClippingPlanes());
}

// Piece `k` of the shape's mesh, cut the first time it is asked for; the
// pieces cut of an earlier mesh, or of this one before it changed, are let go.
vtkActor* ShapePiece(MyFrame& f, vtkPolyData* mesh, size_t k)
{
  MyFrame::View3DState::ShapePieces& p = f.View3D().shapePieces;
  if (p.source != mesh || p.sourceTime != mesh->GetMTime()) {
    LetGoOfShapePiecesInDraw(f);
    p.source = mesh;
    p.sourceTime = mesh->GetMTime();
    p.cutter = std::make_unique<MeshPieceCutter>(mesh, kShapeTrianglesPerDraw);
    p.actors.resize(p.cutter->Count());
  }
  if (!p.actors[k]) {
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(p.cutter->Cut(k));
    p.actors[k] = vtkSmartPointer<vtkActor>::New();
    p.actors[k]->SetMapper(mapper);
    if (std::all_of(p.actors.begin(), p.actors.end(), [](const vtkSmartPointer<vtkActor>& a) { return a; }))
      p.cutter.reset();
  }
  return p.actors[k];
}

// Meshes of at least this many polygons are made ready beside the window as
// they are installed: on two cores their bounds alone take a tenth of a second.
constexpr vtkIdType kCellsReadiedBesideWindow = 200000;

// Works out beside the window, before a view holds the shape's new actors,
// what the first draws of a large mesh would otherwise work out on the
// window's thread: its bounds (each view's clipping range reads them; the
// mesh keeps them until it changes) and, when the 3D view will draw it in
// pieces, every piece, with an actor of its own as ShapePiece makes them.
// The mesh is held meanwhile; nothing else reads it, as no view shows it.
void ReadyLargeShape(MyFrame& f, vtkPolyData* mesh)
{
  if (mesh == nullptr || mesh->GetNumberOfCells() < kCellsReadiedBesideWindow)
    return;
  // Pieces left of this very mesh (installed again) go before its new ones
  // are cut, and so do any that a draw cut meanwhile before these are in.
  const auto letGoOfPieces = [&f] {
    ImagesLetGo cut;
    LetGoOfShapePieces(f, cut);
    cut.Free();
  };
  letGoOfPieces();
  // A translucent shape's pieces are cut once it is sorted for the camera.
  const bool inPieces = ShapeDrawnInPieces(f, false) == mesh && !ShapeIsTranslucent(f.shapeActor[0]);
  const vtkSmartPointer<vtkPolyData> held = mesh;
  std::vector<vtkSmartPointer<vtkPolyData>> pieces;
  WorkBesideWindow([&] {
    held->ComputeBounds();
    held->ComputeCellsBounds();
    if (inPieces)
      pieces = SplitMeshIntoPieces(held, kShapeTrianglesPerDraw);
  });
  if (pieces.empty())
    return;
  letGoOfPieces();
  MyFrame::View3DState::ShapePieces& p = f.View3D().shapePieces;
  p.source = mesh;
  p.sourceTime = mesh->GetMTime();
  for (const auto& piece : pieces) {
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(piece);
    p.actors.push_back(vtkSmartPointer<vtkActor>::New());
    p.actors.back()->SetMapper(mapper);
  }
}

// How many pieces the shape's mesh is drawn as.
size_t ShapePieceCount(MyFrame& f, vtkPolyData* mesh)
{
  ShapePiece(f, mesh, 0);
  return f.View3D().shapePieces.actors.size();
}

// The shown props of the view, the shape's actor apart, that have opaque
// geometry only (the slice planes, an opaque second mesh), in the view's
// order: each of them is drawn alone after the pieces, the way the pieces
// are, since the reslicing of a plane to the view's pixels costs as much as
// several pieces. A translucent prop, a volume or a prop of the view's plane
// waits for the last draw, where it comes after every opaque one, as in a
// single draw.
std::vector<vtkProp*> OtherOpaqueProps(vtkRenderer* renderer, vtkProp* shown)
{
  std::vector<vtkProp*> opaque;
  vtkPropCollection* props = renderer->GetViewProps();
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp())
    if (prop != shown && prop->GetVisibility() && vtkProp3D::SafeDownCast(prop) != nullptr &&
        !prop->IsA("vtkVolume") && !prop->HasTranslucentPolygonalGeometry())
      opaque.push_back(prop);
  return opaque;
}

// Draws the 3D view at once with every piece of the shape in place of its
// actor, for frames that follow one another without a pause (a turn of the
// camera under the mouse, the rotation, slice or time playback):
// drawn over turns, none of them would end before the next began. The buffers are the pieces' own, built once.
// Translucent pieces are not sorted again for these frames (a sort would cut
// and upload every piece anew at each): the view's own translucent pass
// blends them in its order-independent way, as it blends the shape drawn
// whole, and the draw over turns that follows a pause blends them in order.
void DrawAllShapePieces(MyFrame& f, vtkPolyData* mesh)
{
  vtkRenderer* renderer = f.renderer[3];
  vtkActor* shown = f.shapeActor[0];
  std::vector<vtkActor*> pieces{ShapePiece(f, mesh, 0)};
  for (size_t k = 1; k < f.View3D().shapePieces.actors.size(); ++k)
    pieces.push_back(ShapePiece(f, mesh, k));
  for (vtkActor* piece : pieces) {
    FollowShapeActor(shown, piece);
    renderer->AddActor(piece);
  }
  shown->SetVisibility(false);
  f.renderWindow[3]->Render();
  shown->SetVisibility(true);
  for (vtkActor* piece : pieces)
    renderer->RemoveActor(piece);
  f.viewsChanged = true;
}

void DrawNextShapePiece(MyFrame& f);

// Asks the next turn of the main loop for the next piece's draw.
void DrawNextShapePieceLater(MyFrame& f)
{
  MyFrame::View3DState::ShapePieces& p = f.View3D().shapePieces;
  if (!p.turn) {
    struct Turn : wxTimer {
      MyFrame* frame;
      explicit Turn(MyFrame* owner) : frame(owner) {}
      void Notify() override { DrawNextShapePiece(*frame); }
    };
    p.turn = std::make_unique<Turn>(&f);
  }
  p.turn->StartOnce(0);
}

// Draws the next piece of the shape into the 3D view's frame, and asks the
// next turn of the main loop for the one after it. The frame is kept between
// the draws (only the first erases it, and only the last is shown), so the
// frame shown at the end is the one a single draw gives: opaque pieces are
// drawn first and each other opaque prop follows alone; translucent pieces
// come after the opaque props, back to front, each blended over the frame;
// everything else in the view comes after them in the last draw, in its
// usual order. A translucent shape's draw begins with a sort of its
// polygons for the camera when it has turned, in a turn of its own.
// Between the draws the scene is as it always is (the shape's own actor
// shown, no piece), so that anything else that reads or draws the view
// meanwhile sees the whole scene.
void DrawNextShapePiece(MyFrame& f)
{
  MyFrame::View3DState& s = f.View3D();
  MyFrame::View3DState::ShapePieces& p = s.shapePieces;
  wxVTKRenderWindowInteractor* view = f.viewWindow[3];
  vtkPolyData* mesh = ShapeDrawnInPieces(f);
  if (mesh == nullptr || view->IsFrozen() || view->GetBoundHandle() == 0 ||
      view->GetBoundHandle() != view->GetHandleHack()) {
    // The scene lost its large shape meanwhile (or the view its window): the
    // view draws as any view does.
    p.drawing = false;
    if (mesh == nullptr)
      LetGoOfShapePiecesInDraw(f);
    if (view != nullptr)
      view->Render();
    return;
  }
  if (p.again) {
    p.again = false;
    p.next = 0;
  }
  vtkRenderer* renderer = f.renderer[3];
  vtkRenderWindow* window = f.renderWindow[3];
  vtkActor* shown = f.shapeActor[0];
  const bool translucent = ShapeIsTranslucent(shown);
  if (translucent && p.next == 0 && SortShapeBesideWindow(f)) {
    // The pieces of the old order are let go, and the first of the new cut,
    // in this turn; the draws begin at the next.
    if (ShapeDrawnInPieces(f) == mesh)
      ShapePieceCount(f, mesh);
    DrawNextShapePieceLater(f);
    return;
  }
  const size_t k = p.next;
  const size_t pieces = ShapePieceCount(f, mesh);
  const std::vector<vtkProp*> opaque = OtherOpaqueProps(renderer, shown);
  const bool last = k >= pieces + opaque.size();
  const size_t firstPiece = translucent ? opaque.size() : 0, firstOpaque = translucent ? 0 : pieces;
  vtkActor* piece =
      !last && k >= firstPiece && k - firstPiece < pieces ? ShapePiece(f, mesh, k - firstPiece) : nullptr;
  vtkProp* alone = piece != nullptr ? piece : (last ? nullptr : opaque[k - firstOpaque]);
  if (piece != nullptr)
    FollowShapeActor(shown, piece);
  // Every prop of the view but the one of this draw is hidden for it; the
  // last draw shows all that the draws before left out. All are as they
  // were after it.
  std::vector<vtkProp*> hidden;
  vtkPropCollection* props = renderer->GetViewProps();
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp())
    if (prop->GetVisibility() && (last ? prop == shown || std::count(opaque.begin(), opaque.end(), prop) > 0
                                        : prop != alone)) {
      hidden.push_back(prop);
      prop->SetVisibility(false);
    }
  if (piece != nullptr)
    renderer->AddActor(piece);
  if (piece != nullptr && translucent)
    renderer->SetPass(BlendInOrder(p));
  renderer->SetErase(k == 0);
  window->SetSwapBuffers(last);
  window->Render();
  renderer->SetPass(nullptr);
  // A software driver keeps the triangles it was given until the frame is
  // shown or asked for: without a wait here, the last draw would rasterise
  // all the pieces at once.
  if (!last)
    window->WaitForCompletion();
  window->SetSwapBuffers(true);
  renderer->SetErase(true);
  if (piece != nullptr)
    renderer->RemoveActor(piece);
  for (vtkProp* prop : hidden)
    prop->SetVisibility(true);
  p.next = last ? 0 : k + 1;
  if (last && !p.again) {
    p.drawing = false;
    f.viewsChanged = true;
    return;
  }
  DrawNextShapePieceLater(f);
}

// The 3D view's draws while it holds a large shape: a draw is left to the
// turns that follow, one piece each, so that the handler that asked for it
// ends first; one asked for while the pieces are being drawn has them drawn
// again from the first at the next turn. False, having drawn nothing, when the
// view draws the shape in one go.
bool TakeThreeDViewDraw(MyFrame& f)
{
  MyFrame::View3DState::ShapePieces& p = f.View3D().shapePieces;
  if (ShapeDrawnInPieces(f) == nullptr) {
    // The draw asked for now shows the scene: one under way has nothing to add.
    EndShapePieceDraws(f);
    LetGoOfShapePiecesInDraw(f);
    return false;
  }
  const bool playing = f.rotating || f.scrollTime ||
                       std::any_of(std::begin(f.scrollSlices), std::end(f.scrollSlices), [](bool on) { return on; });
  if (playing || f.viewWindow[3]->GetActiveButton() != wxEVT_NULL) {
    EndShapePieceDraws(f);
    DrawAllShapePieces(f, ShapeDrawnInPieces(f));
    return true;
  }
  if (p.drawing) {
    p.again = true;
    return true;
  }
  p.drawing = true;
  p.again = false;
  p.next = 0;
  DrawNextShapePieceLater(f);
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
// mesh is drawn as it is, unsorted, but for a mesh the view draws in pieces
// over turns, which sorts it before it cuts them. False, having changed
// nothing, for a mesh this order cannot carry (DepthOrder::Handles).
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
      // The shape's pieces are cut from the order sorted for the draw they are in.
      if (!state.depthOrder || shown == nullptr || shown->GetMapper() == nullptr ||
          shown->GetMapper()->GetInputDataObject(0, 0) != state.depthOrder->Output() || !r->HasViewProp(shown) ||
          !BlendsInDrawOrder(r) || r->GetPass() == state.shapePieces.blendInOrder)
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
  // The mesh shown before and its pieces go beside the window once no view
  // holds them, unless something else still holds them (a label's surface).
  ImagesLetGo old;
  if (s.shapePieces.source != mesh) {
    EndShapePieceDraws(*this);
    LetGoOfShapePieces(*this, old);
  }
  old.Hold(s.shownMesh);
  RemoveMeasurements();
  if (shapeToggle3D != nullptr)
    shapeToggle3D->SetValue(true);
  double range[2] = {ShapeSetting(*this, &VolPanel::rangeMin), ShapeSetting(*this, &VolPanel::rangeMax)};
  GenerateLookUpTable(range);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(mesh);
  mapper->SetLookupTable(lookupTableMesh);
  mapper->SetScalarRange(range);
  {
    // The 3D view keeps its last frame, the old mesh in it, until the new
    // mesh is in: the old one's freeing (and a translucent or large new
    // one's sort or readying) turns the main loop, where a draw asked for
    // meanwhile would show the view with neither mesh.
    wxWindowUpdateLocker lastFrameKept;
    if (viewWindow[3] != nullptr)
      lastFrameKept.Lock(viewWindow[3]);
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
    // The mesh shown before and its pieces go before the new pieces are cut:
    // no view holds them any more, and at millions of triangles both together
    // would hold two meshes' pieces at once.
    old.Free();
    ReadyLargeShape(*this, mesh);
    renderer[3]->AddActor(shapeActor[0]);
    renderer[3]->AddActor(shapeActor[1]);
  }
  shapePresent = true;
  {
    RenderBatch batch;
    updateShapeOutlines1(mesh);
    updateShapeOutlines2(mesh);
    updateShapeOutlines3(mesh);
  }
  if (viewWindow[3] != nullptr && !viewWindow[3]->drawInTurns)
    viewWindow[3]->drawInTurns = [this] { return TakeThreeDViewDraw(*this); };
  // The mesh's lines on the Info page before the draws: counting a large
  // mesh's vertices turns the main loop, which would otherwise draw the 3D
  // view's pieces one a turn before this handler ends. The image's lines
  // stay as they are: their value range reads every voxel.
  if (infoPanel != nullptr)
    infoPanel->UpdateMeshInfo(mesh);
  // The slice views of a large volume take a good part of a tenth of a
  // second each: a turn of the main loop comes between their draws.
  RenderViewsInTurns(*this);
  if (fileMenu != nullptr && fileMenu->FindItem(ID_SAVE_MESH) != nullptr)
    fileMenu->Enable(ID_SAVE_MESH, true);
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
  RenderGreyWindowChange(*this);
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
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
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
