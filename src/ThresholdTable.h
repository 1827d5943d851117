#pragma once
// The per-label threshold table and the label priority order, as plain data
// and functions: entry i of every array belongs to label i + 1 (label 0 finds
// entry 255, which never has a range). Grey bounds are in image units,
// lightness and hue run from 0 to 1, and a hue arc whose lower bound exceeds
// its upper bound wraps through 1 and 0.

#include <array>
#include <functional>
#include <vector>

using LabelOrder = std::array<unsigned char, 256>;  // last position = top priority

struct ThresholdTable {
  std::array<float, 256>& greyLower;
  std::array<float, 256>& greyUpper;
  std::array<float, 256>& lightLower;
  std::array<float, 256>& lightUpper;
  std::array<float, 256>& hueLower;
  std::array<float, 256>& hueUpper;
  std::array<unsigned char, 256>& has;
};

inline int EntryOf(int label) { return label == 0 ? 255 : label - 1; }

// Moves the label to the last position; the others keep their relative order.
void PutLabelOnTop(LabelOrder& order, unsigned char label);

// How a hue arc with equal bounds is read: the apply step takes exactly that
// hue, the preview every hue, the clicked-region lookup none.
enum class EqualHueBounds { ExactHue, EveryHue, NoHue };
bool HueOnArc(float h, float lower, float upper, EqualHueBounds equal);

// Labels with a range in priority order, top first, each with its bounds.
struct RangedLabel {
  int label;
  float greyLower, greyUpper, lightLower, lightUpper, hueLower, hueUpper;
};
std::vector<RangedLabel> RangedLabelsTopFirst(const ThresholdTable& table, const LabelOrder& order);
// The label nearest the top whose range holds the value; 0 when none does.
unsigned char GreyLabelOf(float value, const std::vector<RangedLabel>& ranked);
// Flag v set for every label 1 to 255 without a range among `ranked`: the
// ranges leave the voxels of such labels as they are.
std::array<bool, 256> UnrangedLabels(const std::vector<RangedLabel>& ranked);
// The label a voxel of grey value v and label `before` gets when only label c's range is written: c inside c's
// range, the ranged label holding v (or 0) where it was c, `before` everywhere else; unranged labels stay.
unsigned char GreyLabelAfterRangeOf(int c, float value, unsigned char before, const std::vector<RangedLabel>& ranked,
                                    const std::array<bool, 256>& unranged);
unsigned char ColourLabelOf(float hue, float lightness, const std::vector<RangedLabel>& ranked, EqualHueBounds equal);
// The same for a colour of hue and lightness when only label c's colour box is written.
unsigned char ColourLabelAfterRangeOf(int c, float hue, float lightness, unsigned char before,
                                      const std::vector<RangedLabel>& ranked, const std::array<bool, 256>& unranged);

// Trims every other entry's grey range where it overlaps label c's; p is the
// parking value and countBetween(a, b) the number of grey voxels strictly between a and b.
void TrimGreyRangesAgainst(ThresholdTable& table, int c, float p,
                           const std::function<long long(float, float)>& countBetween);
// Removes all overlaps between grey ranges, highest priority first.
void SeparateGreyRanges(ThresholdTable& table, const LabelOrder& order, float p);
// Separates, then closes the gap from each grey range to the next one above it.
void ConnectGreyRanges(ThresholdTable& table, const LabelOrder& order, float p);
// Moves each colour label's hue ends to the nearest hue ends of the labels whose lightness overlaps.
void ConnectHueArcs(ThresholdTable& table, const LabelOrder& order);

// A colour box: a lightness interval times a hue arc, all ends included.
struct ColourBox {
  float hueLower, hueUpper, lightLower, lightUpper;
};
bool ColourInBox(float hue, float lightness, const ColourBox& box);

// Widens the box held in the four bounds to take in one voxel's colour
// (blackOrWhite: the voxel is (0, 0, 0) or (255, 255, 255)); m is the colour margin.
void TakeInColour(float hue, float lightness, bool blackOrWhite, float m, float& lightLower, float& lightUpper,
                  float& hueLower, float& hueUpper);

// Counts, for each piece, the mask voxels of the label whose colour lies in it.
using PieceCounter = std::function<std::vector<long long>(int label, const std::vector<ColourBox>& pieces)>;
// Cuts box r out of the label's box; with two or more pieces left the one
// holding most of the label's voxels stays.
void CutColourBox(ThresholdTable& table, int label, const ColourBox& r, float m, const PieceCounter& count);
// Widens the label's box to take in box s; the other labels keep their boxes.
void WidenColourBox(ThresholdTable& table, int label, const ColourBox& s, float m);

// The clicked-region rules: the current label c takes the range that holds
// the value (its owner loses it) or the gap between the neighbouring ranges.
// False when the value lies in c's own range, and nothing changed.
bool TakeGreyRegion(ThresholdTable& table, int c, float value, float lo, float hi);
bool TakeColourRegion(ThresholdTable& table, int c, float hue, float lightness);
