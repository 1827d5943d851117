/*
 * Locates five evenly spaced rods near the bottom of a grey volume, marks their two ends, and fits
 * straight lines between rod grey values and built-in reference values. DetectRods crops a box,
 * searches its slices from both ends, and condenses the accepted slices into start and end
 * landmarks. Those landmarks then feed painting, item lookup and FitFiveRods, while
 * FitLabelledRods works from a label mask instead. Landmark slots 1 to 5 hold the rods and slot 0
 * stays unused. Both fits only read the volume; ConvertValues is the step that rewrites it. Voxels
 * are addressed straight in the buffer, x fastest, then y, then z.
 */
#include "PhantomCalibration.h"

#include "LinearRegression.h"

#include <itkExtractImageFilter.h>
#include <itkHoughTransform2DCirclesImageFilter.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace phantom {

namespace {

using Slice = itk::Image<float, 2>;

// A zero in x or y marks a landmark as not set, so a rod centred on column 0 or row 0 also counts
// as missing. z is not looked at, since slice 0 is a valid place for a rod to start.
bool Unset(const Landmark& p)
{
  return p[0] == 0 || p[1] == 0;
}

// Centres of up to `count` circles in pixels of the slice, in the finder's order.
std::vector<Pixel> FindCircles(Slice* slice, const SearchSettings& settings, unsigned count)
{
  using Hough = itk::HoughTransform2DCirclesImageFilter<float, float, float>;
  auto hough = Hough::New();
  hough->SetInput(slice);
  hough->SetNumberOfCircles(count);
  hough->SetMinimumRadius(static_cast<double>(settings.minRadius));
  hough->SetMaximumRadius(static_cast<double>(settings.maxRadius));
  hough->Update();
  std::vector<Pixel> centres;
  for (const auto& circle : hough->GetCircles()) {
    const auto centre = circle->GetCenterInObjectSpace();
    // The cast drops any fraction, and the finder's order is kept because RodsOfSlice gives each
    // position a meaning.
    centres.push_back({static_cast<int>(centre[0]), static_cast<int>(centre[1])});
  }
  return centres;
}

// One pass over the slices `first`, `first + step`, ... up to `last`
// (inclusive), ending after five accepted slices.
std::vector<AcceptedSlice> SearchPass(const Volume* box, Slice* slice, const SearchSettings& settings, int first,
                                      int last, int step)
{
  const auto size = box->GetLargestPossibleRegion().GetSize();
  const std::size_t pixels = size[0] * size[1];
  float* s = slice->GetBufferPointer();
  std::vector<AcceptedSlice> accepted;
  for (int z = first; step > 0 ? z <= last : z >= last; z += step) {
    // z counts from the first slice in the buffer, not from the region's index; DetectRods adds
    // that index to the landmarks afterwards.
    const float* source = box->GetBufferPointer() + static_cast<std::size_t>(z) * pixels;
    std::copy(source, source + pixels, s);
    // Writing through the raw pointer does not tell ITK that the image changed, so its time stamp
    // is raised by hand after each rewrite.
    slice->Modified();
    const std::vector<Pixel> bright = FindCircles(slice, settings, 3);
    // Mirrors the grey values so that dark rods become bright for the same finder: 200 becomes 800
    // and -50 becomes 1050. This overwrites the slice, so the next turn of the loop copies it
    // afresh from the box.
    for (std::size_t i = 0; i < pixels; ++i)
      s[i] = 1000.0f - s[i];
    slice->Modified();
    const std::vector<Pixel> dark = FindCircles(slice, settings, 2);
    if (const auto rods = RodsOfSlice(bright, dark)) {
      accepted.push_back({z, *rods});
      if (accepted.size() == 5)
        break;
    }
  }
  return accepted;
}

}  // namespace

// ---------------------------------------------------------------------------
// Detection

std::optional<std::array<Pixel, 5>> RodsOfSlice(const std::vector<Pixel>& bright, const std::vector<Pixel>& dark)
{
  // The finder can return fewer circles than it was asked for, and the fixed indices below need
  // three and two.
  if (bright.size() < 3 || dark.size() < 2)
    return std::nullopt;
  // The rods form a chain: three bright ones, then the dark ones with the second found before the
  // first. No other order is tried, so the finder's order decides whether the spacing test can
  // pass.
  const std::array<Pixel, 5> rods = {{bright[0], bright[1], bright[2], dark[1], dark[0]}};
  std::array<float, 4> distance{};
  for (int k = 0; k < 4; ++k) {
    const float dx = static_cast<float>(rods[k + 1].x - rods[k].x);
    const float dy = static_cast<float>(rods[k + 1].y - rods[k].y);
    distance[k] = std::sqrt(dx * dx + dy * dy);
  }
  // Each gap is compared with the next one, in pixels and not millimetres, and a difference of
  // exactly 5 already fails. Gaps of 40, 44, 48 and 52 pass, although the first and the last
  // differ by 12.
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(distance[k] - distance[k + 1]) < 5.0f))
      return std::nullopt;
  return rods;
}

// Takes the median of each coordinate on its own, so a landmark may join x from one slice with y
// from another, and a single stray slice moves it little. Without slices every landmark stays
// zero, which Unset reads as missing.
Landmarks MedianLandmarks(const std::vector<AcceptedSlice>& slices, int x0, int y0)
{
  Landmarks result{};
  if (slices.empty())
    return result;
  // With an even count this picks the upper of the two middle values: of four slices, index 2, the
  // third smallest.
  const std::size_t middle = slices.size() / 2;
  std::vector<int> values(slices.size());
  const auto median = [&](auto coordinate) {
    for (std::size_t i = 0; i < slices.size(); ++i)
      values[i] = coordinate(slices[i]);
    std::sort(values.begin(), values.end());
    return values[middle];
  };
  for (int k = 0; k < 5; ++k) {
    result[k + 1][0] = median([k](const AcceptedSlice& s) { return s.rods[k].x; }) + x0;
    result[k + 1][1] = median([k](const AcceptedSlice& s) { return s.rods[k].y; }) + y0;
    // z stays relative to the searched box and is the same for all five rods; slices 3, 4, 5, 6
    // and 7 give 5.
    result[k + 1][2] = median([](const AcceptedSlice& s) { return s.z; });
  }
  return result;
}

// Each refusal returns early with a message and leaves `found` unset. The slice counts are filled
// in as soon as their pass ends, so a refused result can still carry a start count.
Detection DetectRods(const Volume* volume, const SearchSettings& settings)
{
  Detection result;
  if (volume == nullptr || volume->GetBufferPointer() == nullptr) {
    result.message = "There is no grey volume to search for the phantom.";
    return result;
  }
  if (settings.minRadius < 0 || settings.maxRadius < 1 || settings.minRadius > settings.maxRadius) {
    result.message = "The phantom search needs circle radii with 0 <= minimum <= maximum and a maximum of at least 1.";
    return result;
  }
  if (settings.sigma < 0) {
    result.message = "The smoothing sigma of the phantom search cannot be negative.";
    return result;
  }
  const auto region = volume->GetLargestPossibleRegion();
  const long sx = static_cast<long>(region.GetSize(0));
  const long sy = static_cast<long>(region.GetSize(1));
  const long sz = static_cast<long>(region.GetSize(2));
  const double spx = volume->GetSpacing()[0], spy = volume->GetSpacing()[1];
  // The negated comparisons also turn away a spacing that is not a number, before it is used as a
  // divisor below.
  if (sx < 1 || sy < 1 || sz < 1 || !(spx > 0) || !(spy > 0)) {
    result.message = "The volume is empty or has no positive voxel size; no phantom was searched.";
    return result;
  }

  // The lowest row (largest y) of the middle slice that holds tissue.
  const float* buffer = volume->GetBufferPointer();
  const float* middle = buffer + static_cast<std::size_t>(sz / 2) * static_cast<std::size_t>(sx * sy);
  long bottom = -1;
  // Scans upward from the last row and stops at the first one with a value above 0. Row 0 is not
  // examined, so `bottom` is at least 1 when found.
  for (long y = sy - 1; y >= 1 && bottom < 0; --y)
    for (long x = 0; x < sx; ++x)
      if (middle[y * sx + x] > 0.0f) {
        bottom = y;
        break;
      }
  if (bottom < 0) {
    result.message = "The middle slice holds no value above 0; no phantom was found.";
    return result;
  }

  // 300 mm around the middle column, the 100 mm of rows above the bottom row,
  // clipped to the volume.
  const long x0 = static_cast<long>(static_cast<double>(sx / 2) - 150.0 / spx);
  // At 0.5 mm spacing and bottom row 400, y0 is 200 and h is 200. The box then covers rows 200 to
  // 399, since its end is exclusive and the bottom row itself stays out.
  const long y0 = static_cast<long>(static_cast<double>(bottom) - 100.0 / spy);
  const long w = static_cast<long>(300.0 / spx);
  const long h = static_cast<long>(100.0 / spy);
  // Clipping narrows the box instead of moving it. With 512 columns of 0.5 mm, x0 is 256 - 300 =
  // -44 and w is 600, so columns 0 to 511 remain.
  const long xa = std::max(0L, x0), xb = std::min(sx, x0 + w);
  const long ya = std::max(0L, y0), yb = std::min(sy, y0 + h);
  // A spacing above 100 mm in y makes h zero, which also ends here.
  if (xb - xa < 1 || yb - ya < 1) {
    result.message = "The phantom search box lies outside the volume; no phantom was found.";
    return result;
  }

  Volume::RegionType cut;
  // xa and ya are offsets from the region's first voxel, while ITK wants indices, so the region's
  // own start is added.
  cut.SetIndex({{region.GetIndex(0) + xa, region.GetIndex(1) + ya, region.GetIndex(2)}});
  cut.SetSize({{static_cast<itk::SizeValueType>(xb - xa), static_cast<itk::SizeValueType>(yb - ya),
                static_cast<itk::SizeValueType>(sz)}});
  auto extract = itk::ExtractImageFilter<Volume, Volume>::New();
  extract->SetInput(volume);
  extract->SetExtractionRegion(cut);
  extract->SetDirectionCollapseToSubmatrix();
  extract->Update();
  Volume::Pointer box = extract->GetOutput();
  // Smoothing comes after the crop, so values outside the box have no influence. Sigma is in the
  // units of the spacing and acts along z too, blending neighbouring slices; zero skips the
  // filter.
  if (settings.sigma != 0) {
    auto smooth = itk::SmoothingRecursiveGaussianImageFilter<Volume, Volume>::New();
    smooth->SetInput(box);
    smooth->SetSigma(static_cast<double>(settings.sigma));
    smooth->Update();
    box = smooth->GetOutput();
  }

  // One slice image serves both passes. Its index starts at 0, so the circle centres come out
  // relative to the box.
  auto slice = Slice::New();
  Slice::RegionType plane;
  plane.SetSize({{static_cast<itk::SizeValueType>(xb - xa), static_cast<itk::SizeValueType>(yb - ya)}});
  slice->SetRegions(plane);
  const double spacing[2] = {spx, spy};
  const double origin[2] = {volume->GetOrigin()[0], volume->GetOrigin()[1]};
  slice->SetSpacing(spacing);
  slice->SetOrigin(origin);
  slice->Allocate(true);

  const auto first = SearchPass(box, slice, settings, 0, static_cast<int>(sz) - 1, 1);
  result.startSlices = static_cast<int>(first.size());
  if (first.empty()) {
    result.message = "No slice shows the five evenly spaced rods of the phantom.";
    return result;
  }
  // The downward pass ends at slice 1, so rods seen on slice 0 alone leave it empty. In a short
  // stack both passes may accept the same slices and give equal start and end z, which
  // RodsComplete turns down.
  const auto last = SearchPass(box, slice, settings, static_cast<int>(sz) - 1, 1, -1);
  result.endSlices = static_cast<int>(last.size());
  if (last.empty()) {
    result.message = "The phantom rods show on the first slice only; their axes need a second slice.";
    return result;
  }
  // Leads from box coordinates back to the volume's indices. x and y are added inside
  // MedianLandmarks, z in the loop that follows.
  const Landmark shift = {{static_cast<int>(region.GetIndex(0) + xa), static_cast<int>(region.GetIndex(1) + ya),
                           static_cast<int>(region.GetIndex(2))}};
  result.start = MedianLandmarks(first, shift[0], shift[1]);
  result.end = MedianLandmarks(last, shift[0], shift[1]);
  for (int k = 1; k <= 5; ++k) {
    result.start[k][2] += shift[2];
    result.end[k][2] += shift[2];
  }
  result.found = true;
  return result;
}

// ---------------------------------------------------------------------------
// Display and readout

bool RodsComplete(const Landmarks& start, const Landmarks& end)
{
  // Start must lie strictly below end in z, which also keeps the division by their distance in
  // PaintRods from being by zero.
  for (int k = 1; k <= 5; ++k)
    if (Unset(start[k]) || Unset(end[k]) || start[k][2] >= end[k][2])
      return false;
  return true;
}

// Draws each rod as a stack of discs whose centres follow the line from start to end, overwriting
// labels already there. A false return leaves the mask untouched.
bool PaintRods(Labels* mask, const Landmarks& start, const Landmarks& end, long diameter, unsigned char label)
{
  if (mask == nullptr || mask->GetBufferPointer() == nullptr || !RodsComplete(start, end))
    return false;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]), nz = static_cast<long>(size[2]);
  unsigned char* m = mask->GetBufferPointer();
  // Bounds of the square tested around the axis; `reach` then cuts the disc out of it. Diameter 5
  // gives -3 to 3 with a reach of 2.5, and diameter 0 still paints the axis voxel.
  const long lo = diameter / 2 - diameter, hi = diameter - diameter / 2;
  const float reach = 0.5f * static_cast<float>(diameter);
  for (int k = 1; k <= 5; ++k) {
    const Landmark& s = start[k];
    const Landmark& e = end[k];
    for (long z = std::max<long>(s[2], 0); z <= std::min<long>(e[2], nz - 1); ++z) {
      // Measured from the unclipped start, so a rod that begins outside the mask keeps its slant
      // where it enters.
      const float t = static_cast<float>(z - s[2]) / static_cast<float>(e[2] - s[2]);
      const long cx = s[0] + static_cast<long>(static_cast<float>(e[0] - s[0]) * t + 0.5f);
      const long cy = s[1] + static_cast<long>(static_cast<float>(e[1] - s[1]) * t + 0.5f);
      // Only offsets that land inside the slice are visited, so a huge
      // diameter costs no more than the slice itself.
      for (long j = std::max(lo, -cy); j <= std::min(hi, ny - 1 - cy); ++j)
        for (long i = std::max(lo, -cx); i <= std::min(hi, nx - 1 - cx); ++i)
          if (std::sqrt(static_cast<float>(i * i + j * j)) <= reach)
            m[(z * ny + cy + j) * nx + cx + i] = label;
    }
  }
  mask->Modified();
  return true;
}

// The text must match exactly, such as "Start 3" or "End 5"; "Start 6" gives nothing. A landmark
// that is not set is still returned, with its zeros.
std::optional<Landmark> LandmarkOfItem(const std::string& item, const Landmarks& start, const Landmarks& end)
{
  for (int k = 1; k <= 5; ++k) {
    if (item == "Start " + std::to_string(k))
      return start[k];
    if (item == "End " + std::to_string(k))
      return end[k];
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Calibration

FiveRodFit FitFiveRods(const Volume* volume, const Landmarks& start, const Landmarks& end)
{
  // Reference values of the rods and the offsets subtracted from their means.
  static const float reference[6] = {0.0f, 375.8f, 157.0f, 58.9f, -53.4f, -51.8f};
  static const float offset[6] = {0.0f, 923.2f, 1119.5f, 1103.6f, 1057.0f, 1012.2f};

  FiveRodFit fit;
  if (volume == nullptr || volume->GetBufferPointer() == nullptr) {
    fit.message = "There is no grey volume to calibrate.";
    return fit;
  }
  for (int k = 1; k <= 5; ++k)
    if (Unset(start[k])) {
      // Only the start landmarks are required, because they place all five columns; of the end
      // landmarks just the z of rod 1 is read.
      fit.message = "The phantom rods have not been found; the volume is not calibrated.";
      return fit;
    }
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]), nz = static_cast<long>(size[2]);
  const float* v = volume->GetBufferPointer();

  LinearRegression line;
  for (int k = 1; k <= 5; ++k) {
    // Rod 1 is averaged between its two landmarks, the others over every slice of the volume. Each
    // column stands upright at the start position and does not follow a tilt.
    const long z0 = k == 1 ? std::max<long>(start[1][2], 0) : 0;
    const long z1 = k == 1 ? std::min<long>(end[1][2], nz - 1) : nz - 1;
    double sum = 0;
    long count = 0;
    for (long z = z0; z <= z1; ++z)
      for (long j = -5; j <= 5; ++j)
        for (long i = -5; i <= 5; ++i) {
          const long x = start[k][0] + i, y = start[k][1] + j;
          // Keeps a disc of 69 voxels per slice when all lie inside: offset (4, 2) is 4.47 away
          // and counts, (4, 3) is 5 away and does not. Voxels beyond the slice border are left out
          // of both sum and count.
          if (std::sqrt(static_cast<float>(i * i + j * j)) > 4.5f || x < 0 || y < 0 || x >= nx || y >= ny)
            continue;
          sum += v[(z * ny + y) * nx + x];
          ++count;
        }
    if (count == 0) {
      fit.message = "Rod " + std::to_string(k) +
                    " of the phantom has no voxel inside the volume; the volume is not calibrated.";
      return fit;
    }
    fit.means[k] = static_cast<float>(sum / static_cast<double>(count));
    // The reference is x and the grey value y, so this line leads from reference to grey; going
    // back means subtracting the intercept and dividing by the slope. FitLabelledRods fits the
    // other way round.
    line.addXY(reference[k], fit.means[k] - offset[k]);
  }
  fit.a = line.getA();
  fit.b = line.getB();
  fit.statistics = {line.getCoefDeterm(), line.getCoefCorrel(), line.getStdErrorEst()};
  // a and b keep the line as fitted, while slope and intercept carry fixed corrections: b = 1.2174
  // gives a slope of 1.
  fit.slope = fit.b - 0.2174f;
  fit.intercept = fit.a + 999.6f;
  // Written as a negation so that a slope that is not a number fails as well. The means and line
  // values stay in the refused result.
  if (!(std::fabs(fit.slope) >= 1e-5f)) {
    fit.message = "The rods give no usable calibration slope (zero or not a number); the volume is not calibrated.";
    return fit;
  }
  fit.ok = true;
  return fit;
}

SevenRodFit FitLabelledRods(const Volume* volume, const Labels* mask)
{
  static const float known[7] = {200, 300, 400, 500, 600, 700, 800};
  SevenRodFit fit;
  if (volume == nullptr || volume->GetBufferPointer() == nullptr || mask == nullptr ||
      mask->GetBufferPointer() == nullptr) {
    fit.message = "The calibration needs the grey volume and a mask with the rods labelled 1 to 7.";
    return fit;
  }
  // Only the sizes are compared, not spacing or origin; the loop below pairs voxels purely by
  // their place in the buffers.
  if (volume->GetLargestPossibleRegion().GetSize() != mask->GetLargestPossibleRegion().GetSize()) {
    fit.message = "The mask and the image differ in size; nothing was calibrated.";
    return fit;
  }
  std::array<double, 8> sum{};
  std::array<long, 8> count{};
  const std::size_t n = volume->GetLargestPossibleRegion().GetNumberOfPixels();
  const float* v = volume->GetBufferPointer();
  const unsigned char* m = mask->GetBufferPointer();
  for (std::size_t i = 0; i < n; ++i)
    if (m[i] >= 1 && m[i] <= 7) {
      sum[m[i]] += v[i];
      ++count[m[i]];
    }
  // Collects every absent label before refusing, so that one message can name them all, as in "2,
  // 5".
  std::string missing;
  for (int k = 1; k <= 7; ++k)
    if (count[k] == 0)
      missing += (missing.empty() ? "" : ", ") + std::to_string(k);
  if (!missing.empty()) {
    fit.message = "The mask has no voxel of rod label " + missing + "; the seven rods must be labelled 1 to 7.";
    return fit;
  }
  for (int k = 1; k <= 7; ++k)
    fit.means[k - 1] = static_cast<float>(sum[k] / static_cast<double>(count[k]));
  // Must come before the sort, whose ordering is undefined once a NaN is among the values.
  if (!std::all_of(fit.means.begin(), fit.means.end(), [](float mean) { return std::isfinite(mean); })) {
    fit.message = "The rods hold values that are not finite numbers; nothing was calibrated.";
    return fit;
  }
  // Rods are matched by brightness, not by label: the lowest mean goes with 200 and the highest
  // with 800. Labels only need to keep the rods apart, and from here on means[k] no longer belongs
  // to label k + 1.
  std::sort(fit.means.begin(), fit.means.end());
  // After sorting, equal ends mean that all seven are equal, and a line needs some spread in x.
  if (fit.means.front() == fit.means.back()) {
    fit.message = "All seven rods have the same mean value; no calibration line can be fitted.";
    return fit;
  }
  LinearRegression line;
  // Grey is x here, so slope and intercept turn a grey value straight into a reference value, the
  // form that ConvertValues applies as scale and shift.
  for (int k = 0; k < 7; ++k)
    line.addXY(fit.means[k], known[k]);
  fit.slope = line.getB();
  fit.intercept = line.getA();
  fit.statistics = {line.getCoefDeterm(), line.getCoefCorrel(), line.getStdErrorEst()};
  fit.ok = true;
  return fit;
}

// Works in place and keeps no record of it, so a second call converts the already converted values
// again. The sum is made in double and rounded to float once, when stored.
void ConvertValues(Volume* volume, double scale, double shift)
{
  if (volume == nullptr || volume->GetBufferPointer() == nullptr)
    return;
  float* v = volume->GetBufferPointer();
  const std::size_t n = volume->GetLargestPossibleRegion().GetNumberOfPixels();
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<float>(v[i] * scale + shift);
  volume->Modified();
}

}  // namespace phantom
