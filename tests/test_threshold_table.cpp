// The per-label threshold table: priority order, overlap removal between grey
// ranges, hue arcs, colour boxes taught by example and clicked-region ranges.
#include "ThresholdTable.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Gives each test its own table over plain arrays, so bounds can be set and read back without
// going through the table. The table works on these arrays themselves: a bound written by Grey()
// after construction is seen by the functions that take the table, and what they change shows in
// the arrays. The arrays are declared before the table because members are built in declaration
// order.
struct Fixture {
  // Entry i belongs to label i + 1: label 5 has its bounds in entry 4. Background, label 0, has no
  // entry.
  std::array<float, 256> gl{}, gu{}, ll{}, lu{}, hl{}, hu{};
  std::array<unsigned char, 256> has{};
  LabelOrder order{};
  ThresholdTable table{gl, gu, ll, lu, hl, hu, has};
  Fixture()
  {
    // The order runs from the lowest priority to the highest, so until PutLabelOnTop is called a
    // larger label outranks a smaller one, and label 3 beats label 2 where their ranges overlap.
    for (int i = 0; i < 255; ++i)
      order[i] = static_cast<unsigned char>(i + 1);
    order[255] = 0;
  }
  // Sets the bounds as given, without ordering or separating them, so a test can set up
  // overlapping or reversed ranges.
  void Grey(int label, float lo, float hi)
  {
    gl[label - 1] = lo;
    gu[label - 1] = hi;
    has[label - 1] = 1;
  }
  // Takes hue bounds first, then lightness. A lower hue above the upper one is meaningful: 0.9 to
  // 0.1 is the arc that runs through 1.
  void Colour(int label, float hlo, float hhi, float llo, float lhi)
  {
    hl[label - 1] = hlo;
    hu[label - 1] = hhi;
    ll[label - 1] = llo;
    lu[label - 1] = lhi;
    has[label - 1] = 1;
  }
};

// Small against the boxes used here, but ten times the 1e-6 tolerance of the widening tests, so a
// margin left out or added to the wrong end makes them fail.
constexpr float kMargin = 0.00001f;

TEST(ThresholdTable, LabelOnTop)
{
  Fixture f;
  // Label 5 leaves slot 4 and the labels above it move down one: 6 drops to slot 4, 0 from slot
  // 255 to 254, and 5 takes slot 255. Slots below 4 stay as they were.
  PutLabelOnTop(f.order, 5);
  EXPECT_EQ(f.order[3], 4);
  EXPECT_EQ(f.order[4], 6);
  EXPECT_EQ(f.order[254], 0);
  EXPECT_EQ(f.order[255], 5);
  const LabelOrder before = f.order;
  // Raising the label that is already on top must leave the order unchanged.
  PutLabelOnTop(f.order, 5);
  EXPECT_EQ(f.order, before);
}

// A lower bound above the upper one wraps: 0.9 to 0.1 holds 0.95 and 0.05 but not 0.5. The rule
// decides only when both bounds are equal, where the arc can mean that one hue, the whole circle
// or nothing.
TEST(ThresholdTable, HueArcMembership)
{
  struct Case {
    float h, lo, hi;
    EqualHueBounds rule;
    bool expected;
  } cases[] = {
      {0.95f, 0.9f, 0.1f, EqualHueBounds::ExactHue, true}, {0.05f, 0.9f, 0.1f, EqualHueBounds::EveryHue, true},
      {0.5f, 0.9f, 0.1f, EqualHueBounds::ExactHue, false}, {0.3f, 0.2f, 0.4f, EqualHueBounds::NoHue, true},
      {0.3f, 0.3f, 0.3f, EqualHueBounds::ExactHue, true},  {0.2f, 0.3f, 0.3f, EqualHueBounds::ExactHue, false},
      {0.2f, 0.3f, 0.3f, EqualHueBounds::EveryHue, true},  {0.3f, 0.3f, 0.3f, EqualHueBounds::NoHue, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HueOnArc(c.h, c.lo, c.hi, c.rule), c.expected) << c.h << " on " << c.lo << "-" << c.hi;
}

TEST(ThresholdTable, HighestPriorityRangeWins)
{
  Fixture f;
  f.Grey(2, 0, 150);
  f.Grey(3, 100, 300);
  f.Grey(4, 200, 100);  // lower above upper holds nothing
  auto ranked = RangedLabelsTopFirst(f.table, f.order);
  // 120 lies in both [0, 150] and [100, 300], and label 3 is higher in the order. 150 goes to
  // label 3 too, although it is also the inclusive upper end of label 2.
  EXPECT_EQ(GreyLabelOf(120, ranked), 3);
  EXPECT_EQ(GreyLabelOf(50, ranked), 2);
  EXPECT_EQ(GreyLabelOf(150, ranked), 3);
  EXPECT_EQ(GreyLabelOf(301, ranked), 0);
  PutLabelOnTop(f.order, 2);
  // The ranking is fixed when the list is built, so the list has to be built again after the order
  // changes.
  ranked = RangedLabelsTopFirst(f.table, f.order);
  EXPECT_EQ(GreyLabelOf(120, ranked), 2);
  // Clearing the flags is enough to empty the list; the bounds are still in the arrays.
  f.has.fill(0);
  EXPECT_TRUE(RangedLabelsTopFirst(f.table, f.order).empty());
}

TEST(ThresholdTable, ColourBoxesAgreeBetweenApplyAndPreviewExceptEqualHues)
{
  Fixture f;
  f.Colour(1, 0.9f, 0.1f, 0.2f, 0.8f);
  auto ranked = RangedLabelsTopFirst(f.table, f.order);
  for (float h : {0.95f, 0.05f})
    for (EqualHueBounds rule : {EqualHueBounds::ExactHue, EqualHueBounds::EveryHue})
      EXPECT_EQ(ColourLabelOf(h, 0.5f, ranked, rule), 1);
  EXPECT_EQ(ColourLabelOf(0.5f, 0.5f, ranked, EqualHueBounds::EveryHue), 0);
  EXPECT_EQ(ColourLabelOf(0.95f, 0.9f, ranked, EqualHueBounds::EveryHue), 0);
  // With both hue bounds at 0.4, hue 0.7 is in the box under EveryHue and outside it under
  // ExactHue, while 0.4 itself is inside under ExactHue.
  f.Colour(1, 0.4f, 0.4f, 0.2f, 0.8f);
  ranked = RangedLabelsTopFirst(f.table, f.order);
  EXPECT_EQ(ColourLabelOf(0.7f, 0.5f, ranked, EqualHueBounds::EveryHue), 1);
  EXPECT_EQ(ColourLabelOf(0.7f, 0.5f, ranked, EqualHueBounds::ExactHue), 0);
  EXPECT_EQ(ColourLabelOf(0.4f, 0.5f, ranked, EqualHueBounds::ExactHue), 1);
}

TEST(ThresholdTable, TrimAgainstTheCurrentLabel)
{
  // c = label 1 [100, 200]; parking value 7.
  struct Case {
    float lo, hi, expectLo, expectHi;
    bool keepsRange;
  } cases[] = {
      {120, 180, 7, 7, false}, {150, 250, 200, 250, true}, {50, 150, 50, 100, true},
      {100, 150, 100, 150, true},  // a shared end is not an overlap here
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Grey(1, 100, 200);
    f.Grey(2, c.lo, c.hi);
    // None of these ranges reaches past label 1 at both ends, so there are never two remaining
    // sides for the count to choose between.
    TrimGreyRangesAgainst(f.table, 1, 7, [](float, float) { return 0LL; });
    EXPECT_FLOAT_EQ(f.gl[1], c.expectLo) << c.lo << "-" << c.hi;
    EXPECT_FLOAT_EQ(f.gu[1], c.expectHi) << c.lo << "-" << c.hi;
    EXPECT_EQ(f.has[1] != 0, c.keepsRange);
  }
  // Holding c's range: the side with more voxels strictly inside it stays; a tie keeps the upper side.
  for (long long below : {5LL, 3LL, 0LL}) {
    Fixture f;
    f.Grey(1, 100, 200);
    f.Grey(2, 50, 300);
    // The counter tells the two sides apart by their lower bound: the side starting at 50 gets
    // `below` voxels, the other 3. With 5 against 3 the range becomes [50, 100]; with 3 or 0 it
    // becomes [200, 300].
    TrimGreyRangesAgainst(f.table, 1, 7, [below](float a, float) { return a < 100 ? below : 3LL; });
    EXPECT_FLOAT_EQ(f.gl[1], below > 3 ? 50 : 200);
    EXPECT_FLOAT_EQ(f.gu[1], below > 3 ? 100 : 300);
  }
  // Entries without a range move too, but stay without one.
  Fixture f;
  f.Grey(1, 100, 200);
  f.gl[9] = 150;
  f.gu[9] = 250;
  TrimGreyRangesAgainst(f.table, 1, 7, nullptr);
  EXPECT_FLOAT_EQ(f.gl[9], 200);
  EXPECT_EQ(f.has[9], 0);
}

TEST(ThresholdTable, SeparateFromTheTop)
{
  {
    Fixture f;  // equal ranges: the one lower in the order loses it
    f.Grey(1, 10, 20);
    f.Grey(2, 10, 20);
    // Label 2 is above label 1 in the starting order, so label 1 gives way: its flag is cleared
    // and its lower bound parked at the value passed last.
    SeparateGreyRanges(f.table, f.order, -5);
    EXPECT_EQ(f.has[0], 0);
    EXPECT_FLOAT_EQ(f.gl[0], -5);
    EXPECT_EQ(f.has[1], 1);
  }
  {
    Fixture f;  // [0, 100] on top of [50, 300]
    f.Grey(1, 50, 300);
    f.Grey(2, 0, 100);
    SeparateGreyRanges(f.table, f.order, 0);
    EXPECT_FLOAT_EQ(f.gl[0], 100);
    EXPECT_FLOAT_EQ(f.gu[0], 300);
  }
  {
    Fixture f;  // [50, 120] on top of [0, 300]: 50 - 0 < 300 - 120
    f.Grey(1, 0, 300);
    f.Grey(2, 50, 120);
    // No voxel counter is passed here; the wider remainder stays. Below is 50 wide and above 180,
    // so label 1 keeps [120, 300].
    SeparateGreyRanges(f.table, f.order, 0);
    EXPECT_FLOAT_EQ(f.gl[0], 120);
    EXPECT_FLOAT_EQ(f.gu[0], 300);
  }
}

TEST(ThresholdTable, ConnectMeetsInTheMiddle)
{
  Fixture f;
  f.Grey(1, 0, 50);
  f.Grey(2, 80, 200);
  // The gap from 50 to 80 is split at its middle, (50 + 80) / 2 = 65, and both ranges end there.
  // The outer ends, 0 and 200, do not move.
  ConnectGreyRanges(f.table, f.order, 100);
  EXPECT_FLOAT_EQ(f.gu[0], 65);
  EXPECT_FLOAT_EQ(f.gl[1], 65);
  EXPECT_FLOAT_EQ(f.gl[0], 0);
  EXPECT_FLOAT_EQ(f.gu[1], 200);
  Fixture single;
  single.Grey(4, 3, 9);
  // A single range has no neighbour to meet and keeps its bounds.
  ConnectGreyRanges(single.table, single.order, 100);
  EXPECT_FLOAT_EQ(single.gl[3], 3);
  EXPECT_FLOAT_EQ(single.gu[3], 9);
}

TEST(ThresholdTable, ConnectHueArcs)
{
  Fixture f;
  f.Colour(2, 0.9f, 0.1f, 0.2f, 0.8f);
  f.Colour(1, 0.3f, 0.5f, 0.0f, 1.0f);
  // Hue gaps are not halved as grey ones are: label 2, higher in the order, takes both. Its lower
  // bound goes back from 0.9 to 0.5 and its upper bound on from 0.1 to 0.3, so it meets label 1 at
  // each end.
  ConnectHueArcs(f.table, f.order);
  EXPECT_FLOAT_EQ(f.hl[1], 0.5f);
  EXPECT_FLOAT_EQ(f.hu[1], 0.3f);
}

TEST(ThresholdTable, TakingInVoxels)
{
  {
    // Starting values for a box that has taken in nothing: lightness bounds reversed, so the first
    // voxel replaces both, and hue bounds of -1, outside the hue scale.
    float llo = 1e6f, lhi = -1e6f, hlo = -1, hhi = -1;
    // With the flag set, two voxels of hue 0 still open the arc to the whole circle, 0 to 1, so
    // hue does not restrict the box; only lightness follows the voxels.
    TakeInColour(0, 0, true, kMargin, llo, lhi, hlo, hhi);
    TakeInColour(0, 1, true, kMargin, llo, lhi, hlo, hhi);
    EXPECT_FLOAT_EQ(hlo, 0);
    EXPECT_FLOAT_EQ(hhi, 1);
    EXPECT_NEAR(llo, 0, 1e-4);
    EXPECT_NEAR(lhi, 1, 1e-4);
  }
  {
    float llo = 1e6f, lhi = -1e6f, hlo = -1, hhi = -1;
    TakeInColour(0.95f, 0.5f, false, kMargin, llo, lhi, hlo, hhi);
    TakeInColour(0.05f, 0.5f, false, kMargin, llo, lhi, hlo, hhi);
    EXPECT_NEAR(hlo, 0.95f, 1e-4);  // the arc through 1, not the long one
    EXPECT_NEAR(hhi, 0.05f, 1e-4);
  }
}

TEST(ThresholdTable, WideningAColourBox)
{
  {
    Fixture f;  // a label without a range takes the box widened by the margin
    WidenColourBox(f.table, 3, {0.2f, 0.3f, 0.4f, 0.6f}, kMargin);
    EXPECT_EQ(f.has[2], 1);
    EXPECT_FLOAT_EQ(f.hl[2], 0.2f - kMargin);
    EXPECT_FLOAT_EQ(f.lu[2], 0.6f + kMargin);
  }
  // The box grows from 0.1 to 0.3 by the shorter way round. Reaching 0.6 upwards gives an arc of
  // 0.5 against 0.8 through 1; reaching 0.9 downwards through 1 gives 0.4 against 0.85. Only the
  // end that moves gets the margin, and a sample already inside moves neither.
  struct Case {
    float slo, shi, expectLo, expectHi;
  } cases[] = {
      {0.5f, 0.6f, 0.1f, 0.6f + kMargin},
      {0.9f, 0.95f, 0.9f - kMargin, 0.3f},
      {0.15f, 0.2f, 0.1f, 0.3f},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Colour(1, 0.1f, 0.3f, 0.2f, 0.8f);
    WidenColourBox(f.table, 1, {c.slo, c.shi, 0.3f, 0.7f}, kMargin);
    EXPECT_NEAR(f.hl[0], c.expectLo, 1e-6) << c.slo;
    EXPECT_NEAR(f.hu[0], c.expectHi, 1e-6) << c.slo;
  }
}

// Widening one label's box leaves every other label's box as it was, one
// lying inside the widened box and one overlapping its end alike.
TEST(ThresholdTable, WideningLeavesOtherLabelsTheirBoxes)
{
  Fixture f;
  f.Colour(2, 0.42f, 0.48f, 0.3f, 0.6f);  // inside the new box
  f.Colour(3, 0.55f, 0.8f, 0.0f, 1.0f);   // overlapping its upper hue end
  WidenColourBox(f.table, 1, {0.4f, 0.6f, 0.0f, 1.0f}, kMargin);
  EXPECT_NEAR(f.hl[0], 0.4f - kMargin, 1e-6);
  EXPECT_NEAR(f.hu[0], 0.6f + kMargin, 1e-6);
  // `entry` is the array index, one less than the label, which is why the trace adds 1.
  const struct {
    int entry;
    float hueLower, hueUpper, lightLower, lightUpper;
  } kept[] = {{1, 0.42f, 0.48f, 0.3f, 0.6f}, {2, 0.55f, 0.8f, 0.0f, 1.0f}};
  for (const auto& k : kept) {
    SCOPED_TRACE(k.entry + 1);
    EXPECT_EQ(f.has[k.entry], 1);
    EXPECT_FLOAT_EQ(f.hl[k.entry], k.hueLower);
    EXPECT_FLOAT_EQ(f.hu[k.entry], k.hueUpper);
    EXPECT_FLOAT_EQ(f.ll[k.entry], k.lightLower);
    EXPECT_FLOAT_EQ(f.lu[k.entry], k.lightUpper);
  }
}

// Writing only label c's colour box: c inside its box, a voxel of c outside
// it to the box that holds it (or background), every other voxel, and every
// voxel of a label without a box, as it was.
TEST(ThresholdTable, OnlyOneLabelsColourBoxIsWritten)
{
  Fixture f;
  f.Colour(1, 0.05f, 0.5f, 0.2f, 0.8f);
  f.Colour(3, 0.2f, 0.4f, 0.4f, 0.6f);
  LabelOrder order;
  for (int i = 0; i < 256; ++i)
    order[i] = static_cast<unsigned char>(i);
  PutLabelOnTop(order, 3);
  // Label 3 was put on top first, so it wins where the boxes overlap, at hues 0.2 to 0.4 and
  // lightnesses 0.4 to 0.6.
  const std::vector<RangedLabel> ranked = RangedLabelsTopFirst(f.table, order);
  // Labels without a box are listed apart, so that a voxel of label 7 keeps its label even inside
  // label 3's box.
  const auto unranged = UnrangedLabels(ranked);
  const struct {
    const char* what;
    float hue, lightness;
    unsigned char before, after;
  } cases[] = {
      {"in both boxes, label 1 before", 0.3f, 0.5f, 1, 3},
      {"in label 1's box only, label 1 before", 0.1f, 0.5f, 1, 1},
      {"in label 1's box only, background before", 0.45f, 0.3f, 0, 0},
      {"in no box, label 1 before", 0.7f, 0.5f, 1, 1},
      {"label 3 outside its box, in label 1's", 0.1f, 0.5f, 3, 1},
      {"label 3 outside every box", 0.7f, 0.5f, 3, 0},
      {"in label 3's box, label 7 (no box) before", 0.3f, 0.5f, 7, 7},
      {"in label 3's box, background before", 0.3f, 0.5f, 0, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ColourLabelAfterRangeOf(3, c.hue, c.lightness, c.before, ranked, unranged), c.after) << c.what;
}

TEST(ThresholdTable, CuttingKeepsThePieceWithMoreVoxels)
{
  // The removed arc lies strictly inside the label's and its lightness holds
  // the label's whole interval: before and after pieces remain.
  for (int moreBefore : {1, 0}) {
    Fixture f;
    f.Colour(1, 0.1f, 0.9f, 0.3f, 0.6f);
    // Must return one count for each piece, in the order of the pieces. Left at zero for all, it
    // makes the tie that the second pass tests.
    auto count = [moreBefore](int, const std::vector<ColourBox>& pieces) {
      std::vector<long long> c(pieces.size(), 0);
      if (moreBefore)
        c[1] = 10;  // pieces come after-first
      return c;
    };
    // Cutting 0.4 to 0.5 out of 0.1 to 0.9 leaves 0.1 to 0.4 and 0.5 to 0.9. The cut end is drawn
    // back by the margin, so the kept piece does not touch the removed box; the outer end stays
    // exact.
    CutColourBox(f.table, 1, {0.4f, 0.5f, 0.0f, 1.0f}, kMargin, count);
    if (moreBefore) {
      EXPECT_FLOAT_EQ(f.hl[0], 0.1f);
      EXPECT_FLOAT_EQ(f.hu[0], 0.4f - kMargin);
    } else {  // equal counts: the side after the removed arc
      EXPECT_FLOAT_EQ(f.hl[0], 0.5f + kMargin);
      EXPECT_FLOAT_EQ(f.hu[0], 0.9f);
    }
  }
  // A box that touches only at a lightness end still trims.
  Fixture f;
  f.Colour(1, 0.1f, 0.3f, 0.3f, 0.6f);
  CutColourBox(f.table, 1, {0.0f, 1.0f, 0.6f, 0.9f}, kMargin, nullptr);
  EXPECT_FLOAT_EQ(f.lu[0], 0.6f - kMargin);
  // Disjoint lightness: nothing changes.
  CutColourBox(f.table, 1, {0.0f, 1.0f, 0.7f, 0.9f}, kMargin, nullptr);
  EXPECT_FLOAT_EQ(f.lu[0], 0.6f - kMargin);
}

TEST(ThresholdTable, ClickedGreyRegion)
{
  auto table = [] {
    Fixture f;
    f.Grey(1, 10, 20);
    f.Grey(2, 50, 80);
    return f;
  };
  struct Case {
    float value, lo, hi;
  } gaps[] = {{30, 20, 50}, {90, 80, 100}, {5, 0, 10}};
  for (const Case& c : gaps) {
    Fixture f = table();
    // The table is built again over this copy's arrays, since the copied fixture's own table
    // member need not refer to them.
    ThresholdTable t{f.gl, f.gu, f.ll, f.lu, f.hl, f.hu, f.has};
    // A click in a gap takes the whole gap up to the neighbouring ranges, or to the limits 0 and
    // 100 where there is no neighbour: 30 gives [20, 50] and 90 gives [80, 100]. The neighbours
    // keep their bounds.
    EXPECT_TRUE(TakeGreyRegion(t, 5, c.value, 0, 100));
    EXPECT_FLOAT_EQ(f.gl[4], c.lo) << c.value;
    EXPECT_FLOAT_EQ(f.gu[4], c.hi) << c.value;
    EXPECT_EQ(f.has[4], 1);
    EXPECT_FLOAT_EQ(f.gl[0], 10);
    EXPECT_FLOAT_EQ(f.gu[1], 80);
  }
  Fixture f = table();
  ThresholdTable t{f.gl, f.gu, f.ll, f.lu, f.hl, f.hu, f.has};
  // 60 lies in label 2's range, so label 5 takes over all of [50, 80], and label 2 is left with
  // both bounds at 50 and its flag cleared.
  EXPECT_TRUE(TakeGreyRegion(t, 5, 60, 0, 100));
  EXPECT_FLOAT_EQ(f.gl[4], 50);
  EXPECT_FLOAT_EQ(f.gu[4], 80);
  EXPECT_FLOAT_EQ(f.gl[1], 50);
  EXPECT_FLOAT_EQ(f.gu[1], 50);
  EXPECT_EQ(f.has[1], 0);
  EXPECT_FALSE(TakeGreyRegion(t, 5, 60, 0, 100));  // inside its own range: nothing changes
}

TEST(ThresholdTable, ClickedColourRegion)
{
  auto table = [] {
    Fixture f;
    f.Colour(1, 0.1f, 0.2f, 0, 1);
    f.Colour(2, 0.5f, 0.6f, 0, 1);
    return f;
  };
  {
    Fixture f = table();
    ThresholdTable t{f.gl, f.gu, f.ll, f.lu, f.hl, f.hu, f.has};
    EXPECT_TRUE(TakeColourRegion(t, 5, 0.3f, 0.5f));
    EXPECT_FLOAT_EQ(f.hl[4], 0.2f);
    EXPECT_FLOAT_EQ(f.hu[4], 0.5f);
    EXPECT_FLOAT_EQ(f.ll[4], 0);
    EXPECT_FLOAT_EQ(f.lu[4], 1);
  }
  {
    Fixture f = table();
    ThresholdTable t{f.gl, f.gu, f.ll, f.lu, f.hl, f.hu, f.has};
    // Above the last arc the gap runs on through 1 to the first one, so the result is 0.6 to 0.1,
    // with the lower bound above the upper.
    EXPECT_TRUE(TakeColourRegion(t, 5, 0.8f, 0.5f));
    EXPECT_FLOAT_EQ(f.hl[4], 0.6f);
    EXPECT_FLOAT_EQ(f.hu[4], 0.1f);  // wraps past 1
  }
  {
    Fixture f = table();
    f.Colour(3, 0.25f, 0.35f, 0.7f, 0.9f);
    ThresholdTable t{f.gl, f.gu, f.ll, f.lu, f.hl, f.hu, f.has};
    // Label 3 holds the clicked hue, but only at lightnesses from 0.7 up. The click at 0.5 lies
    // below it, so label 3 limits the new box in lightness.
    EXPECT_TRUE(TakeColourRegion(t, 5, 0.3f, 0.5f));
    EXPECT_FLOAT_EQ(f.lu[4], 0.7f);
    EXPECT_FLOAT_EQ(f.ll[4], 0.0f);
  }
  {
    Fixture f;
    ThresholdTable t{f.gl, f.gu, f.ll, f.lu, f.hl, f.hu, f.has};
    // With no other box in the table, the click takes the whole hue circle and all lightnesses.
    EXPECT_TRUE(TakeColourRegion(t, 5, 0.3f, 0.5f));
    EXPECT_FLOAT_EQ(f.hl[4], 0);
    EXPECT_FLOAT_EQ(f.hu[4], 1);
  }
  {
    Fixture f;  // equal hue bounds hold no clicked colour
    f.Colour(1, 0.3f, 0.3f, 0, 1);
    ThresholdTable t{f.gl, f.gu, f.ll, f.lu, f.hl, f.hu, f.has};
    // The clicked hue equals both of label 1's bounds, yet label 1 does not count as holding it
    // and keeps its flag.
    EXPECT_TRUE(TakeColourRegion(t, 5, 0.3f, 0.5f));
    EXPECT_EQ(f.has[0], 1);
  }
}

}  // namespace
