// The animation timer (id 6044) and the commands that start and stop what it
// drives: the turning 3D view, time playback, back-and-forth slice playback
// and the countdown of a timed speech recording; also the time scroll bar.

#include "Vexalo.h"

#include "DisplayHelpers.h"

#include "AnimationSteps.h"
#include "ArtificialIntelligencePanel.h"
#include "CommandGateWindow.h"
#include "MyClasses.h"
#include "PlaybackFrames.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "VoiceRecorder.h"
#include "ViewPanel.h"
#include "wxVTKRenderWindowInteractor.h"

#include <vtkMath.h>
#include <vtkNew.h>

#include <wx/spinctrl.h>

#include <cstdlib>

namespace {

// The countdown of a timed recording moves its gauge ten times a second.
constexpr int kRecordingPeriodMs = 100;

double SpeedSetting(const MyFrame& f, wxTextCtrl* VolPanel::*field, double fallback)
{
  if (f.settings == nullptr || f.settings->volPanel == nullptr || f.settings->volPanel->*field == nullptr)
    return fallback;
  return SettingDecimal((f.settings->volPanel->*field)->GetValue());
}

long RecordingLimitSeconds(const MyFrame& f)
{
  long seconds = 0;
  if (f.settings != nullptr && f.settings->gptPanel != nullptr && f.settings->gptPanel->recordingLength != nullptr)
    seconds = f.settings->gptPanel->recordingLength->GetValue();
  return ClampRecordingLength(seconds);
}

bool AnySliceScrolling(const MyFrame& f)
{
  return f.scrollSlices[0] || f.scrollSlices[1] || f.scrollSlices[2];
}

bool Pressed(const wxToggleButtonBase* toggle)
{
  return toggle != nullptr && toggle->GetValue();
}

// The period of the animation that sets the pace, 0 when none is on. A timed
// recording's ticks do nothing else, so it sets the pace while it runs.
int PaceSetterPeriod(MyFrame& f)
{
  if (f.timedRecording)
    return kRecordingPeriodMs;
  if (f.rotating)
    return kRotationPeriodMs;
  if (AnySliceScrolling(f))
    return f.SlicePlaybackPeriod();
  if (f.scrollTime)
    return f.TimePlaybackPeriod();
  return 0;
}

// Runs the ticks of the animations still on, at the period of the one that
// sets the pace; stops the timer when none is on.
void KeepTimerForRunningAnimations(MyFrame& f)
{
  if (f.animationTimer == nullptr)
    return;
  f.frameDrawMs = 0.0;
  if (const int period = PaceSetterPeriod(f); period > 0)
    f.animationTimer->Start(period);
  else
    f.animationTimer->Stop();
}

// A frame that takes longer to draw than the period would leave the event
// loop no turn between ticks, and clicks, keys and repaints would wait behind
// them. The timer follows what the machine draws instead: after each frame it
// is started again with a period that leaves the loop its share, so a tick
// that fell due while the frame was drawing is dropped.
void PaceTimerToTheDraw(MyFrame& f, double drawMs)
{
  if (f.animationTimer == nullptr || !f.animationTimer->IsRunning())
    return;  // the tick's own yields ended the animation
  const int period = PaceSetterPeriod(f);
  if (period <= 0)
    return;
  // Half the weight to the last frame: the pace follows a slower or faster
  // frame within a few ticks without jumping at each one.
  f.frameDrawMs = f.frameDrawMs > 0.0 ? 0.5 * (f.frameDrawMs + drawMs) : drawMs;
  const int paced = PacedPeriodMs(period, f.frameDrawMs);
  const int running = f.animationTimer->GetInterval();
  if (paced > period || std::abs(paced - running) * 10 > running)
    f.animationTimer->Start(paced);
}

void DrawBoxOfView(MyFrame& f, int v)
{
  if (v == 0)
    f.DrawBoxTopLeft();
  else if (v == 1)
    f.DrawBoxTopRight();
  else
    f.DrawBoxBottomLeft();
}

// Ticks run as one unit: a tick that arrives while one is under way (through
// pending-event processing inside it) is skipped.
class TickGuard {
public:
  explicit TickGuard(bool& flag) : flag(flag) { flag = true; }
  ~TickGuard() { flag = false; }
  TickGuard(const TickGuard&) = delete;
  TickGuard& operator=(const TickGuard&) = delete;

private:
  bool& flag;
};

void TimedRecordingTick(MyFrame& f)
{
  const long limit = RecordingLimitSeconds(f);
  double elapsed = 0.0;
  if (f.aiPanel != nullptr)
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - f.aiPanel->recordingStartTime).count();
  const int percent = RecordingPercent(elapsed, limit);
  if (f.statusBar != nullptr)
    f.statusBar->SetGaugeValue(percent);
  if (f.progressIndicator != nullptr)
    f.progressIndicator->SetValue(percent);
  wxTheApp->ProcessPendingEvents();
  if (elapsed <= static_cast<double>(limit))
    return;
  if (f.statusBar != nullptr)
    f.statusBar->SetGaugeValue(0);
  if (f.progressIndicator != nullptr)
    f.progressIndicator->SetValue(0);
  // A recording past its limit always ends, so the timer is free for the other animations again.
  EndAnimation(f, Animation::TimedRecording);
  if (f.aiPanel != nullptr && (Pressed(f.aiPanel->recordToggle) || Pressed(f.aiPanel->voiceModeToggle))) {
    if (f.aiPanel->recordToggle != nullptr)
      f.aiPanel->recordToggle->SetBitmap(f.bmpRecord, wxLEFT);
    if (f.aiPanel->voiceModeToggle != nullptr)
      f.aiPanel->voiceModeToggle->SetBitmap(f.bmpRecordSend, wxLEFT);
    f.isRecording = false;
    wxTheApp->ProcessPendingEvents();
    if (f.voiceRecorder != nullptr) {
      wxBusyCursor busy;
      f.aiPanel->AppendToInput(f.voiceRecorder->OnStopRecording());
    }
    if (f.statusBar != nullptr)
      f.statusBar->SetGaugeValue(0);
    if (f.progressIndicator != nullptr)
      f.progressIndicator->SetValue(0);
  }
}

}  // namespace

void StartAnimation(MyFrame& f, Animation kind, int view)
{
  // The animation started sets the pace, except slice playback that joins a
  // playback already under way: it steps with that one's ticks.
  const bool playbackRuns = AnySliceScrolling(f) || f.scrollTime;
  int period = 0;
  switch (kind) {
  case Animation::Rotation:
    f.rotating = true;
    if (f.rotateToggle != nullptr)
      f.rotateToggle->SetValue(true);
    period = kRotationPeriodMs;
    break;
  case Animation::SlicePlayback:
    for (int v = 0; v < 3; ++v)
      if (view < 0 || v == view) {
        f.scrollSlices[v] = true;
        f.SetPlayToggle(f.slicePlayToggle[v], true, "Scroll through slices");
      }
    if (!playbackRuns)
      period = f.SlicePlaybackPeriod();
    break;
  case Animation::TimePlayback:
    f.scrollTime = true;
    f.SetPlayToggle(f.timePlayToggle, true, "Scroll through time");
    period = f.TimePlaybackPeriod();
    break;
  case Animation::TimedRecording:
    f.timedRecording = true;
    period = kRecordingPeriodMs;
    break;
  }
  if (f.animationTimer != nullptr && period > 0) {
    f.frameDrawMs = 0.0;
    f.animationTimer->Start(period);
  }
}

void EndAnimation(MyFrame& f, Animation kind, int view)
{
  switch (kind) {
  case Animation::Rotation:
    f.rotating = false;
    if (f.rotateToggle != nullptr)
      f.rotateToggle->SetValue(false);
    break;
  case Animation::SlicePlayback:
    for (int v = 0; v < 3; ++v)
      if ((view < 0 || v == view) && f.scrollSlices[v]) {
        f.scrollSlices[v] = false;
        f.SetPlayToggle(f.slicePlayToggle[v], false, "Scroll through slices");
      }
    break;
  case Animation::TimePlayback:
    if (f.scrollTime) {
      f.scrollTime = false;
      f.SetPlayToggle(f.timePlayToggle, false, "Scroll through time");
    }
    break;
  case Animation::TimedRecording: f.timedRecording = false; break;
  }
  KeepTimerForRunningAnimations(f);
}

int MyFrame::TimePlaybackPeriod()
{
  return PlaybackPeriodMs(SpeedSetting(*this, &VolPanel::timeScrollSpeed, 24.0));
}

int MyFrame::SlicePlaybackPeriod()
{
  return PlaybackPeriodMs(SpeedSetting(*this, &VolPanel::sliceScrollSpeed, 10.0));
}

void MyFrame::OnTimer(wxTimerEvent& /*event*/)
{
  // A command that lets the event loop run is not interrupted by a step; the
  // next tick after it carries on.
  if (inTimerTick || InBusyOperation())
    return;
  TickGuard guard(inTimerTick);

  if (timedRecording) {
    previousTick = std::chrono::steady_clock::now();
    TimedRecordingTick(*this);
    return;
  }
  const auto drawStart = std::chrono::steady_clock::now();

  // Rotation pauses while the right button is held; the time keeps counting from the last tick.
  if (rotating && !wxGetMouseState().RightIsDown())
    RotateStep();
  else
    previousTick = std::chrono::steady_clock::now();

  // A brush stroke paints into the time point it began on: time waits for its release.
  if (scrollTime && !strokeInProgress && timeScrollBar != nullptr && (imageShown || colorImage)) {
    timeScrollBar->SetThumbPosition(NextTimePoint(timeScrollBar->GetThumbPosition(), timeScrollBar->GetRange()));
    const int t = timeScrollBar->GetThumbPosition();
    // No hold of the gate: what the user presses meanwhile (Stop, Escape, a
    // menu) is the answer to the playback and acts once the frame is shown.
    ShowPlaybackFrame(*this, currentTimepoint, t);
    currentTimepoint = t;
    wxTheApp->ProcessPendingEvents();
  }

  for (int v = 0; v < 3; ++v) {
    if (!scrollSlices[v] || sliceScrollBar[v] == nullptr)
      continue;
    MyScrollBar* bar = sliceScrollBar[v];
    SliceScroll state{scrollDirection[v], scrollEndPause[v]};
    const int index = bar->GetThumbPositionInverse();
    const int next = StepSliceScroll(index, bar->GetRange(), state);
    scrollDirection[v] = state.upwards;
    scrollEndPause[v] = state.endPause;
    if (next != index)
      bar->SetThumbPositionInverse(next);
    if (cropBoxShown)
      DrawBoxOfView(*this, v);
    wxTheApp->ProcessPendingEvents();
  }
  if (AnySliceScrolling(*this))
    SetAllSlices();
  UpdateLightPosition();
  Render();
  if (rotating || scrollTime || AnySliceScrolling(*this))
    RecordScreenFrame();
  PaceTimerToTheDraw(*this,
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - drawStart).count());
}

void MyFrame::RotateStep()
{
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - previousTick).count();
  previousTick = now;
  if (!renderer[3])
    return;
  const double speed = ClampFramesPerSecond(SpeedSetting(*this, &VolPanel::rotationSpeed, 5.0));
  const double angle = RotationAngleDegrees(speed, seconds);
  vtkCamera* camera = renderer[3]->GetActiveCamera();
  if (allowRoll) {
    camera->Azimuth(angle);
  } else {
    // Turn about the world z axis and keep the view upright.
    vtkNew<vtkCamera> turned;
    turned->DeepCopy(camera);
    turned->SetViewUp(0, 0, 1);
    turned->Azimuth(angle);
    camera->DeepCopy(turned);
    camera->SetFocalPoint(turned->GetFocalPoint());
    camera->SetPosition(turned->GetPosition());
    SetViewUpTowardsZ(camera);
    camera->Modified();
  }
  camera->Modified();
  renderer[3]->ResetCameraClippingRange();
  if (viewWindow[3] != nullptr && viewWindow[3]->GetLightFollowCamera())
    renderer[3]->UpdateLightsGeometryToFollowCamera();
  Render();
  RenderMeasurements();
  if (obliqueMode == 1)
    Reslice();
}

void MyFrame::SetPlayToggle(MyBitmapToggleButton* toggle, bool playing, const wxString& stoppedTip)
{
  if (toggle == nullptr)
    return;
  toggle->SetBitmap(playing ? bmpStop : bmpPlay, wxLEFT);
  toggle->SetValue(playing);
  toggle->SetToolTip(playing ? _("Stop") : wxGetTranslation(stoppedTip));
}

void MyFrame::OnScrollTimeChanged(wxScrollEvent& /*event*/)
{
  if ((!imageShown && !colorImage) || timeScrollBar == nullptr)
    return;
  const int t = timeScrollBar->GetThumbPosition();
  SetTimepoint(currentTimepoint, t);
  currentTimepoint = t;
}

void MyFrame::OnScrollTime(wxCommandEvent& /*event*/)
{
  if (!imageShown && !colorImage) {
    if (timePlayToggle != nullptr)
      timePlayToggle->SetValue(false);
    return;
  }
  if (scrollTime)
    EndAnimation(*this, Animation::TimePlayback);
  else
    StartAnimation(*this, Animation::TimePlayback);
}

void MyFrame::OnScrollSlices1(wxCommandEvent& /*event*/) { ScrollSlicesOf(0); }
void MyFrame::OnScrollSlices2(wxCommandEvent& /*event*/) { ScrollSlicesOf(1); }
void MyFrame::OnScrollSlices3(wxCommandEvent& /*event*/) { ScrollSlicesOf(2); }

void MyFrame::ScrollSlicesOf(int v)
{
  // Slice playback and rotation never run together.
  if (rotating)
    EndAnimation(*this, Animation::Rotation);
  if (!imageShown && !colorImage) {
    if (slicePlayToggle[v] != nullptr)
      slicePlayToggle[v]->SetValue(false);
    return;
  }
  if (scrollSlices[v])
    EndAnimation(*this, Animation::SlicePlayback, v);
  else
    StartAnimation(*this, Animation::SlicePlayback, v);
}

void MyFrame::OnRotate(wxCommandEvent& /*event*/)
{
  EndAnimation(*this, Animation::SlicePlayback);
  if (!imageShown && !colorImage) {
    if (rotateToggle != nullptr)
      rotateToggle->SetValue(false);
    return;
  }
  if (viewPanel != nullptr && viewPanel->allowRollCheck != nullptr)
    allowRoll = viewPanel->allowRollCheck->GetValue();
  previousTick = std::chrono::steady_clock::now();
  if (rotating) {
    EndAnimation(*this, Animation::Rotation);
  } else {
    Render();
    StartAnimation(*this, Animation::Rotation);
  }
}
