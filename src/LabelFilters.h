#pragma once
// Filters that change one label (or every label) of a label mask in place:
// binary morphology, clearing, majority vote, shape smoothing, the region size
// filter and hole filling. They know nothing of windows; the Segment page's
// members and the main window's commands read the controls and call these.
//
// Index axes: X, Y and Z are the first, second and third image axes.

#include <itkImage.h>

#include <cstddef>

#include <string>
#include <vector>

using LabelMask = itk::Image<unsigned char, 3>;
using LabelMask4D = itk::Image<unsigned char, 4>;
using LabelSlice = itk::Image<unsigned char, 2>;

// Planes an operation is restricted to. The texts "X-Y", "X-Z" and "Y-Z" are
// compared exactly (case-sensitive); any other text means the whole volume.
enum class PlaneMode { Volume, XY, XZ, YZ };
PlaneMode PlaneModeFromText(const std::string& text);

// Labels 1 to 254 that the mask holds, ascending. Label 255 is never listed:
// the "all labels" commands stop at 254.
std::vector<int> HeldLabels(const LabelMask* mask);
bool HoldsLabel(const LabelMask* mask, int label);
// The labels a mask command works on: with `allLabels` every label HeldLabels
// lists, else `label` alone when the mask holds it. A label without a voxel
// (one outside 0 to 255 among them) has nothing to change and is left out.
std::vector<int> TargetLabels(const LabelMask* mask, bool allLabels, int label);

// The filters of one label below work inside the label's bounding box (as
// LabelBoxes finds it): label 0, the background, has none and is left as it is.

// Binary morphology of one label with a ball of `radius` voxels; the plane
// modes give the ball no extent across the plane. Growth takes voxels of
// background and of other labels alike, or (IntoBackground, as when every
// label is grown in turn and none may take another's voxels) background
// only; removed voxels become 0.
enum class MorphologyOperation { Dilate, Erode, Open, Close };
enum class Growth { OverOtherLabels, IntoBackground };
void MorphologyOfLabel(LabelMask* mask, int label, unsigned radius, PlaneMode mode, MorphologyOperation operation,
                       Growth growth = Growth::OverOtherLabels);

// Every voxel of the label becomes 0.
void ClearLabelValue(LabelMask* mask, int label);
void ClearLabelValue4D(LabelMask4D* mask, int label);

// The most frequent value, ties going to the smallest; -1 for an empty list.
// The list is left sorted ascending.
int GetMostFrequentElement(std::vector<unsigned char>& values);
// Majority vote in a box of half-width `radius` (0 across the plane of the
// mode), decided from the mask as it was before the call, inside the label's
// bounding box only. Ties go to the label.
void MajorityFilterOfLabel(LabelMask* mask, int label, int radius, PlaneMode mode);
// Every voxel inside a bounding box of labels 1 to 254 takes the most frequent
// value of its neighbourhood, background included.
void MajorityFilterOfAllLabels(LabelMask* mask, int radius, PlaneMode mode);

// Shape smoothing of one label: its signed distance map blurred by a Gaussian
// of standard deviation `amount` (physical units), the label redrawn where the
// blurred distance is below 0.5. Volume mode works on the label's bounding box
// widened by 10 voxels; plane modes work plane by plane and skip planes
// without the label.
void SmoothLabel(LabelMask* mask, int label, float amount, PlaneMode mode);
// The variant the smooth and hole-filling commands use for a mask size and a
// chosen mode: a mask one voxel thick along an axis always works in the
// planes across that axis, tested X, then Y, then Z.
PlaneMode PlaneModeForSize(const LabelMask* mask, PlaneMode chosen);

// Clears every face-connected region of the label whose voxel count is above
// maxSize or below minSize. Voxels of every other value are never changed.
void ApplySizeConstraint(LabelMask* mask, unsigned char label, float maxSize, float minSize);
// Regions of the label whose size lies in [minSize, maxSize] are cleared; the
// smaller and the larger ones stay.
void KeepSmallerAndGreater(LabelMask* mask, int label, float minSize, float maxSize);

// Holes of the label (regions not holding it that do not reach the border)
// become the label, whatever they held.
// Works in place with a bit a voxel beside the mask and a bounded list of
// runs still to be looked round; a Cancel leaves the mask as it was.
void FillHoles(LabelMask* mask, unsigned char label);
// The same with at most `mostWaitingRuns` runs waiting (the one above keeps
// about a million); a smaller list costs sweeps over the volume instead.
void FillHoles(LabelMask* mask, unsigned char label, std::size_t mostWaitingRuns);
void FillHoles2D(LabelSlice* slice, unsigned char label);
// Hole filling plane by plane in the planes of `mode`; Volume mode fills in 3D.
void FillHolesInPlanes(LabelMask* mask, unsigned char label, PlaneMode mode);

// The target takes the source's regions, origin, spacing and pixels; its
// direction is left as it was.
template <typename TImage>
void DeepCopy(const TImage* source, TImage* target)
{
  const auto region = source->GetLargestPossibleRegion();
  target->SetRegions(region);
  target->SetOrigin(source->GetOrigin());
  target->SetSpacing(source->GetSpacing());
  target->Allocate();
  const auto count = region.GetNumberOfPixels();
  const auto* from = source->GetBufferPointer();
  auto* to = target->GetBufferPointer();
  for (decltype(region.GetNumberOfPixels()) i = 0; i < count; ++i)
    to[i] = from[i];
}

// Clean-up of labels 1 to 5 by a grey threshold t, decided from the mask as it
// was before the call over each voxel's 3 x 3 x 3 neighbourhood (itself
// included, positions outside the volume left out): a voxel of label v in 1
// to 5 whose neighbourhood is not all v and whose grey value is below t
// becomes 0; a background voxel above t takes the highest of labels 1 to 5
// in its neighbourhood. Other labels stay. The grey image must have the
// mask's size; false (nothing changed) otherwise.
bool CleanLabelsByGrey(LabelMask* mask, const itk::Image<float, 3>* grey, float t);
// Neighbour vote of labels 1 to 4 with the vote count n, for voxels at least
// one voxel from each face (nothing when a size is 2 or less): a voxel of
// label v in 1 to 4 with fewer than n of its 26 neighbours holding v becomes
// 0; then the highest k of 1 to 4 with more than n neighbours holding k wins.
void NeighbourVote(LabelMask* mask, int n);

// Regional minima of a grey volume slice by slice along z: 0 outside the
// basins of each slice, negative inside them by the basin's depth. With
// `maxima` the grey values are negated first, so peaks are found instead.
itk::Image<float, 3>::Pointer RegionalMinimaBySlice(const itk::Image<float, 3>* grey, bool maxima);
