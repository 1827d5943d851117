/*
 * Doubles a section stack and replaces its in-between copies with blends of their neighbours.
 * UpsampleSimple fills the larger stack with copies; UpsampleThroughPairs then walks the odd
 * slices and calls back for a registration and an interpolation, the latter being the work
 * InterpolateSlice does for one slice. A step reads slices s and s + 1 and overwrites s, so in
 * that walk the even slices stay as they were and one pair does not affect the next.
 */
#include "SliceInterpolation.h"

#include "MoviePaths.h"
#include "itkFixedPointInverseDeformationFieldImageFilter.h"

namespace {

bool FitsDoubled(const UpsampleColourVolume* input, const UpsampleColourVolume* output, std::string& error)
{
  const auto in = input->GetLargestPossibleRegion().GetSize();
  const auto out = output->GetLargestPossibleRegion().GetSize();
  // Five sections need at least 2 * 5 - 1 = 9 output slices. The test for in[2] > 0 comes first
  // because the sizes are unsigned, and 2 * 0 - 1 would wrap round to a huge number.
  if (out[0] != in[0] || out[1] != in[1] || (in[2] > 0 && out[2] < 2 * in[2] - 1)) {
    error = "The up-sampled volume does not fit the stack";
    return false;
  }
  return true;
}

// Allocate leaves the pixels unset here, so the caller has to write all of them before the picture
// is read.
UpsamplePicture::Pointer NewPicture(const SliceGrid& grid)
{
  auto picture = UpsamplePicture::New();
  picture->SetRegions(grid.size);
  picture->SetSpacing(grid.spacing);
  picture->SetOrigin(grid.origin);
  picture->Allocate();
  return picture;
}

}  // namespace

bool UpsampleSimple(const UpsampleColourVolume* input, UpsampleColourVolume* output, std::string& error)
{
  error.clear();
  if (!FitsDoubled(input, output, error))
    return false;
  const auto size = input->GetLargestPossibleRegion().GetSize();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]), n = static_cast<long>(size[2]);
  for (long k = 0; k < n; ++k)
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x) {
        const auto& pixel = input->GetPixel({{x, y, k}});
        output->SetPixel({{x, y, 2 * k}}, pixel);
        // The last section has no second copy: three sections fill slices 0 to 4, and slice 5 need
        // not exist. Output slices beyond 2n - 2 are left untouched.
        if (k + 1 < n)
          output->SetPixel({{x, y, 2 * k + 1}}, pixel);
      }
  return true;
}

bool InterpolateSlice(UpsampleColourVolume* stack, int s, DoubleField2D* forward, std::string& error)
{
  error.clear();
  const auto size = stack->GetLargestPossibleRegion().GetSize();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]);
  // The sign is tested before the cast. Adding one to s, rather than subtracting one from the
  // size, keeps an empty stack from wrapping round.
  if (s < 0 || static_cast<unsigned long>(s) + 1 >= size[2]) {
    error = "Slice " + std::to_string(s) + " has no slice above it";
    return false;
  }
  if (forward == nullptr) {
    error = "No displacement field has been registered for slice " + std::to_string(s);
    return false;
  }
  const auto fieldSize = forward->GetBufferedRegion().GetSize();
  if (fieldSize[0] < size[0] || fieldSize[1] < size[1]) {
    error = "The displacement field does not cover slice " + std::to_string(s);
    return false;
  }
  const SliceGrid grid = StackSliceGrid(stack, true);
  try {
    UpsamplePicture::Pointer above = NewPicture(grid);
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x)
        above->SetPixel({{x, y}}, stack->GetPixel({{x, y, s + 1}}));
    itk::RGBPixel<unsigned char> black;
    black.Fill(0);
    UpsamplePicture::Pointer warped = WarpSectionThrough(above, {FieldTransformOf(forward)}, grid, black);

    UpsamplePicture::Pointer mean = NewPicture(grid);
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x) {
        const auto& a = stack->GetPixel({{x, y, s}});
        const auto& b = warped->GetPixel({{x, y}});
        itk::RGBPixel<unsigned char> m;
        // The channels are added as int, so 255 + 255 = 510 does not overflow and halves to 255;
        // 200 + 101 gives 150.
        for (int c = 0; c < 3; ++c)
          m[c] = static_cast<unsigned char>((a[c] + b[c]) >> 1);
        mean->SetPixel({{x, y}}, m);
      }

    // Halving must wait until the warp above has used the full field, and must come before the
    // inversion. The field may start at an index other than zero, hence the offset. Once this loop
    // has run the field stays halved, even if a later step fails, so a second call needs a freshly
    // registered one.
    const auto start = forward->GetBufferedRegion().GetIndex();
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x) {
        const DoubleField2D::IndexType at = {{start[0] + x, start[1] + y}};
        forward->SetPixel(at, forward->GetPixel(at) * 0.5);
      }
    using Inverter = itk::FixedPointInverseDeformationFieldImageFilter<DoubleField2D, DoubleField2D>;
    auto inverter = Inverter::New();
    inverter->SetInput(forward);
    // Origin, size and spacing are taken from the field so that the inverse lies on the same grid.
    inverter->SetOutputOrigin(forward->GetOrigin());
    inverter->SetSize(forward->GetLargestPossibleRegion().GetSize());
    inverter->SetOutputSpacing(forward->GetSpacing());
    inverter->SetNumberOfIterations(10);
    inverter->Update();
    DoubleField2D::Pointer inverse = inverter->GetOutput();
    // Detaches the result from the filter, so it stands as an image of its own and is not
    // recomputed by a later update.
    inverse->DisconnectPipeline();

    UpsamplePicture::Pointer moved =
        WarpSectionThrough(mean, {FieldTransformOf(inverse)}, grid, SectionBackgroundColour(mean));
    // The stack is written after the warps and the inversion have succeeded, so an exception from
    // them leaves slice s as it was.
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x)
        stack->SetPixel({{x, y, s}}, moved->GetPixel({{x, y}}));
  } catch (const itk::ExceptionObject& e) {
    error = "Slice " + std::to_string(s) + " could not be interpolated: " + e.GetDescription();
    return false;
  }
  // SetPixel does not change the image's time stamp; without this call, filters fed by the stack
  // could keep using old results.
  stack->Modified();
  return true;
}

int UpsampleThroughPairs(int sliceCount, const std::function<bool(int fixed, int moving)>& registerPair,
                         const std::function<bool(int slice, std::string& error)>& interpolate, std::ostream& out,
                         const std::function<void()>& beforePair)
{
  int skipped = 0;
  // Five slices give the pairs (1, 2) and (3, 4). Four slices give just (1, 2): slice 3 has none
  // above it, keeps its content and is not counted as skipped.
  for (int i = 1; i + 1 < sliceCount; i += 2) {
    out << "deforming " << i + 1 << " onto " << i << std::endl;
    // The callback is optional, and calling an empty std::function would throw.
    if (beforePair)
      beforePair();
    if (!registerPair(i, i + 1)) {
      // A failed registration leaves no field for this pair: the slice keeps its copy.
      out << "Slice " << i << " keeps its copy: the registration of " << i + 1 << " onto " << i << " failed"
          << std::endl;
      ++skipped;
      continue;
    }
    out << "InterpolatingSlice " << i << std::endl;
    std::string error;
    if (!interpolate(i, error)) {
      out << error << std::endl;
      ++skipped;
    }
  }
  return skipped;
}

// Passes four consecutive values on to the overload that takes them one by one, so `p` must point
// to at least four.
double cubicInterpolate(const double* p, double x)
{
  return cubicInterpolate(p[0], p[1], p[2], p[3], x);
}
