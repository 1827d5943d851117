// Label surface meshes: the store of one surface per label (and per time
// point of a series), the commands that build and remove them, and the
// Segment page's mesh buttons.

#include "MeshState.h"

#include "CancelProgress.h"
#include "CrossSection.h"
#include "DepthOrder.h"
#include "DisplayHelpers.h"
#include "FreedMemory.h"
#include "ImagesLetGo.h"
#include "InfoPanel.h"
#include "MeshProcessing.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "View3DState.h"
#include "WindowYield.h"

#include <vtkActor.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>
#include <vtkQuadricDecimation.h>
#include <vtkRenderer.h>
#include <vtkSmoothPolyDataFilter.h>

#include <wx/bmpcbox.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

void MyFrame::MeshToolDeleter::operator()(MeshProcessing* p) const { delete p; }
void MyFrame::MeshToolDeleter::operator()(CrossSection* p) const { delete p; }
void MyFrame::MeshToolDeleter::operator()(CorticalMeasurements* p) const { delete p; }
void MyFrame::MeshToolDeleter::operator()(MeshState* p) const { delete p; }

MyFrame::MeshState& MyFrame::Meshes()
{
  if (!meshState)
    meshState.reset(new MeshState);
  return *meshState;
}

void MyFrame::CreateMeasurementHelpers()
{
  crossSection.reset(new CrossSection);
  crossSection->outputPane = outputPane;
  corticalMeasurements.reset(new CorticalMeasurements);
}

LabelSurfaceSettings CurrentSurfaceSettings(MyFrame& f)
{
  LabelSurfaceSettings s;
  if (SegmentPanel* page = f.segmentPanel) {
    if (page->meshSmoothingSpin != nullptr)
      s.iterations = page->meshSmoothingSpin->GetValue();
    if (page->meshDecimateText != nullptr)
      s.decimate = static_cast<float>(SettingDecimal(page->meshDecimateText->GetValue()));
    if (page->meshMaskColourCheck != nullptr)
      s.maskColour = page->meshMaskColourCheck->GetValue();
    if (page->meshBoundaryCheck != nullptr)
      s.addBoundary = page->meshBoundaryCheck->GetValue();
  }
  if (f.settings != nullptr && f.settings->segPanel != nullptr) {
    SegPanel* seg = f.settings->segPanel;
    if (seg->useWindowedSinc != nullptr)
      s.windowedSinc = seg->useWindowedSinc->GetValue();
    if (seg->smoothBoundaries != nullptr)
      s.smoothBoundaries = seg->smoothBoundaries->GetValue();
    if (seg->keepBoundaryVertices != nullptr)
      s.keepBoundary = seg->keepBoundaryVertices->GetValue();
    if (seg->relaxationFactor != nullptr)
      s.relaxation = SettingDecimal(seg->relaxationFactor->GetValue());
  }
  s.memoryBudget = MeshMemoryBudget(f);
  s.slabLayers = f.Meshes().slabLayers;
  return s;
}

std::uint64_t MeshMemoryBudget(const MyFrame& f)
{
  std::uint64_t voxels = 0;
  if (f.image)
    voxels = f.image->GetLargestPossibleRegion().GetNumberOfPixels();
  else if (f.mask)
    voxels = f.mask->GetLargestPossibleRegion().GetNumberOfPixels();
  return MeshMemoryBudget(voxels);
}

int CurrentMeshLabel(MyFrame& f)
{
  if (f.segmentPanel == nullptr || f.segmentPanel->labelCombo == nullptr)
    return 1;
  const int selection = f.segmentPanel->labelCombo->GetSelection();
  return selection < 0 ? 1 : selection + 1;
}

namespace {

bool TimeSeriesLoaded(const MyFrame& f) { return f.image4D || f.imageRGB4D; }

int ShownTimepoint(const MyFrame& f)
{
  return f.timeScrollBar != nullptr ? f.timeScrollBar->GetThumbPosition() : f.currentTimepoint;
}

vtkSmartPointer<vtkPolyData> CopyOf(vtkPolyData* mesh)
{
  if (mesh == nullptr)
    return nullptr;
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(mesh);
  return copy;
}

// The row of time point t, or null when the series has none for it.
std::array<vtkSmartPointer<vtkPolyData>, 256>* RowOf(MyFrame& f, int t)
{
  if (!TimeSeriesLoaded(f) || t < 0 || t >= static_cast<int>(f.timepointMeshes.size()))
    return nullptr;
  return &f.timepointMeshes[static_cast<size_t>(t)];
}

// Stores a surface in slot k of the time point shown (and in its row). A
// surface fresh from the pipeline, which nothing else holds, is taken as it
// is: a copy of a large label's surface would double its memory.
void StoreSurface(MyFrame& f, int k, vtkPolyData* mesh)
{
  f.labelMesh[static_cast<size_t>(k)] = mesh;
  if (auto* row = RowOf(f, ShownTimepoint(f)))
    (*row)[static_cast<size_t>(k)] = CopyOf(mesh);
}

void EmptySlot(MyFrame& f, int k)
{
  f.labelMesh[static_cast<size_t>(k)] = nullptr;
  if (auto* row = RowOf(f, ShownTimepoint(f)))
    (*row)[static_cast<size_t>(k)] = nullptr;
}

// Slot k becomes a copy of entry k of the row of the time point shown, or empty.
void RefillSlotFromShownRow(MyFrame& f, int k)
{
  auto* row = RowOf(f, ShownTimepoint(f));
  f.labelMesh[static_cast<size_t>(k)] = row != nullptr ? CopyOf((*row)[static_cast<size_t>(k)]) : nullptr;
}

void NewProcessor(MyFrame& f)
{
  f.meshProcessor.reset(new MeshProcessing);
  f.meshProcessor->outputPane = f.outputPane;
}

// The steps of a mesh build in a progress window, once the build has taken
// longer than a moment: a large label takes many seconds. The window's
// Cancel is honoured where the build asks (between its steps). A build of
// every time point shows all of its frames in the one window: each frame
// takes an equal share of the bar, and its steps are told as those of
// "Frame k of n".
class MeshProgress {
public:
  MeshProgress(wxWindow* parent, MyFrame::MeshState& state) : parent(parent), state(state)
  {
    state.progressStepsShown = 0;
    state.progressRange = 0;
    state.progressMessage.clear();
  }
  // The frame (counted from 0) of `frames` whose steps come next.
  void SetFrame(int index, int frames)
  {
    frame = index;
    frameCount = std::max(frames, 1);
  }
  void operator()(int step, int steps, const char* what)
  {
    wxString text = wxString::FromUTF8(what != nullptr ? what : "");
    if (frameCount > 1) {
      text = wxString::Format("Frame %d of %d: ", frame + 1, frameCount) + text;
      step += frame * steps;
      steps *= frameCount;
    }
    // The range is known at the first step (a build in slabs learns a new
    // one); the window's delay counts from there.
    if (!window)
      window = std::make_unique<CancelProgress>(parent, "Mesh", text, steps, state.progressDelayMs);
    else if (steps != window->Range())
      window->SetRange(steps);
    window->Step(step, text);
    lastStep = step;
    lastWhat = text;
    if (!window->Shown())
      return;
    ++state.progressStepsShown;
    state.progressRange = window->Range();
    state.progressMessage = text;
  }

  // Asked every few hundredths of a second while the build works: a step of a large
  // label takes seconds, in which the progress window answers from here.
  bool KeepGoing()
  {
    if (!window)
      YieldBetweenSteps(true);
    else if (!window->Cancelled())
      window->Step(lastStep, lastWhat);
    return !(window && window->Cancelled());
  }

private:
  wxWindow* parent;
  MyFrame::MeshState& state;
  std::unique_ptr<CancelProgress> window;
  int lastStep = 0;
  wxString lastWhat;
  int frame = 0, frameCount = 1;
};

// A build that failed says so, and leaves the meshes as they were.
void MeshingFailed(MyFrame& f, const wxString& why)
{
  f.Meshes().cancelled = true;
  f.Print("", " ", "Meshing failed: " + why + "; the meshes are unchanged", -1);
}

// A build of one label's (or the merged) surface, told in `shared` when given
// (a build of every time point), else in a progress window of its own.
vtkSmartPointer<vtkPolyData> RunPipeline(MyFrame& f, MyFrame::MaskType* meshed, int label, SurfaceKind kind,
                                         const LabelSurfaceSettings& s, MyFrame::MaskType* labels = nullptr,
                                         MeshProgress* shared = nullptr)
{
  NewProcessor(f);
  std::optional<MeshProgress> own;
  if (shared == nullptr)
    own.emplace(&f, f.Meshes());
  MeshProgress& progress = shared != nullptr ? *shared : *own;
  vtkSmartPointer<vtkPolyData> surface;
  try {
    surface = BuildLabelSurface(*f.meshProcessor, meshed, label, kind, s, f.lookupTableMask, &f.Meshes().filters,
                                labels, std::ref(progress), [&progress] { return progress.KeepGoing(); });
  } catch (const std::bad_alloc&) {
    MeshingFailed(f, "not enough memory");
    return nullptr;
  } catch (const std::exception& e) {
    MeshingFailed(f, e.what());
    return nullptr;
  }
  if (!surface) {
    f.Meshes().cancelled = true;
    f.Print("", " ", "Meshing cancelled; the meshes are unchanged", -1);
  }
  return surface;
}

// The pipeline for every label of the mask, built in parallel (the labels
// meshed counted in the progress window); afterwards the
// main window holds a fresh mesh processor and the last label's filters, as
// after building the labels one by one.
// Nothing when the user cancelled.
std::optional<std::vector<LabelSurface>> AllLabelSurfaces(MyFrame& f, MyFrame::MaskType* meshed,
                                                          const LabelSurfaceSettings& s, MeshProgress* shared = nullptr)
{
  std::optional<MeshProgress> own;
  if (shared == nullptr)
    own.emplace(&f, f.Meshes());
  MeshProgress& progress = shared != nullptr ? *shared : *own;
  std::vector<LabelSurface> surfaces;
  try {
    surfaces = BuildAllLabelSurfaces(meshed, s, f.lookupTableMask, &f.Meshes().filters, std::ref(progress),
                                     [&progress] { return progress.KeepGoing(); });
  } catch (const std::bad_alloc&) {
    MeshingFailed(f, "not enough memory");
    return std::nullopt;
  } catch (const std::exception& e) {
    MeshingFailed(f, e.what());
    return std::nullopt;
  }
  if (!progress.KeepGoing()) {
    f.Meshes().cancelled = true;
    f.Print("", " ", "Meshing cancelled; the meshes are unchanged", -1);
    return std::nullopt;
  }
  if (!surfaces.empty())
    NewProcessor(f);
  return surfaces;
}

// Runs `work` with the busy cursor shown.
template <typename Work>
void Busy(Work work)
{
  wxBusyCursor busy;
  work();
}

}  // namespace

void MyFrame::GenerateMesh()
{
  // The old meshes go first: the window repaints while the new ones are
  // joined, and drawing a large mesh again would hold it for as long.
  if (renderer[3]) {
    for (auto& actor : shapeActor)
      if (actor)
        renderer[3]->RemoveActor(actor);
  }
  // The slots are the frame's own copies, which no view draws: they are
  // joined beside the window.
  vtkSmartPointer<vtkPolyData> joined;
  WorkBesideWindow([&] { joined = AppendSurfaces(labelMesh); });
  shape = joined;
  UpdateShape(shape);
}

void MyFrame::AddMesh()
{
  Busy([this] {
    SaveForUndo(false, false, false, true, false);
    if (!maskPresent || !mask)
      return;
    const int label = CurrentMeshLabel(*this);
    // A label the mask lacks is looked for through every voxel: beside the
    // window, which on a large mask would wait too long.
    const MaskType* labels = mask.GetPointer();
    if (!ResultBesideWindow([labels, label] { return MaskHasLabel(labels, label); })) {
      Print("", "", "Label does not exist", -1);
      return;
    }
    const auto surface = RunPipeline(*this, mask, label, SurfaceKind::Label, CurrentSurfaceSettings(*this));
    if (!surface)
      return;
    EmptySlot(*this, 0);
    StoreSurface(*this, label, surface);
    GenerateMesh();
  });
}

void MyFrame::RemoveMesh()
{
  Busy([this] {
    SaveForUndo(false, false, false, true, false);
    EmptySlot(*this, CurrentMeshLabel(*this));
    GenerateMesh();
  });
}

namespace {

// Every surface and the shape leave the views and the frame; with
// `everyTimepoint`, the meshes of every time point of the series too. What
// they held (the surfaces, the shown mesh, the pieces the 3D view draws, the
// outlines in the slice views, the filters' outputs and a depth order) is
// freed beside the window once nothing the window draws or reads reaches it:
// on a large label that takes the window's thread a good part of a second.
// What stays on this thread is the little that is tied to the views' contexts.
void RemoveEveryMesh(MyFrame& f, bool everyTimepoint)
{
  ImagesLetGo letGo;
  if (f.renderer[3])
    for (auto& actor : f.shapeActor)
      if (actor)
        f.renderer[3]->RemoveActor(actor);
  if (f.renderer[0] && f.shapeActor[0])
    f.renderer[0]->RemoveActor(f.shapeActor[0]);
  for (int v = 0; v < 3; ++v)
    if (f.renderer[v] && f.shapeOutline[v]) {
      f.renderer[v]->RemoveActor(f.shapeOutline[v]);
      if (vtkMapper* mapper = f.shapeOutline[v]->GetMapper())
        letGo.Hold(mapper->GetInputDataObject(0, 0));
    }
  f.shapePresent = false;
  EndShapePieceDraws(f);
  LetGoOfShapePieces(f, letGo);
  auto* shownRow = RowOf(f, ShownTimepoint(f));
  for (int k = 0; k < 256; ++k) {
    letGo.Hold(f.labelMesh[static_cast<size_t>(k)]);
    if (shownRow != nullptr)
      letGo.Hold((*shownRow)[static_cast<size_t>(k)]);
    EmptySlot(f, k);
  }
  if (everyTimepoint && TimeSeriesLoaded(f))
    for (auto& row : f.timepointMeshes)
      for (auto& entry : row) {
        letGo.Hold(entry);
        entry = nullptr;
      }
  for (auto& actor : f.shapeActor)
    actor = vtkSmartPointer<vtkActor>::New();
  for (auto& actor : f.shapeOutline)
    actor = vtkSmartPointer<vtkActor>::New();
  // The last smoothing and decimation filters keep their output surfaces, and
  // the 3D view its shown mesh: each is as large as the mesh itself.
  if (f.meshState) {
    for (vtkPolyDataAlgorithm* filter : std::initializer_list<vtkPolyDataAlgorithm*>{
             f.meshState->filters.smoothing.GetPointer(), f.meshState->filters.decimation.GetPointer()})
      if (filter != nullptr)
        letGo.Hold(filter->GetOutput());
    f.meshState->filters = SurfaceFilters();
  }
  if (f.view3D) {
    letGo.Hold(f.view3D->shownMesh);
    f.view3D->shownMesh = nullptr;
    letGo.depthOrder = std::move(f.view3D->depthOrder);
  }
  letGo.Hold(f.shape);
  f.shape = nullptr;
  // The Info page no longer counts the meshes gone.
  if (f.infoPanel != nullptr)
    f.infoPanel->UpdateMeshInfo(nullptr);
  RenderViewsInTurns(f);
  letGo.Free();
}

}  // namespace

void MyFrame::ClearMesh()
{
  Busy([this] { RemoveEveryMesh(*this, false); });
}

void MyFrame::AllMesh()
{
  Busy([this] {
    SaveForUndo(false, false, false, true, false);
    if (!maskPresent || !mask)
      return;
    const auto surfaces = AllLabelSurfaces(*this, mask, CurrentSurfaceSettings(*this));
    if (!surfaces)
      return;
    for (const auto& built : *surfaces)
      StoreSurface(*this, built.label, built.surface);
    EmptySlot(*this, 0);
    GenerateMesh();
  });
}

void MyFrame::AllMeshMerged()
{
  Busy([this] {
    SaveForUndo(false, false, false, true, false);
    if (!maskPresent || !mask)
      return;
    const MaskType* labels = mask.GetPointer();
    if (ResultBesideWindow([labels] { return HighestLabel(labels); }) == 0)
      return;
    // The background of the mask is that of the union of its labels: its
    // surface is meshed on the mask itself, without a copy.
    const auto surface = RunPipeline(*this, mask, 0, SurfaceKind::Merged, CurrentSurfaceSettings(*this), mask);
    if (!surface)
      return;
    for (int k = 0; k < 256; ++k)
      EmptySlot(*this, k);
    StoreSurface(*this, 0, surface);
    GenerateMesh();
  });
}

namespace {

// Calls `work(t, frame, progress)` for every time point whose mask frame can
// be taken out of the series, all of them told in the one progress window
// `progress`, each as its frame of the series.
template <typename Work>
void ForEveryMaskFrame(MyFrame& f, Work work)
{
  MeshProgress progress(&f, f.Meshes());
  const int rows = static_cast<int>(f.timepointMeshes.size());
  for (int t = 0; t < rows; ++t) {
    std::string error;
    MyFrame::Mask4DType* series = f.mask4D.GetPointer();
    MyFrame::MaskType::Pointer frame =
        ResultBesideWindow([series, t, &error] { return ExtractMaskFrame(series, t, error); });
    if (!frame) {
      std::cout << std::endl << "Error extracting the 3D image: " << error << std::endl;
      continue;
    }
    progress.SetFrame(t, rows);
    work(t, frame.GetPointer(), progress);
  }
}

}  // namespace

void MyFrame::AddMeshEveryTimepoint()
{
  Busy([this] {
    SaveForUndo(false, false, false, true, false);
    if (!maskPresent)
      return;
    const int label = CurrentMeshLabel(*this);
    const auto settings = CurrentSurfaceSettings(*this);
    // Kept aside until every time point is built: a Cancel leaves all of them as they were.
    std::vector<std::pair<int, vtkSmartPointer<vtkPolyData>>> built;
    bool cancelled = false;
    ForEveryMaskFrame(*this, [&](int t, MaskType* frame, MeshProgress& progress) {
      if (cancelled || !ResultBesideWindow([frame, label] { return MaskHasLabel(frame, label); }))
        return;
      auto surface = RunPipeline(*this, frame, label, SurfaceKind::Label, settings, nullptr, &progress);
      cancelled = !surface;
      built.emplace_back(t, surface);
    });
    if (cancelled)
      return;
    for (const auto& [t, surface] : built)
      timepointMeshes[static_cast<size_t>(t)][static_cast<size_t>(label)] = CopyOf(surface);
    labelMesh[0] = nullptr;
    if (TimeSeriesLoaded(*this))
      for (auto& row : timepointMeshes)
        row[0] = nullptr;
    RefillSlotFromShownRow(*this, label);
    GenerateMesh();
  });
}

void MyFrame::RemoveMeshEveryTimepoint()
{
  Busy([this] {
    SaveForUndo(false, false, false, true, false);
    const auto label = static_cast<size_t>(CurrentMeshLabel(*this));
    for (auto& row : timepointMeshes)
      row[label] = nullptr;
    labelMesh[label] = nullptr;
    GenerateMesh();
  });
}

namespace {

// The end of the every-time-point mesh commands, once every frame is built:
// one undo snapshot, then the meshes of labels 1 to 255 gone from the view and
// from every time point, for the new ones to take their place.
void ClearLabelMeshesForEveryFrame(MyFrame& f)
{
  f.SaveForUndo(false, false, false, true, false);
  for (int k = 1; k < 256; ++k)
    f.labelMesh[static_cast<size_t>(k)] = nullptr;
  if (TimeSeriesLoaded(f))
    for (auto& row : f.timepointMeshes)
      for (int k = 1; k < 256; ++k)
        row[static_cast<size_t>(k)] = nullptr;
}

}  // namespace

void MyFrame::AllMeshEveryTimepoint()
{
  Busy([this] {
    if (!maskPresent)
      return;
    const auto settings = CurrentSurfaceSettings(*this);
    // Kept aside until every time point is built: a Cancel ends the whole
    // command and leaves every frame's meshes as they were.
    std::vector<std::pair<int, std::vector<LabelSurface>>> built;
    bool cancelled = false;
    ForEveryMaskFrame(*this, [&](int t, MaskType* frame, MeshProgress& progress) {
      if (cancelled)
        return;
      auto surfaces = AllLabelSurfaces(*this, frame, settings, &progress);
      cancelled = !surfaces;
      if (surfaces)
        built.emplace_back(t, std::move(*surfaces));
    });
    if (cancelled)
      return;
    ClearLabelMeshesForEveryFrame(*this);
    if (TimeSeriesLoaded(*this))
      for (const auto& [t, surfaces] : built)
        for (const auto& surface : surfaces)
          timepointMeshes[static_cast<size_t>(t)][static_cast<size_t>(surface.label)] = CopyOf(surface.surface);
    for (int k = 1; k < 256; ++k)
      RefillSlotFromShownRow(*this, k);
    GenerateMesh();
  });
}

void MyFrame::AllMeshMergedEveryTimepoint()
{
  Busy([this] {
    if (!maskPresent)
      return;
    const auto settings = CurrentSurfaceSettings(*this);
    std::vector<std::pair<int, vtkSmartPointer<vtkPolyData>>> built;
    bool cancelled = false;
    ForEveryMaskFrame(*this, [&](int t, MaskType* frame, MeshProgress& progress) {
      if (cancelled || ResultBesideWindow([frame] { return HighestLabel(frame); }) == 0)
        return;
      auto surface = RunPipeline(*this, frame, 0, SurfaceKind::Merged, settings, frame, &progress);
      cancelled = !surface;
      if (surface)
        built.emplace_back(t, surface);
    });
    if (cancelled)
      return;
    ClearLabelMeshesForEveryFrame(*this);
    for (const auto& [t, surface] : built)
      timepointMeshes[static_cast<size_t>(t)][0] = CopyOf(surface);
    RefillSlotFromShownRow(*this, 0);
    GenerateMesh();
  });
}

void MyFrame::ClearMeshEveryTimepoint()
{
  Busy([this] { RemoveEveryMesh(*this, true); });
}

// ---------------------------------------------------------------------------
// The Segment page's mesh buttons

namespace {

// With a grey or colour series loaded, asks whether the command is for every
// time point; tests answer through the frame's question hook.
bool ForEveryTimepoint(MyFrame& f, const wxString& question)
{
  if (!TimeSeriesLoaded(f))
    return false;
  if (f.fileQuestions.confirm)
    return f.fileQuestions.confirm("Vexalo", question);
  wxMessageDialog dialog(nullptr, question, "Vexalo", wxYES_NO | wxYES_DEFAULT | wxICON_QUESTION);
  return dialog.ShowModal() == wxID_YES;
}

enum class MeshNeeds { Nothing, Mask, Shape };

// One mesh button: the state it needs, what it prints, the time-point question
// and what it does in the shown frame or in every frame. A command that saves
// the meshes for undo leaves painting on over a shown mask.
struct MeshCommand {
  MeshNeeds needs;
  const char* status;
  const char* message;
  const char* question;
  bool savesForUndo;
  void (MyFrame::*once)();
  void (MyFrame::*everyTimepoint)();
};

const MeshCommand kAddMesh{MeshNeeds::Mask, "Generating mesh...", "Generating surface mesh of selected label...",
                           "Add a mesh in every time point?", false, &MyFrame::AddMesh,
                           &MyFrame::AddMeshEveryTimepoint};
const MeshCommand kRemoveMesh{MeshNeeds::Nothing, "Removing mesh...", "Removing mesh of selected label...",
                              "Remove the mesh in every time point?", false, &MyFrame::RemoveMesh,
                              &MyFrame::RemoveMeshEveryTimepoint};
const MeshCommand kAllMesh{MeshNeeds::Mask, "Generating meshes...", "Generating surface mesh for all labels...",
                           "Add the meshes in every time point?", false, &MyFrame::AllMesh,
                           &MyFrame::AllMeshEveryTimepoint};
const MeshCommand kAllMeshMerged{MeshNeeds::Mask, "Generating meshes...",
                                 "Generating merged surface mesh of all labels...", "Add the mesh in every time point?",
                                 false, &MyFrame::AllMeshMerged, &MyFrame::AllMeshMergedEveryTimepoint};
const MeshCommand kClearMesh{MeshNeeds::Shape, "Removing meshes...", "Removing all meshes...",
                             "Remove the meshes in every time point?", true, &MyFrame::ClearMesh,
                             &MyFrame::ClearMeshEveryTimepoint};

void RunMeshCommand(MyFrame& f, const MeshCommand& command)
{
  if ((command.needs == MeshNeeds::Mask && !f.maskPresent) || (command.needs == MeshNeeds::Shape && !f.shapePresent))
    return;
  f.Print("", command.status, command.message, -1);
  f.StopRotateAndScroll();
  if (!command.savesForUndo || !(f.maskPresent && f.imageShown))
    f.StopPaint();
  if (command.savesForUndo)
    f.SaveForUndo(false, false, false, true, false);
  f.Meshes().cancelled = false;
  if (ForEveryTimepoint(f, command.question))
    (f.*command.everyTimepoint)();
  else
    (f.*command.once)();
  // A build leaves the small blocks of its filters free in the allocator's
  // arenas, its worker threads' among them; without the trim each mesh
  // raised what the program holds at rest. The trim walks every arena: on a
  // large heap it takes longer than the window may wait.
  WorkBesideWindow(GiveBackFreedMemory);
  // A cancelled or failed build has said so; "Done" would take its place.
  if (!f.Meshes().cancelled)
    f.Print("", " ", "Done", -1);
}

}  // namespace

void MyFrame::OnAddMesh(wxCommandEvent& /*event*/)
{
  RunMeshCommand(*this, kAddMesh);
}

void MyFrame::OnRemoveMesh(wxCommandEvent& /*event*/)
{
  RunMeshCommand(*this, kRemoveMesh);
}

void MyFrame::OnAllMesh(wxCommandEvent& /*event*/)
{
  RunMeshCommand(*this, kAllMesh);
}

void MyFrame::OnAllMeshMerged(wxCommandEvent& /*event*/)
{
  RunMeshCommand(*this, kAllMeshMerged);
}

void MyFrame::OnClearMesh(wxCommandEvent& /*event*/)
{
  RunMeshCommand(*this, kClearMesh);
}
