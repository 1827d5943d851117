// Spoken input in the running main window. The test machine has no sound
// card: either the start-up probe found nothing and there is no recorder, or it
// found only ALSA's null device and the recorder's capture finds no device.
// The two speech toggles must still switch, exclude each other, say why
// nothing is recorded and leave no watcher behind; the voice-idle event sends
// the chat input like Send.
#include "GuiHarness.h"

#include "AiHttp.h"
#include "AiTestServer.h"
#include "DetachedThread.h"
#include "ArtificialIntelligencePanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "Settings.h"
#include "VoiceRecorder.h"

#include <gtest/gtest.h>

#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <wx/image.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class Voice : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    page = f->aiPanel;
    f->outputPane->Clear();
  }

  void TearDown() override
  {
    if (page == nullptr)
      return;
    page->recordToggle->SetValue(false);
    page->voiceModeToggle->SetValue(false);
    f->isRecording = false;
    page->chatInput->Clear();
    f->outputPane->Clear();
    if (f->voiceRecorder != nullptr)
      f->voiceRecorder->captureStandIn = nullptr;
    if (madeRecorder) {
      f->DestroyVoiceRecorder();
      f->audioCaptureAvailable = savedAvailable;
      madeRecorder = false;
    }
  }

  // A recorder whose capture opens, or does not, as `opens` says, whatever
  // devices this machine has.
  VoiceRecorder& StandInMicrophone(bool opens)
  {
    if (f->voiceRecorder == nullptr) {
      savedAvailable = f->audioCaptureAvailable;
      madeRecorder = true;
      f->audioCaptureAvailable = true;
      f->CreateVoiceRecorder();
    }
    f->voiceRecorder->captureStandIn = [opens] { return opens; };
    return *f->voiceRecorder;
  }

  // A press as the user makes it: the toggle changes, and its event goes through the wiring.
  void Press(MyBitmapToggleButton* toggle, int id, bool down)
  {
    toggle->SetValue(down);
    wxCommandEvent event(wxEVT_TOGGLEBUTTON, id);
    event.SetEventObject(toggle);
    event.SetInt(down ? 1 : 0);
    toggle->GetEventHandler()->ProcessEvent(event);
    gui::Pump(20);
  }

  wxString Pane() { return f->outputPane->GetValue(); }

  // The toggle shows this bitmap (compared pixel by pixel).
  static bool Shows(MyBitmapToggleButton* toggle, const wxBitmap& bitmap)
  {
    const wxImage shown = toggle->GetBitmap().ConvertToImage(), wanted = bitmap.ConvertToImage();
    return shown.GetSize() == wanted.GetSize() &&
           std::memcmp(shown.GetData(), wanted.GetData(), 3u * shown.GetWidth() * shown.GetHeight()) == 0;
  }

  MyFrame* f = nullptr;
  ArtificialIntelligencePanel* page = nullptr;
  bool madeRecorder = false, savedAvailable = false;
};

// Without a capture that opens, each speech toggle goes back up with its idle
// icon and nothing records; the pane says why. Once with this machine's own
// devices (a recorder may not even be made), once with a device that fails.
TEST_F(Voice, SpeechTogglesGoBackUpWhenNoCaptureOpens)
{
  ASSERT_FALSE(Shows(page->recordToggle, f->bmpRecording)) << "the icons cannot be told apart";
  for (const bool standIn : {false, true}) {
    SCOPED_TRACE(standIn ? "a device that does not open" : "this machine's devices");
    if (standIn)
      StandInMicrophone(false);
    else if (f->voiceRecorder != nullptr && f->audioCaptureAvailable)
      continue;  // this machine can record: nothing to see here
    struct Case {
      MyBitmapToggleButton* toggle;
      int id;
      const wxBitmap& idle;
      bool pushToTalk;
    };
    for (const Case& c : {Case{page->voiceModeToggle, ID_VOICE_MODE, f->bmpRecordSend, false},
                          Case{page->recordToggle, ID_RECORD_SPEECH_CONTINUOUS, f->bmpRecord, false},
                          Case{page->recordToggle, ID_RECORD_SPEECH_CONTINUOUS, f->bmpRecord, true}}) {
      SCOPED_TRACE(c.pushToTalk ? "push to talk" : c.id == ID_VOICE_MODE ? "voice mode" : "record speech");
      f->outputPane->Clear();
      if (c.pushToTalk) {
        c.toggle->SetValue(true);
        wxCommandEvent press(wxEVT_TOGGLEBUTTON, c.id);
        f->OnRecordSpeech(press);
      } else {
        Press(c.toggle, c.id, true);
      }
      EXPECT_FALSE(c.toggle->GetValue());
      EXPECT_TRUE(Shows(c.toggle, c.idle));
      EXPECT_FALSE(f->isRecording);
      EXPECT_FALSE(f->timedRecording);
      EXPECT_FALSE(f->voiceWatcherRunning);
      EXPECT_TRUE(Pane().Contains("speech input is not available") ||
                  Pane().Contains("Speech input is not available"))
          << Pane();
    }
  }
}

// The two speech toggles hand the capture over to each other.
TEST_F(Voice, TogglesHandOverTheCapture)
{
  VoiceRecorder* recorder = &StandInMicrophone(true);
  Press(page->voiceModeToggle, ID_VOICE_MODE, true);
  EXPECT_TRUE(f->isRecording);
  EXPECT_TRUE(Shows(page->voiceModeToggle, f->bmpRecordingSend));

  // "Record speech" releases voice mode and keeps recording on.
  Press(page->recordToggle, ID_RECORD_SPEECH_CONTINUOUS, true);
  EXPECT_FALSE(page->voiceModeToggle->GetValue());
  EXPECT_TRUE(f->isRecording);
  EXPECT_FALSE(f->voiceWatcherRunning);

  // And voice mode releases "Record speech".
  Press(page->voiceModeToggle, ID_VOICE_MODE, true);
  EXPECT_FALSE(page->recordToggle->GetValue());
  EXPECT_TRUE(f->isRecording);

  Press(page->voiceModeToggle, ID_VOICE_MODE, false);
  EXPECT_FALSE(f->isRecording);
  EXPECT_FALSE(f->userSpeaking);
  EXPECT_FALSE(f->voiceWatcherRunning);
  EXPECT_FALSE(f->voiceWatcher.joinable());
  EXPECT_FALSE(recorder->IsRunning());
  Press(page->recordToggle, ID_RECORD_SPEECH_CONTINUOUS, true);
  Press(page->recordToggle, ID_RECORD_SPEECH_CONTINUOUS, false);
  EXPECT_FALSE(f->isRecording);
  EXPECT_FALSE(f->voiceWatcherRunning);

  // Voice mode off and on at once keeps a single watcher.
  Press(page->voiceModeToggle, ID_VOICE_MODE, true);
  Press(page->voiceModeToggle, ID_VOICE_MODE, false);
  Press(page->voiceModeToggle, ID_VOICE_MODE, true);
  EXPECT_TRUE(f->voiceWatcherRunning);
  Press(page->voiceModeToggle, ID_VOICE_MODE, false);
  EXPECT_FALSE(f->voiceWatcher.joinable());
}

// A watcher thread that the system refuses leaves voice mode as it was before
// the press, says why, and a later press starts one.
TEST_F(Voice, ARefusedWatcherLeavesVoiceModeOff)
{
  StandInMicrophone(true);
  ThreadStartRefusal() = [] { return true; };
  Press(page->voiceModeToggle, ID_VOICE_MODE, true);
  ThreadStartRefusal() = nullptr;
  EXPECT_FALSE(f->voiceWatcherRunning);
  EXPECT_FALSE(f->voiceWatcher.joinable());
  EXPECT_FALSE(page->voiceModeToggle->GetValue());
  EXPECT_FALSE(f->isRecording);
  EXPECT_TRUE(Pane().Contains("Voice mode could not start: no thread for it")) << Pane();
  Press(page->voiceModeToggle, ID_VOICE_MODE, true);
  EXPECT_TRUE(f->voiceWatcherRunning);
  Press(page->voiceModeToggle, ID_VOICE_MODE, false);
  EXPECT_FALSE(f->voiceWatcher.joinable());
}

TEST_F(Voice, IdleTriggerSendsTheChatInput)
{
  AiTestServer server;
  const wxString savedUrl = page->urlText->GetValue();
  page->urlText->ChangeValue(server.Url());
  server.Set("/llm", {200, {{"Content-Type", "application/json"}}, "{\"text\":\"Fine.\"}"});
  page->chatInput->SetValue("How thick is the cortex?");
  wxQueueEvent(f, new wxThreadEvent(EVT_VOICE_IDLE_TRIGGER));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (server.RequestsTo("/llm").empty() && std::chrono::steady_clock::now() < end)
    gui::Pump(20);
  while (f->chatRequestsPending > 0 && std::chrono::steady_clock::now() < end)
    gui::Pump(20);
  gui::Pump(50);
  page->urlText->ChangeValue(savedUrl);
  ASSERT_EQ(server.RequestsTo("/llm").size(), 1u);
  EXPECT_NE(server.RequestsTo("/llm")[0].body.find("How thick is the cortex?"), std::string::npos);
  EXPECT_TRUE(page->chatInput->GetValue().empty());
}

// 44.1 kHz stereo blocks of 256 frames: silence, or a voiced tone for ms milliseconds.
void Feed(VoiceRecorder& recorder, bool tone, int ms, size_t& frameIndex)
{
  const size_t frames = static_cast<size_t>(ms) * 44100 / 1000;
  std::vector<float> block;
  for (size_t done = 0; done < frames; done += 256) {
    const size_t n = std::min<size_t>(256, frames - done);
    block.assign(n * 2, 0.0f);
    for (size_t i = 0; i < n && tone; ++i, ++frameIndex) {
      const double t = static_cast<double>(frameIndex) / 44100;
      const double v = 0.25 * (std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 440 * t) +
                               0.3 * std::sin(2 * M_PI * 880 * t)) *
                       (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t));
      block[2 * i] = block[2 * i + 1] = static_cast<float>(v);
    }
    if (!tone)
      frameIndex += n;
    recorder.OnAudioBlock(block.data(), n);
  }
}

// The continuous path without a device: captured blocks handed straight to the
// recorder are segmented, transcribed by the server and appended to the input.
TEST_F(Voice, SegmentsAreTranscribedIntoTheInput)
{
  AiTestServer server;
  server.Set("/stt_raw", {200, {}, "{\"text\":\" hello there\"}"});
  auto* url = new wxTextCtrl(f, wxID_ANY, server.Url() + "/");
  auto* input = new wxTextCtrl(f, wxID_ANY);
  std::vector<bool> states;
  {
    VoiceRecorder recorder;
    recorder.SetPanelInput(input);
    recorder.SetUrlControl(url);
    recorder.SetSessionId("feedface");
    recorder.SetSpeechStateCallback([&states](bool speaking) { states.push_back(speaking); });
    recorder.OnStartContinuous();  // finds no device, but keeps its detector
    if (recorder.IsRunning()) {
      recorder.OnStopContinuous();
      GTEST_SKIP() << "this machine captures real sound";
    }
    size_t at = 0;
    Feed(recorder, false, 500, at);
    Feed(recorder, true, 2000, at);
    Feed(recorder, false, 1200, at);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (input->GetValue().empty() && std::chrono::steady_clock::now() < end)
      gui::Pump(20);
    gui::Pump(100);
  }
  EXPECT_EQ(input->GetValue(), "hello there ");
  EXPECT_EQ(states, (std::vector<bool>{true, false}));
  const auto requests = server.RequestsTo("/stt_raw");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.at("x-session-id"), "feedface");
  // About 0.2 s before the speech, 2 s of it, 0.8 s of quiet and 0.1 s more, as 16-bit samples at 16 kHz.
  EXPECT_NEAR(static_cast<double>(requests[0].body.size()), 3.1 * 16000 * 2, 0.15 * 16000 * 2);

  // A transcript that arrives after the recorder has gone changes nothing.
  wxThreadEvent* late = new wxThreadEvent(EVT_STT_PARTIAL);
  late->SetString("late");
  input->GetEventHandler()->QueueEvent(late);
  gui::Pump(50);
  EXPECT_EQ(input->GetValue(), "hello there ");
  url->Destroy();
  input->Destroy();
}

// Open TCP connections of this machine to a port of the loopback interface,
// as the kernel lists them (a client's end counts, accepted or not).
int ConnectionsTo(const std::string& url)
{
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  int open = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "01" && std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16) == port)
      ++open;
  }
  return open;
}

// Segments spoken while the server is slow wait their turn: one request is
// out at a time, and the texts reach the input in the order spoken.
TEST_F(Voice, SegmentsWaitTheirTurnAndArriveInTheOrderSpoken)
{
  AiTestServer server;
  AiTestServer::Reply first{200, {}, "{\"text\":\"one\"}"};
  first.held = true;
  server.Queue("/stt_raw", first);
  server.Queue("/stt_raw", {200, {}, "{\"text\":\"two\"}"});
  server.Queue("/stt_raw", {200, {}, "{\"text\":\"three\"}"});
  auto* url = new wxTextCtrl(f, wxID_ANY, server.Url());
  auto* input = new wxTextCtrl(f, wxID_ANY);
  int openWhileHeld = -1;
  {
    VoiceRecorder recorder;
    recorder.SetPanelInput(input);
    recorder.SetUrlControl(url);
    recorder.OnStartContinuous();
    if (recorder.IsRunning()) {
      recorder.OnStopContinuous();
      GTEST_SKIP() << "this machine captures real sound";
    }
    size_t at = 0;
    Feed(recorder, false, 500, at);
    for (int i = 0; i < 3; ++i) {
      Feed(recorder, true, 2000, at);
      Feed(recorder, false, 1200, at);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (server.Holding() == 0 && std::chrono::steady_clock::now() < end)
      gui::Pump(20);
    gui::Pump(500);  // time enough for any other request to connect
    openWhileHeld = ConnectionsTo(server.Url());
    server.Release();
    end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (input->GetValue() != "one two three " && std::chrono::steady_clock::now() < end)
      gui::Pump(20);
  }
  EXPECT_EQ(openWhileHeld, 1);
  EXPECT_EQ(input->GetValue(), "one two three ");
  EXPECT_EQ(server.RequestsTo("/stt_raw").size(), 3u);
  url->Destroy();
  input->Destroy();
}

// Speech goes to a server on another machine only after the question was
// answered, and then to that server only.
TEST_F(Voice, SpeechAsksBeforeAudioLeaves)
{
  AiTestServer server, other;
  server.Set("/stt_raw", {200, {}, "{\"text\":\"spoken\"}"});
  other.Set("/stt_raw", {200, {}, "{\"text\":\"elsewhere\"}"});
  VoiceRecorder* recorder = &StandInMicrophone(true);
  const wxString savedUrl = page->urlText->GetValue();
  const bool savedWarning = f->showDataTransferWarning;
  page->urlText->SetValue(server.Url());
  SetLoopbackCountsAsRemote(true);
  f->showDataTransferWarning = true;
  std::vector<wxString> asked;
  bool agree = false;
  f->dataTransferQuestion = [&](const wxString& message, bool&) {
    asked.push_back(message);
    return agree;
  };
  const auto restore = [&]() {
    Press(page->recordToggle, ID_RECORD_SPEECH_CONTINUOUS, false);
    f->dataTransferQuestion = nullptr;
    f->showDataTransferWarning = savedWarning;
    f->unencryptedServersAccepted.clear();
    SetLoopbackCountsAsRemote(false);
    page->urlText->SetValue(savedUrl);
  };

  // Refused: neither toggle starts a capture.
  Press(page->recordToggle, ID_RECORD_SPEECH_CONTINUOUS, true);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_FALSE(page->recordToggle->GetValue());
  EXPECT_FALSE(f->isRecording);
  EXPECT_TRUE(Pane().Contains("Cancelled"));
  Press(page->voiceModeToggle, ID_VOICE_MODE, true);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(page->voiceModeToggle->GetValue());
  EXPECT_FALSE(f->isRecording);
  EXPECT_FALSE(f->voiceWatcherRunning);
  if (!asked.empty())
    EXPECT_TRUE(asked[0].Contains("is not encrypted"));

  agree = true;
  Press(page->recordToggle, ID_RECORD_SPEECH_CONTINUOUS, true);
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_TRUE(page->recordToggle->GetValue());
  size_t at = 0;
  Feed(*recorder, false, 500, at);
  Feed(*recorder, true, 2000, at);
  Feed(*recorder, false, 1200, at);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (page->chatInput->GetValue().empty() && std::chrono::steady_clock::now() < end)
    gui::Pump(20);
  EXPECT_EQ(page->chatInput->GetValue(), "spoken ");
  EXPECT_EQ(server.RequestsTo("/stt_raw").size(), 1u);

  // A server typed in while recording was never agreed to: it gets nothing.
  page->urlText->SetValue(other.Url());
  Feed(*recorder, true, 2000, at);
  Feed(*recorder, false, 1200, at);
  gui::Pump(1000);
  EXPECT_TRUE(other.RequestsTo("/stt_raw").empty());
  EXPECT_EQ(page->chatInput->GetValue(), "spoken ");
  restore();
}

// Push-to-talk: blocks from the stream callback are kept whole and sent at the stop.
TEST_F(Voice, PushToTalkStopTranscribesTheTake)
{
  AiTestServer server;
  auto* url = new wxTextCtrl(f, wxID_ANY, server.Url());
  VoiceRecorder recorder;
  recorder.SetUrlControl(url);
  VoiceRecorder* target = &recorder;
  const std::vector<float> second(2 * 256 * 172, 0.1f);  // about 1 s of stereo at the default format
  const auto capture = [&]() {
    for (size_t at = 0; at < second.size(); at += 512)
      VoiceRecorder::record(nullptr, const_cast<float*>(second.data() + at), 256, 0.0, 0, &target);
  };

  recorder.OnStartRecording();
  const bool realDevice = recorder.IsRunning();
  EXPECT_FALSE(realDevice);
  EXPECT_EQ(recorder.OnStopRecording(), "No audio captured.\n");

  server.Queue("/stt_raw", {200, {}, "{\"text\":\"one second\"}"});
  capture();
  EXPECT_EQ(recorder.OnStopRecording(), "one second");
  ASSERT_EQ(server.RequestsTo("/stt_raw").size(), 1u);
  // Resampled to 16 kHz mono, 2 bytes a sample.
  EXPECT_EQ(server.RequestsTo("/stt_raw")[0].body.size(), 2u * 15975);

  // While speech output plays, captured blocks are dropped.
  recorder.PauseRecognition();
  capture();
  recorder.ResumeRecognition();
  EXPECT_EQ(recorder.OnStopRecording(), "No audio captured.\n");

  server.Queue("/stt_raw", {500, {}, ""});
  capture();
  EXPECT_EQ(recorder.OnStopRecording(), "ASR request failed.\n");
  url->ChangeValue("http://127.0.0.1:1");
  capture();
  EXPECT_EQ(recorder.OnStopRecording(), "ASR request failed.\n");
  recorder.SetUrlControl(nullptr);
  url->Destroy();
}

// The push-to-talk command (no control carries it) runs the countdown; the
// tick past the limit ends the take and appends what the recorder returns.
// The countdown shares the animation timer: neither the volume toggle nor the
// commands that end the view animations stop it.
TEST_F(Voice, PushToTalkEndsAtTheRecordingLength)
{
  StandInMicrophone(true);
  wxSpinCtrl* length = f->settings->gptPanel->recordingLength;
  const int savedLength = length->GetValue();
  length->SetValue(1);
  page->chatInput->Clear();
  page->recordToggle->SetValue(true);
  wxCommandEvent press(wxEVT_TOGGLEBUTTON, ID_RECORD_SPEECH_CONTINUOUS);
  f->OnRecordSpeech(press);
  EXPECT_TRUE(f->timedRecording);
  EXPECT_TRUE(f->isRecording);
  EXPECT_TRUE(f->animationTimer->IsRunning());
  wxCommandEvent volume(wxEVT_TOGGLEBUTTON, ID_VOLUME_RENDERING);
  f->OnSetVolumeRendering(volume);
  f->StopRotateAndScroll();
  EXPECT_TRUE(f->timedRecording);
  EXPECT_TRUE(f->animationTimer->IsRunning());
  EXPECT_EQ(f->animationTimer->GetInterval(), 100);

  f->aiPanel->recordingStartTime = std::chrono::steady_clock::now() - std::chrono::seconds(3);
  wxTimerEvent tick(*f->animationTimer);
  f->OnTimer(tick);
  EXPECT_FALSE(f->timedRecording);
  EXPECT_FALSE(f->isRecording);
  EXPECT_FALSE(f->animationTimer->IsRunning());
  EXPECT_EQ(page->chatInput->GetValue(), "No audio captured.\n");
  length->SetValue(savedLength);
}

}  // namespace
