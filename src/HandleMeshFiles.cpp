// Surface mesh files of the main window: opening a mesh into the current
// label's slot, colouring the shape by a mesh data file, saving the shape and
// the vertex selection, and the File commands behind them.

#include "MeshState.h"

#include "DataLoader.h"
#include "FileChoices.h"
#include "MeshExport.h"
#include "MeshFiles.h"
#include "MyClasses.h"
#include "SaveWithCancel.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "ViewPanel.h"

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRenderer.h>
#include <vtkUnsignedCharArray.h>

#include <wx/filename.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdint>

namespace {

const char* const kMeshOpenFilters =
    "All Files (*.*)|*.*|PLY Files (*.ply)|*.ply|VTP Files (*.vtp)|*.vtp|STL Files (*.stl)|*.stl|"
    "OBJ Files (*.obj)|*.obj|VRML Files (*.wrl)|*.wrl";
const char* const kMeshSaveFilters =
    "PLY Files (*.ply)|*.ply|VTP Files (*.vtp)|*.vtp|STL Files (*.stl)|*.stl|OBJ Files (*.obj)|*.obj|"
    "WRL Files (*.wrl)|*.wrl";

}  // namespace

// A failed read returns false before the label slots are touched, so the meshes on show survive
// it. Success puts a copy of the mesh in the current label's slot and then runs GenerateMesh;
// resetting the camera and rendering are left to the caller.
bool MyFrame::OpenMesh(wxString path)
{
  wxBusyCursor busy;
  if (viewPanel != nullptr && viewPanel->backgroundColorPicker != nullptr) {
    const wxColour colour = viewPanel->backgroundColorPicker->GetColour();
    // wxColour counts each channel from 0 to 255, VTK from 0 to 1: a red of 51 becomes 51 / 255.0
    // = 0.2. The divisor is a double because whole-number division would give 0 for every value
    // below 255.
    for (auto& view : renderer)
      if (view)
        view->SetBackground(colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0);
  }
  if (!shape)
    shape = vtkSmartPointer<vtkPolyData>::New();
  meshDataMode = false;

  std::string error;
  vtkSmartPointer<vtkPolyData> read = ReadMeshFile(NarrowPath(path), error);
  if (!read) {
    // The meshes shown stay as they were.
    ReportFileError(wxString::FromUTF8(error.c_str()) + " (" + path + ")");
    return false;
  }
  SetLights();
  const int label = CurrentMeshLabel(*this);
  const bool maskColour = segmentPanel != nullptr && segmentPanel->meshMaskColourCheck != nullptr &&
                          segmentPanel->meshMaskColourCheck->GetValue();
  const auto colour = maskColour ? LabelSurfaceColour(lookupTableMask, label) : kDefaultMeshColour;
  // One three-byte tuple per point gives the mesh a single colour. VTK by default takes unsigned
  // char scalars as colours directly, without a lookup table. The tuple count has to equal the
  // point count, hence the loop over all points.
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  for (vtkIdType i = 0; i < read->GetNumberOfPoints(); ++i)
    colours->InsertNextTypedTuple(colour.data());
  read->GetPointData()->SetScalars(colours);

  // Slot 0 gets an empty mesh before the current label's slot is filled. The order matters when
  // the label is 0: both lines then address the same slot, and the mesh just read has to be what
  // ends up there.
  labelMesh[0] = vtkSmartPointer<vtkPolyData>::New();
  labelMesh[static_cast<size_t>(label)] = vtkSmartPointer<vtkPolyData>::New();
  labelMesh[static_cast<size_t>(label)]->DeepCopy(read);
  GenerateMesh();
  return true;
}

bool MyFrame::LoadMeshData(wxString path)
{
  if (!shape || shape->GetNumberOfPoints() == 0) {
    ReportFileError("Mesh data needs a surface mesh to attach to; open or build a mesh first.");
    return false;
  }
  const vtkIdType n = shape->GetNumberOfPoints();
  // Holds one flag per vertex, in vertex order, and goes to the reader with the path. The loop
  // below reads data.values at every index from 0 to n - 1, so the reader has to deliver at least
  // n values however few the file holds.
  const std::vector<bool> used = VerticesUsedByCells(shape);
  wxBusyCursor busy;
  MeshDataValues data;
  std::string error;
  if (!ReadMeshData(NarrowPath(path), used, data, error)) {
    ReportFileError(wxString::FromUTF8(error.c_str()));
    return false;
  }
  if (data.valuesInFile != static_cast<size_t>(n))
    Print("", "", wxString::Format("The mesh data file holds %zu values for %lld vertices; vertices without a value "
                                   "read 0 and extra values are ignored",
                                   data.valuesInFile, static_cast<long long>(n)),
          -1);
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  // The array takes the place of the active point scalars under the same name as the RGB array in
  // OpenMesh. It has one component instead of three, so these are values to be mapped through a
  // range, not ready colours.
  values->SetName("Colors");
  values->SetNumberOfComponents(1);
  values->SetNumberOfTuples(n);
  for (vtkIdType i = 0; i < n; ++i)
    values->SetValue(i, data.values[static_cast<size_t>(i)]);
  shape->GetPointData()->SetScalars(values);
  meshDataMode = true;

  // Without a non-zero value on the mesh the range reads 0 to 0.
  const double low = data.hasRange ? data.minimum : 0.0;
  const double high = data.hasRange ? data.maximum : 0.0;
  if (settings != nullptr && settings->volPanel != nullptr) {
    if (settings->volPanel->rangeMin != nullptr)
      settings->volPanel->rangeMin->SetValue(wxString::Format("%f", low));
    if (settings->volPanel->rangeMax != nullptr)
      settings->volPanel->rangeMax->SetValue(wxString::Format("%f", high));
  }
  UpdateShape(shape);
  Render();
  return true;
}

bool MyFrame::SaveShape(wxString path)
{
  wxBusyCursor busy;
  // Spacing turns the offset settings, counted in voxels, into world units: an offset of 10 at a
  // spacing of 0.5 shifts the mesh by 5. A colour image on show gives the spacing, otherwise the
  // grey one; with neither, a voxel counts as 1 and the offset is used as it stands.
  double voxel[3] = {1, 1, 1};
  if (colorImage && imageRGB) {
    for (int d = 0; d < 3; ++d)
      voxel[d] = imageRGB->GetSpacing()[d];
  } else if (image) {
    for (int d = 0; d < 3; ++d)
      voxel[d] = image->GetSpacing()[d];
  }
  double offset[3] = {0, 0, 0};
  if (settings != nullptr && settings->segPanel != nullptr) {
    SegPanel* seg = settings->segPanel;
    wxTextCtrl* fields[3] = {seg->offsetX, seg->offsetY, seg->offsetZ};
    for (int d = 0; d < 3; ++d)
      if (fields[d] != nullptr)
        offset[d] = SettingDecimal(fields[d]->GetValue());
  }
  const double shift[3] = {offset[0] * voxel[0], offset[1] * voxel[1], offset[2] * voxel[2]};
  // The writer reads its own surface object on its thread, while the views
  // may draw the shown one (which builds its cells and bounds as it goes);
  // the arrays, which neither changes, are shared.
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  if (shape)
    surface->ShallowCopy(shape);
  // The shown mesh joins the label slots in order: each triangle is told its label.
  std::vector<vtkPolyData*> slots;
  // The position in this list is the label number, so an empty slot is passed on as a null pointer
  // instead of being skipped; leaving one out would shift the labels after it.
  for (const auto& slot : labelMesh)
    slots.push_back(slot.GetPointer());
  LabelCellsBySlot(surface, slots);
  std::string error;
  std::vector<std::string> labelFiles;
  // GetActualMemorySize counts in units of 1024 bytes, so 2048 becomes 2,097,152 bytes for the
  // size estimate. The lambda holds surface, shift and labelFiles by reference, so the writer has
  // to be done with them when WriteWithCancel returns.
  const WriteOutcome outcome = WriteWithCancel(
      this, NarrowPath(path),
      [&](const std::string& temporary, std::string& e) {
        return WriteMeshFile(temporary, shape ? surface.GetPointer() : nullptr, shift, e, &labelFiles);
      },
      shape ? shape->GetActualMemorySize() * std::uint64_t(1024) : 0, error);
  if (outcome == WriteOutcome::Cancelled) {
    Print("", " ", SaveCancelledText(SavedAs::File), -1);
    return false;
  }
  if (outcome != WriteOutcome::Written) {
    ReportFileError(wxString::FromUTF8(error.c_str()));
    return false;
  }
  if (!labelFiles.empty())
    Print("", "",
          wxString::Format("The format keeps no label: each of the %zu labels is also in a file of its own beside it, "
                           "named like ",
                           labelFiles.size()) +
              wxFileName(wxString::FromUTF8(LabelMeshFileName(NarrowPath(path), MeshLabels(surface).back())))
                  .GetFullName() +
              ".",
          -1);
  Print("", "", "Done", -1);
  return true;
}

bool MyFrame::SaveSelectedVertices(wxString path)
{
  if (!WriteSelectedVertices(NarrowPath(path), selectedVertices)) {
    ReportFileError("Cannot write " + path);
    return false;
  }
  return true;
}

void MyFrame::OnOpenMesh(wxCommandEvent& /*event*/)
{
  StopScrollSlices();
  const wxString path = ChooseFile("Open Mesh File", "", kMeshOpenFilters, false);
  if (path.empty())
    return;
  lastDialogPath = path;
  Print("", "", "Loading mesh...", -1);
  // The camera reset and the render also run after a failed open, since OpenMesh may already have
  // changed the background colours by then. Only the closing message depends on the result.
  const bool opened = OpenMesh(path);
  if (renderer[3])
    renderer[3]->ResetCamera();
  Render();
  if (opened)
    Print(path, "", "Done", -1);
}

void MyFrame::OnLoadMeshData(wxCommandEvent& /*event*/)
{
  StopScrollSlices();
  const wxString path = ChooseFile("Open Mesh Data", "", "Bin Files (*.bin)|*.bin|All Files (*.*)|*.*", false);
  if (path.empty())
    return;
  lastDialogPath = path;
  Print("", "", "loading mesh data " + path, -1);
  if (LoadMeshData(path))
    Print(path, "", "", -1);
}

void MyFrame::OnSaveSelectedVertices(wxCommandEvent& /*event*/)
{
  const wxString path = ChooseFile("Save Selected Vertices", "", "txt Files (*.txt)|*.txt", true);
  if (path.empty())
    return;
  lastDialogPath = path;
  SaveSelectedVertices(lastDialogPath);
}

void MyFrame::OnSave(wxCommandEvent& /*event*/)
{
  // This test keeps the command from offering a file dialog for an empty mesh. SaveShape itself
  // accepts a missing shape and then passes the writer a null surface.
  if (!shape || shape->GetNumberOfPoints() == 0) {
    ShowErrorBox("Save Mesh", "There is no mesh to save.");
    return;
  }
  // A mesh name, so that a typed name keeps the mesh extension it is given.
  const wxString image = lastImagePath.empty() ? wxString() : wxFileName(lastImagePath).GetFullName();
  const wxString defaultName(ProposedMeshName(NarrowPath(image)).c_str(), wxConvLibc);
  wxString path = ChooseFile("Save Mesh", defaultName, kMeshSaveFilters, true);
  if (path.empty())
    return;
  // A typed mesh extension holds over the one the dialog's filter appended.
  path = wxString(MeshNameAsTyped(NarrowPath(path)).c_str(), wxConvLibc);
  // A save that writes nothing says so in a box.
  const UserCommand command(*this);
  wxBusyCursor busy;
  lastDialogPath = path;
  Print("", "", "Saving shape as " + lastDialogPath, -1);
  SaveShape(lastDialogPath);
}
