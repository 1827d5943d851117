// The assistant's chat in the running main window: Send with an empty or a
// real question against a loopback server, and the attachment rows.
#include "GuiHarness.h"

#include "AiTestServer.h"
#include "ArtificialIntelligencePanel.h"
#include "BubbleText.h"
#include "ChatAttachments.h"
#include "Identifiers.h"
#include "MyClasses.h"

#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/filename.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

class Chat : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    page = f->aiPanel;
    savedUrl = page->urlText->GetValue();
    savedModel = page->modelCombo->GetValue();
    savedReply = f->lastReply;
    page->urlText->ChangeValue(server.Url() + "/");
    page->modelCombo->SetValue("Chat");
    ChatAttachmentAnswers().notify = [this](const wxString& caption, const wxString& message) {
      notices.push_back(caption + ": " + message);
    };
    dir = wxFileName::CreateTempFileName("chatfiles");
    wxRemoveFile(dir);
    wxFileName::Mkdir(dir);
    f->outputPane->Clear();
  }

  // The pane's lines and bubble texts, one per paragraph.
  wxString PaneText()
  {
    gui::Pump(50);
    wxString text;
    const wxRichTextBuffer& buffer = f->outputPane->GetBuffer();
    for (int p = 0; p < buffer.GetParagraphCount(); ++p) {
      wxRichTextObjectList::compatibility_iterator node = buffer.GetChildren().Item(p);
      auto* para = node ? wxDynamicCast(node->GetData(), wxRichTextParagraph) : nullptr;
      BubbleText* bubble = nullptr;
      if (para != nullptr && para->GetChildCount() > 0)
        bubble = dynamic_cast<BubbleText*>(para->GetChildren().GetFirst()->GetData());
      text += (bubble != nullptr ? bubble->GetText() : buffer.GetParagraphText(p)) + "\n";
    }
    return text;
  }

  void TearDown() override
  {
    page->RemoveAllAttachments();
    page->chatInput->Clear();
    page->urlText->ChangeValue(savedUrl);
    page->modelCombo->SetValue(savedModel);
    f->lastReply = savedReply;
    f->outputPane->Clear();
    ChatAttachmentAnswers() = ChatAttachmentQuestions();
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
  }

  wxString MakeFile(const wxString& name, const std::string& content)
  {
    const wxString path = dir + "/" + name;
    wxFFile file(path, "wb");
    file.Write(content.data(), content.size());
    return path;
  }

  void Send(const wxString& question)
  {
    page->chatInput->SetValue(question);
    wxCommandEvent click(wxEVT_BUTTON, ID_SEND_GPT);
    f->OnSendGPT(click);
  }

  bool WaitFor(const std::function<bool()>& done, int ms = 8000)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end)
      gui::Pump(20);
    // Bubbles are inserted by calls queued behind the step that ended the wait.
    gui::Pump(50);
    return done();
  }

  MyFrame* f = nullptr;
  ArtificialIntelligencePanel* page = nullptr;
  AiTestServer server;
  wxString savedUrl, savedModel, savedReply, dir;
  std::vector<wxString> notices;
};

TEST_F(Chat, EmptyQuestionSendsNothingAndKeepsAttachments)
{
  page->AddAttachmentRow(MakeFile("a.txt", "x"));
  Send("");
  gui::Pump(100);
  EXPECT_TRUE(page->chatInput->GetValue().empty());
  EXPECT_TRUE(PaneText().Contains("Please enter a prompt."));
  EXPECT_EQ(page->attachmentCount, 1);
  EXPECT_FALSE(f->assistantBusy);
  EXPECT_TRUE(server.RequestsTo("/llm").empty());
}

TEST_F(Chat, ReplyIsCleanedShownAndKept)
{
  server.Set("/llm", {200, {{"Content-Type", "application/json"}}, "{\"text\":\"\\u0420lan:\\n1.   rest\\n\\n\\n\"}"});
  const wxString readable = MakeFile("notes.txt", "abc");
  page->AddAttachmentRow(readable);
  page->AddAttachmentRow(MakeFile("empty.txt", ""));
  page->AddAttachmentRow(MakeFile("scan.PNG", "png"));
  Send("What is this?");
  EXPECT_EQ(page->attachmentCount, 0);
  EXPECT_TRUE(page->chatInput->GetValue().empty());
  ASSERT_TRUE(WaitFor([&] { return !f->assistantBusy; }));
  EXPECT_EQ(f->lastReply, "Plan:\n1. rest\n\n");
  EXPECT_TRUE(PaneText().Contains("Failed to read attachment: " + dir + "/empty.txt"));
  EXPECT_TRUE(PaneText().Contains("Plan:"));
  const auto requests = server.RequestsTo("/llm");
  ASSERT_EQ(requests.size(), 1u);
  // The unreadable second file leaves a gap in the field names.
  const std::vector<std::string> names = AiTestServer::PartNames(requests[0]);
  EXPECT_NE(std::find(names.begin(), names.end(), "attach0"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "attach1"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "attach2"), names.end());
  EXPECT_EQ(AiTestServer::Part(requests[0], "prompt"), "What is this?");
  EXPECT_NE(requests[0].body.find("Content-Type: image/png"), std::string::npos);
}

TEST_F(Chat, ServerErrorBecomesAnErrorBubbleAndKeepsTheLastReply)
{
  f->lastReply = "earlier";
  server.Set("/llm", {500, {}, "boom"});
  Send("Q");
  ASSERT_TRUE(WaitFor([&] { return !f->assistantBusy; }));
  EXPECT_EQ(f->lastReply, "earlier");
  EXPECT_TRUE(PaneText().Contains("Error: HTTP 500 from /llm")) << PaneText().Right(300);
  EXPECT_TRUE(PaneText().Contains("boom"));
  EXPECT_EQ(server.RequestsTo("/llm").size(), 1u);  // a status from the server is not retried
}

TEST_F(Chat, AttachmentLimitDuplicatesAndRemoval)
{
  std::vector<wxString> paths;
  for (int i = 0; i < 7; ++i)
    paths.push_back(MakeFile(wxString::Format("f%d.txt", i), "x"));
  ChatAttachmentAnswers().files = [&] {
    wxArrayString chosen;
    for (const wxString& p : paths)
      chosen.Add(p);
    return chosen;
  };
  wxCommandEvent click(wxEVT_BUTTON, ID_ATTACH_FILE);
  f->OnAttachFile(click);
  EXPECT_EQ(page->attachmentCount, 5);
  EXPECT_EQ(notices.size(), 2u);
  if (!notices.empty())
    EXPECT_EQ(notices[0], "Limit reached: You can attach up to 5 files.");
  // Full list: even a listed file raises the notice.
  page->AddAttachmentRow(paths[0]);
  EXPECT_EQ(notices.size(), 3u);

  page->RemoveAllAttachments();
  EXPECT_EQ(page->attachmentCount, 0);
  page->AddAttachmentRow(paths[0]);
  page->AddAttachmentRow(dir + "/sub/../f0.txt");
  page->AddAttachmentRow(dir + "/F0.txt");  // another letter case is another file
  EXPECT_EQ(page->attachmentCount, 2);
  page->AddAttachmentRow(paths[1]);
  EXPECT_TRUE(page->HasAttachment(dir + "/./f1.txt"));

  // Remove the second of three rows with its button.
  wxSizerItem* button = page->attachmentSizer->GetItem(3);
  ASSERT_NE(button, nullptr);
  wxCommandEvent removeClick(wxEVT_BUTTON, button->GetWindow()->GetId());
  removeClick.SetEventObject(button->GetWindow());
  button->GetWindow()->GetEventHandler()->ProcessEvent(removeClick);
  gui::Pump(50);
  EXPECT_EQ(page->attachmentCount, 2);
  EXPECT_EQ(page->GetAttachmentPaths(), (std::vector<wxString>{paths[0], paths[1]}));
}

TEST_F(Chat, TextToSpeechFailuresAreReported)
{
  const struct {
    AiTestServer::Reply reply;
    const char* line;
  } cases[] = {
      {{404, {}, "no"}, "TTS server HTTP 404"},
      {{200, {}, ""}, "Empty TTS response."},
      {{200, {}, "not a wav"}, "TTS WAV normalize failed: "},
  };
  f->lastReply = "  Say this.  ";
  for (const auto& c : cases) {
    server.Set("/tts", c.reply);
    page->ttsToggle->SetValue(true);
    wxCommandEvent press(wxEVT_TOGGLEBUTTON, ID_TTS);
    f->OnTTS(press);
    gui::Pump(50);
    EXPECT_TRUE(PaneText().Contains(c.line)) << c.line;
  }
  page->ttsToggle->SetValue(false);
  const auto requests = server.RequestsTo("/tts");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body, "{\"text\":\"Say this.\",\"voice\":\"am_puck\",\"sr\":24000,\"speed\":1.0,"
                              "\"volume\":1.0,\"lang\":\"en-us\"}");
  EXPECT_EQ(requests[0].headers.at("accept"), "audio/wav");

  // Blank reply or toggle off: no request.
  f->lastReply = " \n ";
  page->ttsToggle->SetValue(true);
  wxCommandEvent press(wxEVT_TOGGLEBUTTON, ID_TTS);
  f->OnTTS(press);
  page->ttsToggle->SetValue(false);
  f->lastReply = "text";
  f->OnTTS(press);
  EXPECT_EQ(server.RequestsTo("/tts").size(), 3u);
}

TEST_F(Chat, AppendToInput)
{
  page->chatInput->Clear();
  page->AppendToInput(" hello");
  EXPECT_EQ(page->chatInput->GetValue(), "hello");
  page->chatInput->SetValue("Hi");
  page->AppendToInput(" there");
  EXPECT_EQ(page->chatInput->GetValue(), "Hi there");
  page->chatInput->SetValue("Hi");
  page->AppendToInput("there");
  EXPECT_EQ(page->chatInput->GetValue(), "Hithere");
}

}  // namespace
