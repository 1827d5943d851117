// Worker threads report through queued events; closing stops them.
#include "GuiHarness.h"

#include "CancelProgress.h"
#include "DetachedThread.h"
#include "QCTPanel.h"
#include "WindowYield.h"
#include "WorkerThread.h"

#include <gtest/gtest.h>

#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/timer.h>

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Units of 1 ms until asked to stop; optionally one progress line first.
class Sleeper : public WorkerThread {
public:
  Sleeper(std::shared_ptr<GuiLink> link, wxString message = wxString())
      : WorkerThread(std::move(link)), message(std::move(message))
  {
  }
  ~Sleeper() override { Stop(); }

protected:
  void Run() override
  {
    if (!message.empty())
      PostMessage(message);
    while (!StopRequested())
      std::this_thread::sleep_for(1ms);
  }

private:
  wxString message;
};

int Count(const wxString& text, const wxString& part)
{
  int n = 0;
  for (size_t at = text.find(part); at != wxString::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

class WorkerEvents : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    frame->BindWorkerThreadEvents();
    frame->BindWorkerThreadEvents();  // bound once, however often asked
    frame->outputPane->Clear();
  }
  void TearDown() override
  {
    frame->pendingThreads = 0;
    frame->processPanel->Enable();
    frame->outputPane->Clear();
  }
  MyFrame* frame = nullptr;
};

TEST_F(WorkerEvents, FinishedEventsCountDownAndStopAtZero)
{
  frame->pendingThreads = 2;
  frame->processPanel->Disable();
  for (int i = 0; i < 3; ++i)
    frame->guiLink->QueueEvent(new wxCommandEvent(THREAD_FINISHED_EVENT));
  gui::Pump(50);
  EXPECT_EQ(frame->pendingThreads, 0);  // the third event found nothing to count
  EXPECT_EQ(Count(frame->outputPane->GetValue(), "Thread Finished"), 2);
  EXPECT_TRUE(frame->processPanel->IsEnabled());
}

TEST_F(WorkerEvents, ProgressTextFromAThread)
{
  Sleeper worker(frame->guiLink, "DeformableRegistration 3 4");
  worker.Start();
  for (int i = 0; i < 100 && frame->outputPane->GetValue().empty(); ++i)
    gui::Pump(10);
  EXPECT_EQ(frame->outputPane->GetValue(), "DeformableRegistration 3 4");
  worker.Stop();
  gui::Pump(20);
  EXPECT_EQ(frame->pendingThreads, 0);  // an uncounted finished event changes nothing
}

// Work that fails with an exception of its own kind, not the toolkit's.
class Failing : public WorkerThread {
public:
  Failing(std::shared_ptr<GuiLink> link, int kind) : WorkerThread(std::move(link)), kind(kind) {}
  ~Failing() override { Stop(); }

protected:
  void Run() override
  {
    if (kind == 0)
      throw std::bad_alloc();
    if (kind == 1)
      throw std::runtime_error("section 7 unreadable");
    throw 42;
  }

private:
  int kind;
};

TEST_F(WorkerEvents, AFailedBodySaysWhyBeforeItFinishes)
{
  const char* reasons[] = {"The background work stopped: not enough memory.",
                           "The background work stopped: section 7 unreadable",
                           "The background work stopped after an unexpected error."};
  for (int kind = 0; kind < 3; ++kind) {
    frame->outputPane->Clear();
    frame->pendingThreads = 1;
    Failing worker(frame->guiLink, kind);
    worker.Start();
    for (int i = 0; i < 100 && frame->pendingThreads != 0; ++i)
      gui::Pump(10);
    worker.Stop();
    const wxString pane = frame->outputPane->GetValue();
    EXPECT_NE(pane.find(reasons[kind]), wxString::npos) << pane;
    EXPECT_LT(pane.find(reasons[kind]), pane.find("Thread Finished")) << pane;
  }
}

TEST_F(WorkerEvents, StopThreadEmptiesItsSlot)
{
  std::unique_ptr<WorkerThread>& running = frame->deformableThreads[0];
  running = std::make_unique<Sleeper>(nullptr);
  running->Start();
  const auto start = std::chrono::steady_clock::now();
  frame->StopThread(&running);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(running, nullptr);

  std::unique_ptr<WorkerThread>& ended = frame->rigidThreads[0];
  ended = std::make_unique<Sleeper>(nullptr);
  ended->Start();
  ended->Stop();
  frame->StopThread(&ended);
  EXPECT_EQ(ended, nullptr);
  frame->StopThread(&ended);  // an empty slot
  frame->StopThread(nullptr);
}

TEST(GuiLink, ClosedLinkRunsNothing)
{
  wxEvtHandler owner;
  auto link = std::make_shared<GuiLink>(&owner);
  bool ran = false;
  EXPECT_TRUE(link->Post([&ran] { ran = true; }));
  link->Close();  // closed before the queued call comes round
  gui::Pump(20);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(link->Post([&ran] { ran = true; }));
  EXPECT_FALSE(link->QueueEvent(new wxCommandEvent(THREAD_FINISHED_EVENT)));
}

// The harness closes the main window after the last test: this thread is
// still running then, and the close must stop it and end cleanly.
TEST(Closing, LeavesARunningThreadForTheClose)
{
  MyFrame* frame = gui::Frame();
  frame->deformableThreads[2] = std::make_unique<Sleeper>(frame->guiLink);
  frame->deformableThreads[2]->Start();
  EXPECT_TRUE(frame->deformableThreads[2]->IsRunning());
}

// Work on the window's thread that yields per step lets the window run its
// events once, and again only after a tenth of a second more work.
TEST(WindowYield, StepsYieldAtMostEveryTenthOfASecond)
{
  int handled = 0;
  auto post = [&handled] { wxTheApp->CallAfter([&handled] { ++handled; }); };
  std::this_thread::sleep_for(250ms);  // whatever yielded before this test
  post();
  YieldBetweenSteps();
  EXPECT_EQ(handled, 1);
  post();
  YieldBetweenSteps();  // straight after the last yield: the event waits
  EXPECT_EQ(handled, 1);
  std::this_thread::sleep_for(250ms);
  YieldBetweenSteps();
  EXPECT_EQ(handled, 2);
  // Work that began just after the main loop turned has not yet run for a
  // tenth of a second, however long ago the last yield was.
  std::this_thread::sleep_for(250ms);
  gui::Pump(0);
  post();
  YieldBetweenSteps();
  EXPECT_EQ(handled, 2);
  std::this_thread::sleep_for(250ms);
  YieldBetweenSteps();
  EXPECT_EQ(handled, 3);
}

// Work under a progress window lets the window's events through a tenth of a
// second after the main loop last turned. The windows stay enabled from its
// first yield to its end: disabling and enabling them again restyled and
// redrew the whole main window, once at each end of every such command.
TEST(WindowYield, ProgressStepsYieldWithTheWindowsKeptEnabled)
{
  MyFrame* frame = gui::Frame();
  int handled = 0;
  auto post = [&handled] { wxTheApp->CallAfter([&handled] { ++handled; }); };
  {
    CancelProgress progress(frame, "Working", "Working", 10, 60000);
    gui::Pump(0);
    post();
    EXPECT_TRUE(progress.Step(1));  // just after a turn: nothing yields yet
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(frame->IsEnabled());
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(progress.Step(2));
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(frame->IsEnabled());
    post();
    EXPECT_TRUE(progress.Step(3));  // straight after the yield: the event waits
    EXPECT_EQ(handled, 1);
    std::this_thread::sleep_for(150ms);
    EXPECT_TRUE(progress.Step(4));
    EXPECT_EQ(handled, 2);
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_FALSE(progress.Shown());
  }
  EXPECT_TRUE(frame->IsEnabled());
  gui::Pump(20);
}

// Before and after the progress window shows, its steps let the window's
// events through with the main window enabled, yet a click on one of its
// windows does nothing until the command has ended; the progress window's
// own Cancel still counts.
TEST(WindowYield, UnderAProgressWindowTheUsersInputIsHeldBackWithoutDisabling)
{
  struct Case {
    const char* name;
    long delayMs;  // 0: the progress window shows at the first step
    bool shown;
  };
  const Case cases[] = {{"before the window shows", 60000, false}, {"once the window shows", 0, true}};
  MyFrame* frame = gui::Frame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wxWindow* view = new wxPanel(frame);
    int clicks = 0;
    view->Bind(wxEVT_LEFT_DOWN, [&clicks](wxMouseEvent&) { ++clicks; });
    const auto click = [view] {
      wxMouseEvent event(wxEVT_LEFT_DOWN);
      event.SetEventObject(view);
      view->GetEventHandler()->ProcessEvent(event);
    };
    bool ran = false, enabled = false;
    int clicksMeanwhile = -1;
    wxWindow* cancel = nullptr;
    // A timer's event comes in the progress window's own updates too, which
    // run no queued calls.
    wxTimer meanwhile, press;
    meanwhile.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      ran = true;
      enabled = frame->IsEnabled() && view->IsEnabled();
      click();
      clicksMeanwhile = clicks;
    });
    press.Bind(wxEVT_TIMER, [&cancel](wxTimerEvent&) {
      wxCommandEvent event(wxEVT_BUTTON, wxID_CANCEL);
      event.SetEventObject(cancel);
      cancel->GetEventHandler()->ProcessEvent(event);
    });
    {
      CancelProgress progress(frame, "Working", "Working", 10, c.delayMs);
      if (c.shown)
        EXPECT_TRUE(progress.Step(0));
      meanwhile.StartOnce(10);
      std::this_thread::sleep_for(150ms);
      EXPECT_TRUE(progress.Step(1));
      EXPECT_EQ(progress.Shown(), c.shown);
      EXPECT_TRUE(ran);
      EXPECT_TRUE(enabled);
      EXPECT_EQ(clicksMeanwhile, 0);
      if (c.shown) {
        // A press of Cancel still reaches the progress window's button.
        GtkWindow* above = nullptr;
        for (wxWindow* window : wxTopLevelWindows)
          if (wxDynamicCast(window, wxGenericProgressDialog) != nullptr) {
            cancel = window->FindWindow(wxID_CANCEL);
            above = gtk_window_get_transient_for(GTK_WINDOW(window->GetHandle()));
          }
        ASSERT_NE(cancel, nullptr);
        // It stays above the window it reports on, where the user looks.
        EXPECT_EQ(above, GTK_WINDOW(frame->GetHandle()));
        press.StartOnce(10);
        std::this_thread::sleep_for(150ms);
        EXPECT_FALSE(progress.Step(2));
        EXPECT_TRUE(progress.Cancelled());
      }
    }
    EXPECT_TRUE(frame->IsEnabled());
    click();
    EXPECT_EQ(clicks, 1);
    view->Destroy();
    gui::Pump(20);
  }
}


// A yield leaves the windows enabled (disabling them redrew the whole window,
// the views included, at every yield) and keeps the user's clicks and wheel
// turns from them instead; once it has ended they arrive again.
TEST(WindowYield, AYieldKeepsTheWindowsEnabledAndHoldsBackTheUsersInput)
{
  MyFrame* frame = gui::Frame();
  // A window of the frame's own that does nothing with its input but count it.
  wxWindow* view = new wxPanel(frame);
  int clicks = 0, turns = 0;
  view->Bind(wxEVT_LEFT_DOWN, [&clicks](wxMouseEvent&) { ++clicks; });
  view->Bind(wxEVT_MOUSEWHEEL, [&turns](wxMouseEvent&) { ++turns; });
  const auto send = [view] {
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_MOUSEWHEEL}) {
      wxMouseEvent event(type);
      event.SetEventObject(view);
      view->GetEventHandler()->ProcessEvent(event);
    }
  };
  bool ran = false, enabled = false;
  int clicksMeanwhile = -1, turnsMeanwhile = -1;
  wxTheApp->CallAfter([&] {
    ran = true;
    enabled = frame->IsEnabled() && view->IsEnabled();
    send();
    clicksMeanwhile = clicks;
    turnsMeanwhile = turns;
  });
  std::this_thread::sleep_for(250ms);
  YieldBetweenSteps();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(clicksMeanwhile, 0);
  EXPECT_EQ(turnsMeanwhile, 0);
  send();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(turns, 1);
  view->Destroy();
}

// Work beside the window runs on a thread of its own while the window runs
// its events; what the work throws comes back to the caller, and without a
// thread to be had the work runs on the caller's thread.
TEST(WindowYield, WorkBesideTheWindowRunsOnAWorkerWhileTheWindowRunsItsEvents)
{
  const std::thread::id windowThread = std::this_thread::get_id();
  std::atomic<bool> handled{false};
  wxTheApp->CallAfter([&handled] { handled = true; });
  std::thread::id workedOn;
  bool handledWhileWorking = false;
  int between = 0;
  WorkBesideWindow(
      [&] {
        workedOn = std::this_thread::get_id();
        // The window's thread must run the event while this work still lasts.
        for (int i = 0; i < 200 && !handled; ++i)
          std::this_thread::sleep_for(10ms);
        handledWhileWorking = handled;
      },
      [&between] { ++between; });
  EXPECT_NE(workedOn, windowThread);
  EXPECT_TRUE(handledWhileWorking);
  EXPECT_GT(between, 0);

  EXPECT_THROW(WorkBesideWindow([] { throw std::runtime_error("failed"); }), std::runtime_error);

  ThreadStartRefusal() = [] { return true; };
  between = 0;
  WorkBesideWindow([&] { workedOn = std::this_thread::get_id(); }, [&between] { ++between; });
  ThreadStartRefusal() = nullptr;
  EXPECT_EQ(workedOn, windowThread);
  EXPECT_EQ(between, 0);
}

}  // namespace
