// Arithmetic behind the custom controls: the float slider mapping, the
// inverted scroll bar, the memory-use measurement and the placement of the
// status bar's children, and the gradient button's sizes and rows.
#include "MyClasses.h"
#include "StatusBarFields.h"
#include "SystemMemory.h"
#include "wxGradientButton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include <unistd.h>

namespace {

TEST(SliderFloatMapping, ValueToPosition)
{
  struct Case {
    float x, min, max;
    int position;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {50, 0, 100, 500000},
      {0, 0, 100, 0},
      {100, 0, 100, 1000000},
      {25, 0, 100, 250000},
      {0, -1000, 3000, 250000},
      {-500, -1000, 1000, 250000},
      {100.00005f, 0, 100, 1000000},  // rounds to the last step
      {150, 0, 100, 1000000},         // beyond the maximum: held at the end
      {-5, 0, 100, 0},                // below the minimum
      {1e30f, 0, 1, 1000000},         // far beyond: no overflow on the way to int
      {nan, 0, 100, 0},
      {7, 5, 5, 0},                   // empty range: position 0
      {3, 10, 0, 700000},             // a reversed range maps backwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " on [" << c.min << ", " << c.max << "]");
    EXPECT_EQ(SliderPositionForValue(c.x, c.min, c.max), c.position);
  }
}

TEST(SliderFloatMapping, PositionToValueFollowsTheRange)
{
  EXPECT_FLOAT_EQ(SliderValueForPosition(500000, 0, 100), 50.0f);
  EXPECT_FLOAT_EQ(SliderValueForPosition(0, 0, 100), 0.0f);
  EXPECT_FLOAT_EQ(SliderValueForPosition(1000000, 0, 100), 100.0f);
  EXPECT_NEAR(SliderValueForPosition(250000, -1000, 3000), 0.0f, 1e-3);
  // The same position after the maximum changed to 1000.
  EXPECT_NEAR(SliderValueForPosition(250000, -1000, 1000), -500.0f, 1e-3);
  EXPECT_FLOAT_EQ(SliderValueForPosition(123456, 5, 5), 5.0f);
  // Round trip stays within half a step.
  for (float x : {-1000.0f, -3.7f, 0.0f, 12.25f, 2999.9f}) {
    const int p = SliderPositionForValue(x, -1000, 3000);
    EXPECT_NEAR(SliderValueForPosition(p, -1000, 3000), x, 4000.0f / 1000000 / 2 + 1e-3);
  }
}

TEST(InverseThumb, RangeTenAndSymmetry)
{
  EXPECT_EQ(InverseThumbPosition(10, 0), 9);
  EXPECT_EQ(InverseThumbPosition(10, 9), 0);
  EXPECT_EQ(InverseThumbPosition(10, 4), 5);
  for (int v = 0; v < 10; ++v)
    EXPECT_EQ(InverseThumbPosition(10, InverseThumbPosition(10, v)), v);
}

TEST(MemoryUsage, ParsesStatmAndMeminfo)
{
  EXPECT_EQ(ResidentKilobytesFromStatm("123456 2500 300 10 0 900 0\n", 4096), 10000);
  EXPECT_EQ(ResidentKilobytesFromStatm("123456 2500", 65536), 160000);
  EXPECT_EQ(ResidentKilobytesFromStatm("123456", 4096), 0);
  EXPECT_EQ(ResidentKilobytesFromStatm("", 4096), 0);
  EXPECT_EQ(ResidentKilobytesFromStatm("garbage 12", 4096), 0);

  const std::string meminfo =
      "MemFree:         1000000 kB\n"
      "MemTotal:       16000000 kB\n"
      "MemTotal:       99 kB\n";
  EXPECT_EQ(MeminfoKilobytes(meminfo, "MemTotal"), 16000000);
  EXPECT_EQ(MeminfoKilobytes(meminfo, "MemFree"), 1000000);
  EXPECT_EQ(MeminfoKilobytes(meminfo, "SwapFree"), 0);
  EXPECT_EQ(MeminfoKilobytes("MemTotalHigh: 7 kB\nMemTotal: 8 kB\n", "MemTotal"), 8);  // the whole key
  EXPECT_EQ(MeminfoKilobytes(" MemTotal:       16000000 kB\n", "MemTotal"), 0);  // indented
  EXPECT_EQ(MeminfoKilobytes("MemFree: 5 kB\n", "MemTotal"), 0);
  EXPECT_EQ(MeminfoKilobytes("MemTotal: lots\n", "MemTotal"), 0);
  EXPECT_EQ(MeminfoKilobytes("", "MemTotal"), 0);
}

TEST(MemoryUsage, PercentLevelAndText)
{
  EXPECT_EQ(MemoryUsagePercent(4000000, 16000000), 25);
  EXPECT_EQ(MemoryLevelForPercent(MemoryUsagePercent(4000000, 16000000)), 1);
  EXPECT_EQ(MemoryUsagePercent(3999999, 16000000), 24);  // truncated
  EXPECT_EQ(MemoryUsagePercent(100, 0), 0);
  EXPECT_EQ(MemoryUsagePercent(100, -5), 0);
  // resident x 100 would overflow 32 bits.
  EXPECT_EQ(MemoryUsagePercent(60000000, 64000000), 93);

  const std::pair<int, int> levels[] = {{0, 0},  {24, 0}, {25, 1}, {49, 1}, {50, 2},
                                        {74, 2}, {75, 3}, {100, 3}, {250, 3}};
  for (const auto& [percent, level] : levels) {
    SCOPED_TRACE(percent);
    EXPECT_EQ(MemoryLevelForPercent(percent), level);
  }
  EXPECT_EQ(MemoryUsageText(37), "Memory usage: 37%");
  EXPECT_EQ(MemoryUsageText(0), "Memory usage: 0%");
}

TEST(MemoryUsage, ReadsFilesAndTreatsMissingOnesAsNoData)
{
  const std::string statm = ::testing::TempDir() + "vexalo_statm";
  const std::string meminfo = ::testing::TempDir() + "vexalo_meminfo";
  const long pageKb = sysconf(_SC_PAGESIZE) / 1024;
  {
    std::ofstream(statm) << "1000 " << 4000000 / pageKb << " 0 0 0 0 0\n";
    std::ofstream(meminfo) << "MemTotal:       16000000 kB\nMemFree: 1 kB\n";
  }
  EXPECT_EQ(ReadMemoryUsagePercent(statm, meminfo), 25);
  EXPECT_EQ(ReadMemoryUsagePercent(statm + ".missing", meminfo), 0);
  EXPECT_EQ(ReadMemoryUsagePercent(statm, meminfo + ".missing"), 0);
  std::remove(statm.c_str());
  std::remove(meminfo.c_str());

  const int own = ReadMemoryUsagePercent();
  EXPECT_GE(own, 0);
  EXPECT_LE(own, 100);
}

// The read-out field is as wide as its read-out needs while the message
// beside it fits too; else the message gets its room and the read-out the
// rest, though never less than a third of the room the two share (or its own
// need, if smaller), and never less than the blank field.
TEST(StatusBarPlacement, TheReadOutYieldsToTheMessageDownToAThird)
{
  const int blank = 8;
  const struct {
    const char* what;
    int room, messageNeeds, readOutNeeds, width;
  } cases[] = {
      {"no read-out", 1100, 300, blank, blank},
      {"no read-out, needing less than the blank field", 1100, 0, 3, blank},
      {"no message", 1100, 0, 640, 640},
      {"both fit", 1100, 400, 640, 640},
      {"both fit exactly", 1100, 460, 640, 640},
      {"the read-out yields to the message", 1100, 580, 640, 1100 - 580},
      {"a message wider than the bar leaves a third", 1100, 1500, 640, 1100 / 3},
      {"a message of two thirds and more leaves a third", 1100, 800, 640, 1100 / 3},
      {"a short read-out is kept whole beside a wide message", 1100, 2000, 200, 200},
      {"a bar narrower than the read-out", 300, 0, 640, 300},
      {"a bar not laid out yet", 0, 0, 640, blank},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadOutFieldWidth(c.room, c.messageNeeds, c.readOutNeeds, blank), c.width) << c.what;
}

TEST(StatusBarPlacement, GaugeInsetAndIconCentred)
{
  EXPECT_EQ(GaugeRectInField(wxRect(300, 2, 150, 20)), wxRect(302, 2, 146, 20));
  EXPECT_EQ(GaugeRectInField(wxRect(0, 0, 3, 20)).width, 0);

  EXPECT_EQ(MemoryIconPositionInField(wxRect(450, 2, 35, 22), wxSize(25, 20)), wxPoint(450, 3));
  EXPECT_EQ(MemoryIconPositionInField(wxRect(450, 2, 35, 21), wxSize(25, 20)), wxPoint(450, 2));
  // An icon taller than its field: (18 - 20) / 2 truncates toward zero.
  EXPECT_EQ(MemoryIconPositionInField(wxRect(450, 2, 35, 18), wxSize(25, 20)), wxPoint(450, 1));
}

TEST(GradientButtonGeometry, BestSizeAndPaintRows)
{
  EXPECT_EQ(GradientButtonBestSize(wxSize(30, 12)), wxSize(50, 22));
  EXPECT_EQ(GradientButtonBestSize(wxSize(0, 0)), wxSize(40, 20));
  EXPECT_EQ(GradientButtonBestSize(wxSize(15, 9)), wxSize(40, 20));
  EXPECT_EQ(GradientButtonBestSize(wxSize(21, 11)), wxSize(41, 21));

  // Client height 21: rows 0-9 and 10-19, row 20 left to the frame.
  const GradientButtonRows released = GradientButtonRowsForHeight(21, false);
  EXPECT_EQ(released.upperTop, 0);
  EXPECT_EQ(released.upperTop + released.upperHeight - 1, 9);
  EXPECT_EQ(released.lowerTop, 10);
  EXPECT_EQ(released.lowerTop + released.lowerHeight - 1, 19);
  // Pressed: the upper fill covers rows 0-10, the lower starts at 11.
  const GradientButtonRows pressed = GradientButtonRowsForHeight(21, true);
  EXPECT_EQ(pressed.upperTop + pressed.upperHeight - 1, 10);
  EXPECT_EQ(pressed.lowerTop, 11);
}

}  // namespace
