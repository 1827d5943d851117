/*
 * Turns speeds, angles and stored poses into frame counts, step positions and time estimates. For
 * a fly-through, FlyThroughSteps sets how many steps a pair of poses gets, and that number is the
 * k FlyThroughStep expects. The frame count adds up the same truncated steps, while the time
 * estimate sums plain seconds. No function keeps state, so the order of calls is free.
 */
#include "MoviePaths.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

float RotationStepDegrees(float framesPerSecond, float revolutionsPerMinute)
{
  // 1 revolution per minute at 25 frames per second gives 0.24 degrees.
  return revolutionsPerMinute / 60.0f * (1.0f / framesPerSecond) * 360.0f;
}

long RotationFrameCount(float step, float totalDegrees)
{
  // Written as a negated comparison so that NaN is turned away too.
  if (!(step > 0.0f) || !std::isfinite(step))
    return -1;
  if (std::isnan(totalDegrees))
    return -2;
  if (totalDegrees < 0.0f)
    return 0;
  if (!std::isfinite(totalDegrees) ||
      static_cast<double>(totalDegrees) / static_cast<double>(step) > static_cast<double>(kMaxMovieFrames))
    return -2;
  long frames = 0;
  // Both ends count: a step of 90 up to 360 visits 0, 90, 180, 270 and 360, which is 5 frames.
  for (float angle = 0.0f; angle <= totalDegrees; angle += step)
    ++frames;
  return frames;
}

double RollChange(double from, double to)
{
  // fmod leaves a value between -360 and 360, so one correction is enough: 350 to 10 gives -340,
  // then 20.
  double d = std::fmod(to - from, 360.0);
  if (d > 180.0)
    d -= 360.0;
  else if (d <= -180.0)
    d += 360.0;
  return d;
}

namespace {

double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
  const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Expects rolls at most 360 degrees apart: 350 and 10 differ by 340, so the result is 20.
double ShorterRollAngle(double from, double to)
{
  const double w = std::fabs(to - from);
  return std::min(w, 360.0 - w);
}

}  // namespace

int FlyThroughSteps(const CameraPose& a, const CameraPose& b, float framesPerSecond, float distancePerSecond,
                    float rollRpm)
{
  const double travel = Distance(a.position, b.position) / static_cast<double>(distancePerSecond);
  const double rollTime = ShorterRollAngle(a.roll, b.roll) / (static_cast<double>(rollRpm) * 6.0);
  // Equal rolls with a roll speed of 0 give 0 / 0, so travel time decides alone.
  const double segment = std::isnan(rollTime) ? travel : std::max(travel, rollTime);
  const double steps = std::trunc(segment * static_cast<double>(framesPerSecond));
  // The range is tested before the cast, because converting a double beyond int is undefined.
  if (!std::isfinite(steps) || steps < 1.0 || steps > static_cast<double>(INT_MAX))
    return 1;
  return static_cast<int>(steps);
}

long long FlyThroughFrameCount(const std::vector<CameraPose>& poses, float framesPerSecond, float distancePerSecond,
                               float rollRpm)
{
  long long frames = 0;
  for (size_t i = 1; i < poses.size(); ++i)
    frames += FlyThroughSteps(poses[i - 1], poses[i], framesPerSecond, distancePerSecond, rollRpm);
  return frames;
}

CameraPose FlyThroughStep(const CameraPose& a, const CameraPose& b, int j, int k)
{
  const double t = k > 0 ? static_cast<double>(j) / k : 1.0;
  CameraPose p;
  for (int d = 0; d < 3; ++d) {
    p.position[d] = a.position[d] + t * (b.position[d] - a.position[d]);
    p.focalPoint[d] = a.focalPoint[d] + t * (b.focalPoint[d] - a.focalPoint[d]);
  }
  // The roll may pass 360: from 350 to 10 it ends at 370, the same orientation.
  p.roll = a.roll + t * RollChange(a.roll, b.roll);
  return p;
}

double EstimatePlaybackSeconds(const std::vector<CameraPose>& poses, double distancePerSecond, double rollRpm)
{
  if (poses.size() < 2)
    return 0.0;
  if (distancePerSecond <= 0.0 || rollRpm <= 0.0)
    return std::numeric_limits<double>::infinity();
  double seconds = 0.0;
  for (size_t i = 1; i < poses.size(); ++i) {
    const double travel = Distance(poses[i - 1].position, poses[i].position) / distancePerSecond;
    const double roll = ShorterRollAngle(poses[i - 1].roll, poses[i].roll) / (rollRpm * 360.0 / 60.0);
    // Moving and rolling happen together, so the slower one sets the segment's time.
    seconds += std::max(travel, roll);
  }
  return seconds;
}

std::string LongPlaybackQuestion(double seconds, const std::string& what)
{
  if (seconds <= 60.0)
    return std::string();
  char text[512];
  if (!std::isfinite(seconds)) {
    std::snprintf(text, sizeof text,
                  "This %s cannot be estimated: a speed of the fly-through is 0 or less, so every step is one "
                  "jump.\n\nDo you want to continue?",
                  what.c_str());
    return text;
  }
  // 125.7 seconds reads as 2:05.
  const int minutes = static_cast<int>(seconds / 60.0);
  const int rest = static_cast<int>(std::fmod(seconds, 60.0));
  std::snprintf(text, sizeof text, "This %s is estimated to take about %d:%02d minutes.\n\nDo you want to continue?",
                what.c_str(), minutes, rest);
  return text;
}

double cubicInterpolate(double p0, double p1, double p2, double p3, double t)
{
  // The curve passes through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the slopes.
  return p1 + 0.5 * t * ((p2 - p0) + t * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + t * (3 * (p1 - p2) + p3 - p0)));
}

float LerpDegrees(float start, float end, float amount)
{
  float d = end - start;
  // From 350 to 10, d becomes 20; three quarters of the way is 365, wrapped to 5.
  if (std::fabs(d) > 180.0f) {
    if (end > start) {
      start += 360.0f;
      d = end - start;
    } else {
      d = end + 360.0f - start;
    }
  }
  float result = start + d * amount;
  if (result < 0.0f || result > 360.0f)
    result = std::fmod(result, 360.0f);
  return result;
}
