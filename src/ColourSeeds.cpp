/*
 * Keeps a list of labelled colour seeds, derives from them a hue, saturation and lightness range
 * per label, and paints a mask with the labels whose ranges hold a voxel's colour. A seed is one
 * entry at the same index in six parallel vectors. Painting either tests voxels directly, over
 * three planes or the whole volume, or floods outwards from a seed through the shared growStack.
 * Redo ties this together: it clears the mask and replays the list in order, widening ranges and
 * painting as it goes.
 */
#include "ColourSeeds.h"

#include "ColourHSL.h"
#include "ColourSpaces.h"

#include <algorithm>

void ColourSeeds::AddSeed(const itk::Index<3>& position, int mode, int label, int red, int green, int blue)
{
  seedPositions.push_back(position);
  seedModes.push_back(mode);
  seedLabels.push_back(label);
  seedRed.push_back(red);
  seedGreen.push_back(green);
  seedBlue.push_back(blue);
}

// Samples left at the end go with the dropped seed, so the list ends up empty or closing on
// another mode: threshold, sample, grow becomes threshold alone. The ranges stay as they were
// until they are rebuilt.
void ColourSeeds::RemoveLastSeed()
{
  auto dropLast = [this] {
    seedPositions.pop_back();
    seedModes.pop_back();
    seedLabels.pop_back();
    seedRed.pop_back();
    seedGreen.pop_back();
    seedBlue.pop_back();
  };
  if (seedModes.empty())
    return;
  dropLast();
  while (!seedModes.empty() && seedModes.back() == seedSample)
    dropLast();
}

void ColourSeeds::ClearSeeds()
{
  seedPositions.clear();
  seedModes.clear();
  seedLabels.clear();
  seedRed.clear();
  seedGreen.clear();
  seedBlue.clear();
}

// Lower above upper marks a slot as empty. UpdateColorRange looks at saturation for this, since a
// hue range with lower above upper can also be a valid one that wraps.
void ColourSeeds::EmptyRanges()
{
  rangeHueLower.fill(255.0f);
  rangeSaturationLower.fill(255.0f);
  rangeLightnessLower.fill(255.0f);
  rangeHueUpper.fill(0.0f);
  rangeSaturationUpper.fill(0.0f);
  rangeLightnessUpper.fill(0.0f);
}

void ColourSeeds::AddToColorRange(float h, float s, float l, float& hueLower, float& saturationLower,
                                  float& lightnessLower, float& hueUpper, float& saturationUpper, float& lightnessUpper)
{
  if (s > saturationUpper)
    saturationUpper = s;
  if (saturationLower > s)
    saturationLower = s;
  if (l > lightnessUpper)
    lightnessUpper = l;
  if (lightnessLower > l)
    lightnessLower = l;
  float& lo = hueLower;
  float& hi = hueUpper;
  // Hue is a circle, so the arc grows by the shorter way: with 0.8 to 0.9, a hue of 0.05 lies 0.75
  // below but only 0.15 away through 1, so hi becomes 0.05 and lo above hi now means a wrapped
  // arc.
  if (lo <= hi) {
    if (h < lo) {
      if (lo - h > 1.0f - hi + h)
        hi = h;  // around through 1 and 0 is shorter: the range now wraps
      else
        lo = h;
    } else if (h > hi) {
      if (h - hi > 1.0f - h + lo)
        lo = h;
      else
        hi = h;
    }
  } else if (hi < h && h < lo) {
    // The gap of a wrapped arc runs from hi to lo, and the nearer end moves: with lo 0.8 and hi
    // 0.1, a hue of 0.2 moves hi.
    if (h - hi > lo - h)
      lo = h;
    else if (lo - h > h - hi)
      hi = h;
  }
}

void ColourSeeds::UpdateColorRange(int n)
{
  if (n < 0 || n >= static_cast<int>(seedModes.size()))
    return;
  const int k = seedLabels[n];
  if (k < 0 || k >= kRanges)
    return;  // a label without a range slot
  float h, s, l;
  RGB2HSL(static_cast<float>(seedRed[n]), static_cast<float>(seedGreen[n]), static_cast<float>(seedBlue[n]), h, s, l);
  // A label's first seed sets its range to its own colour, whatever its place
  // in the list: widening the empty range would read it as a hue arc that
  // wraps and give the label nearly every hue.
  const bool empty = rangeSaturationLower[k] > rangeSaturationUpper[k];
  if (n == 0 || empty) {
    rangeHueLower[k] = rangeHueUpper[k] = h;
    rangeSaturationLower[k] = rangeSaturationUpper[k] = s;
    rangeLightnessLower[k] = rangeLightnessUpper[k] = l;
    return;
  }
  AddToColorRange(h, s, l, rangeHueLower[k], rangeSaturationLower[k], rangeLightnessLower[k], rangeHueUpper[k],
                  rangeSaturationUpper[k], rangeLightnessUpper[k]);
}

// Rebuilds from empty because adding a seed can only widen a range. List order matters: hues 0,
// 0.4, 0.8 give the arc from 0.8 through 1 to 0.4, while 0.4, 0.8, 0 give 0.4 through 1 to 0.
void ColourSeeds::UpdateColorRangeFull()
{
  EmptyRanges();
  for (int n = 0; n < static_cast<int>(seedModes.size()); ++n)
    UpdateColorRange(n);
}

bool ColourSeeds::InRange(int k, float h, float s, float l) const
{
  const float lower[3] = {rangeHueLower[k], rangeSaturationLower[k], rangeLightnessLower[k]};
  const float upper[3] = {rangeHueUpper[k], rangeSaturationUpper[k], rangeLightnessUpper[k]};
  return InHslRange(h, s, l, lower, upper);
}

void ColourSeeds::ColourOf(const ColourVolume* colour, long x, long y, long z, float& h, float& s, float& l) const
{
  const auto& p = colour->GetPixel({{x, y, z}});
  RGB2HSL(p[0], p[1], p[2], h, s, l);
}

void ColourSeeds::UpdateMask(const ColourVolume* colour, Mask* mask, int x, int y, int z)
{
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]), nz = static_cast<long>(size[2]);
  auto relabel = [&](long a, long b, long c) {
    float h, s, l;
    ColourOf(colour, a, b, c, h, s, l);
    // The loop does not stop at a match, so the highest matching label wins; a voxel in no range
    // keeps what the mask held.
    for (int k = 1; k <= 9; ++k)
      if (InRange(k, h, s, l))
        mask->SetPixel({{a, b, c}}, static_cast<unsigned char>(k));
  };
  if (z >= 0 && z < nz)
    for (long b = 0; b < ny; ++b)
      for (long a = 0; a < nx; ++a)
        relabel(a, b, z);
  if (y >= 0 && y < ny)
    for (long c = 0; c < nz; ++c)
      for (long a = 0; a < nx; ++a)
        relabel(a, y, c);
  if (x >= 0 && x < nx)
    for (long c = 0; c < nz; ++c)
      for (long b = 0; b < ny; ++b)
        relabel(x, b, c);
}

void ColourSeeds::UpdateMaskThroughout(const ColourVolume* colour, Mask* mask)
{
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  for (long c = 0; c < static_cast<long>(size[2]); ++c)
    for (long b = 0; b < static_cast<long>(size[1]); ++b)
      for (long a = 0; a < static_cast<long>(size[0]); ++a) {
        float h, s, l;
        ColourOf(colour, a, b, c, h, s, l);
        for (int k = 1; k <= 9; ++k)
          if (InRange(k, h, s, l))
            mask->SetPixel({{a, b, c}}, static_cast<unsigned char>(k));
      }
}

// A nonzero mask voxel counts as visited, which keeps existing labels and lets the flood end. The
// label painted is that of the matching range, the highest if several match, and not that of the
// seed the flood started from.
void ColourSeeds::UpdatePixel(const ColourVolume* colour, Mask* mask, int x, int y, int z, int /*label*/)
{
  const itk::Index<3> v = {{x, y, z}};
  if (mask->GetPixel(v) != 0)
    return;
  float h, s, l;
  ColourOf(colour, x, y, z, h, s, l);
  for (int k = 1; k <= 9; ++k)
    if (InRange(k, h, s, l)) {
      growStack.push_back(v);
      mask->SetPixel(v, static_cast<unsigned char>(k));
    }
}

void ColourSeeds::Flood(const ColourVolume* colour, Mask* mask, int label)
{
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  while (!growStack.empty()) {
    const itk::Index<3> q = growStack.back();
    growStack.pop_back();
    const long nb[6][3] = {{q[0] + 1, q[1], q[2]}, {q[0] - 1, q[1], q[2]}, {q[0], q[1] + 1, q[2]},
                           {q[0], q[1] - 1, q[2]}, {q[0], q[1], q[2] + 1}, {q[0], q[1], q[2] - 1}};
    // UpdatePixel reads mask and colour without a bounds check, so neighbours outside the mask are
    // dropped here; the colour volume must be at least as large.
    for (const auto& n : nb)
      if (n[0] >= 0 && n[1] >= 0 && n[2] >= 0 && n[0] < static_cast<long>(size[0]) &&
          n[1] < static_cast<long>(size[1]) && n[2] < static_cast<long>(size[2]))
        UpdatePixel(colour, mask, static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]), label);
  }
}

void ColourSeeds::GrowSeed(const ColourVolume* colour, Mask* mask, int x, int y, int z, int label)
{
  const itk::Index<3> p = {{x, y, z}};
  if (!mask->GetLargestPossibleRegion().IsInside(p) || !colour->GetLargestPossibleRegion().IsInside(p))
    return;
  // The seed voxel takes its label whatever its colour or earlier label; only the voxels reached
  // from it are tested.
  mask->SetPixel(p, static_cast<unsigned char>(label));
  growStack.clear();
  growStack.push_back(p);
  Flood(colour, mask, label);
}

void ColourSeeds::ExpandSeed(const ColourVolume* colour, Mask* mask, int x, int y, int z, int label)
{
  const itk::Index<3> p = {{x, y, z}};
  if (!mask->GetLargestPossibleRegion().IsInside(p) || !colour->GetLargestPossibleRegion().IsInside(p))
    return;
  mask->SetPixel(p, static_cast<unsigned char>(label));
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  // Floods from every voxel with this label, connected to the seed or not, including those that
  // earlier floods of this scan have just painted.
  for (long a = 0; a < static_cast<long>(size[0]); ++a)
    for (long b = 0; b < static_cast<long>(size[1]); ++b)
      for (long c = 0; c < static_cast<long>(size[2]); ++c)
        if (mask->GetPixel({{a, b, c}}) == label) {
          growStack.clear();
          growStack.push_back({{a, b, c}});
          Flood(colour, mask, label);
        }
}

void ColourSeeds::Redo(const ColourVolume* colour, Mask* mask, int x, int y, int z)
{
  if (mask == nullptr)
    return;
  // Old labels would count as visited and block the floods, so the mask has to start at 0.
  mask->FillBuffer(0);
  ++replayCounter;
  int s = 0;
  // Finds the last threshold seed; seeds before it only widen ranges and paint nothing. For grow,
  // threshold, grow, s is 1 and painting starts at the threshold; without a threshold it stays 0
  // and all seeds are replayed.
  for (int n = 0; n < static_cast<int>(seedModes.size()); ++n)
    if (seedModes[n] == seedThreshold)
      s = n;
  // Three planes are enough only when the threshold is the last seed. A grow or expand after it
  // starts from or stops at labels anywhere, so the whole volume must be painted first; y = -1
  // asks for that too.
  replayWholeVolume = !(!seedModes.empty() && seedModes.back() == seedThreshold && y != -1);
  EmptyRanges();
  // Without a colour volume (or with one of another size) only the ranges are rebuilt.
  const bool canWrite = colour != nullptr &&
                        colour->GetLargestPossibleRegion().GetSize() == mask->GetLargestPossibleRegion().GetSize();
  for (int n = 0; n < static_cast<int>(seedModes.size()); ++n) {
    // Ranges grow one seed at a time, so that a seed paints with the colours known up to it and
    // not with those of later seeds.
    UpdateColorRange(n);
    if (n < s || !canWrite)
      continue;
    const auto& p = seedPositions[n];
    switch (seedModes[n]) {
    case seedThreshold:
      if (replayWholeVolume)
        UpdateMaskThroughout(colour, mask);
      else
        UpdateMask(colour, mask, x, y, z);
      break;
    case seedGrow:
      GrowSeed(colour, mask, static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2]), seedLabels[n]);
      break;
    case seedExpand:
      ExpandSeed(colour, mask, static_cast<int>(p[0]), static_cast<int>(p[1]), static_cast<int>(p[2]), seedLabels[n]);
      break;
    default: break;
    }
  }
}
