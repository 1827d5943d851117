// Periods, rotation angle and the back-and-forth stepping of playback.
#include "AnimationSteps.h"
#include "SettingsValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(AnimationSteps, PlaybackPeriodsFromTheTypedSpeed)
{
  struct Case {
    const char* text;
    int period;
  };
  const Case cases[] = {
      {"24", 41}, {"10", 100}, {"3", 333}, {"1000", 1},
      // Out of range or not a number: clamped to 1 .. 1000 frames per second.
      {"0", 1000}, {"-5", 1000}, {"abc", 1000}, {"", 1000}, {"5000", 1}, {"0.5", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PlaybackPeriodMs(SettingDecimal(c.text)), c.period);
  }
  EXPECT_EQ(PlaybackPeriodMs(std::nan("")), 1000);
}

// Frames that take longer to draw than the period: the period grows so that
// the event loop gets half a frame's time, 20 ms at least, after each frame.
TEST(AnimationSteps, SlowFramesLengthenThePeriod)
{
  struct Case {
    int period;
    double drawMs;
    int paced;
  };
  const Case cases[] = {
      {41, 0.0, 41},      // not measured yet
      {41, 10.0, 41},     // 10 ms to draw, 31 ms left for the loop
      {41, 25.0, 45},     // 25 ms to draw and 20 ms for the loop
      {41, 300.0, 450},   // 300 ms to draw and 150 ms for the loop
      {1000, 300.0, 1000},
      {33, 40.5, 61},     // rounded up to whole milliseconds
      {41, -5.0, 41},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PacedPeriodMs(c.period, c.drawMs), c.paced) << c.period << " " << c.drawMs;
  EXPECT_EQ(PacedPeriodMs(41, std::nan("")), 41);
}

TEST(AnimationSteps, RotationSettingActsAsRevolutionsPerMinute)
{
  EXPECT_NEAR(RotationAngleDegrees(5, 1.0), 30.0, 1e-9);
  EXPECT_NEAR(RotationAngleDegrees(5, 0.033), 0.99, 1e-9);
  EXPECT_NEAR(RotationAngleDegrees(60, 60.0), 21600.0, 1e-6);
}

std::vector<int> Play(int start, int range, SliceScroll& state, int ticks)
{
  std::vector<int> shown;
  int index = start;
  for (int i = 0; i < ticks; ++i) {
    index = StepSliceScroll(index, range, state);
    shown.push_back(index);
  }
  return shown;
}

TEST(AnimationSteps, SlicesRunBackAndForthWithSevenTicksAtEachEnd)
{
  SliceScroll state;
  const std::vector<int> shown = Play(0, 5, state, 26);
  const std::vector<int> expected = {1, 2, 3, 4, 4, 4, 4, 4, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(state.upwards);
}

TEST(AnimationSteps, SingleSliceAxisNeverMovesButTurnsEverySevenTicks)
{
  SliceScroll state;
  for (int turn = 0; turn < 3; ++turn) {
    const bool before = state.upwards;
    EXPECT_EQ(Play(0, 1, state, 6), std::vector<int>(6, 0));
    EXPECT_EQ(state.upwards, before);
    EXPECT_EQ(StepSliceScroll(0, 1, state), 0);
    EXPECT_NE(state.upwards, before);
  }
}

TEST(AnimationSteps, DirectionIsKeptBetweenRuns)
{
  SliceScroll state{false, 0};
  EXPECT_EQ(StepSliceScroll(3, 5, state), 2);
}

TEST(AnimationSteps, TimePointsWrapAround)
{
  std::vector<int> shown;
  int t = 0;
  for (int i = 0; i < 5; ++i)
    shown.push_back(t = NextTimePoint(t, 3));
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 0, 1, 2}));
  EXPECT_EQ(NextTimePoint(0, 1), 0);
}

TEST(AnimationSteps, RecordingGaugeNeverDividesByZero)
{
  EXPECT_EQ(ClampRecordingLength(0), 1);
  EXPECT_EQ(ClampRecordingLength(-3), 1);
  EXPECT_EQ(RecordingPercent(2.5, 10), 25);
  EXPECT_EQ(RecordingPercent(0.5, 0), 50);
  EXPECT_EQ(RecordingPercent(12.0, 10), 100);
  EXPECT_EQ(RecordingPercent(-1.0, 10), 0);
}

}  // namespace
