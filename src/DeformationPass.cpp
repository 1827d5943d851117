#include "DeformationPass.h"

#include "DetachedThread.h"
#include "FieldRelaxation.h"
#include "Registration.h"

#include <exception>
#include <functional>
#include <filesystem>
#include <system_error>
#include <mutex>
#include <thread>

DeformationPassThread::DeformationPassThread(std::shared_ptr<GuiLink> link, const Geometry* stack)
    : WorkerThread(std::move(link)), geometry(Geometry::New())
{
  // Regions and geometry only: no buffer is shared with the main window.
  geometry->SetRegions(stack->GetLargestPossibleRegion());
  geometry->SetSpacing(stack->GetSpacing());
  geometry->SetOrigin(stack->GetOrigin());
  geometry->SetDirection(stack->GetDirection());
}

DeformationPassThread::~DeformationPassThread()
{
  Stop();
}

std::string DeformationPassThread::StepText(int distance)
{
  return "Applying deformations from " + std::to_string(distance) + " neighbors";
}

bool DeformationPassThread::RelaxRange(int first, int last, int distance, std::string& error)
{
  Registration engine;
  // A close asks the workers too, so that it does not wait for a whole step.
  return engine.ApplyDeformations(geometry, first, last, distance, false, false, "", folder, &error,
                                  [this] { return StopRequested(); });
}

void DeformationPassThread::Run()
{
  completed = false;
  const int count = static_cast<int>(geometry->GetLargestPossibleRegion().GetSize()[2]);
  for (int distance : distances) {
    if (StopRequested())
      return;
    deformationDistance = distance;
    PostMessage(StepText(distance));

    const auto ranges = DeformationWorkerRanges(count);
    std::vector<std::string> errors(ranges.size());
    // One range's work, on its own thread or, without one, on this thread.
    auto relax = [this, distance](int first, int last, std::string& error) {
      try {
        if (!RelaxRange(first, last, distance, error) && error.empty())
          error = "stopped";
      } catch (const std::exception& e) {
        error = e.what();
      } catch (...) {
        error = "an unexpected error";
      }
    };
    {
      // Every started worker is joined, whatever leaves this block: a
      // joinable thread left behind would end the program.
      std::vector<std::thread> workers(ranges.size());
      JoinAllOnExit joinAll{workers};
      for (size_t w = 0; w < ranges.size(); ++w) {
        const int first = ranges[w].first;
        const int last = ranges[w].second;
        std::string& error = errors[w];
        if (!StartThread([&relax, first, last, &error] { relax(first, last, error); }, &workers[w])) {
          error.clear();
          relax(first, last, error);
        }
      }
    }

    // A step stopped by a close is dropped whole, as a failed one is.
    bool failed = StopRequested();
    if (!failed)
      for (const std::string& error : errors)
        if (!error.empty()) {
          PostMessage("The deformation pass stopped: " + error);
          failed = true;
        }
    if (failed) {
      // The step is dropped whole: every section keeps its committed fields.
      for (int i = 0; i < count; ++i) {
        std::error_code ignored;
        std::filesystem::remove(PassFieldPath(folder, i), ignored);
        std::filesystem::remove(PassInverseFieldPath(folder, i), ignored);
      }
      return;
    }
    const std::vector<int> kept = CommitPassResults(folder, count);
    for (int section : kept)
      PostMessage("Section " + std::to_string(section) + " keeps its previous displacement field");
  }
  completed = true;
}
