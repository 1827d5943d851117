#pragma once
// Number format of the section table and the composition of per-section
// transforms from the pair registrations of neighbouring sections. Free of any
// window, so the stack page and the tests share one routine.

#include <itkEuler2DTransform.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Seven significant digits, default notation ("%.7g" with a "." point).
std::string convert(double value);

// "transformationFixed<i>Moving<j>.tfm" inside `folder` (one "/" between).
std::string PairTransformPath(const std::string& folder, int fixedSection, int movingSection);

// How many estimates of `count` neighbours are cut at each end of the sorted
// lists, and the weight of each estimate that is kept.
struct TrimmedMeanCut {
  int cut = 0;
  double weight = 1.0;
};
TrimmedMeanCut TrimForNeighbours(int count);

using SectionTransform = itk::Euler2DTransform<double>;
// Reads the pair transform of fixed section i onto moving section j into the
// target; returns false (target unchanged) when it cannot.
using PairTransformReader = std::function<bool(SectionTransform* target, int i, int j)>;

// Replaces entries 1 .. n-1 of `transforms`, section after section, by the
// trimmed mean of up to `levels` neighbour estimates Tz^-1 o P(z-k -> z) o T'(z-k),
// applied after Tz and centred on `centre`. The angles are averaged within half
// a turn of the first estimate. A pair that cannot be read is left out of the
// estimates; a section without any readable pair keeps its transform. Returns
// the number of pairs that could not be read. `progress` gets the section
// index before each section.
int ComposeSectionTransforms(std::vector<SectionTransform::Pointer>& transforms, int levels,
                             const SectionTransform::InputPointType& centre, const PairTransformReader& readPair,
                             std::ostream& out, const std::function<void(int z, int n)>& progress = {});
