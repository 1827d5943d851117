// The score scale's marker rule and the study-data path tables.
#include "DataLists.h"
#include "FractureRiskPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

// Pins marker corners for given scores, then checks the length and contents of path tables; the
// tests share no state, and each walks a local case table under a trace naming the failing row.
TEST(ScoreMarker, TriangleFollowsTheScoreTruncatedTowardZero)
{
  struct Case {
    float value;
    int left, right, apex;
  };
  // The rows fit X = 5 + 14 * (5 + value), with X - 8, X + 8 and X each truncated on its own:
  // -5.25 gives X = 1.5, so the apex is 1 but the left corner -6, not 1 - 8 = -7.
  const Case cases[] = {
      {0.0f, 67, 83, 75},    // under the label "0"
      {-3.4f, 19, 35, 27},   // 5 + value in single precision: X = 27.399...
      {1.1f, 82, 98, 90},
      {-5.0f, -3, 13, 5},    // the bar's left end
      {2.0f, 95, 111, 103},  // the bar's right end, past the 110-pixel width
      {-5.25f, -6, 9, 1},    // X - 8 = -6.5 truncates to -6, not -7
      {3.0f, 109, 125, 117}, // not clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto marker = ScoreMarkerPoints(c.value);
    // Must stop the test here, since the lines below dereference the optional.
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ((*marker)[0], wxPoint(c.left, 28));
    EXPECT_EQ((*marker)[1], wxPoint(c.right, 28));
    EXPECT_EQ((*marker)[2], wxPoint(c.apex, 20));
  }
}

TEST(ScoreMarker, NoMarkerWithoutAScore)
{
  EXPECT_FALSE(ScoreMarkerPoints(kNoScore).has_value());
  EXPECT_FALSE(ScoreMarkerPoints(INFINITY).has_value());
}

TEST(DataLists, SixteenEmptyTablesOfTheirSizes)
{
  struct Table {
    const char* name;
    // A pointer pair lets arrays of different lengths share one row type.
    const std::string* begin;
    const std::string* end;
    size_t size;
  };
#define TABLE(t, n) Table{#t, std::begin(datalists::t), std::end(datalists::t), n}
  const Table tables[] = {
      TABLE(volumesSpine, 33),      TABLE(masksSpine2, 33), TABLE(masksL1, 17),    TABLE(DICOMSVertebra, 58),
      TABLE(meshes2, 58),           TABLE(meshes, 116),     TABLE(DICOMS, 30),     TABLE(DICOMSspine, 30),
      TABLE(femurMasks, 52),        TABLE(data2, 260),      TABLE(data, 74),       TABLE(volumesSpineDICOM, 30),
      TABLE(masksSpine, 30),        TABLE(volumesHipDICOM, 30), TABLE(masksHip, 30), TABLE(volumesHip, 30),
  };
#undef TABLE
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    // A wrong length doesn't endanger the loop below, which is bounded by the array's own end.
    EXPECT_EQ(static_cast<size_t>(t.end - t.begin), t.size);
    for (const std::string* entry = t.begin; entry != t.end; ++entry)
      EXPECT_TRUE(entry->empty());
  }
}
