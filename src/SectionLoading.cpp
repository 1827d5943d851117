/*
 * Builds and edits a stack of sections: a colour volume, a mask holding 0 where a section covers a
 * voxel and 1 elsewhere, and a grey copy scaled to 0 .. 1000. AddSectionFromFile computes the
 * picture area a plane needs, reads it and has PasteSection resample it into one slice. Section
 * transforms map stack points to picture points, the direction the resampler works in. Swapping,
 * removing or inserting slices has to be done to colour and mask alike to keep them aligned.
 * UpdateLuminanceSlice depends on the scale that RescaledLuminance leaves in the grey volume's
 * dictionary.
 */
#include "SectionLoading.h"

#include "ImageProcessing.h"
#include "TileBlending.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkMetaDataObject.h>
#include <itkResampleImageFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include <unistd.h>

// The result turns a point about the centre and then shifts it; the angle is in radians. With
// centre (10, 0), angle pi/2 and translation (5, 0), the point (12, 0) turns to (10, 2) and ends
// at (15, 2). SetIdentity comes first so that nothing of an earlier placement remains.
void PlaceTransform(SectionTransformType* transform, double centerX, double centerY, double angle,
                    double translationX, double translationY)
{
  transform->SetIdentity();
  SectionTransformType::InputPointType centre;
  centre[0] = centerX;
  centre[1] = centerY;
  transform->SetCenter(centre);
  transform->SetAngle(angle);
  SectionTransformType::OutputVectorType translation;
  translation[0] = translationX;
  translation[1] = translationY;
  transform->SetTranslation(translation);
}

std::array<unsigned long, 2> StackPlaneSize(const std::vector<SectionLevel>& levels, float sx, float sy)
{
  int maxWidth = 0, maxHeight = 0;
  float maxPixelX = -1.0f, maxPixelY = -1.0f;
  for (const SectionLevel& level : levels) {
    maxWidth = std::max(maxWidth, level.width);
    maxHeight = std::max(maxHeight, level.height);
    maxPixelX = std::max(maxPixelX, level.pixelSizeX);
    maxPixelY = std::max(maxPixelY, level.pixelSizeY);
  }
  // Written as a negated comparison so that a NaN pixel size is refused along with zero and
  // negative ones.
  if (levels.empty() || !(sx > 0.0f) || !(sy > 0.0f))
    return {{0, 0}};
  const float nx = static_cast<float>(maxWidth) * maxPixelX / sx;
  const float ny = static_cast<float>(maxHeight) * maxPixelY / sy;
  // Converting a negative float to an unsigned type is undefined, so values that are not positive
  // become 0 before the cast.
  return {{nx > 0.0f ? static_cast<unsigned long>(nx) : 0ul, ny > 0.0f ? static_cast<unsigned long>(ny) : 0ul}};
}

uint64_t StackBytes(uint64_t nx, uint64_t ny, uint64_t nz)
{
  // Counts eight bytes per voxel in 64 bits: 40000 by 30000 by 100 voxels give 960,000,000,000,
  // far beyond a 32-bit count.
  return nx * ny * nz * 8u;
}

void AllocateStack(SectionColourVolume* colour, SectionMaskVolume* mask, unsigned long nx, unsigned long ny,
                   unsigned long nz, float sx, float sy, float sz, unsigned char fill)
{
  SectionColourVolume::RegionType region;
  region.SetSize(0, nx);
  region.SetSize(1, ny);
  region.SetSize(2, nz);
  SectionColourVolume::SpacingType spacing;
  spacing[0] = sx;
  spacing[1] = sy;
  spacing[2] = sz;
  SectionColourVolume::PointType origin;
  // An ITK origin is the centre of the first pixel, so half a pixel puts the plane's corner at 0:
  // with sx = 4 the first pixel is centred on 2 and spans 0 to 4. The slices start at z = 0
  // without such a shift.
  origin[0] = sx * 0.5f;
  origin[1] = sy * 0.5f;
  origin[2] = 0.0;
  colour->SetRegions(region);
  colour->SetSpacing(spacing);
  colour->SetOrigin(origin);
  colour->Allocate();
  SectionColourVolume::PixelType white;
  white.Fill(fill);
  colour->FillBuffer(white);
  mask->SetRegions(region);
  mask->SetSpacing(spacing);
  mask->SetOrigin(origin);
  mask->Allocate();
  // Nothing has been pasted yet, so all voxels count as uncovered.
  mask->FillBuffer(1);
}

SectionMaskVolume::Pointer StackMaskOfOnes(const SectionColourVolume* colour)
{
  auto mask = improc::NewLike<SectionMaskVolume>(colour);
  mask->FillBuffer(1);
  return mask;
}

// Compares start index and size but not spacing or origin. A mask that fits comes back as the same
// object, not a copy; a null or misfitting one is replaced by a new mask of ones.
SectionMaskVolume::Pointer MaskFittingStack(SectionMaskVolume::Pointer mask, const SectionColourVolume* colour)
{
  if (mask && mask->GetLargestPossibleRegion() == colour->GetLargestPossibleRegion())
    return mask;
  return StackMaskOfOnes(colour);
}

// The mean colour of the picture's outermost pixels, with each border pixel counted once. An empty
// picture gives black.
itk::RGBPixel<unsigned char> SectionBackgroundColor(const SectionPicture* picture)
{
  itk::RGBPixel<unsigned char> colour;
  colour.Fill(0);
  const auto region = picture->GetLargestPossibleRegion();
  const long w = static_cast<long>(region.GetSize(0)), h = static_cast<long>(region.GetSize(1));
  if (w < 1 || h < 1)
    return colour;
  float sum[3] = {0, 0, 0};
  long count = 0;
  auto add = [&](long c, long r) {
    SectionPicture::IndexType index = region.GetIndex();
    index[0] += c;
    index[1] += r;
    const auto& p = picture->GetPixel(index);
    for (int k = 0; k < 3; ++k)
      sum[k] += static_cast<float>(p[k]);
    ++count;
  };
  for (long r = 0; r < h; ++r)
    add(0, r);
  // The first column is done, so the inner columns add their two ends and the last column all its
  // rows. A 3 by 3 picture gives 3 + 2 + 3 = 8 pixels. One column ends with the loop above, and
  // the test of h keeps a one-row picture from being counted twice.
  for (long c = 1; c < w; ++c) {
    if (c == w - 1) {
      for (long r = 0; r < h; ++r)
        add(c, r);
    } else {
      add(c, 0);
      if (h > 1)
        add(c, h - 1);
    }
  }
  // `count` is at least 1 here, as empty pictures have returned. The mean is cut off, not rounded:
  // 254.9 becomes 254.
  for (int k = 0; k < 3; ++k)
    colour[k] = static_cast<unsigned char>(sum[k] / static_cast<float>(count));
  return colour;
}

// Returns the smallest x and y, the width and the height of the box around the mapped plane, in
// picture coordinates. Under rotation any corner can be the outermost, so all four are mapped: a
// plane from (0, 0) to (100, 50) turned by 90 degrees about (0, 0) gives (-50, 0, 50, 100).
std::array<float, 4> SectionFootprint(const SectionColourVolume* colour, const SectionTransformType* transform)
{
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  const double ox = colour->GetOrigin()[0], oy = colour->GetOrigin()[1];
  const double ex = ox + static_cast<double>(size[0]) * colour->GetSpacing()[0];
  const double ey = oy + static_cast<double>(size[1]) * colour->GetSpacing()[1];
  const double corners[4][2] = {{ox, oy}, {ex, ey}, {ox, ey}, {ex, oy}};
  // The limits start the wrong way round, so the first corner replaces all four.
  double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;
  for (const auto& c : corners) {
    SectionTransformType::InputPointType p;
    p[0] = c[0];
    p[1] = c[1];
    const auto q = transform->TransformPoint(p);
    minX = std::min(minX, q[0]);
    minY = std::min(minY, q[1]);
    maxX = std::max(maxX, q[0]);
    maxY = std::max(maxY, q[1]);
  }
  return {{static_cast<float>(minX), static_cast<float>(minY), static_cast<float>(std::fabs(maxX - minX)),
           static_cast<float>(std::fabs(maxY - minY))}};
}

// Resamples the picture into one slice and updates the mask with it. With `keepUncovered`, voxels
// outside the picture keep their colour and mask, so several tiles can share a slice; without it
// they are reset to the background and to 1, which makes the slice hold this picture alone. A
// slice out of range, or an empty plane, changes nothing.
void PasteSection(SectionColourVolume* colour, SectionMaskVolume* mask, int slice, const SectionPicture* picture,
                  const SectionTransformType* transform, bool keepUncovered)
{
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  if (slice < 0 || static_cast<itk::SizeValueType>(slice) >= size[2] || size[0] == 0 || size[1] == 0)
    return;
  const auto background = SectionBackgroundColor(picture);
  const auto pictureRegion = picture->GetLargestPossibleRegion();
  // Only the plane pixels that can map into the picture are resampled and
  // tested, so pasting many tiles into one large mosaic stays linear.
  double origin[2], spacing[2];
  unsigned long planeSize[2];
  for (int a = 0; a < 2; ++a) {
    origin[a] = colour->GetOrigin()[a];
    spacing[a] = colour->GetSpacing()[a];
    planeSize[a] = size[a];
  }
  itk::ImageRegion<2> footprint;
  // `footprint` may be used only when this is true. An empty picture is ruled out first, before
  // GridFootprint is asked.
  const bool reaches = pictureRegion.GetNumberOfPixels() > 0 &&
                       GridFootprint(origin, spacing, planeSize, picture, transform, footprint);
  SectionPicture::Pointer resampled;
  if (reaches) {
    using Resampler = itk::ResampleImageFilter<SectionPicture, SectionPicture, double>;
    auto resampler = Resampler::New();
    resampler->SetInput(picture);
    // The resampler sends output points through the transform to find input points, so the
    // stack-to-picture transform is passed as it is, not inverted.
    resampler->SetTransform(transform);
    SectionPicture::PointType outputOrigin;
    SectionPicture::SpacingType outputSpacing;
    for (int a = 0; a < 2; ++a) {
      outputOrigin[a] = origin[a];
      outputSpacing[a] = spacing[a];
    }
    resampler->SetOutputOrigin(outputOrigin);
    resampler->SetOutputSpacing(outputSpacing);
    // The origin stays that of the whole plane and the start index moves instead, so a pixel of
    // the result has the same index as its voxel in the stack. The loop below relies on this when
    // it reads `resampled` with x and y.
    resampler->SetOutputStartIndex(footprint.GetIndex());
    resampler->SetSize(footprint.GetSize());
    resampler->SetDefaultPixelValue(background);
    resampler->SetNumberOfWorkUnits(ResampleWorkUnits());
    resampler->Update();
    resampled = resampler->GetOutput();
  }
  auto inFootprint = [&](itk::IndexValueType x, itk::IndexValueType y) {
    return reaches && x >= footprint.GetIndex(0) &&
           x < footprint.GetIndex(0) + static_cast<itk::IndexValueType>(footprint.GetSize(0)) &&
           y >= footprint.GetIndex(1) &&
           y < footprint.GetIndex(1) + static_cast<itk::IndexValueType>(footprint.GetSize(1));
  };
  // The mask tells the registration which voxels hold tissue of this section,
  // so voxels that an earlier placement covered are cleared first. Pixels the
  // picture cannot reach change only when uncovered pixels are reset.
  if (keepUncovered && !reaches)
    return;
  // When uncovered voxels are kept, nothing outside the footprint can change, so the loop visits
  // the footprint alone; otherwise it has to cross the whole plane to reset the rest.
  const itk::IndexValueType x0 = keepUncovered ? footprint.GetIndex(0) : 0;
  const itk::IndexValueType y0 = keepUncovered ? footprint.GetIndex(1) : 0;
  const auto x1 = keepUncovered ? x0 + static_cast<itk::IndexValueType>(footprint.GetSize(0))
                                : static_cast<itk::IndexValueType>(size[0]);
  const auto y1 = keepUncovered ? y0 + static_cast<itk::IndexValueType>(footprint.GetSize(1))
                                : static_cast<itk::IndexValueType>(size[1]);
  for (itk::IndexValueType y = y0; y < y1; ++y)
    for (itk::IndexValueType x = x0; x < x1; ++x) {
      const SectionColourVolume::IndexType v = {{x, y, slice}};
      bool covered = false;
      if (inFootprint(x, y)) {
        const SectionPicture::IndexType plane = {{x, y}};
        SectionPicture::PointType p;
        resampled->TransformIndexToPhysicalPoint(plane, p);
        // The colour cannot tell whether a pixel was hit, since tissue may have the background's
        // value, so the point is mapped again and tested against the picture.
        const auto q = transform->TransformPoint(p);
        const auto continuous = picture->TransformPhysicalPointToContinuousIndex<double>(q);
        SectionPicture::IndexType nearest;
        for (int a = 0; a < 2; ++a)
          nearest[a] = static_cast<itk::IndexValueType>(std::floor(continuous[a] + 0.5));
        covered = pictureRegion.IsInside(nearest);
        if (covered)
          colour->SetPixel(v, resampled->GetPixel(plane));
      }
      if (covered) {
        mask->SetPixel(v, 0);
      } else if (!keepUncovered) {
        colour->SetPixel(v, background);
        mask->SetPixel(v, 1);
      }
    }
  // SetPixel does not advance the time stamp, so later pipeline steps learn of the change through
  // these calls.
  colour->Modified();
  mask->Modified();
}

// The footprint limits the read to the part of the picture this plane can show, at the stack's
// pixel size. Pasting follows a successful read, so a false result leaves colour and mask as they
// were.
bool AddSectionFromFile(const std::string& path, SectionColourVolume* colour, SectionMaskVolume* mask, int slice,
                        const SectionTransformType* transform, std::ostream& out)
{
  out << "Reading " << path << std::endl;
  const auto footprint = SectionFootprint(colour, transform);
  const auto sx = static_cast<float>(colour->GetSpacing()[0]);
  const auto sy = static_cast<float>(colour->GetSpacing()[1]);
  auto picture = SectionPicture::New();
  PyramidBMP reader;
  if (!reader.ReadBMP(path.c_str(), picture, sx, sy, footprint[0], footprint[1], footprint[2], footprint[3]))
    return false;
  PasteSection(colour, mask, slice, picture, transform);
  return true;
}

// The centre is that of the pixel at index size / 2, in whole numbers. With origin 2 and spacing
// 4, five pixels give index 2 and the coordinate 10, the exact middle; four pixels also give 10,
// half a pixel beyond the middle at 8.
SectionTransformType::InputPointType StackCentre(const SectionColourVolume* colour)
{
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  SectionTransformType::InputPointType centre;
  for (int a = 0; a < 2; ++a)
    centre[a] = colour->GetOrigin()[a] + colour->GetSpacing()[a] * static_cast<double>(size[a] / 2);
  return centre;
}

SectionTransformType::Pointer ShiftedTransform(const SectionTransformType* section,
                                               const SectionTransformType::InputPointType& centre, double dx,
                                               double dy)
{
  auto shifted = SectionTransformType::New();
  SectionTransformType::OutputVectorType step;
  step[0] = dx;
  step[1] = dy;
  shifted->SetCenter(centre);
  shifted->SetTranslation(step);
  // With `true`, Compose applies `section` first and the shift after it, so the step is measured
  // in picture coordinates whatever the section's angle: a point that went to (40, 10) goes to
  // (45, 8) for the step (5, -2). `section` itself is not changed.
  shifted->Compose(section, true);
  return shifted;
}

SectionTransformType::Pointer TurnedTransform(const SectionTransformType* section,
                                              const SectionTransformType::InputPointType& centre, double angle)
{
  auto turned = SectionTransformType::New();
  turned->SetCenter(centre);
  turned->SetAngle(angle);
  // The section's transform again comes first, and the turn acts on its result. `centre` is
  // therefore a point in picture coordinates, and a stack point that mapped onto it still does.
  turned->Compose(section, true);
  return turned;
}

namespace {

// Copies the geometry but no pixels. The new buffer is uninitialised, so the caller has to write
// all of its planes.
template <typename TVolume>
typename TVolume::Pointer WithDepth(const TVolume* volume, itk::SizeValueType depth)
{
  auto copy = TVolume::New();
  auto region = volume->GetLargestPossibleRegion();
  region.SetSize(2, depth);
  copy->SetRegions(region);
  copy->SetSpacing(volume->GetSpacing());
  copy->SetOrigin(volume->GetOrigin());
  copy->SetDirection(volume->GetDirection());
  copy->Allocate();
  return copy;
}

// Slices lie one after another in the buffer, so this is also the distance from one slice to the
// next. Widening before the product keeps large planes from overflowing a narrower type.
template <typename TVolume>
size_t PlanePixels(const TVolume* volume)
{
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  return static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]);
}

}  // namespace

// Exchanges the planes in place, without a spare one. With 100 pixels per plane, a = 1 and b = 3
// exchange elements 100 to 199 with 300 to 399. Equal indices return early because swap_ranges
// needs ranges that do not overlap.
template <typename TVolume>
void SwapSlices(TVolume* volume, int a, int b)
{
  const auto depth = static_cast<int>(volume->GetLargestPossibleRegion().GetSize(2));
  if (a < 0 || b < 0 || a >= depth || b >= depth || a == b)
    return;
  const size_t plane = PlanePixels(volume);
  auto* data = volume->GetBufferPointer();
  std::swap_ranges(data + plane * static_cast<size_t>(a), data + plane * static_cast<size_t>(a + 1),
                   data + plane * static_cast<size_t>(b));
  volume->Modified();
}

// Returns a new volume and leaves the given one alone; a slice out of range gives null. Removing
// the last remaining slice gives a volume of depth 0, not null.
template <typename TVolume>
typename TVolume::Pointer WithoutSlice(const TVolume* volume, int slice)
{
  const auto depth = volume->GetLargestPossibleRegion().GetSize(2);
  if (depth < 1 || slice < 0 || static_cast<itk::SizeValueType>(slice) >= depth)
    return nullptr;
  auto copy = WithDepth(volume, depth - 1);
  const size_t plane = PlanePixels(volume);
  const auto* from = volume->GetBufferPointer();
  auto* to = copy->GetBufferPointer();
  std::copy(from, from + plane * static_cast<size_t>(slice), to);
  // The planes behind the removed one move forward by one: for depth 5 and slice 2, planes 3 and 4
  // become 2 and 3.
  std::copy(from + plane * static_cast<size_t>(slice + 1), from + plane * static_cast<size_t>(depth),
            to + plane * static_cast<size_t>(slice));
  return copy;
}

// Returns a new volume with a plane of `fill` behind slice `after`; -1 puts it in front of the
// first slice and depth - 1 at the end. Other values give null.
template <typename TVolume>
typename TVolume::Pointer WithSliceAfter(const TVolume* volume, int after, typename TVolume::PixelType fill)
{
  const auto depth = volume->GetLargestPossibleRegion().GetSize(2);
  // Both sides are compared as signed numbers, since -1 would turn into a huge value in an
  // unsigned comparison.
  if (after < -1 || static_cast<long>(after) >= static_cast<long>(depth))
    return nullptr;
  auto copy = WithDepth(volume, depth + 1);
  const size_t plane = PlanePixels(volume);
  const auto* from = volume->GetBufferPointer();
  auto* to = copy->GetBufferPointer();
  // The number of pixels ahead of the new plane. For after = 1 and depth 3, planes 0 and 1 stay,
  // plane 2 is new and the old plane 2 becomes plane 3.
  const size_t head = plane * static_cast<size_t>(after + 1);
  std::copy(from, from + head, to);
  std::fill(to + head, to + head + plane, fill);
  std::copy(from + head, from + plane * static_cast<size_t>(depth), to + head + plane);
  return copy;
}

// The template bodies are in this source file, so other sources can link only to the forms
// instantiated here; a further volume type needs lines of its own.
template void SwapSlices(SectionColourVolume*, int, int);
template void SwapSlices(SectionMaskVolume*, int, int);
template SectionColourVolume::Pointer WithoutSlice(const SectionColourVolume*, int);
template SectionMaskVolume::Pointer WithoutSlice(const SectionMaskVolume*, int);
template SectionColourVolume::Pointer WithSliceAfter(const SectionColourVolume*, int, SectionColourVolume::PixelType);
template SectionMaskVolume::Pointer WithSliceAfter(const SectionMaskVolume*, int, SectionMaskVolume::PixelType);

namespace {

// The luminance range a grey copy was scaled from, kept in the copy's own
// dictionary so that it travels with the volume and goes with it.
const char* const kLuminanceMinimumKey = "SectionLuminanceMinimum";
const char* const kLuminanceMaximumKey = "SectionLuminanceMaximum";
// Filters hand a dictionary on to their outputs: the scale belongs to the
// buffer it was written into, not to a volume made from it.
const char* const kLuminanceBufferKey = "SectionLuminanceBuffer";

// The linear map of [minimum, maximum] onto 0 .. 1000, as the toolkit's
// intensity rescaling computes it (a flat range gives 0 everywhere).
struct LuminanceScale {
  double factor = 0.0;
  double offset = 0.0;
  explicit LuminanceScale(double minimum, double maximum)
  {
    // A range of 50 to 250 gives factor 5 and offset -250, so 150 becomes 500. A flat range of 80
    // gives factor 12.5 and offset -1000, so 80 becomes 0 without a division by zero.
    if (maximum != minimum)
      factor = 1000.0 / (maximum - minimum);
    else if (maximum != 0.0)
      factor = 1000.0 / maximum;
    offset = -minimum * factor;
  }
  float operator()(float luminance) const
  {
    const double v = static_cast<double>(luminance) * factor + offset;
    // Rounding can carry the ends of the range slightly past 0 or 1000, hence the clamp.
    return static_cast<float>(std::min(1000.0, std::max(0.0, v)));
  }
};

// Both the full rescaling and the single-slice update take their values from here. The float
// result widens to double without loss, so the update can compare it with the stored limits by
// equality.
float LuminanceOf(const SectionColourVolume::PixelType& p)
{
  return static_cast<float>(p.GetLuminance());
}

}  // namespace

SectionGreyVolume::Pointer RescaledLuminance(const SectionColourVolume* colour)
{
  // One float volume: the luminance is written and then scaled in place.
  auto grey = improc::NewLike<SectionGreyVolume>(colour);
  const size_t count = grey->GetLargestPossibleRegion().GetNumberOfPixels();
  const auto* in = colour->GetBufferPointer();
  float* out = grey->GetBufferPointer();
  // The first pixel replaces both starting values; lowest() is the most negative float, whereas
  // min() would be a small positive one.
  float minimum = std::numeric_limits<float>::max(), maximum = std::numeric_limits<float>::lowest();
  for (size_t i = 0; i < count; ++i) {
    out[i] = LuminanceOf(in[i]);
    minimum = std::min(minimum, out[i]);
    maximum = std::max(maximum, out[i]);
  }
  // Without pixels the limits would still hold their starting values, so they are set to a flat
  // range of 0.
  if (count == 0)
    minimum = maximum = 0.0f;
  const LuminanceScale scale(minimum, maximum);
  for (size_t i = 0; i < count; ++i)
    out[i] = scale(out[i]);
  // The limits are kept because the buffer now holds scaled values, from which the original range
  // cannot be recovered.
  itk::EncapsulateMetaData<double>(grey->GetMetaDataDictionary(), kLuminanceMinimumKey, minimum);
  itk::EncapsulateMetaData<double>(grey->GetMetaDataDictionary(), kLuminanceMaximumKey, maximum);
  itk::EncapsulateMetaData<std::uintptr_t>(grey->GetMetaDataDictionary(), kLuminanceBufferKey,
                                           reinterpret_cast<std::uintptr_t>(out));
  return grey;
}

// Recomputes one grey slice when the stack's scale is still valid for the changed colours. All
// checks come before the first write, so false means that the grey volume is unchanged and needs a
// full RescaledLuminance to follow the colours.
bool UpdateLuminanceSlice(const SectionColourVolume* colour, SectionGreyVolume* grey, int slice)
{
  // Equal regions and a complete buffer are what allow the plane offsets below to be used on both
  // raw buffers.
  if (colour == nullptr || grey == nullptr || grey->GetLargestPossibleRegion() != colour->GetLargestPossibleRegion() ||
      grey->GetBufferedRegion() != grey->GetLargestPossibleRegion() || grey->GetBufferPointer() == nullptr)
    return false;
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  if (slice < 0 || static_cast<itk::SizeValueType>(slice) >= size[2])
    return false;
  double minimum = 0.0, maximum = 0.0;
  std::uintptr_t buffer = 0;
  // A volume without the entries was not made by RescaledLuminance, and one with another buffer
  // address merely inherited them; neither can be updated with this scale.
  if (!itk::ExposeMetaData<double>(grey->GetMetaDataDictionary(), kLuminanceMinimumKey, minimum) ||
      !itk::ExposeMetaData<double>(grey->GetMetaDataDictionary(), kLuminanceMaximumKey, maximum) ||
      !itk::ExposeMetaData<std::uintptr_t>(grey->GetMetaDataDictionary(), kLuminanceBufferKey, buffer) ||
      buffer != reinterpret_cast<std::uintptr_t>(grey->GetBufferPointer()))
    return false;
  const size_t plane = static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]);
  const auto* in = colour->GetBufferPointer() + plane * static_cast<size_t>(slice);
  // A slice that now reaches beyond the old range changes the whole stack's scale.
  bool reachesMinimum = false, reachesMaximum = false;
  for (size_t i = 0; i < plane; ++i) {
    const double l = LuminanceOf(in[i]);
    // For a stored range of 20 to 240, a single pixel of 10 would shift the grey values of the
    // other slices too.
    if (l < minimum || l > maximum)
      return false;
    reachesMinimum = reachesMinimum || l == minimum;
    reachesMaximum = reachesMaximum || l == maximum;
  }
  // So does one that held the darkest or brightest value and now does not,
  // unless another slice holds it too (most do: the background).
  const size_t slices = static_cast<size_t>(size[2]);
  // Looks through the other slices' colours and stops as soon as both limits have been found. If
  // the edited slice already holds both, the loop does not start; if a limit is gone from the
  // stack, all of them are read.
  for (size_t z = 0; z < slices && !(reachesMinimum && reachesMaximum); ++z) {
    if (z == static_cast<size_t>(slice))
      continue;
    const auto* other = colour->GetBufferPointer() + plane * z;
    for (size_t i = 0; i < plane && !(reachesMinimum && reachesMaximum); ++i) {
      const double l = LuminanceOf(other[i]);
      reachesMinimum = reachesMinimum || l == minimum;
      reachesMaximum = reachesMaximum || l == maximum;
    }
  }
  if (!reachesMinimum || !reachesMaximum)
    return false;
  const LuminanceScale scale(minimum, maximum);
  float* out = grey->GetBufferPointer() + plane * static_cast<size_t>(slice);
  for (size_t i = 0; i < plane; ++i)
    out[i] = scale(LuminanceOf(in[i]));
  // The values went straight into the buffer, which the image does not notice by itself.
  grey->Modified();
  return true;
}

// Mirrors the file by writing a new one beside it, securing the backup and then renaming the new
// file over the old. The original is replaced in the last step, so a failure before that leaves it
// as it was, and the temporary file is removed.
bool MirrorPyramidFile(const std::string& path, bool acrossX, std::string& error)
{
  PyramidBMP pyramid;
  auto picture = SectionPicture::New();
  if (!pyramid.ReadBMP(path.c_str(), picture)) {
    error = "cannot read " + path + " as a pyramid BMP file";
    return false;
  }
  // The reader keeps the file's stored row order and the writer stores rows
  // bottom-up, so writing the picture back as read mirrors it top to bottom;
  // mirroring both axes first leaves the left-right mirror only.
  // Mirroring both axes of a picture stored row by row reverses its pixel
  // order, which needs no second full-resolution copy.
  if (acrossX) {
    auto* pixels = picture->GetBufferPointer();
    // For two rows "a b" and "c d" the reversal gives "d c" and "b a"; the flip in writing then
    // leaves "b a" and "d c", each row mirrored in its place.
    std::reverse(pixels, pixels + picture->GetBufferedRegion().GetNumberOfPixels());
    picture->Modified();
  }
  // Lies in the same folder as the picture, so the final rename stays within one directory.
  const std::string temporary = path + ".mirror-tmp";
  if (!pyramid.WriteBMP(temporary.c_str(), picture, static_cast<float>(picture->GetSpacing()[0]),
                        static_cast<float>(picture->GetSpacing()[1]))) {
    std::remove(temporary.c_str());
    error = "cannot write " + temporary;
    return false;
  }
  // The first mirror keeps the scanned original beside it; later mirrors
  // never replace that copy, so the section can always be had back.
  const std::string backup = MirrorBackupPath(path);
  std::error_code failed;
  // Does not follow links, so a symbolic link under the backup's name counts as taken, even a
  // broken one, and is not accepted as a copy.
  const auto kept = std::filesystem::symlink_status(backup, failed);
  bool haveCopy = std::filesystem::is_regular_file(kept);
  // copy_file without options refuses an existing target, so a file that appears after the check
  // above is not overwritten.
  if (!haveCopy && !std::filesystem::exists(kept))
    haveCopy = std::filesystem::copy_file(path, backup, std::filesystem::copy_options::none, failed);
  if (!haveCopy) {
    error = "cannot keep a copy of " + path + " as " + backup +
            (failed ? ": " + failed.message() : ": the name is taken by something that is not a file");
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

// "7.p.bmp" becomes "7.p.bmp.original", which no longer ends in "p.bmp", so ListPyramidFiles does
// not list backups as sections.
std::string MirrorBackupPath(const std::string& path)
{
  return path + ".original";
}
