// Messages in the output pane: the line rules of Print, the status bar and
// gauge, and standard output redirected into the pane.
#include "GuiHarness.h"

#include "Messages.h"
#include "MyClasses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace {

// Empties the pane for one test and puts the verbose flag back afterwards.
class OutputPane : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    savedVerbose = frame->verbose;
    frame->outputPane->Clear();
  }
  void TearDown() override
  {
    frame->verbose = savedVerbose;
    frame->outputPane->Clear();
    frame->Print(" ", " ", "", -1);
  }
  wxString PaneText() const { return frame->outputPane->GetValue(); }

  MyFrame* frame = nullptr;
  bool savedVerbose = true;
};

TEST_F(OutputPane, PrintLineRules)
{
  struct Case {
    bool verbose;
    const char* before;  // pane text before the message
    const char* message;
    const char* after;   // pane text after it
  } cases[] = {
      {true, "", "Done", "Done"},
      {true, "Applying rigid transformations...", "Done", "Applying rigid transformations... done"},
      {true, "Loading file", "Done", "Loading file done"},
      {true, "Something else", "Done", "Something else\nDone"},
      {true, "first\n", "Done", "first\nDone"},
      {true, "", "Hello", "Hello"},
      {true, "Hello", "World", "Hello\nWorld"},
      {true, "Hello\n", "World", "Hello\nWorld"},
      {true, "Work...", "done", "Work...\ndone"},      // letter case matters
      {true, "Work...", "Done.", "Work...\nDone."},
      {true, "Hello", "two\nlines", "Hello\ntwo\nlines"},
      {true, "Hello", "", "Hello"},
      {false, "Work...", "Done", "Work...Done"},
      {false, "Hello", "World", "HelloWorld"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " | " + c.message);
    frame->outputPane->Clear();
    frame->verbose = true;
    if (*c.before != '\0')
      frame->Print("", "", c.before, -1);
    ASSERT_EQ(PaneText(), c.before);
    frame->verbose = c.verbose;
    frame->Print("", "", c.message, -1);
    EXPECT_EQ(PaneText(), c.after);
    EXPECT_FALSE(frame->outputPane->IsEditable());
  }
}

TEST_F(OutputPane, PrintSetsStatusFieldsAndGauge)
{
  frame->Print("one", "two", "", 57.9f);
  EXPECT_EQ(frame->statusBar->GetStatusText(0), "one");
  EXPECT_EQ(frame->statusBar->GetStatusText(1), "two");
  EXPECT_EQ(frame->statusBar->GetGauge()->GetValue(), 57);
  EXPECT_EQ(PaneText(), "");

  frame->Print("", "", "", -1);  // empty texts leave the fields alone
  EXPECT_EQ(frame->statusBar->GetStatusText(0), "one");
  EXPECT_EQ(frame->statusBar->GetStatusText(1), "two");
  EXPECT_EQ(frame->statusBar->GetGauge()->GetValue(), 0);

  frame->Print("", "", 2.5f, 100);
  EXPECT_EQ(PaneText(), "2.500000\n");
  EXPECT_EQ(frame->statusBar->GetGauge()->GetValue(), 100);
}

TEST_F(OutputPane, RedirectorShowsWholeLines)
{
  {
    wxStreamToRichTextRedirector redirect(frame->outputPane, std::cout);
    std::cout << "partial";
    EXPECT_EQ(PaneText(), "");
    std::cout << " line\nand a ";  // one chunk with a break inside shows whole
    EXPECT_EQ(PaneText(), "partial line\nand a ");
    std::cout << "tail";
    EXPECT_EQ(PaneText(), "partial line\nand a ");
    redirect.flushToCtrl();
    EXPECT_EQ(PaneText(), "partial line\nand a tail");
    std::cout << '!';
    std::cout.flush();
    EXPECT_EQ(PaneText(), "partial line\nand a tail!");
    std::cout << " end";
  }
  EXPECT_EQ(PaneText(), "partial line\nand a tail! end");  // flushed on destruction

  // Bytes that are not UTF-8 are shown as Latin-1 rather than lost.
  frame->outputPane->Clear();
  {
    wxStreamToRichTextRedirector redirect(frame->outputPane, std::cout);
    std::cout << "caf\xe9\n";
  }
  EXPECT_EQ(PaneText(), wxString::FromUTF8("caf\xc3\xa9\n"));
}

TEST_F(OutputPane, RedirectorsNest)
{
  std::streambuf* original = std::cout.rdbuf();
  {
    wxStreamToRichTextRedirector outer(frame->outputPane, std::cout);
    std::cout << "outer ";
    {
      wxStreamToRichTextRedirector inner(frame->outputPane, std::cout);
      std::cout << "inner ";
      frame->Print("", "", "Loading x", -1);  // Print holds a third one
      EXPECT_EQ(std::cout.rdbuf(), &inner);
    }
    EXPECT_EQ(std::cout.rdbuf(), &outer);
    std::cout << "back";
  }
  EXPECT_EQ(std::cout.rdbuf(), original);
  // A partial line stays with its own redirector until that one goes.
  EXPECT_EQ(PaneText(), "Loading xinner outer back");
}

TEST_F(OutputPane, OtherThreadsNeverWriteIntoThePane)
{
  wxStreamToRichTextRedirector redirect(frame->outputPane, std::cout);
  std::thread worker([] { std::cout << "from a worker\n" << std::flush; });
  worker.join();
  redirect.flushToCtrl();
  EXPECT_EQ(PaneText(), "");

  // Print called from a worker thread is carried out later by the GUI thread.
  std::thread printer([this] { frame->Print("", "", "queued", -1); });
  printer.join();
  EXPECT_EQ(PaneText(), "");
  gui::Pump(50);
  EXPECT_EQ(PaneText(), "queued");
}

TEST_F(OutputPane, PaneKeepsTheNewestParagraphs)
{
  wxRichTextCtrl* pane = frame->outputPane;
  for (int i = 0; i < 25; ++i)
    AppendToPane(pane, wxString::Format("line %d\n", i));
  TrimPaneToParagraphs(pane, 10);
  const int count = pane->GetBuffer().GetParagraphCount();
  EXPECT_LE(count, 10);
  EXPECT_GE(count, 9);
  EXPECT_EQ(PaneText().Find("line 0\n"), wxNOT_FOUND);
  EXPECT_NE(PaneText().Find("line 24"), wxNOT_FOUND);
  // Under the limit nothing goes.
  TrimPaneToParagraphs(pane, 10);
  EXPECT_EQ(pane->GetBuffer().GetParagraphCount(), count);
}

}  // namespace
