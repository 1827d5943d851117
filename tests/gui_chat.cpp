// The assistant's chat in the running main window: Send with an empty or a
// real question against a loopback server, and the attachment rows.
#include "GuiHarness.h"

#include "AiHttp.h"
#include "AiTestServer.h"
#include "ArtificialIntelligencePanel.h"
#include "BubbleText.h"
#include "ChatAttachments.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "WavAudio.h"

#include <gtest/gtest.h>
#include <rtaudio/RtAudio.h>

#include <wx/ffile.h>
#include <wx/filename.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

namespace {

// The fixture borrows the main window and drives its real handlers, so what a test changes there
// outlasts the test. SetUp therefore saves the settings it overwrites and TearDown puts them back.
// A test that changes anything else in the window, such as the view layout, has to restore it
// itself.
class Chat : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    page = f->aiPanel;
    // Read before the address and model are overwritten below; taken later, these would hold the
    // test's own values and TearDown would leave them in the window.
    savedUrl = page->urlText->GetValue();
    savedModel = page->modelCombo->GetValue();
    savedReply = f->lastReply;
    savedWarning = f->showDataTransferWarning;
    // ChangeValue sets the text without sending a text event, unlike SetValue. The slash at the
    // end means the tests also cover joining such an address with a path: the requests are still
    // looked up under "/llm".
    page->urlText->ChangeValue(server.Url() + "/");
    page->modelCombo->SetValue("Chat");
    // Notices are collected as "caption: message" for the tests to compare. The lambda holds this
    // fixture's pointer, so TearDown must drop it before the fixture is gone.
    ChatAttachmentAnswers().notify = [this](const wxString& caption, const wxString& message) {
      notices.push_back(caption + ": " + message);
    };
    // The call reserves a unique name by creating an empty file. That file has to go first, or no
    // directory could be made under the same name.
    dir = wxFileName::CreateTempFileName("chatfiles");
    wxRemoveFile(dir);
    wxFileName::Mkdir(dir);
    f->outputPane->Clear();
  }

  // The pane's lines and bubble texts, one per paragraph.
  wxString PaneText()
  {
    // Bubbles are inserted by queued calls, so the event loop has to run before the buffer is
    // read. Callers that poll PaneText therefore also let the window work.
    gui::Pump(50);
    wxString text;
    const wxRichTextBuffer& buffer = f->outputPane->GetBuffer();
    for (int p = 0; p < buffer.GetParagraphCount(); ++p) {
      wxRichTextObjectList::compatibility_iterator node = buffer.GetChildren().Item(p);
      auto* para = node ? wxDynamicCast(node->GetData(), wxRichTextParagraph) : nullptr;
      BubbleText* bubble = nullptr;
      // Only the first child is examined, because a bubble stands at the start of its own
      // paragraph. For a paragraph without one, the plain paragraph text is used below.
      if (para != nullptr && para->GetChildCount() > 0)
        bubble = dynamic_cast<BubbleText*>(para->GetChildren().GetFirst()->GetData());
      text += (bubble != nullptr ? bubble->GetText() : buffer.GetParagraphText(p)) + "\n";
    }
    return text;
  }

  void TearDown() override
  {
    // This switch belongs to no window or fixture, so left on it would make the next test's
    // loopback server count as another machine.
    SetLoopbackCountsAsRemote(false);
    // The hook captures this fixture, which is destroyed after the test while the window lives on.
    f->dataTransferQuestion = nullptr;
    f->showDataTransferWarning = savedWarning;
    // Servers accepted for unencrypted sending are remembered in the window; forgetting them lets
    // the next test start with the question still open.
    f->unencryptedServersAccepted.clear();
    if (f->imageShown)
      f->Minimalclear();
    page->RemoveAllAttachments();
    page->chatInput->Clear();
    page->urlText->ChangeValue(savedUrl);
    page->modelCombo->SetValue(savedModel);
    f->lastReply = savedReply;
    f->outputPane->Clear();
    // Fresh default answers drop the lambdas set by SetUp and by tests. One of those refers to a
    // local of its test body and must not be called once that body has ended.
    ChatAttachmentAnswers() = ChatAttachmentQuestions();
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
  }

  // Binary mode keeps the bytes exactly as given, and empty content yields a file of zero length.
  // The file is closed when the function returns, so the content is on disk before the path is
  // used.
  wxString MakeFile(const wxString& name, const std::string& content)
  {
    const wxString path = dir + "/" + name;
    wxFFile file(path, "wb");
    file.Write(content.data(), content.size());
    return path;
  }

  // The handler is called directly and may return while the answer is still out. Follow it with
  // WaitFor on chatRequestsPending, or with a short Pump when nothing should be sent.
  void Send(const wxString& question)
  {
    page->chatInput->SetValue(question);
    wxCommandEvent click(wxEVT_BUTTON, ID_SEND_GPT);
    f->OnSendGPT(click);
  }

  // Polls the condition while the event loop runs, since answers reach the window through its
  // events. The condition is evaluated once more at the end, so the result tells the state after
  // the last pump, not whether it held at some moment before.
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
  // Made anew with the fixture, so the requests it has recorded start empty in a test.
  AiTestServer server;
  // Every data transfer question: its text, answered as the test says.
  void Answer(bool ok, bool dontShowAgain)
  {
    // The values are captured by copy, so the answer stays in force until Answer is called again
    // or TearDown clears it. The box is ticked through the reference parameter even when the
    // answer is no, which lets a test combine a refusal with a tick.
    f->dataTransferQuestion = [this, ok, dontShowAgain](const wxString& message, bool& tick) {
      questions.push_back(message);
      tick = dontShowAgain;
      return ok;
    };
  }

  wxString savedUrl, savedModel, savedReply, dir;
  bool savedWarning = true;
  std::vector<wxString> notices;
  std::vector<wxString> questions;
};

const AiTestServer::Reply kFine = {200, {{"Content-Type", "application/json"}}, "{\"text\":\"Fine.\"}"};

// The loopback server stands for one on another machine, reached over plain http.
TEST_F(Chat, DataLeavesForAnotherMachineOnlyWhenTheUserAgrees)
{
  // Needed because the other tests send attachments to the same loopback server without setting
  // any answer for the question.
  SetLoopbackCountsAsRemote(true);
  server.Set("/llm", kFine);
  f->showDataTransferWarning = true;
  const wxString file = MakeFile("notes.txt", "abc");
  page->AddAttachmentRow(file);

  // Refused: nothing is sent and nothing is lost.
  Answer(false, true);
  Send("Look at this");
  // A plain pump, not WaitFor: no request is expected, so there is no event to wait for, only time
  // for a wrong one to show up.
  gui::Pump(100);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_TRUE(questions[0].Contains("This operation will send imaging data over the internet."));
  EXPECT_TRUE(questions[0].Contains("is not encrypted"));
  EXPECT_TRUE(server.RequestsTo("/llm").empty());
  EXPECT_TRUE(PaneText().Contains("Cancelled"));
  EXPECT_EQ(page->chatInput->GetValue(), "Look at this");
  EXPECT_EQ(page->attachmentCount, 1);
  EXPECT_EQ(f->chatRequestsPending, 0);
  // The box was ticked along with the refusal, yet the warning stays on: the tick counts only
  // together with consent.
  EXPECT_TRUE(f->showDataTransferWarning);

  // Agreed, with "Do not show this message again": sent, and not asked again.
  Answer(true, true);
  Send("Look at this");
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 0; }));
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(server.RequestsTo("/llm").size(), 1u);
  EXPECT_FALSE(f->showDataTransferWarning);
  // A successful send empties the attachment list, so the file must be added again for the next
  // message to carry data.
  page->AddAttachmentRow(file);
  Send("And again");
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 0; }));
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(server.RequestsTo("/llm").size(), 2u);

  // With the warning off, the first data for a plain http server still says it is not encrypted.
  f->unencryptedServersAccepted.clear();
  page->AddAttachmentRow(file);
  Answer(false, false);
  Send("Third");
  gui::Pump(100);
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_TRUE(questions[2].Contains("is not encrypted"));
  EXPECT_EQ(server.RequestsTo("/llm").size(), 2u);

  // A question alone carries no image data and is not asked about.
  page->RemoveAllAttachments();
  // The refusing answer is still installed, so a question asked here by mistake would show twice:
  // as a fourth entry and as a missing third request.
  Send("Just words");
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 0; }));
  EXPECT_EQ(questions.size(), 3u);
  EXPECT_EQ(server.RequestsTo("/llm").size(), 3u);
}

TEST_F(Chat, ViewPicturesAndRegionDataAskFirst)
{
  SetLoopbackCountsAsRemote(true);
  server.Set("/llm", kFine);
  f->showDataTransferWarning = true;
  gui::ShowGreyVolume(gui::GreyVolume(4, 3, 2, [](unsigned x, unsigned, unsigned) { return float(x); }));
  // The ends come in the order x, y, z, low before high: 0..3, 0..2 and 0..1 span the whole 4 x 3
  // x 2 volume at unit spacing.
  f->cropBox = {{0, 3, 0, 2, 0, 1}};
  Answer(false, false);
  // The two models take image data by different routes, the first as pictures of the views and the
  // second as the voxels of the region; both must ask before sending.
  for (const char* model : {"MedGemma_4B", "MedGemma_1.5_4B"}) {
    SCOPED_TRACE(model);
    page->modelCombo->SetValue(model);
    // Rendering is what marks the views as changed here. The assertion after it makes sure the
    // last check of the loop does not pass or fail on a stale flag.
    f->Render();
    ASSERT_TRUE(f->viewsChanged);
    questions.clear();
    Send("What is here?");
    gui::Pump(100);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(server.RequestsTo("/llm").empty());
    EXPECT_TRUE(f->viewsChanged);  // nothing was sent, so the pictures are still new
  }
}

// The origin sent with region voxels is where the region's first voxel lies.
TEST_F(Chat, RegionVoxelsCarryTheBoxCorner)
{
  server.Set("/llm", kFine);
  // The value spells out the voxel's index: x in the last two digits, y in the next two, z above
  // them. The largest, 62111, is held exactly by a float, so the values can be compared for
  // equality.
  auto volume = gui::GreyVolume(12, 22, 7, [](unsigned x, unsigned y, unsigned z) { return float(x + 100 * y + 10000 * z); });
  MyFrame::ImageType::SpacingType spacing;
  spacing[0] = 0.5;
  spacing[1] = 0.25;
  spacing[2] = 2.0;
  volume->SetSpacing(spacing);
  MyFrame::ImageType::PointType origin;
  origin[0] = 1.0;
  origin[1] = -2.0;
  origin[2] = 3.0;
  volume->SetOrigin(origin);
  gui::ShowGreyVolume(volume);
  // For x, (6.0 - 1.0) / 0.5 = 10; for y, (3.0 + 2.0) / 0.25 = 20; for z, (13.0 - 3.0) / 2.0 = 5.
  // The upper ends are one voxel further and are included, which reaches the last voxel on every
  // axis.
  f->cropBox = {{6.0, 6.5, 3.0, 3.25, 13.0, 15.0}};  // physical: voxels (10..11, 20..21, 5..6)
  page->modelCombo->SetValue("MedGemma_1.5_4B");
  Send("Region?");
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 0; }));
  const auto requests = server.RequestsTo("/llm");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(AiTestServer::Part(requests[0], "origin"), "6.000000,3.000000,13.000000");
  EXPECT_EQ(AiTestServer::Part(requests[0], "spacing"), "0.500000,0.250000,2.000000");
  EXPECT_EQ(AiTestServer::Part(requests[0], "width"), "2");
  const std::string voxels = AiTestServer::Part(requests[0], "voxels");
  // Two voxels along each of three axes make eight floats of raw bytes. The size must be asserted
  // before the copy below, which would otherwise overrun or leave part of the vector unset.
  ASSERT_EQ(voxels.size(), 8 * sizeof(float));
  std::vector<float> values(8);
  std::memcpy(values.data(), voxels.data(), voxels.size());
  // x runs fastest, then y, then z. The first voxel (10, 20, 5) gives 10 + 2000 + 50000 = 52010;
  // the fifth is the first of slice 6, hence 62010.
  EXPECT_EQ(values, (std::vector<float>{52010, 52011, 52110, 52111, 62010, 62011, 62110, 62111}));
}

// MedGemma_4B gets pictures of the views when they changed: all four in the
// four-view layout, else the one view shown, each with its prompt prefix.
TEST_F(Chat, ViewPicturesGoWithTheQuestionWhenTheViewsChanged)
{
  server.Set("/llm", kFine);
  gui::ShowGreyVolume(gui::GreyVolume(6, 5, 4, [](unsigned x, unsigned, unsigned) { return float(x); }));
  page->modelCombo->SetValue("MedGemma_4B");
  // TearDown does not restore the layout, so the test keeps the old one and sets it back at its
  // end.
  const int layout = f->viewLayout;
  struct Case {
    int layout;
    bool changed;
    std::vector<std::string> parts;  // the picture parts, with their file names
    std::string prompt;
  };
  // The first and last case share the layout and differ only in the changed flag, which shows that
  // the flag decides whether pictures go along. The order of the parts matters, as the lists are
  // compared element by element.
  const Case cases[] = {
      {5, true,
       {"image_tl:top_left.png", "image_tr:top_right.png", "image_bl:bottom_left.png", "image_br:bottom_right.png"},
       "(New images uploaded: TL(coronal)/TR(sagittal)/BL(axial)/BR(3D or volume)) Look?"},
      {3, true, {"image:image.png"}, "(New image uploaded.) Look?"},
      {5, false, {}, "Look?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    // Without forgetting the earlier requests, the check for exactly one request would fail from
    // the second case on.
    server.Forget();
    f->viewLayout = c.layout;
    f->viewsChanged = c.changed;
    Send("Look?");
    ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 0; }));
    const auto requests = server.RequestsTo("/llm");
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::string> pictures;
    for (const std::string& name : AiTestServer::PartNames(requests[0])) {
      // A search limited to position 0 is a test for the prefix, so parts such as the prompt are
      // passed over.
      if (name.rfind("image", 0) != 0)
        continue;
      const std::string head = "name=\"" + name + "\"; filename=\"";
      const std::size_t at = requests[0].body.find(head);
      ASSERT_NE(at, std::string::npos) << name;
      const std::size_t from = at + head.size();
      // The file name runs from behind the opening quote up to the next quote, giving for example
      // "image:image.png".
      pictures.push_back(name + ":" + requests[0].body.substr(from, requests[0].body.find('"', from) - from));
      // A PNG file starts with one non-text byte followed by the letters PNG, hence the three
      // characters from index 1.
      EXPECT_EQ(AiTestServer::Part(requests[0], name).substr(1, 3), "PNG") << name;
    }
    EXPECT_EQ(pictures, c.parts);
    // Without pictures the question goes as JSON, with them as a form part.
    if (c.parts.empty())
      EXPECT_NE(requests[0].body.find("\"prompt\":\"Look?\""), std::string::npos) << requests[0].body;
    else
      EXPECT_EQ(AiTestServer::Part(requests[0], "prompt"), c.prompt);
  }
  f->viewLayout = layout;
}

// MedGemma_1.5_4B gets the crop region of a colour volume as RGB bytes, x fastest.
TEST_F(Chat, RegionPixelsOfAColourVolume)
{
  server.Set("/llm", kFine);
  auto colour = MyFrame::RGBImageType::New();
  MyFrame::RGBImageType::RegionType region;
  region.SetSize({{4, 3, 2}});
  colour->SetRegions(region);
  colour->Allocate();
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 4; ++x) {
        MyFrame::RGBPixelType p;
        // The channels encode the position: red is x, green is 10 times y, blue is 100 plus z. A
        // swapped axis or channel therefore changes the bytes sent.
        p.Set(static_cast<unsigned char>(x), static_cast<unsigned char>(10 * y), static_cast<unsigned char>(100 + z));
        colour->SetPixel({{x, y, z}}, p);
      }
  gui::ShowColourVolume(colour);
  f->cropBox = {{2, 3, 1, 2, 1, 1}};  // x 2..3, y 1..2, z 1
  page->modelCombo->SetValue("MedGemma_1.5_4B");
  Send("Colours?");
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 0; }));
  const auto requests = server.RequestsTo("/llm");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(AiTestServer::Part(requests[0], "width"), "2");
  EXPECT_EQ(AiTestServer::Part(requests[0], "height"), "2");
  EXPECT_EQ(AiTestServer::Part(requests[0], "depth"), "1");
  // Four pixels of three bytes. The first, at (2, 1, 1), is 2, 10, 101, or 02 0a 65 in hex; the
  // third, at (2, 2, 1), has green 20, or 14. The explicit length fixes the count at 12 bytes.
  EXPECT_EQ(AiTestServer::Part(requests[0], "pixels"),
            std::string("\x02\x0a\x65\x03\x0a\x65\x02\x14\x65\x03\x14\x65", 12));
  EXPECT_EQ(AiTestServer::Part(requests[0], "voxels"), "<missing>");
}

// Two requests out at once: the count stays up until the second is answered.
TEST_F(Chat, OverlappingRequestsStayPendingUntilTheLast)
{
  // The server answers side by side: the later answer takes longer.
  AiTestServer::Reply slow = kFine, slower = kFine;
  // The 900 ms between the two delays leave room to see the count at 1: WaitFor pumps a little
  // longer after its condition holds, and the second answer must not arrive in that time.
  slow.delayMs = 300;
  slower.delayMs = 1200;
  server.Queue("/llm", slow);
  server.Queue("/llm", slower);
  Send("First");
  Send("Second");
  // Checked without pumping in between, so sending itself must raise the count, not some later
  // event.
  EXPECT_EQ(f->chatRequestsPending, 2);
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending < 2; }));
  EXPECT_EQ(f->chatRequestsPending, 1);
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 0; }));
  EXPECT_EQ(server.RequestsTo("/llm").size(), 2u);
}

// While the model takes its time the status bar says the answer is awaited,
// until the last of the questions out has its answer.
TEST_F(Chat, ASlowAnswerIsAwaitedInTheStatusBar)
{
  const auto shown = [this] { return f->statusBar->GetStatusText(1); };
  AiTestServer::Reply held = kFine;
  held.held = true;
  server.Set("/llm", held);
  Send("Slow question");
  // The first request must have reached the server before the reply is replaced below; otherwise
  // it could be given the quick answer and nothing would be held.
  ASSERT_TRUE(WaitFor([&] { return server.Holding() == 1; }));
  EXPECT_EQ(shown(), "Waiting for the model's answer...");
  server.Set("/llm", kFine);
  Send("Quick question");
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 1; }));
  EXPECT_EQ(shown(), "Waiting for the model's answer...") << "one question is still out";
  server.Release();
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 0; }));
  EXPECT_EQ(shown(), "");
  EXPECT_TRUE(PaneText().Contains("Fine."));
}

// A file too large to send is left out with a message; the others go.
TEST_F(Chat, OversizedAttachmentIsLeftOut)
{
  server.Set("/llm", kFine);
  const wxString big = MakeFile("big.pdf", "");
  // 100 shifted left by 20 is 104857600 bytes, the limit of 100 MB; one byte more is the smallest
  // size that must be left out.
  ASSERT_EQ(::truncate(big.fn_str(), (100ll << 20) + 1), 0);  // sparse: no disk space used
  page->AddAttachmentRow(big);
  page->AddAttachmentRow(MakeFile("small.txt", "ok"));
  Send("Files");
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 0; }));
  EXPECT_TRUE(PaneText().Contains("Attachment too large to send (over 100 MB): " + big));
  const auto requests = server.RequestsTo("/llm");
  ASSERT_EQ(requests.size(), 1u);
  // The number in the field name is the row's position, not a count of files sent: the skipped
  // first row leaves attach0 unused and the second stays attach1.
  EXPECT_EQ(AiTestServer::Part(requests[0], "attach0"), "<missing>");
  EXPECT_EQ(AiTestServer::Part(requests[0], "attach1"), "ok");
}

TEST_F(Chat, EmptyQuestionSendsNothingAndKeepsAttachments)
{
  page->AddAttachmentRow(MakeFile("a.txt", "x"));
  Send("");
  gui::Pump(100);
  EXPECT_TRUE(page->chatInput->GetValue().empty());
  EXPECT_TRUE(PaneText().Contains("Please enter a prompt."));
  EXPECT_EQ(page->attachmentCount, 1);
  EXPECT_EQ(f->chatRequestsPending, 0);
  EXPECT_TRUE(server.RequestsTo("/llm").empty());
}

TEST_F(Chat, ReplyIsCleanedShownAndKept)
{
  // The doubled backslashes leave the escapes for the JSON parser. U+0420 is a Cyrillic letter
  // that looks like a Latin P, so the text reads "Plan" without containing that word.
  server.Set("/llm", {200, {{"Content-Type", "application/json"}}, "{\"text\":\"\\u0420lan:\\n1.   rest\\n\\n\\n\"}"});
  const wxString readable = MakeFile("notes.txt", "abc");
  page->AddAttachmentRow(readable);
  page->AddAttachmentRow(MakeFile("empty.txt", ""));
  page->AddAttachmentRow(MakeFile("scan.PNG", "png"));
  Send("What is this?");
  // Rows and input are emptied by the send itself, before any answer has been pumped in.
  EXPECT_EQ(page->attachmentCount, 0);
  EXPECT_TRUE(page->chatInput->GetValue().empty());
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 0; }));
  // Three repairs show here: the look-alike letter is a Latin P, the spaces after "1." shrink to
  // one, and three line breaks at the end become two.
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
  // The file is named scan.PNG, so the type must be found from the extension regardless of letter
  // case.
  EXPECT_NE(requests[0].body.find("Content-Type: image/png"), std::string::npos);
}

TEST_F(Chat, ServerErrorBecomesAnErrorBubbleAndKeepsTheLastReply)
{
  f->lastReply = "earlier";
  server.Set("/llm", {500, {}, "boom"});
  Send("Q");
  ASSERT_TRUE(WaitFor([&] { return f->chatRequestsPending == 0; }));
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
  // Seven files are chosen and five fit; the sixth and the seventh each raise a notice of their
  // own.
  EXPECT_EQ(notices.size(), 2u);
  if (!notices.empty())
    EXPECT_EQ(notices[0], "Limit reached: You can attach up to 5 files.");
  // Full list: even a listed file raises the notice.
  page->AddAttachmentRow(paths[0]);
  EXPECT_EQ(notices.size(), 3u);

  page->RemoveAllAttachments();
  EXPECT_EQ(page->attachmentCount, 0);
  page->AddAttachmentRow(paths[0]);
  // The directory "sub" was not created, so the path has to be resolved from its text alone. It
  // then equals the first row and is not added again.
  page->AddAttachmentRow(dir + "/sub/../f0.txt");
  page->AddAttachmentRow(dir + "/F0.txt");  // another letter case is another file
  EXPECT_EQ(page->attachmentCount, 2);
  page->AddAttachmentRow(paths[1]);
  EXPECT_TRUE(page->HasAttachment(dir + "/./f1.txt"));

  // Remove the second of three rows with its button.
  wxSizerItem* button = page->attachmentSizer->GetItem(3);
  ASSERT_NE(button, nullptr);
  wxCommandEvent removeClick(wxEVT_BUTTON, button->GetWindow()->GetId());
  // The event carries the button's id and the button itself, as a real click does, and goes
  // through the button's own handler, so the row is found the way it is in use.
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
      {{404, {}, "no"}, "TTS server HTTP 404: no"},
      // The server's own words, not its JSON.
      {{404, {}, R"({"detail":"Voice am_puck not found"})"}, "TTS server HTTP 404: Voice am_puck not found"},
      {{200, {}, ""}, "Empty TTS response."},
      {{200, {}, "not a wav"}, "TTS WAV normalize failed: "},
  };
  // The blanks around the text must be trimmed before sending; the request body checked below
  // holds just "Say this."
  f->lastReply = "  Say this.  ";
  for (const auto& c : cases) {
    server.Set("/tts", c.reply);
    // The handler reads the toggle's state and does nothing when it is off, so it is set before
    // every call that should speak.
    page->ttsToggle->SetValue(true);
    wxCommandEvent press(wxEVT_TOGGLEBUTTON, ID_TTS);
    f->OnTTS(press);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The pane is not cleared between the cases, so an expected line must not occur in the output
    // of an earlier one, or the wait would end too soon.
    while (!PaneText().Contains(c.line) && std::chrono::steady_clock::now() < end)
      gui::Pump(20);
    EXPECT_TRUE(PaneText().Contains(c.line)) << c.line;
  }
  page->ttsToggle->SetValue(false);
  const auto requests = server.RequestsTo("/tts");
  ASSERT_EQ(requests.size(), 4u);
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
  EXPECT_EQ(server.RequestsTo("/tts").size(), 4u);
}

// Whether this machine opens a sound output stream at all.
bool OutputStreamOpens()
{
  // Any exception while opening counts as no sound output, so the caller needs no handling of its
  // own.
  try {
    RtAudio audio;
    if (audio.getDeviceCount() == 0)
      return false;
    RtAudio::StreamParameters out;
    out.deviceId = audio.getDefaultOutputDevice();
    // One channel of 16-bit samples at 24000 Hz, the same format as the speech in the test below,
    // so the answer applies to that sound.
    out.nChannels = 1;
    // Passed by address because RtAudio may replace the requested buffer size with the one the
    // device grants.
    unsigned int frames = 512;
    audio.openStream(&out, nullptr, RTAUDIO_SINT16, 24000, &frames,
                     [](void*, void*, unsigned int, double, RtAudioStreamStatus, void*) { return 1; }, nullptr);
    audio.closeStream();
    return true;
  } catch (...) {
    return false;
  }
}

// Speech that finds no way to sound says so in the pane.
TEST_F(Chat, SpeechWithoutAnOutputDeviceSaysSo)
{
  if (OutputStreamOpens())
    GTEST_SKIP() << "this machine plays sound";
  // 2400 samples at 24000 Hz make a tenth of a second. The WAV is well formed, so the failure
  // comes from playing it and not from reading it.
  std::vector<int16_t> samples(2400, 1000);
  const std::vector<unsigned char> wav = BuildPcm16Wav(samples.data(), samples.size(), 1, 24000);
  server.Set("/tts", {200, {{"Content-Type", "audio/wav"}}, std::string(wav.begin(), wav.end())});
  f->lastReply = "Say this.";
  page->ttsToggle->SetValue(true);
  wxCommandEvent press(wxEVT_TOGGLEBUTTON, ID_TTS);
  f->OnTTS(press);
  EXPECT_TRUE(WaitFor([&] { return PaneText().Contains("The speech could not be played: "); })) << PaneText();
  page->ttsToggle->SetValue(false);
}

// The speech is fetched while the window goes on: the toggle's handler
// returns with the server still holding its answer.
TEST_F(Chat, TextToSpeechWaitsOffTheWindowThread)
{
  f->lastReply = "Say this.";
  AiTestServer::Reply held{404, {}, "no"};
  held.held = true;
  server.Set("/tts", held);
  page->ttsToggle->SetValue(true);
  wxCommandEvent press(wxEVT_TOGGLEBUTTON, ID_TTS);
  f->OnTTS(press);
  // No answer can have gone out before Release, so reaching this line at all shows that the
  // handler did not block on the server.
  EXPECT_EQ(server.Answered(), 0) << "the handler waited for the server";
  bool ran = false;
  // A queued call runs only when the window's event loop turns; it would not run if the fetch
  // occupied this thread.
  f->CallAfter([&ran] { ran = true; });
  gui::Pump(50);
  EXPECT_TRUE(ran) << "the window handles its events meanwhile";
  server.Release();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!PaneText().Contains("TTS server HTTP 404") && std::chrono::steady_clock::now() < end)
    gui::Pump(20);
  EXPECT_TRUE(PaneText().Contains("TTS server HTTP 404"));
  page->ttsToggle->SetValue(false);
}

TEST_F(Chat, AppendToInput)
{
  // A leading space is dropped only when the input is empty. Otherwise the text is appended
  // exactly as given and no space is put in, as "Hithere" shows.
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
