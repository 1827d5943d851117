#include "WorkerThread.h"

#include "DetachedThread.h"

#include "HistologyPanel.h"
#include "MeasurePanel.h"
#include "QCTPanel.h"
#include "RegisterPanel.h"
#include "SegmentPanel.h"
#include "Vexalo.h"

#include <exception>
#include <new>
#include <string>
#include <system_error>

WorkerThread::WorkerThread(std::shared_ptr<GuiLink> link) : link(std::move(link)) {}

WorkerThread::~WorkerThread()
{
  Stop();
}

void WorkerThread::Start()
{
  if (thread.joinable())
    return;
  stopRequested = false;
  running = true;
  std::string why;
  if (!StartThread([this] { Body(); }, &thread, &why)) {
    // Refused: nothing runs, and the caller says so.
    running = false;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), why);
  }
}

void WorkerThread::Stop()
{
  RequestStop();
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
    thread.join();
}

void WorkerThread::Body()
{
  // A failed unit of work still ends the thread with its finished event, and
  // says why before it, so a run cut short does not pass for a finished one.
  try {
    Run();
  } catch (const std::bad_alloc&) {
    PostMessage("The background work stopped: not enough memory.");
  } catch (const std::exception& e) {
    PostMessage(wxString("The background work stopped: ") + wxString::FromUTF8(e.what()));
  } catch (...) {
    PostMessage("The background work stopped after an unexpected error.");
  }
  running = false;
  if (link)
    link->QueueEvent(new wxCommandEvent(THREAD_FINISHED_EVENT));
}

void WorkerThread::PostMessage(const wxString& text)
{
  if (!link)
    return;
  auto* event = new wxThreadEvent(MY_MESSAGE_EVENT);
  event->SetString(text.Clone());
  link->QueueEvent(event);
}

// ---------------------------------------------------------------------------
// The main window's side

void MyFrame::StopThread(std::unique_ptr<WorkerThread>* slot)
{
  if (slot == nullptr || !*slot)
    return;
  (*slot)->Stop();  // returns at once for a thread that has already ended
  slot->reset();
}

void MyFrame::BindWorkerThreadEvents()
{
  if (workerEventsBound)
    return;
  workerEventsBound = true;
  Bind(MY_MESSAGE_EVENT, &MyFrame::OnMyMessageEvent, this);
  Bind(THREAD_FINISHED_EVENT, &MyFrame::OnThreadFinishedEvent, this);
}

void MyFrame::OnMyMessageEvent(wxThreadEvent& event)
{
  if (wxGetApp().closing)
    return;
  Print("", "", event.GetString(), -1);
}

void MyFrame::OnThreadFinishedEvent(wxCommandEvent& /*event*/)
{
  // An event with no thread counted (a stray or late one) changes nothing.
  if (wxGetApp().closing || pendingThreads <= 0)
    return;
  // What the threads made replaces the stack: not under a command that still works.
  if (InBusyOperation()) {
    WhenNotBusy([this] {
      wxCommandEvent again(THREAD_FINISHED_EVENT);
      OnThreadFinishedEvent(again);
    });
    return;
  }
  Print("", "", "Thread Finished", -1);
  --pendingThreads;
  if (denoiseThread && !denoiseThread->IsRunning())
    CommitDenoisedStack();
  if (pendingThreads != 0)
    return;
  if (rigidRegistration) {
    Print("", "", "Applying rigid transformations...", -1);
    ApplyRigidRegistrations();
    rigidRegistration = false;
  }
  if (deformationPass)
    FinishDeformationPass();
  EnableRegistrationPages(true);
  Render();
  Refresh();
  Render();
  Refresh();
}
