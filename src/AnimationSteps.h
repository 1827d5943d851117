#pragma once
// The arithmetic of the animation timer: periods from the typed speed
// settings, the rotation angle, and the back-and-forth stepping of slice
// playback with its pause at either end.

// Rotation ticks every 33 ms; the angle follows the real time between ticks.
constexpr int kRotationPeriodMs = 33;
// A slice playback stays on an end slice for this many further ticks before it turns.
constexpr int kSliceEndPauseTicks = 7;

// Frames per second as typed, limited to 1 .. 1000 (a non-number reads 0).
double ClampFramesPerSecond(double framesPerSecond);
// Timer period of slice or time playback: 1000 / fps in double, then float, truncated.
int PlaybackPeriodMs(double framesPerSecond);
// Degrees turned in `seconds`: the rotation setting counts revolutions per minute.
double RotationAngleDegrees(double revolutionsPerMinute, double seconds);

// Playback state of one slice view: its direction and the ticks spent at an end.
struct SliceScroll {
  bool upwards = true;
  int endPause = 0;
};
// One tick of slice playback on an axis of `range` slices: the next index.
int StepSliceScroll(int index, int range, SliceScroll& state);
// One tick of time playback: forward, from the last time point back to 0.
int NextTimePoint(int t, int range);

// The timer period of an animation whose frames take `drawMs` to draw: the
// animation's own period while the frames leave the event loop time enough,
// else long enough that the loop gets half a frame's time, and 20 ms at
// least, between the end of one frame and the next tick.
int PacedPeriodMs(int periodMs, double drawMs);

// Recording length in whole seconds, at least 1.
long ClampRecordingLength(long seconds);
// Gauge value of a timed recording: the elapsed share of the limit, truncated, at most 100.
int RecordingPercent(double elapsedSeconds, long limitSeconds);
