/*
 * Decides which label a grey value or a hue and lightness belongs to, and edits the bounds those
 * decisions rest on. Bounds sit in a table indexed by EntryOf(label), where the has flag tells
 * whether an entry counts, and a priority order whose last element is the top settles overlaps.
 * Classification first turns table and order into a list with the top label first, then takes the
 * first match. The editing functions change the caller's table in place and keep no state of their
 * own, so a list made earlier has to be made again after an edit. Hue is a circle from 0 to 1: a
 * lower end above the upper one means an arc through 0.
 */
#include "ThresholdTable.h"

#include <algorithm>
#include <cmath>

// The end of the order is the top. The label moves there and those behind it shift down one place,
// keeping their order among themselves: 1, 2, 3, 4 with label 2 becomes 1, 3, 4, 2. A label that
// is absent changes nothing.
void PutLabelOnTop(LabelOrder& order, unsigned char label)
{
  auto it = std::find(order.begin(), order.end(), label);
  if (it == order.end())
    return;
  std::rotate(it, it + 1, order.end());
}

// Both ends belong to the arc. From 0.9 to 0.1 it passes through 0, so 0.95 and 0.05 lie on it and
// 0.5 does not. Equal ends are ambiguous, so the caller chooses what they hold.
bool HueOnArc(float h, float lower, float upper, EqualHueBounds equal)
{
  if (lower < upper)
    return lower <= h && h <= upper;
  if (lower > upper)
    return h >= lower || h <= upper;
  switch (equal) {
  case EqualHueBounds::ExactHue:
    return h == lower;
  case EqualHueBounds::EveryHue:
    return true;
  case EqualHueBounds::NoHue:
    break;
  }
  return false;
}

// Walks the order from its top end, so whoever scans the result can stop at the first match. Label
// 0 and entries without a range are left out.
std::vector<RangedLabel> RangedLabelsTopFirst(const ThresholdTable& t, const LabelOrder& order)
{
  std::vector<RangedLabel> ranked;
  for (int k = 255; k >= 0; --k) {
    const int label = order[k];
    const int e = EntryOf(label);
    if (label == 0 || !t.has[e])
      continue;
    ranked.push_back({label, t.greyLower[e], t.greyUpper[e], t.lightLower[e], t.lightUpper[e], t.hueLower[e],
                      t.hueUpper[e]});
  }
  return ranked;
}

// Marks the labels that no range can assign; the functions that update after one range's change
// leave voxels with such labels alone. Label 0 is not marked, so unlabelled voxels can be taken.
std::array<bool, 256> UnrangedLabels(const std::vector<RangedLabel>& ranked)
{
  std::array<bool, 256> unranged;
  unranged.fill(true);
  unranged[0] = false;
  for (const RangedLabel& r : ranked)
    if (r.label >= 0 && r.label < 256)
      unranged[static_cast<std::size_t>(r.label)] = false;
  return unranged;
}

unsigned char GreyLabelOf(float value, const std::vector<RangedLabel>& ranked)
{
  for (const RangedLabel& r : ranked)
    if (r.greyLower <= value && value <= r.greyUpper)
      return static_cast<unsigned char>(r.label);
  return 0;
}

// Updates one voxel after the range of c alone has changed. A value inside the range becomes c
// even where a label higher in the order also holds it; a voxel that was c and now falls outside
// is classified anew by priority; other voxels keep their label. If c has no range in the list,
// nothing changes.
unsigned char GreyLabelAfterRangeOf(int c, float value, unsigned char before, const std::vector<RangedLabel>& ranked,
                                    const std::array<bool, 256>& unranged)
{
  if (unranged[before])
    return before;
  for (const RangedLabel& r : ranked)
    if (r.label == c)
      return r.greyLower <= value && value <= r.greyUpper ? static_cast<unsigned char>(c)
             : before == c                                  ? GreyLabelOf(value, ranked)
                                                            : before;
  return before;
}

unsigned char ColourLabelOf(float hue, float lightness, const std::vector<RangedLabel>& ranked, EqualHueBounds equal)
{
  for (const RangedLabel& r : ranked)
    if (r.lightLower <= lightness && lightness <= r.lightUpper && HueOnArc(hue, r.hueLower, r.hueUpper, equal))
      return static_cast<unsigned char>(r.label);
  return 0;
}

unsigned char ColourLabelAfterRangeOf(int c, float hue, float lightness, unsigned char before,
                                      const std::vector<RangedLabel>& ranked, const std::array<bool, 256>& unranged)
{
  if (unranged[before])
    return before;
  for (const RangedLabel& r : ranked)
    if (r.label == c) {
      // Equal hue bounds count as that one hue here and in the fallback below, so both decide
      // alike.
      const bool inside = r.lightLower <= lightness && lightness <= r.lightUpper &&
                          HueOnArc(hue, r.hueLower, r.hueUpper, EqualHueBounds::ExactHue);
      return inside ? static_cast<unsigned char>(c)
             : before == c ? ColourLabelOf(hue, lightness, ranked, EqualHueBounds::ExactHue)
                           : before;
    }
  return before;
}

// ---------------------------------------------------------------------------
// Grey ranges

void TrimGreyRangesAgainst(ThresholdTable& t, int c, float p, const std::function<long long(float, float)>& countBetween)
{
  const int ec = EntryOf(c);
  const float lc = t.greyLower[ec], uc = t.greyUpper[ec];
  for (int i = 0; i < 256; ++i) {
    if (i == ec)
      continue;
    float& li = t.greyLower[i];
    float& ui = t.greyUpper[i];
    // A range strictly inside that of c has nothing left, so it collapses onto p and stops
    // counting.
    if (li > lc && ui < uc) {
      li = ui = p;
      t.has[i] = 0;
    } else if (li > lc && li < uc && ui > uc) {
      li = uc;
    } else if (li < lc && ui > lc && ui < uc) {
      ui = lc;
    } else if (li < lc && ui > uc) {
      // The range of c splits this one in two and just one side can stay: the one with the higher
      // count. With c at 40 to 60 and the other at 0 to 100, counts of 500 below and 300 above
      // leave 0 to 40. A tie, or no counter, keeps the upper side.
      const long long below = countBetween ? countBetween(li, lc) : 0;
      const long long above = countBetween ? countBetween(uc, ui) : 0;
      if (below > above)
        ui = lc;
      else
        li = uc;
    }
  }
}

// Works from the top label down, each range pushing the others out of its span. By its own turn a
// range has already been trimmed by those above it, or dropped, so the bounds are read afresh for
// each label.
void SeparateGreyRanges(ThresholdTable& t, const LabelOrder& order, float p)
{
  for (int k = 255; k >= 0; --k) {
    const int e = EntryOf(order[k]);
    if (!t.has[e])
      continue;
    const float lp = t.greyLower[e], up = t.greyUpper[e];
    for (int j = 0; j < 256; ++j) {
      if (j == e || !t.has[j])
        continue;
      float& lj = t.greyLower[j];
      float& uj = t.greyUpper[j];
      if (lj >= lp && uj <= up) {
        lj = uj = p;
        t.has[j] = 0;
      } else if (lj >= lp && up < uj && up > lj) {
        lj = up;
      } else if (lj < lp && uj <= up && uj > lp) {
        uj = lp;
      } else if (lj < lp && uj > up) {
        // When split, the wider side stays, and the upper one on a tie: 0 to 100 around 30 to 60
        // has 30 below and 40 above, so it becomes 60 to 100.
        if (lp - lj > uj - up)
          uj = lp;
        else
          lj = up;
      }
    }
  }
}

void ConnectGreyRanges(ThresholdTable& t, const LabelOrder& order, float p)
{
  // Overlaps have to go first, because the search below only considers ranges that start at or
  // above the upper end of this one.
  SeparateGreyRanges(t, order, p);
  for (int d = 0; d < 256; ++d) {
    if (!t.has[d])
      continue;
    int best = -1;
    for (int j = 0; j < 256; ++j) {
      if (j == d || !t.has[j] || t.greyLower[j] < t.greyUpper[d])
        continue;
      if (best < 0 || t.greyLower[j] < t.greyLower[best])
        best = j;
    }
    if (best < 0)
      continue;
    // The gap to the nearest range above is shared equally: 10 to 20 and 30 to 40 become 10 to 25
    // and 25 to 40. The topmost range has no neighbour above and keeps its upper end.
    const float m = (t.greyLower[best] + t.greyUpper[d]) * 0.5f;
    t.greyUpper[d] = m;
    t.greyLower[best] = m;
  }
}

// Stretches or shrinks each arc so that its ends meet those of its neighbours on the hue circle,
// top label first. Later labels see the ends already moved.
void ConnectHueArcs(ThresholdTable& t, const LabelOrder& order)
{
  for (int k = 255; k >= 0; --k) {
    const int e = EntryOf(order[k]);
    if (!t.has[e])
      continue;
    const float llo = t.lightLower[e], lhi = t.lightUpper[e];
    std::vector<int> candidates;
    for (int j = 0; j < 256; ++j) {
      if (j == e || !t.has[j])
        continue;
      const float lj = t.lightLower[j], uj = t.lightUpper[j];
      // Only labels that share some lightness can be hue neighbours; two ranges of some width that
      // merely touch do not count.
      if ((lj > llo && lj < lhi) || (uj > llo && uj < lhi) || (lj <= llo && uj >= lhi))
        candidates.push_back(j);
    }
    // Larger than any distance round the circle, so the first candidate is accepted whatever its
    // distance.
    float bestUp = 2.0f, bestDown = 2.0f;
    int up = -1, down = -1;
    for (int j : candidates) {
      // Distance going upwards round the circle: from an upper end of 0.9 to a lower end of 0.1 it
      // is -0.8, which becomes 0.2.
      float d = t.hueLower[j] - t.hueUpper[e];
      if (d < 0)
        d += 1.0f;
      if (d < bestUp) {
        bestUp = d;
        up = j;
      }
    }
    if (up >= 0)
      t.hueUpper[e] = t.hueLower[up];
    for (int j : candidates) {
      float d = t.hueLower[e] - t.hueUpper[j];
      if (d < 0)
        d += 1.0f;
      if (d < bestDown) {
        bestDown = d;
        down = j;
      }
    }
    if (down >= 0)
      t.hueLower[e] = t.hueUpper[down];
  }
}

// ---------------------------------------------------------------------------
// Colour boxes

namespace {
// An arc from lower to upper, all ends included; equal ends hold one hue.
bool OnArc(double h, double lower, double upper)
{
  if (lower <= upper)
    return lower <= h && h <= upper;
  return h >= lower || h <= upper;
}

double Wrap(double x)
{
  // fmod keeps the sign of its argument, so -0.3 stays -0.3 and needs the added turn to become
  // 0.7.
  double w = std::fmod(x, 1.0);
  if (w < 0)
    w += 1.0;
  return w;
}

double ArcLength(double lower, double upper)
{
  return lower <= upper ? upper - lower : upper - lower + 1.0;
}

// The inner arc lies on the outer one.
bool ArcHolds(double outerLower, double outerUpper, double innerLower, double innerUpper)
{
  const double outer = ArcLength(outerLower, outerUpper);
  if (outer >= 1.0)
    return true;
  // Measures from the start of the outer arc, so passing through 0 needs no special case: inside
  // 0.8 to 0.2 (length 0.4), the arc 0.9 to 0.1 starts at 0.1 and is 0.2 long, and 0.3 fits. The
  // small allowance absorbs rounding.
  const double offset = Wrap(innerLower - outerLower);
  return offset + ArcLength(innerLower, innerUpper) <= outer + 1e-9;
}

// Two arcs meet exactly when an end of one lies on the other. Testing both ways also finds an arc
// lying wholly within the other.
bool ArcsMeet(double aLower, double aUpper, double bLower, double bUpper)
{
  return OnArc(aLower, bLower, bUpper) || OnArc(aUpper, bLower, bUpper) || OnArc(bLower, aLower, aUpper) ||
         OnArc(bUpper, aLower, aUpper);
}
}  // namespace

bool ColourInBox(float hue, float lightness, const ColourBox& box)
{
  return box.lightLower <= lightness && lightness <= box.lightUpper && OnArc(hue, box.hueLower, box.hueUpper);
}

// Widens the bounds just enough to hold one more colour. The margin m is added past a new
// lightness end and around the very first hue; later hues become an end exactly. The flag opens
// the whole hue circle whatever h is.
void TakeInColour(float h, float l, bool blackOrWhite, float m, float& lightLower, float& lightUpper, float& hueLower,
                  float& hueUpper)
{
  if (lightLower >= l)
    lightLower = l - m;
  if (l >= lightUpper)
    lightUpper = l + m;
  if (blackOrWhite) {
    hueLower = 0;
    hueUpper = 1;
    return;
  }
  if (hueLower == -1 || hueUpper == -1) {
    hueLower = h - m;
    hueUpper = h + m;
    return;
  }
  // The arc is still a single hue and grows the shorter way round: from 0.1 with h at 0.9 the
  // direct way is 0.8, so the arc becomes 0.9 to 0.1 through 0.
  if (hueLower == hueUpper) {
    const float p = hueLower;
    if (h > p) {
      if (h - p < 0.5f) {
        hueUpper = h;
      } else {
        hueLower = h;
        hueUpper = p;
      }
    } else {
      if (p - h < 0.5f) {
        hueLower = h;
        hueUpper = p;
      } else {
        hueUpper = h;
      }
    }
    return;
  }
  if (hueLower < hueUpper) {
    if (h >= hueLower && h <= hueUpper)
      return;
    // Either end could move to h; the move giving the shorter arc wins. For 0.2 to 0.4 and h at
    // 0.9, raising the upper end gives 0.7 and moving the lower end gives 0.5, so the arc becomes
    // 0.9 to 0.4.
    if (h > hueUpper) {
      if (1.0f - (h - hueUpper) > h - hueLower)
        hueUpper = h;
      else
        hueLower = h;
    } else {
      if (1.0f - (hueLower - h) <= hueUpper - h)
        hueUpper = h;
      else
        hueLower = h;
    }
    return;
  }
  if (h > hueLower || h < hueUpper)
    return;
  // Here h lies in the gap of an arc through 0, and the nearer end moves: 0.9 to 0.1 with h at 0.3
  // becomes 0.9 to 0.3.
  if (hueLower - h > h - hueUpper)
    hueUpper = h;
  else
    hueLower = h;
}

// Takes box r out of a label's box. What is left may not be one box, so the candidate pieces are
// listed and a single one is kept; the rest is given up. Boxes that do not meet in both hue and
// lightness leave the table unchanged.
void CutColourBox(ThresholdTable& t, int label, const ColourBox& r, float m, const PieceCounter& count)
{
  const int e = EntryOf(label);
  const float lLo = t.lightLower[e], lHi = t.lightUpper[e], hLo = t.hueLower[e], hHi = t.hueUpper[e];
  if (r.lightLower > lHi || r.lightUpper < lLo || !ArcsMeet(hLo, hHi, r.hueLower, r.hueUpper))
    return;

  enum Kind { After, Before, Middle, Above, Below };
  struct Piece {
    Kind kind;
    ColourBox box;
  };
  std::vector<Piece> pieces;  // in the order that settles equal counts
  // Which ends of the label's arc r covers tells what hue remains. With neither covered, 0.1 to
  // 0.6 cut by 0.3 to 0.4 leaves 0.4 to 0.6 and 0.1 to 0.3. With both covered, something remains
  // only if r does not hold the whole arc, namely the gap of r.
  const bool lowerOn = OnArc(hLo, r.hueLower, r.hueUpper), upperOn = OnArc(hHi, r.hueLower, r.hueUpper);
  if (!lowerOn && !upperOn) {
    pieces.push_back({After, {r.hueUpper, hHi, lLo, lHi}});
    pieces.push_back({Before, {hLo, r.hueLower, lLo, lHi}});
  } else if (upperOn && !lowerOn) {
    pieces.push_back({Before, {hLo, r.hueLower, lLo, lHi}});
  } else if (lowerOn && !upperOn) {
    pieces.push_back({After, {r.hueUpper, hHi, lLo, lHi}});
  } else if (!ArcHolds(r.hueLower, r.hueUpper, hLo, hHi)) {
    pieces.push_back({Middle, {r.hueUpper, r.hueLower, lLo, lHi}});
  }
  if (r.lightUpper < lHi)
    pieces.push_back({Above, {hLo, hHi, r.lightUpper, lHi}});
  if (r.lightLower > lLo)
    pieces.push_back({Below, {hLo, hHi, lLo, r.lightLower}});

  // r covers the whole box, so the label loses its range.
  if (pieces.empty()) {
    t.lightLower[e] = t.lightUpper[e] = t.hueLower[e] = t.hueUpper[e] = 0.5f;
    t.has[e] = 0;
    return;
  }
  size_t keep = 0;
  if (pieces.size() > 1 && count) {
    std::vector<ColourBox> boxes;
    for (const Piece& p : pieces)
      boxes.push_back(p.box);
    const std::vector<long long> counts = count(label, boxes);
    // Strictly greater, so equal counts keep the earlier piece. Without a counter the first piece
    // stays.
    for (size_t k = 1; k < pieces.size() && k < counts.size(); ++k)
      if (counts[k] > counts[keep])
        keep = k;
  }
  // Only the bounds facing r move, and they stop m short of it, because bounds include their ends
  // and would otherwise share a value with r.
  switch (pieces[keep].kind) {
  case Before:
    t.hueUpper[e] = r.hueLower - m;
    break;
  case After:
    t.hueLower[e] = r.hueUpper + m;
    break;
  case Middle:
    t.hueLower[e] = r.hueUpper + m;
    t.hueUpper[e] = r.hueLower - m;
    break;
  case Above:
    t.lightLower[e] = r.lightUpper + m;
    break;
  case Below:
    t.lightUpper[e] = r.lightLower - m;
    break;
  }
}

// Grows a label's box until it holds s, with margin m at the ends that move; a label without a
// range takes s itself. The final clamp to 0 to 1 cuts a margin off at the end of the scale and
// does not carry it round the hue circle.
void WidenColourBox(ThresholdTable& t, int label, const ColourBox& s, float m)
{
  const int e = EntryOf(label);
  if (!t.has[e]) {
    t.hueLower[e] = s.hueLower - m;
    t.hueUpper[e] = s.hueUpper + m;
    t.lightLower[e] = s.lightLower - m;
    t.lightUpper[e] = s.lightUpper + m;
    t.has[e] = 1;
  } else {
    if (t.lightLower[e] >= s.lightLower)
      t.lightLower[e] = s.lightLower - m;
    if (s.lightUpper >= t.lightUpper[e])
      t.lightUpper[e] = s.lightUpper + m;
    const double tLo = t.hueLower[e], tHi = t.hueUpper[e];
    if (ArcHolds(tLo, tHi, s.hueLower, s.hueUpper)) {
      // The box's arc lies on the label's: the arc stays.
    } else if (ArcHolds(s.hueLower, s.hueUpper, tLo, tHi)) {
      t.hueLower[e] = s.hueLower - m;
      t.hueUpper[e] = s.hueUpper + m;
    } else if (OnArc(tLo, s.hueLower, s.hueUpper) && OnArc(tHi, s.hueLower, s.hueUpper)) {
      // Together the two arcs go round the whole circle.
      t.hueLower[e] = 0;
      t.hueUpper[e] = 1;
    } else {
      // The label's lower end up to the box's upper end, or the box's lower
      // end up to the label's upper end; only arcs that hold both count.
      const bool firstHolds = ArcHolds(tLo, s.hueUpper, s.hueLower, s.hueUpper) && ArcHolds(tLo, s.hueUpper, tLo, tHi);
      const bool secondHolds =
          ArcHolds(s.hueLower, tHi, s.hueLower, s.hueUpper) && ArcHolds(s.hueLower, tHi, tLo, tHi);
      // The shorter joined arc wins: 0.1 to 0.2 with a box at 0.5 to 0.6 can become 0.1 to 0.6
      // (0.5 long) or 0.5 to 0.2 (0.7 long), so the upper end moves. At equal length an arc
      // through 0 is preferred, the first before the second.
      const double first = ArcLength(tLo, s.hueUpper), second = ArcLength(s.hueLower, tHi);
      bool takeFirst = firstHolds;
      if (firstHolds && secondHolds) {
        if (first != second) {
          takeFirst = first < second;
        } else {
          const bool firstWraps = tLo > s.hueUpper, secondWraps = s.hueLower > tHi;
          takeFirst = firstWraps || !secondWraps;
        }
      }
      if (takeFirst)
        t.hueUpper[e] = s.hueUpper + m;
      else
        t.hueLower[e] = s.hueLower - m;
    }
  }
  // The other labels' boxes stay as they are: where they overlap the widened
  // box the label on top of the priority order takes the voxels, and each
  // keeps every other voxel of its own box.
  for (float* bound : {&t.hueLower[e], &t.hueUpper[e], &t.lightLower[e], &t.lightUpper[e]})
    *bound = std::max(0.0f, std::min(1.0f, *bound));
}

// ---------------------------------------------------------------------------
// Clicked regions

bool TakeGreyRegion(ThresholdTable& t, int c, float value, float lo, float hi)
{
  const int ec = EntryOf(c);
  const float middle = (lo + hi) * 0.5f;
  for (int e = 0; e < 255; ++e) {
    if (!t.has[e] || !(t.greyLower[e] <= value && value <= t.greyUpper[e]))
      continue;
    if (e == ec)
      return false;
    t.greyLower[ec] = t.greyLower[e];
    t.greyUpper[ec] = t.greyUpper[e];
    t.greyLower[e] = t.greyUpper[e] = middle;
    t.has[e] = 0;
    t.has[ec] = 1;
    return true;
  }
  // The value lies in no range, so c gets the gap around it, limited by lo and hi: between ranges
  // 0 to 10 and 30 to 40, a click at 20 gives 10 to 30.
  float lower = lo, upper = hi;
  for (int e = 0; e < 255; ++e) {
    if (!t.has[e])
      continue;
    if (value > t.greyUpper[e])
      lower = std::max(lower, t.greyUpper[e]);
    if (t.greyLower[e] > value)
      upper = std::min(upper, t.greyLower[e]);
  }
  t.greyLower[ec] = lower;
  t.greyUpper[ec] = upper;
  t.has[ec] = 1;
  return true;
}

// The same for colour boxes. Here equal hue bounds hold nothing, so a box of a single hue is not
// found by a click.
bool TakeColourRegion(ThresholdTable& t, int c, float h, float l)
{
  const int ec = EntryOf(c);
  auto lightHolds = [&](int e) { return t.lightLower[e] <= l && l <= t.lightUpper[e]; };
  for (int e = 0; e < 255; ++e) {
    if (!t.has[e] || !lightHolds(e) || !HueOnArc(h, t.hueLower[e], t.hueUpper[e], EqualHueBounds::NoHue))
      continue;
    if (e == ec)
      return false;
    t.lightLower[ec] = t.lightLower[e];
    t.lightUpper[ec] = t.lightUpper[e];
    t.hueLower[ec] = t.hueLower[e];
    t.hueUpper[ec] = t.hueUpper[e];
    t.lightLower[e] = t.lightUpper[e] = t.hueLower[e] = t.hueUpper[e] = 0.5f;
    t.has[e] = 0;
    t.has[ec] = 1;
    return true;
  }
  // The hue gap is sought among boxes that share the clicked lightness; without any, it stays the
  // whole circle.
  float a = 0, b = 1;
  for (int e = 0; e < 255; ++e) {
    if (!t.has[e] || !lightHolds(e))
      continue;
    if (t.hueUpper[e] < h)
      a = std::max(a, t.hueUpper[e]);
    if (t.hueLower[e] > h)
      b = std::min(b, t.hueLower[e]);
  }
  // No box starts above h, so the gap runs on through 0 to the lowest start: with one box at 0.3
  // to 0.5 and h at 0.8, the arc becomes 0.5 to 0.3. The next step does the same for the other
  // end.
  if (b == 1.0f)
    for (int e = 0; e < 255; ++e)
      if (t.has[e] && lightHolds(e))
        b = std::min(b, t.hueLower[e]);
  if (a == 0.0f)
    for (int e = 0; e < 255; ++e)
      if (t.has[e] && lightHolds(e))
        a = std::max(a, t.hueUpper[e]);
  // Needs the finished hue arc: only boxes that meet it can limit the lightness, and the nearest
  // one below and above l do.
  float lightLow = 0, lightHigh = 1;
  for (int e = 0; e < 255; ++e) {
    if (!t.has[e] || lightHolds(e) || !ArcsMeet(t.hueLower[e], t.hueUpper[e], a, b))
      continue;
    if (l > t.lightUpper[e] && t.lightUpper[e] > lightLow)
      lightLow = t.lightUpper[e];
    if (t.lightLower[e] > l && t.lightLower[e] < lightHigh)
      lightHigh = t.lightLower[e];
  }
  t.lightLower[ec] = lightLow;
  t.lightUpper[ec] = lightHigh;
  t.hueLower[ec] = a;
  t.hueUpper[ec] = b;
  t.has[ec] = 1;
  return true;
}
