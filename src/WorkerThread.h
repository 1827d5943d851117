#pragma once
// Background work that reports to the main window only through queued events.
// The thread is joinable: whoever owns the object stops and joins it before
// the object goes, so nothing waits on a detached thread or frees it twice.

#include "GuiLink.h"

#include <atomic>
#include <memory>
#include <thread>

class WorkerThread {
public:
  // link may be null: the thread then reports to nobody.
  explicit WorkerThread(std::shared_ptr<GuiLink> link);
  // Stops and joins. A derived class must call Stop() in its own destructor,
  // before its members go.
  virtual ~WorkerThread();

  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Runs Run() on a new thread. When Run() returns or throws, the main window
  // gets THREAD_FINISHED_EVENT (if it is still open).
  void Start();
  // Asks the body to stop at its next check and waits until the thread has ended.
  void Stop();
  void RequestStop() { stopRequested = true; }
  bool IsRunning() const { return running; }

protected:
  // The work; it checks StopRequested() between its units of work.
  virtual void Run() = 0;
  bool StopRequested() const { return stopRequested; }
  // A line of progress text for the output pane (MY_MESSAGE_EVENT).
  void PostMessage(const wxString& text);

private:
  void Body();

  std::shared_ptr<GuiLink> link;
  std::thread thread;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> running{false};
};
