#include "FilterAbort.h"

#include <itkCommand.h>
#include <itkProcessObject.h>
#include <vtkAlgorithm.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkNew.h>

#include <atomic>
#include <thread>
#include <utility>

namespace filterabort {

struct State {
  std::function<bool(double)> going;
  std::thread::id thread = std::this_thread::get_id();
  std::atomic<bool> stopped{false};
  bool open = true;
  // The part of the work under way (Part), read and changed on the scope's
  // own thread only.
  double from = 0.0, span = 1.0;

  // Asks the step function on the scope's own thread only: it may show a
  // window. Other threads read the answer already given.
  bool Going(double fraction)
  {
    if (stopped)
      return false;
    if (std::this_thread::get_id() == thread && open && going && !going(from + span * fraction))
      stopped = true;
    return !stopped;
  }
};

namespace {
thread_local std::shared_ptr<State> current;

[[noreturn]] void ThrowAborted()
{
  itk::ProcessAborted e(__FILE__, __LINE__);
  e.SetDescription("The work was cancelled");
  throw e;
}
}  // namespace

Scope::Scope(std::function<bool(double)> going) : state(std::make_shared<State>()), outer(current)
{
  state->going = std::move(going);
  current = state;
}

Scope::~Scope()
{
  // A filter kept past the scope may still send events: they find it closed.
  state->open = false;
  current = outer;
}

Part::Part(double partFrom, double partTo) : state(current)
{
  if (!state)
    return;
  from = state->from;
  span = state->span;
  state->from = from + span * partFrom;
  state->span = span * (partTo - partFrom);
}

Part::~Part()
{
  if (!state)
    return;
  state->from = from;
  state->span = span;
}

void Watch(itk::ProcessObject* filter)
{
  if (!current || filter == nullptr)
    return;
  std::weak_ptr<State> watched = current;
  filter->AddObserver(itk::ProgressEvent(), [watched, filter](const itk::EventObject&) {
    const std::shared_ptr<State> state = watched.lock();
    if (state && !state->Going(filter->GetProgress()))
      filter->AbortGenerateDataOn();
  });
}

namespace {
// What a VTK algorithm's observer holds: the scope it reports to and the
// part of the work the algorithm does.
struct VtkWatch {
  std::weak_ptr<State> state;
  double from, to;
};

void AskFromVtk(vtkObject* caller, unsigned long, void* clientData, void*)
{
  auto* watch = static_cast<VtkWatch*>(clientData);
  auto* algorithm = vtkAlgorithm::SafeDownCast(caller);
  const std::shared_ptr<State> state = watch->state.lock();
  if (algorithm != nullptr && state &&
      !state->Going(watch->from + (watch->to - watch->from) * algorithm->GetProgress()))
    algorithm->SetAbortExecute(1);
}
}  // namespace

void Watch(vtkAlgorithm* algorithm, double from, double to)
{
  if (!current || algorithm == nullptr)
    return;
  vtkNew<vtkCallbackCommand> command;
  command->SetCallback(AskFromVtk);
  // The command owns its copy of the link and drops it with itself.
  command->SetClientData(new VtkWatch{current, from, to});
  command->SetClientDataDeleteCallback([](void* data) { delete static_cast<VtkWatch*>(data); });
  algorithm->AddObserver(vtkCommand::ProgressEvent, command);
}

void Check(double fraction)
{
  if (current && !current->Going(fraction))
    ThrowAborted();
}

bool Stopped()
{
  return current && current->stopped;
}

}  // namespace filterabort
