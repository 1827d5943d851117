// Commands that let the event loop run while they work hold the command
// gate, as every long step does; the work that waits for them waits for the
// gate.
#include "Vexalo.h"

#include "CommandGateWindow.h"
#include "GuiLink.h"

#include <cstdint>
#include <utility>

MyFrame::BusyOperation::BusyOperation(MyFrame& frame)
    : frame(frame), key("busy " + std::to_string(reinterpret_cast<std::uintptr_t>(this)))
{
  TheCommandGate().Hold(key, CommandGate::Scope::MainWindow, "a command is still working");
}

MyFrame::BusyOperation::~BusyOperation()
{
  TheCommandGate().Release(key);
}

bool MyFrame::InBusyOperation() const
{
  return TheCommandGate().HeldForMainWindow();
}

void MyFrame::WhenNotBusy(std::function<void()> work)
{
  // The link is closed as the window begins to close: work that waited
  // until then is dropped with the window.
  TheCommandGate().WhenOpen([link = guiLink, work = std::move(work)] {
    if (!link || link->IsOpen())
      work();
  });
}
