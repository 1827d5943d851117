#pragma once
// Camera motion of the 3D movies: the turn of the rotation movie, the path
// from stored pose to stored pose of the fly-through, and the estimate of how
// long a fly-through takes.

#include <array>
#include <string>
#include <vector>

// A stored camera pose: position and focal point in world coordinates, roll in degrees.
struct CameraPose {
  std::array<double, 3> position{{0, 0, 0}};
  std::array<double, 3> focalPoint{{0, 0, 0}};
  double roll = 0;
};

// Degrees per frame of the rotation movie, in single precision: rpm / 60 * (1 / fps) * 360.
float RotationStepDegrees(float framesPerSecond, float revolutionsPerMinute);

// The most frames a movie may have: at 25 frames per second more than eleven hours.
constexpr long kMaxMovieFrames = 1000000;

// Frames the rotation movie writes: one at each accumulated angle 0, s, 2s, ...
// (summed in single precision) up to the total angle; none for a negative
// total. -1 when the step is not a positive finite number, which would never
// reach the end; -2 when the total is not a number, infinite, or needs more
// than kMaxMovieFrames frames (the single-precision sum stops growing long
// before an angle that large, so it is never summed).
long RotationFrameCount(float step, float totalDegrees);

// The roll change from one pose to the next, brought into (-180, 180] so the
// camera turns the short way round.
double RollChange(double from, double to);

// Steps of the fly-through segment from a to b: the longer of travel time
// (distance / speed) and roll time (shorter roll angle / (rpm * 6)) times the
// frame rate, truncated; at least 1, and 1 when the time is not finite.
int FlyThroughSteps(const CameraPose& a, const CameraPose& b, float framesPerSecond, float distancePerSecond,
                    float rollRpm);

// Frames the fly-through movie through all poses writes: the sum of the
// segments' steps; 0 with fewer than two poses.
long long FlyThroughFrameCount(const std::vector<CameraPose>& poses, float framesPerSecond, float distancePerSecond,
                               float rollRpm);

// Step j (1 to k) of the segment: t = j / k of the way from a to b; step k is b.
CameraPose FlyThroughStep(const CameraPose& a, const CameraPose& b, int j, int k);

// Seconds the fly-through through all poses takes; 0 with fewer than two
// poses, infinite when a speed is 0 or less.
double EstimatePlaybackSeconds(const std::vector<CameraPose>& poses, double distancePerSecond, double rollRpm);

// The question asked before a fly-through of more than 60 seconds; empty when none is needed.
std::string LongPlaybackQuestion(double seconds, const std::string& what);

// Dormant interpolation helpers of an older preview.
double cubicInterpolate(double p0, double p1, double p2, double p3, double t);
float LerpDegrees(float start, float end, float amount);
