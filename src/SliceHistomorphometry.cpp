/*
 * Measures one slice of a label mask in two ways and combines them into a fixed row of results.
 * CountSlice works on the voxels directly, while MeasureContours cuts label and binary pictures of
 * the slice, traces their outlines, flags the bone vertices that face osteoid, smooths the
 * outlines and sums their lengths. Results then takes both outputs with the area of a pixel. Flags
 * and bone vertices are matched purely by position, so no contour or vertex may be added, dropped
 * or reordered between classification and OsteoidLength.
 */
#include "SliceHistomorphometry.h"

#include <itkBinaryBallStructuringElement.h>
#include <itkBinaryDilateImageFilter.h>
#include <itkContourExtractor2DImageFilter.h>
#include <itkImageRegionConstIterator.h>

#include <cmath>

namespace histomorphometry {

// The position in this table is the result's identity: the length powers below and the initializer
// at the end of Results follow the same order, so a new entry has to go into all three at the same
// place.
const char* const kResultNames[kResultCount] = {
    "T.Ar", "B.Ar", "O.Ar", "Md.Ar", "Md.Ar/T.Ar", "B.Ar/T.Ar", "O.Ar/B.Ar",
    "B.Pm", "O.Pm", "Md.Pm", "O.Pm/B.Pm", "B.Pm/T.Ar", "B.Pm/B.Ar", "Md.Pm/T.Ar",
    "Md.Pm/Md.Ar", "Th", "N", "Sp", "Md.Pm/Md.Ar dilated"};

// Each power follows from the formula. B.Pm/T.Ar at index 11 is a length over an area, 1 - 2 = -1,
// and the last entry is a difference of lengths over a difference of areas, again -1.
const int kResultLengthPowers[kResultCount] = {2, 2, 2, 2, 0, 0, 0, 1, 1, 1, 0, -1, -1, -1, -1, 1, -1, 1, -1};

std::string ResultUnitSuffix(std::size_t result, const std::string& unit)
{
  // Keeps the table lookup in range. A negative number converted to std::size_t becomes huge and
  // ends here too.
  if (result >= static_cast<std::size_t>(kResultCount))
    return std::string();
  switch (kResultLengthPowers[result]) {
    case 2: return " " + unit + "^2";
    case 1: return " " + unit;
    case -1: return " 1/" + unit;
    default: return std::string();
  }
}

namespace {

// Tests the pointer before reading the size, and the sign before the cast to unsigned. The slice
// number counts from zero in the buffer and is not offset by the region's start index.
bool SliceInside(const MaskType* mask, int slice)
{
  return mask != nullptr && slice >= 0 &&
         static_cast<unsigned long>(slice) < mask->GetLargestPossibleRegion().GetSize()[2];
}

// Runs each voxel of the slice through `value` to fill a 2D picture. The mask must not be null,
// because its size is read before the slice number is checked. Start index and direction are left
// at their defaults, zero and identity, which World relies on.
template <typename Keep>
SliceType::Pointer MakeSlice(const MaskType* mask, int slice, Keep&& value)
{
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  auto out = SliceType::New();
  SliceType::RegionType region;
  region.SetSize({{size[0], size[1]}});
  out->SetRegions(region);
  const double spacing[2] = {mask->GetSpacing()[0], mask->GetSpacing()[1]};
  const double origin[2] = {mask->GetOrigin()[0], mask->GetOrigin()[1]};
  out->SetSpacing(spacing);
  out->SetOrigin(origin);
  // Passing true fills the picture with zeros, so a slice number out of range returns an all-zero
  // picture of the right size instead of unset memory.
  out->Allocate(true);
  if (!SliceInside(mask, slice))
    return out;
  // Voxels lie x first, then y, then z, so a slice is one contiguous block: with 100 x 50 pixels,
  // slice 2 starts at offset 10000. This needs the whole mask to be in the buffer.
  const unsigned char* voxels = mask->GetBufferPointer() + static_cast<std::size_t>(slice) * size[0] * size[1];
  unsigned char* pixels = out->GetBufferPointer();
  for (std::size_t i = 0; i < size[0] * size[1]; ++i)
    pixels[i] = value(voxels[i]);
  return out;
}

std::array<double, 2> World(const SliceType* geometry, const Vertex& v)
{
  return {geometry->GetSpacing()[0] * v[0] + geometry->GetOrigin()[0],
          geometry->GetSpacing()[1] * v[1] + geometry->GetOrigin()[1]};
}

// Left unit normal (-dy, dx) of the segment p -> q. The contour extractor
// runs so that, with i and j as x and y, the pixels above the contour value
// (the bone) lie on this side.
std::array<double, 2> InwardNormal(const std::array<double, 2>& p, const std::array<double, 2>& q)
{
  const double dx = q[0] - p[0], dy = q[1] - p[1];
  const double length = std::sqrt(dx * dx + dy * dy);
  // A segment of no length has no normal and gives a zero vector. Written as a negation, the test
  // also catches NaN and avoids the division.
  if (!(length > 0))
    return {0, 0};
  return {-dy / length, dx / length};
}

}  // namespace

SliceCounts CountSlice(const MaskType* mask, int slice, int mineralized, int osteoid)
{
  SliceCounts counts;
  if (!SliceInside(mask, slice))
    return counts;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const unsigned char* voxels = mask->GetBufferPointer() + static_cast<std::size_t>(slice) * size[0] * size[1];
  for (std::size_t i = 0; i < size[0] * size[1]; ++i) {
    const int v = voxels[i];
    ++counts.tissue;
    if (v == mineralized)
      ++counts.mineralized;
    if (v == osteoid)
      ++counts.osteoid;
    // Tested separately from the two counts above, so that a pixel adds one to bone even if both
    // labels are the same number and it was counted as mineralized and as osteoid.
    if (v == mineralized || v == osteoid)
      ++counts.bone;
  }
  return counts;
}

SliceType::Pointer SliceOf(const MaskType* mask, int slice)
{
  return MakeSlice(mask, slice, [](unsigned char v) { return v; });
}

SliceType::Pointer BinarySliceOf(const MaskType* mask, int slice, int labelA, int labelB)
{
  // The same label may be passed twice to select just that one, as MeasureContours does for the
  // mineralized picture.
  return MakeSlice(mask, slice,
                   [=](unsigned char v) { return static_cast<unsigned char>(v == labelA || v == labelB ? 1 : 0); });
}

std::vector<Contour> ExtractContours(const SliceType* image)
{
  auto extractor = itk::ContourExtractor2DImageFilter<SliceType>::New();
  extractor->SetInput(image);
  // Between a pixel of 0 and a neighbour of 1, the level 0.5 lies exactly half-way, so the outline
  // between columns 3 and 4 runs at i = 3.5. ClassifyOsteoidVertices depends on this position.
  extractor->SetContourValue(0.5);
  extractor->Update();
  std::vector<Contour> contours;
  for (unsigned int k = 0; k < extractor->GetNumberOfIndexedOutputs(); ++k) {
    const auto* path = extractor->GetOutput(k);
    if (path == nullptr)
      continue;
    const auto* vertices = path->GetVertexList();
    Contour contour;
    for (unsigned int i = 0; i < vertices->Size(); ++i) {
      const auto& v = vertices->ElementAt(i);
      contour.push_back({v[0], v[1]});
    }
    if (!contour.empty())
      contours.push_back(std::move(contour));
  }
  return contours;
}

void SmoothContours(std::vector<Contour>& contours, double lambda, int iterations)
{
  for (Contour& contour : contours) {
    const std::size_t n = contour.size();
    // With fewer than three points there is no inner vertex to move. The vertex count stays the
    // same here and in the passes below, which keeps flags computed earlier valid.
    if (n < 3)
      continue;
    for (int pass = 0; pass < iterations; ++pass) {
      // A pass reads the old positions from `contour` and writes to the copy; working in place
      // would mix moved and unmoved neighbours. With lambda 0.5, a vertex at 3 between neighbours
      // at 0 and 2 moves to 1 * 0.5 + 3 * 0.5 = 2.
      Contour next = contour;
      for (std::size_t m = 1; m + 1 < n; ++m)
        for (int c = 0; c < 2; ++c)
          next[m][c] = (contour[m - 1][c] + contour[m + 1][c]) * 0.5 * lambda + contour[m][c] * (1 - lambda);
      // On a closed contour the first and last entries are the same point, so its neighbours are
      // entries 1 and n - 2. Entry n - 1 would be the point itself.
      if (contour.front() == contour.back()) {
        for (int c = 0; c < 2; ++c)
          next[0][c] = (contour[1][c] + contour[n - 2][c]) * 0.5 * lambda + contour[0][c] * (1 - lambda);
        // Copied rather than computed again, so the two ends stay exactly equal and the comparison
        // above still sees a closed contour in the next pass.
        next[n - 1] = next[0];
      }
      contour = std::move(next);
    }
  }
}

// Steps from each vertex a little way along its normal into the bone and reads the label there.
// The contours must still be where the extractor put them: a vertex at 3.5 with normal +1 in x is
// probed at 3.6, whose nearest pixel is 4, the bone pixel.
std::vector<unsigned char> ClassifyOsteoidVertices(const std::vector<Contour>& bone, const SliceType* labels,
                                                   int osteoid)
{
  std::vector<unsigned char> flags;
  const double step = labels->GetSpacing()[0] / 10.0;
  auto labelAt = [labels](const std::array<double, 2>& p) {
    SliceType::PointType point;
    point[0] = p[0];
    point[1] = p[1];
    // The -1 returned outside the slice cannot be mistaken for a pixel value, since those run from
    // 0 to 255.
    SliceType::IndexType index;
    // Nearest pixel; outside the slice there is no label.
    if (!labels->TransformPhysicalPointToIndex(point, index))
      return -1;
    return static_cast<int>(labels->GetPixel(index));
  };
  for (const Contour& contour : bone) {
    const std::size_t n = contour.size();
    std::vector<std::array<double, 2>> world(n);
    for (std::size_t m = 0; m < n; ++m)
      world[m] = World(labels, contour[m]);
    for (std::size_t m = 0; m < n; ++m) {
      std::array<double, 2> normal = {0, 0};
      // A contour of one vertex has no edge, so its normal stays zero and the probe is the vertex
      // itself.
      if (n >= 2) {
        if (m == 0) {
          normal = InwardNormal(world[0], world[1]);
        } else if (m + 1 == n) {
          // The last vertex uses its incoming edge and the first its outgoing one. The shared
          // point of a closed contour is therefore judged twice and gets two flags.
          normal = InwardNormal(world[n - 2], world[n - 1]);
        } else {
          const auto in = InwardNormal(world[m - 1], world[m]);
          const auto out = InwardNormal(world[m], world[m + 1]);
          // The sum of the two unit normals points along the bisector of the corner: (0, 1) and
          // (-1, 0) give (-1, 1), scaled to about (-0.71, 0.71).
          normal = {in[0] + out[0], in[1] + out[1]};
          const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1]);
          // A contour that turns back on itself: the incoming edge decides.
          normal = length > 0 ? std::array<double, 2>{normal[0] / length, normal[1] / length} : in;
        }
      }
      const std::array<double, 2> probe = {world[m][0] + step * normal[0], world[m][1] + step * normal[1]};
      flags.push_back(labelAt(probe) == osteoid ? 1 : 0);
    }
  }
  return flags;
}

// Segments join consecutive vertices within a contour. A closed contour needs no extra closing
// segment because its first vertex is repeated at the end, and an open one is not closed. Empty
// and one-vertex contours add nothing.
double ContourLength(const std::vector<Contour>& contours, const SliceType* geometry)
{
  double length = 0;
  for (const Contour& contour : contours)
    for (std::size_t m = 0; m + 1 < contour.size(); ++m) {
      const auto p = World(geometry, contour[m]), q = World(geometry, contour[m + 1]);
      length += std::hypot(q[0] - p[0], q[1] - p[1]);
    }
  return length;
}

double OsteoidLength(const std::vector<Contour>& bone, const std::vector<unsigned char>& flags,
                     const SliceType* geometry)
{
  double length = 0;
  std::size_t first = 0;  // flag index of the contour's first vertex
  for (const Contour& contour : bone) {
    // The second condition stops the loop before it reads past a flag list shorter than the vertex
    // list.
    for (std::size_t m = 0; m + 1 < contour.size() && first + m + 1 < flags.size(); ++m) {
      // The sum is 0, 1 or 2 flagged ends. Two segments of length 2 with flags 1, 1, 0 add 2 * 1.0
      // + 2 * 0.5 = 3.
      const int flagged = flags[first + m] + flags[first + m + 1];
      if (flagged == 0)
        continue;
      const auto p = World(geometry, contour[m]), q = World(geometry, contour[m + 1]);
      length += std::hypot(q[0] - p[0], q[1] - p[1]) * (flagged == 2 ? 1.0 : 0.5);
    }
    // Advances by vertices, not segments, because the last vertex of a contour has a flag as well.
    first += contour.size();
  }
  return length;
}

ContourMeasures MeasureContours(const MaskType* mask, int slice, int mineralized, int osteoid, double lambda,
                                int iterations)
{
  ContourMeasures out;
  if (!SliceInside(mask, slice))
    return out;
  const auto labels = SliceOf(mask, slice);
  const auto boneImage = BinarySliceOf(mask, slice, mineralized, osteoid);
  const auto mineralizedImage = BinarySliceOf(mask, slice, mineralized, mineralized);
  out.bone = ExtractContours(boneImage);
  out.mineralized = ExtractContours(mineralizedImage);
  // Vertices are classified where the extractor put them, before smoothing.
  out.osteoidFlags = ClassifyOsteoidVertices(out.bone, labels, osteoid);
  SmoothContours(out.bone, lambda, iterations);
  SmoothContours(out.mineralized, lambda, iterations);
  out.boneLength = ContourLength(out.bone, labels);
  out.osteoidLength = OsteoidLength(out.bone, out.osteoidFlags, labels);
  out.mineralizedLength = ContourLength(out.mineralized, labels);

  using Ball = itk::BinaryBallStructuringElement<unsigned char, 2>;
  Ball ball;
  ball.SetRadius(1);
  ball.CreateStructuringElement();
  // The dilation starts from the binary picture, not from the smoothed contour. Its outline then
  // gets the same smoothing as the original one, so that the two perimeters can be compared in
  // Results.
  auto dilate = itk::BinaryDilateImageFilter<SliceType, SliceType, Ball>::New();
  dilate->SetInput(mineralizedImage);
  dilate->SetKernel(ball);
  dilate->SetForegroundValue(1);
  dilate->SetBackgroundValue(0);
  dilate->Update();
  auto dilated = ExtractContours(dilate->GetOutput());
  SmoothContours(dilated, lambda, iterations);
  out.dilatedLength = ContourLength(dilated, labels);
  itk::ImageRegionConstIterator<SliceType> it(dilate->GetOutput(), dilate->GetOutput()->GetLargestPossibleRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it)
    if (it.Get() == 1)
      ++out.dilatedPixels;
  return out;
}

// Takes plain quotients of doubles without guarding the denominators. An invalid slice, with
// counts and lengths all zero, therefore yields 0 / 0 = NaN for its ratios, and callers must be
// ready for that.
std::array<double, kResultCount> Results(const SliceCounts& counts, const ContourMeasures& contours, double pixelArea)
{
  const double f = 4.0 / 3.14159265359;
  const double tissueArea = static_cast<double>(counts.tissue) * pixelArea;
  const double boneArea = static_cast<double>(counts.bone) * pixelArea;
  const double osteoidArea = static_cast<double>(counts.osteoid) * pixelArea;
  const double mineralizedArea = static_cast<double>(counts.mineralized) * pixelArea;
  const double mineralizedFraction = mineralizedArea / tissueArea;
  const double bonePerimeter = contours.boneLength;
  const double osteoidPerimeter = contours.osteoidLength;
  const double mineralizedPerimeter = contours.mineralizedLength;
  // 2 / 1.199: the plate model's factor from area per perimeter to thickness.
  const double thickness = 2.0 / 1.199 * mineralizedArea / mineralizedPerimeter;
  // With tissue area 100, mineralized area 20 and mineralized perimeter 40, thickness is 1.668 *
  // 20 / 40 = 0.834, number is 0.2 / 0.834 = 0.240 and separation is 1 / 0.240 - 0.834, about
  // 3.34.
  const double number = mineralizedFraction / thickness;
  return {tissueArea,
          boneArea,
          osteoidArea,
          mineralizedArea,
          mineralizedFraction,
          boneArea / tissueArea,
          osteoidArea / boneArea,
          bonePerimeter,
          osteoidPerimeter,
          mineralizedPerimeter,
          osteoidPerimeter / bonePerimeter,
          f * bonePerimeter / tissueArea,
          f * bonePerimeter / boneArea,
          f * mineralizedPerimeter / tissueArea,
          f * mineralizedPerimeter / mineralizedArea,
          thickness,
          number,
          1.0 / number - thickness,
          (mineralizedPerimeter - contours.dilatedLength) /
              (mineralizedArea - static_cast<double>(contours.dilatedPixels) * pixelArea)};
}

}  // namespace histomorphometry
