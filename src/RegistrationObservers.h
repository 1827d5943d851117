#pragma once
// Progress lines of the joint registrations: one line per optimiser iteration
// into a log pane, which is then refreshed while the GUI handles pending
// events, so that a long run shows its progress. The pane belongs to the GUI
// thread, so a registration with an observer runs there.

#include "itkCommand.h"

#include <string>

class wxRichTextCtrl;

// "iteration <n>, value <v>" with the value in single precision and six
// decimals, followed by a line break and one space.
std::string IterationLogLine(unsigned int iteration, double value);

// Reports an itk::RegularStepGradientDescentOptimizer: the line into the pane,
// the current position on standard output without a line end.
class CommandIterationUpdate : public itk::Command {
public:
  using Self = CommandIterationUpdate;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  void Execute(itk::Object* caller, const itk::EventObject& event) override;
  void Execute(const itk::Object* caller, const itk::EventObject& event) override;

  wxRichTextCtrl* logControl = nullptr;

protected:
  CommandIterationUpdate() = default;
};

// Reports an itk::LBFGSBOptimizer: the line into the pane only.
class CommandIterationUpdateBspline : public itk::Command {
public:
  using Self = CommandIterationUpdateBspline;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  void Execute(itk::Object* caller, const itk::EventObject& event) override;
  void Execute(const itk::Object* caller, const itk::EventObject& event) override;

  wxRichTextCtrl* logControl = nullptr;

protected:
  CommandIterationUpdateBspline() = default;
};
