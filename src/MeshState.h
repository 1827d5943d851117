#pragma once
// State that only the mesh commands, mesh files and vertex selection use.

#include "LabelSurface.h"
#include "Vexalo.h"

#include <vtkActor.h>
#include <vtkActor2D.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

struct MyFrame::MeshState {
  SurfaceFilters filters;  // of the last smoothing pass and the last decimation
  // Selected-vertex markers of the 3D view: back-facing, front-facing.
  std::array<vtkSmartPointer<vtkActor2D>, 2> selectedMarkers;
  vtkSmartPointer<vtkActor> pickedMarker;  // nothing makes it; removed all the same
  std::vector<bool> vertexFlags;           // scratch marks: the vertex belongs to a cell
  // The vertex-selection check boxes and regularisation fields have no control
  // of their own; the check boxes follow the events sent with their ids.
  bool showSelection = false;
  bool includeBackFacing = false;
  bool addPickedVertex = false;
  wxString regularizeIterations = "0";
  wxString regularizeWeight = "0";
  // A mesh build still under way after this long (a fifth of a second, so
  // that any build one waits for has its Cancel) shows its steps in a
  // progress window; the steps it showed in the last build, the window's
  // range and its last message.
  long progressDelayMs = 200;
  int progressStepsShown = 0;
  int progressRange = 0;
  wxString progressMessage;
  bool cancelled = false;  // the last mesh command was cancelled or failed, and said so
  long slabLayers = 0;     // above 0: labels are meshed in slabs of so many layers (tests set it)
};

// The settings of the label surface pipeline as the pages show them now.
LabelSurfaceSettings CurrentSurfaceSettings(MyFrame& frame);
// The memory a mesh build may take (LabelSurfaceSettings::memoryBudget) on
// the frame's volume now: MeshMemoryBudget of its voxels.
std::uint64_t MeshMemoryBudget(const MyFrame& frame);
// The Segment page's current label: selection index + 1 (label 1 while nothing is selected).
int CurrentMeshLabel(MyFrame& frame);
