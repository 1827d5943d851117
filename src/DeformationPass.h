#pragma once
// The deformation pass of a section stack on a thread of its own: for each
// neighbour distance, eight workers relax the fields of their ranges of
// sections, and the new fields are committed once all eight have ended. The
// thread touches no window and no image of the main window: it sees the
// stack's geometry only. The main window resamples the stack after the
// finished event.

#include "WorkerThread.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <atomic>
#include <string>
#include <vector>

class DeformationPassThread : public WorkerThread {
public:
  using Geometry = itk::Image<itk::RGBPixel<unsigned char>, 3>;

  // `stack` is only measured here: size, spacing and origin are copied.
  DeformationPassThread(std::shared_ptr<GuiLink> link, const Geometry* stack);
  ~DeformationPassThread() override;

  std::vector<int> distances;  // the steps, widest first
  std::string folder;          // the work folder

  static std::string StepText(int distance);
  // True once the last run has committed every step it started.
  bool Completed() const { return completed; }
  // The distance of the step under way (0 before the first).
  int DeformationDistance() const { return deformationDistance; }

protected:
  void Run() override;
  // One worker's range of one step; false with `error` set when it stopped.
  virtual bool RelaxRange(int first, int last, int distance, std::string& error);

private:
  Geometry::Pointer geometry;
  std::atomic<int> deformationDistance{0};
  std::atomic<bool> completed{false};
};
