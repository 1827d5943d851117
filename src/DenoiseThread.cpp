/*
 * Runs the denoising steps one after another on a worker thread and ends at the first failure or
 * stop request, keeping the count of finished sections and the error text for the owner.
 */
#include "DenoiseThread.h"

#include "QuickSort.h"

DenoiseThread::DenoiseThread(std::shared_ptr<GuiLink> link) : WorkerThread(std::move(link)) {}

DenoiseThread::~DenoiseThread()
{
  // Stopping here, and not only in the base class, ends the run while the stack, the sorter and
  // this class's DenoiseOne still exist.
  Stop();
}

std::vector<DenoiseStep> DenoiseThread::Steps(int sectionCount)
{
  return DenoiseSteps(OnePairNeighbours(), sectionCount);
}

bool DenoiseThread::DenoiseOne(const DenoiseStep& step, std::string& why)
{
  DenoiseLog log;
  // Lines only: no window is touched and nothing yields on this thread.
  log.line = [this](const std::string& text) { PostMessage(wxString::FromUTF8(text)); };
  return DenoiseSection(DenoisePairs::One, stack, stack, step.target, step.neighbours, inputs, sorter, log,
                        lastInverse, why);
}

void DenoiseThread::Run()
{
  denoised = 0;
  error.clear();
  const int count = stack ? static_cast<int>(stack->GetLargestPossibleRegion().GetSize()[2]) : 0;
  const std::vector<DenoiseStep> steps = Steps(count);
  if (steps.empty()) {
    error = "Denoising the stack needs at least 3 sections";
    PostMessage(wxString::FromUTF8(error));
    return;
  }
  for (const DenoiseStep& step : steps) {
    // A stop leaves `error` empty; the count then tells how many sections were finished.
    if (StopRequested())
      return;
    std::string why;
    if (!DenoiseOne(step, why)) {
      error = why;
      PostMessage(wxString::FromUTF8(why));
      return;
    }
    ++denoised;
  }
}
