/*
 * Pure calculations for timed playback, rotation and recording; the only state is the SliceScroll
 * that the caller passes in and keeps between ticks.
 */
#include "AnimationSteps.h"

#include <algorithm>
#include <cmath>

double ClampFramesPerSecond(double framesPerSecond)
{
  if (!(framesPerSecond >= 1.0))  // also catches NaN
    return 1.0;
  return std::min(framesPerSecond, 1000.0);
}

int PlaybackPeriodMs(double framesPerSecond)
{
  const double period = 1000.0 / ClampFramesPerSecond(framesPerSecond);
  // The clamp keeps the result between 1 and 1000 ms, never 0. For example, 30 frames per second
  // gives 33.33, cut to 33.
  return static_cast<int>(static_cast<float>(period));
}

double RotationAngleDegrees(double revolutionsPerMinute, double seconds)
{
  return revolutionsPerMinute * 360.0 * (seconds / 60.0);
}

int StepSliceScroll(int index, int range, SliceScroll& state)
{
  if (state.upwards) {
    if (index < range - 1)
      return index + 1;
  } else if (index > 0) {
    return index - 1;
  }
  // Reached only when no step is possible in the current direction. With 10 slices going up, seven
  // ticks return 9; the seventh flips the direction and the eighth returns 8.
  if (++state.endPause >= kSliceEndPauseTicks) {
    state.upwards = !state.upwards;
    state.endPause = 0;
  }
  return index;
}

int NextTimePoint(int t, int range)
{
  if (range <= 1 || t >= range - 1 || t < 0)
    return 0;
  return t + 1;
}

int PacedPeriodMs(int periodMs, double drawMs)
{
  constexpr double kLeastGapMs = 20.0;
  if (!(drawMs > 0.0))  // also catches NaN
    return periodMs;
  // With a period of 33 ms, a 10 ms draw gives 30 and keeps 33; a 30 ms draw gives 50, and a 100
  // ms draw gives 150.
  const double paced = std::ceil(drawMs + std::max(drawMs * 0.5, kLeastGapMs));
  // An hour between frames is as good as stopped; the bound keeps the cast defined.
  return static_cast<int>(std::max<double>(periodMs, std::min(paced, 3600000.0)));
}

long ClampRecordingLength(long seconds)
{
  return std::max(1L, seconds);
}

int RecordingPercent(double elapsedSeconds, long limitSeconds)
{
  const double share = elapsedSeconds / static_cast<double>(ClampRecordingLength(limitSeconds)) * 100.0;
  // Negative time reads 0. At 59.9 of 60 seconds the share is 99.8, shown as 99, so 100 appears
  // only once the limit is reached.
  if (!(share > 0.0))
    return 0;
  return static_cast<int>(std::min(100.0, std::trunc(share)));
}
