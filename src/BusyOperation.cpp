// Commands that let the event loop run while they work, and the work that
// waits for them to end.
#include "Vexalo.h"

#include <utility>

MyFrame::BusyOperation::BusyOperation(MyFrame& frame) : frame(frame)
{
  ++frame.busyOperations;
}

MyFrame::BusyOperation::~BusyOperation()
{
  if (--frame.busyOperations > 0 || frame.heldWork.empty())
    return;
  // Not from here: the command that ends is still unwinding.
  MyFrame* f = &frame;
  frame.CallAfter([f] {
    if (f->InBusyOperation())
      return;  // a later operation runs the work when it ends
    std::vector<std::function<void()>> work;
    work.swap(f->heldWork);
    for (auto& w : work)
      w();
  });
}

void MyFrame::WhenNotBusy(std::function<void()> work)
{
  if (InBusyOperation())
    heldWork.push_back(std::move(work));
  else
    work();
}
