// Colour conversions, the table's number format and the composition of
// per-section transforms from pair registrations.

#include "ColourHSL.h"
#include "ColourSpaces.h"
#include "PairTransforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <utility>

namespace {

// Checks colour conversions, a number format and the composition of section transforms against
// values worked out by hand. The composition tests build a small stack with Rigid, hand
// ComposeSectionTransforms a reader callback that supplies pair transforms from memory, and then
// look at the changed stack, the count it returns and the text it printed. A reader fills its
// target and returns true, or returns false when it has no such pair. Most stacks there start as
// identities about the point from Centre, so a pair transform shows up unchanged in the result.
// Each test builds its own stack and stream, so their order does not matter.
struct HslCase {
  float r, g, b;
  float h, s, l;
};

TEST(ColourSpaces, RgbToHslTable)
{
  // Inputs run from 0 to 255, results from 0 to 1. Greys have hue and saturation 0. Yellow shows
  // the scale: largest channel 1, smallest 0, so lightness is 0.5 and hue is 60 of 360 degrees, or
  // 1/6.
  const HslCase cases[] = {
      {0, 0, 0, 0, 0, 0},
      {255, 255, 255, 0, 0, 1},
      {128, 128, 128, 0, 0, 128.0f / 255.0f},
      {255, 0, 0, 1, 1, 0.5f},  // pure red sits at 1, not 0
      {255, 255, 0, 1.0f / 6, 1, 0.5f},
      {0, 255, 0, 1.0f / 3, 1, 0.5f},
      {0, 255, 255, 0.5f, 1, 0.5f},
      {0, 0, 255, 2.0f / 3, 1, 0.5f},
      {255, 0, 255, 5.0f / 6, 1, 0.5f},
  };
  for (const auto& c : cases) {
    float h, s, l;
    RGB2HSL(c.r, c.g, c.b, h, s, l);
    EXPECT_NEAR(h, c.h, 1e-6) << c.r << " " << c.g << " " << c.b;
    EXPECT_NEAR(s, c.s, 1e-6);
    EXPECT_NEAR(l, c.l, 1e-6);
  }
  float h, s, l;
  // Green equals blue under a dominant red, which puts the colour exactly on the hue seam, where
  // the expected value is 1. A little more green lands just above 0 (10/255/6 is about 0.0065), a
  // little more blue just below 1 (about 0.9935).
  RGB2HSL(200, 50, 50, h, s, l);
  EXPECT_EQ(h, 1.0f);
  RGB2HSL(255, 10, 0, h, s, l);
  EXPECT_GT(h, 0.0f);
  EXPECT_LT(h, 0.1f);
  RGB2HSL(255, 0, 10, h, s, l);
  EXPECT_LT(h, 1.0f);
  EXPECT_GT(h, 0.9f);
}

TEST(ColourSpaces, HslToRgbEdges)
{
  float r, g, b;
  // Both ends of the hue range must mean red, because RGB2HSL gives 1 for red while a caller may
  // pass 0.
  for (float hue : {0.0f, 1.0f}) {
    HSL2RGB(hue, 1, 0.5f, r, g, b);
    EXPECT_NEAR(r, 255, 1e-3);
    EXPECT_NEAR(g, 0, 1e-3);
    EXPECT_NEAR(b, 0, 1e-3);
  }
  for (float hue : {0.0f, 0.3f, 0.9f}) {
    // Without saturation the hue must have no effect: every channel is 0.4 x 255 = 102.
    HSL2RGB(hue, 0, 0.4f, r, g, b);
    EXPECT_NEAR(r, 102, 1e-3);
    EXPECT_NEAR(g, 102, 1e-3);
    EXPECT_NEAR(b, 102, 1e-3);
    HSL2RGB(hue, 1, 0, r, g, b);
    EXPECT_EQ(r + g + b, 0.0f);
  }
}

TEST(ColourSpaces, HslRoundTripOfByteColours)
{
  // The steps 15, 17 and 5 all divide 255, so each channel reaches both 0 and 255 and the sweep
  // includes black, white and the pure colours.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 5) {
        float h, s, l, rr, gg, bb;
        RGB2HSL(r, g, b, h, s, l);
        HSL2RGB(h, s, l, rr, gg, bb);
        ASSERT_NEAR(rr, r, 0.01) << r << " " << g << " " << b;
        ASSERT_NEAR(gg, g, 0.01) << r << " " << g << " " << b;
        ASSERT_NEAR(bb, b, 0.01) << r << " " << g << " " << b;
      }
}

TEST(ColourSpaces, HsvPair)
{
  float h, s, v;
  RGBtoHSV2(1, 0, 0, h, s, v);
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(v, 1.0f);
  // Hue is in degrees here, unlike the 0..1 hue of RGB2HSL. Red is largest, so the hue is 60 x (0
  // - 0.5) = -30, brought into range as 330.
  RGBtoHSV2(1, 0, 0.5f, h, s, v);
  EXPECT_NEAR(h, 330, 1e-4);
  // Black has a largest channel of 0, so saturation must be set to 0 and not divided out. Its hue
  // is left unchecked.
  RGBtoHSV2(0, 0, 0, h, s, v);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(v, 0.0f);

  float r0, g0, b0, r1, g1, b1;
  float h0 = 0, h1 = 360, sat = 0.8f, val = 0.6f;
  HSVtoRGB2(r0, g0, b0, h0, sat, val);
  HSVtoRGB2(r1, g1, b1, h1, sat, val);
  EXPECT_NEAR(r0, r1, 1e-6);
  EXPECT_NEAR(g0, g1, 1e-6);
  EXPECT_NEAR(b0, b1, 1e-6);
  // A negative hue is not wrapped round to 330. All three channels are expected at the smallest
  // value, 0.6 - 0.6 x 0.8 = 0.12, which is a grey.
  float negative = -30;
  HSVtoRGB2(r0, g0, b0, negative, sat, val);
  const float m = val - val * sat;
  EXPECT_NEAR(r0, m, 1e-6);
  EXPECT_NEAR(g0, m, 1e-6);
  EXPECT_NEAR(b0, m, 1e-6);

  // Round trip in the 0..1 scale the up-sampling uses.
  for (float r : {0.1f, 0.5f, 0.9f})
    for (float g : {0.0f, 0.4f, 1.0f})
      for (float b : {0.2f, 0.7f}) {
        float rr, gg, bb;
        RGBtoHSV2(r, g, b, h, s, v);
        HSVtoRGB2(rr, gg, bb, h, s, v);
        EXPECT_NEAR(rr, r, 1e-5);
        EXPECT_NEAR(gg, g, 1e-5);
        EXPECT_NEAR(bb, b, 1e-5);
      }
}

TEST(ColourSpaces, LightnessOfBytes)
{
  // Only the largest and smallest bytes count, here 200 and 10; the middle one, 30, has no
  // influence.
  EXPECT_NEAR(LightnessOfBytes(10, 200, 30), (200.0f + 10.0f) / 2.0f / 255.0f, 1e-6);
}

TEST(SectionTableNumbers, ConvertSevenDigits)
{
  // Seven significant digits, not seven decimals: 1234.56789 keeps three places. Trailing zeros
  // are dropped, and very large or very small values switch to exponent form.
  const std::pair<double, const char*> cases[] = {
      {0.5, "0.5"}, {1234.56789, "1234.568"}, {-3.1415927, "-3.141593"}, {1.5e9, "1.5e+09"},
      {0.00001, "1e-05"}, {100, "100"}, {M_PI / 2, "1.570796"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(convert(c.first), c.second);
}

TEST(PairTransforms, PathAndTrim)
{
  EXPECT_EQ(PairTransformPath("/w", 3, 5), "/w/transformationFixed3Moving5.tfm");
  // The cut is a quarter of the count, rounded down, taken from each end, and the weight is one
  // over what remains. For 7 estimates the cut is 1, five remain and each weighs 0.2.
  const int counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 32};
  const int cuts[] = {0, 0, 0, 1, 1, 1, 1, 2, 4, 8};
  const double weights[] = {1, 0.5, 1.0 / 3, 0.5, 1.0 / 3, 0.25, 0.2, 0.25, 0.125, 0.0625};
  for (int k = 0; k < 10; ++k) {
    const TrimmedMeanCut t = TrimForNeighbours(counts[k]);
    EXPECT_EQ(t.cut, cuts[k]) << counts[k];
    EXPECT_NEAR(t.weight, weights[k], 1e-12) << counts[k];
  }
}

// Builds a turn by angle, in radians, about (cx, cy), followed by a shift of (tx, ty).
SectionTransform::Pointer Rigid(double cx, double cy, double angle, double tx, double ty)
{
  auto t = SectionTransform::New();
  SectionTransform::InputPointType c;
  c[0] = cx;
  c[1] = cy;
  t->SetCenter(c);
  t->SetAngle(angle);
  SectionTransform::OutputVectorType v;
  v[0] = tx;
  v[1] = ty;
  t->SetTranslation(v);
  return t;
}

// Compares what the transforms do to points, not their parameters, since the same map has
// different translations about different centres. The nine points do not lie on one line, so
// agreement on them fixes the whole map.
void ExpectSameMap(const SectionTransform* a, const SectionTransform* b)
{
  for (double x : {0.0, 37.0, -12.5})
    for (double y : {0.0, 21.0, 80.0}) {
      SectionTransform::InputPointType p;
      p[0] = x;
      p[1] = y;
      const auto qa = a->TransformPoint(p);
      const auto qb = b->TransformPoint(p);
      EXPECT_NEAR(qa[0], qb[0], 1e-9);
      EXPECT_NEAR(qa[1], qb[1], 1e-9);
    }
}

// The centre handed to every composition. Transforms made with Rigid(50, 40, ...) share it, which
// lets tests compare angle and translation directly.
SectionTransform::InputPointType Centre()
{
  SectionTransform::InputPointType c;
  c[0] = 50;
  c[1] = 40;
  return c;
}

TEST(PairTransforms, SingleNeighbourChainsPairResults)
{
  std::vector<SectionTransform::Pointer> stack = {Rigid(10, 10, 0.1, 2, 3), Rigid(0, 0, 0.3, -4, 1),
                                                  Rigid(5, 5, -0.2, 0, 0)};
  // Keys are (neighbour, section being composed), the order in which the reader receives i and j.
  std::map<std::pair<int, int>, SectionTransform::Pointer> pairs = {{{0, 1}, Rigid(7, 3, 0.05, 1.5, -2)},
                                                                     {{1, 2}, Rigid(1, 9, -0.15, 3, 0.5)}};
  auto read = [&](SectionTransform* target, int i, int j) {
    auto it = pairs.find({i, j});
    if (it == pairs.end())
      return false;
    // The centre must be copied along with the parameters, because angle and translation describe
    // the map only in relation to it.
    target->SetCenter(it->second->GetCenter());
    target->SetParameters(it->second->GetParameters());
    return true;
  };
  const auto first = stack[0];
  std::ostringstream out;
  ComposeSectionTransforms(stack, 1, Centre(), read, out);
  EXPECT_EQ(stack[0], first);  // section 0 is never replaced
  // T'1 = P(0->1) o T0, T'2 = P(1->2) o T'1
  auto expected1 = SectionTransform::New();
  expected1->SetCenter(first->GetCenter());
  expected1->SetParameters(first->GetParameters());
  // With false as second argument the pair transform is applied after the transform already held,
  // so a point goes through T0 first.
  expected1->Compose(pairs[{0, 1}], false);
  ExpectSameMap(stack[1], expected1);
  // Starts from the composed section 1, not from its initial transform: sections are handled in
  // ascending order and each builds on the results before it.
  auto expected2 = SectionTransform::New();
  expected2->SetCenter(expected1->GetCenter());
  expected2->SetParameters(expected1->GetParameters());
  expected2->Compose(pairs[{1, 2}], false);
  ExpectSameMap(stack[2], expected2);
  // The results are expressed about the centre passed in, although the inputs had other centres.
  for (int z : {1, 2}) {
    EXPECT_NEAR(stack[z]->GetCenter()[0], 50, 1e-12);
    EXPECT_NEAR(stack[z]->GetCenter()[1], 40, 1e-12);
  }
  EXPECT_NE(out.str().find("size 1\nfirst_value 0\nlast_value 0\nweight 1\n"), std::string::npos);
}

TEST(PairTransforms, MissingPairsAreLeftOutAndCounted)
{
  // No pair readable: every section keeps its own transform.
  std::vector<SectionTransform::Pointer> stack = {Rigid(10, 10, 0.4, 2, 3), Rigid(0, 0, 0.3, -4, 1),
                                                  Rigid(5, 5, -0.2, 0, 0)};
  // Copies the pointers, which keeps the earlier transforms alive for comparison when a stack
  // entry is replaced.
  const std::vector<SectionTransform::Pointer> before = stack;
  std::ostringstream out;
  // The result counts unreadable pairs: section 1 asks for 0, section 2 asks for 1 and 0, which
  // makes 3.
  EXPECT_EQ(ComposeSectionTransforms(stack, 2, Centre(), [](SectionTransform*, int, int) { return false; }, out), 3);
  for (int z = 0; z < 3; ++z)
    ExpectSameMap(stack[z], before[z]);
  EXPECT_NE(out.str().find("no pair of section 2 could be read; its transform is kept"), std::string::npos);

  // Two neighbours, one pair missing: the estimate of the other alone decides,
  // with the weight of one estimate.
  std::vector<SectionTransform::Pointer> withIdentity;
  for (int k = 0; k < 3; ++k)
    withIdentity.push_back(Rigid(50, 40, 0, 0, 0));
  auto onlyFromSection1 = [](SectionTransform* target, int i, int j) {
    if (j == 2 && i == 0)
      return false;
    auto t = j == 2 ? Rigid(50, 40, 0.2, 3, -1) : Rigid(50, 40, 0, 0, 0);
    target->SetCenter(t->GetCenter());
    target->SetParameters(t->GetParameters());
    return true;
  };
  // Empties the stream so that the search below sees only the text of the second run.
  out.str("");
  EXPECT_EQ(ComposeSectionTransforms(withIdentity, 2, Centre(), onlyFromSection1, out), 1);
  ExpectSameMap(withIdentity[2], Rigid(50, 40, 0.2, 3, -1));
  EXPECT_NE(out.str().find("resampling 2\nsize 1\nfirst_value 0\nlast_value 0\nweight 1\n"), std::string::npos);
}

TEST(PairTransforms, OneSliceComposesNothing)
{
  std::vector<SectionTransform::Pointer> stack = {Rigid(1, 2, 0.3, 4, 5)};
  std::ostringstream out;
  // A lone section has no neighbour to ask for, so an empty reader is enough and nothing is
  // printed.
  ComposeSectionTransforms(stack, 4, Centre(), {}, out);
  EXPECT_EQ(out.str(), "");
  EXPECT_NEAR(stack[0]->GetAngle(), 0.3, 1e-12);
}

// Identity section transforms: each estimate is the pair transform itself, so
// the trimmed mean of the components is visible directly.
TEST(PairTransforms, TrimmedMeanDropsOutliersPerComponent)
{
  std::vector<SectionTransform::Pointer> stack;
  // Nine sections give the last one eight neighbours: two estimates are cut at each end and four
  // remain, each with weight 0.25.
  for (int k = 0; k < 9; ++k)
    stack.push_back(Rigid(50, 40, 0, 0, 0));
  // Pairs onto section 8 from sections 0..7 (k = 8..1); angle and x have one
  // wild value each, at different neighbours.
  const double angles[8] = {0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 2.5};
  const double xs[8] = {-90, 1, 2, 3, 4, 5, 6, 7};
  auto read = [&](SectionTransform* target, int i, int j) {
    // Identity pairs keep sections 1 to 7 at the identity, so the estimates for section 8 hold
    // nothing but its own pair transforms.
    if (j != 8) {
      target->SetIdentity();
      return true;
    }
    auto t = Rigid(50, 40, angles[i], xs[i], 1.0);
    target->SetCenter(t->GetCenter());
    target->SetParameters(t->GetParameters());
    return true;
  };
  std::ostringstream out;
  ComposeSectionTransforms(stack, 8, Centre(), read, out);
  // Sorted angles: drop 0.01, 0.02 and 0.07, 2.5 -> mean of 0.03..0.06.
  EXPECT_NEAR(stack[8]->GetAngle(), 0.045, 1e-9);
  EXPECT_NEAR(stack[8]->GetTranslation()[0], 3.5, 1e-9);  // mean of 2..5
  EXPECT_NEAR(stack[8]->GetTranslation()[1], 1.0, 1e-9);
}

TEST(PairTransforms, AnglesAverageAcrossTheHalfTurn)
{
  struct Case {
    double fromSection0, fromSection1, mean;
  };
  const double pi = 3.14159265358979323846;
  // A plain mean of 3.1 and -3.1 would be 0, the opposite direction. For 3.1 and -3.0, the latter
  // is the same turn as 3.2832, and the mean is 3.1916 = pi + 0.05. Swapping the two must not
  // change the result.
  const Case cases[] = {
      {3.1, -3.1, pi},               // both near a half turn, not zero
      {3.1, -3.0, pi + 0.05},        // 0.1 + 2 pi apart: the short way round
      {-3.0, 3.1, pi + 0.05},
      {0.2, -0.2, 0.0},
      {1.0, 2.0, 1.5},
  };
  for (const Case& c : cases) {
    std::vector<SectionTransform::Pointer> stack;
    for (int k = 0; k < 3; ++k)
      stack.push_back(Rigid(50, 40, 0, 0, 0));
    auto read = [&](SectionTransform* target, int i, int j) {
      // Pairs onto section 1 get angle 0, so it is still the identity when section 2 builds on it.
      auto t = Rigid(50, 40, j != 2 ? 0.0 : (i == 0 ? c.fromSection0 : c.fromSection1), 0, 0);
      target->SetCenter(t->GetCenter());
      target->SetParameters(t->GetParameters());
      return true;
    };
    std::ostringstream out;
    ComposeSectionTransforms(stack, 2, Centre(), read, out);
    // The same turn whatever multiple of a full turn the angle carries.
    const double angle = stack[2]->GetAngle();
    EXPECT_NEAR(std::cos(angle), std::cos(c.mean), 1e-9) << c.fromSection0 << " " << c.fromSection1;
    EXPECT_NEAR(std::sin(angle), std::sin(c.mean), 1e-9) << c.fromSection0 << " " << c.fromSection1;
  }
}


TEST(PairTransforms, PlansVisitTheSectionsInTheirOrder)
{
  using Steps = std::vector<std::pair<int, std::vector<int>>>;
  auto steps = [](const CompositionPlan& plan) {
    Steps out;
    for (const auto& s : plan.steps)
      out.emplace_back(s.section, s.neighbours);
    return out;
  };
  struct Case {
    CompositionPlanKind kind;
    int sections, levels, reference;
    Steps expected;
  };
  // All goes upwards with the nearest neighbour first and stops at section 0. Reference composes
  // one section from both sides, alternating below and above, and needs all its levels on each
  // side: 1 - 2 and 3 + 2 fall outside 0..4. All2 goes up from the reference, then down, with
  // neighbours taken from the side facing it. The step order matters, as a later step can use an
  // earlier result.
  const Case cases[] = {
      {CompositionPlanKind::All, 4, 2, 0, {{1, {0}}, {2, {1, 0}}, {3, {2, 1}}}},
      {CompositionPlanKind::Reference, 5, 2, 2, {{2, {1, 3, 0, 4}}}},
      {CompositionPlanKind::Reference, 5, 2, 1, {}},  // too close to the start
      {CompositionPlanKind::Reference, 5, 2, 3, {}},  // too close to the end
      {CompositionPlanKind::Reference, 5, 1, 0, {}},
      {CompositionPlanKind::All2, 5, 2, 2, {{3, {2, 1}}, {4, {3, 2}}, {1, {2, 3}}, {0, {1, 2}}}},
      {CompositionPlanKind::All2, 3, 1, 0, {{1, {0}}, {2, {1}}}},
  };
  for (const auto& c : cases) {
    const CompositionPlan plan = PlanComposition(c.kind, c.sections, c.levels, c.reference);
    // A reference too near an end yields a plan without steps, which is not a refusal.
    EXPECT_TRUE(plan.refusal.empty()) << plan.refusal;
    EXPECT_EQ(steps(plan), c.expected) << static_cast<int>(c.kind) << " " << c.reference;
  }
  // A neighbour outside the stack refuses the whole outward plan before it starts.
  const CompositionPlan outside = PlanComposition(CompositionPlanKind::All2, 5, 2, 0);
  EXPECT_FALSE(outside.refusal.empty());
  EXPECT_TRUE(outside.steps.empty());
  EXPECT_FALSE(PlanComposition(CompositionPlanKind::Reference, 5, 0, 2).refusal.empty());
}

TEST(PairTransforms, ReferenceAndOutwardPlansPrintTheirCountsOnce)
{
  auto identity = [](SectionTransform* target, int, int) {
    target->SetIdentity();
    return true;
  };
  std::vector<SectionTransform::Pointer> stack;
  for (int k = 0; k < 3; ++k)
    stack.push_back(Rigid(50, 40, 0.2, 1, 2));
  const std::vector<SectionTransform::Pointer> before = stack;
  std::ostringstream out;
  ComposeSectionTransforms(stack, PlanComposition(CompositionPlanKind::Reference, 3, 1, 1), Centre(), identity, out);
  EXPECT_EQ(out.str(), "CalcTransformsReference\nsize 2\nfirst_value 0\nlast_value 1\nweight 0.5\n"
                       "resampling reference at 1\n");
  // Every neighbour agrees already: the transform stays (about the new centre).
  ExpectSameMap(stack[1], before[1]);

  out.str("");
  // Section 0 has nothing below it, so the step is skipped; the counts are still printed and the
  // entry stays the very same object.
  ComposeSectionTransforms(stack, PlanComposition(CompositionPlanKind::Reference, 3, 1, 0), Centre(), identity, out);
  EXPECT_EQ(out.str(), "CalcTransformsReference\nsize 2\nfirst_value 0\nlast_value 1\nweight 0.5\n"
                       "skipping reference\n");
  EXPECT_EQ(stack[0], before[0]);

  out.str("");
  // Taken afresh because the first run may have put a new object at section 1, and the check below
  // compares pointers.
  const std::vector<SectionTransform::Pointer> beforeOutward = stack;
  ComposeSectionTransforms(stack, PlanComposition(CompositionPlanKind::All2, 3, 2, 0), Centre(), identity, out);
  EXPECT_EQ(out.str(), "CalcTransformsAll\nsize 2\nfirst_value 0\nlast_value 1\nweight 0.5\n"
                       "Transforms left as they are: section 1 has neighbour -1 outside the stack\n");
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(stack[k], beforeOutward[k]);
}

TEST(PairTransforms, ReferenceTakesTheTrimmedMeanOfBothSides)
{
  // Reference 2 with two levels: estimates from 1, 3, 0, 4 with angles
  // 0.10, 0.40, -0.20, 0.12: the middle two (0.10 and 0.12) give 0.11.
  std::map<int, double> angles = {{1, 0.10}, {3, 0.40}, {0, -0.20}, {4, 0.12}};
  auto read = [&](SectionTransform* target, int i, int j) {
    // A refused pair would be counted, so the expected result of 0 also shows that no section
    // other than the reference was composed.
    if (j != 2)
      return false;
    auto t = Rigid(50, 40, angles[i], 0, 0);
    target->SetCenter(t->GetCenter());
    target->SetParameters(t->GetParameters());
    return true;
  };
  std::vector<SectionTransform::Pointer> stack;
  for (int k = 0; k < 5; ++k)
    stack.push_back(Rigid(50, 40, 0, 0, 0));
  std::ostringstream out;
  EXPECT_EQ(ComposeSectionTransforms(stack, PlanComposition(CompositionPlanKind::Reference, 5, 2, 2), Centre(), read,
                                     out),
            0);
  EXPECT_NEAR(stack[2]->GetAngle(), 0.11, 1e-9);
  for (int k : {0, 1, 3, 4})
    EXPECT_DOUBLE_EQ(stack[k]->GetAngle(), 0.0);

  // Opposite half turns meet at pi; a missing pair is left out.
  auto readAngles = [](std::map<int, double> known) {
    // The map is captured by value, since the parameter ends with the outer call while the
    // returned reader lives on.
    return [known](SectionTransform* target, int i, int j) {
      const auto it = known.find(i);
      if (j != 1 || it == known.end())
        return false;
      auto t = Rigid(50, 40, it->second, 0, 0);
      target->SetCenter(t->GetCenter());
      target->SetParameters(t->GetParameters());
      return true;
    };
  };
  std::vector<SectionTransform::Pointer> halfTurns;
  for (int k = 0; k < 3; ++k)
    halfTurns.push_back(Rigid(50, 40, 0, 0, 0));
  // A plan holds section indices only, so the same one serves both stacks.
  const CompositionPlan plan = PlanComposition(CompositionPlanKind::Reference, 3, 1, 1);
  EXPECT_EQ(ComposeSectionTransforms(halfTurns, plan, Centre(), readAngles({{0, 3.1}, {2, -3.1}}), out), 0);
  // The cosine alone is enough here: -1 belongs to the half turn only, whether it is stored as pi
  // or -pi.
  EXPECT_NEAR(std::cos(halfTurns[1]->GetAngle()), -1.0, 1e-9);
  std::vector<SectionTransform::Pointer> missing;
  for (int k = 0; k < 3; ++k)
    missing.push_back(Rigid(50, 40, 0, 0, 0));
  // The pair from section 2 is missing and counted, and the single estimate left gives 0.3
  // undiminished, not half of it.
  EXPECT_EQ(ComposeSectionTransforms(missing, plan, Centre(), readAngles({{0, 0.3}}), out), 1);
  EXPECT_NEAR(missing[1]->GetAngle(), 0.3, 1e-9);
}

}  // namespace
