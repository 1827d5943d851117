// The Register page's commands: the second image, landmark placement and
// lists, landmark resampling, rigid registration, axis alignment and the
// manual rotation and display commands.

#include "Vexalo.h"

#include "CancelProgress.h"
#include "DataLoader.h"
#include "FileChoices.h"
#include "FileDispatch.h"
#include "GuiUtils.h"
#include "KnownScalarRange.h"
#include "Messages.h"
#include "MyClasses.h"
#include "PageControls.h"
#include "QCTPanel.h"
#include "RegisterPanel.h"
#include "SecondImageRegistration.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "SystemMemory.h"
#include "UndoStack.h"
#include "ViewPanel.h"
#include "WindowYield.h"


#include <vtkCamera.h>
#include <vtkRenderer.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/notebook.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using Transform = secondimage::Transform;

bool Armed(const wxButton* button)
{
  return button != nullptr && button->GetLabel() == "Cancel";
}

float FieldValue(const wxTextCtrl* field)
{
  return field != nullptr ? static_cast<float>(SettingDecimal(field->GetValue())) : 0.0f;
}

// A copy of the transform, to go back to when a registration fails.
Transform::Pointer CopyOf(const Transform* transform)
{
  auto copy = Transform::New();
  copy->SetCenter(transform->GetCenter());
  copy->SetParameters(transform->GetParameters());
  return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// The second image

void MyFrame::OnOpenSecond(wxCommandEvent& /*event*/)
{
  const UserCommand command(*this);
  if (painting || delineating || adjustingThresholds)
    StopPaint();
  StopScrollSlices();
  const wxString path = ChooseFile(
      "Open File", "",
      "All Files (*.*)|*.*|Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files "
      "(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files "
      "(*.tif;*.tiff)|*.tif;*.tiff|PNG Files (*.png)|*.png|JPEG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|BMP Files "
      "(*.bmp)|*.bmp|GZ Files (*.gz)|*.gz",
      false);
  if (!path.empty())
    OpenSecondPath(path);
}

bool MyFrame::OpenSecondPath(const wxString& path)
{
  lastDialogPath = path;
  const std::string narrow = NarrowPath(path);
  lastFileExtension = ExtensionOrWholePath(narrow);
  static const char* const accepted[] = {"vtk", "mha", "mhd", "nii", "hdr", "img", "tif", "nrrd", "nhdr"};
  bool known = false;
  for (const char* extension : accepted)
    known = known || lastFileExtension == extension;
  if (!known) {
    ShowErrorBox("Error", "Unrecognized file extension");
    return false;
  }
  std::string error;
  // An 8- or 16-bit scan stays in its stored type: as floats it would take
  // two or four times its bytes.
  SecondScan read = ReadSecondScan(narrow, error);
  if (!read) {
    ReportFileError(ReadFailureText(path, error));
    return false;
  }
  // The same orientation rule as the main image, so both share world coordinates.
  if (registerPanel != nullptr)
    registerPanel->secondSourceGrid = SourceGridOf<3>(read.GetPointer());
  imageSecond = CorrectOrientation(std::move(read));
  Print("", "", "Opening image/volume " + path, -1);
  OpenFileSecond();
  Print(path, "", "", -1);
  return true;
}

void MyFrame::OnOpenSecondDICOM(wxCommandEvent& /*event*/)
{
  const UserCommand command(*this);
  const wxString folder = ChooseDICOMFolder("Open Second Volume");
  if (folder.empty())
    return;
  SourceGrid grid;
  ImageType::Pointer read = ReadDICOMVolume(folder, grid);
  if (!read)
    return;
  // The same orientation rule as the main image, so both share world coordinates.
  if (registerPanel != nullptr)
    registerPanel->secondSourceGrid = grid;
  imageSecond = CorrectOrientation(std::move(read));
  OpenFileSecond();
}

void MyFrame::OpenFileSecond()
{
  if (!imageSecond || imageNotebook == nullptr)
    return;
  wxBusyCursor busy;
  ResetSliceViewMode();
  landmarksSecond.clear();
  landmarksResampled.clear();
  // The views show the second volume itself, as after a switch of page.
  PointGreyConnectorAtSecondScan();
  // The range reads every voxel: beside the window, from the values the
  // display wraps (0..1 without any, as VTK's range of no scalars reads).
  vtkImageData* data = connector->GetOutput();
  const ScalarRangePass pass(data);
  std::array<float, 2> range{{0.0f, 1.0f}};
  if (pass.Applies() && ResultBesideWindow([&pass, &range] { return pass(range); })) {
    NoteScalarRange(data, range);
  } else {
    double read[2] = {0, 1};
    data->GetScalarRange(read);
    range = {{static_cast<float>(read[0]), static_cast<float>(read[1])}};
  }
  windowBounds = range;
  displayRangeSecondary = windowBounds;
  displayRangeResampled = windowBounds;
  if (PageIndexOf(imageNotebook, "Secondary") == wxNOT_FOUND)
    imageNotebook->InsertPage(1, new wxPanel(imageNotebook), "Secondary", false);
  if (imageNotebook->GetSelection() == 1) {
    // Selecting the page already shown sends no page change, so the views
    // are rebuilt on the new volume here.
    ApplyDisplayRange(displayRangeSecondary);
    {
      OpenImage(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::HideMask | Rebuild::DropSurfaces);
    }
    shownImage = 1;
    Render();
    DrawLandmarks();
  } else {
    // The page-change handler draws the landmarks and the views.
    imageNotebook->SetSelection(1);
  }
}

// ---------------------------------------------------------------------------
// Landmarks

void MyFrame::PlaceLandmarks(const double world[3])
{
  if ((!imageShown && !colorImage) || registerPanel == nullptr || imageNotebook == nullptr)
    return;
  itk::Point<double, 3> p;
  p[0] = world[0];
  p[1] = world[1];
  p[2] = world[2];
  const Transform* transform = registerPanel->registrationTransform;
  if (Armed(registerPanel->addButton)) {
    const int page = imageNotebook->GetSelection();
    if (page <= 0) {
      if (landmarks.size() < 9)
        landmarks.push_back(p);
    } else if (page == 1) {
      if (landmarksSecond.size() < 9) {
        landmarksSecond.push_back(p);
        landmarksResampled = secondimage::MapByInverse(transform, landmarksSecond);
      }
    } else if (landmarksResampled.size() < 9) {
      landmarksResampled.push_back(p);
      landmarksSecond.push_back(transform->TransformPoint(p));
    }
    DrawLandmarks();
  }
  const struct {
    wxButton* button;
    const char* rest;
    std::array<double, 3>* point;
  } singles[] = {{registerPanel->centerButton, "Center", &alignCenter},
                 {registerPanel->startButton, "Start", &alignStart},
                 {registerPanel->endButton, "End", &alignEnd}};
  for (const auto& single : singles)
    if (Armed(single.button)) {
      *single.point = {{world[0], world[1], world[2]}};
      single.button->SetLabel(single.rest);
      DrawLandmarks();
    }
}

void MyFrame::OnShowLandmarks(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  if (registerPanel != nullptr && registerPanel->showLandmarksCheck != nullptr &&
      registerPanel->showLandmarksCheck->GetValue())
    DrawLandmarks();
  else
    RemoveLandmarks();
  Render();
  Refresh();
}

void MyFrame::OnUndoLandmarks(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  if (imageNotebook == nullptr || imageNotebook->GetSelection() <= 0) {
    if (!landmarks.empty())
      landmarks.pop_back();
  } else {
    if (!landmarksSecond.empty())
      landmarksSecond.pop_back();
    if (!landmarksResampled.empty())
      landmarksResampled.pop_back();
  }
  // The markers go first: with every list empty the redraw draws nothing.
  RemoveLandmarks();
  DrawLandmarks();
  Render();
}

void MyFrame::OnClearLandmarks(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  if (imageNotebook == nullptr || imageNotebook->GetSelection() <= 0) {
    landmarks.clear();
  } else {
    landmarksSecond.clear();
    landmarksResampled.clear();
  }
  RemoveLandmarks();
  DrawLandmarks();
  Render();
}

void MyFrame::OnCancelAlign(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  alignCenter = alignStart = alignEnd = {{0, 0, 0}};
  for (int v = 0; v < 3; ++v)
    if (alignCenterCircle[v] && renderer[v]) {
      renderer[v]->RemoveActor2D(alignCenterCircle[v]);
      alignCenterCircle[v] = nullptr;
    }
  RemoveLandmarks();
  if (imageNotebook != nullptr && imageNotebook->GetPageCount() > 1) {
    if (imageNotebook->GetSelection() != 0) {
      for (size_t page : {size_t(2), size_t(1)})
        if (page < imageNotebook->GetPageCount())
          imageNotebook->DeletePage(page);
    } else {
      for (size_t page : {size_t(2), size_t(1)})
        if (page < imageNotebook->GetPageCount())
          imageNotebook->DeletePage(page);
      ApplyDisplayRange(displayRangeMain);
      PointGreyConnectorAt(image);
      {
        OpenImage(Rebuild::NewViews | Rebuild::HideMask | Rebuild::DropSurfaces);
      }
      if (maskPresent && mask) {
        PointMaskConnectorAtMask();
        OpenImageMask();
      }
    }
  }
  Render();
  Refresh();
}

void MyFrame::OnSetMain(wxCommandEvent& /*event*/)
{
  SetMain();
}

// ---------------------------------------------------------------------------
// Landmark resampling and rigid registration

void MyFrame::OnResampleSecond(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopRotateAndScroll();
  if (!image || !imageSecond || registerPanel == nullptr)
    return;
  const Transform::Pointer before = CopyOf(registerPanel->registrationTransform);
  const std::vector<itk::Point<double, 3>> landmarksBefore = landmarksResampled;
  try {
    registerPanel->registrationTransform = secondimage::LandmarkStartTransform(image, landmarks, landmarksSecond);
    landmarksResampled = secondimage::MapByInverse(registerPanel->registrationTransform, landmarksSecond);
    if (ResampleSecond())
      return;
  } catch (const std::exception& e) {
    ShowErrorBox("Resample", "The resampling failed: " + wxString::FromUTF8(e.what()));
  }
  // Refused, cancelled or failed: the transform stays as it was.
  registerPanel->registrationTransform = before;
  landmarksResampled = landmarksBefore;
}

bool RegisterPanel::RegisterRigid(itk::Image<float, 3>* fixed, const SecondScan& moving,
                                  itk::Image<unsigned char, 3>* mask, bool useMask, std::string& error)
{
  auto redirect = RedirectOutputTo(logTarget);
  secondimage::RigidParameters parameters;
  if (registrationSettings != nullptr) {
    parameters.maximumStep = FieldValue(registrationSettings->maxStepLength);
    parameters.minimumStep = FieldValue(registrationSettings->minStepLength);
    parameters.bins = SettingWhole(registrationSettings->histogramBins->GetValue());
    const float samples = FieldValue(registrationSettings->sampleCount);
    // Below one, or not a number, counts as no samples, which the registration refuses.
    parameters.samples = std::isfinite(samples) && samples >= 1.0f
                             ? static_cast<unsigned long>(std::min(samples, 4.0e9f))
                             : 0;
    parameters.iterations = SettingWhole(registrationSettings->iterations->GetValue());
    parameters.fixedSmoothing = FieldValue(registrationSettings->fixedSmoothing);
    parameters.movingSmoothing = FieldValue(registrationSettings->movingSmoothing);
  }
  // The search and the descents take many seconds on a large volume: they
  // run on a worker while the window repaints, and past a moment a progress
  // window offers a Cancel, after which the transform stays as it was.
  constexpr int range = 1000;
  CancelProgress window(wxGetTopLevelParent(this), "Registration", "Registering the second image", range, 1000);
  wxStopWatch watch;
  long lastShown = -100;
  const auto progress = [&](double share) {
    // The descents ask thousands of times a second; the window is told ten times.
    const long now = watch.Time();
    if (window.Shown() && now - lastShown < 100)
      return true;
    lastShown = now;
    return window.Step(static_cast<int>(share * range));
  };
  // The worker only leaves its share and reads the answer; the window's
  // thread tells the progress window. Run here (no thread to be had), the
  // run tells it itself.
  const std::thread::id windowThread = std::this_thread::get_id();
  std::atomic<double> share{0.0};
  std::atomic<bool> stop{false};
  const auto told = [&](double done) {
    if (std::this_thread::get_id() == windowThread)
      return progress(done);
    share = done;
    return !stop;
  };
  // The run's log goes to the output pane, which only the window's thread writes.
  std::ostringstream log;
  std::string runError;
  bool registered = false;
  try {
    WorkBesideWindow(
        [&] {
          // The scan is read in its stored type: no float copy of it is made.
          registered = moving.Visit([&](const auto* scan) {
            return secondimage::RegisterRigid(fixed, scan, mask, useMask, parameters, registrationTransform, log,
                                              runError, {}, told);
          });
        },
        [&] {
          if (!stop && !progress(share))
            stop = true;
        });
  } catch (...) {
    std::cout << log.str();
    throw;
  }
  std::cout << log.str();
  error = runError;
  return registered;
}

bool RegisterPanel::RegisterRigidv4(itk::Image<float, 3>* fixed, itk::Image<float, 3>* moving,
                                    itk::Image<unsigned char, 3>* mask, std::string& error)
{
  auto redirect = RedirectOutputTo(logTarget);
  auto observer = secondimage::CommandIterationUpdateRigidV4::New();
  observer->log = &std::cout;
  // Each iteration line shows at once and the page stays responsive, without user input.
  observer->afterLine = [] { YieldBetweenSteps(true); };
  std::string forward, inverse;
  if (!checkImageFolder.empty()) {
    if (!wxFileName::Mkdir(wxString::FromUTF8(checkImageFolder), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
      error = "The folder of the check images cannot be made: " + checkImageFolder;
      return false;
    }
    forward = checkImageFolder + "/rigid-v4-forward.vtk";
    inverse = checkImageFolder + "/rigid-v4-inverse.vtk";
  }
  return secondimage::RegisterRigidv4(fixed, moving, mask, registrationTransform, std::cout, observer, forward,
                                      inverse, error);
}

void MyFrame::OnRegisterSecond(wxCommandEvent& /*event*/)
{
  RegisterSecond(true);
}

void MyFrame::OnRegisterSecondAgain(wxCommandEvent& /*event*/)
{
  RegisterSecond(false);
}

void MyFrame::RegisterSecond(bool fromLandmarks)
{
  wxBusyCursor busy;
  if (!image || !imageSecond || registerPanel == nullptr || imageNotebook == nullptr)
    return;
  // The result is resampled into the last resampled image when that lies on
  // the main grid; else it needs room of its own, which is asked before the
  // run so that a long run does not end in a refusal.
  const bool overwritable = imageResampled && secondimage::OnGridOf(imageResampled, image);
  const std::uint64_t resampledBytes = BufferBytes(image.GetPointer());
  if (!overwritable) {
    const std::string noRoom = secondimage::NoRoomToResampleText(resampledBytes, AvailableMemoryBytes());
    if (!noRoom.empty()) {
      ShowErrorBox("Registration", wxString::FromUTF8(noRoom));
      return;
    }
  }
  // The run yields to the window: the timers and handed-over work, which
  // could replace the images it reads, wait until it ends.
  const BusyOperation working(*this);
  checkerBoardReady = differenceReady = mergedReady = false;
  // Each compare image is a float volume made from the resampled image as it
  // was; stale now, it is made again when asked for, so it is not held
  // through the run and the new resampling beside both volumes (the views
  // keep the one they show).
  imageCheckerBoard = imageDifference = imageMerged = nullptr;
  const Transform::Pointer before = CopyOf(registerPanel->registrationTransform);
  const ImageType::Pointer resampledBefore = imageResampled;
  const std::vector<itk::Point<double, 3>> landmarksBefore = landmarksResampled;
  // Set once the new resampled image is being written over the last one.
  bool overwriting = false;
  // A failed run is no result: the transform and the resampled image stay as
  // they were, but for a resampled image part written over, which goes.
  auto fail = [&](const std::string& why) {
    registerPanel->registrationTransform = before;
    landmarksResampled = landmarksBefore;
    if (!overwriting) {
      imageResampled = resampledBefore;
      ShowErrorBox("Registration", "The registration failed: " + wxString::FromUTF8(why));
      return;
    }
    DropResampledPage();
    const wxString gone = "The last resampled image was being written over, as memory does not hold two, and is "
                          "gone: resample or register again.";
    Print(gone, "", gone, -1);
    ShowErrorBox("Registration", "The registration failed: " + wxString::FromUTF8(why) + "\n" + gone);
  };
  registerPanel->logTarget = outputPane;
  const bool useMask = registerPanel->useMaskCheck != nullptr && registerPanel->useMaskCheck->GetValue();
  try {
    if (fromLandmarks)
      registerPanel->registrationTransform = secondimage::LandmarkStartTransform(image, landmarks, landmarksSecond);
    std::string error;
    if (!registerPanel->RegisterRigid(image, imageSecond, maskPresent ? mask.GetPointer() : nullptr, useMask,
                                      error)) {
      if (error == secondimage::kRigidCancelled) {
        registerPanel->registrationTransform = before;
        imageResampled = resampledBefore;
        Print("", "", "Registration cancelled", -1);
        return;
      }
      fail(error);
      return;
    }
    {
      // The result as a tool that reads the two original files applies it.
      auto redirect = RedirectOutputTo(outputPane);
      secondimage::WriteFileSpaceTransform(std::cout, registerPanel->registrationTransform,
                                           CorrectedToFileSpaceOf(sourceGrid, image),
                                           CorrectedToFileSpaceOf(registerPanel->secondSourceGrid,
                                                                  imageSecond.GetPointer()));
    }
    landmarksResampled = secondimage::MapByInverse(registerPanel->registrationTransform, landmarksSecond);
    // The new resampled image is made beside the last one while memory holds
    // both, so that a failure keeps the last; else it is written into the
    // last one's buffer, which lies on the same grid.
    ImageType* into = nullptr;
    const std::uint64_t available = AvailableMemoryBytes();
    if (!secondimage::RoomToResampleBeside(resampledBytes, available)) {
      if (!overwritable) {
        // Memory went during the run: its result is not kept either.
        registerPanel->registrationTransform = before;
        landmarksResampled = landmarksBefore;
        ShowErrorBox("Registration",
                     wxString::FromUTF8(secondimage::NoRoomToResampleText(resampledBytes, available)));
        return;
      }
      into = resampledBefore;
      overwriting = true;
      Print("", "", "The resampled image is written over the last one: memory does not hold both.", -1);
    }
    // A pass over both volumes: beside the window, which repaints meanwhile.
    ImageType::Pointer resampled;
    WorkBesideWindow([&] {
      resampled = imageSecond.Visit([&](const auto* scan) {
        return secondimage::ResampleOnto(scan, image, registerPanel->registrationTransform,
                                         fromLandmarks ? secondimage::MinimumValue(scan) : 0.0f, into);
      });
    });
    imageResampled = resampled;
  } catch (const std::exception& e) {
    fail(e.what());
    return;
  }
  ShowResampledPage();
}

void MyFrame::OnSubtractImages(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  if (registerPanel == nullptr || imageNotebook == nullptr)
    return;
  if (!image || !imageResampled || !secondimage::SubtractVoxels(image, imageResampled, imageResampled)) {
    ShowErrorBox("Subtract", "Resample or register the second image onto the main image first.");
    return;
  }
  // Every compare image was made from the resampled image as it was.
  checkerBoardReady = differenceReady = mergedReady = false;
  ShowResampledPage();
}

// ---------------------------------------------------------------------------
// Axis alignment

void MyFrame::OnAlignAxis(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  if (!image || registerPanel == nullptr || imageNotebook == nullptr)
    return;
  const wxString axis = registerPanel->axisChoice != nullptr ? registerPanel->axisChoice->GetValue() : "X-axis";
  double a[3] = {0, 0, 0};
  if (axis == "X-axis")
    a[0] = 1;
  else if (axis == "Y-axis")
    a[1] = 1;
  else if (axis == "Z-axis")
    a[2] = 1;
  else {
    ShowErrorBox("Align axis", "Choose X-axis, Y-axis or Z-axis to align with");
    return;
  }
  const double v[3] = {alignEnd[0] - alignStart[0], alignEnd[1] - alignStart[1], alignEnd[2] - alignStart[2]};
  itk::Matrix<double, 3, 3> rotation;
  GetTransformFromVectors(a, v, rotation);
  itk::Point<double, 3> centre;
  for (int d = 0; d < 3; ++d)
    centre[d] = alignCenter[d];
  const wxString page = SelectedPageTitle(imageNotebook);
  const Transform::Pointer before = CopyOf(registerPanel->registrationTransform);
  if (page == "Main" || page == "Resampled") {
    auto step = Transform::New();
    step->SetIdentity();
    step->SetCenter(centre);
    step->SetMatrix(rotation, 1e-10);
    if (page == "Main") {
      registerPanel->registrationTransform = step;
    } else {
      // The new rotation acts first: the main image is resampled once, from itself.
      auto combined = CopyOf(registerPanel->registrationTransform);
      combined->Compose(step, true);
      registerPanel->registrationTransform = combined;
    }
  }
  // The aligned grid keeps the main image's direction, so oriented images stay where they are.
  try {
    imageResampled = secondimage::ResampleOnto(image, image, registerPanel->registrationTransform,
                                               secondimage::MinimumValue(image));
  } catch (const std::exception& e) {
    registerPanel->registrationTransform = before;
    ShowErrorBox("Align axis", "The resampling failed: " + wxString::FromUTF8(e.what()));
    return;
  }
  checkerBoardReady = differenceReady = mergedReady = false;
  for (int d = 0; d < 3; ++d)
    if (alignCenterCircle[d] && renderer[d]) {
      renderer[d]->RemoveActor2D(alignCenterCircle[d]);
      alignCenterCircle[d] = nullptr;
    }
  alignCenter = alignStart = alignEnd = {{0, 0, 0}};
  if (PageIndexOf(imageNotebook, "Resampled") == wxNOT_FOUND)
    imageNotebook->AddPage(new wxPanel(imageNotebook), "Resampled", false);
  if (!ResampledPageShown()) {
    PointGreyConnectorAt(imageResampled);
    double range[2] = {0, 1};
    connector->GetOutput()->GetScalarRange(range);
    windowBounds = {{static_cast<float>(range[0]), static_cast<float>(range[1])}};
    displayRangeResampled = windowBounds;
    imageNotebook->SetSelection(PageIndexOf(imageNotebook, "Resampled"));
    return;
  }
  ImageType* chosen = ChosenCompareImage();
  PointGreyConnectorAt(chosen != nullptr ? chosen : imageResampled.GetPointer());
  {
    // The result lies on the main grid: the views and ranges stay.
    OpenImage(Rebuild::HideMask | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
  }
  Render();
}

// ---------------------------------------------------------------------------
// Manual rotation steps and display commands

void MyFrame::OnAddRotX(wxCommandEvent& /*event*/) { RotateSecondStep(1, 0, 0); }
void MyFrame::OnAddRotY(wxCommandEvent& /*event*/) { RotateSecondStep(0, 1, 0); }
void MyFrame::OnAddRotZ(wxCommandEvent& /*event*/) { RotateSecondStep(0, 0, 1); }
void MyFrame::OnSubRotX(wxCommandEvent& /*event*/) { RotateSecondStep(-1, 0, 0); }
void MyFrame::OnSubRotY(wxCommandEvent& /*event*/) { RotateSecondStep(0, -1, 0); }
void MyFrame::OnSubRotZ(wxCommandEvent& /*event*/) { RotateSecondStep(0, 0, -1); }

void MyFrame::RotateSecondStep(double ax, double ay, double az)
{
  wxBusyCursor busy;
  if (!image || !imageSecond || registerPanel == nullptr)
    return;
  const float degrees = FieldValue(registerPanel->rotationStepText);
  if (!std::isfinite(degrees)) {
    ShowErrorBox("Rotation", "The rotation step must be a finite number of degrees.");
    return;
  }
  const float radians = static_cast<float>(degrees * 3.14159265359 / 180.0);
  itk::Vector<double, 3> axis;
  axis[0] = ax;
  axis[1] = ay;
  axis[2] = az;
  itk::Versor<double> versor;
  versor.Set(axis, radians);
  auto step = Transform::New();
  step->SetIdentity();
  step->SetCenter(secondimage::CentralVoxelPoint(image));
  step->SetRotation(versor);
  const Transform::Pointer before = CopyOf(registerPanel->registrationTransform);
  try {
    registerPanel->registrationTransform->Compose(step, false);
    if (ResampleSecond())
      return;
  } catch (const std::exception& e) {
    ShowErrorBox("Rotation", "The resampling failed: " + wxString::FromUTF8(e.what()));
  }
  // Refused, cancelled or failed: the transform stays as it was.
  registerPanel->registrationTransform = before;
}

void MyFrame::OnMirrorView(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  StopRotateAndScroll();
  if (!renderer[3])
    return;
  vtkCamera* camera = renderer[3]->GetActiveCamera();
  camera->SetViewUp(0, 0, 1);
  double position[3], focal[3];
  camera->GetPosition(position);
  camera->GetFocalPoint(focal);
  camera->SetPosition(position[0], position[1], -position[2]);
  camera->SetFocalPoint(focal[0], focal[1], -focal[2]);
  renderer[3]->Render();
  RenderMeasurements();
  Refresh();
  Render();
}

void MyFrame::OnMerge(wxCommandEvent& /*event*/)
{
  if (!image)
    return;
  Merge(mergeCounter + 1);
  PointMaskConnectorAtMask();
  OpenImageMask();
}
