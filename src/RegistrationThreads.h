#pragma once
// The worker threads of the stack registrations: each registers the section
// pairs of its range one after another and reports each pair to the main window.

#include "WorkerThread.h"

#include <array>
#include <atomic>
#include <cstdint>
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
  // The line the pane gets at the end of a run in which pairs failed.
  static std::string FailureText(int failed, int attempted);

  // Pairs of the last run that were tried, and those of them that failed;
  // read once the thread has ended.
  int AttemptedPairs() const { return attemptedPairs; }
  int FailedPairs() const { return failedPairs; }

protected:
  void Run() override;
  // One pair; 0 when done or skipped. The tests replace it to see the pair
  // order without registering.
  virtual int RegisterPair(int fixedSection, int movingSection);
  // Queues the pair's progress event (int value: the fixed section).
  virtual void ReportPair(int fixedSection, int movingSection);

private:
  std::shared_ptr<GuiLink> frameLink;  // the main window, for the progress events
  std::unique_ptr<Registration> registration;
  std::atomic<int> attemptedPairs{0}, failedPairs{0};
};

// The worker thread of the deformable stack registration: registers every
// section of its range with the partners its pair table marks, K following
// (K > 0) or K preceding (K < 0) sections, on a grid that gets coarser with
// the distance of the partner.
class DeformableRegistrationThread : public WorkerThread {
public:
  static constexpr int kTableSize = 1000;
  // [fixed section][partner section]; an entry of exactly 1 marks a pair.
  using PairTable = std::array<std::array<std::int32_t, kTableSize>, kTableSize>;

  explicit DeformableRegistrationThread(std::shared_ptr<GuiLink> link);
  ~DeformableRegistrationThread() override;

  int rangeFirst = 0;  // first fixed section
  int rangeLast = -1;  // last fixed section, inclusive
  int levels = 1;
  float smoothingSigma = 0.0f;
  float spacing = 1.0f;  // in-plane pixel spacing of the stack
  int iterations = 0;
  int radius = 1;
  float updateFieldVariance = 0.0f;
  float totalFieldVariance = 0.0f;
  int neighbours = 0;
  int sectionCount = 0;
  bool overwrite = false;
  bool again = false;  // start each pair from its stored fields
  std::shared_ptr<const PairTable> pairTable;
  std::string folder;  // work-folder path of the sections and the results
  float weightRed = 1.0f, weightGreen = 1.0f, weightBlue = 1.0f;

  static std::string PairText(int fixedSection, int partnerSection);
  // How much coarser than the stack the pair's working grid is, by the sections' distance.
  static int WorkingSpacingFactor(int distance);

protected:
  void Run() override;
  // One pair on the working spacing; 0 when done or skipped. The tests replace it.
  virtual int RegisterPair(int fixedSection, int partnerSection, float workingSpacing);
  virtual void ReportPair(int fixedSection, int partnerSection);

private:
  std::shared_ptr<GuiLink> frameLink;
  std::unique_ptr<Registration> registration;
};
