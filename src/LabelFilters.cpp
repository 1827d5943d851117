#include "LabelFilters.h"

#include "FilterAbort.h"
#include "FreedMemory.h"

#include "FaceConnectedGrowth.h"
#include "LabelSurface.h"
#include "VisitMarks.h"


#include <itkBinaryBallStructuringElement.h>
#include <itkBinaryDilateImageFilter.h>
#include <itkBinaryErodeImageFilter.h>
#include <itkBinaryFillholeImageFilter.h>
#include <itkBinaryThresholdImageFilter.h>
#include <itkDiscreteGaussianImageFilter.h>
#include <itkSignedMaurerDistanceMapImageFilter.h>

#include <algorithm>
#include <cstdint>

namespace {

using Region3 = itk::ImageRegion<3>;
using Index3 = itk::Index<3>;

// Linear offset of an index inside a buffer of the given region.
inline std::size_t Offset(const Region3& region, long x, long y, long z)
{
  const auto& s = region.GetSize();
  const auto& i = region.GetIndex();
  return static_cast<std::size_t>((x - i[0]) + static_cast<long>(s[0]) * ((y - i[1]) + static_cast<long>(s[1]) * (z - i[2])));
}

// The region grown by `margin` voxels on each side and cut back to `bounds`.
Region3 Widened(const Region3& region, long margin, const Region3& bounds)
{
  Region3 out;
  for (unsigned d = 0; d < 3; ++d) {
    const long lo = std::max<long>(bounds.GetIndex()[d], region.GetIndex()[d] - margin);
    const long hi = std::min<long>(bounds.GetIndex()[d] + static_cast<long>(bounds.GetSize()[d]) - 1,
                                   region.GetIndex()[d] + static_cast<long>(region.GetSize()[d]) - 1 + margin);
    out.SetIndex(d, lo);
    out.SetSize(d, static_cast<itk::SizeValueType>(std::max<long>(0, hi - lo + 1)));
  }
  return out;
}

std::array<long, 3> HalfWidths(int radius, PlaneMode mode)
{
  const long r = std::max(0, radius);
  std::array<long, 3> h{{r, r, r}};
  if (mode == PlaneMode::YZ)
    h[0] = 0;
  else if (mode == PlaneMode::XZ)
    h[1] = 0;
  else if (mode == PlaneMode::XY)
    h[2] = 0;
  return h;
}

// A 0/1 image of the label over `region` of the mask, on the mask's grid.
LabelMask::Pointer BinaryOfLabel(const LabelMask* mask, int label, const Region3& region)
{
  auto binary = LabelMask::New();
  binary->SetRegions(region);
  binary->SetOrigin(mask->GetOrigin());
  binary->SetSpacing(mask->GetSpacing());
  binary->SetDirection(mask->GetDirection());
  binary->Allocate();
  const Region3 full = mask->GetBufferedRegion();
  const unsigned char* m = mask->GetBufferPointer();
  unsigned char* b = binary->GetBufferPointer();
  std::size_t k = 0;
  const auto& i0 = region.GetIndex();
  const auto& s = region.GetSize();
  for (long z = i0[2]; z < i0[2] + static_cast<long>(s[2]); ++z)
    for (long y = i0[1]; y < i0[1] + static_cast<long>(s[1]); ++y)
      for (long x = i0[0]; x < i0[0] + static_cast<long>(s[0]); ++x)
        b[k++] = m[Offset(full, x, y, z)] == label ? 1 : 0;
  return binary;
}

// The planes of a mask across one axis (mode XY, XZ or YZ): plane p is the
// slice at index p of the stepped axis, its x and y the two other axes in order.
class PlaneWalk {
public:
  PlaneWalk(LabelMask* mask, PlaneMode mode) : mask(mask), size(mask->GetBufferedRegion().GetSize())
  {
    a = mode == PlaneMode::XY ? 2 : (mode == PlaneMode::XZ ? 1 : 0);
    u = a == 0 ? 1 : 0;
    v = a == 2 ? 1 : 2;
  }

  long Count() const { return static_cast<long>(size[a]); }
  unsigned Width() const { return static_cast<unsigned>(std::min(size[u], size[v])); }

  // An empty plane with the in-plane spacing and origin of the mask.
  LabelSlice::Pointer NewPlane() const
  {
    auto plane = LabelSlice::New();
    LabelSlice::RegionType region;
    region.SetSize(0, size[u]);
    region.SetSize(1, size[v]);
    plane->SetRegions(region);
    LabelSlice::SpacingType spacing;
    spacing[0] = mask->GetSpacing()[u];
    spacing[1] = mask->GetSpacing()[v];
    plane->SetSpacing(spacing);
    LabelSlice::PointType origin;
    origin[0] = mask->GetOrigin()[u];
    origin[1] = mask->GetOrigin()[v];
    plane->SetOrigin(origin);
    plane->Allocate();
    return plane;
  }

  // visit(k, voxel) for every mask voxel of plane p, k its offset in a plane buffer.
  template <typename TVisit>
  void Visit(long p, TVisit visit) const
  {
    unsigned char* m = mask->GetBufferPointer();
    long idx[3];
    idx[a] = p;
    std::size_t k = 0;
    for (long j = 0; j < static_cast<long>(size[v]); ++j)
      for (long i = 0; i < static_cast<long>(size[u]); ++i) {
        idx[u] = i;
        idx[v] = j;
        visit(k++, m[idx[0] + static_cast<long>(size[0]) * (idx[1] + static_cast<long>(size[1]) * idx[2])]);
      }
  }

private:
  LabelMask* mask;
  LabelMask::SizeType size;
  unsigned a, u, v;
};

}  // namespace

PlaneMode PlaneModeFromText(const std::string& text)
{
  if (text == "X-Y")
    return PlaneMode::XY;
  if (text == "X-Z")
    return PlaneMode::XZ;
  if (text == "Y-Z")
    return PlaneMode::YZ;
  return PlaneMode::Volume;
}

std::vector<int> HeldLabels(const LabelMask* mask)
{
  std::array<bool, 256> seen{};
  const std::size_t count = mask->GetBufferedRegion().GetNumberOfPixels();
  const unsigned char* m = mask->GetBufferPointer();
  for (std::size_t i = 0; i < count; ++i)
    seen[m[i]] = true;
  std::vector<int> labels;
  for (int label = 1; label <= 254; ++label)
    if (seen[label])
      labels.push_back(label);
  return labels;
}

bool HoldsLabel(const LabelMask* mask, int label)
{
  if (label < 0 || label > 255)
    return false;
  const std::size_t count = mask->GetBufferedRegion().GetNumberOfPixels();
  const unsigned char* m = mask->GetBufferPointer();
  return std::find(m, m + count, static_cast<unsigned char>(label)) != m + count;
}

std::vector<int> TargetLabels(const LabelMask* mask, bool allLabels, int label)
{
  if (allLabels)
    return HeldLabels(mask);
  if (HoldsLabel(mask, label))
    return {label};
  return {};
}

void MorphologyOfLabel(LabelMask* mask, int label, unsigned radius, PlaneMode mode, MorphologyOperation operation,
                       Growth growth)
{
  if (label < 0 || label > 255 || radius == 0)
    return;  // a single-voxel ball: unchanged
  const Region3 full = mask->GetBufferedRegion();
  const Region3 box = LabelBoxes(mask)[static_cast<unsigned char>(label)];
  if (box.GetNumberOfPixels() == 0)
    return;  // nothing of the label: unchanged
  // Outside the label's box widened by two radii the result is background for
  // every operation, so the filters run on that block only; inside the block
  // no ball reaches past an edge that is not the volume's own border.
  const Region3 work = Widened(box, 2 * static_cast<long>(radius) + 2, full);
  LabelMask::Pointer binary = BinaryOfLabel(mask, label, work);

  using Ball = itk::BinaryBallStructuringElement<unsigned char, 3>;
  Ball ball;
  Ball::SizeType size;
  const auto h = HalfWidths(static_cast<int>(radius), mode);
  for (unsigned d = 0; d < 3; ++d)
    size[d] = static_cast<itk::SizeValueType>(h[d]);
  ball.SetRadius(size);
  ball.CreateStructuringElement();

  using Dilate = itk::BinaryDilateImageFilter<LabelMask, LabelMask, Ball>;
  using Erode = itk::BinaryErodeImageFilter<LabelMask, LabelMask, Ball>;
  auto run = [&](auto filter, LabelMask* input) {
    filter->SetInput(input);
    filter->SetKernel(ball);
    filter->SetBackgroundValue(0);
    filter->SetForegroundValue(1);
    filterabort::Watch(filter);
    filter->Update();
    LabelMask::Pointer out = filter->GetOutput();
    out->DisconnectPipeline();
    return out;
  };
  auto dilate = [&](LabelMask* input) { return run(Dilate::New(), input); };
  auto erode = [&](LabelMask* input) { return run(Erode::New(), input); };
  LabelMask::Pointer result;
  switch (operation) {
  case MorphologyOperation::Dilate: result = dilate(binary); break;
  case MorphologyOperation::Erode: result = erode(binary); break;
  case MorphologyOperation::Close: result = erode(dilate(binary)); break;
  case MorphologyOperation::Open: result = dilate(erode(binary)); break;
  }

  unsigned char* m = mask->GetBufferPointer();
  const unsigned char* b = result->GetBufferPointer();
  const auto& i0 = work.GetIndex();
  const auto& s = work.GetSize();
  std::size_t k = 0;
  for (long z = i0[2]; z < i0[2] + static_cast<long>(s[2]); ++z)
    for (long y = i0[1]; y < i0[1] + static_cast<long>(s[1]); ++y)
      for (long x = i0[0]; x < i0[0] + static_cast<long>(s[0]); ++x) {
        unsigned char& v = m[Offset(full, x, y, z)];
        const unsigned char r = b[k++];
        if (v == label && r == 0)
          v = 0;
        else if (v != label && r != 0 && (v == 0 || growth == Growth::OverOtherLabels))
          v = static_cast<unsigned char>(label);
      }
}

void ClearLabelValue(LabelMask* mask, int label)
{
  if (label < 0 || label > 255)
    return;
  const std::size_t count = mask->GetBufferedRegion().GetNumberOfPixels();
  unsigned char* m = mask->GetBufferPointer();
  std::replace(m, m + count, static_cast<unsigned char>(label), static_cast<unsigned char>(0));
}

void ClearLabelValue4D(LabelMask4D* mask, int label)
{
  if (label < 0 || label > 255)
    return;
  const std::size_t count = mask->GetBufferedRegion().GetNumberOfPixels();
  unsigned char* m = mask->GetBufferPointer();
  std::replace(m, m + count, static_cast<unsigned char>(label), static_cast<unsigned char>(0));
}

int GetMostFrequentElement(std::vector<unsigned char>& values)
{
  if (values.empty())
    return -1;
  std::sort(values.begin(), values.end());
  int best = values[0];
  std::size_t bestRun = 0;
  for (std::size_t i = 0; i < values.size();) {
    std::size_t j = i;
    while (j < values.size() && values[j] == values[i])
      ++j;
    if (j - i > bestRun) {
      bestRun = j - i;
      best = values[i];
    }
    i = j;
  }
  return best;
}

void MajorityFilterOfLabel(LabelMask* mask, int label, int radius, PlaneMode mode)
{
  if (label < 0 || label > 255)
    return;
  const Region3 box = LabelBoxes(mask)[static_cast<unsigned char>(label)];
  if (box.GetNumberOfPixels() == 0)
    return;
  const Region3 full = mask->GetBufferedRegion();
  const auto& s = full.GetSize();
  const long nx = static_cast<long>(s[0]), ny = static_cast<long>(s[1]), nz = static_cast<long>(s[2]);
  const auto h = HalfWidths(radius, mode);
  // The label's box, in buffer coordinates, [lo, hi) on each axis.
  std::array<long, 3> lo, hi;
  const std::array<long, 3> n{{nx, ny, nz}};
  for (unsigned d = 0; d < 3; ++d) {
    lo[d] = box.GetIndex()[d] - full.GetIndex()[d];
    hi[d] = lo[d] + static_cast<long>(box.GetSize()[d]);
  }
  // Prefix sums of "holds the label" before the call, over the box widened by
  // the half-widths only (every neighbourhood looked up lies inside it): the
  // count of any neighbourhood is then eight lookups, whatever the radius, and
  // a small label costs memory for its surroundings, not for the whole mask.
  std::array<long, 3> w0, w1;
  for (unsigned d = 0; d < 3; ++d) {
    w0[d] = std::max(0L, lo[d] - h[d]);
    w1[d] = std::min(n[d], hi[d] + h[d]);
  }
  const long px = w1[0] - w0[0] + 1, py = w1[1] - w0[1] + 1, pz = w1[2] - w0[2] + 1;
  std::vector<std::uint32_t> sum(static_cast<std::size_t>(px) * static_cast<std::size_t>(py) *
                                     static_cast<std::size_t>(pz),
                                 0);
  // S(x, y, z) counts the voxels of the window below (x, y, z), all in mask coordinates.
  auto S = [&](long x, long y, long z) -> std::uint32_t& {
    return sum[static_cast<std::size_t>((x - w0[0]) + px * ((y - w0[1]) + py * (z - w0[2])))];
  };
  const unsigned char* m0 = mask->GetBufferPointer();
  for (long z = w0[2]; z < w1[2]; ++z)
    for (long y = w0[1]; y < w1[1]; ++y)
      for (long x = w0[0]; x < w1[0]; ++x) {
        const std::uint32_t here = m0[x + nx * (y + ny * z)] == label ? 1u : 0u;
        S(x + 1, y + 1, z + 1) = here + S(x, y + 1, z + 1) + S(x + 1, y, z + 1) + S(x + 1, y + 1, z) - S(x, y, z + 1) -
                                 S(x, y + 1, z) - S(x + 1, y, z) + S(x, y, z);
      }
  unsigned char* m = mask->GetBufferPointer();
  for (long z = lo[2]; z < hi[2]; ++z) {
    filterabort::Check(static_cast<double>(z - lo[2]) / static_cast<double>(hi[2] - lo[2]));
    for (long y = lo[1]; y < hi[1]; ++y)
      for (long x = lo[0]; x < hi[0]; ++x) {
        const long x0 = std::max(0L, x - h[0]), x1 = std::min(nx, x + h[0] + 1);
        const long y0 = std::max(0L, y - h[1]), y1 = std::min(ny, y + h[1] + 1);
        const long z0 = std::max(0L, z - h[2]), z1 = std::min(nz, z + h[2] + 1);
        const long total = (x1 - x0) * (y1 - y0) * (z1 - z0);
        const long nk = static_cast<long>(S(x1, y1, z1)) - S(x0, y1, z1) - S(x1, y0, z1) - S(x1, y1, z0) +
                        S(x0, y0, z1) + S(x0, y1, z0) + S(x1, y0, z0) - S(x0, y0, z0);
        unsigned char& v = m[x + nx * (y + ny * z)];
        if (nk >= total - nk)
          v = static_cast<unsigned char>(label);
        else if (v == label)
          v = 0;
      }
  }
}

namespace {

// The counts of the values in a moving neighbourhood, with the list of the
// values present, so that the vote looks at those only.
class ValueCounts {
public:
  void Add(unsigned char v)
  {
    if (counts[v]++ == 0)
      present.push_back(v);
  }
  void Remove(unsigned char v)
  {
    if (--counts[v] == 0) {
      auto at = std::find(present.begin(), present.end(), v);
      *at = present.back();
      present.pop_back();
    }
  }
  void Clear()
  {
    for (unsigned char v : present)
      counts[v] = 0;
    present.clear();
  }
  // The most frequent value; ties go to the smaller value.
  unsigned char Majority() const
  {
    unsigned char best = present.front();
    for (unsigned char v : present)
      if (counts[v] > counts[best] || (counts[v] == counts[best] && v < best))
        best = v;
    return best;
  }

private:
  std::array<std::uint32_t, 256> counts{};
  std::vector<unsigned char> present;
};

}  // namespace

void MajorityFilterOfAllLabels(LabelMask* mask, int radius, PlaneMode mode)
{
  const auto boxes = LabelBoxes(mask);
  const Region3 full = mask->GetBufferedRegion();
  // The boxes of the labels, in buffer coordinates: [x0, x1) x [y0, y1) x [z0, z1).
  struct Box {
    long x0, x1, y0, y1, z0, z1;
  };
  std::vector<Box> used;
  for (int label = 1; label <= 254; ++label)
    if (boxes[label].GetNumberOfPixels() > 0) {
      const auto& i = boxes[label].GetIndex();
      const auto& z = boxes[label].GetSize();
      const long x0 = i[0] - full.GetIndex()[0], y0 = i[1] - full.GetIndex()[1], z0 = i[2] - full.GetIndex()[2];
      used.push_back({x0, x0 + static_cast<long>(z[0]), y0, y0 + static_cast<long>(z[1]), z0,
                      z0 + static_cast<long>(z[2])});
    }
  if (used.empty())
    return;
  const auto& s = full.GetSize();
  const long nx = static_cast<long>(s[0]), ny = static_cast<long>(s[1]), nz = static_cast<long>(s[2]);
  const std::vector<unsigned char> copy(mask->GetBufferPointer(), mask->GetBufferPointer() + full.GetNumberOfPixels());
  const auto h = HalfWidths(radius, mode);
  unsigned char* m = mask->GetBufferPointer();
  ValueCounts counts;
  std::vector<std::pair<long, long>> spans;
  for (long z = 0; z < nz; ++z) {
    filterabort::Check(static_cast<double>(z) / static_cast<double>(nz));
    const long c0 = std::max(0L, z - h[2]), c1 = std::min(nz - 1, z + h[2]);
    for (long y = 0; y < ny; ++y) {
      const long b0 = std::max(0L, y - h[1]), b1 = std::min(ny - 1, y + h[1]);
      // Only voxels inside some label's box are voted on: the boxes' x spans on this row, merged.
      spans.clear();
      for (const Box& r : used)
        if (y >= r.y0 && y < r.y1 && z >= r.z0 && z < r.z1)
          spans.emplace_back(r.x0, r.x1);
      std::sort(spans.begin(), spans.end());
      std::size_t merged = 0;
      for (std::size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].first <= spans[merged].second)
          spans[merged].second = std::max(spans[merged].second, spans[i].second);
        else
          spans[++merged] = spans[i];
      }
      if (!spans.empty())
        spans.resize(merged + 1);
      const auto column = [&](long a, bool add) {
        for (long c = c0; c <= c1; ++c)
          for (long b = b0; b <= b1; ++b) {
            const unsigned char v = copy[static_cast<std::size_t>(a + nx * (b + ny * c))];
            if (add)
              counts.Add(v);
            else
              counts.Remove(v);
          }
      };
      // The neighbourhood slides along x: one column leaves and one enters per step.
      for (const auto& span : spans) {
        counts.Clear();
        for (long a = std::max(0L, span.first - h[0]); a <= std::min(nx - 1, span.first + h[0]); ++a)
          column(a, true);
        for (long x = span.first; x < span.second; ++x) {
          m[x + nx * (y + ny * z)] = counts.Majority();
          if (x + 1 == span.second)
            break;
          if (x - h[0] >= 0)
            column(x - h[0], false);
          if (x + 1 + h[0] <= nx - 1)
            column(x + 1 + h[0], true);
        }
      }
    }
  }
}

namespace {

// One smoothing pass on a whole image of dimension D: the label's signed
// distance, blurred, redrawn below 0.5. Returns the blurred distance.
template <unsigned D>
typename itk::Image<float, D>::Pointer BlurredDistance(itk::Image<unsigned char, D>* input, int label, float amount,
                                                      unsigned maximumKernelWidth)
{
  using Byte = itk::Image<unsigned char, D>;
  using Float = itk::Image<float, D>;
  auto threshold = itk::BinaryThresholdImageFilter<Byte, Byte>::New();
  threshold->SetInput(input);
  threshold->SetLowerThreshold(static_cast<unsigned char>(label));
  threshold->SetUpperThreshold(static_cast<unsigned char>(label));
  threshold->SetInsideValue(1);
  threshold->SetOutsideValue(0);
  auto distance = itk::SignedMaurerDistanceMapImageFilter<Byte, Float>::New();
  distance->SetInput(threshold->GetOutput());
  distance->SetSquaredDistance(false);
  distance->SetUseImageSpacing(true);
  distance->SetInsideIsPositive(false);
  filterabort::Watch(threshold);
  filterabort::Watch(distance);
  typename Float::Pointer result;
  if (amount > 0.0f) {
    auto blur = itk::DiscreteGaussianImageFilter<Float, Float>::New();
    blur->SetInput(distance->GetOutput());
    blur->SetVariance(static_cast<double>(amount) * amount);
    blur->SetMaximumKernelWidth(std::max(1u, maximumKernelWidth));
    filterabort::Watch(blur);
    blur->Update();
    result = blur->GetOutput();
  } else {
    // No blur: the distance map as it stands (a Gaussian of variance 0 has no kernel).
    distance->Update();
    result = distance->GetOutput();
  }
  result->DisconnectPipeline();
  return result;
}

void WriteBack(unsigned char& v, float g, int label)
{
  if (g < 0.5f)
    v = static_cast<unsigned char>(label);
  else if (v == label)
    v = 0;
}

}  // namespace

PlaneMode PlaneModeForSize(const LabelMask* mask, PlaneMode chosen)
{
  const auto s = mask->GetLargestPossibleRegion().GetSize();
  if (s[0] == 1 || chosen == PlaneMode::YZ)
    return PlaneMode::YZ;
  if (s[1] == 1 || chosen == PlaneMode::XZ)
    return PlaneMode::XZ;
  if (s[2] == 1 || chosen == PlaneMode::XY)
    return PlaneMode::XY;
  return PlaneMode::Volume;
}

void SmoothLabel(LabelMask* mask, int label, float amount, PlaneMode mode)
{
  if (label < 0 || label > 255)
    return;
  const Region3 full = mask->GetBufferedRegion();
  const auto& s = full.GetSize();
  unsigned char* m = mask->GetBufferPointer();
  if (mode == PlaneMode::Volume) {
    const Region3 box = LabelBoxes(mask)[static_cast<unsigned char>(label)];
    if (box.GetNumberOfPixels() == 0)
      return;
    const Region3 work = Widened(box, 10, full);
    auto block = LabelMask::New();
    block->SetRegions(work);
    block->SetOrigin(mask->GetOrigin());
    block->SetSpacing(mask->GetSpacing());
    block->SetDirection(mask->GetDirection());
    block->Allocate();
    unsigned char* b = block->GetBufferPointer();
    const auto& i0 = work.GetIndex();
    const auto& ws = work.GetSize();
    std::size_t k = 0;
    for (long z = i0[2]; z < i0[2] + static_cast<long>(ws[2]); ++z)
      for (long y = i0[1]; y < i0[1] + static_cast<long>(ws[1]); ++y)
        for (long x = i0[0]; x < i0[0] + static_cast<long>(ws[0]); ++x)
          b[k++] = m[Offset(full, x, y, z)];
    const unsigned width = static_cast<unsigned>(std::min({s[0], s[1], s[2]}));
    auto g = BlurredDistance<3>(block, label, amount, width);
    const float* gv = g->GetBufferPointer();
    k = 0;
    for (long z = i0[2]; z < i0[2] + static_cast<long>(ws[2]); ++z)
      for (long y = i0[1]; y < i0[1] + static_cast<long>(ws[1]); ++y)
        for (long x = i0[0]; x < i0[0] + static_cast<long>(ws[0]); ++x)
          WriteBack(m[Offset(full, x, y, z)], gv[k++], label);
    return;
  }

  const PlaneWalk planes(mask, mode);
  for (long p = 0; p < planes.Count(); ++p) {
    filterabort::Check(static_cast<double>(p) / static_cast<double>(planes.Count()));
    auto plane = planes.NewPlane();
    unsigned char* pb = plane->GetBufferPointer();
    bool holds = false;
    planes.Visit(p, [&](std::size_t k, unsigned char& voxel) {
      pb[k] = voxel;
      holds = holds || voxel == label;
    });
    if (!holds)
      continue;  // planes without the label are never changed
    auto g = BlurredDistance<2>(plane, label, amount, planes.Width());
    const float* gv = g->GetBufferPointer();
    planes.Visit(p, [&](std::size_t k, unsigned char& voxel) { WriteBack(voxel, gv[k], label); });
  }
}

void ApplySizeConstraint(LabelMask* mask, unsigned char label, float maxSize, float minSize)
{
  // Removing a background region would write the value it already holds.
  if (label == 0)
    return;
  // Visits are marked in a map of their own, so no voxel value is ever used
  // as a marker and voxels of other values (255 among them) stay as they are.
  // A region is only counted; one that must go is grown a second time from
  // the same start and cleared, so no list of its voxels is ever kept.
  const Region3 full = mask->GetBufferedRegion();
  const auto& s = full.GetSize();
  const std::array<long, 3> size{{static_cast<long>(s[0]), static_cast<long>(s[1]), static_cast<long>(s[2])}};
  const std::array<long, 3> lo{{0, 0, 0}}, hi{{size[0] - 1, size[1] - 1, size[2] - 1}};
  const std::size_t count = full.GetNumberOfPixels();
  unsigned char* m = mask->GetBufferPointer();
  std::vector<bool> visited(count, false);
  const std::size_t sliceVoxels = s[0] * s[1];
  std::size_t untilCheck = 0;  // voxels to the next slice start, where a Cancel is asked
  for (std::size_t start = 0; start < count; ++start) {
    if (untilCheck-- == 0) {
      untilCheck = sliceVoxels - 1;
      filterabort::Check(static_cast<double>(start) / static_cast<double>(count));
    }
    if (m[start] != label || visited[start])
      continue;
    const std::size_t voxels = GrowFaceConnected<3>(size, lo, hi, start, [&](std::size_t o) {
      if (m[o] != label || visited[o])
        return false;
      visited[o] = true;
      return true;
    });
    const float regionSize = static_cast<float>(voxels);
    if (regionSize > maxSize || regionSize < minSize)
      GrowFaceConnected<3>(size, lo, hi, start, [&](std::size_t o) {
        if (m[o] != label)
          return false;
        m[o] = 0;
        return true;
      });
  }
}

void KeepSmallerAndGreater(LabelMask* mask, int label, float minSize, float maxSize)
{
  if (label < 0 || label > 255)
    return;
  LabelMask::Pointer binary = BinaryOfLabel(mask, label, mask->GetBufferedRegion());
  ApplySizeConstraint(binary, 1, maxSize, minSize);
  const std::size_t count = mask->GetBufferedRegion().GetNumberOfPixels();
  unsigned char* m = mask->GetBufferPointer();
  const unsigned char* b = binary->GetBufferPointer();
  for (std::size_t i = 0; i < count; ++i)
    if (b[i] == 1)
      m[i] = 0;
}

namespace {

template <typename TImage>
void FillHolesOf(TImage* image, unsigned char label)
{
  auto fill = itk::BinaryFillholeImageFilter<TImage>::New();
  fill->SetInput(image);
  fill->SetForegroundValue(label);
  fill->SetFullyConnected(false);
  filterabort::Watch(fill);
  fill->Update();
  typename TImage::Pointer out = fill->GetOutput();
  out->DisconnectPipeline();
  DeepCopy<TImage>(out, image);
}

}  // namespace

namespace {

// The toolkit's hole filling goes through label maps of many small pieces
// made on its threads; freed, they stay with the allocator (more than a
// gigabyte for a large mask) until it is told to give them back, which this
// does when the filling ends, a cancelled one included.
struct GiveBackAtTheEnd {
  GiveBackAtTheEnd() = default;
  GiveBackAtTheEnd(const GiveBackAtTheEnd&) = delete;
  GiveBackAtTheEnd& operator=(const GiveBackAtTheEnd&) = delete;
  ~GiveBackAtTheEnd() { GiveBackFreedMemory(); }
};

}  // namespace

namespace {

// Runs of voxels that wait to be looked round while the background grows in
// from the border, 64 bytes each: 64 MiB at most, whatever the mask.
constexpr std::size_t kMostWaitingRuns = std::size_t{1} << 20;
// Voxels reached between two questions whether to go on.
constexpr std::size_t kReachedBetweenChecks = std::size_t{1} << 22;

}  // namespace

// The voxels not of the label that the border reaches through face-connected
// voxels not of the label are marked, a bit each; the rest become the label.
// The mask is written only after the last question whether to go on, so a
// Cancel leaves it as it was.
void FillHoles(LabelMask* mask, unsigned char label)
{
  FillHoles(mask, label, kMostWaitingRuns);
}

void FillHoles(LabelMask* mask, unsigned char label, std::size_t mostWaitingRuns)
{
  const GiveBackAtTheEnd giveBack;
  const Region3 region = mask->GetBufferedRegion();
  const std::size_t count = region.GetNumberOfPixels();
  if (count == 0)
    return;
  std::array<long, 3> size{}, lo{}, hi{};
  for (unsigned d = 0; d < 3; ++d) {
    size[d] = static_cast<long>(region.GetSize(d));
    hi[d] = size[d] - 1;
  }
  const long nx = size[0], ny = size[1], nz = size[2];
  const std::size_t sx = static_cast<std::size_t>(nx), sxy = sx * static_cast<std::size_t>(ny);
  unsigned char* m = mask->GetBufferPointer();
  VisitMarks reached(0, count - 1);
  std::size_t taken = 0, askedAt = 0, dropped = 0;
  const auto ask = [&] { filterabort::Check(static_cast<double>(taken) / static_cast<double>(count)); };
  const auto open = [&](std::size_t o) { return m[o] != label && !reached.IsMarked(o); };
  const auto growFrom = [&](std::size_t seed) {
    GrowFaceConnected<3>(
        size, lo, hi, seed,
        [&](std::size_t o) {
          if (!open(o))
            return false;
          reached.Mark(o);
          ++taken;
          return true;
        },
        [&] {
          if (taken >= askedAt + kReachedBetweenChecks) {
            askedAt = taken;
            ask();
          }
          return false;
        },
        [&](std::size_t from, std::size_t last) { return reached.FirstUnmarked(from, last); }, mostWaitingRuns,
        &dropped);
  };

  // From every voxel of the six faces.
  for (long z = 0; z < nz; ++z) {
    ask();
    for (long y = 0; y < ny; ++y) {
      const std::size_t row = static_cast<std::size_t>(z) * sxy + static_cast<std::size_t>(y) * sx;
      const bool wholeRow = z == 0 || z == nz - 1 || y == 0 || y == ny - 1;
      for (long x = 0; x < nx; x = wholeRow || x == nx - 1 ? x + 1 : nx - 1)
        if (open(row + static_cast<std::size_t>(x)))
          growFrom(row + static_cast<std::size_t>(x));
    }
  }
  // Runs left unlooked by a full list leave voxels beside the marks that the
  // border reaches; sweeps grow from them until one sweep grows to its end.
  while (dropped != 0) {
    dropped = 0;
    for (long z = 0; z < nz; ++z) {
      ask();
      for (long y = 0; y < ny; ++y) {
        const std::size_t row = static_cast<std::size_t>(z) * sxy + static_cast<std::size_t>(y) * sx;
        for (long x = 0; x < nx; ++x) {
          x = static_cast<long>(reached.FirstUnmarked(row + static_cast<std::size_t>(x), row + sx - 1) - row);
          if (x >= nx)
            break;
          const std::size_t o = row + static_cast<std::size_t>(x);
          if (m[o] == label)
            continue;
          const bool beside = (x > 0 && reached.IsMarked(o - 1)) || (x < nx - 1 && reached.IsMarked(o + 1)) ||
                              (y > 0 && reached.IsMarked(o - sx)) || (y < ny - 1 && reached.IsMarked(o + sx)) ||
                              (z > 0 && reached.IsMarked(o - sxy)) || (z < nz - 1 && reached.IsMarked(o + sxy));
          if (beside)
            growFrom(o);
        }
      }
    }
  }
  ask();
  for (std::size_t o = 0; o < count; ++o)
    if (open(o))
      m[o] = label;
  mask->Modified();
}

void FillHoles2D(LabelSlice* slice, unsigned char label)
{
  FillHolesOf(slice, label);
}

void FillHolesInPlanes(LabelMask* mask, unsigned char label, PlaneMode mode)
{
  if (mode == PlaneMode::Volume) {
    FillHoles(mask, label);
    return;
  }
  const GiveBackAtTheEnd giveBack;
  const PlaneWalk planes(mask, mode);
  for (long p = 0; p < planes.Count(); ++p) {
    filterabort::Check(static_cast<double>(p) / static_cast<double>(planes.Count()));
    auto plane = planes.NewPlane();
    unsigned char* pb = plane->GetBufferPointer();
    planes.Visit(p, [&](std::size_t k, unsigned char& voxel) { pb[k] = voxel; });
    FillHoles2D(plane, label);
    pb = plane->GetBufferPointer();
    planes.Visit(p, [&](std::size_t k, unsigned char& voxel) { voxel = pb[k]; });
  }
}

bool CleanLabelsByGrey(LabelMask* mask, const itk::Image<float, 3>* grey, float t)
{
  const auto s = mask->GetBufferedRegion().GetSize();
  if (grey->GetBufferedRegion().GetSize() != s)
    return false;
  const long nx = static_cast<long>(s[0]), ny = static_cast<long>(s[1]), nz = static_cast<long>(s[2]);
  const std::vector<unsigned char> copy(mask->GetBufferPointer(), mask->GetBufferPointer() + mask->GetBufferedRegion().GetNumberOfPixels());
  unsigned char* m = mask->GetBufferPointer();
  const float* g = grey->GetBufferPointer();
  for (long z = 0; z < nz; ++z)
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x) {
        std::array<int, 6> c{};
        for (long cz = std::max(0L, z - 1); cz <= std::min(nz - 1, z + 1); ++cz)
          for (long cy = std::max(0L, y - 1); cy <= std::min(ny - 1, y + 1); ++cy)
            for (long cx = std::max(0L, x - 1); cx <= std::min(nx - 1, x + 1); ++cx) {
              const unsigned char v = copy[static_cast<std::size_t>(cx + nx * (cy + ny * cz))];
              if (v >= 1 && v <= 5)
                ++c[v];
            }
        const std::size_t o = static_cast<std::size_t>(x + nx * (y + ny * z));
        const unsigned char v = copy[o];
        if (v >= 1 && v <= 5) {
          if (c[v] < 27 && g[o] < t)
            m[o] = 0;
        } else if (v == 0 && g[o] > t) {
          for (int k = 5; k >= 1; --k)
            if (c[k] > 0) {
              m[o] = static_cast<unsigned char>(k);
              break;
            }
        }
      }
  return true;
}

void NeighbourVote(LabelMask* mask, int n)
{
  const auto s = mask->GetBufferedRegion().GetSize();
  if (s[0] <= 2 || s[1] <= 2 || s[2] <= 2)
    return;
  const long nx = static_cast<long>(s[0]), ny = static_cast<long>(s[1]), nz = static_cast<long>(s[2]);
  const std::vector<unsigned char> before(mask->GetBufferPointer(), mask->GetBufferPointer() + mask->GetBufferedRegion().GetNumberOfPixels());
  unsigned char* out = mask->GetBufferPointer();
  for (long z = 1; z < nz - 1; ++z)
    for (long y = 1; y < ny - 1; ++y)
      for (long x = 1; x < nx - 1; ++x) {
        std::array<int, 5> c{};
        for (long cz = z - 1; cz <= z + 1; ++cz)
          for (long cy = y - 1; cy <= y + 1; ++cy)
            for (long cx = x - 1; cx <= x + 1; ++cx) {
              if (cx == x && cy == y && cz == z)
                continue;
              const unsigned char v = before[static_cast<std::size_t>(cx + nx * (cy + ny * cz))];
              if (v >= 1 && v <= 4)
                ++c[v];
            }
        const std::size_t o = static_cast<std::size_t>(x + nx * (y + ny * z));
        const unsigned char v = before[o];
        if (v >= 1 && v <= 4 && c[v] < n)
          out[o] = 0;
        for (int k = 1; k <= 4; ++k)
          if (c[k] > n)
            out[o] = static_cast<unsigned char>(k);
      }
}
