// Cost of the display pipeline on the real main window (needs a display: run
// under tests/with-xvfb.sh). Each measure is reported next to its baseline:
//   - the display rebuild (OpenImage with a mask, and its first render) against
//     one plain copy of the volume's buffer;
//   - one slice step in a view with every overlay on against one bare Render();
//   - one slice step with a large mesh shown (the 3D view drawn when it waits
//     for the step, as between two key presses) against the same step without it;
//   - the resident memory a drawn mesh of 2.9 million triangles holds, as the
//     shape and as pieces drawn in one draw, against one copy of its buffers;
//   - the longest gap between event-loop turns while the 3D view draws a
//     translucent mesh of 4.5 million triangles, over turns against one draw;
//   - the peak resident memory after showing the 512 x 512 x 400 volume with a
//     mask against the bytes of the volume and the mask;
//   - the longest time between event-loop turns while a drawn mesh of 4.5
//     million triangles is removed or replaced, with the memory given back;
//   - the longest time the window's thread goes without an event-loop turn
//     in each of a user's steps on a 16-bit NIfTI volume with its labels
//     (256^3, VEXALO_GAP_SIZE sets the edge): open, a second open of the
//     file while it is shown, 50 slice steps, a grey threshold, the mesh of
//     the label it gave and its removal, the phantom's labels as the mask, a
//     one-label mesh of them, its outlines turned on in the slice views and
//     20 slice steps with them, an all-label mesh (replacing the first), the
//     open of a moved copy as the 16-bit second scan of the Register page and
//     a rigid registration against it, the way back to the Main page, an RT structure set drawn over the
//     labels, Level/Width Enter, a Gaussian of sigma two voxels and save;
//     beside each its peak resident size and the size held at its end over
//     the float volume. A 5 ms timer
//     marks the turns; the target is no gap above 0.2 s. VEXALO_GAP_SKIP=
//     registration leaves the registration out (its second scan and resampled
//     result are two more volumes); bone-mesh and all-mesh among its
//     names leave out the bone-label and the all-label mesh, the longest
//     steps (the mesh of label 2 stays, so that later steps have a mesh
//     shown). VEXALO_GAP_ONLY=mesh (words apart by commas) runs only the
//     steps whose names hold one of the words, with the open and the
//     threshold that they need. With VEXALO_GAP_TRACE set, each
//     step's start and every gap above 90 ms go to stderr in seconds of the
//     monotonic clock, to be lined up with a trace of the threads
//     (perf record -k CLOCK_MONOTONIC).
#include "DrawMemory.h"
#include "EndToEndPhantom.h"
#include "GLibFilter.h"
#include "Identifiers.h"
#include "ImageWriters.h"
#include "MaskImport.h"
#include "MeshPieces.h"
#include "ProcessStatus.h"
#include "QCTPanel.h"
#include "RegisterPanel.h"
#include "SegmentPanel.h"
#include "View3DState.h"
#include "ViewPanel.h"
#include "MyClasses.h"
#include "Vexalo.h"
#include "wxVTKRenderWindowInteractor.h"

#include <benchmark/benchmark.h>

#include <vtkCamera.h>
#include <vtkDepthSortPolyData.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkSphereSource.h>
#include <vtkActor.h>
#include <vtkPointData.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>

#include <wx/evtloop.h>
#include <wx/bmpcbox.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <itkImageFileWriter.h>
#include <itkResampleImageFilter.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <cctype>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Volume = MyFrame::ImageType;
using Mask = MyFrame::MaskType;

MyFrame* Frame()
{
  return wxGetApp().frame;
}

void Pump()
{
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (loop != nullptr)
    while (loop->Pending())
      loop->Dispatch();
  wxTheApp->ProcessPendingEvents();
}

struct Data {
  Volume::Pointer image;
  Mask::Pointer mask;
};

// A volume with a smooth ramp and a mask with a labelled block in its middle.
Data MakeData(unsigned nx, unsigned ny, unsigned nz)
{
  Data d;
  d.image = Volume::New();
  Volume::RegionType region;
  region.SetSize({{nx, ny, nz}});
  d.image->SetRegions(region);
  d.image->Allocate();
  float* voxel = d.image->GetBufferPointer();
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x)
        *voxel++ = static_cast<float>(x + y + z);
  d.mask = Mask::New();
  d.mask->SetRegions(region);
  d.mask->Allocate();
  unsigned char* label = d.mask->GetBufferPointer();
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x)
        *label++ = (x > nx / 4 && x < 3 * nx / 4 && y > ny / 4 && y < 3 * ny / 4) ? 1 : 0;
  return d;
}

std::map<int, Data>& Volumes()
{
  static std::map<int, Data> volumes;
  return volumes;
}

const Data& VolumeFor(int side)
{
  auto& volumes = Volumes();
  if (volumes.find(side) == volumes.end()) {
    volumes.clear();  // one large volume at a time
    volumes[side] = side == 512 ? MakeData(512, 512, 400) : MakeData(side, side, side);
  }
  return volumes[side];
}

void ShowWithMask(MyFrame* f, const Data& d)
{
  f->image = d.image;
  f->connector = std::make_unique<ImageConnector<Volume>>();
  f->connector->SetInput(f->image);
  f->connector->Update();
  f->mask = d.mask;
  f->connectorMask = std::make_unique<ImageConnector<Mask>>();
  f->connectorMask->SetInput(f->mask);
  f->connectorMask->Update();
  f->maskPresent = true;
  f->OpenImage(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
}

// Everything that a slice step redraws: crosshairs, axes, crop box, legends, prompts, landmarks.
void AllOverlaysOn(MyFrame* f)
{
  f->crosshair = {{true, true, true}};
  f->axisShown = true;
  f->MakeAxis2D();
  f->MakeAxis3D();
  f->cropBoxShown = true;
  f->SetScaleLegend();
  MyFrame::PointData point;
  point.index = {{10, 10, f->slice[2]}};
  f->promptPoints.assign(1, point);
  f->landmarks.assign(1, itk::Point<double, 3>());
  f->DrawCrosshairs();
}

void BM_PlainCopy(benchmark::State& state)
{
  const Data& d = VolumeFor(static_cast<int>(state.range(0)));
  const size_t voxels = d.image->GetLargestPossibleRegion().GetNumberOfPixels();
  for (auto _ : state) {
    std::vector<float> copy(d.image->GetBufferPointer(), d.image->GetBufferPointer() + voxels);
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_OpenImageWithMask(benchmark::State& state)
{
  MyFrame* f = Frame();
  const Data& d = VolumeFor(static_cast<int>(state.range(0)));
  // One untimed rebuild first: creating the OpenGL contexts and shaders happens once per run, not per rebuild.
  ShowWithMask(f, d);
  f->Render();
  for (auto _ : state) {
    ShowWithMask(f, d);
    f->Render();  // the pipelines are demand-driven: the slices are computed here
  }
  Pump();
}

void BM_BareRender(benchmark::State& state)
{
  MyFrame* f = Frame();
  ShowWithMask(f, VolumeFor(static_cast<int>(state.range(0))));
  AllOverlaysOn(f);
  f->Render();
  for (auto _ : state)
    f->Render();
}

// One step in the view whose turn it is, back and forth around the middle.
void StepSlice(MyFrame* f, int step)
{
  const int v = step % 3;
  MyScrollBar* bar = f->sliceScrollBar[v];
  const int offset = (step / 3) % 2 == 0 ? 1 : -1;
  bar->SetThumbPosition(bar->GetThumbPosition() + offset);
  if (v == 0)
    f->Scroll1();
  else if (v == 1)
    f->Scroll2();
  else
    f->Scroll3();
}

void BM_SliceStepAllOverlays(benchmark::State& state)
{
  MyFrame* f = Frame();
  ShowWithMask(f, VolumeFor(static_cast<int>(state.range(0))));
  AllOverlaysOn(f);
  f->Render();
  int step = 0;
  for (auto _ : state)
    StepSlice(f, step++);
}

// A closed surface around the volume's centre, of about two million
// triangles at the resolution 1000 (2 resolution^2 triangles), as large as
// the mesh of a big label.
vtkSmartPointer<vtkPolyData> LargeMesh(int side, int resolution = 1000)
{
  vtkNew<vtkSphereSource> sphere;
  sphere->SetCenter(side / 2.0, side / 2.0, side / 2.0);
  sphere->SetRadius(side / 3.0);
  sphere->SetThetaResolution(resolution);
  sphere->SetPhiResolution(resolution);
  sphere->Update();
  return sphere->GetOutput();
}

// Whether the gap benchmark prints its steps and long gaps (VEXALO_GAP_TRACE set).
bool TraceGaps()
{
  static const bool trace = std::getenv("VEXALO_GAP_TRACE") != nullptr;
  return trace;
}

// Marks every turn of the event loop with a timer tick and keeps the longest
// time between two turns since the last Restart.
class TurnGaps : public wxTimer {
public:
  using Clock = std::chrono::steady_clock;
  void Restart()
  {
    last = Clock::now();
    longest = 0;
  }
  // The longest gap, counting the one from the last turn to now.
  double Longest()
  {
    Notify();
    return longest;
  }
  void Notify() override
  {
    const auto now = Clock::now();
    if (TraceGaps() && now - last > std::chrono::milliseconds(90))
      std::fprintf(stderr, "GAP %.6f %.6f %.3f\n", std::chrono::duration<double>(last.time_since_epoch()).count(),
                   std::chrono::duration<double>(now.time_since_epoch()).count(),
                   std::chrono::duration<double>(now - last).count());
    longest = std::max(longest, std::chrono::duration<double>(now - last).count());
    last = now;
  }

private:
  Clock::time_point last = Clock::now();
  double longest = 0;
};

// Slice steps with the events handled after each, so that what the step left
// for later (the 3D view's draw) is counted with it, as the next key waits for it.
// They run under a main loop of their own, whose timers give the turns of a
// draw of the 3D view in pieces; the longest time between two turns of it is
// kept beside the time of a step.
void StepsWithEvents(benchmark::State& state, MyFrame* f)
{
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  TurnGaps gaps;
  gaps.Start(5);
  Pump();
  gaps.Restart();
  int step = 0;
  for (auto _ : state) {
    StepSlice(f, step++);
    Pump();
  }
  state.counters["longest_turn_ms"] = 1000 * gaps.Longest();
  gaps.Stop();
}

void BM_SliceStepNoMesh(benchmark::State& state)
{
  MyFrame* f = Frame();
  ShowWithMask(f, VolumeFor(static_cast<int>(state.range(0))));
  f->Render();
  Pump();
  StepsWithEvents(state, f);
}

// range(1): the 3D view shows the slice planes, and so has to follow each step.
void BM_SliceStepMeshShown(benchmark::State& state)
{
  MyFrame* f = Frame();
  const int side = static_cast<int>(state.range(0));
  ShowWithMask(f, VolumeFor(side));
  const bool planes = f->planes;
  f->planes = state.range(1) != 0;
  if (f->planes)
    f->SetPlanes();
  else
    f->ClearPlanes();
  const vtkSmartPointer<vtkPolyData> mesh = LargeMesh(side);
  f->UpdateShape(mesh);
  f->Render();
  Pump();
  StepsWithEvents(state, f);
  state.counters["triangles"] = static_cast<double>(mesh->GetNumberOfCells());
  f->ClearMesh();
  f->planes = planes;
  Pump();
}

// The least a step that moves the slice planes of the 3D view can cost: one
// draw of the 3D view with the mesh and nothing changed (over the turns that
// its pieces take), with the longest time between two turns.
void BM_ThreeDViewDrawWithMesh(benchmark::State& state)
{
  MyFrame* f = Frame();
  const int side = static_cast<int>(state.range(0));
  ShowWithMask(f, VolumeFor(side));
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  f->UpdateShape(LargeMesh(side));
  f->Render();
  Pump();
  TurnGaps gaps;
  gaps.Start(5);
  gaps.Restart();
  for (auto _ : state) {
    f->viewWindow[3]->Render();
    Pump();
  }
  state.counters["longest_turn_ms"] = 1000 * gaps.Longest();
  gaps.Stop();
  f->ClearMesh();
  Pump();
}

// The 3D view's camera turned (or zoomed) and the view drawn, with a mesh of
// two million triangles shown translucent: range(0) 1 as the program draws
// it (unsorted, the view blending in any order), 0 with the toolkit's sort
// filter between the mesh and the view, which sorts at every change of the
// camera (the baseline, as the view drew it before).
void BM_TranslucentMeshCameraStep(benchmark::State& state)
{
  MyFrame* f = Frame();
  const bool own = state.range(0) != 0, turn = state.range(1) != 0;
  ShowWithMask(f, VolumeFor(256));
  const vtkSmartPointer<vtkPolyData> mesh = LargeMesh(256);
  f->UpdateShape(mesh);
  const wxString mode = f->viewPanel->shapeModeCombo->GetValue();
  f->viewPanel->shapeModeCombo->SetValue("Transparent");
  wxCommandEvent chosen(wxEVT_COMBOBOX, ID_SHAPE_MODE);
  f->GetEventHandler()->ProcessEvent(chosen);
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  if (!own) {
    vtkNew<vtkDepthSortPolyData> sort;
    sort->SetInputData(mesh);
    sort->SetDirectionToBackToFront();
    sort->SetCamera(camera);
    sort->SortScalarsOff();
    sort->SetDepthSortMode(vtkDepthSortPolyData::VTK_SORT_PARAMETRIC_CENTER);
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputConnection(sort->GetOutputPort());
    mapper->ScalarVisibilityOff();
    f->shapeActor[0]->SetMapper(mapper);
  }
  f->viewWindow[3]->Render();
  Pump();
  int k = 0;
  for (auto _ : state) {
    if (turn)
      camera->Azimuth(3);
    else
      camera->Dolly(++k % 2 != 0 ? 1.05 : 1 / 1.05);
    f->viewWindow[3]->Render();
  }
  state.counters["triangles"] = static_cast<double>(mesh->GetNumberOfCells());
  f->viewPanel->shapeModeCombo->SetValue(mode);
  f->ClearMesh();
  Pump();
}

long PeakResidentKilobytes();

// The longest time the window's thread goes without an event-loop turn
// while the 3D view draws a translucent mesh of 4.5 million triangles after
// a turn of its camera (range(1) 1: its polygons sorted again for the new
// direction, and its pieces cut and uploaded anew) or a zoom (0: the pieces
// drawn from what the view uploaded of them): range(0) 1 as the program
// draws it, over turns of the main loop; 0 in one draw of the whole scene,
// as the view drew a translucent shape before (the baseline). draw_ms: from
// the request to the frame shown.
void BM_TranslucentMeshDrawGaps(benchmark::State& state)
{
  MyFrame* f = Frame();
  const bool inTurns = state.range(0) != 0, turn = state.range(1) != 0;
  ShowWithMask(f, VolumeFor(256));
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  const vtkSmartPointer<vtkPolyData> mesh = LargeMesh(256, 1500);
  f->UpdateShape(mesh);
  const wxString mode = f->viewPanel->shapeModeCombo->GetValue();
  f->viewPanel->shapeModeCombo->SetValue("Transparent");
  wxCommandEvent chosen(wxEVT_COMBOBOX, ID_SHAPE_MODE);
  f->GetEventHandler()->ProcessEvent(chosen);
  const std::function<bool()> drawInTurns = f->viewWindow[3]->drawInTurns;
  if (!inTurns)
    f->viewWindow[3]->drawInTurns = nullptr;
  MyFrame::View3DState::ShapePieces& pieces = f->View3D().shapePieces;
  auto drawn = [&] {
    Pump();
    while (pieces.drawing) {
      Pump();
      wxMilliSleep(1);
    }
  };
  f->viewWindow[3]->Render();
  drawn();
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  TurnGaps gaps;
  gaps.Start(5);
  gaps.Restart();
  double drawSeconds = 0;
  for (auto _ : state) {
    if (turn)
      camera->Azimuth(10);
    else
      camera->Dolly(1.01);
    const auto start = std::chrono::steady_clock::now();
    f->viewWindow[3]->Render();
    drawn();
    drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["longest_turn_ms"] = 1000 * gaps.Longest();
  state.counters["draw_ms"] = 1000 * drawSeconds / static_cast<double>(state.iterations());
  state.counters["triangles"] = static_cast<double>(mesh->GetNumberOfPolys());
  state.counters["peak_MB"] = PeakResidentKilobytes() / 1024.0;
  gaps.Stop();
  f->viewWindow[3]->drawInTurns = drawInTurns;
  f->viewPanel->shapeModeCombo->SetValue(mode);
  f->GetEventHandler()->ProcessEvent(chosen);
  f->ClearMesh();
  Pump();
}

long PeakResidentKilobytes()
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stol(line.substr(6));
  return 0;
}

void BM_PeakMemoryShowing512(benchmark::State& state)
{
  MyFrame* f = Frame();
  const Data& d = VolumeFor(512);
  for (auto _ : state) {
    ShowWithMask(f, d);
    f->Render();
  }
  const double dataMB = (d.image->GetLargestPossibleRegion().GetNumberOfPixels() * (sizeof(float) + 1)) / 1048576.0;
  const double peakMB = PeakResidentKilobytes() / 1024.0;
  state.counters["peak_MB"] = peakMB;
  state.counters["data_MB"] = dataMB;
  state.counters["limit_MB"] = 1.5 * dataMB + 300;
}

// The resident memory that drawing a large label mesh in the 3D view holds
// once drawn, against the bytes of one copy of what the view draws from
// (float points and normals, RGBA colours, three 32-bit indices a
// triangle). range(1) 0: the shape installed (drawn in pieces), then every
// view drawn whole twice, as a change of the grey window does; 1: the mesh
// in pieces of 40000 triangles, each its own actor, drawn in one draw of the
// 3D view, twice. packed_MB: the vertex copies the mappers still held after
// the draws.
void BM_ShapeDrawMemory(benchmark::State& state)
{
  MyFrame* f = Frame();
  const int side = static_cast<int>(state.range(0));
  const bool inPieces = state.range(1) != 0;
  ShowWithMask(f, VolumeFor(side));
  f->Render();
  Pump();
  vtkSmartPointer<vtkPolyData> mesh = LargeMesh(side, 1200);
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(mesh->GetNumberOfPoints());
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
    colours->SetTypedTuple(i, std::array<unsigned char, 3>{{230, static_cast<unsigned char>(i % 200), 40}}.data());
  mesh->GetPointData()->SetScalars(colours);
  std::vector<vtkSmartPointer<vtkPolyData>> pieces;
  if (inPieces)
    pieces = SplitMeshIntoPieces(mesh, 40000);
  const double points = static_cast<double>(mesh->GetNumberOfPoints());
  const double triangles = static_cast<double>(mesh->GetNumberOfPolys());
  const double copyMB = (points * (12 + 12 + 4) + triangles * 12) / 1048576.0;
  double held = 0, peak = 0, packed = 0;
  for (auto _ : state) {
    const long before = ProcStatusKiB("VmRSS");
    ResetPeakResident();
    std::vector<vtkSmartPointer<vtkActor>> actors;
    if (!inPieces) {
      f->UpdateShape(mesh);
      Pump();
    } else {
      for (const auto& piece : pieces) {
        vtkNew<vtkPolyDataMapper> mapper;
        mapper->SetInputData(piece);
        mapper->SetScalarModeToUsePointFieldData();
        mapper->SelectColorArray("Colors");
        actors.push_back(vtkSmartPointer<vtkActor>::New());
        actors.back()->SetMapper(mapper);
        actors.back()->GetProperty()->SetInterpolationToPBR();
        f->renderer[3]->AddActor(actors.back());
      }
      f->renderer[3]->ResetCamera(mesh->GetBounds());
    }
    for (int k = 0; k < 2; ++k) {
      if (inPieces)
        f->viewWindow[3]->Render();
      else
        f->Render();
      Pump();
    }
    held = (ProcStatusKiB("VmRSS") - before) / 1024.0;
    peak = (ProcStatusKiB("VmHWM") - before) / 1024.0;
    packed = static_cast<double>(TrimUploadedVertexCopies(f->renderer[3])) / 1048576.0;
    for (auto& actor : actors) {
      actor->ReleaseGraphicsResources(f->renderWindow[3]);
      f->renderer[3]->RemoveActor(actor);
    }
    f->ClearMesh();
    Pump();
  }
  state.counters["triangles"] = triangles;
  state.counters["copy_MB"] = copyMB;
  state.counters["held_MB"] = held;
  state.counters["peak_MB"] = peak;
  state.counters["held_per_copy"] = held / copyMB;
  state.counters["packed_MB"] = packed;
}

// The longest time between event-loop turns while a large label mesh, shown
// and drawn (so held as the shape, a label's surface and the 3D view's
// pieces with their buffers), leaves the window: range(0) 0 its removal
// (ClearMesh), 1 its replacement by another as large (a second mesh build
// installs its shape). Beside it the resident memory the step gave back (for
// a replacement, once the new mesh is drawn and net of its pieces) and
// the bytes of one copy of the mesh (float points and normals, three 32-bit
// indices a triangle); the target is no gap above 0.2 s.
void BM_MeshRemovalGap(benchmark::State& state)
{
  MyFrame* f = Frame();
  const bool replace = state.range(0) != 0;
  ShowWithMask(f, VolumeFor(512));
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  // Until the 3D view's draw in pieces has ended, a moment at most.
  const auto drawn = [f] {
    for (int k = 0; k < 400 && (f->View3D().shapePieces.drawing || f->View3D().shapePieces.actors.empty()); ++k) {
      Pump();
      wxMilliSleep(5);
    }
    Pump();
  };
  const auto install = [f](const vtkSmartPointer<vtkPolyData>& mesh) {
    f->labelMesh[1] = mesh;
    f->shape = mesh;
    f->UpdateShape(mesh);
    f->Render();
  };
  TurnGaps gaps;
  gaps.Start(5);
  double longest = 0, freedMB = 0, copyMB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      vtkSmartPointer<vtkPolyData> mesh = LargeMesh(512, 1500);
      copyMB = (mesh->GetNumberOfPoints() * 24.0 + mesh->GetNumberOfPolys() * 12.0) / 1048576.0;
      install(mesh);
    }
    drawn();
    vtkSmartPointer<vtkPolyData> next = replace ? LargeMesh(512, 1500) : nullptr;
    const long before = ProcStatusKiB("VmRSS");
    state.ResumeTiming();
    gaps.Restart();
    if (replace) {
      f->labelMesh[1] = next;
      f->shape = next;
      next = nullptr;
      f->UpdateShape(f->shape);
      f->Render();
    } else {
      f->ClearMesh();
    }
    Pump();
    longest = std::max(longest, gaps.Longest());
    state.PauseTiming();
    drawn();
    freedMB = (before - ProcStatusKiB("VmRSS")) / 1024.0;
    f->ClearMesh();
    Pump();
    state.ResumeTiming();
  }
  gaps.Stop();
  state.counters["longest_turn_ms"] = 1000 * longest;
  state.counters["freed_MB"] = freedMB;
  state.counters["copy_MB"] = copyMB;
}

// An RT structure set of one structure over the whole of `volume`: an
// octagon of radius 0.3 of the slice's width round the slice's centre, on
// every fourth slice, so that each contour stands for four slices.
void WriteStructureSet(const std::string& path, const Volume* volume)
{
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  DcmFileFormat file;
  DcmDataset* data = file.getDataset();
  data->putAndInsertString(DCM_SOPClassUID, UID_RTStructureSetStorage);
  DcmItem* roi = nullptr;
  data->findOrCreateSequenceItem(DCM_StructureSetROISequence, roi, -2);
  roi->putAndInsertString(DCM_ROIName, "Body");
  roi->putAndInsertString(DCM_ROINumber, "1");
  DcmItem* contourRoi = nullptr;
  data->findOrCreateSequenceItem(DCM_ROIContourSequence, contourRoi, -2);
  contourRoi->putAndInsertString(DCM_ReferencedROINumber, "1");
  for (unsigned k = 0; k < size[2]; k += 4) {
    std::string text;
    for (int corner = 0; corner < 8; ++corner) {
      const double angle = corner * 3.14159265358979 / 4;
      itk::ContinuousIndex<double, 3> at;
      at[0] = 0.5 * (size[0] - 1) + 0.3 * size[0] * std::cos(angle);
      at[1] = 0.5 * (size[1] - 1) + 0.3 * size[1] * std::sin(angle);
      at[2] = k;
      Volume::PointType p;
      volume->TransformContinuousIndexToPhysicalPoint(at, p);
      char point[96];
      std::snprintf(point, sizeof point, "%s%.4f\\%.4f\\%.4f", text.empty() ? "" : "\\", p[0], p[1], p[2]);
      text += point;
    }
    DcmItem* contour = nullptr;
    contourRoi->findOrCreateSequenceItem(DCM_ContourSequence, contour, -2);
    contour->putAndInsertString(DCM_ContourData, text.c_str());
  }
  file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
}

void BM_EventLoopGaps(benchmark::State& state)
{
  MyFrame* f = Frame();
  const char* text = std::getenv("VEXALO_GAP_SIZE");
  const unsigned n = static_cast<unsigned>(std::clamp(text != nullptr ? std::atol(text) : 256L, 64L, 1024L));
  char pattern[] = "/tmp/vexalo-bench-gaps-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string path = folder + "/volume.nii", saved = folder + "/saved.nii";
  // Nothing waits for a user's answer: a question is answered, an error only kept.
  std::vector<wxString> notices;
  f->fileQuestions.confirm = [](const wxString&, const wxString&) { return true; };
  f->fileQuestions.notify = [&](const wxString&, const wxString& message) { notices.push_back(message); };
  f->fileQuestions.combine = [] { return MaskCombine::Replace; };
  // Timers and paints run as under the real main loop.
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  const char* skipText = std::getenv("VEXALO_GAP_SKIP");
  const auto kept = [&](const char* name) { return skipText == nullptr || std::strstr(skipText, name) == nullptr; };
  const bool registration = kept("registration");
  // The steps asked for by VEXALO_GAP_ONLY (all when it is not set); the open
  // and the threshold run in any case, as the later steps need what they give.
  std::vector<std::string> only;
  if (const char* onlyText = std::getenv("VEXALO_GAP_ONLY")) {
    std::stringstream words(onlyText);
    for (std::string word; std::getline(words, word, ',');)
      if (!word.empty())
        only.push_back(word);
  }
  // The second scan's open and the way back to the main page belong to the registration.
  const auto wanted = [&](const std::string& name) {
    const std::string asked = name == "second scan open" || name == "main page again" ? "rigid registration" : name;
    return only.empty() || name == "open" || name == "threshold" ||
           std::any_of(only.begin(), only.end(), [&](const std::string& w) { return asked.find(w) != asked.npos; });
  };
  const double floatBytes = 4.0 * n * n * n;
  long startKiB = 0;
  TurnGaps gaps;
  struct GapRow {
    std::string step;
    double gap, peak, held;
  };
  std::vector<GapRow> rows;
  auto step = [&](const std::string& name, const std::function<void()>& work) {
    if (!wanted(name))
      return;
    Pump();
    ResetPeakResident();
    gaps.Restart();
    if (TraceGaps())
      std::fprintf(stderr, "STEP %s %.6f\n", name.c_str(),
                   std::chrono::duration<double>(TurnGaps::Clock::now().time_since_epoch()).count());
    work();
    // The paints and events the step left queued are its own: a user waits for them too.
    Pump();
    const double gap = gaps.Longest();
    const auto over = [&](const char* key) { return 1024.0 * (ProcStatusKiB(key) - startKiB) / floatBytes; };
    rows.push_back({name, gap, over("VmHWM"), over("VmRSS")});
    // Each step as it ends, so that a run stopped short still tells what it did.
    const long long triangles = f->shape ? static_cast<long long>(f->shape->GetNumberOfCells()) : 0;
    std::printf("done: %-22s gap %8.3f s  peak %5.2f  held %5.2f  mesh triangles %lld\n", name.c_str(), gap,
                rows.back().peak, rows.back().held, triangles);
    std::fflush(stdout);
  };
  for (auto _ : state) {
    startKiB = ProcStatusKiB("VmRSS");
    endtoend::Mask::Pointer labels;
    {
      endtoend::Phantom phantom = endtoend::MakePhantom(n);
      labels = phantom.labels;
      auto writer = itk::ImageFileWriter<endtoend::Grey>::New();
      writer->SetFileName(path);
      writer->SetInput(phantom.grey);
      writer->Update();
    }
    gaps.Start(5);
    step("open", [&] { f->OpenImagePath(wxString(path)); });
    if (!f->image || f->image->GetLargestPossibleRegion().GetSize()[0] != n) {
      state.SkipWithError("the open failed");
      break;
    }
    // The same file again while it is shown, as a user opens the next scan.
    step("second open", [&] { f->OpenImagePath(wxString(path)); });
    if (!f->image || f->image->GetLargestPossibleRegion().GetSize()[0] != n) {
      state.SkipWithError("the second open failed");
      break;
    }
    step("slice step (50)", [&] {
      MyScrollBar* bar = f->sliceScrollBar[2];
      // One step per event, as a user's wheel or key gives them.
      for (int k = 0; k < 50; ++k) {
        bar->SetThumbPosition(k * (static_cast<int>(n) - 1) / 49);
        f->Scroll3();
        Pump();
      }
    });
    step("threshold", [&] {
      f->greyLower[1] = 1300;
      f->greyUpper[1] = 2000;
      f->thresholdSet.fill(0);
      f->thresholdSet[1] = 1;
      f->ApplyThresholds();
    });
    auto command = [&](int id) {
      wxCommandEvent event(wxEVT_BUTTON, id);
      f->GetEventHandler()->ProcessEvent(event);
    };
    // The label the threshold gave, as a user meshes the bone of a scan.
    if (kept("bone-mesh"))
      step("bone-label mesh", [&] {
        f->segmentPanel->labelCombo->SetSelection(1);
        command(ID_ADD_MESH);
      });
    // The mesh goes as every caller of the removal takes it away (the slide and video steps, a Clear).
    step("mesh removal", [&] { f->ClearMesh(); });
    // The phantom's labels in place of the threshold's mask, as an opened
    // mask file takes its place; the window keeps them (turned onto its
    // grid), the bench lets its own go.
    step("labels as the mask", [&] { f->FeedMask(std::move(labels)); });
    step("mesh of label 2", [&] {
      f->segmentPanel->labelCombo->SetSelection(1);
      command(ID_ADD_MESH);
    });
    // The surface's outlines on the three slice views, then slice steps with them shown.
    step("mesh outlines on", [&] {
      for (int v = 0; v < 3; ++v) {
        f->shapeToggle[v]->SetValue(true);
        f->ShapeToggleOf(v);
      }
    });
    step("outline slice step (20)", [&] {
      MyScrollBar* bar = f->sliceScrollBar[2];
      for (int k = 0; k < 20; ++k) {
        bar->SetThumbPosition(k * (static_cast<int>(n) - 1) / 19);
        f->Scroll3();
        Pump();
      }
    });
    // Off again, so that the later steps are measured as they always were.
    for (int v = 0; v < 3; ++v) {
      f->shapeToggle[v]->SetValue(false);
      f->ShapeToggleOf(v);
    }
    Pump();
    if (kept("all-mesh"))
      step("all-label mesh", [&] { command(ID_ALL_MESH); });
    if (registration && wanted("rigid registration")) {
      // The moved copy as a 16-bit scan on disk, opened as a user opens the
      // second image of the Register page.
      const std::string secondPath = folder + "/second.nii";
      const auto truth = endtoend::TrueMotion(f->image);
      {
        auto resample = itk::ResampleImageFilter<endtoend::Float, endtoend::Grey>::New();
        resample->SetInput(f->image);
        resample->SetTransform(truth);
        resample->SetOutputParametersFromImage(f->image);
        resample->SetDefaultPixelValue(200);
        auto writer = itk::ImageFileWriter<endtoend::Grey>::New();
        writer->SetFileName(secondPath);
        writer->SetInput(resample->GetOutput());
        writer->Update();
      }
      step("second scan open", [&] { f->OpenSecondPath(wxString(secondPath)); });
      std::filesystem::remove(secondPath);
      if (!f->imageSecond) {
        state.SkipWithError("the second scan did not open");
        break;
      }
      f->registerPanel->registrationTransform = RegisterPanel::TransformType::New();
      f->registerPanel->registrationTransform->SetCenter(truth->GetCenter());
      const double heldBefore = rows.back().held;
      step("rigid registration", [&] { f->RegisterSecond(false); });
      std::printf("done: rigid registration over the memory held before it: peak %.2f of the float volume\n",
                  rows.back().peak - heldBefore);
      // The copy holds at p what the volume holds at truth(p): the transform
      // found maps the volume's points by the inverse motion.
      auto expected = RegisterPanel::TransformType::New();
      truth->GetInverse(expected);
      std::printf("done: rigid registration error %.4f voxel\n",
                  endtoend::CornerError(f->image, f->registerPanel->registrationTransform, expected));
      // Back to the main image, as a user goes on with it; the views let go
      // of the resampled image they showed, and the later steps are measured
      // on the main image as without the registration.
      step("main page again", [&] { f->imageNotebook->SetSelection(0); });
      f->imageSecond = nullptr;
      f->imageResampled = nullptr;
    } else {
      std::printf("done: rigid registration left out (VEXALO_GAP_SKIP)\n");
    }
    // An RT structure set drawn over the labels, as a planning study's structures are (after
    // the meshes, which it would change).
    if (wanted("structure set")) {
      const std::string structures = folder + "/structures.dcm";
      WriteStructureSet(structures, f->image);
      step("structure set", [&] { f->OpenRTSTRUCTFile(wxString(structures)); });
      std::filesystem::remove(structures);
    }
    step("level/width enter", [&] {
      f->viewPanel->windowLevelText->ChangeValue("1000");
      f->viewPanel->windowWidthText->ChangeValue("1000");
      wxCommandEvent enter(wxEVT_TEXT_ENTER, ID_WIDTH);
      f->GetEventHandler()->ProcessEvent(enter);
    });
    step("gaussian", [&] {
      f->processPanel->gaussianSigmaText->ChangeValue(wxString::Format("%g", 2 * f->image->GetSpacing()[0]));
      command(ID_GAUSSIAN_FILTER);
    });
    step("save", [&] { f->SaveVolume(f->image, nullptr, wxString(saved)); });
    // Edit > Clear with all of the session still shown: the mask, its meshes and the undo steps.
    step("clear", [&] { f->ClearAfterAnswer(wxID_YES); });
    gaps.Stop();
    state.SetIterationTime(1);
  }
  f->fileQuestions = FileQuestions();
  std::filesystem::remove_all(folder);
  std::printf("\nLongest gap between event-loop turns on %u^3 voxels (target <= 0.2 s), and the peak and held "
              "resident size over the float volume (%.2f GB)\n", n, floatBytes / 1e9);
  for (const GapRow& r : rows) {
    std::printf("%-22s %8.3f s%-6s peak %5.2f  held %5.2f\n", r.step.c_str(), r.gap, r.gap > 0.2 ? "  over" : "",
                r.peak, r.held);
    std::string key;
    for (char ch : r.step)
      key += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    state.counters[key + "_gap_s"] = r.gap;
  }
  for (const wxString& notice : notices)
    std::printf("message: %s\n", notice.utf8_str().data());
}

// Keeps every run's time, and its longest gap between event-loop turns where
// it has one, so that the ratios can be printed side by side.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& run : runs) {
      times[run.benchmark_name()] = run.GetAdjustedRealTime();
      const auto gap = run.counters.find("longest_turn_ms");
      if (gap != run.counters.end())
        gaps[run.benchmark_name()] = gap->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times, gaps;
};

}  // namespace

BENCHMARK(BM_PlainCopy)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenImageWithMask)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRender)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceStepAllOverlays)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceStepNoMesh)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceStepMeshShown)->Args({256, 0})->Args({256, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeDViewDrawWithMesh)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslucentMeshDrawGaps)
    ->ArgNames({"in_turns", "turn"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslucentMeshCameraStep)
    ->ArgNames({"own", "turn"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);
// The peak is read before any extra copy of the large volume exists.
BENCHMARK(BM_PeakMemoryShowing512)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenImageWithMask)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRender)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliceStepAllOverlays)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeDrawMemory)->Args({256, 0})->Args({256, 1})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshRemovalGap)->ArgName("replace")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventLoopGaps)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("WAYLAND_DISPLAY");
  g_log_set_writer_func(SwallowGtkWarnings, nullptr, nullptr);
  benchmark::Initialize(&argc, argv);
  char* appArgv[] = {argv[0], nullptr};
  int appArgc = 1;
  if (!wxEntryStart(appArgc, appArgv) || !wxTheApp->CallOnInit())
    return 2;
  for (int i = 0; i < 20; ++i) {
    Pump();
    wxMilliSleep(10);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto ratio = [&](const char* what, const std::string& a, const std::string& b, double target) {
    if (reporter.times.count(a) == 0 || reporter.times.count(b) == 0)
      return;
    const double r = reporter.times[a] / reporter.times[b];
    std::printf("%-58s %6.2fx (target <= %.1fx)\n", what, r, target);
  };
  std::printf("\nRatios\n");
  for (const char* size : {"256", "512"}) {
    const std::string s = size;
    ratio(("display rebuild with mask / plain copy, " + s).c_str(), "BM_OpenImageWithMask/" + s,
          "BM_PlainCopy/" + s, 3.0);
    ratio(("slice step, all overlays / bare Render, " + s).c_str(), "BM_SliceStepAllOverlays/" + s,
          "BM_BareRender/" + s, 1.5);
  }
  ratio("translucent mesh, turn: program's sort / toolkit's sort", "BM_TranslucentMeshCameraStep/own:1/turn:1",
        "BM_TranslucentMeshCameraStep/own:0/turn:1", 1.0);
  ratio("translucent mesh, zoom: program's sort / toolkit's sort", "BM_TranslucentMeshCameraStep/own:1/turn:0",
        "BM_TranslucentMeshCameraStep/own:0/turn:0", 1.0);
  {
    const std::string turns = "BM_TranslucentMeshDrawGaps/in_turns:1/turn:1/iterations:3",
                      one = "BM_TranslucentMeshDrawGaps/in_turns:0/turn:1/iterations:3";
    if (reporter.gaps.count(turns) != 0 && reporter.gaps.count(one) != 0)
      std::printf("%-58s %6.0f / %.0f ms = %.2fx (target <= 200 ms)\n",
                  "translucent mesh draw, longest gap: in turns / one draw", reporter.gaps[turns], reporter.gaps[one],
                  reporter.gaps[turns] / reporter.gaps[one]);
  }
  ratio("slice step, large mesh shown / no mesh, 256", "BM_SliceStepMeshShown/256/0", "BM_SliceStepNoMesh/256", 1.5);
  ratio("slice step, mesh and slice planes shown / 3D view draw, 256", "BM_SliceStepMeshShown/256/1",
        "BM_ThreeDViewDrawWithMesh/256", 1.5);
  if (MyFrame* frame = Frame())
    frame->Close(true);
  for (int i = 0; i < 10; ++i)
    Pump();
  wxTheApp->OnExit();
  wxEntryCleanup();
  benchmark::Shutdown();
  return 0;
}
