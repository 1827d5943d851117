// The ITK resampling, composition and inversion templates of the stack's
// up-sampling are instantiated here only.

#include "DeformableUpsampling.h"

#include "NeighbourMerging.h"
#include "PyramidBMP.h"
#include "Registration.h"
#include "SectionLoading.h"
#include "itkFixedPointInverseDeformationFieldImageFilter.h"

#include <itkCastImageFilter.h>
#include <itkCompositeTransform.h>
#include <itkDisplacementFieldTransform.h>
#include <itkImageFileReader.h>
#include <itkResampleImageFilter.h>
#include <itkTransformToDisplacementFieldFilter.h>

#include <algorithm>
#include <filesystem>

namespace {

using FloatField = DisplacementField2D;
using DoubleField = itk::Image<itk::Vector<double, 2>, 2>;
using FloatFieldTransform = itk::DisplacementFieldTransform<float, 2>;
using DoubleFieldTransform = itk::DisplacementFieldTransform<double, 2>;

// One interpolated slice's in-plane grid: that of the stack's slices.
struct ReferenceGrid {
  DoubleField::SizeType size;
  DoubleField::SpacingType spacing;
  DoubleField::PointType origin;
};

struct ReadFailure {
  std::string message;
};

FloatField::Pointer ReadField(const std::string& path, std::ostream& out, bool announce)
{
  if (announce)
    out << "reading " << path << std::endl;
  auto reader = itk::ImageFileReader<FloatField>::New();
  reader->SetFileName(path);
  try {
    reader->Update();
  } catch (const itk::ExceptionObject& e) {
    throw ReadFailure{"Cannot read the displacement field " + path + ": " + e.GetDescription()};
  }
  FloatField::Pointer field = reader->GetOutput();
  field->DisconnectPipeline();
  return field;
}

FloatFieldTransform::Pointer FloatTransformOf(FloatField* field)
{
  auto transform = FloatFieldTransform::New();
  transform->SetDisplacementField(field);
  return transform;
}

DoubleField::Pointer ToDouble(const FloatField* field)
{
  auto cast = itk::CastImageFilter<FloatField, DoubleField>::New();
  cast->SetInput(field);
  cast->Update();
  DoubleField::Pointer result = cast->GetOutput();
  result->DisconnectPipeline();
  return result;
}

DoubleFieldTransform::Pointer DoubleTransformOf(DoubleField* field)
{
  auto transform = DoubleFieldTransform::New();
  transform->SetDisplacementField(field);
  return transform;
}

// The inverse of half the chain inverse field of `from` -> pair field
// (from, to) -> field of `to`, sampled on the reference grid.
DoubleField::Pointer HalfWayInverse(const std::string& folder, int from, int to, const ReferenceGrid& grid,
                                    std::ostream& out)
{
  FloatField::Pointer inverseFrom = ReadField(InverseSectionFieldPath(folder, from), out, true);
  FloatField::Pointer pair = ReadField(PairFieldPath(folder, from, to), out, true);
  FloatField::Pointer fieldTo = ReadField(SectionFieldPath(folder, to), out, true);
  // The last transform added acts first.
  auto chain = itk::CompositeTransform<float, 2>::New();
  chain->AddTransform(FloatTransformOf(fieldTo));
  chain->AddTransform(FloatTransformOf(pair));
  chain->AddTransform(FloatTransformOf(inverseFrom));

  auto sample = itk::TransformToDisplacementFieldFilter<FloatField, float>::New();
  sample->SetTransform(chain);
  sample->SetSize(grid.size);
  sample->SetOutputSpacing(grid.spacing);
  sample->SetOutputOrigin(grid.origin);
  sample->Update();
  FloatField::Pointer half = sample->GetOutput();
  half->DisconnectPipeline();
  const size_t n = half->GetBufferedRegion().GetNumberOfPixels();
  auto* vectors = half->GetBufferPointer();
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 2; ++c)
      vectors[i][c] = static_cast<float>(vectors[i][c] * 0.5);

  DoubleField::Pointer halfDouble = ToDouble(half);
  using Inverter = itk::FixedPointInverseDeformationFieldImageFilter<DoubleField, DoubleField>;
  auto inverter = Inverter::New();
  inverter->SetInput(halfDouble);
  inverter->SetOutputOrigin(halfDouble->GetOrigin());
  inverter->SetSize(halfDouble->GetLargestPossibleRegion().GetSize());
  inverter->SetOutputSpacing(halfDouble->GetSpacing());
  inverter->SetNumberOfIterations(10);
  inverter->Update();
  DoubleField::Pointer inverse = inverter->GetOutput();
  inverse->DisconnectPipeline();
  return inverse;
}

// Reads a section picture with the stack loader's geometry: the pixel size of
// its header and pixel centres half a pixel from its first corner.
// The picture at the pyramid level the stack's loader reads for the grid's
// pixel size, placed as the loader places it: no full-resolution copy of a
// large scan for a coarse stack.
UpsamplePicture::Pointer ReadSectionPicture(const std::string& file, const ReferenceGrid& grid, std::ostream& out)
{
  out << "reading " << file << std::endl;
  auto picture = UpsamplePicture::New();
  PyramidBMP reader;
  if (!reader.ReadBMP(file.c_str(), picture, static_cast<float>(grid.spacing[0]), static_cast<float>(grid.spacing[1])))
    throw ReadFailure{"Cannot read the section picture " + file};
  return picture;
}

// Section `section` resampled onto the grid through `chain`, applied to the
// grid point first and ending in the section transform; points that leave
// the picture take its background colour.
UpsamplePicture::Pointer WarpSection(const UpsamplingSettings& settings, int section,
                                     const std::vector<itk::Transform<double, 2, 2>::Pointer>& chain,
                                     const ReferenceGrid& grid, std::ostream& out)
{
  UpsamplePicture::Pointer picture =
      ReadSectionPicture(settings.sectionFiles[static_cast<size_t>(section)], grid, out);
  auto composite = itk::CompositeTransform<double, 2>::New();
  composite->AddTransform(settings.sectionTransforms[static_cast<size_t>(section)].GetPointer());
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    composite->AddTransform(*it);
  auto resample = itk::ResampleImageFilter<UpsamplePicture, UpsamplePicture, double>::New();
  resample->SetInput(picture);
  resample->SetTransform(composite);
  resample->SetSize(grid.size);
  resample->SetOutputSpacing(grid.spacing);
  resample->SetOutputOrigin(grid.origin);
  resample->SetDefaultPixelValue(SectionBackgroundColour(picture));
  resample->Update();
  UpsamplePicture::Pointer warped = resample->GetOutput();
  warped->DisconnectPipeline();
  return warped;
}

}  // namespace

std::string PairFieldPath(const std::string& folder, int fixedSection, int movingSection)
{
  return WorkFolderFile(folder, PairFieldName(fixedSection, movingSection));
}

std::string SectionFieldPath(const std::string& folder, int section)
{
  return WorkFolderFile(folder, "deformationF" + std::to_string(section) + ".mha");
}

std::string InverseSectionFieldPath(const std::string& folder, int section)
{
  return WorkFolderFile(folder, "deformationF" + std::to_string(section) + "Inverse.mha");
}

UpsampleColourVolume::Pointer NewUpsampledVolume(const UpsampleColourVolume* input)
{
  auto output = UpsampleColourVolume::New();
  UpsampleColourVolume::SizeType size = input->GetLargestPossibleRegion().GetSize();
  size[2] = size[2] > 0 ? 2 * size[2] - 1 : 0;
  output->SetRegions(size);
  auto spacing = input->GetSpacing();
  spacing[2] /= 2.0;
  output->SetSpacing(spacing);
  output->SetOrigin(input->GetOrigin());
  output->SetDirection(input->GetDirection());
  output->Allocate();
  itk::RGBPixel<unsigned char> white;
  white.Fill(255);
  output->FillBuffer(white);
  return output;
}

UpsampleMaskVolume::Pointer UpsampleMask(const UpsampleMaskVolume* mask)
{
  auto output = UpsampleMaskVolume::New();
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  UpsampleMaskVolume::SizeType newSize = size;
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
    std::copy(in + z * plane, in + (z + 1) * plane, out + 2 * z * plane);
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
  if (outSize[0] != size[0] || outSize[1] != size[1] || (n > 0 && outSize[2] < 2 * size[2] - 1)) {
    error = "The up-sampled volume does not fit the stack";
    return false;
  }
  if (n >= 2) {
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

  ReferenceGrid grid;
  grid.size[0] = size[0];
  grid.size[1] = size[1];
  grid.spacing[0] = input->GetSpacing()[0];
  grid.spacing[1] = input->GetSpacing()[1];
  // The grid keeps the volume's exact origin: a truncated one would move the
  // interpolated sections against the copied ones by up to one world unit.
  grid.origin[0] = input->GetOrigin()[0];
  grid.origin[1] = input->GetOrigin()[1];

  bool matched = false;
  const UpsamplingMeasure measure = UpsamplingMeasureOf(settings.measure, matched);
  if (matched)
    out << UpsamplingMeasureName(measure) << std::endl;

  auto voxel = [](const UpsampleColourVolume* v, long x, long y, long z) -> const itk::RGBPixel<unsigned char>& {
    return v->GetPixel({{x, y, z}});
  };
  if (nx > 0 && ny > 0)
    for (long j = 0; j < n; ++j)
      for (long y = 0; y < ny; ++y)
        for (long x = 0; x < nx; ++x)
          output->SetPixel({{x, y, 2 * j}}, voxel(input, x, y, j));

  const std::string& folder = settings.workFolder;
  using Chain = std::vector<itk::Transform<double, 2, 2>::Pointer>;
  try {
    for (int k = 0; k + 1 < n; ++k) {
      out << "z " << k << std::endl;
      if (beforeSlice)
        beforeSlice();
      DoubleField::Pointer lower = HalfWayInverse(folder, k, k + 1, grid, out);
      DoubleField::Pointer upper = HalfWayInverse(folder, k + 1, k, grid, out);
      DoubleField::Pointer inverseK = ToDouble(ReadField(InverseSectionFieldPath(folder, k), out, false));
      DoubleField::Pointer inverseK1 = ToDouble(ReadField(InverseSectionFieldPath(folder, k + 1), out, false));
      const Chain chainK = {DoubleTransformOf(lower).GetPointer(), DoubleTransformOf(inverseK).GetPointer()};
      const Chain chainK1 = {DoubleTransformOf(upper).GetPointer(), DoubleTransformOf(inverseK1).GetPointer()};
      UpsamplePicture::Pointer warpedK = WarpSection(settings, k, chainK, grid, out);
      UpsamplePicture::Pointer warpedK1 = WarpSection(settings, k + 1, chainK1, grid, out);

      const bool fourSections = settings.outerNeighbours && k >= 1 && k <= n - 3;
      UpsamplePicture::Pointer warpedK2, warpedKm1;
      if (fourSections) {
        DoubleField::Pointer pairUp = ToDouble(ReadField(PairFieldPath(folder, k + 1, k + 2), out, false));
        DoubleField::Pointer pairDown = ToDouble(ReadField(PairFieldPath(folder, k, k - 1), out, false));
        Chain chainK2 = chainK1;
        chainK2.push_back(DoubleTransformOf(pairUp).GetPointer());
        Chain chainKm1 = chainK;
        chainKm1.push_back(DoubleTransformOf(pairDown).GetPointer());
        warpedK2 = WarpSection(settings, k + 2, chainK2, grid, out);
        warpedKm1 = WarpSection(settings, k - 1, chainKm1, grid, out);
      }
      for (long y = 0; y < ny; ++y)
        for (long x = 0; x < nx; ++x) {
          const UpsamplePicture::IndexType at = {{x, y}};
          const MergePixel merged =
              fourSections ? MergeFour(measure, settings.vector, warpedK->GetPixel(at), warpedK1->GetPixel(at),
                                       warpedK2->GetPixel(at), warpedKm1->GetPixel(at))
                           : MergeTwo(warpedK->GetPixel(at), warpedK1->GetPixel(at));
          output->SetPixel({{x, y, 2 * k + 1}}, merged);
        }
    }
  } catch (const ReadFailure& failure) {
    error = failure.message;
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
