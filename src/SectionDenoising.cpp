// Section denoising: the warps go through the stack routines' shared
// section warp; the per-pixel rules and the neighbour tables live here.

#include "SectionDenoising.h"

#include "ColourHSL.h"
#include "ColourSpaces.h"
#include "DeformableUpsampling.h"
#include "PyramidBMP.h"
#include "QuickSort.h"
#include "SectionLoading.h"
#include "itkmyRGBPixel.h"

#include <itkDisplacementFieldTransform.h>
#include <itkImageDuplicator.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>

namespace {

using Picture = UpsamplePicture;

int SliceCount(const DenoiseVolume* volume)
{
  return static_cast<int>(volume->GetLargestPossibleRegion().GetSize()[2]);
}

// A log without a line callback drops the text, so callers need no test of their own.
void Say(const DenoiseLog& log, const std::string& text)
{
  if (log.line)
    log.line(text);
}

// Slice `slice` of the volume as a picture on `grid`.
Picture::Pointer SliceOf(const DenoiseVolume* volume, int slice, const SliceGrid& grid)
{
  auto picture = Picture::New();
  picture->SetRegions(grid.size);
  picture->SetSpacing(grid.spacing);
  picture->SetOrigin(grid.origin);
  picture->Allocate();
  const size_t plane = grid.size[0] * grid.size[1];
  // Slices lie one after another in the buffer, so `grid` must have the volume's own width and
  // height: on a 4 x 3 grid slice 2 starts at pixel 24.
  const auto* first = volume->GetBufferPointer() + static_cast<size_t>(slice) * plane;
  std::copy(first, first + plane, picture->GetBufferPointer());
  return picture;
}

// Turns a SectionReadError into `error` and false. After a failure `transform` may already point
// to a new transform without a field, so callers must test the result before using it. ITK
// exceptions are not caught here and travel up to DenoiseSection.
bool ReadField(const std::string& path, itk::SmartPointer<SectionFieldTransform>& transform, std::string& error)
{
  // A stream with a null buffer discards whatever the reading routine prints.
  std::ostream silent(nullptr);
  try {
    transform = SectionFieldTransform::New();
    transform->SetDisplacementField(ToDoubleField(ReadDisplacementField(path, silent, false)));
  } catch (const SectionReadError& e) {
    error = e.what();
    return false;
  }
  return true;
}

// `picture` resampled onto the grid through the chain, which acts on the grid
// point in list order; points that leave the picture take `background`.
Picture::Pointer Warp(const Picture* picture, const SectionWarpChain& chain, const SliceGrid& grid,
                      const DenoisePixel& background)
{
  // A section read where its picture has no pixels shows only its background.
  if (picture->GetLargestPossibleRegion().GetNumberOfPixels() == 0) {
    auto empty = Picture::New();
    empty->SetRegions(grid.size);
    empty->SetSpacing(grid.spacing);
    empty->SetOrigin(grid.origin);
    empty->Allocate();
    empty->FillBuffer(background);
    return empty;
  }
  return WarpSectionThrough(picture, chain, grid, background);
}

// The part of a neighbour's pyramid file that the target section covers, at
// the stack's pixel size: the grid's corners mapped by the target's transform.
bool ReadNeighbourRectangle(const std::string& file, const itk::Euler2DTransform<double>* targetTransform,
                            const SliceGrid& grid, Picture::Pointer& picture, std::string& error)
{
  const double x0 = grid.origin[0], y0 = grid.origin[1];
  // The far edges lie one full pixel step past the last pixel's position: origin 0, 100 pixels and
  // spacing 2 give 200, while the last pixel sits at 198.
  const double x1 = x0 + static_cast<double>(grid.size[0]) * grid.spacing[0];
  const double y1 = y0 + static_cast<double>(grid.size[1]) * grid.spacing[1];
  // All four corners are needed, since after a rotation any of them can become the leftmost,
  // rightmost, lowest or highest.
  const double corners[4][2] = {{x0, y0}, {x1, y1}, {x0, y1}, {x1, y0}};
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int c = 0; c < 4; ++c) {
    itk::Euler2DTransform<double>::InputPointType p;
    p[0] = corners[c][0];
    p[1] = corners[c][1];
    const auto q = targetTransform->TransformPoint(p);
    // The first corner seeds all four limits. Starting from the zeros above would stretch a box
    // from 500 to 700 back to 0.
    minX = c == 0 ? q[0] : std::min(minX, q[0]);
    maxX = c == 0 ? q[0] : std::max(maxX, q[0]);
    minY = c == 0 ? q[1] : std::min(minY, q[1]);
    maxY = c == 0 ? q[1] : std::max(maxY, q[1]);
  }
  picture = Picture::New();
  PyramidBMP reader;
  // The box is passed as its minimum corner plus its width and height: x from -20 to 180 becomes
  // -20 and 200.
  if (!reader.ReadBMP(file.c_str(), picture, static_cast<float>(grid.spacing[0]), static_cast<float>(grid.spacing[1]),
                      static_cast<float>(minX), static_cast<float>(minY), static_cast<float>(std::fabs(maxX - minX)),
                      static_cast<float>(std::fabs(maxY - minY)))) {
    error = "Cannot read the section picture " + file;
    return false;
  }
  return true;
}

// A plain picture file with the input pixel size and its first pixel at (0, 0).
bool ReadNeighbourFile(const std::string& file, const DenoiseInputs& inputs, Picture::Pointer& picture,
                       std::string& error)
{
  // Written as a negated "larger than" so that NaN is refused along with zero and negative sizes.
  if (!(inputs.inputPixelSizeX > 0.0) || !(inputs.inputPixelSizeY > 0.0)) {
    error = "The input pixel size must be larger than 0";
    return false;
  }
  std::ostream silent(nullptr);
  try {
    picture = ReadPlainSection(file, inputs.inputPixelSizeX, inputs.inputPixelSizeY, silent);
  } catch (const SectionReadError& e) {
    error = e.what();
    return false;
  }
  return true;
}

size_t PixelIndex(const SliceGrid& grid, unsigned x, unsigned y)
{
  // Rows are stored one after another: with a width of 10, pixel (3, 2) has index 23.
  return static_cast<size_t>(y) * grid.size[0] + x;
}

// Section numbers the step may use: inside the stack and, where files and
// transforms are read, inside the table and the transform list.
bool CheckSections(DenoisePairs pairs, const DenoiseVolume* output, const DenoiseVolume* source, int target,
                   const std::vector<int>& neighbours, const DenoiseInputs& inputs, std::string& error)
{
  // The enum's values are the pair counts themselves, so Three asks for 2 * 3 = 6 neighbours. The
  // step routines index `neighbours` up to that number without testing its length again.
  const size_t wanted = static_cast<size_t>(2 * static_cast<int>(pairs));
  if (neighbours.size() != wanted) {
    error = "Denoising from " + std::to_string(static_cast<int>(pairs)) + " neighbour pairs takes " +
            std::to_string(wanted) + " neighbours";
    return false;
  }
  const auto outSize = output->GetLargestPossibleRegion().GetSize();
  const auto inSize = source->GetLargestPossibleRegion().GetSize();
  // One grid, taken from the output, later serves to compute offsets into both volumes, so their
  // sizes must agree in all three dimensions.
  if (outSize != inSize) {
    error = "The copy of the stack does not match the stack";
    return false;
  }
  const int count = SliceCount(output);
  std::vector<int> all = neighbours;
  all.push_back(target);
  for (int k : all) {
    const bool inStack = k >= 0 && k < count;
    // With one and two pairs a neighbour comes from its file and is placed by its section
    // transform, so it needs an entry in both lists. With three pairs the neighbours are slices of
    // the stack and the lists may be empty.
    const bool needsTable = pairs != DenoisePairs::Three && k != target;
    const bool inTable = k >= 0 && static_cast<size_t>(k) < inputs.sectionFiles.size() &&
                         static_cast<size_t>(k) < inputs.sectionTransforms.size() &&
                         inputs.sectionTransforms[static_cast<size_t>(k)];
    if (!inStack || (needsTable && !inTable)) {
      error = "Section " + std::to_string(k) + " is not in the stack";
      return false;
    }
  }
  // The one-pair form also needs the target's transform, which maps the grid corners to the part
  // of the neighbour file to read. The loop above has already refused a negative target, so the
  // cast cannot wrap.
  if (pairs == DenoisePairs::One &&
      (static_cast<size_t>(target) >= inputs.sectionTransforms.size() ||
       !inputs.sectionTransforms[static_cast<size_t>(target)])) {
    error = "Section " + std::to_string(target) + " has no transform";
    return false;
  }
  return true;
}

// Reads the target's inverse field, then reads and warps the two neighbours in turn, and only then
// merges the three pictures pixel by pixel into the output. An early return therefore leaves the
// section as it was.
bool DenoiseOnePair(DenoiseVolume* output, const DenoiseVolume* source, int s, const std::vector<int>& neighbours,
                    const DenoiseInputs& inputs, QuickSort& sorter, const DenoiseLog& log,
                    itk::SmartPointer<SectionFieldTransform>& inverseField, std::string& error)
{
  Say(log, "Denoising1");
  const SliceGrid grid = StackSliceGrid(output, true);
  const std::string inversePath = InverseSectionFieldPath(inputs.workFolder, s);
  Say(log, inversePath);
  itk::SmartPointer<SectionFieldTransform> inverse;
  if (!ReadField(inversePath, inverse, error))
    return false;
  // Handed over as soon as it is read, so the caller holds the new inverse field even when a
  // neighbour fails later.
  inverseField = inverse;
  bool known = false;
  const UpsamplingMeasure measure = UpsamplingMeasureOf(inputs.measure, known);
  if (known)
    Say(log, inputs.measure);
  // A copy of the target's pixels, so the merge reads the unchanged colours even when `source` and
  // `output` are the same volume.
  const Picture::Pointer own = SliceOf(source, s, grid);

  std::array<Picture::Pointer, 2> warped;
  for (size_t n = 0; n < 2; ++n) {
    const int k = neighbours[n];
    const std::string& file = inputs.sectionFiles[static_cast<size_t>(k)];
    Say(log, "reading " + file);
    if (log.yield)
      log.yield();
    Picture::Pointer picture;
    if (!ReadNeighbourRectangle(file, inputs.sectionTransforms[static_cast<size_t>(s)], grid, picture, error))
      return false;
    // Where the warped neighbour does not reach, this colour enters the median like any other
    // candidate.
    const DenoisePixel background = SectionBackgroundColor(picture);
    const std::string pairPath = PairFieldPath(inputs.workFolder, s, k);
    if (n == 1)
      Say(log, pairPath);
    itk::SmartPointer<SectionFieldTransform> pair;
    if (!ReadField(pairPath, pair, error))
      return false;
    // The grid point passes through the inverse field first, then the pair field, then the
    // neighbour's section transform. That last step is needed because the neighbour was read from
    // its own file and not from the stack.
    warped[n] = Warp(picture, {inverse, pair, inputs.sectionTransforms[static_cast<size_t>(k)]}, grid, background);
  }

  const DenoisePixel* c = own->GetBufferPointer();
  const DenoisePixel* a = warped[0]->GetBufferPointer();
  const DenoisePixel* b = warped[1]->GetBufferPointer();
  DenoisePixel* out = output->GetBufferPointer() + static_cast<size_t>(s) * grid.size[0] * grid.size[1];
  for (unsigned x = 0; x < grid.size[0]; ++x)
    for (unsigned y = 0; y < grid.size[1]; ++y) {
      const size_t i = PixelIndex(grid, x, y);
      DenoisePixel result;
      // When the measure has no rule nothing is stored, and the output pixel keeps its value.
      if (OnePairMedian(measure, c[i], a[i], b[i], sorter, result))
        out[i] = result;
    }
  return true;
}

// Follows the one-pair form with four neighbours, but reads their plain picture files and writes
// whole candidate colours. No rectangle is computed from the target here, so the target's own
// section transform is not needed.
bool DenoiseTwoPairs(DenoiseVolume* output, const DenoiseVolume* source, int target,
                     const std::vector<int>& neighbours, const DenoiseInputs& inputs, QuickSort& sorter,
                     const DenoiseLog& log, itk::SmartPointer<SectionFieldTransform>& inverseField,
                     std::string& error)
{
  Say(log, "Denoising1");
  const SliceGrid grid = StackSliceGrid(output, true);
  itk::SmartPointer<SectionFieldTransform> inverse;
  if (!ReadField(InverseSectionFieldPath(inputs.workFolder, target), inverse, error))
    return false;
  // As in the one-pair form, this is set before the neighbours are read and stays set if one of
  // them fails.
  inverseField = inverse;
  const Picture::Pointer own = SliceOf(source, target, grid);

  std::array<Picture::Pointer, 4> warped;
  for (size_t n = 0; n < 4; ++n) {
    const int k = neighbours[n];
    const std::string& file = inputs.sectionFiles[static_cast<size_t>(k)];
    Say(log, "reading " + file);
    if (log.yield)
      log.yield();
    Picture::Pointer picture;
    if (!ReadNeighbourFile(file, inputs, picture, error))
      return false;
    const DenoisePixel background = SectionBackgroundColor(picture);
    itk::SmartPointer<SectionFieldTransform> pair;
    if (!ReadField(PairFieldPath(inputs.workFolder, target, k), pair, error))
      return false;
    warped[n] = Warp(picture, {inverse, pair, inputs.sectionTransforms[static_cast<size_t>(k)]}, grid, background);
  }

  DenoisePixel* out = output->GetBufferPointer() + static_cast<size_t>(target) * grid.size[0] * grid.size[1];
  // The section's own colour is candidate 0 and the neighbours follow in table order. The position
  // matters only between candidates with equal luminance keys.
  std::array<DenoisePixel, 5> candidates;
  for (unsigned x = 0; x < grid.size[0]; ++x)
    for (unsigned y = 0; y < grid.size[1]; ++y) {
      const size_t i = PixelIndex(grid, x, y);
      candidates[0] = own->GetBufferPointer()[i];
      for (size_t n = 0; n < 4; ++n)
        candidates[n + 1] = warped[n]->GetBufferPointer()[i];
      out[i] = LuminanceMedianCandidate(candidates.data(), 5, sorter);
    }
  return true;
}

// Works on slices of `source` and reads only displacement fields from disk. The inverse field
// stays local, so this form has no `inverseField` to hand back.
bool DenoiseThreePairs(DenoiseVolume* output, const DenoiseVolume* source, int target,
                       const std::vector<int>& neighbours, const DenoiseInputs& inputs, QuickSort& sorter,
                       const DenoiseLog& log, std::string& error)
{
  const SliceGrid grid = StackSliceGrid(output, false);
  const int count = SliceCount(output);
  // Progress counts from the target's number: section 3 of 12 shows 25, and the last one, 11,
  // shows 91.
  if (log.gauge)
    log.gauge(static_cast<int>(static_cast<float>(target) * 100.0f / static_cast<float>(count)));

  // All thirteen fields (six pair fields, the inverse and six neighbour fields) are read before
  // the first warp, so an unreadable one ends the step before any picture work is done.
  std::array<itk::SmartPointer<SectionFieldTransform>, 6> pairs, fields;
  itk::SmartPointer<SectionFieldTransform> inverse;
  for (size_t n = 0; n < 6; ++n)
    if (!ReadField(PairFieldPath(inputs.workFolder, target, neighbours[n]), pairs[n], error))
      return false;
  if (!ReadField(InverseSectionFieldPath(inputs.workFolder, target), inverse, error))
    return false;
  for (size_t n = 0; n < 6; ++n)
    if (!ReadField(SectionFieldPath(inputs.workFolder, neighbours[n]), fields[n], error))
      return false;

  // The stack's slices lie in the common deformed frame: a point of the target
  // goes back into the target's own frame, over to the neighbour's frame, and
  // forward into the common frame, where the neighbour's slice is sampled.
  std::array<Picture::Pointer, 6> warped;
  // `neighbours`, `pairs`, `fields` and `warped` share the index n, so their order must stay the
  // same.
  for (size_t n = 0; n < 6; ++n) {
    const Picture::Pointer slice = SliceOf(source, neighbours[n], grid);
    const DenoisePixel background = SectionBackgroundColor(slice);
    warped[n] = Warp(slice, {inverse, pairs[n], fields[n]}, grid, background);
  }

  const DenoisePixel* own = source->GetBufferPointer() + static_cast<size_t>(target) * grid.size[0] * grid.size[1];
  DenoisePixel* out = output->GetBufferPointer() + static_cast<size_t>(target) * grid.size[0] * grid.size[1];
  std::array<DenoisePixel, 7> candidates;
  for (unsigned x = 0; x < grid.size[0]; ++x)
    for (unsigned y = 0; y < grid.size[1]; ++y) {
      const size_t i = PixelIndex(grid, x, y);
      for (size_t n = 0; n < 6; ++n)
        candidates[n] = warped[n]->GetBufferPointer()[i];
      // The section's own colour comes last here, after the six neighbours, unlike in the two-pair
      // form where it comes first.
      candidates[6] = own[i];
      out[i] = LuminanceMedianCandidate(candidates.data(), 7, sorter);
    }
  return true;
}

// The duplicator copies the pixel buffer too, so later writes into the stack do not show in the
// copy.
DenoiseVolume::Pointer CopyOf(const DenoiseVolume* stack)
{
  auto duplicator = itk::ImageDuplicator<DenoiseVolume>::New();
  duplicator->SetInputImage(stack);
  duplicator->Update();
  return duplicator->GetOutput();
}

}  // namespace

// An empty list gives 0. For {4, 1, 3, 2} the sorted values are 1, 2, 3, 4, and the mean of
// entries 1 and 2 is 2.5. The caller's array is left sorted, so its original order is lost.
double MedianOf(float* values, int count, QuickSort& sorter)
{
  if (count <= 0)
    return 0.0;
  sorter.sort(values, 0, count - 1);
  if (count % 2 == 1)
    return values[count / 2];
  return (static_cast<double>(values[count / 2 - 1]) + static_cast<double>(values[count / 2])) / 2.0;
}

float DenoiseLuminanceKey(const DenoisePixel& pixel)
{
  return static_cast<float>(itk::myRGBPixel<unsigned char>(pixel).GetRankingLuminance());
}

// Sorts the keys and moves the colours along with them, then takes the middle colour. Keys 90, 20,
// 50, 70, 10 become 10, 20, 50, 70, 90, and entry 5 / 2 = 2 is the colour with key 50. `count`
// must be at least 1.
DenoisePixel LuminanceMedianCandidate(const DenoisePixel* candidates, int count, QuickSort& sorter)
{
  std::array<float, 7> keys{};
  std::array<itk::myRGBPixel<unsigned char>, 7> colours{};
  // The local arrays hold seven entries, the most a step offers; candidates past the seventh would
  // be ignored.
  count = std::min(count, 7);
  for (int i = 0; i < count; ++i) {
    colours[static_cast<size_t>(i)] = candidates[i];
    keys[static_cast<size_t>(i)] = DenoiseLuminanceKey(candidates[i]);
  }
  sorter.sort(keys.data(), colours.data(), 0, count - 1);
  const auto& chosen = colours[static_cast<size_t>(count / 2)];
  DenoisePixel result;
  for (unsigned c = 0; c < 3; ++c)
    result[c] = chosen[c];
  return result;
}

namespace {

// 200.9 gives 200, -0.4 gives 0 and 255.3 gives 255. The clamp must come before the cast, because
// converting a float outside the byte's range is undefined in C++.
unsigned char ToByte(float value)
{
  // Truncated toward zero; the conversions there and back can leave 0 .. 255 by rounding.
  return static_cast<unsigned char>(std::clamp(value, 0.0f, 255.0f));
}

}  // namespace

// Sorts each component on its own, so the result can be a colour that none of the three pixels
// had. Sorting happens in the local `components` array and leaves the input pixels alone.
bool OnePairMedian(UpsamplingMeasure measure, const DenoisePixel& c, const DenoisePixel& a, const DenoisePixel& b,
                   QuickSort& sorter, DenoisePixel& result)
{
  std::array<std::array<float, 3>, 3> components{};  // [component][candidate c, a, b]
  const DenoisePixel* pixels[3] = {&c, &a, &b};
  switch (measure) {
  case UpsamplingMeasure::RGBMedian:
    // Example: c (10, 200, 30), a (20, 100, 90) and b (30, 150, 60) give (20, 150, 60), with the
    // green and blue taken from b but the red from a.
    for (unsigned ch = 0; ch < 3; ++ch) {
      for (size_t p = 0; p < 3; ++p)
        components[ch][p] = (*pixels[p])[ch];
      result[ch] = ToByte(static_cast<float>(MedianOf(components[ch].data(), 3, sorter)));
    }
    return true;
  case UpsamplingMeasure::HSLMedian: {
    // These conversions are fed the 0 to 255 channel values directly, and the way back goes to
    // ToByte without scaling, unlike the HSV case below.
    for (size_t p = 0; p < 3; ++p)
      RGB2HSL((*pixels[p])[0], (*pixels[p])[1], (*pixels[p])[2], components[0][p], components[1][p],
              components[2][p]);
    std::array<float, 3> median{};
    // Hue, saturation and lightness may each come from a different pixel.
    for (size_t k = 0; k < 3; ++k)
      median[k] = static_cast<float>(MedianOf(components[k].data(), 3, sorter));
    float r = 0, g = 0, bl = 0;
    HSL2RGB(median[0], median[1], median[2], r, g, bl);
    result[0] = ToByte(r);
    result[1] = ToByte(g);
    result[2] = ToByte(bl);
    return true;
  }
  case UpsamplingMeasure::HSVMedian: {
    for (size_t p = 0; p < 3; ++p) {
      // The HSV conversion is given channels scaled to 0 to 1, so 51 goes in as 0.2; the factor
      // 255 after the way back undoes this. Both scalings must change together.
      const float r = static_cast<float>((*pixels[p])[0] / 255.0);
      const float g = static_cast<float>((*pixels[p])[1] / 255.0);
      const float bl = static_cast<float>((*pixels[p])[2] / 255.0);
      RGBtoHSV2(r, g, bl, components[0][p], components[1][p], components[2][p]);
    }
    std::array<float, 3> median{};
    for (size_t k = 0; k < 3; ++k)
      median[k] = static_cast<float>(MedianOf(components[k].data(), 3, sorter));
    float r = 0, g = 0, bl = 0;
    // The outputs come first in this call, whereas HSL2RGB above takes them last.
    HSVtoRGB2(r, g, bl, median[0], median[1], median[2]);
    result[0] = ToByte(r * 255.0f);
    result[1] = ToByte(g * 255.0f);
    result[2] = ToByte(bl * 255.0f);
    return true;
  }
  // Returns without touching `result`, so the caller must not store it.
  default:
    return false;
  }
}

const NeighbourTable& OnePairNeighbours()
{
  // With 6 sections, target 0 takes 1 and 2, and target 5 takes 4 and 3. DenoiseStack cuts off
  // both end steps, so its runs use only the inner entry. The table is built at the first call and
  // lives on, which keeps the returned reference valid.
  static const NeighbourTable table{{{1, 2}}, {-1, 1}, {{-1, -2}}};
  return table;
}

const NeighbourTable& TwoPairNeighbours()
{
  // The tail is listed from the earlier target to the last one. With 8 sections its first entry
  // serves target 6 (5, 4, 3, 7) and its second serves target 7 (6, 5, 4, 3).
  static const NeighbourTable table{
      {{1, 2, 3, 4}, {1, 2, 3, -1}}, {-1, 1, -2, 2}, {{-1, -2, -3, 1}, {-1, -2, -3, -4}}};
  return table;
}

const NeighbourTable& ThreePairNeighbours()
{
  static const std::vector<int> up{1, 2, 3, 4, 5, 6};
  static const std::vector<int> down{-1, -2, -3, -4, -5, -6};
  // The three targets at each end share one list, so target 2 takes 3 to 8 and leaves out 0 and 1.
  // This reach up to section 8 is why the run needs nine sections.
  static const NeighbourTable table{{up, up, up}, {-1, 1, -2, 2, -3, 3}, {down, down, down}};
  return table;
}

std::vector<DenoiseStep> DenoiseSteps(const NeighbourTable& table, int sectionCount)
{
  const int headCount = static_cast<int>(table.head.size());
  const int tailCount = static_cast<int>(table.tail.size());
  // Keeps head and tail from overlapping, so that no target falls under both. It does not yet
  // prove the stack long enough: four sections pass it for the two-pair table, but target 0 then
  // asks for section 4.
  if (sectionCount < headCount + tailCount)
    return {};
  std::vector<DenoiseStep> steps;
  for (int target = 0; target < sectionCount; ++target) {
    const std::vector<int>* offsets = &table.inner;
    // Head is tested first, then tail. With 8 sections and a tail of 2, target 6 gives tail index
    // 6 - (8 - 2) = 0.
    if (target < headCount)
      offsets = &table.head[static_cast<size_t>(target)];
    else if (target >= sectionCount - tailCount)
      offsets = &table.tail[static_cast<size_t>(target - (sectionCount - tailCount))];
    DenoiseStep step;
    step.target = target;
    for (int offset : *offsets) {
      const int k = target + offset;
      // One neighbour outside the stack discards the whole plan, so a caller gets either a step
      // for each section or none.
      if (k < 0 || k >= sectionCount)
        return {};
      step.neighbours.push_back(k);
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// Checks the arguments, then passes the work to the routine for the chosen form. The null test
// must come before CheckSections, which reads both volumes' sizes.
bool DenoiseSection(DenoisePairs pairs, DenoiseVolume* output, const DenoiseVolume* source, int target,
                    const std::vector<int>& neighbours, const DenoiseInputs& inputs, QuickSort& sorter,
                    const DenoiseLog& log, itk::SmartPointer<SectionFieldTransform>& inverseField,
                    std::string& error)
{
  if (output == nullptr || source == nullptr) {
    error = "There is no section stack to denoise";
    return false;
  }
  // The step routines index the file names, transforms and slices without range tests of their own
  // and rely on this check.
  if (!CheckSections(pairs, output, source, target, neighbours, inputs, error))
    return false;
  try {
    switch (pairs) {
    case DenoisePairs::One:
      return DenoiseOnePair(output, source, target, neighbours, inputs, sorter, log, inverseField, error);
    case DenoisePairs::Two:
      return DenoiseTwoPairs(output, source, target, neighbours, inputs, sorter, log, inverseField, error);
    case DenoisePairs::Three:
      return DenoiseThreePairs(output, source, target, neighbours, inputs, sorter, log, error);
    }
  } catch (const itk::ExceptionObject& e) {
    // A field or picture that reads but cannot be warped; the section is written last, so it is unchanged.
    error = "Section " + std::to_string(target) + " could not be denoised: " + e.GetDescription();
  }
  return false;
}

// Turns the form into a list of steps, picks the volume to read from, and runs DenoiseSection on
// each step in increasing order until one fails. With one or two pairs each step replaces
// `inverseField`, so after a full run it belongs to the last section processed.
bool DenoiseStack(DenoisePairs pairs, DenoiseVolume* stack, const DenoiseInputs& inputs, QuickSort& sorter,
                  const DenoiseLog& log, itk::SmartPointer<SectionFieldTransform>& inverseField,
                  std::string& error)
{
  const auto resetGauge = [&log] {
    if (log.gauge)
      log.gauge(0);
  };
  if (stack == nullptr) {
    error = "There is no section stack to denoise";
    return false;
  }
  const int count = SliceCount(stack);
  std::vector<DenoiseStep> steps;
  switch (pairs) {
  case DenoisePairs::One:
    // The inner sections only: the first and the last have a neighbour on one side.
    if (count >= 3) {
      // Five sections give steps 0 to 4, trimmed to 1 to 3. The test for three sections also
      // protects the trimming: for a shorter stack the plan is empty, and begin() + 1 would lie
      // past its end.
      steps = DenoiseSteps(OnePairNeighbours(), count);
      steps = std::vector<DenoiseStep>(steps.begin() + 1, steps.end() - 1);
    }
    break;
  case DenoisePairs::Two:
    steps = DenoiseSteps(TwoPairNeighbours(), count);
    break;
  case DenoisePairs::Three:
    steps = DenoiseSteps(ThreePairNeighbours(), count);
    break;
  }
  // A short stack is no error with one pair: there are no inner sections, the loop below does
  // nothing and the run succeeds.
  if (steps.empty() && pairs != DenoisePairs::One) {
    resetGauge();
    error = "Denoising from " + std::to_string(static_cast<int>(pairs)) + " neighbour pairs needs at least " +
            std::to_string(pairs == DenoisePairs::Two ? 5 : 9) + " sections";
    return false;
  }
  // One pair reads its neighbours from files, so it may write into the stack
  // it reads; the others read from a copy taken before the first change.
  DenoiseVolume::Pointer copy;
  const DenoiseVolume* source = stack;
  // In the three-pair run section 4 samples section 3, which has been overwritten by then; without
  // the copy, the result of one section would feed into the next.
  if (pairs != DenoisePairs::One) {
    copy = CopyOf(stack);
    source = copy;
  }
  for (const DenoiseStep& step : steps)
    if (!DenoiseSection(pairs, stack, source, step.target, step.neighbours, inputs, sorter, log, inverseField,
                        error))
      return false;
  resetGauge();
  return true;
}
