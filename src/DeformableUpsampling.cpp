// The ITK resampling, composition and inversion templates of the stack's
// up-sampling are instantiated here only.

#include "DeformableUpsampling.h"

#include "DataLoader.h"
#include "NeighbourMerging.h"
#include "PyramidBMP.h"
#include "Registration.h"
#include "SectionLoading.h"
#include "WorkFolder.h"
#include "itkFixedPointInverseDeformationFieldImageFilter.h"

#include <itkCastImageFilter.h>
#include <itkCompositeTransform.h>
#include <itkDisplacementFieldTransform.h>
#include <itkResampleImageFilter.h>
#include <itkTransformToDisplacementFieldFilter.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

using FloatField = DisplacementField2D;
using DoubleField = DoubleField2D;
using FloatFieldTransform = itk::DisplacementFieldTransform<float, 2>;
using DoubleFieldTransform = itk::DisplacementFieldTransform<double, 2>;

// The float twin of FieldTransformOf: HalfWayInverse composes its three fields in float, as they
// are stored, and goes over to double only for the inversion.
FloatFieldTransform::Pointer FloatTransformOf(FloatField* field)
{
  auto transform = FloatFieldTransform::New();
  transform->SetDisplacementField(field);
  return transform;
}

// Section `section` resampled onto the grid through `chain` and then the
// section transform; points that leave the picture take its background colour.
UpsamplePicture::Pointer WarpSection(const UpsamplingSettings& settings, int section, SectionWarpChain chain,
                                     const SliceGrid& grid, std::ostream& out)
{
  const std::string& file = settings.sectionFiles[static_cast<size_t>(section)];
  // The two readers place the picture differently: the plain one takes its pixel size from the
  // settings, the pyramid one picks a level from the grid's spacing. Both throw SectionReadError,
  // which passes through here to UpsampleDeformable.
  UpsamplePicture::Pointer picture = settings.plainPictures
                                         ? ReadPlainSection(file, settings.pixelX, settings.pixelY, out)
                                         : ReadPyramidSection(file, grid, out);
  // The chain is a copy, so this entry does not reach the caller's list. UpsampleDeformable relies
  // on that: it later extends the same chains with a pair field, which must follow the section's
  // frame directly and not this transform.
  chain.push_back(settings.sectionTransforms[static_cast<size_t>(section)]);
  return WarpSectionThrough(picture, chain, grid, SectionBackgroundColour(picture));
}

}  // namespace

SliceGrid StackSliceGrid(const UpsampleColourVolume* stack, bool wholeOrigin)
{
  // Only the two in-plane axes are taken, and no direction matrix goes into the grid, so fields
  // and warped pictures lie on an axis-parallel grid.
  SliceGrid grid;
  const auto size = stack->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < 2; ++d) {
    grid.size[d] = size[d];
    grid.spacing[d] = stack->GetSpacing()[d];
    const double origin = stack->GetOrigin()[d];
    grid.origin[d] = wholeOrigin ? std::trunc(origin) : origin;
  }
  return grid;
}

DisplacementField2D::Pointer ReadDisplacementField(const std::string& path, std::ostream& out, bool announce)
{
  if (announce)
    out << "reading " << path << std::endl;
  std::string error;
  // A failed read comes back as a null pointer with the reason in `error`. It becomes an exception
  // here, so that the nested readers need no error returns and one catch in UpsampleDeformable can
  // end the run.
  FloatField::Pointer field = ReadImageFile<FloatField>(path, error);
  if (!field)
    throw SectionReadError("Cannot read the displacement field " + path + ": " + error);
  return field;
}

DoubleField2D::Pointer ToDoubleField(const DisplacementField2D* field)
{
  // The inverter and the section warp both work on double fields, while the files are read as
  // float; this is the step between them. The values themselves do not change.
  auto cast = itk::CastImageFilter<FloatField, DoubleField>::New();
  cast->SetInput(field);
  cast->Update();
  DoubleField::Pointer result = cast->GetOutput();
  // Cuts the image loose from the local filter, so that a later update of the pipeline downstream
  // does not try to run that filter again. The other functions here do the same with their filter
  // outputs.
  result->DisconnectPipeline();
  return result;
}

// The transform keeps a reference to the field and no copy of its vectors, so the field must not
// be changed while a chain uses it.
PlaneTransform::Pointer FieldTransformOf(DoubleField2D* field)
{
  auto transform = DoubleFieldTransform::New();
  transform->SetDisplacementField(field);
  return transform;
}

DoubleField2D::Pointer HalfWayInverse(const std::string& folder, int from, int to, const SliceGrid& grid,
                                      std::ostream& out, bool announce)
{
  // For from = 4 and to = 5 this reads the inverse field of section 4, then the pair field 4 to 5,
  // then the field of section 5. A missing file ends the function before anything is computed.
  FloatField::Pointer inverseFrom = ReadDisplacementField(InverseSectionFieldPath(folder, from), out, announce);
  FloatField::Pointer pair = ReadDisplacementField(PairFieldPath(folder, from, to), out, announce);
  FloatField::Pointer fieldTo = ReadDisplacementField(SectionFieldPath(folder, to), out, announce);
  // The last transform added acts first.
  auto chain = itk::CompositeTransform<float, 2>::New();
  // Added in reverse of the order in which they act. A grid point goes from the common frame into
  // the frame of `from`, across to the frame of `to`, and back into the common frame. Start and
  // end lie in the same frame, so their difference is a displacement that can be halved.
  chain->AddTransform(FloatTransformOf(fieldTo));
  chain->AddTransform(FloatTransformOf(pair));
  chain->AddTransform(FloatTransformOf(inverseFrom));

  // Evaluates the whole chain once per grid point and stores the result as a single field. The
  // halving and the inverter below need such a field, as they cannot work on a list of transforms.
  auto sample = itk::TransformToDisplacementFieldFilter<FloatField, float>::New();
  sample->SetTransform(chain);
  sample->SetSize(grid.size);
  sample->SetOutputSpacing(grid.spacing);
  sample->SetOutputOrigin(grid.origin);
  sample->Update();
  FloatField::Pointer half = sample->GetOutput();
  half->DisconnectPipeline();
  // The halving runs over the flat buffer, so the count comes from the buffered region. A
  // displacement of (6, -2) becomes (3, -1), which moves the point half of the way along a
  // straight line.
  const size_t n = half->GetBufferedRegion().GetNumberOfPixels();
  auto* vectors = half->GetBufferPointer();
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 2; ++c)
      vectors[i][c] = static_cast<float>(vectors[i][c] * 0.5);

  // The inverse is needed because resampling looks backwards: for a point of the half-way slice it
  // must find the point that was moved there, whereas `half` tells where a point goes.
  DoubleField::Pointer halfDouble = ToDoubleField(half);
  using Inverter = itk::FixedPointInverseDeformationFieldImageFilter<DoubleField, DoubleField>;
  auto inverter = Inverter::New();
  inverter->SetInput(halfDouble);
  // The inverse is given the geometry of the half field, so that it covers the same grid and can
  // stand first in a warp chain whose input points are that grid's points.
  inverter->SetOutputOrigin(halfDouble->GetOrigin());
  inverter->SetSize(halfDouble->GetLargestPossibleRegion().GetSize());
  inverter->SetOutputSpacing(halfDouble->GetSpacing());
  inverter->SetNumberOfIterations(10);
  inverter->Update();
  DoubleField::Pointer inverse = inverter->GetOutput();
  inverse->DisconnectPipeline();
  return inverse;
}

// The picture at the pyramid level the stack's loader reads for the grid's
// pixel size, placed as the loader places it: no full-resolution copy of a
// large scan for a coarse stack.
UpsamplePicture::Pointer ReadPyramidSection(const std::string& file, const SliceGrid& grid, std::ostream& out)
{
  out << "reading " << file << std::endl;
  auto picture = UpsamplePicture::New();
  PyramidBMP reader;
  // The reader reports failure by its return value alone, so this message, unlike that of
  // ReadPlainSection, carries no reason beyond the file name.
  if (!reader.ReadBMP(file.c_str(), picture, static_cast<float>(grid.spacing[0]), static_cast<float>(grid.spacing[1])))
    throw SectionReadError("Cannot read the section picture " + file);
  return picture;
}

UpsamplePicture::Pointer ReadPlainSection(const std::string& file, double pixelX, double pixelY, std::ostream& out)
{
  out << "reading " << file << std::endl;
  std::string error;
  UpsamplePicture::Pointer picture = ReadImageFile<UpsamplePicture>(file, error);
  if (!picture)
    throw SectionReadError("Cannot read the section picture " + file + ": " + error);
  // The geometry is replaced after the read because the section transforms work in physical units.
  // With pixelX = 0.5, pixel 10 lies at x = 5.0 whatever spacing the file holds.
  const double spacing[2] = {pixelX, pixelY};
  const double origin[2] = {0.0, 0.0};
  picture->SetSpacing(spacing);
  picture->SetOrigin(origin);
  return picture;
}

UpsamplePicture::Pointer WarpSectionThrough(const UpsamplePicture* picture, const SectionWarpChain& chain,
                                            const SliceGrid& grid, const itk::RGBPixel<unsigned char>& background)
{
  // The composite applies the transform added last first.
  auto composite = itk::CompositeTransform<double, 2>::New();
  // Walking the list backwards turns "entry 0 first" into the composite's rule. A chain {half
  // inverse, inverse field, section transform} is added as section transform, inverse field, half
  // inverse, so the half inverse acts first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    composite->AddTransform(*it);
  auto resample = itk::ResampleImageFilter<UpsamplePicture, UpsamplePicture, double>::New();
  resample->SetInput(picture);
  // The transform leads from the output grid to the picture, not the other way round. That is why
  // the chains start in the common frame and end in the picture's own coordinates.
  resample->SetTransform(composite);
  resample->SetSize(grid.size);
  resample->SetOutputSpacing(grid.spacing);
  resample->SetOutputOrigin(grid.origin);
  resample->SetDefaultPixelValue(background);
  resample->Update();
  UpsamplePicture::Pointer warped = resample->GetOutput();
  warped->DisconnectPipeline();
  return warped;
}

// The order of the two numbers matters: (4, 5) and (5, 4) name two different fields, and the slice
// between sections 4 and 5 needs both, one for each half.
std::string PairFieldPath(const std::string& folder, int fixedSection, int movingSection)
{
  return WorkFolderPath(folder) + PairFieldName(fixedSection, movingSection);
}

std::string SectionFieldPath(const std::string& folder, int section)
{
  return WorkFolderPath(folder) + "deformationF" + std::to_string(section) + ".mha";
}

// For each direction this file is read twice: by HalfWayInverse as the start of its float chain,
// and by UpsampleDeformable as the second entry of the warp chain.
std::string InverseSectionFieldPath(const std::string& folder, int section)
{
  return WorkFolderPath(folder) + "deformationF" + std::to_string(section) + "Inverse.mha";
}

UpsampleColourVolume::Pointer NewUpsampledVolume(const UpsampleColourVolume* input)
{
  auto output = UpsampleColourVolume::New();
  UpsampleColourVolume::SizeType size = input->GetLargestPossibleRegion().GetSize();
  // Five slices give nine and one stays one. The test for zero is needed because the size is
  // unsigned: 2 * 0 - 1 would wrap to a huge number.
  size[2] = size[2] > 0 ? 2 * size[2] - 1 : 0;
  output->SetRegions(size);
  auto spacing = input->GetSpacing();
  // Half the spacing with an unchanged origin keeps the copied sections at their depth: at spacing
  // 4, slice 3 lies at 12, and so does new slice 6 at spacing 2.
  spacing[2] /= 2.0;
  output->SetSpacing(spacing);
  output->SetOrigin(input->GetOrigin());
  output->SetDirection(input->GetDirection());
  output->Allocate();
  itk::RGBPixel<unsigned char> white;
  white.Fill(255);
  // Allocate leaves the voxels undefined. With the fill, interpolated slices that a failed run did
  // not reach show as white and not as random data.
  output->FillBuffer(white);
  return output;
}

UpsampleMaskVolume::Pointer UpsampleMask(const UpsampleMaskVolume* mask)
{
  auto output = UpsampleMaskVolume::New();
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  UpsampleMaskVolume::SizeType newSize = size;
  // The same size rule as in NewUpsampledVolume, so that the mask and the colour volume match
  // slice by slice.
  newSize[2] = size[2] > 0 ? 2 * size[2] - 1 : 0;
  output->SetRegions(newSize);
  auto spacing = mask->GetSpacing();
  spacing[2] /= 2.0;
  output->SetSpacing(spacing);
  output->SetOrigin(mask->GetOrigin());
  output->SetDirection(mask->GetDirection());
  output->Allocate();
  const size_t plane = size[0] * size[1];
  const unsigned char* in = mask->GetBufferPointer();
  unsigned char* out = output->GetBufferPointer();
  for (size_t z = 0; z < size[2]; ++z) {
    // Slice z starts at z * plane in the source and at 2 * z * plane in the result: with 100
    // voxels per slice, slice 3 moves from 300 to 600.
    std::copy(in + z * plane, in + (z + 1) * plane, out + 2 * z * plane);
    // The last slice has no successor; without this test the loop would read past the end of the
    // mask. Taking the larger value means a voxel set in either neighbour is also set between
    // them.
    if (z + 1 < size[2])
      for (size_t i = 0; i < plane; ++i)
        out[(2 * z + 1) * plane + i] = std::max(in[z * plane + i], in[(z + 1) * plane + i]);
  }
  return output;
}

itk::RGBPixel<unsigned char> SectionBackgroundColour(const UpsamplePicture* picture)
{
  // The same border mean as the section loader fills a moved section with.
  return SectionBackgroundColor(picture);
}

bool UpsampleDeformable(const UpsampleColourVolume* input, UpsampleColourVolume* output,
                        const UpsamplingSettings& settings, std::ostream& out, std::string& error,
                        const std::function<void()>& beforeSlice)
{
  error.clear();
  const auto size = input->GetLargestPossibleRegion().GetSize();
  const auto outSize = output->GetLargestPossibleRegion().GetSize();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]);
  const int n = static_cast<int>(size[2]);
  // In depth an output that is too large is accepted, and its extra slices are left as they are.
  // The test for n > 0 keeps the unsigned 2 * size - 1 from wrapping for an empty stack.
  if (outSize[0] != size[0] || outSize[1] != size[1] || (n > 0 && outSize[2] < 2 * size[2] - 1)) {
    error = "The up-sampled volume does not fit the stack";
    return false;
  }
  // With fewer than two sections nothing is interpolated, so neither the folder nor the table is
  // needed and the copy below does all the work.
  if (n >= 2) {
    // With an error code, is_directory returns false on a file system error and does not throw.
    // That matters here, as this check stands outside the try block.
    std::error_code ignored;
    if (settings.workFolder.empty() || !std::filesystem::is_directory(settings.workFolder, ignored)) {
      error = "Set the work folder that holds the displacement fields first";
      return false;
    }
    if (settings.sectionFiles.size() < static_cast<size_t>(n) ||
        settings.sectionTransforms.size() < static_cast<size_t>(n)) {
      error = "The section table lists fewer sections than the stack holds";
      return false;
    }
  }

  // The grid keeps the volume's exact origin: a truncated one would move the
  // interpolated sections against the copied ones by up to one world unit.
  const SliceGrid grid = StackSliceGrid(input, settings.wholeGridOrigin);

  bool matched = false;
  // `matched` only decides whether the name is printed; the returned measure is used in either
  // case.
  const UpsamplingMeasure measure = UpsamplingMeasureOf(settings.measure, matched);
  if (matched)
    out << UpsamplingMeasureName(measure) << std::endl;

  auto voxel = [](const UpsampleColourVolume* v, long x, long y, long z) -> const itk::RGBPixel<unsigned char>& {
    return v->GetPixel({{x, y, z}});
  };
  // The sections are copied before any field is read, so they are in place even when the
  // interpolation fails. The last one, n - 1, lands on slice 2n - 2, the final slice of the
  // doubled stack.
  if (nx > 0 && ny > 0)
    for (long j = 0; j < n; ++j)
      for (long y = 0; y < ny; ++y)
        for (long x = 0; x < nx; ++x)
          output->SetPixel({{x, y, 2 * j}}, voxel(input, x, y, j));

  const std::string& folder = settings.workFolder;
  using Chain = SectionWarpChain;
  try {
    // There is one round per gap between sections: n sections give n - 1 interpolated slices.
    for (int k = 0; k + 1 < n; ++k) {
      out << "z " << k << std::endl;
      // The call is inside the try block, so a standard exception thrown by the callback also ends
      // the run with `error` set.
      if (beforeSlice)
        beforeSlice();
      // One half: section s warped half-way towards t.
      Chain chainK, chainK1;
      // The first entry takes a point of the half-way slice back to the common frame, the second
      // takes it on into the frame of section s. WarpSection adds the last leg, into the picture.
      // The inverse field is read silently here because HalfWayInverse has already announced it.
      auto chainOf = [&](int s, int t) {
        DoubleField::Pointer halfInverse = HalfWayInverse(folder, s, t, grid, out);
        DoubleField::Pointer inverse = ToDoubleField(ReadDisplacementField(InverseSectionFieldPath(folder, s), out, false));
        return Chain{FieldTransformOf(halfInverse), FieldTransformOf(inverse)};
      };
      UpsamplePicture::Pointer warpedK, warpedK1;
      // Both branches compute the same pictures. They differ in the order of the reads, and so in
      // the order of the printed lines and in which of several bad files is reported.
      if (settings.interleavedReads) {
        chainK = chainOf(k, k + 1);
        warpedK = WarpSection(settings, k, chainK, grid, out);
        chainK1 = chainOf(k + 1, k);
        warpedK1 = WarpSection(settings, k + 1, chainK1, grid, out);
      } else {
        chainK = chainOf(k, k + 1);
        chainK1 = chainOf(k + 1, k);
        warpedK = WarpSection(settings, k, chainK, grid, out);
        warpedK1 = WarpSection(settings, k + 1, chainK1, grid, out);
      }

      // Both k - 1 and k + 2 must exist. With six sections this holds for k = 1 to 3; k = 0 has no
      // section below and k = 4 none above. Stacks of fewer than four sections have no such k.
      const bool fourSections = settings.outerNeighbours && k >= 1 && k <= n - 3;
      UpsamplePicture::Pointer warpedK2, warpedKm1;
      if (fourSections) {
        // The outer sections have no half-way field of their own. Their chains reuse that of the
        // nearer section, which ends in its frame, and the pair field then leads one section
        // further: from k + 1 to k + 2, and from k to k - 1.
        DoubleField::Pointer pairUp = ToDoubleField(ReadDisplacementField(PairFieldPath(folder, k + 1, k + 2), out, false));
        DoubleField::Pointer pairDown = ToDoubleField(ReadDisplacementField(PairFieldPath(folder, k, k - 1), out, false));
        Chain chainK2 = chainK1;
        chainK2.push_back(FieldTransformOf(pairUp));
        Chain chainKm1 = chainK;
        chainKm1.push_back(FieldTransformOf(pairDown));
        warpedK2 = WarpSection(settings, k + 2, chainK2, grid, out);
        warpedKm1 = WarpSection(settings, k - 1, chainKm1, grid, out);
      }
      for (long y = 0; y < ny; ++y)
        for (long x = 0; x < nx; ++x) {
          // One index fits all warped pictures, since they were resampled onto the same grid,
          // which has the stack's in-plane size.
          const UpsamplePicture::IndexType at = {{x, y}};
          const MergePixel merged =
              fourSections ? MergeFour(measure, settings.vector, warpedK->GetPixel(at), warpedK1->GetPixel(at),
                                       warpedK2->GetPixel(at), warpedKm1->GetPixel(at))
                           : MergeTwo(warpedK->GetPixel(at), warpedK1->GetPixel(at));
          // With k = 3 this writes slice 7, between the copies of sections 3 and 4 on slices 6 and
          // 8.
          output->SetPixel({{x, y, 2 * k + 1}}, merged);
        }
    }
  } catch (const SectionReadError& failure) {
    // This handler must come first, as SectionReadError is a std::exception too and would
    // otherwise get the general prefix. Its message already names the file.
    error = failure.what();
    return false;
  } catch (const itk::ExceptionObject& e) {
    error = std::string("Up-sampling failed: ") + e.GetDescription();
    return false;
  } catch (const std::exception& e) {
    error = std::string("Up-sampling failed: ") + e.what();
    return false;
  }
  return true;
}
