// The AI segmentation client in the running main window against a scripted
// loopback server: Connect and the picker, Run with its replies and polling,
// the prompts, the mask prompt, the propagation and the reset.
#include "GuiHarness.h"

#include "AiClient.h"
#include "AiHttp.h"
#include "AiRequestQueue.h"
#include "AiTestServer.h"
#include "ArtificialIntelligencePanel.h"
#include "CancelProgress.h"
#include "CommandGateWindow.h"
#include "CustomMessageDialog.h"
#include "DataViewTreePopup.h"
#include "HandleMouse.h"
#include "ImageWriters.h"
#include "Identifiers.h"
#include "LoadMaskPanel.h"
#include "MyClasses.h"
#include "QCTPanel.h"
#include "SegmentPanel.h"
#include "WindowYield.h"
#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/dataview.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <vtkRenderer.h>

#include <itkImageRegionIterator.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

using Volume = MyFrame::ImageType;

const char kCatalogue[] = R"({"groups":[
  {"group":"CT","items":[
    {"kind":"leaf","label":"Organs","input_mode":"volume","supports":{"box":true,"point":true}},
    {"kind":"option","label":"Device","selected":"cpu","choices":["gpu","cpu"]},
    {"label":"Slices","input_mode":"slice"},
    {"label":"Chat","input_mode":"none"},
    {"label":"Orvalin","input_mode":"none"},
    {"label":"CT_Interactive","input_mode":"none"}]},
  {"group":"Other","items":[{"label":"Tracker"}]}]})";

AiTestServer::Reply Json(const std::string& body, int status = 200)
{
  return {status, {{"Content-Type", "application/json"}}, body};
}

std::string Le16(const std::vector<unsigned>& values)
{
  std::string body;
  for (unsigned v : values) {
    body += static_cast<char>(v & 0xFF);
    body += static_cast<char>(v >> 8);
  }
  return body;
}

class AiClient : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    page = f->aiPanel;
    savedUrl = page->urlText->GetValue();
    savedWarning = f->showDataTransferWarning;
    page->urlText->ChangeValue(server.Url() + "/");
    server.Set("/info/", Json(kCatalogue));
    server.Set("/stop", Json("{}"));
    savedQuestions = f->fileQuestions;
    savedBox = f->cropBox;
    savedLabel = f->currentLabel;
    savedLabelCount = f->segmentPanel->numberOfLabels;
    savedSelection = f->segmentPanel->labelCombo->GetSelection();
    f->fileQuestions.combine = [] { return MaskCombine::Replace; };
    f->outputPane->Clear();  // what an earlier test printed must not answer this one's waits
  }

  void TearDown() override
  {
    Settled();
    AiState(*f).pollFailures = 0;
    AiState(*f).pollAttemptGapMs = 2000;
    AiState(*f).pollTimeoutMs = 30000;
    MyFrame::MouseState& mouse = f->Mouse();
    mouse.keyDown = [](wxKeyCode key) { return wxGetKeyState(key); };
    mouse.buttons = [] { return wxGetMouseState(); };
    f->aiPollTimer.Stop();
    page->runToggle->SetValue(false);
    AiState(*f).serverModel = false;
    page->modelCombo->Enable();
    page->modelCombo->SetValue("");
    f->capabilities = MyFrame::ModelCapabilities();
    f->modelCatalogue.clear();
    page->modelPopup->SetGroups({});
    page->modelPopup->SetCurrentValue("");
    for (wxWindow* tool : std::initializer_list<wxWindow*>{
             page->boxToggle, page->pointToggle, page->maskButton, page->propagateButton, page->resetButton,
             page->recordToggle, page->voiceModeToggle, page->attachButton, page->sendButton, page->ttsToggle}) {
      if (auto* toggle = dynamic_cast<wxBitmapToggleButton*>(tool))
        toggle->SetValue(false);
      tool->Disable();
    }
    page->urlText->ChangeValue(savedUrl);
    f->showDataTransferWarning = savedWarning;
    f->dataTransferQuestion = nullptr;
    SetLoopbackCountsAsRemote(false);
    f->unencryptedServersAccepted.clear();
    f->fileQuestions = savedQuestions;
    f->cropBox = savedBox;
    // An installed result may have raised the label count to its largest label.
    f->SetNumberOfLabels(savedLabelCount);
    f->segmentPanel->labelCombo->SetSelection(savedSelection);
    f->currentLabel = savedLabel;
    if (f->imageShown)
      f->Minimalclear();
    f->StopSAM();
    gui::Pump(20);
  }

  // Connect, and its reply applied.
  void Connect()
  {
    wxCommandEvent click(wxEVT_BUTTON, ID_AI_CONNECT);
    f->OnConnect(click);
    Settled();
  }

  // Run pressed or released; a release waits for the answer to its Stop.
  void PressRun(bool pressed)
  {
    page->runToggle->SetValue(pressed);
    wxCommandEvent toggle(wxEVT_TOGGLEBUTTON, ID_AI_RUN);
    f->OnRun(toggle);
    if (!pressed)
      Settled();
  }

  // Pumps events until every request of the AI page has been answered and applied.
  bool Settled()
  {
    return WaitFor([&] { return AiRequests(*f).Idle(); });
  }

  // A left click on voxel (x, y) of view 3's slice, through the view window
  // as the user gives it (the handlers read the pointer from the system).
  // False when the pointer cannot be moved on this display.
  bool ClickVoxel(double x, double y)
  {
    vtkRenderer* r = f->renderer[2];
    r->SetWorldPoint(x, y, f->slice[2], 1);
    r->WorldToDisplay();
    double d[3];
    r->GetDisplayPoint(d);
    const wxPoint at(static_cast<int>(std::lround(d[0])), r->GetSize()[1] - static_cast<int>(std::lround(d[1])));
    wxWindow* view = f->viewWindow[2];
    view->WarpPointer(at.x, at.y);
    gui::Pump(20);
    if (wxGetMousePosition() - view->GetScreenPosition() != at)
      return false;
    MyFrame::MouseState& mouse = f->Mouse();
    mouse.keyDown = [](wxKeyCode) { return false; };
    for (const wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
      wxMouseState buttons;
      buttons.SetLeftDown(type == wxEVT_LEFT_DOWN);
      mouse.buttons = [buttons] { return buttons; };
      wxMouseEvent event(type);
      event.SetEventObject(view);
      event.SetId(view->GetId());
      event.SetPosition(at);
      view->GetEventHandler()->ProcessEvent(event);
    }
    return true;
  }

  // Run pressed for a model whose server answers 202: the first poll is due, its timer stopped.
  bool StartAcceptedRun(const char* model)
  {
    Choose(model);
    server.Set("/initmodel", {202, {}, "queued"});
    PressRun(true);
    const bool accepted = WaitFor([&] { return PaneHas("Processing on server..."); });
    f->aiPollTimer.Stop();
    return accepted;
  }

  // The grey volume shown with the point tool armed for the volume model; the
  // server holds its answer to a prediction (label 2 everywhere) until released.
  void HoldPointPredictions()
  {
    ShowVolume();
    f->FitAll();
    gui::Pump(50);
    Choose("Organs");
    ArmPointTool();
    std::string pixels;
    for (int i = 0; i < 48; ++i)
      pixels += i == 0 ? "2" : ",2";
    AiTestServer::Reply held = Json(R"({"width":8,"height":6,"pixels":[)" + pixels + "]}");
    held.held = true;
    server.Set("/infer", held);
  }

  // The point tool pressed and usable, as after a model run that offers points.
  void ArmPointTool()
  {
    page->pointToggle->Enable();
    page->pointToggle->SetValue(true);
  }

  // Pumps events until the condition holds or five seconds have passed.
  bool WaitFor(const std::function<bool()>& condition)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end)
        return false;
      gui::Pump(20);
    }
    return true;
  }

  bool PaneHas(const wxString& text) { return f->outputPane->GetValue().Contains(text); }

  void Choose(const wxString& model) { page->modelCombo->SetValue(model); }

  // A grey 8 x 6 x 4 volume (value x + 1) shown with the crop box over all of it.
  void ShowVolume(int sx = 8, int sy = 6, int sz = 4)
  {
    gui::ShowGreyVolume(gui::GreyVolume(static_cast<unsigned>(sx), static_cast<unsigned>(sy), static_cast<unsigned>(sz),
                                        [](unsigned x, unsigned, unsigned) { return static_cast<float>(x + 1); }),
                        0);
    f->cropBox = {{0, double(sx - 1), 0, double(sy - 1), 0, double(sz - 1)}};
    f->Render();
    gui::Pump(20);
  }

  MyFrame* f = nullptr;
  ArtificialIntelligencePanel* page = nullptr;
  AiTestServer server;
  wxString savedUrl;
  bool savedWarning = true;
  FileQuestions savedQuestions;
  std::array<double, 6> savedBox{};
  int savedLabel = 1, savedLabelCount = 24, savedSelection = 0;
};

TEST_F(AiClient, ConnectFillsCatalogueAndPicker)
{
  Connect();
  EXPECT_TRUE(PaneHas("Connected."));
  ASSERT_EQ(f->modelCatalogue.size(), 6u);
  EXPECT_TRUE(f->modelCatalogue[0].supportsBox);
  EXPECT_EQ(f->FindModelInfoByName("Slices"), &f->modelCatalogue[1]);
  EXPECT_EQ(f->FindModelInfoByName("slices"), nullptr);
  EXPECT_EQ(page->modelCombo->GetValue(), "Organs");
  EXPECT_EQ(page->modelPopup->GetStringValue(), "Organs");
  const std::string session = f->sessionId;
  EXPECT_EQ(session.size(), 16u);

  const auto requests = server.RequestsTo("/info/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].headers.count("x-session-id"), 0u);
  EXPECT_EQ(requests[0].headers.at("user-agent"), "curl/8.1.2");
  EXPECT_EQ(requests[0].headers.at("accept"), "application/json");

  DataViewTreePopup* picker = page->modelPopup;
  wxDataViewTreeStore* store = picker->GetStore();
  ASSERT_EQ(store->GetChildCount(wxDataViewItem(nullptr)), 2u);
  const wxDataViewItem ct = store->GetNthChild(wxDataViewItem(nullptr), 0);
  EXPECT_EQ(picker->GetItemText(ct), "CT");
  ASSERT_EQ(store->GetChildCount(ct), 6u);
  const wxDataViewItem option = store->GetNthChild(ct, 1);
  EXPECT_EQ(picker->GetItemText(option), "Device: cpu");
  EXPECT_EQ(store->GetChildCount(option), 2u);
  EXPECT_EQ(picker->CalcVisibleRowCount(), 2);
  EXPECT_GE(picker->PopupWidth(), page->modelCombo->GetSize().x);

  // A chosen value is kept by option label across the next catalogue.
  picker->ApplyOptionChoice("Device", "gpu");
  EXPECT_EQ(picker->GetItemText(option), "Device: gpu");
  Connect();
  const wxDataViewItem again = store->GetNthChild(store->GetNthChild(wxDataViewItem(nullptr), 0), 1);
  EXPECT_EQ(picker->GetItemText(again), "Device: gpu");
  EXPECT_EQ(f->sessionId, session);
}

TEST_F(AiClient, FailedConnectKeepsCatalogueAndPicker)
{
  Connect();
  ASSERT_EQ(f->modelCatalogue.size(), 6u);
  struct Case {
    AiTestServer::Reply reply;
    const char* message;
  };
  const Case cases[] = {
      {Json("{}", 500), "HTTP error: 500"},
      {{500, {}, "Internal Server Error\nTraceback (most recent call last):"},
       "HTTP error: 500: Internal Server Error"},
      {{204, {}, ""}, "JSON parse error from /info/: "},
      {Json(R"({"groups":[{"items":[{"label":"A"},{"kind":"option","label":"O","choices":[1]}]}]})"),
       "JSON parse error from /info/: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    f->outputPane->Clear();
    server.Queue("/info/", c.reply);
    Connect();
    EXPECT_TRUE(PaneHas(c.message));
    EXPECT_EQ(f->modelCatalogue.size(), 6u);
    EXPECT_EQ(page->modelPopup->GetStore()->GetChildCount(wxDataViewItem(nullptr)), 2u);
  }
  f->outputPane->Clear();
  page->urlText->ChangeValue("http://127.0.0.1:1");
  Connect();
  EXPECT_TRUE(PaneHas("cURL error: ")) << f->outputPane->GetValue();
  page->urlText->ChangeValue("");
  Connect();
  EXPECT_TRUE(PaneHas("cURL error: "));
}

TEST_F(AiClient, RunWithoutImageThenStop)
{
  Connect();
  Choose("Chat");
  f->cropBox = {{0, 0, 0, 0, 0, 0}};  // without an image the frame count is the crop depth: 1
  server.Set("/initmodel", Json(R"({"capabilities":{"region":true,"point":true,"reset":true,"mask":true,)"
                                R"("apply_4d":true,"llm_chat":true,"llm_attach":true},"message":"ready!"})"));
  PressRun(true);
  EXPECT_FALSE(page->modelCombo->IsEnabled());
  ASSERT_TRUE(WaitFor([&] { return PaneHas("ready!"); }));
  const auto init = server.RequestsTo("/initmodel");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].body, R"({"model":"Chat","activate":true})");
  EXPECT_EQ(init[0].headers.at("x-session-id"), f->sessionId);
  EXPECT_EQ(init[0].headers.at("content-type"), "application/json");
  EXPECT_TRUE(server.RequestsTo("/upload_chunk").empty());
  EXPECT_TRUE(page->modelCombo->IsEnabled());
  EXPECT_TRUE(page->runToggle->GetValue());
  EXPECT_TRUE(page->boxToggle->IsEnabled());
  EXPECT_TRUE(page->pointToggle->IsEnabled());
  EXPECT_TRUE(page->resetButton->IsEnabled());
  EXPECT_TRUE(page->sendButton->IsEnabled());
  EXPECT_TRUE(page->attachButton->IsEnabled());
  EXPECT_FALSE(page->voiceModeToggle->IsEnabled());  // needs llm_record as well
  EXPECT_FALSE(page->maskButton->IsEnabled());       // a single frame
  EXPECT_FALSE(page->propagateButton->IsEnabled());

  PressRun(false);
  EXPECT_EQ(server.RequestsTo("/stop").size(), 1u);
  EXPECT_TRUE(PaneHas("Model stopped and memory cleared."));
  EXPECT_FALSE(page->boxToggle->IsEnabled());
  EXPECT_FALSE(page->sendButton->IsEnabled());
  EXPECT_TRUE(page->modelCombo->IsEnabled());
}

// A run that cannot start says why and leaves Run released: nothing is on the
// server, so nothing is stopped there, neither now nor when the window closes.
TEST_F(AiClient, RunRefusals)
{
  const auto refused = [&](const wxString& message) {
    EXPECT_TRUE(PaneHas(message)) << f->outputPane->GetValue();
    EXPECT_FALSE(page->runToggle->GetValue()) << "Run shows pressed with nothing running";
    EXPECT_TRUE(page->modelCombo->IsEnabled());
  };
  // Before any Connect there is no model to run, and the line says why.
  Choose("Organs");
  PressRun(true);
  refused("Not connected: press Connect to get the server's models first.");
  EXPECT_FALSE(PaneHas("Unknown model selected."));
  server.Forget();
  f->outputPane->Clear();
  Connect();
  struct Case {
    const char* model;
    const char* message;
  };
  for (const Case& c : {Case{"Nobody", "Unknown model selected."},
                        Case{"Organs", "No image loaded. Please open an image before running this model."},
                        Case{"Slices", "No image loaded. Please open an image before running this model."}}) {
    SCOPED_TRACE(c.model);
    f->outputPane->Clear();
    Choose(c.model);
    PressRun(true);
    refused(c.message);
  }

  ShowVolume();
  f->image->FillBuffer(0.0f);
  f->outputPane->Clear();
  Choose("Organs");
  PressRun(true);
  refused(wxString::FromUTF8("Volume is ALL ZEROS before upload \xE2\x80\x94 aborting."));

  gui::Pump(50);
  EXPECT_TRUE(server.RequestsTo("/initmodel").empty());
  EXPECT_TRUE(server.RequestsTo("/stop").empty());
  EXPECT_FALSE(PaneHas("Model stopped and memory cleared."));
  EXPECT_FALSE(StopModelAtClose(*f, 2000));
  EXPECT_TRUE(server.RequestsTo("/stop").empty()) << "closing stopped a model that never ran";
}

TEST_F(AiClient, AcceptedRunIsPolledToItsResult)
{
  Connect();
  Choose("Chat");
  server.Set("/initmodel", {202, {}, "queued"});
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("Processing on server..."); }));
  EXPECT_TRUE(f->aiPollTimer.IsRunning());
  EXPECT_FALSE(page->modelCombo->IsEnabled());
  f->aiPollTimer.Stop();
  f->statusBar->SetGaugeValue(0);

  server.Queue("/getresult", {204, {{"X-Progress-Phase", "encoding"}}, ""});
  server.Queue("/getresult", Json(R"({"frames":1})"));
  wxTimerEvent tick;
  f->OnPollTimer(tick);
  // The poll runs on a worker; the window goes on meanwhile.
  ASSERT_TRUE(WaitFor([&] { return f->aiPollTimer.IsRunning(); }));
  EXPECT_EQ(f->statusBar->GetGauge()->GetValue(), 1);
  EXPECT_EQ(f->statusBar->GetStatusText(1), "encoding");
  EXPECT_TRUE(f->aiPollTimer.IsRunning());
  f->aiPollTimer.Stop();
  f->OnPollTimer(tick);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("SAM2 initialized."); }));
  EXPECT_FALSE(f->aiPollTimer.IsRunning());
  EXPECT_EQ(f->statusBar->GetStatusText(1), "") << "the phase of an ended poll stays in the status bar";
  EXPECT_TRUE(page->runToggle->GetValue()) << "the initialised model is still on the server";
  EXPECT_TRUE(page->modelCombo->IsEnabled());
  EXPECT_TRUE(page->boxToggle->IsEnabled());
  EXPECT_TRUE(page->resetButton->IsEnabled());
  EXPECT_FALSE(page->maskButton->IsEnabled());
  const auto polls = server.RequestsTo("/getresult");
  ASSERT_EQ(polls.size(), 2u);
  EXPECT_EQ(polls[0].headers.at("x-session-id"), f->sessionId);
  f->statusBar->SetStatusText("", 1);
}

// A polled result must describe the region that was sent; one of another size
// has no known place and changes nothing.
TEST_F(AiClient, PolledResultOfAnotherSizeIsRefused)
{
  Connect();
  ShowVolume(4, 3, 2);
  f->MakeEmptyMask();
  f->OpenImageMask();
  f->cropBox = {{1, 2, 0, 1, 1, 1}};  // 2 x 2 x 1 from (1, 0, 1)
  Choose("Organs");
  server.Set("/upload_chunk", {200, {}, "ok"});
  server.Set("/initmodel", {202, {}, "queued"});
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("Processing on server..."); }));
  f->aiPollTimer.Stop();
  const auto raw = [](unsigned w, unsigned h, unsigned d) {
    return AiTestServer::Reply{200,
                               {{"Content-Type", "application/octet-stream"},
                                {"X-Width", std::to_string(w)},
                                {"X-Height", std::to_string(h)},
                                {"X-Depth", std::to_string(d)}},
                               Le16(std::vector<unsigned>(w * h * d, 3))};
  };
  // The whole image's size, not the region's: refused.
  server.Queue("/getresult", raw(4, 3, 2));
  wxTimerEvent tick;
  f->OnPollTimer(tick);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("Parse error: Shape mismatch"); })) << f->outputPane->GetValue();
  EXPECT_TRUE(PaneHas("Shape mismatch: the result is 4 x 3 x 2, the region sent 2 x 2 x 1"));
  EXPECT_FALSE(PaneHas("Segmentation applied."));
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 0}}), 0);
  EXPECT_EQ(f->mask->GetPixel({{1, 0, 1}}), 0);
  EXPECT_FALSE(page->runToggle->GetValue());
  EXPECT_TRUE(page->modelCombo->IsEnabled());

  // The region's own size lands on the region.
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return server.RequestsTo("/initmodel").size() == 2u; }));
  ASSERT_TRUE(WaitFor([&] { return f->aiPollTimer.IsRunning(); }));
  f->aiPollTimer.Stop();
  server.Queue("/getresult", raw(2, 2, 1));
  f->OnPollTimer(tick);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("Segmentation applied."); }));
  EXPECT_EQ(f->mask->GetPixel({{1, 0, 1}}), 3);
  EXPECT_EQ(f->mask->GetPixel({{2, 1, 1}}), 3);
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 1}}), 0);
  EXPECT_EQ(f->mask->GetPixel({{1, 0, 0}}), 0);

  // A JSON answer to a volume model's run is read as such; its texts do not speak of another model.
  for (const char* body : {"{bad", R"({"frames": 1})"}) {
    SCOPED_TRACE(body);
    f->outputPane->Clear();
    PressRun(true);
    ASSERT_TRUE(WaitFor([&] { return f->aiPollTimer.IsRunning(); }));
    f->aiPollTimer.Stop();
    server.Queue("/getresult", Json(body));
    f->OnPollTimer(tick);
    const char* said = body[1] == 'b' ? "JSON parse error from /getresult." : "Model initialized.";
    EXPECT_TRUE(WaitFor([&] { return PaneHas(said); })) << f->outputPane->GetValue();
    EXPECT_TRUE(page->runToggle->GetValue()) << "the model may be on the server until Run is released";
    EXPECT_FALSE(PaneHas("SAM2"));
  }
}

// A poll that is still out when Run is released changes nothing afterwards.
TEST_F(AiClient, LatePollAfterStopIsDropped)
{
  Connect();
  ASSERT_TRUE(StartAcceptedRun("Chat"));
  server.Queue("/getresult", {204, {{"X-Progress-Phase", "late"}}, "", 500});
  wxTimerEvent tick;
  f->OnPollTimer(tick);
  PressRun(false);
  gui::Pump(1200);
  EXPECT_FALSE(f->aiPollTimer.IsRunning());
  EXPECT_NE(f->statusBar->GetStatusText(1), "late");
}

// While a command that lets the event loop run works on the mask, a poll
// neither fetches nor installs a result, and work handed over by the client's
// threads waits; both go on once the command has ended.
TEST_F(AiClient, PollsAndRepliesWaitForABusyCommand)
{
  Connect();
  ASSERT_TRUE(StartAcceptedRun("Chat"));
  server.Queue("/getresult", Json(R"({"frames":1})"));
  wxTimerEvent tick;
  bool handedOverRan = false;
  {
    MyFrame::BusyOperation working(*f);
    f->OnPollTimer(tick);
    gui::Pump(50);
    EXPECT_TRUE(server.RequestsTo("/getresult").empty());
    EXPECT_TRUE(f->aiPollTimer.IsRunning()) << "the poll comes again";
    f->aiPollTimer.Stop();
    f->WhenNotBusy([&handedOverRan] { handedOverRan = true; });
    gui::Pump(50);
    EXPECT_FALSE(handedOverRan);
  }
  EXPECT_TRUE(WaitFor([&] { return handedOverRan; }));
  f->OnPollTimer(tick);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("SAM2 initialized."); })) << f->outputPane->GetValue();
  EXPECT_EQ(server.RequestsTo("/getresult").size(), 1u);
}

TEST_F(AiClient, AssistantModelStatusPoll)
{
  Connect();
  Choose("Orvalin");
  page->runToggle->SetValue(true);
  // The polls belong to the run, whose stamp Run gives.
  AiState(*f).runAsk = AiAskNow(*f);
  server.Queue("/model-status", Json(R"({"status":"loading","message":"weights"})", 500));
  server.Queue("/model-status", Json(R"({"status":"ready","capabilities":{"mask":true,"apply_4d":true,)"
                                     R"("llm_tts":true,"llm_record":true,"llm_chat":true}})"));
  wxTimerEvent tick;
  f->OnPollTimer(tick);
  ASSERT_TRUE(WaitFor([&] { return f->aiPollTimer.IsRunning(); }));
  f->aiPollTimer.Stop();
  f->OnPollTimer(tick);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("Model ready."); }));
  EXPECT_FALSE(f->aiPollTimer.IsRunning());
  EXPECT_TRUE(page->ttsToggle->IsEnabled());
  EXPECT_TRUE(page->voiceModeToggle->IsEnabled());
  EXPECT_FALSE(page->maskButton->IsEnabled());
  EXPECT_FALSE(page->propagateButton->IsEnabled());
  EXPECT_TRUE(page->runToggle->GetValue());
  f->statusBar->SetStatusText("", 1);
}

TEST_F(AiClient, VolumeRunUploadsRegionAndInstallsRawResult)
{
  Connect();
  ShowVolume(4, 3, 2);
  f->cropBox = {{1, 3, 0, 2, 1, 1}};  // x 1..3, y 0..2, z 1
  Choose("Organs");
  std::vector<unsigned> labels(3 * 3 * 1, 0);
  labels[0] = 2;     // (1, 0, 1)
  labels[8] = 1000;  // (3, 2, 1)
  server.Set("/upload_chunk", {200, {}, "ok"});
  server.Set("/initmodel",
             {200, {{"content-type", "application/octet-stream"}, {"x-width", "3"}, {"X-HEIGHT", "3"}, {"X-Depth", "1"}},
              Le16(labels)});
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("Segmentation applied.") || PaneHas("Parse error"); }))
      << f->outputPane->GetValue();
  EXPECT_TRUE(PaneHas("Uploading chunk 1/1 (0.0 MB of 0.0 MB)..."));
  const auto chunks = server.RequestsTo("/upload_chunk");
  ASSERT_EQ(chunks.size(), 1u);
  ASSERT_EQ(chunks[0].body.size(), 9 * sizeof(float));
  std::vector<float> sent(9);
  std::memcpy(sent.data(), chunks[0].body.data(), chunks[0].body.size());
  EXPECT_EQ(sent, (std::vector<float>{2, 3, 4, 2, 3, 4, 2, 3, 4}));
  const std::string uploadId = chunks[0].target.substr(chunks[0].target.find("upload_id=") + 10);
  EXPECT_EQ(uploadId.size(), 16u);

  const auto init = server.RequestsTo("/initmodel");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(AiTestServer::PartNames(init[0]), (std::vector<std::string>{"model", "activate", "width", "height",
                                                                        "upload_id", "depth", "dtype", "spacing",
                                                                        "origin"}));
  EXPECT_EQ(AiTestServer::Part(init[0], "upload_id"), uploadId);
  EXPECT_EQ(AiTestServer::Part(init[0], "depth"), "1");
  EXPECT_EQ(AiTestServer::Part(init[0], "origin"), "1,0,1");  // the region's first voxel

  ASSERT_TRUE(f->mask);
  EXPECT_EQ(f->mask->GetLargestPossibleRegion().GetSize()[0], 4u);
  EXPECT_EQ(f->mask->GetPixel({{1, 0, 1}}), 2);
  EXPECT_EQ(f->mask->GetPixel({{3, 2, 1}}), 255);
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 1}}), 0);
  EXPECT_EQ(f->mask->GetPixel({{1, 0, 0}}), 0);
  PressRun(false);
}

TEST_F(AiClient, SegmentAnythingStartUploadsTheShownColoursOfTheBox)
{
  ShowVolume(4, 3, 2);
  page->runToggle->SetValue(true);
  server.Set("/init2D", Json("{}"));
  server.Set("/init", Json("{}"));

  // One slice of the box: "/init2D" with the displayed colours of its voxels.
  f->cropBox = {{0, 3, 0, 2, 1, 1}};
  Choose("Base plus");
  f->RunSAM("");
  const auto flat = server.RequestsTo("/init2D");
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(AiTestServer::PartNames(flat[0]),
            (std::vector<std::string>{"pixels", "width", "height", "frames", "model"}));
  EXPECT_EQ(AiTestServer::Part(flat[0], "width"), "4");
  EXPECT_EQ(AiTestServer::Part(flat[0], "height"), "3");
  EXPECT_EQ(AiTestServer::Part(flat[0], "frames"), "1");
  EXPECT_EQ(AiTestServer::Part(flat[0], "model"), "sam2_hiera_base_plus");
  const std::string pixels = AiTestServer::Part(flat[0], "pixels");
  ASSERT_EQ(pixels.size(), 4u * 3u * 3u);
  for (int x = 0; x < 4; ++x) {
    const unsigned char* shown = f->lookupTable->MapValue(x + 1.0);
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(static_cast<unsigned char>(pixels[static_cast<size_t>(3 * x + c)]), shown[c]) << x << " " << c;
  }
  EXPECT_FALSE(f->cropBoxShown);
  // The pane joins "Done" to the line it ends.
  EXPECT_TRUE(WaitFor([&] { return PaneHas("Running Segment Anything... done"); })) << f->outputPane->GetValue();

  // Two slices go to "/init"; an empty model choice starts the tiny model.
  f->cropBox = {{0, 3, 0, 2, 0, 1}};
  Choose("");
  f->RunSAM("");
  const auto deep = server.RequestsTo("/init");
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(AiTestServer::Part(deep[0], "frames"), "2");
  EXPECT_EQ(AiTestServer::Part(deep[0], "pixels").size(), 4u * 3u * 2u * 3u);
  EXPECT_EQ(AiTestServer::Part(deep[0], "model"), "sam2_hiera_tiny");

  // Refused transfer to another machine: "Cancelled" and nothing sent.
  SetLoopbackCountsAsRemote(true);
  f->showDataTransferWarning = true;
  f->dataTransferQuestion = [](const wxString&, bool&) { return false; };
  f->outputPane->Clear();
  f->RunSAM("");
  EXPECT_TRUE(WaitFor([&] { return PaneHas("Cancelled"); }));
  gui::Pump(50);
  EXPECT_EQ(server.RequestsTo("/init").size(), 1u);
  EXPECT_FALSE(PaneHas("... done")) << f->outputPane->GetValue();

  // With Run released the prompts are put away and nothing is sent.
  page->runToggle->SetValue(false);
  page->boxToggle->SetValue(true);
  f->RunSAM("");
  EXPECT_FALSE(page->boxToggle->GetValue());
  EXPECT_EQ(server.RequestsTo("/init").size() + server.RequestsTo("/init2D").size(), 2u);
}

TEST_F(AiClient, PointPromptsWriteTheSlice)
{
  Connect();
  ShowVolume();
  f->cropBox = {{2, 5, 1, 3, 0, 3}};  // 4 x 3 x 4 region from (2, 1, 0)
  f->slice[2] = 2;
  Choose("Organs");
  f->currentLabel = 3;
  server.Set("/infer", Json(R"({"width":4,"height":3,"pixels":[1,1,1,1,0,3,3,0,0,0,0,260]})"));
  f->AddPoint({{3, 2, 2}}, true);
  Settled();
  auto calls = server.RequestsTo("/infer");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(AiTestServer::PartNames(calls[0]),
            (std::vector<std::string>{"width", "height", "frames", "frame", "input_points", "input_id", "input_labels"}));
  EXPECT_EQ(AiTestServer::Part(calls[0], "frames"), "4");
  EXPECT_EQ(AiTestServer::Part(calls[0], "frame"), "2");
  EXPECT_EQ(AiTestServer::Part(calls[0], "input_points"), "1,1");
  EXPECT_EQ(AiTestServer::Part(calls[0], "input_id"), "3");
  ASSERT_TRUE(f->mask);
  EXPECT_EQ(f->mask->GetPixel({{2, 1, 2}}), 1);
  EXPECT_EQ(f->mask->GetPixel({{3, 2, 2}}), 3);
  EXPECT_EQ(f->mask->GetPixel({{5, 3, 2}}), 4);
  EXPECT_EQ(f->mask->GetPixel({{2, 1, 1}}), 0);
  ASSERT_EQ(f->promptPoints.size(), 1u);

  // Outside the region: refused, nothing sent.
  f->outputPane->Clear();
  f->AddPoint({{0, 0, 2}}, true);
  EXPECT_TRUE(PaneHas("Position not inside of region of interest."));
  EXPECT_EQ(server.RequestsTo("/infer").size(), 1u);

  // A short reply leaves the mask as it is, and its prompt goes again.
  server.Set("/infer", Json(R"({"width":4,"height":3,"pixels":[9,9]})"));
  f->outputPane->Clear();
  f->AddPoint({{5, 3, 2}}, false);
  Settled();
  EXPECT_EQ(f->mask->GetPixel({{2, 1, 2}}), 1);
  EXPECT_EQ(AiTestServer::Part(server.RequestsTo("/infer").back(), "input_labels"), "1;0");
  EXPECT_TRUE(PaneHas("Prediction reply holds 2 of 12 values; the mask is unchanged."));
  EXPECT_FALSE(PaneHas("Done"));
  EXPECT_EQ(f->promptPoints.size(), 1u);

  // Spaced as a JSON library writes it, the reply is read all the same.
  server.Set("/infer", Json(R"({"width": 4, "height": 3, "pixels": [5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5]})"));
  f->AddPoint({{5, 3, 2}}, false);
  Settled();
  EXPECT_EQ(f->mask->GetPixel({{2, 1, 2}}), 5);
  EXPECT_EQ(AiTestServer::Part(server.RequestsTo("/infer").back(), "input_points"), "1,1;3,2");
  ASSERT_EQ(f->promptPoints.size(), 2u);

  // A click on a point removes it and sends what is left.
  f->AddPoint({{5, 3, 2}}, true);
  Settled();
  EXPECT_EQ(f->promptPoints.size(), 1u);
  EXPECT_EQ(AiTestServer::Part(server.RequestsTo("/infer").back(), "input_points"), "1,1");
}

// A reply belongs to the image it was asked for: a propagation held at the
// server while another image of the same size opens, and then let go, leaves
// the new image's mask empty, and the pane says that the reply was dropped.
TEST_F(AiClient, AReplyForAReplacedImageIsDropped)
{
  Connect();
  ShowVolume(3, 2, 2);
  Choose("Organs");
  AiTestServer::Reply held = Json(R"({"width":3,"height":2,"pixels":[1,2,3,4,5,6,7,8,9,1,2,3]})");
  held.held = true;
  server.Set("/infer3D", held);
  wxCommandEvent click;
  f->OnRunSAM3D(click);
  ASSERT_TRUE(WaitFor([&] { return server.Holding() == 1; }));
  f->outputPane->Clear();
  ShowVolume(3, 2, 2);
  f->MakeEmptyMask();
  f->OpenImageMask();
  server.Release();
  ASSERT_TRUE(Settled());
  gui::Pump(50);
  const MyFrame::MaskType* mask = f->mask.GetPointer();
  ASSERT_NE(mask, nullptr);
  const size_t n = mask->GetLargestPossibleRegion().GetNumberOfPixels();
  EXPECT_TRUE(std::all_of(mask->GetBufferPointer(), mask->GetBufferPointer() + n, [](auto v) { return v == 0; }));
  EXPECT_TRUE(PaneHas("its image was replaced; it was dropped.")) << f->outputPane->GetValue();
  EXPECT_FALSE(PaneHas("Done"));
}

// A prompt reply whose slice has another width than the region is refused,
// not written row by row into a sheared mask.
TEST_F(AiClient, APromptReplyOfAnotherWidthIsRefused)
{
  Connect();
  ShowVolume(3, 2, 2);
  Choose("Organs");
  f->slice[2] = 1;
  f->MakeEmptyMask();
  f->OpenImageMask();
  f->outputPane->Clear();
  server.Set("/infer", Json(R"({"width":4,"height":2,"pixels":[5,5,5,5,5,5,5,5]})"));
  f->AddPoint({{1, 1, 1}}, true);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(PaneHas("Prediction reply is 4 x 2, the region 3 x 2; the mask is unchanged."))
      << f->outputPane->GetValue();
  EXPECT_FALSE(PaneHas("Done"));
  for (long y = 0; y < 2; ++y)
    for (long x = 0; x < 3; ++x)
      EXPECT_EQ(f->mask->GetPixel({{x, y, 1}}), 0) << x << "," << y;
}

TEST_F(AiClient, InteractivePointsMergeTheLabel)
{
  Connect();
  ShowVolume(2, 2, 2);
  Choose("CT_Interactive");
  f->currentLabel = 2;
  f->slice[2] = 1;
  std::vector<unsigned> foreground(8, 0);
  foreground[7] = 1;  // (1, 1, 1)
  server.Set("/nv_infer", {200, {}, Le16(foreground)});
  f->AddPoint({{1, 1, 1}}, true);
  Settled();
  const auto calls = server.RequestsTo("/nv_infer");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(AiTestServer::Part(calls[0], "input_points"), "1,1,1");
  EXPECT_TRUE(server.RequestsTo("/infer").empty());
  ASSERT_TRUE(f->mask);
  EXPECT_EQ(f->mask->GetPixel({{1, 1, 1}}), 2);
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 0}}), 0);

  f->outputPane->Clear();
  server.Set("/nv_infer", {200, {}, "x"});
  f->AddPoint({{0, 0, 1}}, false);
  Settled();
  EXPECT_TRUE(PaneHas("NV-Segment response size mismatch."));
  EXPECT_EQ(f->mask->GetPixel({{1, 1, 1}}), 2);
}

TEST_F(AiClient, MaskPromptPropagationAndReset)
{
  Connect();
  ShowVolume(3, 2, 2);
  Choose("Organs");
  f->slice[2] = 1;
  f->MakeEmptyMask();
  f->mask->SetPixel({{1, 0, 1}}, 4);
  f->mask->SetPixel({{2, 1, 1}}, 7);
  f->OpenImageMask();
  server.Set("/add_mask", Json("{}"));
  wxCommandEvent click;
  f->OnSetMask(click);
  Settled();
  auto sent = server.RequestsTo("/add_mask");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(AiTestServer::Part(sent[0], "mask"), std::string("\0\4\0\0\0\7", 6));
  EXPECT_EQ(AiTestServer::Part(sent[0], "frame"), "1");
  EXPECT_NE(sent[0].body.find("filename=\"mask.raw\""), std::string::npos);
  EXPECT_TRUE(page->propagateButton->IsEnabled());

  server.Set("/infer3D", Json(R"({"width":3,"height":2,"pixels":[1,2,3,4,5,6,0,0,0,0,0,9]})"));
  f->OnRunSAM3D(click);
  Settled();
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 0}}), 1);
  EXPECT_EQ(f->mask->GetPixel({{2, 1, 0}}), 6);
  EXPECT_EQ(f->mask->GetPixel({{1, 0, 1}}), 0);  // zeros clear what was there
  EXPECT_EQ(f->mask->GetPixel({{2, 1, 1}}), 9);

  f->outputPane->Clear();
  server.Set("/infer3D", Json(R"({"width":3,"height":2,"pixels":[5]})"));
  f->OnRunSAM3D(click);
  Settled();
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 0}}), 1);
  EXPECT_TRUE(PaneHas("Propagation reply holds 1 of 12 values; the mask is unchanged."));
  EXPECT_FALSE(PaneHas("Done"));

  // Slices of another shape, with as many values as the region's: written
  // row by row they would come out transposed.
  f->outputPane->Clear();
  server.Set("/infer3D", Json(R"({"width":2,"height":3,"pixels":[7,7,7,7,7,7,7,7,7,7,7,7]})"));
  f->OnRunSAM3D(click);
  Settled();
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 0}}), 1);
  EXPECT_EQ(f->mask->GetPixel({{1, 0, 1}}), 0);
  EXPECT_TRUE(PaneHas("Propagation reply is 2 x 3, the region 3 x 2; the mask is unchanged."))
      << f->outputPane->GetValue();
  EXPECT_FALSE(PaneHas("Done"));

  // An error reply is no result, whatever its body holds.
  f->outputPane->Clear();
  server.Set("/infer3D", Json(R"({"width":3,"height":2,"pixels":[7,7,7,7,7,7,7,7,7,7,7,7]})", 500));
  f->OnRunSAM3D(click);
  Settled();
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 0}}), 1);
  // A JSON body without a message is not shown raw.
  EXPECT_TRUE(PaneHas("Propagation failed: HTTP 500"));
  EXPECT_FALSE(PaneHas("{\"width\""));
  EXPECT_FALSE(PaneHas("Done"));

  f->capabilities.region = true;
  f->capabilities.reset = true;
  f->promptPoints.push_back({{{1, 1, 1}}, true, 1, 0});
  server.Set("/reset", Json("{}"));
  f->OnResetSAM(click);
  Settled();
  EXPECT_EQ(server.RequestsTo("/reset").size(), 1u);
  EXPECT_TRUE(f->promptPoints.empty());
  EXPECT_TRUE(page->boxToggle->IsEnabled());
  EXPECT_TRUE(page->resetButton->IsEnabled());
  EXPECT_FALSE(page->pointToggle->IsEnabled());
  EXPECT_FALSE(page->propagateButton->IsEnabled());

  // The mask prompt enables propagation even when the server is gone.
  page->urlText->ChangeValue("http://127.0.0.1:1");
  f->outputPane->Clear();
  f->OnSetMask(click);
  Settled();
  EXPECT_TRUE(PaneHas("cURL request failed: "));
  EXPECT_TRUE(page->propagateButton->IsEnabled());
}

TEST_F(AiClient, RemoteServerAsksBeforeImageDataLeaves)
{
  Connect();
  ShowVolume(2, 2, 2);
  f->MakeEmptyMask();
  f->OpenImageMask();
  f->showDataTransferWarning = true;
  int asked = 0;
  f->dataTransferQuestion = [&](const wxString&, bool& dontShowAgain) {
    ++asked;
    dontShowAgain = true;
    return false;
  };
  page->urlText->ChangeValue("http://192.0.2.1:9");
  wxCommandEvent click;
  f->OnSetMask(click);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(PaneHas("Cancelled"));
  EXPECT_TRUE(f->showDataTransferWarning);  // Cancel with the box ticked keeps the warning
  EXPECT_TRUE(f->ConfirmDataTransfer("http://localhost:8000/initmodel"));
  EXPECT_TRUE(f->ConfirmDataTransfer("/stt_raw"));  // an empty URL field: nothing can be sent
  EXPECT_EQ(asked, 1);

  // Run with image data asks too, and a refusal uploads nothing.
  page->urlText->ChangeValue(server.Url());
  SetLoopbackCountsAsRemote(true);
  Choose("Organs");
  f->outputPane->Clear();
  PressRun(true);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(PaneHas("Cancelled"));
  EXPECT_TRUE(page->modelCombo->IsEnabled());
  gui::Pump(100);
  EXPECT_TRUE(server.RequestsTo("/upload_chunk").empty());
  EXPECT_TRUE(server.RequestsTo("/initmodel").empty());
  PressRun(false);
}

// A click of the point tool only starts the prediction: the window goes on
// while the server works, and a second click waits for the first answer and
// then goes out with both points.
TEST_F(AiClient, PromptClicksDoNotWaitForTheServer)
{
  Connect();
  HoldPointPredictions();
  const int answered = server.Answered();
  if (!ClickVoxel(3, 2))
    GTEST_SKIP() << "the pointer cannot be moved on this display";
  EXPECT_EQ(server.Answered(), answered) << "the click waited for the server";
  ASSERT_TRUE(WaitFor([&] { return server.Holding() == 1; }));
  bool ran = false;
  f->CallAfter([&ran] { ran = true; });
  gui::Pump(50);
  EXPECT_TRUE(ran) << "the window handles its events meanwhile";

  ASSERT_TRUE(ClickVoxel(6, 4));
  gui::Pump(100);
  EXPECT_EQ(server.RequestsTo("/infer").size(), 1u) << "one request at a time";
  server.Release();
  ASSERT_TRUE(Settled());
  const auto calls = server.RequestsTo("/infer");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(AiTestServer::Part(calls[0], "input_points"), "3,2");
  EXPECT_EQ(AiTestServer::Part(calls[1], "input_points"), "3,2;6,4");
  ASSERT_TRUE(f->mask);
  EXPECT_EQ(f->mask->GetPixel({{0, 0, f->slice[2]}}), 2);
  EXPECT_TRUE(PaneHas("Running new prediction... done"));
}

// Only a success reply changes the mask; an error shows what the server said,
// and the prompt of a failed prediction is taken away, not sent again.
TEST_F(AiClient, FailedPredictionsChangeNothingAndDropTheirPrompt)
{
  Connect();
  ShowVolume(4, 3, 2);
  f->FitAll();
  gui::Pump(50);
  f->MakeEmptyMask();
  f->OpenImageMask();
  Choose("Organs");
  ArmPointTool();
  const std::string fields = R"({"width":4,"height":3,"pixels":[9,9,9,9,9,9,9,9,9,9,9,9]})";
  struct Case {
    AiTestServer::Reply reply;
    const char* line;
  };
  const Case cases[] = {
      {Json(fields, 500), "Prediction failed: HTTP 500"},
      {Json(R"({"detail":"Model not loaded. Call /initmodel first."})", 503),
       "Prediction failed: HTTP 503: Model not loaded."},
      {{404, {}, "no such model\n"}, "Prediction failed: HTTP 404: no such model"},
      {Json("<html>busy</html>"), "Prediction reply not understood (HTTP 200); the mask is unchanged."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    f->outputPane->Clear();
    server.Set("/infer", c.reply);
    if (!ClickVoxel(1, 1))
      GTEST_SKIP() << "the pointer cannot be moved on this display";
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(PaneHas(c.line)) << f->outputPane->GetValue();
    // The server's own message, never its raw JSON.
    EXPECT_FALSE(PaneHas("{\"") || PaneHas("first.")) << f->outputPane->GetValue();
    EXPECT_FALSE(PaneHas("Done"));
    EXPECT_EQ(f->mask->GetPixel({{1, 1, f->slice[2]}}), 0);
    EXPECT_TRUE(f->promptPoints.empty());
  }
  server.Set("/infer", Json(fields));
  ASSERT_TRUE(ClickVoxel(2, 1));
  ASSERT_TRUE(Settled());
  const auto calls = server.RequestsTo("/infer");
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(AiTestServer::Part(calls.back(), "input_points"), "2,1");
  EXPECT_EQ(f->mask->GetPixel({{1, 1, f->slice[2]}}), 9);
}

// A result onto a mask asks how to join it, in a titled question whose
// sentences can be read whole, while the pane says that the result waits.
TEST_F(AiClient, ResultOntoAMaskAsksInAReadableQuestion)
{
  Connect();
  ShowVolume(4, 3, 2);
  f->MakeEmptyMask();
  f->mask->SetPixel({{0, 0, 0}}, 6);
  f->OpenImageMask();
  f->fileQuestions.combine = nullptr;  // the real question
  Choose("Organs");
  server.Set("/upload_chunk", {200, {}, "ok"});
  server.Set("/initmodel", {200,
                            {{"Content-Type", "application/octet-stream"},
                             {"X-Width", "4"},
                             {"X-Height", "3"},
                             {"X-Depth", "2"}},
                            Le16({0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
  wxString title, paneAtQuestion;
  bool asked = false, readable = true;
  wxTimer watcher;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* question = dynamic_cast<LoadMaskPanel*>(window);
      if (question == nullptr || !question->IsModal() || asked)
        continue;
      asked = true;
      title = question->GetTitle();
      paneAtQuestion = f->outputPane->GetValue();
      const wxSize client = question->GetClientSize();
      std::function<void(wxWindow*)> check = [&](wxWindow* w) {
        for (wxWindow* child : w->GetChildren()) {
          // Texts and answers need their whole width; the button its own size (its label is short).
          const bool text = dynamic_cast<wxStaticText*>(child) != nullptr || dynamic_cast<wxRadioButton*>(child) != nullptr;
          if (text || dynamic_cast<wxButton*>(child) != nullptr) {
            const wxPoint at = question->ScreenToClient(child->GetScreenPosition());
            const wxSize need = text ? child->GetBestSize() : child->GetSize();
            if (at.x + need.x > client.x || at.y + need.y > client.y || child->GetSize().x < need.x)
              readable = false;
          }
          check(child);
        }
      };
      check(question);
      question->overwriteRadio->SetValue(true);
      question->EndModal(wxID_OK);
    }
  });
  watcher.Start(50);
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("Segmentation applied.") || PaneHas("not applied"); }))
      << f->outputPane->GetValue();
  watcher.Stop();
  ASSERT_TRUE(asked);
  EXPECT_FALSE(title.empty());
  EXPECT_TRUE(readable) << "a sentence or answer of the question is cut off";
  EXPECT_TRUE(paneAtQuestion.EndsWith("A segmentation result has arrived: choose how it joins the current mask.\n") ||
              paneAtQuestion.EndsWith("A segmentation result has arrived: choose how it joins the current mask."))
      << paneAtQuestion;
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 0}}), 6) << "Overwrite keeps what the result leaves unlabelled";
  EXPECT_EQ(f->mask->GetPixel({{1, 0, 0}}), 2);
  PressRun(false);
}

// After "Reset Segment Anything" the prompt tools are released and usable
// again as far as the model offers them.
TEST_F(AiClient, ResetReleasesThePromptToolsAndKeepsThemUsable)
{
  Connect();
  ASSERT_TRUE(StartAcceptedRun("Chat"));
  server.Queue("/getresult", Json(R"({"frames":1})"));
  wxTimerEvent tick;
  f->OnPollTimer(tick);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("SAM2 initialized."); }));
  page->boxToggle->SetValue(true);
  server.Set("/reset", Json("{}"));
  wxCommandEvent click(wxEVT_BUTTON, ID_AI_RESET);
  f->OnResetSAM(click);
  Settled();
  EXPECT_FALSE(page->boxToggle->GetValue());
  EXPECT_TRUE(page->boxToggle->IsEnabled());
  EXPECT_TRUE(page->pointToggle->IsEnabled());
  EXPECT_TRUE(page->resetButton->IsEnabled());
  EXPECT_FALSE(page->maskButton->IsEnabled());  // a single frame
  EXPECT_EQ(server.RequestsTo("/reset").size(), 1u);
}

// A dead server ends polling after a few failed ticks, with Run released and
// a line that says so; a slow one is waited for, and the pane says it waits.
TEST_F(AiClient, PollingGivesUpOnADeadServerAndWaitsForASlowOne)
{
  Connect();
  ASSERT_TRUE(StartAcceptedRun("Chat"));
  AiState(*f).pollAttemptGapMs = 0;
  AiState(*f).pollTimeoutMs = 200;

  AiTestServer::Reply slow{204, {}, ""};
  slow.delayMs = 700;
  for (int i = 0; i < 3; ++i)
    server.Queue("/getresult", slow);
  wxTimerEvent tick;
  f->OnPollTimer(tick);
  ASSERT_TRUE(WaitFor([&] { return f->aiPollTimer.IsRunning(); })) << f->outputPane->GetValue();
  f->aiPollTimer.Stop();
  EXPECT_TRUE(PaneHas("The server is slow to answer; still waiting for the result...")) << f->outputPane->GetValue();
  EXPECT_FALSE(PaneHas("Poll failed"));
  EXPECT_TRUE(page->runToggle->GetValue());
  gui::Pump(1500);  // the slow replies are out of the way

  page->urlText->ChangeValue("http://127.0.0.1:1");
  for (int tickNumber = 1; tickNumber <= 3; ++tickNumber) {
    SCOPED_TRACE(tickNumber);
    f->OnPollTimer(tick);
    ASSERT_TRUE(WaitFor([&] { return f->aiPollTimer.IsRunning() || PaneHas("Polling stopped"); }));
    f->aiPollTimer.Stop();
    EXPECT_EQ(PaneHas("Polling stopped"), tickNumber == 3);
  }
  EXPECT_TRUE(PaneHas("Poll failed: "));
  EXPECT_TRUE(PaneHas("Polling stopped: the server did not answer 3 times (")) << f->outputPane->GetValue();
  EXPECT_FALSE(page->runToggle->GetValue());
  EXPECT_TRUE(page->modelCombo->IsEnabled());
  EXPECT_FALSE(f->aiPollTimer.IsRunning());
}

// Connect sends its request without holding the window.
TEST_F(AiClient, ConnectAndStopDoNotWaitForTheServer)
{
  AiTestServer::Reply heldCatalogue = Json(kCatalogue);
  heldCatalogue.held = true;
  server.Set("/info/", heldCatalogue);
  wxCommandEvent click(wxEVT_BUTTON, ID_AI_CONNECT);
  f->OnConnect(click);
  EXPECT_EQ(server.Answered(), 0) << "Connect waited for the server";
  ASSERT_TRUE(WaitFor([&] { return server.Holding() == 1; }));
  server.Release();
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(PaneHas("Connected."));
  EXPECT_EQ(f->modelCatalogue.size(), 6u);
}

// Connect and the release of Run neither hold the window nor wait behind a
// request of the model that is still out.
TEST_F(AiClient, StopDoesNotWaitForTheServer)
{
  Connect();
  Choose("Chat");
  server.Set("/initmodel", Json(R"({"capabilities":{"reset":true},"message":"ready!"})"));
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("ready!"); }));

  // A slow reset is out when Connect and Stop are asked for.
  AiTestServer::Reply held = Json("{}");
  held.held = true;
  server.Set("/reset", held);
  wxCommandEvent reset(wxEVT_BUTTON, ID_AI_RESET);
  f->OnResetSAM(reset);
  ASSERT_TRUE(WaitFor([&] { return server.Holding() == 1; }));

  f->outputPane->Clear();
  wxCommandEvent click(wxEVT_BUTTON, ID_AI_CONNECT);
  f->OnConnect(click);
  EXPECT_TRUE(WaitFor([&] { return PaneHas("Connected."); })) << "Connect waited behind the reset";

  server.Set("/stop", held);
  const int answered = server.Answered();
  page->runToggle->SetValue(false);
  wxCommandEvent toggle(wxEVT_TOGGLEBUTTON, ID_AI_RUN);
  f->OnRun(toggle);
  EXPECT_EQ(server.Answered(), answered) << "the release of Run waited for the server";
  EXPECT_TRUE(page->modelCombo->IsEnabled());
  EXPECT_TRUE(WaitFor([&] { return server.Holding() == 2; })) << "the stop waited behind the reset";
  EXPECT_EQ(server.RequestsTo("/stop").size(), 1u);
  server.Release();
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(PaneHas("Model stopped and memory cleared."));
}

// A request that has to wait behind another says so; what still waits when
// Run is released goes nowhere.
TEST_F(AiClient, ARequestThatWaitsSaysSo)
{
  Connect();
  Choose("Chat");
  server.Set("/initmodel", Json(R"({"capabilities":{"reset":true,"llm_tts":true},"message":"ready!"})"));
  server.Set("/tts", {200, {{"Content-Type", "audio/wav"}}, ""});
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("ready!"); }));
  AiTestServer::Reply held = Json("{}");
  held.held = true;
  server.Set("/reset", held);
  f->outputPane->Clear();
  wxCommandEvent reset(wxEVT_BUTTON, ID_AI_RESET);
  f->OnResetSAM(reset);
  ASSERT_TRUE(WaitFor([&] { return server.Holding() == 1; }));
  EXPECT_FALSE(PaneHas("Waiting for the server")) << "nothing was ahead of the reset";

  f->lastReply = "Hello there.";
  f->TTS();
  EXPECT_TRUE(PaneHas("Waiting for the server: the speech request goes out once the prompt reset is answered..."))
      << f->outputPane->GetValue();

  page->runToggle->SetValue(false);
  wxCommandEvent toggle(wxEVT_TOGGLEBUTTON, ID_AI_RUN);
  f->OnRun(toggle);
  server.Release();
  ASSERT_TRUE(Settled());
  gui::Pump(100);
  EXPECT_EQ(server.RequestsTo("/stop").size(), 1u);
  EXPECT_TRUE(server.RequestsTo("/tts").empty()) << "a request for the stopped model went out";
  EXPECT_TRUE(PaneHas("The requests still waiting for the server were dropped with their run."));
}

// A prediction whose run is replaced by a new Run ends its line in the pane
// with what became of it, and writes nothing.
TEST_F(AiClient, APredictionDroppedByANewRunSaysSo)
{
  Connect();
  HoldPointPredictions();
  if (!ClickVoxel(3, 2))
    GTEST_SKIP() << "the pointer cannot be moved on this display";
  ASSERT_TRUE(WaitFor([&] { return server.Holding() == 1; }));
  ASSERT_TRUE(PaneHas("Running new prediction..."));

  Choose("Chat");
  server.Set("/initmodel", Json(R"({"message":"ready!"})"));
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("ready!"); }));
  server.Release();
  ASSERT_TRUE(Settled());
  gui::Pump(50);
  EXPECT_TRUE(PaneHas("The prediction came after its run ended or its image was replaced; it was dropped."))
      << f->outputPane->GetValue();
  EXPECT_FALSE(PaneHas("Running new prediction... done"));
  if (f->mask)
    EXPECT_EQ(f->mask->GetPixel({{0, 0, f->slice[2]}}), 0);
}

// Closing the window stops a model the server may still hold, whatever Run
// shows: an initialised slice model keeps Run pressed, and a run whose image
// was replaced is stopped at close too. The toggle alone is no model.
TEST_F(AiClient, ClosingDuringARunStopsTheModel)
{
  Connect();
  EXPECT_FALSE(StopModelAtClose(*f, 2000));
  page->runToggle->SetValue(true);
  EXPECT_FALSE(StopModelAtClose(*f, 2000)) << "Run pressed by hand started nothing";
  page->runToggle->SetValue(false);
  EXPECT_TRUE(server.RequestsTo("/stop").empty()) << "no run, no stop";

  ShowVolume();
  server.Set("/upload_chunk", {200, {}, "ok"});
  ASSERT_TRUE(StartAcceptedRun("Slices"));
  server.Queue("/getresult", Json(R"({"frames":4})"));
  wxTimerEvent tick;
  f->OnPollTimer(tick);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("SAM2 initialized."); }));
  EXPECT_TRUE(page->runToggle->GetValue());
  EXPECT_TRUE(StopModelAtClose(*f, 2000));
  auto stops = server.RequestsTo("/stop");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].headers.at("x-session-id"), f->sessionId);

  // Opening another image releases Run; the model is still on the server.
  Choose("Chat");
  server.Set("/initmodel", Json(R"({"message":"ready!"})"));
  f->outputPane->Clear();
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("ready!"); }));
  f->StopSAM();
  EXPECT_FALSE(page->runToggle->GetValue());
  EXPECT_TRUE(StopModelAtClose(*f, 2000));
  EXPECT_EQ(server.RequestsTo("/stop").size(), 2u);
  EXPECT_FALSE(StopModelAtClose(*f, 2000)) << "one stop for one run";
}

// The "Region size:" fields show how many voxels the crop box spans (what a
// model run sends), except while "Fix region size" makes them what it must span.
TEST_F(AiClient, RegionSizeFieldsShowTheCropBox)
{
  QCTPanel* process = f->processPanel;
  const auto fields = [process] {
    return process->regionSizeXText->GetValue() + " " + process->regionSizeYText->GetValue() + " " +
           process->regionSizeZText->GetValue();
  };
  const auto release = [this] {
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(f->viewWindow[2]);
    up.SetId(f->viewWindow[2]->GetId());
    f->viewWindow[2]->GetEventHandler()->ProcessEvent(up);
  };
  ShowVolume(8, 6, 4);
  EXPECT_EQ(fields(), "8 6 4");
  f->cropBoxEdit = {{2, 5, 1, 3, 0, 3}};
  release();
  ASSERT_EQ(f->cropBox[0], 2);
  EXPECT_EQ(fields(), "4 3 4");
  f->fixRegionSize = true;
  f->cropBoxEdit = {{0, 7, 0, 5, 0, 3}};
  release();
  EXPECT_EQ(fields(), "4 3 4") << "the fields hold what a fixed-size box spans";
  f->fixRegionSize = false;
  f->Minimalclear();
  EXPECT_EQ(fields(), "512 512 512");
}

// The picker is as high as its visible rows, at most 200 px, also after a
// group is expanded, and a click on the combo's arrow opens it.
TEST_F(AiClient, PickerFitsItsRowsAndOpensFromItsArrow)
{
  Connect();
  const int shownPage = f->lowerNotebook->GetSelection();
  f->lowerNotebook->SetSelection(f->lowerNotebook->FindPage(page));
  gui::Pump(100);
  ModelComboCtrl* combo = page->modelCombo;
  const wxPoint arrow = combo->ClientToScreen(
      wxPoint(combo->GetClientSize().x - combo->GetButtonSize().x / 2, combo->GetClientSize().y / 2));
  if (wxFindWindowAtPoint(arrow) != combo)
    GTEST_SKIP() << "the combo cannot be reached on this display";
  wxUIActionSimulator user;
  user.MouseMove(arrow);
  gui::Pump(50);
  user.MouseClick();
  EXPECT_TRUE(WaitFor([&] { return combo->IsPopupShown(); })) << "the arrow opened no picker";
  if (!combo->IsPopupShown())
    combo->ShowPopup();
  gui::Pump(100);
  wxWindow* window = combo->GetPopupWindow();
  ASSERT_NE(window, nullptr);
  const int collapsed = window->GetSize().y;
  wxDataViewTreeStore* store = page->modelPopup->GetStore();
  const int pitch = page->modelPopup->GetItemRect(store->GetNthChild(wxDataViewItem(nullptr), 1)).y -
                    page->modelPopup->GetItemRect(store->GetNthChild(wxDataViewItem(nullptr), 0)).y;
  EXPECT_EQ(collapsed, 3 * pitch + 4) << "two group rows take the least height, three rows";
  page->modelPopup->Expand(store->GetNthChild(wxDataViewItem(nullptr), 0));
  gui::Pump(200);
  const int expanded = window->GetSize().y;
  EXPECT_GT(expanded, collapsed) << "the height follows the rows";
  EXPECT_LE(expanded, 200);
  EXPECT_EQ(page->modelPopup->GetSize().y, window->GetClientSize().y);
  combo->HidePopup();
  page->modelPopup->Collapse(store->GetNthChild(wxDataViewItem(nullptr), 0));
  f->lowerNotebook->SetSelection(shownPage);
  gui::Pump(50);
}

// The picker shows every row it has room for whole, after a second Connect
// as after the first; the wheel scrolls a list longer than the picker; the
// combo's tooltip is put away while the picker is open and comes back after.
TEST_F(AiClient, PickerRowsStayWholeAfterAReconnectAndScrollWithTheWheel)
{
  const int shownPage = f->lowerNotebook->GetSelection();
  f->lowerNotebook->SetSelection(f->lowerNotebook->FindPage(page));
  gui::Pump(100);
  ModelComboCtrl* combo = page->modelCombo;
  DataViewTreePopup* picker = page->modelPopup;
  wxDataViewTreeStore* store = picker->GetStore();
  const wxString tip = combo->GetToolTipText();
  ASSERT_FALSE(tip.empty());
  const auto open = [&] {
    combo->ShowPopup();
    gui::Pump(150);
    return combo->GetPopupWindow();
  };
  // Every row the tree shows lies wholly inside the picker, and the picker is
  // no more than a row taller than its rows (three rows at the least).
  const auto rowsFit = [&](wxWindow* window, int rows) {
    SCOPED_TRACE(rows);
    std::vector<wxDataViewItem> shown;
    for (unsigned g = 0; g < store->GetChildCount(wxDataViewItem(nullptr)); ++g) {
      const wxDataViewItem group = store->GetNthChild(wxDataViewItem(nullptr), g);
      shown.push_back(group);
      if (picker->IsExpanded(group))
        for (unsigned i = 0; i < store->GetChildCount(group); ++i)
          shown.push_back(store->GetNthChild(group, i));
    }
    ASSERT_EQ(static_cast<int>(shown.size()), rows);
    const wxRect first = picker->GetItemRect(shown[0]), second = picker->GetItemRect(shown[1]);
    const int pitch = second.y - first.y;
    ASSERT_GT(pitch, 0);
    for (const wxDataViewItem& row : shown) {
      const wxRect rect = picker->GetItemRect(row);
      EXPECT_LE(rect.GetBottom(), picker->GetClientSize().y) << picker->GetItemText(row) << " is cut";
    }
    EXPECT_LE(window->GetClientSize().y, std::max(rows, 3) * pitch + pitch) << "room for rows that are not there";
  };

  Connect();
  wxWindow* window = open();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(combo->GetToolTipText().empty()) << "the tooltip would lie over the top rows";
  const int firstHeight = window->GetSize().y;
  rowsFit(window, 2);
  combo->HidePopup();
  gui::Pump(50);
  EXPECT_EQ(combo->GetToolTipText(), tip);

  Connect();
  window = open();
  EXPECT_EQ(window->GetSize().y, firstHeight) << "another height after a second Connect";
  rowsFit(window, 2);
  combo->HidePopup();

  server.Set("/info/", Json(R"({"groups":[{"group":"A","items":[{"label":"a1"},{"label":"a2"},{"label":"a3"}]},)"
                            R"({"group":"B","items":[{"label":"b1"}]}]})"));
  Connect();
  picker->Expand(store->GetNthChild(wxDataViewItem(nullptr), 0));
  window = open();
  gui::Pump(150);
  rowsFit(window, 5);
  combo->HidePopup();

  std::string items;
  for (int i = 0; i < 30; ++i)
    items += (i == 0 ? "" : ",") + std::string(R"({"label":"m)") + std::to_string(i) + R"("})";
  server.Set("/info/", Json(R"({"groups":[{"group":"Many","items":[)" + items + "]}]}"));
  Connect();
  const wxDataViewItem many = store->GetNthChild(wxDataViewItem(nullptr), 0);
  picker->Expand(many);
  window = open();
  gui::Pump(150);
  ASSERT_EQ(picker->GetTopItem(), many);
  wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
  wheel.m_wheelRotation = -120;
  wheel.m_wheelDelta = 120;
  wheel.m_linesPerAction = 3;
  wheel.SetEventObject(picker);
  // One notch down: three lines, so the third model row is at the top.
  picker->GetEventHandler()->ProcessEvent(wheel);
  const wxDataViewItem third = store->GetNthChild(many, 2);
  EXPECT_TRUE(WaitFor([&] { return picker->GetTopItem() == third; })) << "the wheel did not scroll the picker";
  wheel.m_wheelRotation = 120;
  picker->GetEventHandler()->ProcessEvent(wheel);
  EXPECT_TRUE(WaitFor([&] { return picker->GetTopItem() == many; })) << "the wheel did not scroll back";
  combo->HidePopup();
  f->lowerNotebook->SetSelection(shownPage);
  gui::Pump(50);
}

// The consent question itself: Cancel (with the box ticked) sends nothing and
// keeps the warning; OK with the box ticked switches it off; the http notice
// names the server.
TEST_F(AiClient, ConsentQuestionDecidesWhatLeaves)
{
  SetLoopbackCountsAsRemote(true);
  f->showDataTransferWarning = true;
  f->dataTransferQuestion = nullptr;  // the real dialog
  struct Answer {
    bool tick;
    int button;
  };
  Answer answer{true, CustomMessageDialog::ID_CANCEL};
  wxString asked;
  int questions = 0;
  wxTimer watcher;
  watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* question = dynamic_cast<CustomMessageDialog*>(window);
      if (question == nullptr || !question->IsModal())
        continue;
      ++questions;
      std::function<void(wxWindow*)> collect = [&](wxWindow* w) {
        for (wxWindow* child : w->GetChildren()) {
          if (auto* text = dynamic_cast<wxStaticText*>(child))
            asked += text->GetLabel() + "\n";
          collect(child);
        }
      };
      collect(question);
      question->dontShowAgainCheck->SetValue(answer.tick);
      wxCommandEvent press(wxEVT_BUTTON, answer.button);
      wxWindow* button = question->FindWindow(answer.button);
      ASSERT_NE(button, nullptr);
      press.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(press);
    }
  });
  watcher.Start(50);
  const std::string url = server.Url() + "/add_mask";
  EXPECT_FALSE(f->ConfirmDataTransfer(url));
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(PaneHas("Cancelled"));
  EXPECT_TRUE(f->showDataTransferWarning);
  EXPECT_TRUE(asked.Contains("This operation will send imaging data over the internet.")) << asked;
  EXPECT_TRUE(asked.Contains("is not encrypted (http)")) << asked;

  answer = {true, CustomMessageDialog::ID_OK};
  EXPECT_TRUE(f->ConfirmDataTransfer(url));
  EXPECT_EQ(questions, 2);
  EXPECT_FALSE(f->showDataTransferWarning);
  // Switched off and told about http once: no more questions for this server.
  EXPECT_TRUE(f->ConfirmDataTransfer(url));
  watcher.Stop();
  EXPECT_EQ(questions, 2);
}

// The local filter entry points say that they are not available here.
TEST_F(AiClient, LocalFilterEntryPointsSayTheyAreMissing)
{
  MyFrame::ImageType::Pointer out;
  const std::function<int()> entries[] = {
      [&] { return f->RunAITiledSagital("", nullptr, &out, 0, 0); },
      [&] { return f->RunAITiledCoronal("", nullptr, &out, 0, 0); },
      [&] { return f->RunAITiledAxial("", nullptr, &out, 0, 0); },
      [&] { return f->RunCellSegmentation(); },
  };
  for (const auto& entry : entries) {
    f->outputPane->Clear();
    EXPECT_EQ(entry(), 0);
    EXPECT_TRUE(PaneHas("AI filter DLL loading is Windows-specific; disabled on Linux build."));
  }
  EXPECT_FALSE(out);
}

// The local process command works on grey volumes only: a time series gets
// an error box, a colour image or no image nothing at all; on a grey image
// the playback stops first.
TEST_F(AiClient, LocalProcessRefusesTimeSeriesInAnErrorBox)
{
  std::vector<std::pair<wxString, wxString>> boxes;
  f->fileQuestions.notify = [&](const wxString& caption, const wxString& message) {
    boxes.emplace_back(caption, message);
  };
  wxCommandEvent press(wxEVT_BUTTON, ID_AI_RUN_LOCAL_PROCESS);
  auto playing = [this] { return f->rotating || f->scrollSlices[0] || f->scrollTime; };
  auto play = [this] { f->rotating = f->scrollSlices[0] = f->scrollTime = true; };

  gui::ClearImageSet();
  play();
  f->OnRunAIProcess(press);
  EXPECT_TRUE(playing()) << "no image: nothing happens";

  auto colour = MyFrame::RGBImageType::New();
  colour->SetRegions(MyFrame::RGBImageType::RegionType(MyFrame::RGBImageType::SizeType{{3, 2, 2}}));
  colour->Allocate(true);
  gui::ShowColourVolume(colour);
  play();
  f->OnRunAIProcess(press);
  EXPECT_TRUE(playing()) << "a colour image: nothing happens";
  gui::ClearImageSet();

  ShowVolume();
  play();
  f->OnRunAIProcess(press);
  EXPECT_FALSE(playing());
  EXPECT_TRUE(boxes.empty());

  char pattern[] = "/tmp/vexalo-ai-series-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/series.nii";
  auto series = MyFrame::Image4DType::New();
  series->SetRegions(MyFrame::Image4DType::RegionType(MyFrame::Image4DType::SizeType{{4, 3, 2, 2}}));
  series->Allocate(true);
  std::string error;
  ASSERT_TRUE(WriteImageFile<MyFrame::Image4DType>(series, path, false, error)) << error;
  const bool opened = f->OpenImagePath(wxString(path));
  std::remove(path.c_str());
  rmdir(pattern);
  ASSERT_TRUE(opened && f->is4D);
  f->OnRunAIProcess(press);
  EXPECT_EQ(boxes, (std::vector<std::pair<wxString, wxString>>{{"Error", "Video and 4D data not yet supported."}}));
  EXPECT_TRUE(PaneHas("Video and 4D data not yet supported."));
  gui::ClearImageSet();
}

// A greyed prompt tool places nothing, even when it was left pressed.
TEST_F(AiClient, GreyedPointToolPlacesNothing)
{
  Connect();
  ShowVolume();
  f->FitAll();
  gui::Pump(50);
  Choose("Organs");
  page->pointToggle->SetValue(true);
  page->pointToggle->Disable();
  server.Set("/infer", Json(R"({"width":8,"height":6,"pixels":[]})"));
  if (!ClickVoxel(3, 2))
    GTEST_SKIP() << "the pointer cannot be moved on this display";
  Settled();
  EXPECT_TRUE(f->promptPoints.empty());
  EXPECT_TRUE(server.RequestsTo("/infer").empty());
}

}  // namespace

namespace {

AiTestServer::Reply RawLabels(unsigned w, unsigned h, unsigned d, unsigned label)
{
  return {200,
          {{"Content-Type", "application/octet-stream"},
           {"X-Width", std::to_string(w)},
           {"X-Height", std::to_string(h)},
           {"X-Depth", std::to_string(d)}},
          Le16(std::vector<unsigned>(w * h * d, label))};
}

// The four kinds of reply that change the mask or the tools, each held at
// the server until let go: what starts it, the line of its applying, and
// what it changes (the voxel (1, 1, 1) of a 4 x 3 x 2 mask, or Propagate).
struct HeldReply {
  const char* name;
  const char* applied;
  unsigned char label;  // written at (1, 1, 1); 0: the mask is not written
};
const HeldReply kHeldReplies[] = {
    {"prediction", "Done", 5},
    {"poll", "Segmentation applied.", 6},
    {"propagation", "Done", 7},
    {"mask prompt", "Done", 0},
};

}  // namespace

class AiDoors : public AiClient {
protected:
  // A 4 x 3 x 2 volume with a mask of label 3 at (0, 0, 0), the volume model
  // chosen and run, with every reply of the cases held until let go.
  void Prepare(const HeldReply& reply)
  {
    Connect();
    ShowVolume(4, 3, 2);
    f->MakeEmptyMask();
    f->mask->SetPixel({{0, 0, 0}}, 3);
    f->OpenImageMask();
    f->slice[2] = 1;
    server.Set("/upload_chunk", {200, {}, "ok"});
    Send(reply);
  }

  // Sends the request of `reply`; the server holds its answer until Release.
  void Send(const HeldReply& reply)
  {
    server.HoldAgain();
    const std::string name = reply.name;
    AiTestServer::Reply held;
    wxCommandEvent click;
    if (name == "poll") {
      ASSERT_TRUE(StartAcceptedRun("Organs"));
      held = RawLabels(4, 3, 2, reply.label);
      held.held = true;
      server.Queue("/getresult", held);
      wxTimerEvent tick;
      f->OnPollTimer(tick);
    } else if (name == "prediction") {
      Choose("Organs");
      held = Json(R"({"width":4,"height":3,"pixels":[5,5,5,5,5,5,5,5,5,5,5,5]})");
      held.held = true;
      server.Set("/infer", held);
      f->AddPoint({{1, 1, 1}}, true);
    } else if (name == "propagation") {
      Choose("Organs");
      held = Json(R"({"width":4,"height":3,"pixels":[7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7]})");
      held.held = true;
      server.Set("/infer3D", held);
      f->OnRunSAM3D(click);
    } else {
      Choose("Organs");
      held = Json("{}");
      held.held = true;
      server.Set("/add_mask", held);
      f->OnSetMask(click);
    }
    ASSERT_TRUE(WaitFor([&] { return server.Holding() == 1; })) << reply.name << ": " << f->outputPane->GetValue();
    f->outputPane->Clear();
  }

  std::vector<unsigned char> Mask() const
  {
    const auto* m = f->mask.GetPointer();
    return std::vector<unsigned char>(m->GetBufferPointer(),
                                      m->GetBufferPointer() + m->GetLargestPossibleRegion().GetNumberOfPixels());
  }
};

// A reply or a poll result that comes while a long step works (a mask
// command under its progress window, a pass beside the window, a question
// of the program) waits in the gate: the mask, the pane and the tools stay as
// they were until the step has ended, and then the reply is applied with its
// line.
TEST_F(AiDoors, RepliesAndPollsWaitUntilALongStepEnds)
{
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    std::function<void(MyFrame&, const std::function<void()>&)> run;  // calls `meanwhile` from inside its yields
  } steps[] = {
      {"a mask command's progress window",
       [](MyFrame& frame, const std::function<void()>& meanwhile) {
         CancelProgress::pressed = [meanwhile] {
           meanwhile();
           return false;
         };
         // Its window shows after half a second; until then it yields between its steps.
         CancelProgress progress(&frame, "Dilate", "Dilating", 8);
         for (int i = 0; i < 8; ++i)
           progress.Step(i);
         CancelProgress::pressed = nullptr;
       }},
      {"a pass beside the window",
       [](MyFrame&, const std::function<void()>& meanwhile) {
         WorkBesideWindow([] { std::this_thread::sleep_for(1200ms); }, meanwhile);
       }},
      {"a question of the program",
       [](MyFrame& frame, const std::function<void()>& meanwhile) {
         wxDialog dialog(&frame, wxID_ANY, "A question of the program");
         wxTimer looks;
         int looked = 0;
         looks.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
           meanwhile();
           if (++looked == 12)
             dialog.EndModal(wxID_OK);
         });
         looks.Start(100);
         dialog.ShowModal();
       }},
  };
  for (const auto& step : steps)
    for (const HeldReply& reply : kHeldReplies) {
      SCOPED_TRACE(std::string(step.name) + ", " + reply.name);
      Prepare(reply);
      const std::vector<unsigned char> before = Mask();
      bool released = false, waited = false, unchanged = true;
      step.run(*f, [&] {
        if (!released) {
          released = true;
          server.Release();
          return;
        }
        std::this_thread::sleep_for(120ms);
        waited = waited || TheCommandGate().WorkWaiting() > 0;
        unchanged = unchanged && Mask() == before && !PaneHas(reply.applied) && !page->propagateButton->IsEnabled();
      });
      EXPECT_TRUE(waited) << "the reply did not come inside the step";
      EXPECT_TRUE(unchanged) << "the reply was applied under the step";
      ASSERT_TRUE(WaitFor([&] { return PaneHas(reply.applied); })) << f->outputPane->GetValue();
      if (reply.label != 0)
        EXPECT_EQ(f->mask->GetPixel({{1, 1, 1}}), reply.label);
      else
        EXPECT_TRUE(page->propagateButton->IsEnabled());
      Settled();
      PressRun(false);
      TearDown();
      SetUp();
    }
}

// A reply held while another image of the same size opens, then let go,
// leaves the new image's mask as it is, and the pane says that the session
// or the reply ended with the image.
TEST_F(AiDoors, AReplyForAnImageThatWasReplacedChangesNothing)
{
  for (const HeldReply& reply : kHeldReplies) {
    SCOPED_TRACE(reply.name);
    Prepare(reply);
    ShowVolume(4, 3, 2);
    f->MakeEmptyMask();
    f->OpenImageMask();
    const std::vector<unsigned char> empty = Mask();
    server.Release();
    ASSERT_TRUE(Settled());
    gui::Pump(100);
    EXPECT_EQ(Mask(), empty);
    EXPECT_TRUE(PaneHas("its image was replaced")) << f->outputPane->GetValue();
    EXPECT_FALSE(PaneHas("Done"));
    EXPECT_FALSE(PaneHas("Segmentation applied."));
    EXPECT_FALSE(page->propagateButton->IsEnabled());
    TearDown();
    SetUp();
  }
}

// A reply belongs to the time point it was asked for: a prediction and a
// polled result asked for on frame 1 of a series and answered once frame 2
// is shown are dropped, and say so; the run's poll carries the run's stamp,
// not the one of the tick that sent it.
TEST_F(AiDoors, AReplyForAnotherTimePointIsDropped)
{
  for (const HeldReply& reply : {kHeldReplies[0], kHeldReplies[1]}) {
    SCOPED_TRACE(reply.name);
    Connect();
    auto series = MyFrame::Image4DType::New();
    MyFrame::Image4DType::RegionType region;
    region.SetSize({{4, 3, 2, 2}});
    series->SetRegions(region);
    series->Allocate();
    for (size_t i = 0; i < 48; ++i)
      series->GetBufferPointer()[i] = static_cast<float>(1 + i % 4);
    auto masks = MyFrame::Mask4DType::New();
    masks->SetRegions(region);
    masks->Allocate(true);
    gui::ShowGreySeries(series, masks);
    f->timeScrollBar->SetScrollbar(0, 1, 2, 1);
    f->cropBox = {{0, 3, 0, 2, 0, 1}};
    f->slice[2] = 1;
    server.Set("/upload_chunk", {200, {}, "ok"});
    const auto showSecondFrame = [&] {
      f->timeScrollBar->SetThumbPosition(1);
      f->SetTimepoint(0, 1);
      f->currentTimepoint = 1;
    };
    if (std::string(reply.name) == "poll") {
      // The run is asked on frame 1; its next poll tick comes once frame 2 is shown.
      ASSERT_TRUE(StartAcceptedRun("Organs"));
      showSecondFrame();
      server.Queue("/getresult", RawLabels(4, 3, 2, reply.label));
      wxTimerEvent tick;
      f->OnPollTimer(tick);
    } else {
      Send(reply);
      showSecondFrame();
    }
    const std::vector<unsigned char> shown = Mask();
    const std::vector<unsigned char> seriesBefore(masks->GetBufferPointer(), masks->GetBufferPointer() + 48);
    server.Release();
    ASSERT_TRUE(WaitFor([&] { return PaneHas("it was dropped."); })) << f->outputPane->GetValue();
    Settled();
    EXPECT_TRUE(PaneHas("was asked for time point 1, and time point 2 is shown now; it was dropped."))
        << f->outputPane->GetValue();
    EXPECT_EQ(Mask(), shown);
    EXPECT_TRUE(std::equal(seriesBefore.begin(), seriesBefore.end(), f->mask4D->GetBufferPointer()));
    EXPECT_FALSE(PaneHas(reply.applied));
    PressRun(false);
    f->timeScrollBar->SetScrollbar(0, 1, 1, 1);
    TearDown();
    SetUp();
  }
}

// Opening an image ends the prompt tools' session: the pane says so, Run and
// the prompt tools are released, and the model picker is free again, also
// while the run is still out; its late answer changes nothing.
TEST_F(AiDoors, OpeningAnImageEndsThePromptToolsSession)
{
  Connect();
  ShowVolume(4, 3, 2);
  Choose("Chat");
  server.Set("/initmodel", Json(R"({"capabilities":{"point":true,"region":true,"reset":true},"message":"ready!"})"));
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("ready!"); }));
  ASSERT_TRUE(page->pointToggle->IsEnabled());
  page->pointToggle->SetValue(true);
  f->outputPane->Clear();
  ShowVolume(4, 3, 2);
  EXPECT_TRUE(PaneHas("The AI session ended: its image was replaced.")) << f->outputPane->GetValue();
  EXPECT_FALSE(page->runToggle->GetValue());
  EXPECT_FALSE(page->pointToggle->GetValue());
  EXPECT_FALSE(page->pointToggle->IsEnabled());
  EXPECT_FALSE(page->boxToggle->IsEnabled());
  EXPECT_TRUE(page->modelCombo->IsEnabled());
  // With no session, a new image says nothing of one.
  f->outputPane->Clear();
  ShowVolume(4, 3, 2);
  EXPECT_FALSE(PaneHas("The AI session ended"));

  // A run still out when the image goes.
  AiTestServer::Reply held = Json(R"({"capabilities":{"point":true},"message":"late ready!"})");
  held.held = true;
  server.HoldAgain();
  server.Set("/initmodel", held);
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return server.Holding() == 1; }));
  EXPECT_FALSE(page->modelCombo->IsEnabled());
  ShowVolume(4, 3, 2);
  EXPECT_TRUE(PaneHas("The AI session ended: its image was replaced.")) << f->outputPane->GetValue();
  EXPECT_TRUE(page->modelCombo->IsEnabled());
  EXPECT_FALSE(page->runToggle->GetValue());
  server.Release();
  ASSERT_TRUE(Settled());
  gui::Pump(300);
  EXPECT_FALSE(PaneHas("late ready!"));
  EXPECT_FALSE(page->pointToggle->IsEnabled());
}

// A Run pressed while the Stop before it is still out waits for the Stop's
// answer, so that the server does not unload the model it starts; a
// re-Connect meanwhile keeps the model the server holds shown.
TEST_F(AiDoors, ARunWaitsForTheStopBeforeItAndAReconnectKeepsTheModel)
{
  Connect();
  Choose("Chat");
  server.Set("/initmodel", Json(R"({"message":"ready!"})"));
  PressRun(true);
  ASSERT_TRUE(WaitFor([&] { return PaneHas("ready!"); }));
  // The catalogue's first model is "Organs"; the one loaded stays shown.
  Connect();
  EXPECT_EQ(page->modelCombo->GetValue(), "Chat");

  AiTestServer::Reply heldStop = Json("{}");
  heldStop.held = true;
  server.Set("/stop", heldStop);
  page->runToggle->SetValue(false);
  wxCommandEvent toggle(wxEVT_TOGGLEBUTTON, ID_AI_RUN);
  f->OnRun(toggle);
  ASSERT_TRUE(WaitFor([&] { return server.Holding() == 1; }));
  f->outputPane->Clear();
  server.Set("/initmodel", Json(R"({"message":"ready again!"})"));
  PressRun(true);
  gui::Pump(200);
  EXPECT_EQ(server.RequestsTo("/initmodel").size(), 1u) << "the run went out before the stop was answered";
  EXPECT_TRUE(PaneHas("Waiting for the server: the run goes out once the stop is answered..."))
      << f->outputPane->GetValue();
  server.Release();
  ASSERT_TRUE(WaitFor([&] { return PaneHas("ready again!"); })) << f->outputPane->GetValue();
  const wxString pane = f->outputPane->GetValue();
  EXPECT_LT(pane.find("Model stopped and memory cleared."), pane.find("ready again!"));
  EXPECT_EQ(server.RequestsTo("/initmodel").size(), 2u);
  Settled();

  // A Run released again before the Stop is answered starts nothing.
  server.HoldAgain();
  page->runToggle->SetValue(false);
  f->OnRun(toggle);
  ASSERT_TRUE(WaitFor([&] { return server.Holding() == 1; }));
  PressRun(true);
  page->runToggle->SetValue(false);
  f->OnRun(toggle);
  server.Release();
  ASSERT_TRUE(Settled());
  gui::Pump(100);
  EXPECT_EQ(server.RequestsTo("/initmodel").size(), 2u);
}

// The run's image data are gathered beside the window under a progress
// window whose Cancel sends nothing and releases Run.
TEST_F(AiDoors, CancelWhileTheRunsDataAreGatheredSendsNothing)
{
  Connect();
  // Large enough that the gather lasts into the waits between the window's yields.
  gui::ShowGreyVolume(gui::GreyVolume(640, 640, 64, [](unsigned x, unsigned y, unsigned) { return float(x + y); }), 0);
  f->cropBox = {{0, 639, 0, 639, 0, 63}};
  Choose("Slices");
  server.Set("/upload_chunk", {200, {}, "ok"});
  server.Set("/initmodel", Json(R"({"message":"ready!"})"));
  CancelProgress::pressed = [] { return true; };
  PressRun(true);
  CancelProgress::pressed = nullptr;
  EXPECT_TRUE(PaneHas("Cancelled: nothing was sent to the server.")) << f->outputPane->GetValue();
  EXPECT_FALSE(page->runToggle->GetValue());
  EXPECT_TRUE(page->modelCombo->IsEnabled());
  gui::Pump(200);
  EXPECT_TRUE(server.RequestsTo("/upload_chunk").empty());
  EXPECT_TRUE(server.RequestsTo("/initmodel").empty());
}
