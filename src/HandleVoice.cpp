// Spoken input of the assistant: the "Record speech" toggle (dictation), voice
// mode (dictation that sends the question when the user stops talking), the
// push-to-talk recording and the voice recorder's place in the main window.
#include "AiClient.h"
#include "ArtificialIntelligencePanel.h"
#include "DetachedThread.h"
#include "DisplayHelpers.h"
#include "MyClasses.h"
#include "Vexalo.h"
#include "WavAudio.h"
#include "VoiceMode.h"
#include "VoiceRecorder.h"

#include <wx/time.h>

#include <chrono>
#include <thread>

namespace {

int64_t NowMs()
{
  return wxGetUTCTimeMillis().GetValue();
}

// The chat input's answer for the watcher, computed on the GUI thread: the
// watcher never touches a control.
struct InputCheck {
  std::atomic<uint64_t> answered{0};
  std::atomic<bool> longEnough{false};
};

void VoiceWatcher(MyFrame* f, std::shared_ptr<GuiLink> link)
{
  auto check = std::make_shared<InputCheck>();
  uint64_t asked = 0;
  bool waiting = false;
  bool answer = false;
  int64_t lastCheckMs = 0;
  while (f->voiceWatcherRunning) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!f->voiceWatcherRunning)
      break;
    VoiceIdleState state;
    state.recording = f->isRecording;
    state.assistantBusy = f->chatRequestsPending > 0;
    state.userSpeaking = f->userSpeaking;
    state.lastActivityMs = f->lastActivityMs;
    state.speechStartMs = f->speechStartMs;
    state.speechEndMs = f->speechEndMs;
    state.speechCount = f->speechCount;
    state.handledSpeechCount = f->handledSpeechCount;
    const int64_t now = NowMs();
    if (!VoiceIdleReady(state, now))
      continue;
    if (waiting) {
      if (check->answered < asked)
        continue;
      waiting = false;
      answer = check->longEnough;
    } else if (now - lastCheckMs > 250) {
      // At most four looks at the input a second, and only when all else says send.
      lastCheckMs = now;
      const uint64_t number = ++asked;
      waiting = link->Post([f, check, number]() {
        const bool longEnough = f->aiPanel != nullptr && f->aiPanel->chatInput != nullptr &&
                                VoiceInputLongEnough(f->aiPanel->chatInput->GetValue().length());
        check->longEnough = longEnough;
        check->answered = number;
      });
      if (!waiting)
        break;  // the window has closed
      continue;
    }
    if (!answer)
      continue;
    f->handledSpeechCount = state.speechCount;
    if (!link->QueueEvent(new wxThreadEvent(EVT_VOICE_IDLE_TRIGGER)))
      break;
  }
}

void SetToggleIcon(MyBitmapToggleButton* toggle, const wxBitmap& bitmap)
{
  if (toggle != nullptr)
    toggle->SetBitmap(bitmap, wxLEFT);
}

bool ToggleValue(MyBitmapToggleButton* toggle)
{
  return toggle != nullptr && toggle->GetValue();
}

// A speech toggle whose capture did not open goes back up with its idle
// icon: nothing records, and the pane says so.
void SpeechDidNotStart(MyFrame& f, MyBitmapToggleButton* toggle, const wxBitmap& idle)
{
  if (toggle != nullptr)
    toggle->SetValue(false);
  SetToggleIcon(toggle, idle);
  f.isRecording = false;
  f.userSpeaking = false;
  f.Print("", "",
          f.voiceRecorder == nullptr ? "No audio capture device: speech input is not available."
                                     : "Speech input is not available: no audio input could be opened.",
          -1);
}

// Speech leaves segment by segment from worker threads, which cannot ask; so
// the question comes here, before capture starts, and the recorder then sends
// to no server off this machine but the one agreed to. Without a recorder
// nothing can be recorded, and nothing is asked.
bool ApproveSpeechServer(MyFrame& f)
{
  if (f.voiceRecorder == nullptr)
    return true;
  const std::string base = AiServerBase(f);
  const bool agreed = f.ConfirmDataTransfer(base + "/stt_raw");
  f.voiceRecorder->ApproveServer(agreed ? base : std::string());
  return agreed;
}

}  // namespace

void MyFrame::CreateVoiceRecorder()
{
  if (!audioCaptureAvailable || voiceRecorder != nullptr)
    return;
  voiceRecorder = new VoiceRecorder();
  voiceRecorder->SetPanel(outputPane);
  if (aiPanel != nullptr) {
    voiceRecorder->SetPanelInput(aiPanel->chatInput);
    voiceRecorder->SetUrlControl(aiPanel->urlText);
  }
  voiceRecorder->SetSessionId(sessionId);
}

void MyFrame::DestroyVoiceRecorder()
{
  StopVoiceWatcher();
  delete voiceRecorder;  // closes the capture stream before anything else goes
  voiceRecorder = nullptr;
}

void MyFrame::StopVoiceWatcher()
{
  voiceWatcherRunning = false;
  if (voiceWatcher.joinable())
    voiceWatcher.join();  // within one 50 ms pass
}

void MyFrame::PauseRecognition()
{
  if (voiceRecorder != nullptr)
    voiceRecorder->PauseRecognition();
}

void MyFrame::ResumeRecognition()
{
  if (voiceRecorder != nullptr)
    voiceRecorder->ResumeRecognition();
}

void MyFrame::ResumeRecognitionAfter(long lengthMs)
{
  if (voiceRecorder == nullptr)
    return;
  if (lengthMs <= 0) {
    voiceRecorder->ResumeRecognition();
    return;
  }
  // The wait ends on the GUI thread, and not at all once the window has closed.
  // A later playback (or a stop) changes the playback id, and then this wait
  // must not switch recognition on in the middle of the newer sound.
  const uint64_t playback = gRtAudioPlaybackId.load();
  const bool waiting = StartDetachedThread([this, link = guiLink, lengthMs, playback]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(lengthMs + 200));
    link->Post([this, playback]() {
      if (gRtAudioPlaybackId.load() == playback)
        ResumeRecognition();
    });
  });
  // Without the wait, listening again at once beats not listening for the rest of the run.
  if (!waiting)
    voiceRecorder->ResumeRecognition();
}

void MyFrame::OnSpeechState(bool speaking)
{
  const int64_t now = NowMs();
  if (speaking) {
    if (!userSpeaking.exchange(true)) {
      speechStartMs = now;
      ++speechCount;
    }
  } else if (userSpeaking.exchange(false)) {
    speechEndMs = now;
  }
  lastActivityMs = now;
}

void MyFrame::OnRecordSpeechContinuous(wxCommandEvent& WXUNUSED(event))
{
  if (aiPanel == nullptr)
    return;
  if (ToggleValue(aiPanel->recordToggle)) {
    if (!ApproveSpeechServer(*this)) {
      aiPanel->recordToggle->SetValue(false);
      return;
    }
    if (aiPanel->voiceModeToggle != nullptr)
      aiPanel->voiceModeToggle->SetValue(false);
    SetToggleIcon(aiPanel->voiceModeToggle, bmpRecordSend);
    StopVoiceWatcher();
    if (voiceRecorder != nullptr)
      voiceRecorder->SetSpeechStateCallback(nullptr);
    userSpeaking = false;
    // A capture running for voice mode simply goes on.
    if (voiceRecorder == nullptr || !voiceRecorder->OnStartContinuous()) {
      SpeechDidNotStart(*this, aiPanel->recordToggle, bmpRecord);
      return;
    }
    SetToggleIcon(aiPanel->recordToggle, bmpRecording);
    isRecording = true;
    return;
  }
  isRecording = false;
  SetToggleIcon(aiPanel->recordToggle, bmpRecord);
  if (voiceRecorder != nullptr)
    voiceRecorder->OnStopContinuous();
}

void MyFrame::OnVoiceMode(wxCommandEvent& WXUNUSED(event))
{
  if (aiPanel == nullptr)
    return;
  if (ToggleValue(aiPanel->voiceModeToggle)) {
    if (!ApproveSpeechServer(*this)) {
      aiPanel->voiceModeToggle->SetValue(false);
      return;
    }
    if (aiPanel->recordToggle != nullptr)
      aiPanel->recordToggle->SetValue(false);
    SetToggleIcon(aiPanel->recordToggle, bmpRecord);
    if (voiceRecorder == nullptr || !voiceRecorder->OnStartContinuous()) {
      SpeechDidNotStart(*this, aiPanel->voiceModeToggle, bmpRecordSend);
      return;
    }
    SetToggleIcon(aiPanel->voiceModeToggle, bmpRecordingSend);
    isRecording = true;
    userSpeaking = false;
    speechStartMs = 0;
    speechEndMs = 0;
    lastActivityMs = 0;
    handledSpeechCount = 0;
    speechCount = 0;
    voiceRecorder->SetSpeechStateCallback([this](bool speaking) { OnSpeechState(speaking); });
    // One watcher at a time: an old one that has not yet seen its stop is waited for.
    if (!voiceWatcherRunning && voiceWatcher.joinable())
      voiceWatcher.join();
    bool expected = false;
    if (voiceWatcherRunning.compare_exchange_strong(expected, true)) {
      std::string why;
      const auto link = guiLink;
      if (!StartThread([this, link] { VoiceWatcher(this, link); }, &voiceWatcher, &why)) {
        // Voice mode is left as before the press, and a later press may try again.
        voiceWatcherRunning = false;
        voiceRecorder->OnStopContinuous();
        voiceRecorder->SetSpeechStateCallback(nullptr);
        aiPanel->voiceModeToggle->SetValue(false);
        SetToggleIcon(aiPanel->voiceModeToggle, bmpRecordSend);
        isRecording = false;
        Print("", "", "Voice mode could not start: no thread for it (" + wxString::FromUTF8(why) + ").", -1);
      }
    }
    return;
  }
  isRecording = false;
  SetToggleIcon(aiPanel->voiceModeToggle, bmpRecordSend);
  if (voiceRecorder != nullptr)
    voiceRecorder->OnStopContinuous();  // tells the callback the speech has ended
  StopVoiceWatcher();
  if (voiceRecorder != nullptr)
    voiceRecorder->SetSpeechStateCallback(nullptr);
  userSpeaking = false;
}

void MyFrame::OnVoiceIdleTrigger(wxThreadEvent& WXUNUSED(event))
{
  wxCommandEvent send(wxEVT_NULL, 0);
  OnSendGPT(send);
}

void MyFrame::OnRecordSpeech(wxCommandEvent& WXUNUSED(event))
{
  if (aiPanel == nullptr)
    return;
  if (ToggleValue(aiPanel->recordToggle)) {
    if (!ApproveSpeechServer(*this)) {
      aiPanel->recordToggle->SetValue(false);
      return;
    }
    StopVoiceWatcher();
    if (voiceRecorder != nullptr)
      voiceRecorder->SetSpeechStateCallback(nullptr);
    userSpeaking = false;
    if (aiPanel->voiceModeToggle != nullptr)
      aiPanel->voiceModeToggle->SetValue(false);
    if (voiceRecorder == nullptr || !voiceRecorder->OnStartRecording()) {
      SpeechDidNotStart(*this, aiPanel->recordToggle, bmpRecord);
      return;
    }
    SetToggleIcon(aiPanel->recordToggle, bmpRecording);
    aiPanel->recordingStartTime = std::chrono::steady_clock::now();
    // The animation timer counts the recording down; only this flag, not the
    // continuous modes, makes its ticks end a recording.
    StartAnimation(*this, Animation::TimedRecording);
    isRecording = true;
    return;
  }
  isRecording = false;
  EndAnimation(*this, Animation::TimedRecording);
  SetToggleIcon(aiPanel->recordToggle, bmpRecord);
  if (voiceRecorder != nullptr)
    aiPanel->AppendToInput(voiceRecorder->OnStopRecording());
  if (statusBar != nullptr)
    statusBar->SetGaugeValue(0);
  if (progressIndicator != nullptr)
    progressIndicator->SetValue(0);
}
