// Spoken input in the running main window. The test machine has no sound
// card: either the start-up probe found nothing and there is no recorder, or it
// found only ALSA's null device and the recorder's capture finds no device.
// The two speech toggles must still switch, exclude each other, say why
// nothing is recorded and leave no watcher behind; the voice-idle event sends
// the chat input like Send.
#include "GuiHarness.h"

#include "AiTestServer.h"
#include "ArtificialIntelligencePanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "VoiceRecorder.h"

#include <gtest/gtest.h>

#include <chrono>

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

  MyFrame* f = nullptr;
  ArtificialIntelligencePanel* page = nullptr;
};

TEST_F(Voice, TogglesWithoutACaptureDevice)
{
  VoiceRecorder* recorder = f->voiceRecorder;
  EXPECT_EQ(recorder != nullptr, f->audioCaptureAvailable);

  Press(page->voiceModeToggle, ID_VOICE_MODE, true);
  EXPECT_TRUE(f->isRecording);
  if (recorder == nullptr) {
    EXPECT_TRUE(Pane().Contains("No audio capture device")) << Pane();
    EXPECT_FALSE(f->voiceWatcherRunning);
    EXPECT_FALSE(f->voiceWatcher.joinable());
  } else if (!recorder->IsRunning()) {
    EXPECT_TRUE(Pane().Contains("No audio devices found!") || Pane().Contains("openStream failed")) << Pane();
  }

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
  if (recorder != nullptr)
    EXPECT_FALSE(recorder->IsRunning());
  Press(page->recordToggle, ID_RECORD_SPEECH_CONTINUOUS, true);
  Press(page->recordToggle, ID_RECORD_SPEECH_CONTINUOUS, false);
  EXPECT_FALSE(f->isRecording);
  EXPECT_FALSE(f->voiceWatcherRunning);

  // Voice mode off and on at once keeps a single watcher.
  Press(page->voiceModeToggle, ID_VOICE_MODE, true);
  Press(page->voiceModeToggle, ID_VOICE_MODE, false);
  Press(page->voiceModeToggle, ID_VOICE_MODE, true);
  EXPECT_EQ(f->voiceWatcherRunning.load(), recorder != nullptr);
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
  while (f->assistantBusy && std::chrono::steady_clock::now() < end)
    gui::Pump(20);
  gui::Pump(50);
  page->urlText->ChangeValue(savedUrl);
  ASSERT_EQ(server.RequestsTo("/llm").size(), 1u);
  EXPECT_NE(server.RequestsTo("/llm")[0].body.find("How thick is the cortex?"), std::string::npos);
  EXPECT_TRUE(page->chatInput->GetValue().empty());
}

}  // namespace
