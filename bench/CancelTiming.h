#pragma once
// What the Cancel benchmarks share: a grey volume of scattered values, and
// the time from a Cancel pressed some way into a run to the run's return.
#include "FilterAbort.h"

#include <itkImage.h>
#include <itkMacro.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace cancelbench {

using Grey = itk::Image<float, 3>;
using Clock = std::chrono::steady_clock;

// An n^3 volume of values from a linear congruential sequence: no two
// neighbours alike, so that no filter or histogram takes a short cut.
inline Grey::Pointer Scattered(unsigned n)
{
  auto grey = Grey::New();
  grey->SetRegions(Grey::RegionType(Grey::SizeType{{n, n, n}}));
  grey->Allocate();
  std::uint32_t state = 1;
  float* v = grey->GetBufferPointer();
  for (std::size_t i = 0; i < grey->GetLargestPossibleRegion().GetNumberOfPixels(); ++i) {
    state = state * 1664525u + 1013904223u;
    v[i] = static_cast<float>(state >> 20);
  }
  return grey;
}

inline double Seconds(Clock::time_point from, Clock::time_point to)
{
  return std::chrono::duration<double>(to - from).count();
}

// Seconds from a Cancel pressed `after` seconds into `run` to its return;
// below zero when the run ended before the press, which then measured nothing.
inline double CancelLatency(const std::function<void()>& run, double after)
{
  const auto press = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(after));
  const filterabort::Scope scope([press](double) { return Clock::now() < press; });
  try {
    run();
  } catch (const itk::ProcessAborted&) {
  }
  return Seconds(press, Clock::now());
}

}  // namespace cancelbench
