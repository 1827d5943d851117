// Edit > Clear: the main window back to its empty state without a restart.
// Only an explicit Yes clears; No, Escape and the close box keep everything.

#include "Vexalo.h"

#include "AiClient.h"
#include "CrossSection.h"
#include "DisplayHelpers.h"
#include "FreedMemory.h"
#include "RegionSizeFields.h"
#include "Identifiers.h"
#include "InfoPanel.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "SegmentationState.h"
#include "SliceMovieMaker.h"
#include "UndoStack.h"
#include "ViewPanel.h"
#include "WindowYield.h"
#include "wxVTKRenderWindowInteractor.h"

#include <vtkImageBlend.h>
#include <vtkImageInterpolator.h>
#include <vtkRenderWindow.h>

#include <wx/msgdlg.h>

#include <memory>
#include <vector>

namespace {

// A software OpenGL driver keeps what drawing the largest scene needed (the
// rasterizer's scenes and threads, the compiled shaders) for as long as the
// context lives, and gives it back only with the context. The views' contexts
// end while their props still stand in them, so that every prop lets go of
// what it holds in the old context; each view makes a new one when it next
// draws. Nothing may draw between this and the removal of the props.
void EndViewContexts(MyFrame& f)
{
  for (wxVTKRenderWindowInteractor* view : f.viewWindow)
    if (view != nullptr)
      view->EndContext();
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

void MyFrame::Minimalclear()
{
  // The volumes, the mask and the undo steps are held here until every view
  // and filter has let go of them: handing a few gigabytes back to the system
  // takes a second or more, which goes beside the window at the end.
  std::vector<itk::LightObject::Pointer> letGo;
  for (itk::LightObject* held :
       std::initializer_list<itk::LightObject*>{image.GetPointer(), imageRGB.GetPointer(), image4D.GetPointer(),
                                                imageRGB4D.GetPointer(), mask.GetPointer(), mask4D.GetPointer(),
                                                imageSecond.GetPointer(), imageResampled.GetPointer(),
                                                imageCheckerBoard.GetPointer(), imageDifference.GetPointer(),
                                                imageMerged.GetPointer()})
    if (held != nullptr)
      letGo.emplace_back(held);
  std::shared_ptr<UndoStack> undoSteps = std::exchange(undoStack, nullptr);
  // Nothing is drawn until the views are empty: a draw of the old scene,
  // its slices and volume, on the way out is time lost.
  {
    const RenderBatch noDrawsYet;
    ClearToEmpty();
  }
  Render();
  // The allocator keeps what the volumes and meshes freed for reuse; a Clear
  // gives it back to the system.
  WorkBesideWindow([&] {
    letGo.clear();
    undoSteps.reset();
    GiveBackFreedMemory();
  });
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

  EndViewContexts(*this);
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
  imageSecond = imageResampled = imageCheckerBoard = imageDifference = imageMerged = nullptr;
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
