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

// Which sections a composition corrects, in order, and from which neighbours.
enum class CompositionPlanKind {
  All,        // 1 .. n-1 upward, each from up to `levels` sections below it
  Reference,  // the reference alone, from `levels` sections on each side
  All2,       // outward from the reference: upward from those below, then downward from those above
};
struct CompositionStep {
  int section = 0;
  std::vector<int> neighbours;  // in estimate order
};
struct CompositionPlan {
  CompositionPlanKind kind = CompositionPlanKind::All;
  int nominalCount = 0;  // estimates per section when every pair can be read (Reference, All2)
  std::vector<CompositionStep> steps;
  // Empty when the plan can run; otherwise why it changes nothing.
  std::string refusal;
};
// The plan over `sections` sections. A reference whose neighbours do not all
// lie in the stack gives a Reference plan without steps ("skipping
// reference"); an All2 plan with a neighbour outside the stack is refused as
// a whole, before any section changes. Levels below 1 are refused.
CompositionPlan PlanComposition(CompositionPlanKind kind, int sections, int levels, int reference);

// Corrects the sections of the plan in order, each by the trimmed mean of its
// neighbour estimates Ts^-1 o P(k -> s) o Tk, applied after Ts, every new
// transform centred on `centre` and in use for the later steps. The angles
// are averaged within half a turn of the first estimate. A pair that cannot
// be read is left out of the estimates; a section without any readable pair
// keeps its transform. Returns the number of pairs that could not be read.
// `progress` gets the step number and the section count before each section.
// Prints the plan's header (Reference, All2) and one "resampling" line per
// section; an All plan prints its counts per section.
int ComposeSectionTransforms(std::vector<SectionTransform::Pointer>& transforms, const CompositionPlan& plan,
                             const SectionTransform::InputPointType& centre, const PairTransformReader& readPair,
                             std::ostream& out, const std::function<void(int step, int n)>& progress = {});

// The All plan over every entry of `transforms`.
int ComposeSectionTransforms(std::vector<SectionTransform::Pointer>& transforms, int levels,
                             const SectionTransform::InputPointType& centre, const PairTransformReader& readPair,
                             std::ostream& out, const std::function<void(int step, int n)>& progress = {});
