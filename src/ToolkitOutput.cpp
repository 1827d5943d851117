/*
 * Sends ITK's messages to standard output through one output window installed for the whole
 * process, unless a QuietToolkitOnThisThread object lives on the calling thread.
 */
#include "ToolkitOutput.h"

#include <itkObjectFactory.h>
#include <itkOutputWindow.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

// A depth rather than a flag, so guards can nest: after the inner of two ends, the count is 1 and
// the thread stays quiet.
thread_local int quietDepth = 0;

class ToolkitOutput : public itk::OutputWindow {
public:
  ITK_DISALLOW_COPY_AND_MOVE(ToolkitOutput);
  using Self = ToolkitOutput;
  using Pointer = itk::SmartPointer<Self>;
  itkTypeMacro(ToolkitOutput, itk::OutputWindow);
  itkNewMacro(Self);

  void DisplayText(const char* text) override
  {
    if (quietDepth > 0 || text == nullptr)
      return;
    if (std::this_thread::get_id() == owner) {
      std::cout << text << std::endl;
      return;
    }
    // One call of the C library per line: its stream lock keeps lines whole.
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
  }

protected:
  ToolkitOutput() : owner(std::this_thread::get_id()) {}
  ~ToolkitOutput() override = default;

private:
  // The thread that installs the window; only its messages pass through std::cout and follow a
  // redirected stream buffer.
  const std::thread::id owner;
};

}  // namespace

void InstallToolkitOutput()
{
  static std::once_flag installed;
  std::call_once(installed, [] { itk::OutputWindow::SetInstance(ToolkitOutput::New()); });
}

QuietToolkitOnThisThread::QuietToolkitOnThisThread()
{
  InstallToolkitOutput();
  ++quietDepth;
}

QuietToolkitOnThisThread::~QuietToolkitOnThisThread()
{
  --quietDepth;
}
