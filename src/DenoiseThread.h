#pragma once
// The whole-stack one-pair denoising on a thread of its own. The thread only
// computes: it denoises a private copy of the stack, made on the GUI thread
// before it starts, and sends its lines as events. The main window puts the
// copy back into its colour volume once the finished event has arrived.

#include "SectionDenoising.h"
#include "WorkerThread.h"

#include <itkDisplacementFieldTransform.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class DenoiseThread : public WorkerThread {
public:
  explicit DenoiseThread(std::shared_ptr<GuiLink> link);
  ~DenoiseThread() override;

  // Set before Start(); the inputs' transforms must be the thread's own copies.
  DenoiseVolume::Pointer stack;
  DenoiseInputs inputs;

  // Every section, the first and the last included: (0: 1, 2), (i: i - 1, i + 1),
  // (N - 1: N - 2, N - 3); empty for fewer than three sections.
  static std::vector<DenoiseStep> Steps(int sectionCount);

  // Read once the thread has ended.
  int DenoisedSections() const { return denoised; }
  const std::string& Error() const { return error; }
  itk::SmartPointer<SectionFieldTransform> LastInverseField() const { return lastInverse; }

protected:
  void Run() override;
  // One section; the tests replace it to see the order of the calls.
  virtual bool DenoiseOne(const DenoiseStep& step, std::string& why);

private:
  QuickSort sorter;
  std::atomic<int> denoised{0};
  std::string error;
  itk::SmartPointer<SectionFieldTransform> lastInverse;
};
