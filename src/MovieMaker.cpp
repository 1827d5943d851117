/*
 * Builds the movie window and makes video from the 3D view in three ways: a rotation by a given
 * angle, a fly-through along stored camera poses, and a recording of what the view shows. The
 * button handlers read the text fields when pressed, move the shared camera, render, and pass each
 * grabbed image through FitFrame to an OpenCV writer. The stored poses live in three parallel
 * vectors that must change together. A rotation or fly-through runs to its end inside its handler,
 * while a recording keeps its writer, filter and counters in members between calls of
 * doScreenRecording.
 */
#include "MovieMaker.h"
#include "FieldSizes.h"

#include "CancelProgress.h"
#include "DataLoader.h"
#include "DisplayHelpers.h"
#include "ExportDialogs.h"
#include "Messages.h"
#include "PageControls.h"
#include "MyClasses.h"
#include "TextNumbers.h"
#include "ToolWindows.h"
#include "VideoFrames.h"

#include <opencv2/videoio.hpp>

#include <vtkCamera.h>
#include <vtkLight.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <memory>

namespace {

// Offered for the rotation movie and the screen recording. The extension of the chosen path, not
// the filter entry, is what later selects the codec.
const char* const kGenerateWildcard =
    "Video files (*.avi;*.mp4;*.mov)|*.avi;*.mp4;*.mov|AVI (*.avi)|*.avi|MP4 (*.mp4)|*.mp4|MOV (*.mov)|*.mov";
const char* const kSaveWildcard = "Video files (*.avi;*.mp4;*.mov)|*.avi;*.mp4;*.mov";

// A null field reads as empty text, so callers need no check of their own.
std::string FieldText(const wxTextCtrl* field)
{
  return field != nullptr ? std::string(field->GetValue().mb_str()) : std::string();
}

// Narrows to float, the precision in which the movie code handles rates, speeds and angles.
float FieldFloat(const wxTextCtrl* field)
{
  return static_cast<float>(ReadDecimal(FieldText(field)));
}

// Nothing restricts what is typed here; the text is judged only when a handler reads it. With
// wxTE_PROCESS_ENTER the Enter key raises a text event of the field instead of pressing a default
// button.
wxTextCtrl* NumberField(wxWindow* parent, const wxString& text, int width)
{
  return new wxTextCtrl(parent, wxID_ANY, text, wxDefaultPosition, wxSize(width, -1), wxTE_PROCESS_ENTER);
}

// The tooltip is translated here, while the label is passed on as given. The parent window owns
// the button and deletes it.
wxButton* WindowButton(wxWindow* parent, int id, const wxString& label, wxSize size, const wxString& tooltip)
{
  auto* button = new wxButton(parent, id, label, wxDefaultPosition, size);
  button->SetToolTip(wxGetTranslation(tooltip));
  return button;
}

// Unit buffering for one operation: every output shows at once. The pane's
// redirector shows whole lines, so the stream's flags are restored afterwards.
class UnitBuffered {
public:
  // The flags are copied before unitbuf is set, so the saved value is the state from before this
  // object.
  UnitBuffered() : flags(std::cout.flags()) { std::cout << std::unitbuf; }
  // Puts back the whole set of flags, so other format flags changed on the stream in between are
  // undone as well. Running in a destructor, it also covers the early returns of the handlers.
  ~UnitBuffered() { std::cout.flags(flags); }
  // A copy would restore the flags a second time, at the end of its own life.
  UnitBuffered(const UnitBuffered&) = delete;
  UnitBuffered& operator=(const UnitBuffered&) = delete;

private:
  std::ios::fmtflags flags;
};

std::array<double, 3> ToArray(const itk::Point<double, 3>& p)
{
  return {{p[0], p[1], p[2]}};
}

// `p` must point to three doubles. The camera's getters return pointers into the camera itself, so
// the values have to be copied before it moves again.
itk::Point<double, 3> ToPoint(const double* p)
{
  itk::Point<double, 3> q;
  q[0] = p[0];
  q[1] = p[1];
  q[2] = p[2];
  return q;
}

}  // namespace

// Controls inside a group are made children of its static box, not of the panel, as wxWidgets
// advises for static box sizers. `box` is reused for each group in turn, so a control must be
// created before `box` moves on to the next group.
MovieMaker::MovieMaker(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(360, 426), kHelpWindowStyle)
{
  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);
  const int centred = wxALIGN_CENTER_VERTICAL;
  column->AddSpacer(10);

  auto* rateRow = new wxBoxSizer(wxHORIZONTAL);
  rateRow->Add(new MyStaticText(panel, wxID_ANY, "Frame rate:"), 0, centred);
  frameRateText = NumberField(panel, "25", 35);
  rateRow->Add(frameRateText, 1, centred | wxLEFT, 5);
  const wxString qualities[] = {"0", "1", "2"};
  qualityCombo = new MyComboBox(panel, wxID_ANY, "2", wxDefaultPosition, wxDefaultSize, 3, qualities);
  qualityCombo->SetToolTip(wxGetTranslation("Set video quality"));
  rateRow->Add(qualityCombo, 0, centred | wxLEFT, 5);
  // A hidden control keeps its value, and OnScreenRecording still reads this one.
  qualityCombo->Hide();
  column->Add(rateRow, 0, wxLEFT, 9);
  column->AddSpacer(5);

  auto* rotating = new wxStaticBoxSizer(wxHORIZONTAL, panel, "Rotating");
  wxWindow* box = rotating->GetStaticBox();
  rotating->AddSpacer(5);
  rotating->Add(new MyStaticText(box, wxID_ANY, "RPM:"), 0, centred);
  rotationRpmText = NumberField(box, "5", 35);
  rotating->Add(rotationRpmText, 0, centred | wxLEFT, 5);
  rotating->Add(new MyStaticText(box, wxID_ANY, "Degrees:"), 0, centred | wxLEFT, 5);
  degreesText = NumberField(box, "360", 35);
  rotating->Add(degreesText, 0, centred | wxLEFT, 5);
  // wxRB_GROUP starts a new group and the next radio button joins it, so choosing one clears the
  // other. OnGenerate therefore needs to ask only this button.
  clockwiseRadio = new wxRadioButton(box, wxID_ANY, "CW", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  clockwiseRadio->SetValue(true);
  counterClockwiseRadio = new wxRadioButton(box, wxID_ANY, "CCW");
  rotating->Add(clockwiseRadio, 0, centred | wxLEFT, 5);
  rotating->Add(counterClockwiseRadio, 0, centred | wxLEFT, 5);
  rotating->Add(WindowButton(box, ID_MOVIE_GENERATE, "Generate", wxSize(70, 26), "Generate"), 0, centred | wxLEFT, 5);
  column->Add(rotating, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  column->AddSpacer(5);

  auto* record = new wxStaticBoxSizer(wxHORIZONTAL, panel, "Record screen");
  box = record->GetStaticBox();
  recordButton = WindowButton(box, ID_MOVIE_RECORD, "Record", wxSize(60, 26), "Record");
  record->Add(recordButton, 0, centred | wxLEFT, 5);
  record->Add(new MyStaticText(box, wxID_ANY, "copies per frame:"), 0, centred | wxLEFT, 5);
  copiesText = NumberField(box, "1", 35);
  record->Add(copiesText, 0, centred | wxLEFT, 5);
  column->Add(record, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  column->AddSpacer(5);

  auto* fly = new wxStaticBoxSizer(wxVERTICAL, panel, "Fly through");
  box = fly->GetStaticBox();
  fly->Add(new MyStaticText(box, wxID_ANY,
                            "Use the mouse to orient the camera or use the arrow keys:\nW (forward), S (backwards), A "
                            "(left), D (right),\nR (up), F (down), Q (rotate CCW), E (rotate CW).",
                            wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL, "help"),
           0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  auto* positionsBox = new wxStaticBoxSizer(wxHORIZONTAL, box, "Positions");
  wxWindow* inner = positionsBox->GetStaticBox();
  const wxSize small(60, 26);
  positionsBox->Add(WindowButton(inner, ID_MOVIE_ADD, "Add", small, "Add position"), 0, centred | wxLEFT, 5);
  positionsBox->Add(WindowButton(inner, ID_MOVIE_UNDO, "Undo", small, "Undo position"), 0, centred | wxLEFT, 5);
  positionsBox->Add(new MyStaticText(inner, wxID_ANY, "Count:"), 0, centred | wxLEFT, 5);
  // Read-only for the user; UpdateCount and EmptyVectors write it, and OnUndoPosition compares its
  // text with "0".
  countText = new wxTextCtrl(inner, wxID_ANY, "0", wxDefaultPosition, wxSize(35, -1), wxTE_READONLY);
  positionsBox->Add(countText, 0, centred | wxLEFT, 5);
  positionsBox->AddStretchSpacer();
  positionsBox->Add(WindowButton(inner, ID_MOVIE_CLEAR, "Clear", small, "Clear"), 0, centred | wxLEFT | wxRIGHT, 5);
  fly->Add(positionsBox, 1, wxEXPAND | wxALL, 3);
  auto* speedRow = new wxBoxSizer(wxHORIZONTAL);
  speedRow->Add(new MyStaticText(box, wxID_ANY, "Distance/second:"), 0, centred | wxLEFT, 5);
  distancePerSecondText = NumberField(box, "1000", 60);
  speedRow->Add(distancePerSecondText, 1, centred | wxLEFT, 5);
  speedRow->Add(new MyStaticText(box, wxID_ANY, "RPM:"), 0, centred | wxLEFT, 5);
  flyRpmText = NumberField(box, "15", 35);
  speedRow->Add(flyRpmText, 0, centred | wxLEFT | wxRIGHT, 5);
  fly->Add(speedRow, 0, wxEXPAND | wxTOP, 3);
  auto* playRow = new wxBoxSizer(wxHORIZONTAL);
  playRow->Add(WindowButton(box, ID_MOVIE_PLAY, "Play", small, "Play"), 0, wxLEFT, 5);
  playRow->Add(WindowButton(box, ID_MOVIE_RESET, "Reset", small, "Reset"), 0, wxLEFT, 5);
  playRow->Add(WindowButton(box, ID_MOVIE_SAVE, "Save", small, "Save"), 0, wxLEFT, 5);
  fly->Add(playRow, 0, wxTOP | wxBOTTOM, 5);
  column->Add(fly, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  column->AddSpacer(5);

  column->Add(WindowButton(panel, ID_MOVIE_CANCEL, "Cancel", wxSize(75, 26), "Cancel editing"), 0,
              wxALIGN_RIGHT | wxRIGHT, 10);
  column->AddSpacer(10);
  panel->SetSizer(column);
  WidenToContentWhenShown(this, panel);
  Centre();

  // Button events travel up from the button through its box and the panel to this frame, so
  // binding by id here reaches buttons at any depth.
  Bind(wxEVT_BUTTON, &MovieMaker::OnGenerate, this, ID_MOVIE_GENERATE);
  Bind(wxEVT_BUTTON, &MovieMaker::OnAddPosition, this, ID_MOVIE_ADD);
  Bind(wxEVT_BUTTON, &MovieMaker::OnSave, this, ID_MOVIE_SAVE);
  Bind(wxEVT_BUTTON, &MovieMaker::OnUndoPosition, this, ID_MOVIE_UNDO);
  Bind(wxEVT_BUTTON, &MovieMaker::OnClearPosition, this, ID_MOVIE_CLEAR);
  Bind(wxEVT_BUTTON, &MovieMaker::OnPlay, this, ID_MOVIE_PLAY);
  Bind(wxEVT_BUTTON, &MovieMaker::OnReset, this, ID_MOVIE_RESET);
  Bind(wxEVT_BUTTON, &MovieMaker::OnScreenRecording, this, ID_MOVIE_RECORD);
  Bind(wxEVT_BUTTON, &MovieMaker::OnClosePressed, this, ID_MOVIE_CANCEL);
  Bind(wxEVT_BUTTON, &MovieMaker::OnSet, this, ID_MOVIE_SET);
  Bind(wxEVT_CLOSE_WINDOW, &MovieMaker::OnClose, this);
}

// A recording may still be running when the window is destroyed; releasing the writer closes its
// movie file.
MovieMaker::~MovieMaker()
{
  if (screenWriter != nullptr) {
    if (screenWriter->isOpened())
      screenWriter->release();
    delete screenWriter;
    screenWriter = nullptr;
  }
  captureFilter = nullptr;
}

// Null when there is no render window or it holds no renderer. A non-null result also proves that
// renderWindow is set, which handlers rely on when they render without checking it again.
vtkRenderer* MovieMaker::Renderer() const
{
  if (renderWindow == nullptr || renderWindow->GetRenderers() == nullptr)
    return nullptr;
  return renderWindow->GetRenderers()->GetFirstRenderer();
}

vtkCamera* MovieMaker::Camera() const
{
  vtkRenderer* renderer = Renderer();
  return renderer != nullptr ? renderer->GetActiveCamera() : nullptr;
}

// Joins the three vectors by index. The length comes from `positions` alone, so `focalPoints` and
// `rolls` must be at least as long. The result is a copy and stays valid when the vectors change.
std::vector<CameraPose> MovieMaker::Poses() const
{
  std::vector<CameraPose> poses(positions.size());
  for (size_t i = 0; i < poses.size(); ++i) {
    poses[i].position = ToArray(positions[i]);
    poses[i].focalPoint = ToArray(focalPoints[i]);
    poses[i].roll = rolls[i];
  }
  return poses;
}

// Only moves the camera: the caller resets the clipping range and renders. The view angle is not
// part of what is set, so it stays as it is.
void MovieMaker::ApplyPose(const CameraPose& pose)
{
  vtkCamera* camera = Camera();
  if (camera == nullptr)
    return;
  camera->SetPosition(pose.position.data());
  camera->SetFocalPoint(pose.focalPoint.data());
  // Roll comes last because VTK reaches it by turning the view-up about the current direction of
  // projection, which the position and focal point must already define.
  camera->SetRoll(pose.roll);
}

void MovieMaker::ShowPose()
{
  vtkRenderer* renderer = Renderer();
  if (renderer == nullptr)
    return;
  // The near and far planes still fit the previous pose; without the reset they could cut off
  // parts of the scene.
  renderer->ResetCameraClippingRange();
  renderer->UpdateLightsGeometryToFollowCamera();
  renderWindow->Render();
}

void MovieMaker::UpdateCount()
{
  countText->SetValue(wxString::Format("%i", static_cast<int>(positions.size())));
}

void MovieMaker::OnAddPosition(wxCommandEvent& /*event*/)
{
  auto redirect = RedirectOutputTo(outputPane);
  vtkCamera* camera = Camera();
  if (camera == nullptr)
    return;
  // One entry goes into each vector, keeping their indices matched. The camera is not moved and
  // nothing is drawn.
  positions.push_back(ToPoint(camera->GetPosition()));
  focalPoints.push_back(ToPoint(camera->GetFocalPoint()));
  rolls.push_back(camera->GetRoll());
  UpdateCount();
}

void MovieMaker::OnUndoPosition(wxCommandEvent& /*event*/)
{
  if (countText->GetValue() == "0" || positions.empty())
    return;
  // The camera goes to the pose being removed, not to the one before it.
  ApplyPose(Poses().back());
  ShowPose();
  // Removed only after the pose has been read and shown. With three positions stored, the camera
  // goes to the third and two remain.
  positions.pop_back();
  focalPoints.pop_back();
  rolls.pop_back();
  UpdateCount();
}

void MovieMaker::OnClearPosition(wxCommandEvent& /*event*/)
{
  if (positions.empty())
    return;
  // The first pose is shown before the lists are emptied, since it can no longer be read
  // afterwards.
  ApplyPose(Poses().front());
  ShowPose();
  EmptyVectors();
}

// Returns to the first pose like OnClearPosition, but keeps the stored positions, so the
// fly-through can be played again.
void MovieMaker::OnReset(wxCommandEvent& /*event*/)
{
  if (positions.empty() || focalPoints.empty() || rolls.empty())
    return;
  vtkRenderer* renderer = Renderer();
  vtkCamera* camera = Camera();
  if (renderer == nullptr || camera == nullptr)
    return;
  ApplyPose(Poses().front());
  renderer->ResetCameraClippingRange();
  renderer->UpdateLightsGeometryToFollowCamera();
  camera->Modified();
  renderer->Render();
  renderWindow->Render();
}

void MovieMaker::EmptyVectors()
{
  positions.clear();
  focalPoints.clear();
  rolls.clear();
  countText->SetValue(wxString::Format("%lu", static_cast<unsigned long>(positions.size())));
}

double MovieMaker::EstimatePlaybackSeconds()
{
  // The leading `::` selects the free function; without it the name would resolve to this member,
  // which takes no arguments.
  return ::EstimatePlaybackSeconds(Poses(), ReadDecimal(FieldText(distancePerSecondText)),
                                   ReadDecimal(FieldText(flyRpmText)));
}

// An empty question means that no warning is due, so the operation goes ahead without a dialog.
// Otherwise the user's answer decides.
bool MovieMaker::ConfirmLongPlayback(double seconds, const wxString& what)
{
  const std::string question = LongPlaybackQuestion(seconds, std::string(what.mb_str()));
  if (question.empty())
    return true;
  return AskYesNo(this, questions, "Long operation warning", wxString(question));
}

void MovieMaker::OnPlay(wxCommandEvent& /*event*/)
{
  if (positions.empty() || Renderer() == nullptr)
    return;
  if (!ConfirmLongPlayback(EstimatePlaybackSeconds(), "playback"))
    return;
  wxBusyCursor busy;
  auto redirect = RedirectOutputTo(outputPane);
  // A frame rate that cannot be used is replaced by 30 here, whereas OnGenerate takes the field as
  // it stands.
  const float fps = FrameRateOrDefault(FieldText(frameRateText), 30.0f);
  const float speed = FieldFloat(distancePerSecondText);
  const float rollRpm = FieldFloat(flyRpmText);
  const std::vector<CameraPose> poses = Poses();
  vtkRenderer* renderer = Renderer();
  ApplyPose(poses[0]);
  renderer->ResetCameraClippingRange();
  renderer->Render();
  renderWindow->Render();
  // A single position has nothing to fly to, so playing it just shows that pose.
  if (poses.size() < 2)
    return;
  // Milliseconds to wait after each frame, rounded down: 25 frames per second give 40, 30 give 33,
  // and more than 1000 give 0, which skips the wait. Drawing time comes on top, so slow renders
  // make the preview run slower than the movie.
  const int delay = static_cast<int>(1000.0f / fps);
  const long long frames = FlyThroughFrameCount(poses, fps, speed, rollRpm);
  // Cancel stops the preview before its next frame and leaves the camera on
  // the last one shown, as a Cancel of the rotation movie does.
  CancelProgress progress(this, "Fly-through", "Playing the fly-through...",
                          static_cast<int>(std::clamp<long long>(frames, 1, INT_MAX)));
  int step = 0;
  for (size_t i = 1; i < poses.size(); ++i) {
    // Each pair of neighbouring poses gets its own number of steps, and `j` counts from 1 to `k`.
    // Two pairs with 10 and 20 steps therefore show 30 frames, with `step` running on across both.
    const int k = FlyThroughSteps(poses[i - 1], poses[i], fps, speed, rollRpm);
    for (int j = 1; j <= k; ++j) {
      if (!progress.Step(step++))
        return;
      ApplyPose(FlyThroughStep(poses[i - 1], poses[i], j, k));
      renderer->ResetCameraClippingRange();
      renderer->UpdateLightsGeometryToFollowCamera();
      renderer->Render();
      renderWindow->Render();
      if (delay > 0)
        wxMilliSleep(delay);
    }
  }
}

// Needs a render window, which callers check first. Updating here makes the first image available
// at once, so that they can read the frame size from it before opening a writer.
vtkSmartPointer<vtkWindowToImageFilter> MovieMaker::NewGrabFilter()
{
  auto filter = vtkSmartPointer<vtkWindowToImageFilter>::New();
  filter->SetInput(renderWindow);
  filter->SetInputBufferTypeToRGB();
  // Reads the back buffer, where the frame was drawn, instead of the one on display.
  filter->ReadFrontBufferOff();
  filter->Update();
  return filter;
}

cv::Mat MovieMaker::VTKImageToCvMat(vtkImageData* image)
{
  return FrameFromVTKImage(image);
}

// Advances the camera by one movie frame without rendering. Lights that are switched on are placed
// relative to the camera first; a missing light or switch pointer just skips that light.
void MovieMaker::TurnCameraStep(float degrees)
{
  vtkCamera* camera = Camera();
  if (camera == nullptr)
    return;
  double position[3], focal[3], up[3];
  camera->GetPosition(position);
  camera->GetFocalPoint(focal);
  camera->GetViewUp(up);
  if (topLightOn != nullptr && *topLightOn && topLight != nullptr) {
    // The light stands 1000 units from the camera along its view-up and shines at the camera's
    // position. For a camera at (0, -500, 0) with view-up (0, 0, 1) that is (0, -500, 1000).
    topLight->SetPosition(position[0] + 1000 * up[0], position[1] + 1000 * up[1], position[2] + 1000 * up[2]);
    topLight->SetFocalPoint(position);
    topLight->Modified();
  }
  if (angledLightOn != nullptr && *angledLightOn && angledLight != nullptr) {
    // The offset along the view-up equals the distance to the focal point. With a view-up at right
    // angles to the view, the light falls on the focal point at 45 degrees to the line of sight,
    // whatever the zoom distance.
    const double d = std::sqrt(vtkMath::Distance2BetweenPoints(position, focal));
    angledLight->SetPosition(position[0] + d * up[0], position[1] + d * up[1], position[2] + d * up[2]);
    angledLight->SetFocalPoint(focal);
    angledLight->Modified();
  }
  // Without a setting to consult, roll counts as allowed.
  const bool roll = allowRoll == nullptr || *allowRoll;
  if (roll) {
    // Azimuth turns about the camera's own view-up through the focal point, so a tilted camera
    // circles on a tilted path.
    camera->Azimuth(degrees);
  } else {
    // About the world z axis through the focal point, keeping the view upright.
    vtkNew<vtkCamera> turned;
    // The turn is made on a copy because Azimuth takes its axis from the view-up, which has to be
    // z for this step only. The real camera receives just the finished pose.
    turned->DeepCopy(camera);
    turned->SetViewUp(0, 0, 1);
    turned->Azimuth(degrees);
    camera->DeepCopy(turned);
    // Copying back also brought the temporary view-up of plain z, so the camera's view-up is set
    // anew for the turned view.
    SetViewUpTowardsZ(camera);
    camera->Modified();
  }
}

void MovieMaker::OnGenerate(wxCommandEvent& /*event*/)
{
  auto redirect = RedirectOutputTo(outputPane);
  UnitBuffered unitBuffered;
  const wxString path = AskSaveFile(this, questions, kGenerateWildcard);
  // Giving up the file dialog also closes the movie window; the refusals further down leave it
  // open so that the fields can be corrected.
  if (path.empty()) {
    Hide();
    return;
  }
  const std::string narrow = NarrowPath(path);
  const int codec = MovieCodec(narrow);
  if (codec == 0) {
    std::cout << "Unsupported file extension" << std::endl;
    return;
  }
  vtkRenderer* renderer = Renderer();
  if (renderer == nullptr)
    return;
  const float fps = FieldFloat(frameRateText);
  // At the field defaults, 5 RPM is 30 degrees a second, or 1.2 degrees a frame at 25 frames per
  // second, so 360 degrees take about 300 frames.
  const float step = RotationStepDegrees(fps, FieldFloat(rotationRpmText));
  const float total = FieldFloat(degreesText);
  // Counted before any frame: a step that is not positive would never reach
  // the total angle, and neither would a sum of steps onto a huge one.
  const long frames = RotationFrameCount(step, total);
  // -1 stands for a step that is not positive; the other negative results, handled next, mean that
  // the angle is refused.
  if (frames == -1) {
    std::cout << "The rotation needs a positive RPM and frame rate" << std::endl;
    return;
  }
  if (frames < 0) {
    std::cout << "The rotation by \"Degrees:\" " << total << " is refused: the angle must be finite and need at most "
              << kMaxMovieFrames << " frames" << std::endl;
    return;
  }
  // Frames divided by the rate give the movie's length: 300 frames at 25 per second are 12
  // seconds. The division is reached only with a positive rate, as the count above has refused the
  // rest.
  if (!ConfirmLongPlayback(static_cast<double>(frames) / fps, "movie"))
    return;
  auto filter = NewGrabFilter();
  vtkImageData* first = filter->GetOutput();
  int dims[3] = {0, 0, 0};
  if (first != nullptr)
    first->GetDimensions(dims);
  // The encoded size can differ from the grabbed one, so each frame goes through FitFrame before
  // it is written, and the report names both.
  cv::Size size = EncodableSize(codec, dims[0], dims[1]);
  cv::VideoWriter writer;
  if (!OpenMovieWriter(writer, narrow, codec, static_cast<double>(fps), size)) {
    std::cout << "Failed to open video writer" << std::endl;
    return;
  }
  const bool clockwise = clockwiseRadio->GetValue();
  // The grab reads what the render just drew instead of drawing the frame a
  // second time: a volume-rendered frame can take seconds.
  filter->ShouldRerenderOff();
  // A Cancel drops the frame being made; the frames written until then stay
  // a playable movie.
  CancelProgress progress(this, "Movie", "Writing the movie...", static_cast<int>(std::min<long>(frames, INT_MAX)), 0);
  long written = 0;
  bool stopped = false;
  for (long i = 0; i < frames; ++i) {
    // Asked before and right after each render, so that a press of Cancel
    // made while a frame was being drawn drops that frame.
    if (!progress.Step(static_cast<int>(i))) {
      stopped = true;
      break;
    }
    renderer->ResetCameraClippingRange();
    renderer->UpdateLightsGeometryToFollowCamera();
    renderWindow->Render();
    if (!progress.Step(static_cast<int>(i))) {
      stopped = true;
      break;
    }
    // The filter cannot tell that the window's picture has changed. Without marking it modified,
    // Update would hand back the previous image.
    filter->Modified();
    filter->Update();
    const cv::Mat frame = VTKImageToCvMat(filter->GetOutput());
    // Only frames really handed to the writer are counted, so the report can give fewer than were
    // planned.
    if (!frame.empty()) {
      writer.write(FitFrame(frame, size));
      ++written;
    }
    // Turned after the grab, so the first frame shows the view as the user left it. After a full
    // 360 degrees the camera is back about where it began; after a Cancel it stays at the angle
    // reached.
    TurnCameraStep(clockwise ? step : -step);
  }
  // Closes the file before the report is made, so that the movie is finished by the time it is
  // announced.
  writer.release();
  WriteOnItsOwnLine(outputPane, MovieWrittenReport(narrow, written, dims[0], dims[1], size, stopped));
  Hide();
}

void MovieMaker::OnSave(wxCommandEvent& /*event*/)
{
  if (positions.empty() || Renderer() == nullptr)
    return;
  wxBusyCursor busy;
  const float fps = FrameRateOrDefault(FieldText(frameRateText), 30.0f);
  const float speed = FieldFloat(distancePerSecondText);
  const float rollRpm = FieldFloat(flyRpmText);
  const wxString path = AskSaveFile(this, questions, kSaveWildcard);
  if (path.empty())
    return;
  const std::string narrow = NarrowPath(path);
  const int codec = FlyThroughCodec(narrow);
  const std::vector<CameraPose> poses = Poses();
  const long long frames = FlyThroughFrameCount(poses, fps, speed, rollRpm);
  // Checked before the writer is opened, so a refused fly-through creates no movie file. The
  // output is redirected only inside this block, for the one message.
  if (frames > kMaxMovieFrames) {
    auto redirect = RedirectOutputTo(outputPane);
    std::cout << "The fly-through would need " << frames << " frames, more than " << kMaxMovieFrames
              << "; a higher \"Distance/second:\" or roll speed, or a lower frame rate, makes it shorter"
              << std::endl;
    return;
  }
  if (!ConfirmLongPlayback(static_cast<double>(frames) / fps, "movie"))
    return;
  // Grabbed before the camera is moved: this first image serves only for its dimensions and is not
  // written.
  auto filter = NewGrabFilter();
  int dims[3] = {0, 0, 0};
  if (filter->GetOutput() != nullptr)
    filter->GetOutput()->GetDimensions(dims);
  cv::Size size = EncodableSize(codec, dims[0], dims[1]);
  cv::VideoWriter writer;
  if (!OpenMovieWriter(writer, narrow, codec, static_cast<double>(fps), size)) {
    // Said instead of dropping every frame unnoticed.
    auto redirect = RedirectOutputTo(outputPane);
    std::cout << "Failed to open video writer" << std::endl;
    return;
  }
  vtkRenderer* renderer = Renderer();
  ApplyPose(poses[0]);
  // From here the filter only reads pixels, so the loop must render before each grab.
  filter->ShouldRerenderOff();
  CancelProgress progress(this, "Movie", "Writing the movie...", static_cast<int>(std::min<long long>(frames, INT_MAX)), 0);
  long step = 0;
  long written = 0;
  bool stopped = false;
  // The inner `break` leaves only the current pair of poses; testing `stopped` here ends the whole
  // flight.
  for (size_t i = 1; i < poses.size() && !stopped; ++i) {
    const int k = FlyThroughSteps(poses[i - 1], poses[i], fps, speed, rollRpm);
    for (int j = 1; j <= k; ++j) {
      // The running count is a long, but the progress takes an int, so it is capped instead of
      // being allowed to wrap.
      if (!progress.Step(static_cast<int>(std::min<long>(step++, INT_MAX)))) {
        stopped = true;
        break;
      }
      ApplyPose(FlyThroughStep(poses[i - 1], poses[i], j, k));
      renderer->ResetCameraClippingRange();
      renderer->UpdateLightsGeometryToFollowCamera();
      renderWindow->Render();
      filter->Modified();
      filter->Update();
      const cv::Mat frame = VTKImageToCvMat(filter->GetOutput());
      if (!frame.empty()) {
        writer.write(FitFrame(frame, size));
        ++written;
      }
    }
  }
  writer.release();
  auto redirect = RedirectOutputTo(outputPane);
  WriteOnItsOwnLine(outputPane, MovieWrittenReport(narrow, written, dims[0], dims[1], size, stopped));
}

// One button both starts and stops. A press while recording closes the file and reports; otherwise
// a new recording is set up, and `recording` becomes true only once the writer is open.
void MovieMaker::OnScreenRecording(wxCommandEvent& /*event*/)
{
  if (recording) {
    // Cleared before the writer goes away, so a later doScreenRecording call returns at once.
    recording = false;
    recordButton->SetLabel("Record");
    if (screenWriter != nullptr) {
      if (screenWriter->isOpened())
        screenWriter->release();
      delete screenWriter;
      screenWriter = nullptr;
    }
    auto redirect = RedirectOutputTo(outputPane);
    WriteOnItsOwnLine(outputPane,
                      MovieWrittenReport(recordingPath, recordedFrames, grabSize.width, grabSize.height, recordingSize));
    return;
  }
  auto redirect = RedirectOutputTo(outputPane);
  UnitBuffered unitBuffered;
  const wxString path = AskSaveFile(this, questions, kGenerateWildcard);
  if (path.empty())
    return;
  const std::string narrow = NarrowPath(path);
  const int codec = MovieCodec(narrow);
  if (codec == 0) {
    std::cout << "Unsupported file extension" << std::endl;
    return;
  }
  if (renderWindow == nullptr) {
    std::cout << "Failed to capture first frame" << std::endl;
    return;
  }
  // Kept in a member because later grabs reuse it. Re-rendering stays at VTK's default of on, so
  // the filter draws the window itself for each grab, unlike in the two movie loops.
  captureFilter = NewGrabFilter();
  vtkImageData* first = captureFilter->GetOutput();
  if (first == nullptr) {
    std::cout << "Failed to capture first frame" << std::endl;
    return;
  }
  int dims[3];
  first->GetDimensions(dims);
  if (dims[0] < 1 || dims[1] < 1) {
    std::cout << "Invalid frame size" << std::endl;
    return;
  }
  const float fps = FrameRateOrDefault(FieldText(frameRateText), 30.0f);
  // Frees a writer left from before, if there is one; deleting null does nothing.
  delete screenWriter;
  screenWriter = new cv::VideoWriter();
  recordingSize = EncodableSize(codec, dims[0], dims[1]);
  // The hidden combo holds a choice of low, medium or high ("0" to "2"), not a percentage.
  const int quality = VideoQualityPercent(ReadInteger(std::string(qualityCombo->GetValue().mb_str())));
  // Set by the opening call, to tell whether the writer accepted the quality value. A refusal is
  // mentioned for MJPG only and does not stop the recording.
  bool qualitySet = false;
  if (!OpenRecordingWriter(*screenWriter, narrow, codec, static_cast<double>(fps), recordingSize, quality,
                           qualitySet)) {
    std::cout << "Failed to open screen video writer" << std::endl;
    delete screenWriter;
    screenWriter = nullptr;
    return;
  }
  if (codec == MjpgCodec() && !qualitySet)
    std::cout << "The video writer ignores the quality setting; the recording uses its default quality" << std::endl;
  recordingPath = narrow;
  // The grab size at the start is kept for the report, which is written only when the recording is
  // stopped.
  grabSize = cv::Size(dims[0], dims[1]);
  recordedFrames = 0;
  // Has to be set before the call below, which does nothing unless a recording is on. That call
  // writes the opening frame straight away.
  recording = true;
  recordButton->SetLabel("Stop");
  doScreenRecording();
}

// Adds the current view to the running recording and does nothing when there is none. It can be
// called repeatedly, each call adding one or more frames.
void MovieMaker::doScreenRecording()
{
  if (!recording || !captureFilter)
    return;
  // Read again on each call, so a change of the field takes effect during a recording. Zero or a
  // negative number counts as 1. With 5 copies at 25 frames per second, one call adds 0.2 seconds
  // of movie.
  long copies = ReadInteger(FieldText(copiesText));
  if (copies <= 0)
    copies = 1;
  for (long c = 0; c < copies; ++c) {
    captureFilter->Modified();
    captureFilter->Update();
    vtkImageData* grabbed = captureFilter->GetOutput();
    if (grabbed == nullptr)
      return;
    const cv::Mat frame = VTKImageToCvMat(grabbed);
    if (frame.empty())
      return;
    if (screenWriter != nullptr && screenWriter->isOpened()) {
      // The size was fixed when the writer was opened, so frames are fitted to it even if the view
      // has been resized since.
      screenWriter->write(FitFrame(frame, recordingSize));
      ++recordedFrames;
    }
  }
}

// The event is not skipped, so wxWidgets' default handling, which would destroy the frame, does
// not run. The stored positions, the field values and a running recording outlast the hidden
// window.
void MovieMaker::OnClose(wxCloseEvent& /*event*/)
{
  Hide();
}

void MovieMaker::OnClosePressed(wxCommandEvent& /*event*/)
{
  // Sends the close event that OnClose handles, so even this forced close only hides the window.
  Close(true);
}

void MovieMaker::OnSet(wxCommandEvent& /*event*/)
{
  AskSaveFile(this, questions, "AVI File (*.avi)|*.avi");
}
