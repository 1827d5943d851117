#pragma once
// A handle that worker threads keep on the main window. Work handed over
// through it runs later on the GUI thread, and only while the window is still
// open: a reply that arrives after the close touches nothing.

#include <wx/event.h>

#include <functional>
#include <memory>
#include <mutex>

class GuiLink : public std::enable_shared_from_this<GuiLink> {
public:
  explicit GuiLink(wxEvtHandler* owner) : owner(owner) {}

  // Any thread. Queues fn to the GUI thread; false when the window has closed.
  bool Post(std::function<void()> fn)
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (owner == nullptr)
      return false;
    std::shared_ptr<GuiLink> self = shared_from_this();
    // The queued call belongs to the owner: if the owner goes first, the
    // toolkit deletes it unrun together with the owner's other pending events.
    owner->CallAfter([self, fn = std::move(fn)]() {
      if (self->IsOpen())
        fn();
    });
    return true;
  }

  // Any thread. Queues the event to the window, or deletes it when the window has closed.
  bool QueueEvent(wxEvent* event)
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (owner == nullptr) {
      delete event;
      return false;
    }
    owner->QueueEvent(event);
    return true;
  }

  // GUI thread, at the start of the close: nothing queued runs from now on.
  void Close()
  {
    std::lock_guard<std::mutex> lock(mutex);
    owner = nullptr;
  }

  bool IsOpen() const
  {
    std::lock_guard<std::mutex> lock(mutex);
    return owner != nullptr;
  }

private:
  mutable std::mutex mutex;
  wxEvtHandler* owner;
};
