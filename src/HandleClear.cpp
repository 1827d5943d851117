// Edit > Clear: the main window back to its empty state without a restart.
// Only an explicit Yes clears; No, Escape and the close box keep everything.

#include "Vexalo.h"

#include "AiClient.h"
#include "CrossSection.h"
#include "DepthOrder.h"
#include "DisplayHelpers.h"
#include "FreedMemory.h"
#include "RegionSizeFields.h"
#include "Identifiers.h"
#include "ImagesLetGo.h"
#include "InfoPanel.h"
#include "MeshState.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "SegmentationState.h"
#include "SliceMovieMaker.h"
#include "UndoStack.h"
#include "View3DState.h"
#include "ViewPanel.h"
#include "WindowYield.h"
#include "wxVTKRenderWindowInteractor.h"

#include <vtkDataObject.h>
#include <vtkImageBlend.h>
#include <vtkImageData.h>
#include <vtkImageInterpolator.h>
#include <vtkPolyData.h>
#include <vtkQuadricDecimation.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkSmoothPolyDataFilter.h>

#include <wx/msgdlg.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// What the views hold of the old scene in their OpenGL contexts (the
// textures of the slices and the volume, the buffers of the meshes) is given
// back while the props still stand in them, each view's in its own context.
// The contexts stay, with what they compiled: the emptied views draw at once,
// where new contexts on a software driver (their threads, their state, the
// first draw's set-up) would hold the window a tenth of a second a view.
void ReleaseViewResources(MyFrame& f)
{
  for (int v = 0; v < 4; ++v) {
    vtkRenderWindow* window = f.renderWindow[v];
    if (window == nullptr || window->GetGenericContext() == nullptr)
      continue;
    window->MakeCurrent();
    vtkRendererCollection* renderers = window->GetRenderers();
    vtkCollectionSimpleIterator at;
    renderers->InitTraversal(at);
    while (vtkRenderer* r = renderers->GetNextRenderer(at))
      r->ReleaseGraphicsResources(window);
  }
  // A full-screen 3D window closed other than by Escape still has its context.
  if (f.fullscreenWindow)
    f.fullscreenWindow->Finalize();
}

}  // namespace

void MyFrame::OnMinimalclear(wxCommandEvent& /*event*/)
{
  wxMessageDialog question(nullptr, "Are you sure you want to remove all data?", "Vexalo",
                           wxYES_NO | wxICON_QUESTION);
  ClearAfterAnswer(question.ShowModal());
}

void MyFrame::ClearAfterAnswer(int answer)
{
  if (answer != wxID_YES)
    return;
  Minimalclear();
  Print("", "", "Removed all volumes and shapes.", -1);
}

// A connector's image lives as long as anything still holds its output: every
// holder lets go here, so that the memory of the volumes and the mask returns
// with the Clear and not only when the next image replaces them.
void MyFrame::ReleaseDisplayedVolumes()
{
  ReleaseVolumeRenderingData();
  for (int v = 0; v < 3; ++v) {
    sliceSlab[v] = nullptr;
    sliceActor[v] = planeActor[v] = nullptr;
  }
  outlineActor = nullptr;
  obliqueImage = nullptr;
  maskDuplicator = nullptr;
  dilateFilter = nullptr;
  if (segmentationState) {
    segmentationState->localMinima = nullptr;
    segmentationState->minimaPreview = nullptr;
  }
  if (sliceMovieMaker != nullptr) {
    sliceMovieMaker->volume = nullptr;
    sliceMovieMaker->volumeRGB = nullptr;
  }
  // The oblique section keeps the volume it cut until it is made anew.
  if (crossSection) {
    crossSection.reset(new CrossSection);
    crossSection->outputPane = outputPane;
  }
}

ImagesLetGo::ImagesLetGo(MyFrame& f)
{
  for (itk::LightObject* held : std::initializer_list<itk::LightObject*>{
           f.image.GetPointer(), f.imageRGB.GetPointer(), f.image4D.GetPointer(), f.imageRGB4D.GetPointer(),
           f.mask.GetPointer(), f.mask4D.GetPointer(), f.imageSecond.GetPointer(), f.imageResampled.GetPointer(),
           f.imageCheckerBoard.GetPointer(), f.imageDifference.GetPointer(), f.imageMerged.GetPointer()})
    if (held != nullptr)
      images.emplace_back(held);
  // So are the copies the 3D view's volume is made of, the oblique working
  // image and the meshes: a few hundred megabytes each on a large image.
  data = {f.obliqueImage, f.shape};
  // A connector's image keeps the volume it shows alive (the grey volume shown
  // may be another than `image`, a registration's result), for as long as a
  // display pipeline holds it.
  for (vtkImageData* shown : {f.connector ? f.connector->GetOutput() : nullptr,
                              f.connectorRGB ? f.connectorRGB->GetOutput() : nullptr,
                              f.connectorMask ? f.connectorMask->GetOutput() : nullptr})
    data.emplace_back(shown);
  if (f.view3D) {
    for (itk::LightObject* held : std::initializer_list<itk::LightObject*>{
             f.view3D->volumeImage.GetPointer(), f.view3D->volumeImage4D.GetPointer(),
             f.view3D->rgbaVolume.GetPointer(), f.view3D->rgbaVolume4D.GetPointer()})
      if (held != nullptr)
        images.emplace_back(held);
    data.emplace_back(f.view3D->shownMesh);
    if (f.view3D->volumeConnector)
      data.emplace_back(f.view3D->volumeConnector->GetOutput());
    if (f.view3D->rgbaConnector)
      data.emplace_back(f.view3D->rgbaConnector->GetOutput());
  }
  if (f.meshState)
    for (vtkPolyDataAlgorithm* filter : std::initializer_list<vtkPolyDataAlgorithm*>{
             f.meshState->filters.smoothing.GetPointer(), f.meshState->filters.decimation.GetPointer()})
      if (filter != nullptr)
        data.emplace_back(filter->GetOutput());
  for (const auto& mesh : f.labelMesh)
    if (mesh)
      data.emplace_back(mesh);
  for (const auto& row : f.timepointMeshes)
    for (const auto& mesh : row)
      if (mesh)
        data.emplace_back(mesh);
}

ImagesLetGo::ImagesLetGo() = default;

ImagesLetGo::~ImagesLetGo() = default;

void ImagesLetGo::Hold(vtkObject* object)
{
  if (object != nullptr)
    data.emplace_back(object);
}

void ImagesLetGo::Free()
{
  // One hold of each object (the shape and the shown mesh are often one), so
  // that a count above one says that something else holds it.
  const auto address = [](const vtkSmartPointer<vtkObject>& a, const vtkSmartPointer<vtkObject>& b) {
    return std::less<vtkObject*>()(a.GetPointer(), b.GetPointer());
  };
  std::sort(data.begin(), data.end(), address);
  data.erase(std::unique(data.begin(), data.end()), data.end());
  data.erase(std::remove_if(data.begin(), data.end(),
                            [](const vtkSmartPointer<vtkObject>& object) {
                              return !object || object->GetReferenceCount() > 1;
                            }),
             data.end());
  if (images.empty() && data.empty() && !depthOrder && !undoSteps)
    return;
  // The allocator keeps what the volumes and meshes freed for reuse; it is
  // given back to the system.
  WorkBesideWindow([this] {
    images.clear();
    data.clear();
    depthOrder.reset();
    undoSteps.reset();
    GiveBackFreedMemory();
  });
}

void MyFrame::Minimalclear()
{
  // The volumes, the mask and the undo steps are held here until every view
  // and filter has let go of them, and go beside the window at the end.
  ImagesLetGo letGo(*this);
  letGo.depthOrder = view3D ? std::move(view3D->depthOrder) : nullptr;
  letGo.undoSteps = std::exchange(undoStack, nullptr);
  // Nothing is drawn until the views are empty: a draw of the old scene,
  // its slices and volume, on the way out is time lost.
  {
    const RenderBatch noDrawsYet;
    ClearToEmpty();
  }
  // Even an empty view takes a good part of a tenth of a second to draw on a
  // software renderer: the main loop turns between them.
  RenderViewsInTurns(*this);
  letGo.Free();
}

void MyFrame::ClearToEmpty()
{
  // The brush's strokes go with everything else, undo steps included: the
  // mode ends without writing the mask back into its series or rebuilding
  // and drawing the overlay, a copy of the whole mask and a draw of every
  // view that the Clear would throw away at once.
  if (painting) {
    painting = delineating = false;
    StopPaint();
  }
  // Nothing may step through the images while they go, and no view command
  // may take the emptied colour volume for a shown one.
  StopRotateAndScroll();
  // No reply asked for the images that go may land on what comes after.
  EndAiSessionOfImage(*this);
  colorImage = false;
  for (MyScrollBar* bar : sliceScrollBar) {
    if (bar == nullptr)
      continue;
    bar->SetScrollbar(0, 1, 1, 1);
    bar->Disable();
    bar->UnsetToolTip();
  }
  slice = {{0, 0, 0}};
  if (timeScrollBar != nullptr) {
    timeScrollBar->SetScrollbar(0, 1, 1, 1);
    timeScrollBar->Disable();
  }
  currentTimepoint = 0;

  if (volumeToggle != nullptr)
    volumeToggle->SetValue(false);

  promptPoints.clear();
  RemoveAllPoints();
  Render();
  promptBoxes.clear();
  RemoveAllRectangles();
  Render();

  ReleaseViewResources(*this);
  RemoveAllActors();
  maskPresent = false;
  UpdateVolumeRenderingTypes();

  shapePresent = imageShown = maskPresent = painting = delineating = adjustingThresholds = floodFilling = false;
  if (segmentPanel != nullptr)
    for (MyBitmapToggleButton* toggle : {segmentPanel->paintButton, segmentPanel->delineateButton,
                                         segmentPanel->floodFillButton})
      if (toggle != nullptr)
        toggle->SetValue(false);

  // The axes leave the views; the axis flag and check box stay, so they return with the next image.
  for (int v = 0; v < 3; ++v) {
    if (!renderer[v])
      continue;
    for (auto& label : axisLabel[v])
      if (label)
        renderer[v]->RemoveViewProp(label);
    for (auto& line : axisLine[v])
      if (line)
        renderer[v]->RemoveViewProp(line);
  }
  if (renderer[3])
    for (auto& actor : axis3D)
      if (actor)
        renderer[3]->RemoveViewProp(actor);

  // Fresh pipeline objects and an empty image set; a null connector means nothing of its kind is shown.
  greyColorMap = vtkSmartPointer<vtkImageMapToColors>::New();
  connector.reset();
  connectorRGB.reset();
  colorSource = nullptr;
  image = ImageType::New();
  imageRGB = RGBImageType::New();
  image4D = nullptr;
  imageRGB4D = nullptr;
  is4D = isRGB4D = false;
  imageSecond = nullptr;
  imageResampled = imageCheckerBoard = imageDifference = imageMerged = nullptr;
  checkerBoardReady = differenceReady = mergedReady = false;
  // The meshes of every time point, with the filters that made them, go with the image they were built from.
  ClearMeshEveryTimepoint();
  timepointMeshes.clear();
  shape = vtkSmartPointer<vtkPolyData>::New();
  for (auto& actor : shapeActor)
    actor = nullptr;
  maskColorMap = vtkSmartPointer<vtkImageMapToColors>::New();
  connectorMask.reset();
  mask = nullptr;
  mask4D = nullptr;
  maskTimepoint = -1;
  sliceBlend = vtkSmartPointer<vtkImageBlend>::New();
  sliceInterpolator = vtkSmartPointer<vtkImageInterpolator>::New();
  for (int v = 0; v < 3; ++v) {
    sliceMapper[v] = vtkSmartPointer<vtkImageResliceMapper>::New();
    planeMapper[v] = vtkSmartPointer<vtkImageResliceMapper>::New();
    sliceProperty[v] = vtkSmartPointer<vtkImageProperty>::New();
    slicePlane[v] = vtkSmartPointer<vtkPlane>::New();
  }
  ReleaseDisplayedVolumes();

  ClearUndo();
  unsavedImage = unsavedMask = false;

  if (fileMenu != nullptr)
    for (int id : {ID_OPEN_MESH, ID_SAVE_VOLUME, ID_SAVE_MASK, ID_SAVE_CONTOUR_MASK, ID_SAVE_DICOM_MASK, ID_SAVE_MESH,
                   ID_SAVE_DICOM, ID_SAVE_TIME_SEQUENCE, ID_SAVE_TIME_SEQUENCE_MASK})
      fileMenu->Enable(id, false);

  if (viewPanel != nullptr && viewPanel->backgroundColorPicker != nullptr) {
    const wxColour background = viewPanel->backgroundColorPicker->GetColour();
    for (auto& r : renderer)
      if (r)
        r->SetBackground(background.Red() / 255.0, background.Green() / 255.0, background.Blue() / 255.0);
  }
  // The Info page describes nothing, as at start-up.
  if (infoPanel != nullptr)
    infoPanel->UpdateInfo(nullptr, nullptr, nullptr, nullptr, false, nullptr, nullptr);
  // Nor does the status bar name a file or read out a voxel that has gone.
  if (statusBar != nullptr) {
    statusBar->SetStatusText("", 0);
    statusBar->SetStatusText("", 1);
  }
  if (timeStrip != nullptr)
    timeStrip->Hide();
  Layout();
  Refresh();
  cropBoxShown = false;
  histologyLoaded = false;
  ShowRegionSize(*this);
}
