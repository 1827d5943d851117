/*
 * Turns optimiser iteration events into log text. The non-const Execute of each command forwards
 * to the const one, which filters by caller type and event, formats a line and passes it to a
 * helper that appends, repaints and yields, in that order.
 */
#include "RegistrationObservers.h"

#include "itkLBFGSBOptimizer.h"
#include "itkRegularStepGradientDescentOptimizer.h"
#include "WindowYield.h"

#include <wx/richtext/richtextctrl.h>
#include <wx/utils.h>

#include <cstdio>
#include <iostream>
#include <typeinfo>

std::string IterationLogLine(unsigned int iteration, double value)
{
  // The longest text fits: a float prints at most 47 characters with %f, a sign and 39 digits
  // before the point included, so the line needs 78 plus the terminator.
  char text[96];
  std::snprintf(text, sizeof text, "iteration %i, value %f\n ", static_cast<int>(iteration),
                static_cast<double>(static_cast<float>(value)));
  return text;
}

namespace {
void AppendAndYield(wxRichTextCtrl* pane, const std::string& line)
{
  // Without a pane there is no yield either.
  if (pane == nullptr)
    return;
  pane->AppendText(wxString::FromUTF8(line));
  pane->Update();
  YieldBetweenSteps();
}

// Only the end of an iteration: the vnl-based optimizers also pass on an
// event of a subclass for every evaluation of the cost function.
bool IsIterationEnd(const itk::EventObject& event)
{
  // Compares the dynamic type exactly; CheckEvent or a dynamic_cast would let subclasses through
  // as well.
  return typeid(event) == typeid(itk::IterationEvent);
}
} // namespace

void CommandIterationUpdate::Execute(itk::Object* caller, const itk::EventObject& event)
{
  Execute(static_cast<const itk::Object*>(caller), event);
}

void CommandIterationUpdate::Execute(const itk::Object* caller, const itk::EventObject& event)
{
  const auto* optimizer = dynamic_cast<const itk::RegularStepGradientDescentOptimizer*>(caller);
  // A command attached to another kind of optimizer stays silent.
  if (optimizer == nullptr || !IsIterationEnd(event))
    return;
  const std::string line = IterationLogLine(optimizer->GetCurrentIteration(), optimizer->GetValue());
  std::cout << optimizer->GetCurrentPosition();
  AppendAndYield(logControl, line);
}

void CommandIterationUpdateBspline::Execute(itk::Object* caller, const itk::EventObject& event)
{
  Execute(static_cast<const itk::Object*>(caller), event);
}

void CommandIterationUpdateBspline::Execute(const itk::Object* caller, const itk::EventObject& event)
{
  const auto* optimizer = dynamic_cast<const itk::LBFGSBOptimizer*>(caller);
  if (optimizer == nullptr || !IsIterationEnd(event))
    return;
  AppendAndYield(logControl, IterationLogLine(optimizer->GetCurrentIteration(), optimizer->GetValue()));
}
