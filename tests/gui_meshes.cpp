// Label surface meshes, mesh files and the vertex selection through the real
// main window. Every test leaves the image set, the meshes and the undo stack empty.
#include "GuiHarness.h"

#include "CancelProgress.h"
#include "DepthOrder.h"
#include "DisplayHelpers.h"
#include "Identifiers.h"
#include "InfoPanel.h"
#include "ImageWriters.h"
#include "MeshFiles.h"
#include "MeshState.h"
#include "MeasurePanel.h"
#include "MeshProcessing.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "View3DState.h"
#include "ViewPanel.h"
#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkFeatureEdges.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkMassProperties.h>
#include <vtkNew.h>
#include <vtkOpenGLPolyDataMapper.h>
#include <vtkOpenGLVertexBufferObject.h>
#include <vtkOpenGLVertexBufferObjectGroup.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyDataMapper.h>
#include <vtkPropCollection.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkQuadricDecimation.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkActor.h>
#include <vtkSTLReader.h>
#include <vtkSphereSource.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWeakPointer.h>

#include <wx/bmpcbox.h>
#include <wx/progdlg.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Volume = MyFrame::ImageType;
using Mask = MyFrame::MaskType;

template <typename TImage>
typename TImage::Pointer MakeImage(std::array<unsigned, 3> size)
{
  auto image = TImage::New();
  image->SetRegions(typename TImage::RegionType(typename TImage::SizeType{{size[0], size[1], size[2]}}));
  const double spacing[3] = {1, 1, 1};
  image->SetSpacing(spacing);
  image->Allocate(true);
  return image;
}

void Box(Mask* mask, std::array<long, 3> low, std::array<long, 3> high, unsigned char value)
{
  for (long z = low[2]; z <= high[2]; ++z)
    for (long y = low[1]; y <= high[1]; ++y)
      for (long x = low[0]; x <= high[0]; ++x)
        mask->SetPixel({{x, y, z}}, value);
}

bool HasSurface(const vtkSmartPointer<vtkPolyData>& mesh) { return mesh && mesh->GetNumberOfPoints() > 0; }

class Meshes : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    char pattern[] = "/tmp/vexalo-gui-meshes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    frame->fileQuestions.file = [](const wxString& title, const wxString&, const wxString&, bool) {
      ADD_FAILURE() << "unexpected file dialog " << title;
      return wxString();
    };
    frame->fileQuestions.confirm = [this](const wxString& caption, const wxString& message) {
      questions.push_back(caption + ": " + message);
      return answerYes;
    };
    frame->fileQuestions.notify = [this](const wxString&, const wxString& message) { notices.push_back(message); };
    labelSelection = frame->segmentPanel->labelCombo->GetSelection();
    smoothing = frame->segmentPanel->meshSmoothingSpin->GetValue();
  }

  void TearDown() override
  {
    MyFrame* f = frame;
    f->ClearMesh();
    f->ClearUndo();
    f->labelMesh = {};
    f->timepointMeshes.clear();
    f->shape = nullptr;
    f->meshProcessor.reset();
    f->selectedVertices.clear();
    f->meshDataMode = false;
    f->RemoveAllActors();
    f->image = Volume::New();
    f->mask = nullptr;
    f->image4D = nullptr;
    f->mask4D = nullptr;
    f->is4D = false;
    f->maskTimepoint = -1;
    f->connector.reset();
    f->connectorMask.reset();
    f->imageShown = f->colorImage = f->maskPresent = false;
    f->timeScrollBar->SetScrollbar(0, 1, 1, 1);
    for (int id : {ID_SAVE_VOLUME, ID_SAVE_MASK, ID_SAVE_CONTOUR_MASK, ID_SAVE_DICOM_MASK, ID_SAVE_MESH, ID_SAVE_DICOM,
                   ID_OPEN_MESH, ID_SAVE_TIME_SEQUENCE, ID_SAVE_TIME_SEQUENCE_MASK})
      f->fileMenu->Enable(id, false);
    f->segmentPanel->labelCombo->SetSelection(labelSelection);
    f->segmentPanel->meshSmoothingSpin->SetValue(smoothing);
    f->fileQuestions = FileQuestions();
    f->Render();
    gui::Pump(50);
    fs::remove_all(folder);
  }

  // Shows a 12 x 10 x 8 grey volume and the given mask on it.
  void ShowImageWithMask(Mask::Pointer mask)
  {
    std::string error;
    const std::string path = folder + "/grey.mha";
    ASSERT_TRUE(WriteImageFile<Volume>(MakeImage<Volume>({{12, 10, 8}}), path, false, error)) << error;
    ASSERT_TRUE(frame->OpenImagePath(wxString(path)));
    if (mask)
      ASSERT_TRUE(frame->FeedMask(mask));
  }

  // Labels 1 and 3 in separate boxes.
  static Mask::Pointer TwoLabels()
  {
    auto mask = MakeImage<Mask>({{12, 10, 8}});
    Box(mask, {{1, 1, 1}}, {{4, 4, 4}}, 1);
    Box(mask, {{7, 4, 2}}, {{10, 7, 5}}, 3);
    return mask;
  }

  // A grey series and a mask series of `frames` time points, labels 1 and 3
  // in the same two boxes in each (so that every frame's build takes as many
  // steps), with the first frame shown and label 1's box as its mask.
  void ShowTwoLabelSeries(long frames)
  {
    ShowImageWithMask(nullptr);
    using Series = MyFrame::Mask4DType;
    const double spacing[4] = {1, 1, 1, 1};
    auto series = Series::New();
    series->SetRegions(Series::RegionType(Series::SizeType{{12, 10, 8, static_cast<Series::SizeValueType>(frames)}}));
    series->SetSpacing(spacing);
    series->Allocate(true);
    for (long t = 0; t < frames; ++t)
      for (long z = 1; z <= 4; ++z)
        for (long y = 1; y <= 4; ++y)
          for (long x = 1; x <= 4; ++x) {
            series->SetPixel({{x, y, z, t}}, 1);
            series->SetPixel({{x + 6, y + 4, z + 2, t}}, 3);
          }
    frame->mask4D = series;
    using GreySeries = MyFrame::Image4DType;
    auto greySeries = GreySeries::New();
    greySeries->SetRegions(
        GreySeries::RegionType(GreySeries::SizeType{{12, 10, 8, static_cast<GreySeries::SizeValueType>(frames)}}));
    greySeries->SetSpacing(spacing);
    greySeries->Allocate(true);
    frame->image4D = greySeries;
    frame->timepointMeshes.resize(static_cast<std::size_t>(frames));
    frame->timeScrollBar->SetScrollbar(0, 1, static_cast<int>(frames), 1);
    auto shown = MakeImage<Mask>({{12, 10, 8}});
    Box(shown, {{1, 1, 1}}, {{4, 4, 4}}, 1);
    ASSERT_TRUE(frame->FeedMask(shown));
  }

  void SelectLabel(int label) { frame->segmentPanel->labelCombo->SetSelection(label - 1); }

  void Command(int id)
  {
    wxCommandEvent event(wxEVT_BUTTON, id);
    frame->GetEventHandler()->ProcessEvent(event);
  }

  wxString Pane() const { return frame->outputPane->GetValue(); }

  MyFrame* frame = nullptr;
  std::string folder;
  bool answerYes = true;
  std::vector<wxString> questions, notices;
  int labelSelection = 0, smoothing = 0;
};

}  // namespace

TEST_F(Meshes, AddingARemovingAndClearingLabelSurfaces)
{
  ShowImageWithMask(TwoLabels());
  SelectLabel(3);
  Command(ID_ADD_MESH);
  ASSERT_TRUE(HasSurface(frame->labelMesh[3]));
  EXPECT_FALSE(HasSurface(frame->labelMesh[1]));
  ASSERT_TRUE(HasSurface(frame->shape));
  EXPECT_EQ(frame->shape->GetNumberOfPoints(), frame->labelMesh[3]->GetNumberOfPoints());
  EXPECT_TRUE(frame->shapePresent);
  EXPECT_TRUE(frame->meshProcessor);
  EXPECT_TRUE(Pane().Contains("Generating surface mesh of selected label..."));
  // Surface colour of label 3 from the mask's table, times 204.
  double rgba[4];
  frame->lookupTableMask->GetTableValue(3, rgba);
  auto* colours = vtkUnsignedCharArray::SafeDownCast(frame->labelMesh[3]->GetPointData()->GetArray("Colors"));
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->GetTypedComponent(0, 0), static_cast<unsigned char>(rgba[0] * 204));

  SelectLabel(2);
  Command(ID_ADD_MESH);
  EXPECT_TRUE(Pane().Contains("Label does not exist"));
  EXPECT_FALSE(HasSurface(frame->labelMesh[2]));

  SelectLabel(3);
  Command(ID_REMOVE_MESH);
  EXPECT_FALSE(HasSurface(frame->labelMesh[3]));
  ASSERT_TRUE(frame->shape);
  EXPECT_EQ(frame->shape->GetNumberOfPoints(), 0);  // the last surface gone: an empty shape

  Command(ID_ALL_MESH);
  EXPECT_TRUE(HasSurface(frame->labelMesh[1]));
  EXPECT_TRUE(HasSurface(frame->labelMesh[3]));
  ASSERT_TRUE(frame->shapePresent);
  Command(ID_CLEAR_MESH);
  EXPECT_FALSE(frame->shapePresent);
  EXPECT_FALSE(frame->shape);
  for (const auto& slot : frame->labelMesh)
    EXPECT_FALSE(HasSurface(slot));
  EXPECT_TRUE(questions.empty());  // no time series, no question
}

TEST_F(Meshes, EditClearLetsGoOfTheMeshesTheirFiltersAndTheVolumes)
{
  ShowImageWithMask(TwoLabels());
  SelectLabel(3);
  frame->segmentPanel->meshSmoothingSpin->SetValue(2);
  const wxString decimate = frame->segmentPanel->meshDecimateText->GetValue();
  frame->segmentPanel->meshDecimateText->SetValue("0.5");
  Command(ID_ADD_MESH);
  frame->segmentPanel->meshDecimateText->SetValue(decimate);
  ASSERT_TRUE(HasSurface(frame->labelMesh[3]));
  const MyFrame::MeshState& meshes = frame->Meshes();
  ASSERT_TRUE(meshes.filters.smoothing);
  ASSERT_TRUE(meshes.filters.decimation);
  // Everything the session built, watched without holding it: after Clear
  // nothing may hold it any more, so that its memory returns with the Clear.
  const std::vector<vtkWeakPointer<vtkObject>> built = {
      frame->labelMesh[3].GetPointer(), frame->shape.GetPointer(), frame->View3D().shownMesh.GetPointer(),
      meshes.filters.smoothing.GetPointer(), meshes.filters.decimation.GetPointer()};
  for (const auto& object : built)
    ASSERT_TRUE(object);
  // The volumes are held here to count who else still holds them.
  const Volume::Pointer image = frame->image;
  const Mask::Pointer mask = frame->mask;

  frame->ClearAfterAnswer(wxID_YES);
  gui::Pump(50);
  for (size_t k = 0; k < built.size(); ++k)
    EXPECT_FALSE(built[k]) << k << " " << built[k]->GetClassName();
  EXPECT_EQ(image->GetReferenceCount(), 1);
  EXPECT_EQ(mask->GetReferenceCount(), 1);
  for (const auto& slot : frame->labelMesh)
    EXPECT_FALSE(slot);
}

TEST_F(Meshes, LongMeshBuildsShowTheirStepsInAProgressWindow)
{
  ShowImageWithMask(TwoLabels());
  SelectLabel(3);
  frame->segmentPanel->meshSmoothingSpin->SetValue(2);
  MyFrame::MeshState& state = frame->Meshes();
  struct Case {
    long delayMs;
    bool shown;
  };
  vtkIdType points = -1;
  // A build still running at the delay shows its steps: at least the meshing,
  // the orienting, the smoothing and the colouring. A quick one shows none.
  for (const Case c : {Case{0, true}, Case{1000L * 1000 * 1000, false}}) {
    state.progressDelayMs = c.delayMs;
    Command(ID_ADD_MESH);
    ASSERT_TRUE(HasSurface(frame->labelMesh[3]));
    if (c.shown)
      EXPECT_GE(state.progressStepsShown, 4);
    else
      EXPECT_EQ(state.progressStepsShown, 0);
    // The progress window leaves the surface as it is.
    if (points >= 0)
      EXPECT_EQ(frame->labelMesh[3]->GetNumberOfPoints(), points);
    points = frame->labelMesh[3]->GetNumberOfPoints();
  }
  state.progressDelayMs = MyFrame::MeshState().progressDelayMs;
}

// Every label at once is meshed on worker threads; the progress window counts
// the labels meshed, up to all of them, and a quick build shows none.
TEST_F(Meshes, AllLabelBuildsCountTheLabelsMeshedInAProgressWindow)
{
  auto mask = TwoLabels();
  Box(mask, {{1, 6, 5}}, {{3, 8, 7}}, 2);
  ShowImageWithMask(mask);
  frame->segmentPanel->meshSmoothingSpin->SetValue(2);
  MyFrame::MeshState& state = frame->Meshes();
  for (const long delayMs : {0L, 1000L * 1000 * 1000}) {
    SCOPED_TRACE(delayMs);
    state.progressDelayMs = delayMs;
    state.progressStepsShown = -1;
    frame->ClearMesh();
    Command(ID_ALL_MESH);
    for (int label : {1, 2, 3})
      EXPECT_TRUE(HasSurface(frame->labelMesh[label])) << label;
    if (delayMs == 0) {
      EXPECT_GE(state.progressStepsShown, 1);
      EXPECT_EQ(state.progressRange, 3);
      EXPECT_EQ(state.progressMessage, "3 of 3 labels meshed");
    } else {
      EXPECT_EQ(state.progressStepsShown, 0);
    }
  }
  state.progressDelayMs = MyFrame::MeshState().progressDelayMs;
}

// A Cancel in a mesh build's progress window leaves every slot holding the
// surface it held: the one-label, the all-label and the merged build.
TEST_F(Meshes, BuildsCancelledLeaveTheMeshesAsTheyWere)
{
  auto mask = TwoLabels();
  Box(mask, {{1, 6, 5}}, {{3, 8, 7}}, 2);
  ShowImageWithMask(mask);
  SelectLabel(3);
  MyFrame::MeshState& state = frame->Meshes();
  for (const int command : {ID_ADD_MESH, ID_ALL_MESH, ID_ALL_MESH_MERGED}) {
    SCOPED_TRACE(command);
    frame->ClearMesh();
    // Slots 0 to 3 hold surfaces of their own, which no build makes.
    std::array<vtkPolyData*, 4> before{};
    for (int k = 0; k < 4; ++k) {
      auto old = vtkSmartPointer<vtkSphereSource>::New();
      old->SetCenter(k, 0, 0);
      old->Update();
      frame->labelMesh[static_cast<size_t>(k)] = old->GetOutput();
      before[static_cast<size_t>(k)] = old->GetOutput();
    }
    frame->GenerateMesh();
    const vtkPolyData* shown = frame->shape.GetPointer();
    const SurfaceFilters filters = state.filters;
    state.progressDelayMs = 0;
    int asked = 0;
    CancelProgress::pressed = [&asked] { return ++asked, true; };
    gui::Frame()->outputPane->Clear();
    Command(command);
    EXPECT_GE(asked, 1);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(frame->labelMesh[static_cast<size_t>(k)].GetPointer(), before[static_cast<size_t>(k)]) << k;
    EXPECT_EQ(frame->shape.GetPointer(), shown);
    EXPECT_EQ(state.filters.smoothing, filters.smoothing);
    EXPECT_NE(gui::Frame()->outputPane->GetValue().Find("Meshing cancelled"), wxNOT_FOUND);
    EXPECT_EQ(gui::Frame()->outputPane->GetValue().Find("Done"), wxNOT_FOUND) << "a Cancel is no success";
    // Without the press the build replaces them.
    CancelProgress::pressed = nullptr;
    Command(command);
    const std::vector<int> replaced = command == ID_ADD_MESH   ? std::vector<int>{3}
                                      : command == ID_ALL_MESH ? std::vector<int>{1, 2, 3}
                                                               : std::vector<int>{0};
    for (const int k : replaced) {
      EXPECT_NE(frame->labelMesh[static_cast<size_t>(k)].GetPointer(), before[static_cast<size_t>(k)]) << k;
      EXPECT_TRUE(HasSurface(frame->labelMesh[static_cast<size_t>(k)])) << k;
    }
  }
  state.progressDelayMs = MyFrame::MeshState().progressDelayMs;
}

// A label meshed in slabs (as one too large for memory is) shows each part
// in the progress window with Cancel; a Cancel between parts leaves the
// slots as they were, and without it the slots get the surface a whole build
// gives.
TEST_F(Meshes, SlabBuildsShowTheirPartsAndCancel)
{
  ShowImageWithMask(TwoLabels());
  SelectLabel(3);
  MyFrame::MeshState& state = frame->Meshes();
  frame->ClearMesh();
  Command(ID_ADD_MESH);
  ASSERT_TRUE(HasSurface(frame->labelMesh[3]));
  const vtkSmartPointer<vtkPolyData> whole = frame->labelMesh[3];
  state.progressDelayMs = 0;
  state.slabLayers = 2;
  std::vector<wxString> messages;
  CancelProgress::pressed = [&] {
    messages.push_back(state.progressMessage);
    return state.progressMessage.Contains("part 2 of");
  };
  gui::Frame()->outputPane->Clear();
  Command(ID_ADD_MESH);
  CancelProgress::pressed = nullptr;
  EXPECT_EQ(frame->labelMesh[3].GetPointer(), whole.GetPointer());
  EXPECT_NE(gui::Frame()->outputPane->GetValue().Find("Meshing cancelled"), wxNOT_FOUND);
  EXPECT_EQ(gui::Frame()->outputPane->GetValue().Find("Done"), wxNOT_FOUND);

  Command(ID_ADD_MESH);
  state.slabLayers = 0;
  state.progressDelayMs = MyFrame::MeshState().progressDelayMs;
  ASSERT_TRUE(HasSurface(frame->labelMesh[3]));
  EXPECT_NE(frame->labelMesh[3].GetPointer(), whole.GetPointer());
  EXPECT_GE(state.progressRange, 4);
  ASSERT_EQ(frame->labelMesh[3]->GetNumberOfPoints(), whole->GetNumberOfPoints());
  ASSERT_EQ(frame->labelMesh[3]->GetNumberOfCells(), whole->GetNumberOfCells());
  for (vtkIdType p = 0; p < whole->GetNumberOfPoints(); ++p)
    for (int d = 0; d < 3; ++d)
      ASSERT_NEAR(frame->labelMesh[3]->GetPoint(p)[d], whole->GetPoint(p)[d], 1e-5) << p;
}

// The all-label and the merged builds in slabs show their parts in the
// progress window with Cancel; a Cancel between parts leaves every slot as
// it was and says no "Done", and without it the slots get the surfaces a
// whole build gives.
TEST_F(Meshes, AllLabelAndMergedSlabBuildsShowTheirPartsAndCancel)
{
  auto mask = TwoLabels();
  Box(mask, {{5, 1, 1}}, {{6, 4, 4}}, 2);  // touching label 1
  ShowImageWithMask(mask);
  MyFrame::MeshState& state = frame->Meshes();
  struct Case {
    int command;
    std::vector<int> slots;
  };
  for (const Case& c : {Case{ID_ALL_MESH, {1, 2, 3}}, Case{ID_ALL_MESH_MERGED, {0}}}) {
    SCOPED_TRACE(c.command);
    frame->ClearMesh();
    Command(c.command);
    std::map<int, vtkSmartPointer<vtkPolyData>> whole;
    for (const int k : c.slots) {
      ASSERT_TRUE(HasSurface(frame->labelMesh[static_cast<size_t>(k)])) << k;
      whole[k] = frame->labelMesh[static_cast<size_t>(k)];
    }
    state.progressDelayMs = 0;
    state.slabLayers = 2;
    bool parted = false;
    CancelProgress::pressed = [&] {
      parted = parted || state.progressMessage.Contains("part 2 of");
      return parted;
    };
    gui::Frame()->outputPane->Clear();
    Command(c.command);
    CancelProgress::pressed = nullptr;
    EXPECT_TRUE(parted);
    for (const auto& [k, surface] : whole)
      EXPECT_EQ(frame->labelMesh[static_cast<size_t>(k)].GetPointer(), surface.GetPointer()) << k;
    EXPECT_NE(gui::Frame()->outputPane->GetValue().Find("Meshing cancelled"), wxNOT_FOUND);
    EXPECT_EQ(gui::Frame()->outputPane->GetValue().Find("Done"), wxNOT_FOUND);

    Command(c.command);
    state.slabLayers = 0;
    state.progressDelayMs = MyFrame::MeshState().progressDelayMs;
    for (const auto& [k, surface] : whole) {
      vtkPolyData* slabbed = frame->labelMesh[static_cast<size_t>(k)];
      ASSERT_TRUE(HasSurface(slabbed)) << k;
      EXPECT_NE(slabbed, surface.GetPointer()) << k;
      ASSERT_EQ(slabbed->GetNumberOfPoints(), surface->GetNumberOfPoints()) << k;
      ASSERT_EQ(slabbed->GetNumberOfCells(), surface->GetNumberOfCells()) << k;
      for (vtkIdType p = 0; p < surface->GetNumberOfPoints(); ++p)
        for (int d = 0; d < 3; ++d)
          ASSERT_NEAR(slabbed->GetPoint(p)[d], surface->GetPoint(p)[d], 1e-5) << k << " point " << p;
    }
  }
}

// The Info page counts the vertices and triangles of the mesh shown, after
// every command, and none once every mesh is removed. The labels are two
// separate boxes, each meshed as a closed surface of genus 0: with every edge
// shared by two triangles, V - E + F = 2 and E = 3F / 2 give V = F / 2 + 2 for
// each. The label surfaces' normals are split along their sharp edges, which
// copies points there; a copy is no further vertex.
TEST_F(Meshes, TheInfoPageCountsTheMeshShown)
{
  auto mask = MakeImage<Mask>({{14, 10, 8}});
  Box(mask, {{1, 1, 1}}, {{4, 4, 4}}, 1);
  Box(mask, {{8, 3, 2}}, {{12, 7, 5}}, 3);
  ShowImageWithMask(mask);
  SelectLabel(3);
  wxTextCtrl* text = frame->infoPanel->meshText;
  struct Case {
    int command;
    long surfaces;  // separate closed surfaces shown
  };
  for (const Case c : {Case{ID_ADD_MESH, 1}, Case{ID_ALL_MESH, 2}, Case{ID_ALL_MESH_MERGED, 2},
                       Case{ID_REMOVE_MESH, 2}}) {
    SCOPED_TRACE(c.command);
    Command(c.command);
    ASSERT_TRUE(HasSurface(frame->shape));
    const long long triangles = frame->shape->GetPolys()->GetNumberOfCells();
    ASSERT_EQ(triangles, frame->shape->GetNumberOfCells());
    ASSERT_EQ(triangles % 2, 0);
    const long long vertices = triangles / 2 + 2 * c.surfaces;
    if (c.command == ID_ALL_MESH)
      EXPECT_GT(frame->shape->GetNumberOfPoints(), vertices);  // the split copies are there
    EXPECT_EQ(text->GetValue().ToStdString(), "Number of vertices: " + std::to_string(vertices) +
                                                  "\nNumber of triangles: " + std::to_string(triangles) + "\n");
  }
  Command(ID_CLEAR_MESH);
  EXPECT_FALSE(frame->shapePresent);
  EXPECT_EQ(text->GetValue(), "");
}

TEST_F(Meshes, MergedAndPerLabelSurfacesExcludeEachOther)
{
  ShowImageWithMask(TwoLabels());
  // An old surface of a label that is not in the mask stays through "every label".
  auto old = vtkSmartPointer<vtkSphereSource>::New();
  old->Update();
  frame->labelMesh[2] = old->GetOutput();
  Command(ID_ALL_MESH);
  EXPECT_TRUE(HasSurface(frame->labelMesh[1]));
  EXPECT_TRUE(HasSurface(frame->labelMesh[2]));
  EXPECT_TRUE(HasSurface(frame->labelMesh[3]));

  Command(ID_ALL_MESH_MERGED);
  EXPECT_TRUE(HasSurface(frame->labelMesh[0]));
  for (int k = 1; k < 256; ++k)
    EXPECT_FALSE(HasSurface(frame->labelMesh[k])) << k;

  SelectLabel(1);
  Command(ID_ADD_MESH);
  EXPECT_FALSE(HasSurface(frame->labelMesh[0]));
  EXPECT_TRUE(HasSurface(frame->labelMesh[1]));
}

TEST_F(Meshes, CommandsWithoutTheirPreconditionDoNothing)
{
  const wxString before = Pane();
  Command(ID_ADD_MESH);
  Command(ID_ALL_MESH);
  Command(ID_ALL_MESH_MERGED);
  Command(ID_CLEAR_MESH);
  EXPECT_EQ(Pane(), before);
  EXPECT_FALSE(frame->meshProcessor);
  // Removing needs no mask.
  Command(ID_REMOVE_MESH);
  EXPECT_TRUE(Pane().Contains("Removing mesh of selected label..."));
  // A mask without labels gives no merged surface.
  ShowImageWithMask(MakeImage<Mask>({{12, 10, 8}}));
  Command(ID_ALL_MESH_MERGED);
  EXPECT_FALSE(HasSurface(frame->labelMesh[0]));
}

TEST_F(Meshes, EveryTimepointFillsTheRowsOfTheSeries)
{
  ShowImageWithMask(nullptr);
  // Three time points; label 2 in time points 0 and 2 only; time point 1 shown.
  using Series = MyFrame::Mask4DType;
  auto series = Series::New();
  series->SetRegions(Series::RegionType(Series::SizeType{{12, 10, 8, 3}}));
  const double spacing[4] = {1, 1, 1, 1};
  series->SetSpacing(spacing);
  series->Allocate(true);
  for (long t : {0L, 2L})
    for (long z = 2; z <= 4; ++z)
      for (long y = 2; y <= 4; ++y)
        for (long x = 2; x <= 4; ++x)
          series->SetPixel({{x, y, z, t}}, 2);
  frame->mask4D = series;
  auto greySeries = MyFrame::Image4DType::New();
  greySeries->SetRegions(MyFrame::Image4DType::RegionType(MyFrame::Image4DType::SizeType{{12, 10, 8, 3}}));
  greySeries->SetSpacing(spacing);
  greySeries->Allocate(true);
  frame->image4D = greySeries;
  frame->timepointMeshes.resize(3);
  frame->timeScrollBar->SetScrollbar(1, 1, 3, 1);
  ASSERT_TRUE(frame->FeedMask(MakeImage<Mask>({{12, 10, 8}})));  // the empty frame 1 is shown
  ASSERT_TRUE(frame->maskPresent);

  SelectLabel(2);
  answerYes = true;
  Command(ID_ADD_MESH);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Vexalo: Add a mesh in every time point?");
  EXPECT_TRUE(HasSurface(frame->timepointMeshes[0][2]));
  EXPECT_FALSE(HasSurface(frame->timepointMeshes[1][2]));
  EXPECT_TRUE(HasSurface(frame->timepointMeshes[2][2]));
  EXPECT_FALSE(HasSurface(frame->labelMesh[2]));  // nothing of label 2 in the time point shown

  // A merged surface of every time point, then a label surface of every time
  // point: the merged surfaces are gone.
  Command(ID_ALL_MESH_MERGED);
  EXPECT_TRUE(HasSurface(frame->timepointMeshes[0][0]));
  EXPECT_FALSE(HasSurface(frame->timepointMeshes[1][0]));
  EXPECT_FALSE(HasSurface(frame->timepointMeshes[0][2]));
  // A Cancel leaves every time point's surfaces as they were.
  MyFrame::MeshState& state = frame->Meshes();
  state.progressDelayMs = 0;
  CancelProgress::pressed = [] { return true; };
  const vtkPolyData* merged = frame->timepointMeshes[0][0].GetPointer();
  Command(ID_ADD_MESH);
  CancelProgress::pressed = nullptr;
  state.progressDelayMs = MyFrame::MeshState().progressDelayMs;
  EXPECT_EQ(frame->timepointMeshes[0][0].GetPointer(), merged);
  EXPECT_FALSE(HasSurface(frame->timepointMeshes[0][2]));
  EXPECT_FALSE(HasSurface(frame->timepointMeshes[2][2]));
  Command(ID_ADD_MESH);
  EXPECT_FALSE(HasSurface(frame->timepointMeshes[0][0]));
  EXPECT_TRUE(HasSurface(frame->timepointMeshes[2][2]));

  // Answering No works on the time point shown only.
  answerYes = false;
  Command(ID_REMOVE_MESH);
  EXPECT_TRUE(HasSurface(frame->timepointMeshes[2][2]));
  answerYes = true;
  Command(ID_REMOVE_MESH);
  EXPECT_FALSE(HasSurface(frame->timepointMeshes[0][2]));
  EXPECT_FALSE(HasSurface(frame->timepointMeshes[2][2]));
}

TEST_F(Meshes, OpeningAMeshFileReplacesTheCurrentLabelsSurface)
{
  ShowImageWithMask(TwoLabels());
  Command(ID_ALL_MESH);
  const vtkIdType labelOne = frame->labelMesh[1]->GetNumberOfPoints();
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->Update();
  std::string error;
  const double none[3] = {0, 0, 0};
  ASSERT_TRUE(WriteMeshFile(folder + "/ball.ply", sphere->GetOutput(), none, error)) << error;
  frame->segmentPanel->meshMaskColourCheck->SetValue(false);
  SelectLabel(3);
  EXPECT_TRUE(frame->OpenMesh(wxString(folder + "/ball.ply")));
  frame->segmentPanel->meshMaskColourCheck->SetValue(true);
  ASSERT_TRUE(HasSurface(frame->labelMesh[3]));
  EXPECT_EQ(frame->labelMesh[3]->GetNumberOfPoints(), sphere->GetOutput()->GetNumberOfPoints());
  EXPECT_EQ(frame->labelMesh[1]->GetNumberOfPoints(), labelOne);
  auto* colours = vtkUnsignedCharArray::SafeDownCast(frame->labelMesh[3]->GetPointData()->GetArray("Colors"));
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->GetTypedComponent(5, 0), 199);
  EXPECT_EQ(colours->GetTypedComponent(5, 1), 195);
  EXPECT_EQ(colours->GetTypedComponent(5, 2), 184);
  EXPECT_FALSE(frame->meshDataMode);

  // A dropped mesh file takes the same road and says "Done".
  frame->labelMesh[3] = nullptr;
  frame->LoadFile(wxString(folder + "/ball.ply"));
  EXPECT_TRUE(HasSurface(frame->labelMesh[3]));
  EXPECT_TRUE(Pane().Contains("Loading mesh..."));
  EXPECT_EQ(frame->lastDialogPath, wxString(folder + "/ball.ply"));

  // A file the readers do not take leaves every surface and reports why.
  fs::copy_file(folder + "/ball.ply", folder + "/ball.PLY");
  EXPECT_FALSE(frame->OpenMesh(wxString(folder + "/ball.PLY")));
  EXPECT_TRUE(Pane().Contains("Unrecognized mesh file extension"));
  EXPECT_EQ(frame->labelMesh[3]->GetNumberOfPoints(), sphere->GetOutput()->GetNumberOfPoints());
}

TEST_F(Meshes, MeshDataColoursTheShapeAndFillsTheRange)
{
  ShowImageWithMask(nullptr);
  EXPECT_FALSE(frame->LoadMeshData(wxString(folder + "/none.bin")));  // no mesh to attach to
  EXPECT_TRUE(Pane().Contains("Mesh data needs a surface mesh"));

  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->Update();
  frame->labelMesh[1] = sphere->GetOutput();
  frame->GenerateMesh();
  const vtkIdType n = frame->shape->GetNumberOfPoints();
  const std::string path = folder + "/values.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(256, '\0');
    for (vtkIdType i = 0; i < n; ++i) {
      const double v = i == 0 ? 0.0 : (i == 1 ? 0.5 : 2.0);
      std::uint64_t bits;
      std::memcpy(&bits, &v, 8);
      for (int b = 0; b < 8; ++b)
        out.put(static_cast<char>((bits >> (8 * b)) & 0xff));
    }
  }
  ASSERT_TRUE(frame->LoadMeshData(wxString(path)));
  EXPECT_TRUE(frame->meshDataMode);
  auto* values = vtkFloatArray::SafeDownCast(frame->shape->GetPointData()->GetArray("Colors"));
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->GetValue(1), 0.5f);
  EXPECT_EQ(frame->settings->volPanel->rangeMin->GetValue(), "0.500000");
  EXPECT_EQ(frame->settings->volPanel->rangeMax->GetValue(), "2.000000");
  frame->settings->volPanel->rangeMin->SetValue("0");
  frame->settings->volPanel->rangeMax->SetValue("1");
}

TEST_F(Meshes, DisplayModesDrawTheInstalledMeshNotTheMergedShape)
{
  ShowImageWithMask(nullptr);
  auto merged = vtkSmartPointer<vtkSphereSource>::New();
  merged->SetThetaResolution(6);
  merged->Update();
  frame->shape = merged->GetOutput();
  auto smoothed = vtkSmartPointer<vtkSphereSource>::New();
  smoothed->SetThetaResolution(20);
  smoothed->Update();
  vtkSmartPointer<vtkPolyData> installed = smoothed->GetOutput();
  frame->UpdateShape(installed);
  ViewPanel* page = frame->viewPanel;
  const wxString savedMode = page->shapeModeCombo->GetValue();
  const int savedBar = page->shapeOpacityBar->GetThumbPosition();
  page->shapeOpacityBar->SetThumbPosition(500);

  const struct {
    const char* mode;
    int representation;
    double opacity;
    bool edges;
  } modes[] = {{"Wireframe", VTK_WIREFRAME, 1.0, false},
               {"Hybrid", VTK_SURFACE, 1.0, true},
               {"Transparent", VTK_SURFACE, 0.5, false},
               {"Surface", VTK_SURFACE, 1.0, false}};
  for (const auto& m : modes) {
    page->shapeModeCombo->SetValue(m.mode);
    wxCommandEvent chosen(wxEVT_COMBOBOX, ID_SHAPE_MODE);
    frame->GetEventHandler()->ProcessEvent(chosen);
    vtkActor* actor = frame->shapeActor[0];
    auto* mapper = vtkPolyDataMapper::SafeDownCast(actor->GetMapper());
    ASSERT_NE(mapper, nullptr) << m.mode;
    mapper->Update();
    EXPECT_EQ(mapper->GetInput()->GetNumberOfPoints(), installed->GetNumberOfPoints()) << m.mode;
    EXPECT_EQ(mapper->GetLookupTable(), frame->lookupTableMesh.GetPointer()) << m.mode;
    EXPECT_EQ(actor->GetProperty()->GetRepresentation(), m.representation) << m.mode;
    EXPECT_DOUBLE_EQ(actor->GetProperty()->GetOpacity(), m.opacity) << m.mode;
    EXPECT_EQ(actor->GetProperty()->GetInterpolation(), VTK_PBR) << m.mode;
    EXPECT_EQ(frame->shapeActor[1]->GetVisibility() != 0, m.edges) << m.mode;
  }
  page->shapeModeCombo->SetValue(savedMode);
  page->shapeOpacityBar->SetThumbPosition(savedBar);
}

// A translucent shape is drawn as it is where the 3D view blends it the
// same in any order (its own translucent pass): no sort, through turns too.
// Through a chain of render passes (ambient occlusion) the order shows: the
// shape is drawn farthest polygon first, sorted again before the draw that
// follows a turn of the camera and kept as it is (with what the view
// uploaded of it) through a zoom.
TEST_F(Meshes, TranslucentShapesAreSortedFarthestFirstWhereTheOrderShows)
{
  ShowImageWithMask(nullptr);
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(6, 5, 4);
  sphere->SetRadius(4);
  sphere->SetThetaResolution(24);
  sphere->SetPhiResolution(16);
  sphere->Update();
  vtkSmartPointer<vtkPolyData> mesh = sphere->GetOutput();
  frame->UpdateShape(mesh);
  ViewPanel* page = frame->viewPanel;
  const wxString savedMode = page->shapeModeCombo->GetValue();
  auto choose = [&](const char* mode) {
    page->shapeModeCombo->SetValue(mode);
    wxCommandEvent chosen(wxEVT_COMBOBOX, ID_SHAPE_MODE);
    frame->GetEventHandler()->ProcessEvent(chosen);
  };
  choose("Transparent");
  vtkCamera* camera = frame->renderer[3]->GetActiveCamera();
  camera->SetPosition(6, 5, 40);
  camera->SetFocalPoint(6, 5, 4);
  camera->SetViewUp(0, 1, 0);
  frame->renderer[3]->ResetCamera(mesh->GetBounds());
  auto mapper = [&] { return vtkPolyDataMapper::SafeDownCast(frame->shapeActor[0]->GetMapper()); };
  auto drawn = [&] { return mapper()->GetInput(); };
  // The polygons of a mesh with the points of the shape, farthest first along
  // the camera's direction (or nearest first).
  auto inOrder = [&](vtkPolyData* shown, bool farthestFirst) {
    const double* p = camera->GetPosition();
    const double* q = camera->GetFocalPoint();
    const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    if (shown->GetNumberOfPolys() != mesh->GetNumberOfPolys() || shown->GetPoints() != mesh->GetPoints())
      return false;
    auto ids = vtkSmartPointer<vtkIdList>::New();
    double last = farthestFirst ? HUGE_VAL : -HUGE_VAL;
    for (vtkIdType c = 0; c < shown->GetNumberOfPolys(); ++c) {
      shown->GetPolys()->GetCellAtId(c, ids);
      double depth = 0;
      for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
        for (int a = 0; a < 3; ++a)
          depth += mesh->GetPoint(ids->GetId(k))[a] * d[a] / static_cast<double>(ids->GetNumberOfIds());
      if (farthestFirst ? depth > last + 1e-4 : depth < last - 1e-4)
        return false;
      last = depth;
    }
    return true;
  };
  auto farthestFirst = [&] { return inOrder(drawn(), true); };
  auto pixels3D = [&] {
    frame->viewWindow[3]->Render();
    return gui::ViewPixels(3);
  };
  // The same scene with the polygons nearest first.
  auto nearestFirstPixels = [&] {
    DepthOrder reversed(mesh);
    const double* p = camera->GetPosition();
    const double* q = camera->GetFocalPoint();
    reversed.FollowDirection({{p[0] - q[0], p[1] - q[1], p[2] - q[2]}});
    EXPECT_TRUE(inOrder(reversed.Output(), false));
    vtkSmartPointer<vtkPolyData> shown = drawn();
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(reversed.Output());
    mapper()->SetInputData(copy);
    auto pixels = pixels3D();
    mapper()->SetInputData(shown);
    return pixels;
  };
  auto differing = [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    size_t n = a.size() != b.size() ? std::max(a.size(), b.size()) : 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      n += a[i] != b[i];
    return n;
  };

  EXPECT_DOUBLE_EQ(frame->shapeActor[0]->GetProperty()->GetOpacity(),
                   page->shapeOpacityBar->GetThumbPosition() / 1000.0);
  const auto unsorted = pixels3D();
  EXPECT_EQ(drawn()->GetPolys(), mesh->GetPolys()) << "sorted where no order shows";
  EXPECT_EQ(differing(unsorted, nearestFirstPixels()), 0u) << "the view's own pass blends in draw order";
  camera->Azimuth(70);
  frame->viewWindow[3]->Render();
  EXPECT_EQ(drawn()->GetPolys(), mesh->GetPolys());

  page->occlusionCheck->SetValue(true);
  frame->SetDepthOfFieldAmbientOcclusion();
  ASSERT_NE(frame->renderer[3]->GetPass(), nullptr);
  const auto sortedPixels = pixels3D();
  EXPECT_TRUE(farthestFirst());
  EXPECT_GT(differing(sortedPixels, nearestFirstPixels()), 0u) << "the order does not show: the test shows nothing";
  const vtkMTimeType sorted = drawn()->GetMTime();

  camera->Dolly(1.6);
  frame->viewWindow[3]->Render();
  EXPECT_EQ(drawn()->GetMTime(), sorted) << "a zoom sorted the mesh again";
  EXPECT_TRUE(farthestFirst());

  for (const double turn : {70.0, -150.0}) {
    camera->Azimuth(turn);
    camera->Elevation(turn / 3);
    camera->OrthogonalizeViewUp();
    EXPECT_FALSE(farthestFirst()) << "the turn changed no order: the test shows nothing";
    frame->viewWindow[3]->Render();
    EXPECT_TRUE(farthestFirst()) << turn;
  }
  EXPECT_GT(drawn()->GetMTime(), sorted);
  page->occlusionCheck->SetValue(false);
  frame->SetDepthOfFieldAmbientOcclusion();

  // Another mode draws the mesh itself, and lets the order go.
  choose("Surface");
  EXPECT_EQ(drawn(), mesh.GetPointer());
  EXPECT_FALSE(frame->View3D().depthOrder);
  page->shapeModeCombo->SetValue(savedMode);
}

// A mesh of many triangles reaches the 3D view over several draws, none of
// them of more than a part of the mesh (one draw of it all holds the window
// for most of a second on a software renderer), with turns of the main loop
// between them: not only its first draw, but every later draw of the whole
// view (a new window, a display mode). What the view shows in the end is what
// one draw of the whole scene shows, and the shape's actor holds the mesh
// given, with nothing of the pieces left in the view.
TEST_F(Meshes, ALargeMeshIsDrawnInPartsThatEndAsOneDrawOfIt)
{
  ShowImageWithMask(nullptr);
  ASSERT_EQ(frame->viewLayout, 5);
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(6, 5, 4);
  sphere->SetRadius(4);
  sphere->SetThetaResolution(500);
  sphere->SetPhiResolution(500);
  sphere->Update();
  vtkSmartPointer<vtkPolyData> mesh = sphere->GetOutput();
  // Colours that change along the sphere, so that a piece drawn in another
  // colour or place would show.
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
    const double* p = mesh->GetPoint(i);
    colours->InsertNextTuple3(40 + 25 * (p[2] - 0), 200 - 20 * (p[0] - 2), 120);
  }
  mesh->GetPointData()->SetScalars(colours);
  const vtkIdType triangles = mesh->GetNumberOfPolys();
  ASSERT_GT(triangles, 400000);
  frame->renderer[3]->ResetCamera(mesh->GetBounds());

  auto pixels3D = [] { return gui::ViewPixels(3); };
  frame->viewWindow[3]->Render();
  const std::vector<unsigned char> empty = pixels3D();
  const int propsBefore = frame->renderer[3]->GetViewProps()->GetNumberOfItems();

  // The triangles of every shown surface in each draw of the 3D view.
  struct Draws {
    vtkRenderer* renderer;
    std::vector<vtkIdType> triangles;
  } draws{frame->renderer[3], {}};
  auto count = vtkSmartPointer<vtkCallbackCommand>::New();
  count->SetClientData(&draws);
  count->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
    auto* d = static_cast<Draws*>(data);
    vtkIdType shown = 0;
    vtkPropCollection* props = d->renderer->GetViewProps();
    props->InitTraversal();
    while (vtkProp* prop = props->GetNextProp())
      if (auto* actor = vtkActor::SafeDownCast(prop))
        if (actor->GetVisibility() && actor->GetMapper() != nullptr)
          if (auto* drawn = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInputDataObject(0, 0)))
            shown += drawn->GetNumberOfPolys();
    d->triangles.push_back(shown);
  });
  MyFrame::View3DState::ShapePieces& pieces = frame->View3D().shapePieces;
  // `ask` leads to a draw of the whole 3D view; its pixels once the pieces
  // are drawn, against those of one draw of the whole scene.
  // `later`: the handler leaves the view's draw to a turn after it, that of
  // the views drawn one a turn, whose turns are given here one by one.
  auto drawnInTurns = [&](const char* what, const std::function<void()>& ask, bool later = false) {
    SCOPED_TRACE(what);
    draws.triangles.clear();
    const unsigned long tag = frame->renderWindow[3]->AddObserver(vtkCommand::StartEvent, count);
    ask();
    if (later) {
      EXPECT_TRUE(draws.triangles.empty());
      wxTimer* turn = frame->View3D().drawTurn.get();
      ASSERT_NE(turn, nullptr);
      for (int i = 0; i < 4 && !pieces.drawing; ++i) {
        turn->Stop();
        turn->Notify();
      }
    }
    // The handler (or the turn that drew for it) came back to the main loop with a piece drawn at most.
    EXPECT_LE(draws.triangles.size(), 1u);
    EXPECT_TRUE(pieces.drawing);
    for (int i = 0; i < 2000 && pieces.drawing; ++i)
      gui::Pump(5);
    frame->renderWindow[3]->RemoveObserver(tag);
    EXPECT_FALSE(pieces.drawing);
    EXPECT_GE(draws.triangles.size(), 2u);
    for (vtkIdType shown : draws.triangles)
      EXPECT_LE(shown, triangles / 4);
    const std::vector<unsigned char> inPieces = pixels3D();
    frame->renderWindow[3]->Render();
    const std::vector<unsigned char> whole = pixels3D();
    ASSERT_EQ(inPieces.size(), whole.size());
    EXPECT_NE(whole, empty) << "the sphere is not in sight";
    // Single-precision rounding of a piece's own vertex buffer may move a
    // colour by one on an edge pixel.
    size_t differing = 0;
    for (size_t i = 0; i < whole.size(); ++i)
      differing += std::abs(int(inPieces[i]) - int(whole[i])) > 1;
    EXPECT_LE(differing, whole.size() / 1000);
  };

  drawnInTurns("the first draw", [&] { frame->UpdateShape(mesh); });
  auto* mapper = vtkPolyDataMapper::SafeDownCast(frame->shapeActor[0]->GetMapper());
  ASSERT_NE(mapper, nullptr);
  EXPECT_EQ(mapper->GetInput(), mesh.GetPointer());
  EXPECT_EQ(mapper->GetInput()->GetNumberOfPoints(), sphere->GetOutput()->GetNumberOfPoints());
  EXPECT_EQ(mapper->GetInput()->GetNumberOfPolys(), triangles);
  EXPECT_TRUE(frame->shapeActor[0]->GetVisibility());
  EXPECT_EQ(frame->renderer[3]->GetViewProps()->GetNumberOfItems(), propsBefore + 2);  // the shape's two actors

  drawnInTurns("level and width entered", [&] {
    frame->viewPanel->windowLevelText->ChangeValue("90");
    frame->viewPanel->windowWidthText->ChangeValue("60");
    wxCommandEvent enter(wxEVT_TEXT_ENTER, ID_WIDTH);
    frame->GetEventHandler()->ProcessEvent(enter);
  }, true);
  // The view asked for twice while its pieces are drawn ends as one draw of the scene as it is then.
  drawnInTurns("a draw asked for meanwhile", [&] {
    frame->viewWindow[3]->Render();
    frame->renderer[3]->GetActiveCamera()->Azimuth(20);
    frame->viewWindow[3]->Render();
  });
  ViewPanel* page = frame->viewPanel;
  const wxString savedMode = page->shapeModeCombo->GetValue();
  for (const char* mode : {"Wireframe", "Surface"})
    drawnInTurns(mode, [&] {
      page->shapeModeCombo->SetValue(mode);
      wxCommandEvent chosen(wxEVT_COMBOBOX, ID_SHAPE_MODE);
      frame->GetEventHandler()->ProcessEvent(chosen);
    });
  page->shapeModeCombo->SetValue(savedMode);

  // While the view turns or the slices play, a frame follows the last at
  // once: each is one draw of all the pieces, never one of the shape's own actor.
  for (bool* playing : {&frame->rotating, &frame->scrollSlices[2]}) {
    draws.triangles.clear();
    const unsigned long tag = frame->renderWindow[3]->AddObserver(vtkCommand::StartEvent, count);
    *playing = true;
    frame->renderer[3]->GetActiveCamera()->Azimuth(20);
    frame->viewWindow[3]->Render();
    *playing = false;
    frame->renderWindow[3]->RemoveObserver(tag);
    EXPECT_FALSE(pieces.drawing);
    ASSERT_EQ(draws.triangles.size(), 1u);
    EXPECT_EQ(draws.triangles[0], triangles);  // the pieces together, the shape's actor hidden
    const std::vector<unsigned char> allPieces = pixels3D();
    frame->renderWindow[3]->Render();
    const std::vector<unsigned char> whole = pixels3D();
    size_t differing = 0;
    for (size_t i = 0; i < whole.size(); ++i)
      differing += std::abs(int(allPieces[i]) - int(whole[i])) > 1;
    EXPECT_LE(differing, whole.size() / 1000);
  }
  EXPECT_EQ(frame->renderer[3]->GetViewProps()->GetNumberOfItems(), propsBefore + 2);
}

// A mesh that the 3D view draws in pieces has them all cut as it is installed
// (beside the window), before any draw: the draws over the turns that follow
// only draw them. Taken in order, the pieces hold the mesh's triangles in its
// order, each corner where it was and with its normal. A translucent shape
// gets none as it is installed: its pieces are cut once it is sorted for the
// camera. The image's lines of the Info page stay as they were.
TEST_F(Meshes, ALargeShapeHasItsPiecesCutAsItIsInstalled)
{
  ShowImageWithMask(nullptr);
  ASSERT_EQ(frame->viewLayout, 5);
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(6, 5, 4);
  sphere->SetRadius(4);
  sphere->SetThetaResolution(420);
  sphere->SetPhiResolution(420);
  sphere->Update();
  vtkSmartPointer<vtkPolyData> mesh = sphere->GetOutput();
  vtkDataArray* normals = mesh->GetPointData()->GetNormals();
  ASSERT_NE(normals, nullptr);
  const vtkIdType triangles = mesh->GetNumberOfPolys();
  ASSERT_GT(triangles, 300000);
  const wxString imageLines = frame->infoPanel->imageText->GetValue();
  MyFrame::View3DState::ShapePieces& pieces = frame->View3D().shapePieces;

  frame->UpdateShape(mesh);
  EXPECT_EQ(frame->infoPanel->imageText->GetValue(), imageLines);
  ASSERT_EQ(pieces.source.GetPointer(), mesh.GetPointer());
  ASSERT_GE(pieces.actors.size(), 2u);
  std::vector<vtkActor*> readied;
  vtkIdType next = 0;
  auto meshCorner = vtkSmartPointer<vtkIdList>::New(), pieceCorner = vtkSmartPointer<vtkIdList>::New();
  size_t wrongCorners = 0;
  for (const auto& actor : pieces.actors) {
    ASSERT_TRUE(actor) << "a piece is left to cut at its draw";
    readied.push_back(actor);
    auto* piece = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInputDataObject(0, 0));
    ASSERT_NE(piece, nullptr);
    vtkDataArray* pieceNormals = piece->GetPointData()->GetNormals();
    ASSERT_NE(pieceNormals, nullptr);
    for (vtkIdType c = 0; c < piece->GetNumberOfPolys(); ++c, ++next) {
      ASSERT_LT(next, triangles);
      mesh->GetPolys()->GetCellAtId(next, meshCorner);
      piece->GetPolys()->GetCellAtId(c, pieceCorner);
      ASSERT_EQ(pieceCorner->GetNumberOfIds(), meshCorner->GetNumberOfIds());
      for (vtkIdType k = 0; k < meshCorner->GetNumberOfIds(); ++k) {
        const vtkIdType a = meshCorner->GetId(k), b = pieceCorner->GetId(k);
        for (int axis = 0; axis < 3; ++axis)
          wrongCorners += mesh->GetPoint(a)[axis] != piece->GetPoint(b)[axis] ||
                          normals->GetComponent(a, axis) != pieceNormals->GetComponent(b, axis);
      }
    }
  }
  EXPECT_EQ(next, triangles);
  EXPECT_EQ(wrongCorners, 0u);

  // The draws that follow draw the pieces readied, not pieces of their own.
  for (int i = 0; i < 2000 && pieces.drawing; ++i)
    gui::Pump(5);
  EXPECT_FALSE(pieces.drawing);
  ASSERT_EQ(pieces.actors.size(), readied.size());
  for (size_t k = 0; k < readied.size(); ++k)
    EXPECT_EQ(pieces.actors[k].GetPointer(), readied[k]) << k;

  ViewPanel* page = frame->viewPanel;
  const wxString savedMode = page->shapeModeCombo->GetValue();
  page->shapeModeCombo->SetValue("Transparent");
  frame->UpdateShape(mesh);
  EXPECT_TRUE(pieces.actors.empty()) << "pieces were cut for a translucent shape before its sort";
  page->shapeModeCombo->SetValue(savedMode);
  frame->UpdateShape(mesh);
  for (int i = 0; i < 2000 && pieces.drawing; ++i)
    gui::Pump(5);
}

// A large mesh shown translucent also reaches the 3D view over several
// draws: its polygons sorted back to front for the camera, cut into pieces
// drawn in that order, each blended over what the ones before left. Every
// polygon of a piece lies at least as far from the camera as every polygon
// of the pieces after it, and the view shows in the end what a draw of the
// whole scene by depth peeling shows (the toolkit's exact blend of every
// layer in depth order), for the camera the mesh came with and after turns.
TEST_F(Meshes, ALargeTranslucentMeshIsBlendedInPartsFarthestFirst)
{
  ShowImageWithMask(nullptr);
  ASSERT_EQ(frame->viewLayout, 5);
  // An opaque ball inside a translucent sphere, so that the blend over an
  // opaque part of the scene shows too; colours change along the outer
  // sphere, so that a piece drawn in another colour or place would show.
  auto outer = vtkSmartPointer<vtkSphereSource>::New();
  outer->SetCenter(6, 5, 4);
  outer->SetRadius(4);
  outer->SetThetaResolution(500);
  outer->SetPhiResolution(500);
  outer->Update();
  vtkSmartPointer<vtkPolyData> mesh = outer->GetOutput();
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
    const double* x = mesh->GetPoint(i);
    colours->InsertNextTuple3(40 + 25 * x[2], 200 - 20 * (x[0] - 2), 120);
  }
  mesh->GetPointData()->SetScalars(colours);
  const vtkIdType triangles = mesh->GetNumberOfPolys();
  ASSERT_GT(triangles, 400000);
  auto inner = vtkSmartPointer<vtkSphereSource>::New();
  inner->SetCenter(5, 4, 4);
  inner->SetRadius(1.5);
  inner->SetThetaResolution(40);
  inner->SetPhiResolution(40);
  auto innerMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  innerMapper->SetInputConnection(inner->GetOutputPort());
  auto ball = vtkSmartPointer<vtkActor>::New();
  ball->SetMapper(innerMapper);
  ball->GetProperty()->SetColor(0.9, 0.2, 0.1);
  frame->renderer[3]->AddActor(ball);

  ViewPanel* page = frame->viewPanel;
  const wxString savedMode = page->shapeModeCombo->GetValue();
  const int savedBar = page->shapeOpacityBar->GetThumbPosition();
  page->shapeOpacityBar->SetThumbPosition(500);
  frame->UpdateShape(mesh);
  MyFrame::View3DState::ShapePieces& pieces = frame->View3D().shapePieces;
  for (int i = 0; i < 2000 && pieces.drawing; ++i)
    gui::Pump(5);
  vtkCamera* camera = frame->renderer[3]->GetActiveCamera();
  camera->SetPosition(6, 5, 40);
  camera->SetFocalPoint(6, 5, 4);
  camera->SetViewUp(0, 1, 0);
  frame->renderer[3]->ResetCamera(mesh->GetBounds());

  // Per draw of the 3D view with a piece of the shape shown: the nearest and
  // the farthest depth of its polygons' centres along the camera's direction.
  struct Draws {
    MyFrame* frame;
    std::vector<std::pair<double, double>> depths;
    vtkIdType triangles = 0;
  } draws{frame, {}};
  auto record = vtkSmartPointer<vtkCallbackCommand>::New();
  record->SetClientData(&draws);
  record->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
    auto* d = static_cast<Draws*>(data);
    vtkCamera* c = d->frame->renderer[3]->GetActiveCamera();
    const double* p = c->GetPosition();
    const double* q = c->GetFocalPoint();
    const double length = std::sqrt((q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                                    (q[2] - p[2]) * (q[2] - p[2]));
    const double u[3] = {(q[0] - p[0]) / length, (q[1] - p[1]) / length, (q[2] - p[2]) / length};
    for (const auto& actor : d->frame->View3D().shapePieces.actors) {
      if (!actor || !actor->GetVisibility() || !d->frame->renderer[3]->HasViewProp(actor))
        continue;
      auto* piece = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInputDataObject(0, 0));
      double nearest = HUGE_VAL, farthest = -HUGE_VAL;
      auto ids = vtkSmartPointer<vtkIdList>::New();
      for (vtkIdType cell = 0; cell < piece->GetNumberOfPolys(); ++cell) {
        piece->GetPolys()->GetCellAtId(cell, ids);
        double depth = 0;
        for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
          for (int a = 0; a < 3; ++a)
            depth += piece->GetPoint(ids->GetId(k))[a] * u[a] / static_cast<double>(ids->GetNumberOfIds());
        nearest = std::min(nearest, depth);
        farthest = std::max(farthest, depth);
      }
      d->depths.emplace_back(nearest, farthest);
      d->triangles += piece->GetNumberOfPolys();
    }
  });
  auto choose = [&](const char* mode) {
    page->shapeModeCombo->SetValue(mode);
    wxCommandEvent chosen(wxEVT_COMBOBOX, ID_SHAPE_MODE);
    frame->GetEventHandler()->ProcessEvent(chosen);
  };
  auto differing = [](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int by) {
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      n += std::abs(int(a[i]) - int(b[i])) > by;
    return n;
  };
  // The toolkit peels no layers in a multisampled view.
  const int samples = frame->renderWindow[3]->GetMultiSamples();
  frame->renderWindow[3]->SetMultiSamples(0);
  frame->renderWindow[3]->Render();
  const std::vector<unsigned char> opaque = gui::ViewPixels(3);

  const struct {
    const char* what;
    double azimuth, elevation;
  } cameras[] = {{"the camera the mesh came with", 0, 0}, {"a turn", 70, 25}, {"a turn back", -150, -50}};
  for (const auto& turn : cameras) {
    SCOPED_TRACE(turn.what);
    camera->Azimuth(turn.azimuth);
    camera->Elevation(turn.elevation);
    camera->OrthogonalizeViewUp();
    draws.depths.clear();
    draws.triangles = 0;
    const unsigned long tag = frame->renderWindow[3]->AddObserver(vtkCommand::StartEvent, record);
    if (turn.azimuth == 0)
      choose("Transparent");
    else
      frame->viewWindow[3]->Render();
    EXPECT_TRUE(pieces.drawing);
    EXPECT_TRUE(draws.depths.empty()) << "a piece drawn before the handler came back";
    for (int i = 0; i < 2000 && pieces.drawing; ++i)
      gui::Pump(5);
    frame->renderWindow[3]->RemoveObserver(tag);
    ASSERT_FALSE(pieces.drawing);
    EXPECT_EQ(draws.triangles, triangles) << "every polygon once";
    ASSERT_GE(draws.depths.size(), 2u);
    for (size_t k = 1; k < draws.depths.size(); ++k)
      EXPECT_LE(draws.depths[k].second, draws.depths[k - 1].first + 1e-4) << "piece " << k << " behind one before";
    EXPECT_EQ(frame->renderer[3]->GetPass(), nullptr);
    const std::vector<unsigned char> inPieces = gui::ViewPixels(3);

    frame->renderer[3]->SetUseDepthPeeling(true);
    frame->renderer[3]->SetMaximumNumberOfPeels(0);
    frame->renderer[3]->SetOcclusionRatio(0);
    frame->renderWindow[3]->Render();
    frame->renderer[3]->SetUseDepthPeeling(false);
    const std::vector<unsigned char> peeled = gui::ViewPixels(3);
    ASSERT_EQ(inPieces.size(), peeled.size());
    EXPECT_GT(differing(peeled, opaque, 8), peeled.size() / 20) << "the translucency does not show";
    // Sorting whole polygons by their centres puts a few of them out of
    // order where the surface turns away along the outline. The view's own
    // blend of the whole scene in one draw, which weighs the layers by depth
    // instead of laying them in order, is off by twice this bound or more.
    EXPECT_LE(differing(inPieces, peeled, 8), peeled.size() / 400);
  }
  // While the view turns, a frame follows the last at once: one draw of all
  // the pieces, blended as the view blends the shape drawn whole.
  frame->rotating = true;
  camera->Azimuth(20);
  frame->viewWindow[3]->Render();
  frame->rotating = false;
  EXPECT_FALSE(pieces.drawing);
  const std::vector<unsigned char> turning = gui::ViewPixels(3);
  frame->renderWindow[3]->Render();
  EXPECT_LE(differing(turning, gui::ViewPixels(3), 1), turning.size() / 1000);
  frame->renderWindow[3]->SetMultiSamples(samples);
  frame->renderer[3]->RemoveActor(ball);
  choose(savedMode.utf8_str());
  page->shapeOpacityBar->SetThumbPosition(savedBar);
}

// The 3D view lets go of the vertex arrays its surface mappers pack before
// uploading them (the points here are doubles, which are always packed into
// floats) once they are drawn, and draws the same pixels from what it
// uploaded: again, after the points change and are packed afresh, and
// with the points back.
TEST_F(Meshes, TheThreeDViewKeepsNoPackedCopyOfADrawnShapeAndDrawsItTheSame)
{
  ShowImageWithMask(nullptr);
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(6, 5, 4);
  sphere->SetRadius(4);
  sphere->SetThetaResolution(120);
  sphere->SetPhiResolution(120);
  sphere->SetOutputPointsPrecision(vtkAlgorithm::DOUBLE_PRECISION);
  sphere->Update();
  vtkSmartPointer<vtkPolyData> mesh = sphere->GetOutput();
  ASSERT_EQ(mesh->GetPoints()->GetDataType(), VTK_DOUBLE);
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
    const double* p = mesh->GetPoint(i);
    colours->InsertNextTuple3(40 + 25 * p[2], 200 - 20 * (p[0] - 2), 120);
  }
  mesh->GetPointData()->SetScalars(colours);
  frame->UpdateShape(mesh);
  frame->renderer[3]->ResetCamera(mesh->GetBounds());
  frame->viewWindow[3]->Render();
  const std::vector<unsigned char> first = gui::ViewPixels(3);

  auto* mapper = vtkOpenGLPolyDataMapper::SafeDownCast(frame->shapeActor[0]->GetMapper());
  ASSERT_NE(mapper, nullptr);
  vtkOpenGLVertexBufferObject* points = mapper->GetVBOs()->GetVBO("vertexMC");
  ASSERT_NE(points, nullptr);
  // The points went to the library: all of them, as floats.
  EXPECT_NE(points->GetHandle(), 0);
  EXPECT_EQ(points->GetNumberOfTuples(), static_cast<unsigned>(mesh->GetNumberOfPoints()));
  EXPECT_EQ(points->GetDataType(), VTK_FLOAT);
  EXPECT_EQ(points->GetPackedVBO().capacity(), 0u) << "the packed copy of the points is still held";
  vtkTimeStamp uploaded = points->GetUploadTime();

  frame->viewWindow[3]->Render();
  EXPECT_EQ(points->GetUploadTime(), uploaded) << "the redraw uploaded the points again";
  const std::vector<unsigned char> again = gui::ViewPixels(3);
  ASSERT_EQ(again.size(), first.size());
  EXPECT_TRUE(again == first) << "the redraw from the uploaded buffers differs";

  // The shape moved by a voxel and back: each time the points are packed and
  // uploaded anew, and let go after the draw.
  vtkPoints* p = mesh->GetPoints();
  const auto shift = [&](double by) {
    for (vtkIdType i = 0; i < p->GetNumberOfPoints(); ++i) {
      double q[3];
      p->GetPoint(i, q);
      p->SetPoint(i, q[0] + by, q[1], q[2]);
    }
    p->Modified();
    frame->viewWindow[3]->Render();
    EXPECT_GT(points->GetUploadTime(), uploaded);
    uploaded = points->GetUploadTime();
    EXPECT_EQ(points->GetPackedVBO().capacity(), 0u);
    return gui::ViewPixels(3);
  };
  EXPECT_FALSE(shift(1.0) == first) << "the moved shape looks the same: the test shows nothing";
  EXPECT_TRUE(shift(-1.0) == first) << "the shape drawn from points packed anew differs";
}

TEST_F(Meshes, SavingTheShapeAndTheVertexSelection)
{
  ShowImageWithMask(TwoLabels());
  SelectLabel(1);
  Command(ID_ADD_MESH);
  ASSERT_TRUE(HasSurface(frame->shape));
  const std::string wrl = folder + "/shape.wrl";
  frame->fileQuestions.file = [&](const wxString& title, const wxString&, const wxString& wildcard, bool save) {
    EXPECT_EQ(title, "Save Mesh");
    EXPECT_TRUE(save);
    EXPECT_TRUE(wildcard.StartsWith("PLY Files (*.ply)|*.ply"));
    return wxString(wrl);
  };
  wxCommandEvent save(wxEVT_MENU, ID_SAVE_MESH);
  frame->GetEventHandler()->ProcessEvent(save);
  ASSERT_TRUE(fs::exists(wrl));
  std::ifstream in(wrl);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "#VRML V2.0 utf8");
  EXPECT_TRUE(Pane().Contains("Saving shape as " + wxString(wrl)));

  EXPECT_FALSE(frame->SaveShape(wxString(folder + "/shape.xyz")));
  EXPECT_FALSE(fs::exists(folder + "/shape.xyz"));

  frame->selectedVertices = {12, 7, 12};
  const std::string list = folder + "/picked.txt";
  frame->fileQuestions.file = [&](const wxString&, const wxString&, const wxString&, bool) { return wxString(list); };
  wxCommandEvent vertices(wxEVT_MENU, ID_SAVE_SELECTED_VERTICES);
  frame->GetEventHandler()->ProcessEvent(vertices);
  std::ifstream listed(list);
  std::string text((std::istreambuf_iterator<char>(listed)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "12\n7\n12\n");
  EXPECT_EQ(frame->lastDialogPath, wxString(list));
}

// A ball of one label on an anisotropic grid away from the origin, meshed by
// the Segment page's Add command and saved by File > Save Mesh as STL: the file
// read back is the ball's closed surface where the ball lies.
TEST_F(Meshes, SaveMeshWritesTheLabelSurfaceJustBuilt)
{
  const double spacing[3] = {0.8, 1.0, 1.2};
  const double origin[3] = {5.0, -3.0, 2.0};
  const std::array<unsigned, 3> size{{28, 22, 18}};
  const double radius = 7.5;
  // The centre lies between voxel centres on every axis.
  const double centre[3] = {origin[0] + 13.5 * spacing[0], origin[1] + 10.5 * spacing[1], origin[2] + 8.5 * spacing[2]};
  auto grey = MakeImage<Volume>(size);
  grey->SetSpacing(spacing);
  grey->SetOrigin(origin);
  auto ball = MakeImage<Mask>(size);
  ball->SetSpacing(spacing);
  ball->SetOrigin(origin);
  for (long z = 0; z < size[2]; ++z)
    for (long y = 0; y < size[1]; ++y)
      for (long x = 0; x < size[0]; ++x) {
        const double p[3] = {origin[0] + x * spacing[0] - centre[0], origin[1] + y * spacing[1] - centre[1],
                             origin[2] + z * spacing[2] - centre[2]};
        if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] <= radius * radius)
          ball->SetPixel({{x, y, z}}, 2);
      }
  std::string error;
  const std::string greyPath = folder + "/ball.nii";
  ASSERT_TRUE(WriteImageFile<Volume>(grey, greyPath, false, error)) << error;
  ASSERT_TRUE(frame->OpenImagePath(wxString(greyPath)));
  ASSERT_TRUE(frame->FeedMask(ball));
  SelectLabel(2);
  // Unsmoothed, so that the surface keeps the ball's size.
  frame->segmentPanel->meshSmoothingSpin->SetValue(0);
  // A build as long as a real label's shows its progress window; a quick one does not.
  MyFrame::MeshState& state = frame->Meshes();
  for (const long delayMs : {0L, 1000L * 1000 * 1000}) {
    SCOPED_TRACE(delayMs);
    state.progressDelayMs = delayMs;
    Command(ID_ADD_MESH);
    ASSERT_TRUE(frame->shapePresent);
    ASSERT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_MESH));

    const std::string stl = folder + "/ball-mesh.stl";
    wxString proposed;
    frame->fileQuestions.file = [&](const wxString& title, const wxString& name, const wxString&, bool save) {
      EXPECT_EQ(title, "Save Mesh");
      EXPECT_TRUE(save);
      proposed = name;
      return wxString(stl);
    };
    std::vector<wxString> boxes;
    frame->fileQuestions.notify = [&](const wxString& caption, const wxString& message) {
      boxes.push_back(caption + ": " + message);
    };
    wxCommandEvent save(wxEVT_MENU, ID_SAVE_MESH);
    frame->GetEventHandler()->ProcessEvent(save);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(proposed, "ball.ply");
    ASSERT_TRUE(fs::exists(stl));

    auto reader = vtkSmartPointer<vtkSTLReader>::New();
    reader->SetFileName(stl.c_str());
    reader->Update();
    vtkPolyData* written = reader->GetOutput();
    ASSERT_GT(written->GetNumberOfPolys(), 0);
    // Closed: no edge borders fewer or more than two triangles.
    auto edges = vtkSmartPointer<vtkFeatureEdges>::New();
    edges->SetInputData(written);
    edges->BoundaryEdgesOn();
    edges->NonManifoldEdgesOn();
    edges->FeatureEdgesOff();
    edges->ManifoldEdgesOff();
    edges->Update();
    EXPECT_EQ(edges->GetOutput()->GetNumberOfCells(), 0);
    auto mass = vtkSmartPointer<vtkMassProperties>::New();
    mass->SetInputData(written);
    mass->Update();
    const double pi = 3.14159265358979323846;
    const double volume = 4.0 / 3.0 * pi * radius * radius * radius;
    const double area = 4.0 * pi * radius * radius;
    EXPECT_NEAR(mass->GetVolume(), volume, 0.08 * volume);
    EXPECT_NEAR(mass->GetSurfaceArea(), area, 0.12 * area);
    double bounds[6];
    written->GetBounds(bounds);
    for (int d = 0; d < 3; ++d) {
      EXPECT_NEAR((bounds[2 * d] + bounds[2 * d + 1]) / 2, centre[d], 0.5 * spacing[d]) << "axis " << d;
      EXPECT_NEAR(bounds[2 * d + 1] - bounds[2 * d], 2 * radius, 2 * spacing[d]) << "axis " << d;
    }
    fs::remove(stl);
  }
  state.progressDelayMs = MyFrame::MeshState().progressDelayMs;
}

TEST_F(Meshes, DeleteKeyRemovesTheCellsOfTheSelectedVertices)
{
  // Before any meshing run the key does nothing.
  frame->selectedVertices = {0};
  frame->Delete_pressed();
  EXPECT_EQ(frame->selectedVertices.size(), 1u);
  frame->selectedVertices.clear();

  ShowImageWithMask(TwoLabels());
  SelectLabel(1);
  Command(ID_ADD_MESH);
  ASSERT_TRUE(HasSurface(frame->shape));
  const vtkIdType cells = frame->shape->GetNumberOfCells();
  const vtkIdType points = frame->shape->GetNumberOfPoints();
  frame->selectedVertices = {0};
  frame->Delete_pressed();
  EXPECT_TRUE(frame->selectedVertices.empty());
  EXPECT_LT(frame->shape->GetNumberOfCells(), cells);
  EXPECT_EQ(frame->shape->GetNumberOfPoints(), points);

  // After the shape is cleared the key finds nothing to delete.
  frame->ClearMesh();
  frame->selectedVertices = {0};
  frame->Delete_pressed();
  EXPECT_FALSE(frame->shape);
}

// A build of every time point shows its frames in one progress window, each
// told as "Frame k of n"; a Cancel in the second frame ends the whole build,
// no later frame is built, and every frame keeps the surfaces it had.
TEST_F(Meshes, EveryTimepointBuildsShowOneProgressWindowAndOneCancel)
{
  constexpr long kFrames = 3;
  ShowTwoLabelSeries(kFrames);
  SelectLabel(1);
  answerYes = true;
  MyFrame::MeshState& state = frame->Meshes();
  state.progressDelayMs = 0;

  // What each step of the build showed: the progress windows, counted as
  // they come (a window gone and a new one made count twice, even at the
  // same address), and the frames told.
  struct Seen {
    int windows = 0;
    wxWeakRef<wxWindow> last;
    std::vector<int> frames;
  };
  auto watch = [&state](Seen& seen, int cancelInFrame) {
    CancelProgress::pressed = [&seen, &state, cancelInFrame] {
      for (wxWindow* top : wxTopLevelWindows)
        if (dynamic_cast<wxGenericProgressDialog*>(top) != nullptr && top != seen.last.get()) {
          ++seen.windows;
          seen.last = top;
        }
      int told = 0, of = 0;
      if (std::sscanf(state.progressMessage.utf8_str().data(), "Frame %d of %d:", &told, &of) == 2) {
        EXPECT_EQ(of, static_cast<int>(kFrames)) << state.progressMessage;
        if (seen.frames.empty() || seen.frames.back() != told)
          seen.frames.push_back(told);
      }
      return told == cancelInFrame;
    };
  };
  for (const int command : {ID_ADD_MESH, ID_ALL_MESH, ID_ALL_MESH_MERGED}) {
    SCOPED_TRACE(command);
    Seen whole;
    watch(whole, -1);
    Command(command);
    EXPECT_EQ(whole.windows, 1);
    EXPECT_EQ(whole.frames, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(state.progressRange, 3 * 2);
    const int slot = command == ID_ALL_MESH_MERGED ? 0 : 1;
    std::vector<const vtkPolyData*> built;
    for (long t = 0; t < kFrames; ++t) {
      ASSERT_TRUE(HasSurface(frame->timepointMeshes[static_cast<size_t>(t)][static_cast<size_t>(slot)])) << t;
      built.push_back(frame->timepointMeshes[static_cast<size_t>(t)][static_cast<size_t>(slot)].GetPointer());
    }

    Seen cancelled;
    watch(cancelled, 2);
    frame->outputPane->Clear();
    Command(command);
    CancelProgress::pressed = nullptr;
    EXPECT_EQ(cancelled.windows, 1);
    EXPECT_EQ(cancelled.frames, (std::vector<int>{1, 2})) << "a frame was built after the Cancel";
    for (long t = 0; t < kFrames; ++t)
      EXPECT_EQ(frame->timepointMeshes[static_cast<size_t>(t)][static_cast<size_t>(slot)].GetPointer(),
                built[static_cast<size_t>(t)])
          << t;
    const wxString pane = Pane();
    const int said = pane.Find("Meshing cancelled; the meshes are unchanged");
    ASSERT_NE(said, wxNOT_FOUND) << pane;
    EXPECT_EQ(pane.find("Meshing cancelled"), pane.rfind("Meshing cancelled")) << "one Cancel, one line: " << pane;
    EXPECT_EQ(pane.Mid(static_cast<size_t>(said)).Find("Done"), wxNOT_FOUND) << pane;
  }
  state.progressDelayMs = MyFrame::MeshState().progressDelayMs;
}

TEST_F(Meshes, ShowingTheSelectionMarksTheVertices)
{
  ShowImageWithMask(TwoLabels());
  SelectLabel(1);
  Command(ID_ADD_MESH);
  frame->selectedVertices = {0, 1, 2};
  wxCommandEvent show(wxEVT_CHECKBOX, ID_SELECT_VERTICES);
  show.SetInt(1);
  frame->GetEventHandler()->ProcessEvent(show);
  const int withMarkers = frame->renderer[3]->GetViewProps()->GetNumberOfItems();
  show.SetInt(0);
  frame->GetEventHandler()->ProcessEvent(show);
  EXPECT_EQ(frame->renderer[3]->GetViewProps()->GetNumberOfItems(), withMarkers - 2);
  frame->selectedVertices.clear();
}

// The all-label and the merged surfaces of every time point, cancelled in
// the second time point's build, leave every time point's surfaces as they
// were, the first's included, and the command ends on its cancel line with
// no "Done" after it.
TEST_F(Meshes, EveryTimepointBuildsCancelledLeaveEveryFrameAsItWas)
{
  ShowTwoLabelSeries(2);
  answerYes = true;
  MyFrame::MeshState& state = frame->Meshes();
  state.progressDelayMs = 0;
  for (const int command : {ID_ALL_MESH, ID_ALL_MESH_MERGED}) {
    SCOPED_TRACE(command);
    const std::vector<int> slots = command == ID_ALL_MESH ? std::vector<int>{1, 3} : std::vector<int>{0};
    int asked = 0;
    CancelProgress::pressed = [&asked] { return ++asked, false; };
    Command(command);
    const int stepsOfBoth = asked;
    ASSERT_GE(stepsOfBoth, 2);
    std::vector<const vtkPolyData*> built;
    for (int t : {0, 1})
      for (int k : slots) {
        ASSERT_TRUE(HasSurface(frame->timepointMeshes[static_cast<size_t>(t)][static_cast<size_t>(k)])) << t << "/" << k;
        built.push_back(frame->timepointMeshes[static_cast<size_t>(t)][static_cast<size_t>(k)].GetPointer());
      }
    const vtkPolyData* shownSlot = frame->labelMesh[static_cast<size_t>(slots[0])].GetPointer();

    asked = 0;
    CancelProgress::pressed = [&asked, stepsOfBoth] { return ++asked > stepsOfBoth / 2; };
    frame->outputPane->Clear();
    Command(command);
    CancelProgress::pressed = nullptr;
    EXPECT_GT(asked, stepsOfBoth / 2) << "the build did not reach the second time point";
    std::vector<const vtkPolyData*> after;
    for (int t : {0, 1})
      for (int k : slots)
        after.push_back(frame->timepointMeshes[static_cast<size_t>(t)][static_cast<size_t>(k)].GetPointer());
    EXPECT_EQ(after, built);
    EXPECT_EQ(frame->labelMesh[static_cast<size_t>(slots[0])].GetPointer(), shownSlot);
    const wxString pane = Pane();
    const int cancelled = pane.Find("Meshing cancelled; the meshes are unchanged");
    ASSERT_NE(cancelled, wxNOT_FOUND) << pane;
    EXPECT_EQ(pane.Mid(static_cast<size_t>(cancelled)).Find("Done"), wxNOT_FOUND) << pane;
  }
  state.progressDelayMs = MyFrame::MeshState().progressDelayMs;
}

namespace {

// The same points, the same triangles point for point and the same vertex
// values, read through the cell array (not the cell map).
void ExpectSameSurface(vtkPolyData* expected, vtkPolyData* got, const char* where)
{
  ASSERT_NE(got, nullptr) << where;
  ASSERT_EQ(got->GetNumberOfPoints(), expected->GetNumberOfPoints()) << where;
  for (vtkIdType p = 0; p < expected->GetNumberOfPoints(); ++p)
    for (int d = 0; d < 3; ++d)
      ASSERT_EQ(got->GetPoint(p)[d], expected->GetPoint(p)[d]) << where << " point " << p;
  vtkCellArray* want = expected->GetPolys();
  vtkCellArray* have = got->GetPolys();
  ASSERT_EQ(have->GetNumberOfCells(), want->GetNumberOfCells()) << where;
  ASSERT_EQ(have->GetNumberOfConnectivityIds(), want->GetNumberOfConnectivityIds()) << where;
  for (vtkIdType k = 0; k < want->GetNumberOfConnectivityIds(); ++k)
    ASSERT_EQ(have->GetConnectivityArray()->GetComponent(k, 0), want->GetConnectivityArray()->GetComponent(k, 0))
        << where << " corner " << k;
  vtkDataArray* wantValues = expected->GetPointData()->GetScalars();
  vtkDataArray* haveValues = got->GetPointData()->GetScalars();
  ASSERT_EQ(haveValues != nullptr, wantValues != nullptr) << where;
  if (wantValues != nullptr)
    for (vtkIdType p = 0; p < wantValues->GetNumberOfTuples(); ++p)
      ASSERT_EQ(haveValues->GetComponent(p, 0), wantValues->GetComponent(p, 0)) << where << " value " << p;
}

}  // namespace

// An undo step shares the shape's arrays, so that what edits the shape
// afterwards (converting its vertex values, deleting cells, moving its
// points) must leave the step as it was: two undos after those edits and a
// replace give back the edited shape, then the one the step was taken of.
TEST_F(Meshes, UndoGivesBackTheShapeAsItWasWhateverEditedItSince)
{
  ShowImageWithMask(TwoLabels());
  SelectLabel(1);
  Command(ID_ADD_MESH);
  ASSERT_TRUE(HasSurface(frame->shape));
  const vtkIdType n = frame->shape->GetNumberOfPoints();
  const std::string path = folder + "/values.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(256, '\0');
    for (vtkIdType i = 0; i < n; ++i) {
      const double v = 1.0 + static_cast<double>(i % 7);
      std::uint64_t bits;
      std::memcpy(&bits, &v, 8);
      for (int b = 0; b < 8; ++b)
        out.put(static_cast<char>((bits >> (8 * b)) & 0xff));
    }
  }
  ASSERT_TRUE(frame->LoadMeshData(wxString(path)));
  auto before = vtkSmartPointer<vtkPolyData>::New();
  before->DeepCopy(frame->shape);

  // A command that keeps an undo step and leaves the shape as it is: the
  // mask has no label 2.
  SelectLabel(2);
  Command(ID_ADD_MESH);
  ASSERT_TRUE(Pane().Contains("Label does not exist"));
  const int steps = frame->UndoCount();

  frame->measurePanel->calibrationSlopeText->SetValue("2");
  frame->measurePanel->calibrationInterceptText->SetValue("1");
  Command(ID_CONVERT_VERTEX_DATA);
  ASSERT_EQ(frame->shape->GetPointData()->GetScalars()->GetComponent(0, 0), 3.0);  // 2 * 1 + 1
  frame->selectedVertices = {0};
  frame->Delete_pressed();
  ASSERT_LT(frame->shape->GetNumberOfCells(), before->GetNumberOfCells());
  frame->Meshes().regularizeIterations = "3";
  frame->Meshes().regularizeWeight = "0.5";
  frame->Regularize2();
  frame->Meshes().regularizeIterations = frame->Meshes().regularizeWeight = "0";
  auto edited = vtkSmartPointer<vtkPolyData>::New();
  edited->DeepCopy(frame->shape);
  bool moved = false;
  for (vtkIdType p = 0; p < n && !moved; ++p)
    moved = edited->GetPoint(p)[0] != before->GetPoint(p)[0] || edited->GetPoint(p)[1] != before->GetPoint(p)[1];
  ASSERT_TRUE(moved);

  // The replace: the surface of label 3 joins the shape.
  SelectLabel(3);
  Command(ID_ADD_MESH);
  ASSERT_EQ(frame->UndoCount(), steps + 1);
  ASSERT_GT(frame->shape->GetNumberOfPoints(), n);

  wxCommandEvent undo(wxEVT_MENU, ID_UNDO);
  frame->OnUndo(undo);
  ExpectSameSurface(edited, frame->shape, "first undo");
  frame->OnUndo(undo);
  ExpectSameSurface(before, frame->shape, "second undo");
  frame->selectedVertices.clear();
}

namespace {

// The threads on which watched objects of the toolkit end: the observer of
// each one's deletion notes the thread that deleted it.
class DeletionThreads {
public:
  DeletionThreads()
  {
    observer->SetClientData(this);
    observer->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
      auto* self = static_cast<DeletionThreads*>(data);
      const std::lock_guard<std::mutex> hold(self->lock);
      self->threads.push_back(std::this_thread::get_id());
    });
  }
  ~DeletionThreads()
  {
    for (const auto& entry : watched)
      if (entry.first)
        entry.first->RemoveObserver(observer);
  }
  DeletionThreads(const DeletionThreads&) = delete;
  DeletionThreads& operator=(const DeletionThreads&) = delete;
  void Watch(vtkObject* object, const std::string& what)
  {
    if (object == nullptr)
      return;
    object->AddObserver(vtkCommand::DeleteEvent, observer);
    watched.emplace_back(object, what);
  }
  size_t Count() const { return watched.size(); }
  // Every watched object is gone, none of them on the window's thread.
  void ExpectAllFreedBesideTheWindow()
  {
    for (const auto& [object, what] : watched)
      EXPECT_FALSE(object) << what << " is still held";
    const std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(threads.size(), watched.size());
    for (const std::thread::id& thread : threads)
      EXPECT_NE(thread, window) << "freed on the window's thread";
  }

private:
  const std::thread::id window = std::this_thread::get_id();
  vtkNew<vtkCallbackCommand> observer;
  std::vector<std::pair<vtkWeakPointer<vtkObject>, std::string>> watched;
  std::mutex lock;
  std::vector<std::thread::id> threads;
};

}  // namespace

// Removing every mesh, by the Segment page's button (which keeps an undo
// step) and as the slide and video steps remove them, leaves no trace of
// them in the frame, the views or the Info page, and frees what they held
// (the label surfaces, the shape, the pieces the 3D view draws a large shape
// as, the slice views' outlines, the last filters' outputs) off the window's
// thread. The button's removal is undone to the same shape.
TEST_F(Meshes, RemovingTheMeshesLeavesNoTraceAndFreesThemBesideTheWindow)
{
  const struct {
    const char* name;
    bool command;
  } removals[] = {{"the button", true}, {"ClearMesh", false}};
  for (const auto& removal : removals) {
    SCOPED_TRACE(removal.name);
    ShowImageWithMask(TwoLabels());
    for (int v = 0; v < 3; ++v)
      frame->shapeToggle[v]->SetValue(true);
    SelectLabel(3);
    Command(ID_ADD_MESH);
    ASSERT_TRUE(HasSurface(frame->labelMesh[3]));
    // A second surface large enough to be drawn in pieces, joined with label 3's into the shape.
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetCenter(6, 5, 4);
    sphere->SetRadius(3);
    sphere->SetThetaResolution(300);
    sphere->SetPhiResolution(300);
    sphere->Update();
    frame->labelMesh[1] = sphere->GetOutput();
    frame->GenerateMesh();
    MyFrame::View3DState::ShapePieces& pieces = frame->View3D().shapePieces;
    for (int i = 0; i < 2000 && (pieces.drawing || pieces.actors.empty()); ++i)
      gui::Pump(5);
    ASSERT_FALSE(pieces.drawing);
    ASSERT_GE(pieces.actors.size(), 2u);
    auto before = vtkSmartPointer<vtkPolyData>::New();
    before->DeepCopy(frame->shape);

    DeletionThreads freed;
    for (int k : {1, 3})
      freed.Watch(frame->labelMesh[static_cast<size_t>(k)], "a label's surface");
    freed.Watch(frame->shape, "the shape");
    freed.Watch(frame->View3D().shownMesh, "the shown mesh");
    for (const auto& piece : pieces.actors)
      freed.Watch(piece->GetMapper()->GetInputDataObject(0, 0), "a piece");
    int outlines = 0;
    for (int v = 0; v < 3; ++v)
      if (frame->shapeOutline[v] && frame->renderer[v]->HasViewProp(frame->shapeOutline[v])) {
        freed.Watch(frame->shapeOutline[v]->GetMapper()->GetInputDataObject(0, 0), "an outline");
        ++outlines;
      }
    EXPECT_EQ(outlines, 3);
    sphere = nullptr;

    if (removal.command)
      Command(ID_CLEAR_MESH);
    else
      frame->ClearMesh();
    gui::Pump(20);
    freed.ExpectAllFreedBesideTheWindow();
    EXPECT_FALSE(frame->shapePresent);
    EXPECT_FALSE(frame->shape);
    for (const auto& slot : frame->labelMesh)
      EXPECT_FALSE(slot);
    EXPECT_FALSE(frame->View3D().shownMesh);
    EXPECT_TRUE(pieces.actors.empty());
    for (int v = 0; v < 4; ++v) {
      vtkPropCollection* props = frame->renderer[v]->GetViewProps();
      props->InitTraversal();
      while (vtkProp* prop = props->GetNextProp())
        if (auto* actor = vtkActor::SafeDownCast(prop))
          if (actor->GetMapper() != nullptr)
            if (auto* drawn = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInputDataObject(0, 0)))
              EXPECT_EQ(drawn->GetNumberOfPolys(), 0) << "view " << v << " still draws a surface";
    }
    EXPECT_EQ(frame->infoPanel->meshText->GetValue(), "");
    if (removal.command) {
      wxCommandEvent undo(wxEVT_MENU, ID_UNDO);
      frame->OnUndo(undo);
      ExpectSameSurface(before, frame->shape, "undone");
      EXPECT_TRUE(frame->shapePresent);
    }
    frame->ClearMesh();
    frame->ClearUndo();
    for (int v = 0; v < 3; ++v)
      frame->shapeToggle[v]->SetValue(false);
  }
}

// With a series, the removal for every time point frees every frame's
// surfaces beside the window; the removal for the frame shown leaves the
// other frames' surfaces as they were.
TEST_F(Meshes, RemovingTheMeshesOfEveryTimepointFreesEveryFramesSurfaces)
{
  ShowTwoLabelSeries(3);
  SelectLabel(1);
  Command(ID_ALL_MESH);
  ASSERT_EQ(frame->timepointMeshes.size(), 3u);
  for (const auto& row : frame->timepointMeshes)
    ASSERT_TRUE(HasSurface(row[1]) && HasSurface(row[3]));

  answerYes = false;
  const vtkWeakPointer<vtkPolyData> otherFrame = frame->timepointMeshes[1][3].GetPointer();
  Command(ID_CLEAR_MESH);
  EXPECT_FALSE(frame->shapePresent);
  EXPECT_FALSE(frame->timepointMeshes[0][1]);
  EXPECT_FALSE(frame->timepointMeshes[0][3]);
  ASSERT_TRUE(otherFrame);
  EXPECT_EQ(otherFrame.GetPointer(), frame->timepointMeshes[1][3].GetPointer());

  answerYes = true;
  frame->timeScrollBar->SetThumbPosition(1);
  frame->labelMesh[3] = frame->timepointMeshes[1][3];
  frame->GenerateMesh();
  DeletionThreads freed;
  for (size_t t = 1; t < 3; ++t)
    for (size_t k : {1, 3})
      freed.Watch(frame->timepointMeshes[t][k], "a frame's surface");
  ASSERT_EQ(freed.Count(), 4u);
  Command(ID_CLEAR_MESH);
  gui::Pump(20);
  freed.ExpectAllFreedBesideTheWindow();
  for (const auto& row : frame->timepointMeshes)
    for (const auto& entry : row)
      EXPECT_FALSE(entry);
  frame->timeScrollBar->SetThumbPosition(0);
}

// A mesh that replaces another never leaves the 3D view without one: a draw
// of the view asked for before, which the main loop gives as soon as the
// window's thread turns it (here while the old mesh goes beside the window),
// shows no frame emptied of both. A large mesh and the pieces it was drawn
// as go beside the window before the new mesh's pieces are in, so that the
// pieces of both are never held at once.
TEST_F(Meshes, AReplacedMeshLeavesNoFrameWithoutAMeshAndGoesBeforeTheNewPieces)
{
  ShowImageWithMask(nullptr);
  ASSERT_EQ(frame->viewLayout, 5);
  MyFrame::View3DState::ShapePieces& pieces = frame->View3D().shapePieces;
  const auto sphereOf = [](int resolution, double radius) {
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetCenter(6, 5, 4);
    sphere->SetRadius(radius);
    sphere->SetThetaResolution(resolution);
    sphere->SetPhiResolution(resolution);
    sphere->Update();
    return vtkSmartPointer<vtkPolyData>(sphere->GetOutput());
  };
  // The frames of the 3D view drawn from scratch and shown in which no
  // surface of the shape is seen: the shape, or a piece of it, has far more
  // triangles than any other prop of the view.
  struct Frames {
    vtkRenderer* renderer;
    vtkRenderWindow* window;
    int withoutMesh = 0;
  } frames{frame->renderer[3], frame->renderWindow[3]};
  auto look = vtkSmartPointer<vtkCallbackCommand>::New();
  look->SetClientData(&frames);
  look->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
    auto* f = static_cast<Frames*>(data);
    if (!f->renderer->GetErase() || !f->window->GetSwapBuffers())
      return;
    vtkPropCollection* props = f->renderer->GetViewProps();
    props->InitTraversal();
    while (vtkProp* prop = props->GetNextProp())
      if (auto* actor = vtkActor::SafeDownCast(prop))
        if (actor->GetVisibility() && actor->GetMapper() != nullptr)
          if (auto* drawn = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInputDataObject(0, 0)))
            if (drawn->GetNumberOfPolys() > 1000)
              return;
    ++f->withoutMesh;
  });
  // The pieces the view held as each watched object went; the old mesh takes
  // a while to go, so that the window's thread surely turns the main loop.
  struct Going {
    const MyFrame::View3DState::ShapePieces* pieces;
    vtkObject* slow = nullptr;
    std::mutex lock;
    std::vector<size_t> piecesHeld;
  } going{&pieces};
  auto note = vtkSmartPointer<vtkCallbackCommand>::New();
  note->SetClientData(&going);
  note->SetCallback([](vtkObject* caller, unsigned long, void* data, void*) {
    auto* g = static_cast<Going*>(data);
    {
      const std::lock_guard<std::mutex> hold(g->lock);
      g->piecesHeld.push_back(g->pieces->actors.size());
    }
    if (caller == g->slow)
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
  });

  const struct {
    const char* name;
    int resolution;
  } cases[] = {{"small meshes", 40}, {"large meshes", 360}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vtkSmartPointer<vtkPolyData> before = sphereOf(c.resolution, 4), after = sphereOf(c.resolution, 3);
    const bool large = before->GetNumberOfPolys() >= 200000;
    frame->UpdateShape(before);
    for (int i = 0; i < 2000 && pieces.drawing; ++i)
      gui::Pump(5);
    ASSERT_FALSE(pieces.drawing);
    if (large)
      ASSERT_GE(pieces.actors.size(), 2u);
    DeletionThreads freed;
    std::vector<vtkWeakPointer<vtkObject>> noted;
    const auto watch = [&](vtkObject* object, const char* what) {
      freed.Watch(object, what);
      object->AddObserver(vtkCommand::DeleteEvent, note);
      noted.emplace_back(object);
    };
    watch(before, "the mesh replaced");
    for (const auto& piece : pieces.actors)
      watch(piece->GetMapper()->GetInputDataObject(0, 0), "a piece of it");
    going.slow = before;
    going.piecesHeld.clear();
    before = nullptr;

    frames.withoutMesh = 0;
    const unsigned long tag = frame->renderWindow[3]->AddObserver(vtkCommand::StartEvent, look);
    // As after a slice step with the slice planes in the 3D view.
    RenderThreeDViewLater(*frame);
    frame->UpdateShape(after);
    frame->renderWindow[3]->RemoveObserver(tag);
    EXPECT_EQ(frames.withoutMesh, 0);
    freed.ExpectAllFreedBesideTheWindow();
    {
      const std::lock_guard<std::mutex> hold(going.lock);
      EXPECT_EQ(going.piecesHeld.size(), noted.size());
      for (size_t held : going.piecesHeld)
        EXPECT_EQ(held, 0u) << "the new mesh's pieces were in before the old mesh went";
    }
    for (const auto& object : noted)
      if (object)
        object->RemoveObserver(note);
    for (int i = 0; i < 2000 && pieces.drawing; ++i)
      gui::Pump(5);
    EXPECT_TRUE(frame->renderer[3]->HasViewProp(frame->shapeActor[0]));
    if (large) {
      EXPECT_EQ(pieces.source.GetPointer(), after.GetPointer());
      EXPECT_GE(pieces.actors.size(), 2u);
    }
  }
}

// The pieces of a large shape that a draw of the 3D view lets go of (the
// shape is drawn whole once its edges show) go beside the window, after the
// draw, not on the window's thread within it.
TEST_F(Meshes, ThePiecesADrawLetsGoOfAreFreedBesideTheWindow)
{
  ShowImageWithMask(nullptr);
  ASSERT_EQ(frame->viewLayout, 5);
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(6, 5, 4);
  sphere->SetRadius(4);
  sphere->SetThetaResolution(360);
  sphere->SetPhiResolution(360);
  sphere->Update();
  MyFrame::View3DState::ShapePieces& pieces = frame->View3D().shapePieces;
  frame->UpdateShape(sphere->GetOutput());
  for (int i = 0; i < 2000 && pieces.drawing; ++i)
    gui::Pump(5);
  ASSERT_FALSE(pieces.drawing);
  ASSERT_GE(pieces.actors.size(), 2u);
  DeletionThreads freed;
  for (const auto& piece : pieces.actors)
    freed.Watch(piece->GetMapper()->GetInputDataObject(0, 0), "a piece");

  ViewPanel* page = frame->viewPanel;
  const wxString savedMode = page->shapeModeCombo->GetValue();
  page->shapeModeCombo->SetValue("Hybrid");
  wxCommandEvent chosen(wxEVT_COMBOBOX, ID_SHAPE_MODE);
  frame->GetEventHandler()->ProcessEvent(chosen);
  EXPECT_TRUE(pieces.actors.empty());
  gui::Pump(20);
  freed.ExpectAllFreedBesideTheWindow();
  page->shapeModeCombo->SetValue(savedMode);
  frame->GetEventHandler()->ProcessEvent(chosen);
  for (int i = 0; i < 2000 && pieces.drawing; ++i)
    gui::Pump(5);
}
