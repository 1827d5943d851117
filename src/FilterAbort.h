#pragma once
// Stopping a long piece of image work from outside it. A command that can be
// cancelled opens a `filterabort::Scope` with its step function; while it
// lives, the toolkit filters (ITK or VTK) the work hands to `Watch` report their progress
// to that function, and the first false answer aborts them (their Update
// throws `itk::ProcessAborted`). Plain loops of the work ask `Check` between
// slices, which throws the same exception. Without a scope nothing is
// watched and nothing is aborted. Knows nothing of windows.

#include <itkMacro.h>

#include <functional>
#include <memory>

namespace itk {
class ProcessObject;
}
class vtkAlgorithm;

namespace filterabort {

struct State;

class Scope {
public:
  // `going(fraction)` is asked on the thread that opened the scope with the
  // fraction (0 to 1) of the piece under way; false stops the work.
  explicit Scope(std::function<bool(double)> going);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

private:
  std::shared_ptr<State> state;
  std::shared_ptr<State> outer;
};

// While it lives, the shares that the work on this thread reports (to Check
// or through its watched filters) are taken as the part from `from` to `to`
// of what the open scope hears: a loop over pieces, each of which says how
// far it is from 0 to 1, so tells the scope how far the whole loop is. Parts
// nest; without a scope a part does nothing.
class Part {
public:
  Part(double from, double to);
  ~Part();
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

private:
  std::shared_ptr<State> state;
  double from = 0.0, span = 1.0;  // the scope's part before this one
};

// Reports the filter's progress events to the scope open on this thread.
void Watch(itk::ProcessObject* filter);
// The same for a VTK algorithm, which an answer to stop aborts through
// SetAbortExecute: its Update then returns early without throwing, so the
// caller asks Check after it. Its progress is reported as the share from
// `from` to `to` of the work, for an algorithm that does a part of it.
void Watch(vtkAlgorithm* algorithm, double from = 0.0, double to = 1.0);

// Throws itk::ProcessAborted when the scope open on this thread says stop;
// `fraction` is the share of the loop done.
void Check(double fraction);

// Whether a scope has said stop (false without a scope).
bool Stopped();

}  // namespace filterabort
