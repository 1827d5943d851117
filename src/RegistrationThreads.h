#pragma once
// The worker thread of the rigid stack alignment: registers every section of
// its range with each of its following neighbours, pair after pair.

#include "WorkerThread.h"

#include <memory>
#include <string>

class Registration;
class wxRichTextCtrl;

class RigidRegistrationThread : public WorkerThread {
public:
  explicit RigidRegistrationThread(std::shared_ptr<GuiLink> link);
  ~RigidRegistrationThread() override;

  wxRichTextCtrl* outputPane = nullptr;  // handed to the pair registrations, never touched here
  int rangeBegin = 0;                    // first fixed section
  int rangeEnd = 0;                      // one past the last fixed section
  int levels = 1;
  float smoothingSigma = 0.0f;
  int iterations = 0;
  float learningRate = 0.0f;
  float minimumStepLength = 0.0f;
  int neighbours = 0;  // following sections registered with each fixed section
  int sectionCount = 0;
  bool overwrite = false;
  std::string outputFolder;
  std::string inputFolder;
  float weightRed = 1.0f, weightGreen = 1.0f, weightBlue = 1.0f;

  // The progress text of a pair, as the output pane shows it.
  static std::string PairText(int fixedSection, int movingSection);

protected:
  void Run() override;
  // One pair; the tests replace it to see the pair order without registering.
  virtual void RegisterPair(int fixedSection, int movingSection);
  // Queues the pair's progress event (int value: the fixed section).
  virtual void ReportPair(int fixedSection, int movingSection);

private:
  std::shared_ptr<GuiLink> frameLink;  // the main window, for the progress events
  std::unique_ptr<Registration> registration;
};
