/*
 * Places the sections of a stack by combining pairwise rigid transforms with the placements of
 * neighbouring sections. PlanComposition first decides which sections are corrected, in what order
 * and from which neighbours; ComposeSectionTransforms then carries the plan out, turning each
 * readable pair into an estimate of the correction and applying a trimmed mean of them. Transforms
 * are replaced in place, so later steps build on earlier results and the order of steps is part of
 * the outcome. The arithmetic runs on a plain matrix and offset form, converted back to an angle
 * and a shift about one common centre.
 */
#include "PairTransforms.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

constexpr double kPi = 3.14159265358979323846;

// p -> M p + o, the plain affine form of a rigid transform.
struct Rigid {
  // Indexed as row, then column; the defaults make a new Rigid the identity.
  double m[2][2] = {{1, 0}, {0, 1}};
  double o[2] = {0, 0};
};

// The offset already includes the effect of the transform's own centre, so maps with different
// centres can be composed without looking at the centre again. `t` must not be null.
Rigid FromTransform(const SectionTransform* t)
{
  Rigid r;
  const auto& m = t->GetMatrix();
  const auto off = t->GetOffset();
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 2; ++b)
      r.m[a][b] = m(a, b);
    r.o[a] = off[a];
  }
  return r;
}

// a o b: b acts first.
Rigid Compose(const Rigid& a, const Rigid& b)
{
  Rigid r;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j];
    r.o[i] = a.m[i][0] * b.o[0] + a.m[i][1] * b.o[1] + a.o[i];
  }
  return r;
}

// Solves q = M p + o for p: the matrix is inverted and the new offset is minus that inverse times
// o. The determinant of a rotation is 1, so dividing by it only takes up rounding.
Rigid Inverse(const Rigid& a)
{
  const double det = a.m[0][0] * a.m[1][1] - a.m[0][1] * a.m[1][0];
  Rigid r;
  r.m[0][0] = a.m[1][1] / det;
  r.m[0][1] = -a.m[0][1] / det;
  r.m[1][0] = -a.m[1][0] / det;
  r.m[1][1] = a.m[0][0] / det;
  r.o[0] = -(r.m[0][0] * a.o[0] + r.m[0][1] * a.o[1]);
  r.o[1] = -(r.m[1][0] * a.o[0] + r.m[1][1] * a.o[1]);
  return r;
}

// The angle is in radians, and the shift has a meaning only together with the centre it was
// computed for.
struct AngleShift {
  double angle = 0;
  double tx = 0;
  double ty = 0;
};

// Angle and translation of a rigid map written as R(p - c) + c + t.
AngleShift AboutCentre(const Rigid& r, const SectionTransform::InputPointType& c)
{
  AngleShift s;
  s.angle = std::atan2(r.m[1][0], r.m[0][0]);
  // Equating R(p - c) + c + t with R p + o gives t = o + R c - c. A quarter turn with o = (0, 0)
  // about c = (10, 0) has R c = (0, 10), hence t = (-10, 10).
  s.tx = r.o[0] + r.m[0][0] * c[0] + r.m[0][1] * c[1] - c[0];
  s.ty = r.o[1] + r.m[1][0] * c[0] + r.m[1][1] * c[1] - c[1];
  return s;
}

// The reverse of AboutCentre for the same centre. SetIdentity comes first because it would wipe an
// angle and shift set before it.
SectionTransform::Pointer Make(const SectionTransform::InputPointType& c, double angle, double tx, double ty)
{
  auto t = SectionTransform::New();
  t->SetIdentity();
  t->SetCenter(c);
  t->SetAngle(angle);
  SectionTransform::OutputVectorType v;
  v[0] = tx;
  v[1] = ty;
  t->SetTranslation(v);
  return t;
}

}  // namespace

std::string convert(double value)
{
  std::ostringstream s;
  // The classic locale keeps the decimal point a point whatever the user's language. With seven
  // significant digits, 0.123456789 becomes 0.1234568.
  s.imbue(std::locale::classic());
  s.precision(7);
  s << value;
  return s.str();
}

std::string PairTransformPath(const std::string& folder, int fixedSection, int movingSection)
{
  return folder + "/transformationFixed" + std::to_string(fixedSection) + "Moving" + std::to_string(movingSection) +
         ".tfm";
}

TrimmedMeanCut TrimForNeighbours(int count)
{
  TrimmedMeanCut t;
  // Rounds down, so fewer than four values are averaged without trimming. Four values give cut 1
  // and weight 1/2, five give cut 1 and weight 1/3; zero values give weight 0 instead of a
  // division by zero.
  t.cut = static_cast<int>(0.25f * static_cast<float>(count));
  const int kept = count - 2 * t.cut;
  t.weight = kept > 0 ? 1.0 / kept : 0.0;
  return t;
}

CompositionPlan PlanComposition(CompositionPlanKind kind, int sections, int levels, int reference)
{
  CompositionPlan plan;
  plan.kind = kind;
  if (levels < 1 && kind != CompositionPlanKind::All) {
    plan.refusal = "no neighbour level";
    return plan;
  }
  switch (kind) {
  case CompositionPlanKind::All:
    // Section 0 gets no step and stays as the anchor. Near the start fewer neighbours exist: with
    // levels 3, section 2 uses only 1 and 0.
    for (int z = 1; z < sections; ++z) {
      CompositionStep step{z, {}};
      for (int k = 1; k <= std::min(levels, z); ++k)
        step.neighbours.push_back(z - k);
      plan.steps.push_back(step);
    }
    break;
  case CompositionPlanKind::Reference:
    plan.nominalCount = 2 * levels;
    // Needs all levels on both sides. With 10 sections and levels 2, references 2 to 7 qualify;
    // any other leaves the plan without steps but also without a refusal.
    if (reference >= levels && reference + levels <= sections - 1) {
      CompositionStep step{reference, {}};
      for (int i = 1; i <= levels; ++i) {
        step.neighbours.push_back(reference - i);
        step.neighbours.push_back(reference + i);
      }
      plan.steps.push_back(step);
    }
    break;
  case CompositionPlanKind::All2:
    plan.nominalCount = levels;
    if (reference < 0 || reference >= sections) {
      plan.refusal = "the reference section is not in the stack";
      return plan;
    }
    // Works outward from the reference, which gets no step itself. With reference 5 and levels 2,
    // section 6 uses 5 and 4; later section 4 uses 5 and the already corrected 6.
    for (int s = reference + 1; s < sections; ++s) {
      CompositionStep step{s, {}};
      for (int i = 1; i <= levels; ++i)
        step.neighbours.push_back(s - i);
      plan.steps.push_back(step);
    }
    for (int s = reference - 1; s >= 0; --s) {
      CompositionStep step{s, {}};
      for (int i = 1; i <= levels; ++i)
        step.neighbours.push_back(s + i);
      plan.steps.push_back(step);
    }
    // One neighbour outside the stack refuses the whole plan, so it is never half carried out.
    // Reference 0 with levels 2 fails, as section 1 would need section -1.
    for (const auto& step : plan.steps)
      for (int k : step.neighbours)
        if (k < 0 || k >= sections) {
          plan.refusal = "section " + std::to_string(step.section) + " has neighbour " + std::to_string(k) +
                         " outside the stack";
          plan.steps.clear();
          return plan;
        }
    break;
  }
  return plan;
}

namespace {

void PrintCounts(std::ostream& out, int count)
{
  const TrimmedMeanCut trim = TrimForNeighbours(count);
  out << "size " << count << std::endl;
  out << "first_value " << trim.cut << std::endl;
  // Index of the last value kept, inclusive: a count of 4 prints 1 and 2 as first and last.
  out << "last_value " << count - trim.cut - 1 << std::endl;
  out << "weight " << trim.weight << std::endl;
}

}  // namespace

// Returns how many pairs could not be read. A refused or skipped plan also returns 0, so only the
// text in `out` tells it from a full success.
int ComposeSectionTransforms(std::vector<SectionTransform::Pointer>& transforms, const CompositionPlan& plan,
                             const SectionTransform::InputPointType& centre, const PairTransformReader& readPair,
                             std::ostream& out, const std::function<void(int step, int n)>& progress)
{
  const int n = static_cast<int>(transforms.size());
  if (plan.kind == CompositionPlanKind::Reference)
    out << "CalcTransformsReference" << std::endl;
  else if (plan.kind == CompositionPlanKind::All2)
    out << "CalcTransformsAll" << std::endl;
  if (plan.kind != CompositionPlanKind::All)
    PrintCounts(out, plan.nominalCount);
  if (!plan.refusal.empty()) {
    out << "Transforms left as they are: " << plan.refusal << std::endl;
    return 0;
  }
  if (plan.kind == CompositionPlanKind::Reference && plan.steps.empty()) {
    out << "skipping reference" << std::endl;
    return 0;
  }
  // Checked for all steps before the first change, so a plan made for a larger stack leaves every
  // transform untouched.
  for (const auto& step : plan.steps)
    if (step.section < 0 || step.section >= n ||
        std::any_of(step.neighbours.begin(), step.neighbours.end(), [n](int k) { return k < 0 || k >= n; })) {
      out << "Transforms left as they are: section " << step.section << " or a neighbour has no transform"
          << std::endl;
      return 0;
    }

  int missing = 0;
  for (std::size_t stepIndex = 0; stepIndex < plan.steps.size(); ++stepIndex) {
    const CompositionStep& step = plan.steps[stepIndex];
    const int z = step.section;
    if (progress)
      progress(static_cast<int>(stepIndex), n);
    if (plan.kind == CompositionPlanKind::Reference)
      out << "resampling reference at " << z << std::endl;
    else
      out << "resampling " << z << std::endl;
    if (step.neighbours.empty())
      continue;

    const Rigid tz = FromTransform(transforms[z]);
    const Rigid tzInverse = Inverse(tz);
    std::vector<double> angles, xs, ys;
    for (int k : step.neighbours) {
      auto pair = SectionTransform::New();
      pair->SetIdentity();
      // A pair without a readable result is no estimate; taking it as the
      // identity would pull the section onto its neighbour's placement.
      if (!readPair || !readPair(pair, k, z)) {
        ++missing;
        continue;
      }
      // Maps through the neighbour's placement, then the pair, then back through the section's
      // present placement, leaving the correction this neighbour asks for. With a single neighbour
      // the new placement is thus simply the pair after the neighbour's transform.
      const Rigid estimate = Compose(tzInverse, Compose(FromTransform(pair), FromTransform(transforms[k])));
      AngleShift s = AboutCentre(estimate, centre);
      // Angles near +pi and -pi are neighbours: all are taken within half a
      // turn of the first estimate before they are sorted and averaged.
      if (!angles.empty())
        s.angle = angles.front() + std::remainder(s.angle - angles.front(), 2.0 * kPi);
      angles.push_back(s.angle);
      xs.push_back(s.tx);
      ys.push_back(s.ty);
    }
    const int count = static_cast<int>(angles.size());
    if (count == 0) {
      out << "no pair of section " << z << " could be read; its transform is kept" << std::endl;
      continue;
    }
    // Trims by the pairs actually read, not by the plan's nominal count: if one of four is
    // missing, the other three are averaged untrimmed.
    const TrimmedMeanCut trim = TrimForNeighbours(count);
    if (plan.kind == CompositionPlanKind::All)
      PrintCounts(out, count);
    // Each component is sorted by itself, so an outlying angle can be dropped while the same
    // pair's shift still counts. Shifts 1, 2, 3 and 50 give (2 + 3) / 2 = 2.5.
    std::sort(angles.begin(), angles.end());
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    AngleShift mean;
    for (int k = trim.cut; k <= count - trim.cut - 1; ++k) {
      mean.angle += angles[k] * trim.weight;
      mean.tx += xs[k] * trim.weight;
      mean.ty += ys[k] * trim.weight;
    }
    auto f = Make(centre, mean.angle, mean.tx, mean.ty);
    // The correction acts before the old placement, matching the inverse taken above. Rewriting
    // the result about `centre` gives every corrected transform the same centre.
    const AngleShift result = AboutCentre(Compose(tz, FromTransform(f)), centre);
    transforms[z] = Make(centre, result.angle, result.tx, result.ty);
  }
  return missing;
}

// Plans over exactly the transforms given, so the indices fit; the reference argument of 0 is not
// used by this kind of plan.
int ComposeSectionTransforms(std::vector<SectionTransform::Pointer>& transforms, int levels,
                             const SectionTransform::InputPointType& centre, const PairTransformReader& readPair,
                             std::ostream& out, const std::function<void(int step, int n)>& progress)
{
  const CompositionPlan plan =
      PlanComposition(CompositionPlanKind::All, static_cast<int>(transforms.size()), levels, 0);
  return ComposeSectionTransforms(transforms, plan, centre, readPair, out, progress);
}
